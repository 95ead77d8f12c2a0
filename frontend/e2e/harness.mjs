// Shared pieces of the browser and window tests: start folivane-desktop with
// fresh HOME and XDG folders, small loopback servers, and Debian's chromium.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { inflateSync } from 'node:zlib';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const here = dirname(fileURLToPath(import.meta.url));
export const desktop = process.env.FOLIVANE_DESKTOP;
export const screens = process.env.FOLIVANE_SCREENS || join(tmpdir(), 'folivane-screens');
mkdirSync(screens, { recursive: true });

export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'folivane-e2e-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true }) };
}

// Starts the program; with --http-bridge the first line of its output is the
// page address with the token.
export async function startDesktop(args, env = {}) {
  const child = spawn(desktop, args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  };
  if (!args.includes('--http-bridge')) return { child, exited, stop, stderr: () => stderr };
  // A program that gave no address in time is ended before the failure is
  // told: left running, its pipes kept the test file from ending until
  // CTest's time limit, ten minutes of a test slot for a failure known
  // after one. The time allowed is a cold start on a loaded two-core
  // machine, where 20 s did not always suffice.
  const url = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => {
      const told = new Error('no page address from folivane-desktop: ' + stderr);
      stop().then(() => reject(told), () => reject(told));
    }, 60000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.split('\n')[0].trim());
      }
    });
  });
  const origin = new URL(url).origin;
  const token = new URL(url).hash.replace('#token=', '');
  const hook = async (name, body) =>
    (await fetch(`${origin}/__test/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Folivane-Token': token },
      body: JSON.stringify(body),
      // A core that stops answering fails the case that asked, not the file at CTest's limit.
      signal: AbortSignal.timeout(30000),
    })).status;
  return { child, exited, stop, url, origin, token, hook, stderr: () => stderr };
}

// A loopback server that records what reaches it and answers every origin, so
// that only the page's security policy decides whether a request is made.
export async function recordingServer(answers = {}) {
  const requests = [];
  const waiters = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const entry = { method: req.method, path: req.url, body };
      requests.push(entry);
      waiters.splice(0).forEach((w) => w());
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
      res.end(answers[req.url] ?? 'ok');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const waitFor = async (pred, ms = 30000) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = requests.find(pred);
      if (found) return found;
      if (Date.now() > end) throw new Error('nothing arrived at ' + origin);
      await new Promise((r) => {
        waiters.push(r);
        setTimeout(r, 200);
      });
    }
  };
  return { origin, requests, waitFor, close: () => new Promise((r) => server.close(r)) };
}

// Answers the commands named in `answers` ({ name: answer }) inside the page,
// before a request would leave it: the page's own calls get the answer as if
// the core had given it. A route would do the same from outside, but while
// any route is set the browser holds every request of the page (each page
// bitmap too) until the test has looked at it, and turns its cache off: on a
// small machine that cost the browser and the test runner more than the rest
// of a test. The answers hold for reloads of the page too.
export async function answerInPage(page, answers) {
  await page.addInitScript((table) => {
    const real = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const path = new URL(typeof input === 'string' ? input : input.url, location.href).pathname;
      const name = path.startsWith('/invoke/') ? decodeURIComponent(path.slice('/invoke/'.length)) : null;
      if (name !== null && Object.hasOwn(table, name)) {
        return Promise.resolve(new Response(table[name], { status: 200, headers: { 'Content-Type': 'application/json' } }));
      }
      return real(input, init);
    };
  }, Object.fromEntries(Object.entries(answers).map(([name, answer]) => [name, JSON.stringify(answer)])));
}

// The events a case may listen to on its page: emptied before the next case.
const PAGE_EVENTS = ['request', 'requestfinished', 'requestfailed', 'response', 'console', 'dialog', 'pageerror', 'load',
  'domcontentloaded', 'framenavigated', 'frameattached', 'framedetached', 'popup', 'download', 'filechooser', 'websocket',
  'worker', 'crash', 'close'];

// `promise`, or an error naming `what` once `ms` have passed: for the
// browser's calls that have no time limit of their own.
export async function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// One tab for the cases of a file that each load a page of their own, one
// after the other. A new tab costs the browser a renderer process of its own:
// on two cores a small document took ~2.1 processor-seconds in a new tab and
// ~1.4 loaded again in a tab already open, and a test file opens dozens. The
// load is a new document either way (nothing of the page before survives in
// it); what the tab itself keeps is taken away before the next case: the
// init scripts added through it, its routes, the listeners on it, its
// session storage (the seeding of openDocumentPage keys on it), a changed
// viewport, keys or a mouse button left down, and the document, which gives
// way to about:blank. Each is checked gone. A case that set what cannot be
// taken back (a fake clock, emulated media, extra headers, an exposed
// function), a tab that closed or crashed, or any step of the emptying that
// fails: the next case gets a new tab. Returns a function that gives the
// next case its page.
const TAB_SPENT_BY = ['emulateMedia', 'setExtraHTTPHeaders', 'exposeFunction', 'exposeBinding'];
export function reusableTab(browser) {
  let page = null;
  let scripts = [];
  let viewport = null;
  let spent = null;
  const empty = async () => {
    if (spent) throw new Error(`the case called ${spent}`);
    for (const script of scripts.splice(0)) await script.dispose();
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    for (const event of PAGE_EVENTS) page.removeAllListeners(event);
    if (new URL(page.url()).protocol.startsWith('http')) await page.evaluate(() => sessionStorage.clear());
    // Leaving a document with unsaved changes asks first; a closed tab
    // would not have asked, so the question is answered with leave.
    const leave = (dialog) => void (dialog.type() === 'beforeunload' ? dialog.accept() : dialog.dismiss());
    page.on('dialog', leave);
    try {
      await page.goto('about:blank', { timeout: 10000 });
    } finally {
      page.off('dialog', leave);
    }
    for (const key of ['Shift', 'Control', 'Alt', 'Meta']) await page.keyboard.up(key);
    await page.mouse.up();
    if (JSON.stringify(page.viewportSize()) !== JSON.stringify(viewport)) await page.setViewportSize(viewport);
    const left = PAGE_EVENTS.filter((event) => page.listenerCount(event) > 0);
    if (left.length > 0 || page.url() !== 'about:blank') throw new Error(`the tab keeps ${left.join(', ') || page.url()}`);
  };
  return async () => {
    if (page && !page.isClosed()) {
      let timer;
      const stuck = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error('the tab did not empty')), 20000)));
      try {
        await Promise.race([empty(), stuck]);
        return page;
      } catch {
        // A close has no time limit of its own; a tab that does not go is
        // left to the browser, and the case gets a new one.
        await within(page.close(), 10000, 'closing the tab').catch(() => undefined);
      } finally {
        clearTimeout(timer);
      }
    }
    page = await within(browser.newPage(), 60000, 'opening a new tab');
    viewport = page.viewportSize();
    spent = null;
    const add = page.addInitScript.bind(page);
    page.addInitScript = async (...args) => {
      const script = await add(...args);
      scripts.push(script);
      return script;
    };
    for (const name of TAB_SPENT_BY) {
      const call = page[name].bind(page);
      page[name] = (...args) => {
        spent = name;
        return call(...args);
      };
    }
    const install = page.clock.install.bind(page.clock);
    page.clock.install = (...args) => {
      spent = 'clock.install';
      return install(...args);
    };
    return page;
  };
}

// A condition a test waits for is checked every 50 ms, not at every
// animation frame as playwright does by default: asking for a frame keeps the
// tab drawing 60 times a second for as long as it waits, and on a loaded
// machine, where the waits are long, that took much of the browser tests'
// processor time for nothing. A call that names its own polling keeps it.
export const WAIT_POLL_MS = 50;
export async function pollingEvery(context, ms = WAIT_POLL_MS) {
  const page = context.pages()[0] ?? (await context.newPage());
  const proto = Object.getPrototypeOf(page);
  if (proto.waitForFunction.pollingEvery) return context;
  const wait = proto.waitForFunction;
  proto.waitForFunction = Object.assign(function waitForFunction(fn, arg, options = {}) {
    return wait.call(this, fn, arg, { polling: ms, ...options });
  }, { pollingEvery: ms });
  return context;
}

// What the browser was last asked, kept for the case that waits for ever.
// Most of playwright's calls end on their own time limit, but some have none
// (an evaluate, a tab's close, a new tab, an init script): a browser or page
// that stops answering one of them left a whole test file waiting for
// CTest's ten minutes with nothing said of where. A call still unanswered
// after STUCK_MS is told on stderr, with the last calls made; a test that is
// not stuck prints nothing. Page addresses lose their session token.
const STUCK_MS = 90000;
function stuckCallLogger() {
  const open = [];
  const last = [];
  let told = null;
  const shown = (message) => message.replace(/token=[0-9a-f]+/g, 'token=…');
  const timer = setInterval(() => {
    const now = Date.now();
    const stuck = open.find((call) => now - call.at > STUCK_MS);
    if (!stuck || told === stuck) return;
    told = stuck;
    const when = (at) => new Date(at).toISOString();
    process.stderr.write(`playwright: "${shown(stuck.name)}" unanswered since ${when(stuck.at)} (${Math.round((now - stuck.at) / 1000)} s); the last calls:\n`);
    for (const line of last) process.stderr.write(`playwright:   ${when(line.at)} ${shown(line.message)}\n`);
  }, 10000);
  timer.unref();
  return {
    isEnabled: (name) => name === 'api',
    log: (name, severity, message) => {
      const at = Date.now();
      last.push({ at, message });
      if (last.length > 24) last.shift();
      const started = /^=> (.*) started$/.exec(message);
      const ended = /^<= (.*) (succeeded|failed)/.exec(message);
      if (started) open.push({ name: started[1], at });
      else if (ended) {
        const i = open.findIndex((call) => call.name === ended[1]);
        if (i >= 0) open.splice(i, 1);
      }
    },
  };
}

// Debian's chromium, headless, with a profile of its own in `profileDir`;
// `options` are added to (or replace) the launch options below.
export async function launchChromium(profileDir, options = {}) {
  const { createRequire } = await import('node:module');
  const require = createRequire(join(here, '..', 'package.json'));
  const { chromium } = require('playwright-core');
  // Never a downloaded browser: Debian's chromium only.
  return pollingEvery(await chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: { width: 1200, height: 800 },
    logger: stuckCallLogger(),
    ...options,
  }));
}

// What most browser suites start with, in their `before`: a fresh home with
// a Documents folder, what `prepare(home)` puts in it, folivane-desktop with
// the bridge and test hooks, and Debian's chromium with one tab every case
// loads its page in, emptied of the case before; in their `after`, all of it
// ended. Call it inside `describe`; the returned session's home, docs, app,
// browser and tab are set once `before` has run.
export function bridgeSession(prepare = () => undefined) {
  const session = {};
  before(async () => {
    session.home = freshHome();
    session.docs = join(session.home.home, 'Documents');
    mkdirSync(session.docs);
    await prepare(session.home);
    session.app = await startDesktop(['--http-bridge', '--test-hooks'], session.home.env);
    session.browser = await launchChromium(join(session.home.home, 'chromium'));
    session.tab = reusableTab(session.browser);
  });
  after(async () => {
    await session.browser?.close();
    await session.app?.stop();
    session.home?.remove();
  });
  return session;
}

// Opens `path` in a new tab of `browser`, or in the tab a reusableTab gives,
// on the program's page (the pending open answered by the test) and waits
// until its first page is drawn and its text read. Every command the page
// sends is recorded in `sent` as [name, body], the plug-in routes
// ("plugin:dialog|message") by their full name.
// The page's storage, emptied once per tab, with the theme and language a
// case asks for.
export async function seedStorage(page, { dark = false, language = null } = {}) {
  await page.addInitScript(
    ([d, lang]) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
      if (lang) localStorage.setItem('folivane-lang', lang);
    },
    [dark, language],
  );
}

export async function openDocumentPage(browser, app, path, { zoom = 1, dark = false, language = null } = {}) {
  const page = typeof browser === 'function' ? await browser() : await browser.newPage();
  const sent = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/invoke/')) sent.push([decodeURIComponent(url.pathname.slice('/invoke/'.length)), r.postData() ? JSON.parse(r.postData()) : null]);
  });
  await seedStorage(page, { dark, language });
  await answerInPage(page, { take_pending_opens: [path] });
  await page.goto(app.url);
  await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
  await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 20000 });
  await within(page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), zoom), 30000, 'setting the zoom');
  await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, zoom);
  await page.locator('[data-span-index]').first().waitFor({ timeout: 20000 });
  await page.waitForTimeout(600);
  return { page, sent };
}

// Waits until `condition()` (sync or async) holds, polling, for at most `ms`;
// answers its last value, so the assertion that follows reports what it
// found. A state the page reaches after a request or a redraw is waited for
// this way, never read once after a fixed pause: a slow, loaded machine can
// take seconds longer than this one.
export async function until(condition, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value || Date.now() >= end) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A binary PPM (as mutool, pdftoppm and ImageMagick write it): { width,
// height, at(px, py) } with pixel coordinates from the top left giving
// [r, g, b].
export function readPpm(path) {
  const buf = readFileSync(path);
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[at]))) at++;
    const start = at;
    while (!/\s/.test(String.fromCharCode(buf[at]))) at++;
    fields.push(buf.subarray(start, at).toString('latin1'));
  }
  const data = buf.subarray(at + 1);
  const width = Number(fields[1]);
  const height = Number(fields[2]);
  const px = (x, y) => {
    const i = (y * width + x) * 3;
    return [data[i], data[i + 1], data[i + 2]];
  };
  return { width, height, data, at: px };
}

// The RGBA pixels of a PNG screenshot (its bytes, or base64): { width,
// height, data } with four bytes a pixel, rows from the top. Decoded here
// with zlib: handed to the page to decode, the picture went there as base64
// and its pixels came back as a JSON array of numbers, ~40 bytes of CDP
// message a pixel, which cost the browser and the test runner more
// processor time than the rest of a pixel-checking case. `page` is no longer
// used; it stays so that callers keep their form.
export function pngPixels(page, png) {
  return decodePng(typeof png === 'string' ? Buffer.from(png, 'base64') : png);
}

// The 8-bit, non-interlaced grey, RGB, grey+alpha and RGBA PNGs screenshots
// are written as (chromium's and ImageMagick's), to RGBA; anything else is
// refused rather than misread.
export function decodePng(buf) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (buf.length < 8 || signature.some((b, i) => buf[i] !== b)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let type = -1;
  const parts = [];
  for (let at = 8; at + 8 <= buf.length; ) {
    const length = buf.readUInt32BE(at);
    const name = buf.toString('latin1', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || ![0, 2, 4, 6].includes(colour)) throw new Error(`PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      type = colour;
    } else if (name === 'IDAT') parts.push(body);
    else if (name === 'IEND') break;
    at += 12 + length;
  }
  if (type < 0) throw new Error('PNG without a header');
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[type];
  const raw = inflateSync(Buffer.concat(parts));
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error('PNG cut short');
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    const up = row - stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[row + i - channels] : 0;
      const b = y > 0 ? rows[up + i] : 0;
      const c = i >= channels && y > 0 ? rows[up + i - channels] : 0;
      let v = src[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`PNG row filter ${filter}`);
      rows[row + i] = v;
    }
  }
  if (type === 6) return { width, height, data: rows };
  const data = new Uint8Array(width * height * 4);
  for (let p = 0, q = 0; p < width * height; p++, q += channels) {
    const grey = type === 0 || type === 4;
    data[p * 4] = rows[q];
    data[p * 4 + 1] = grey ? rows[q] : rows[q + 1];
    data[p * 4 + 2] = grey ? rows[q] : rows[q + 2];
    data[p * 4 + 3] = type === 2 ? 255 : type === 0 ? 255 : rows[q + channels - 1];
  }
  return { width, height, data };
}

// Pixels of a PNG screenshot whose colour passes `colour(r, g, b)`:
// ImageMagick writes it as a binary PPM beside it.
export async function colourPixels(png, colour) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  const ppm = png.replace(/\.png$/, '.ppm');
  await promisify(execFile)('convert', [png, '-depth', '8', ppm]);
  const { width, height, data } = readPpm(ppm);
  let n = 0;
  for (let i = 0; i < width * height * 3; i += 3) if (colour(data[i], data[i + 1], data[i + 2])) n++;
  return n;
}

// The text tesseract reads in the picture `png` (its further arguments
// `args`), spaces and line breaks each made one space. One thread: its
// OpenMP threads spin against each other on a loaded machine, several
// times the processor time for the same reading.
export function ocrText(png, ...args) {
  return spawnSync('tesseract', [png, '-', ...args], { encoding: 'utf8', env: { ...process.env, OMP_THREAD_LIMIT: '1' } }).stdout.replace(/\s+/g, ' ');
}

// Key presses and typing in the real window under a virtual display, through
// xdotool, each followed by a pause for the web view to catch up: a busy
// machine handles the input later than xdotool sends it.
export async function pressKeys(...keys) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  await promisify(execFile)('xdotool', ['key', '--delay', '120', ...keys], { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 600));
}

export async function typeText(text) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  await promisify(execFile)('xdotool', ['type', '--delay', '60', text], { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 400));
}

// The window once its first page is drawn (the log file `log` says so), in
// front: its X id and the position of its top-left corner.
export async function windowOnScreen(log) {
  const { execFile } = await import('node:child_process');
  const { existsSync } = await import('node:fs');
  const { promisify } = await import('node:util');
  const xdotool = async (...args) => (await promisify(execFile)('xdotool', args, { timeout: 30000 })).stdout.trim();
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  for (const end = Date.now() + 60000; Date.now() < end && !(existsSync(log) && /perf first_paint/.test(readFileSync(log, 'utf8'))); ) await sleep(200);
  await sleep(2500);
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(await xdotool('getwindowgeometry', id)).map(Number);
  await xdotool('windowfocus', '--sync', id);
  return { id, x, y };
}

// The ids of the visible windows of the virtual display.
export async function visibleWindows() {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  try {
    return (await promisify(execFile)('xdotool', ['search', '--onlyvisible', '--name', ''], { timeout: 30000 })).stdout.trim().split('\n');
  } catch {
    return [];
  }
}

// After an input that opens a dialog of its own (GTK's file chooser, its
// overwrite question): waits until a window that `before` (ids from
// visibleWindows) lacked is on screen, then a moment for it to take the
// keyboard. A fixed pause let the keys meant for the dialog reach the window
// behind it when a loaded machine showed it later. Answers whether it came.
export async function newWindowShown(before, ms = 30000) {
  const shown = await until(async () => (await visibleWindows()).some((id) => !before.includes(id)), ms);
  if (shown) await new Promise((r) => setTimeout(r, 800));
  return shown;
}

// The display once it has stopped changing (two screenshots into `png` alike,
// for at most `ms`): the picture a later change is told from, so that a page
// still drawing its thumbnails is not taken for the change an input made.
// Answers the last screenshot's bytes.
export async function stillScreen(png, ms = 10000) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  let last = null;
  let now = null;
  await until(async () => {
    await promisify(execFile)('import', ['-window', 'root', png], { timeout: 30000 });
    [last, now] = [now, readFileSync(png)];
    return last !== null && now.equals(last);
  }, ms);
  return now;
}

// After an input that changes what the window draws (a dialog of the page
// opened): takes screenshots of the display into `png` until one differs
// from `before` (the bytes of one taken earlier) and the next is the same
// again, so the change has been drawn in full before the next key. Answers
// whether it changed. `before` comes from stillScreen.
export async function screenChanged(png, before, ms = 30000) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  const shot = async () => {
    await promisify(execFile)('import', ['-window', 'root', png], { timeout: 30000 });
    return readFileSync(png);
  };
  let last = before;
  return until(async () => {
    const now = await shot();
    const settled = !now.equals(before) && now.equals(last);
    last = now;
    return settled;
  }, ms);
}

// A drag with the mouse along a line of page `pageNumber` (from 1) of the
// document open in `page`, from its word `first`'s start to its word
// `last`'s end, the points taken from the words' boxes as pdftotext reads
// them (top down, on the page as shown), then Ctrl+C. Answers the text
// copied and what pdftotext reads in the line's area (each with its words
// one space apart), the selection's rectangles and its toolbar's box (in
// points on the page as shown) and the line's area.
export async function dragAlongLine(page, file, pageNumber, first, last) {
  const range = ['-f', `${pageNumber}`, '-l', `${pageNumber}`];
  const words = [...execFileSync('pdftotext', [...range, '-bbox', file, '-'], { encoding: 'utf8' }).matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g)].map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5] }));
  const a = words.find((w) => w.text === first);
  const b = words.find((w) => w.text === last);
  assert.ok(a && b, `pdftotext reads ${first} and ${last} on page ${pageNumber}`);
  const upright = a.y1 - a.y0 > a.x1 - a.x0;
  const down = b.y0 > a.y0;
  const from = upright ? [(a.x0 + a.x1) / 2, down ? a.y0 + 1 : a.y1 - 1] : [a.x0 + 1, (a.y0 + a.y1) / 2];
  const to = upright ? [(b.x0 + b.x1) / 2, down ? b.y1 - 1 : b.y0 + 1] : [b.x1 - 1, (b.y0 + b.y1) / 2];
  const area = { x: Math.min(a.x0, b.x0), y: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
  const crop = ['-x', `${Math.floor(area.x - 1)}`, '-y', `${Math.floor(area.y - 1)}`, '-W', `${Math.ceil(area.x1 - area.x + 2)}`, '-H', `${Math.ceil(area.y1 - area.y + 2)}`];
  const peer = execFileSync('pdftotext', [...range, ...crop, file, '-'], { encoding: 'utf8' });
  const layer = page.locator(`[data-page-index="${pageNumber - 1}"] .text-layer`);
  const zoom = await page.evaluate(() => window.__folivane_test__.viewer.zoom);
  // The line brought to the middle of the pane the page scrolls in.
  await layer.evaluate(
    (el, [x, y, z]) => {
      let pane = el.parentElement;
      while (pane && !/auto|scroll/.test(getComputedStyle(pane).overflowY + getComputedStyle(pane).overflowX)) pane = pane.parentElement;
      if (!pane) return;
      const at = el.getBoundingClientRect();
      const view = pane.getBoundingClientRect();
      pane.scrollTop += at.top + y * z - (view.top + view.height / 2);
      pane.scrollLeft += at.left + x * z - (view.left + view.width / 2);
    },
    [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2, zoom],
  );
  await page.waitForTimeout(500);
  const box = await layer.boundingBox();
  const screen = ([x, y]) => [box.x + x * zoom, box.y + y * zoom];
  const inPoints = (r) => ({ x0: (r.x - box.x) / zoom, y0: (r.y - box.y) / zoom, x1: (r.x + r.width - box.x) / zoom, y1: (r.y + r.height - box.y) / zoom });
  await page.mouse.click(5, 400);
  await page.mouse.move(...screen(from));
  await page.mouse.down();
  await page.mouse.move(...screen(to), { steps: 12 });
  await page.mouse.up();
  const rects = await page.evaluate(() => {
    const selection = window.getSelection();
    if (!selection.rangeCount) return [];
    return Array.from(selection.getRangeAt(0).getClientRects())
      .filter((r) => r.width > 1 && r.height > 1)
      .map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height }));
  });
  const toolbar = await page.getByTestId('selection-toolbar').boundingBox();
  await page.keyboard.press('Control+c');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const spaced = (text) => text.trim().split(/\s+/).join(' ');
  return { copied, copiedWords: spaced(copied), peer, peerWords: spaced(peer), rects: rects.map(inPoints), toolbar: toolbar && inPoints(toolbar), area };
}

// The highlight of a drag along a line (dragAlongLine) lies on the line:
// every rectangle within half a line (`slack` points) of its words (the web
// view's highlight of a level line reaches a little above its capitals),
// together they run the line's length, and the selection's toolbar covers
// none of them (placed by a guessed height, it lay over the selection's
// top when its buttons took three rows).
export function assertOnLine({ rects, area, toolbar }, slack = 6) {
  assert.ok(rects.length > 0, 'something is highlighted');
  for (const r of rects) {
    assert.ok(r.x0 >= area.x - slack && r.x1 <= area.x1 + slack && r.y0 >= area.y - slack && r.y1 <= area.y1 + slack, `a highlight ${JSON.stringify(r)} off the line ${JSON.stringify(area)}`);
    if (toolbar) assert.ok(r.x1 <= toolbar.x0 || r.x0 >= toolbar.x1 || r.y1 <= toolbar.y0 || r.y0 >= toolbar.y1, `the toolbar ${JSON.stringify(toolbar)} over the highlight ${JSON.stringify(r)}`);
  }
  const reach = (lo, hi) => Math.max(...rects.map(hi)) - Math.min(...rects.map(lo));
  const long = Math.max(area.x1 - area.x, area.y1 - area.y);
  assert.ok(Math.max(reach((r) => r.x0, (r) => r.x1), reach((r) => r.y0, (r) => r.y1)) >= 0.9 * long, `the highlight runs the line: ${JSON.stringify(rects)}`);
}
