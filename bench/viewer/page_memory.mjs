// Memory while reading a long document page by page, over the loopback bridge
// in Debian's chromium, beside Debian's pdf.js viewer (libjs-pdf, a black-box
// peer) in the same chromium reading the same document the same way: Page
// Down N times, one press every S seconds, then Home back to the first page.
// Read at the first page, every 250 pages, after the last and 10 s after
// Home: the proportional set size (PSS, /proc/PID/smaps_rollup) of the
// program's process tree (the core and its bridge) plus chromium's (the
// browser, its GPU, network and page processes), and the page's JavaScript
// heap in use. The same figures for pdf.js (whose core is the page itself)
// and the ratio ours / pdf.js at each point.
//
//   node bench/viewer/page_memory.mjs FOLIVANE_DESKTOP PDF [--pages N] [--interval S] [--no-peer] [--detail] [--asked] [--frontend-dir DIR]
//     [--baseline]
//
// Defaults: 1000 pages, 0.25 s. Window memory (WebKitGTK under a virtual
// display) is window_memory.py --pages.
//
// Chromium is driven over a bare DevTools socket, not through Playwright:
// Playwright turns on the DevTools network domain of the page and of its
// workers, and each keeps a copy of every answer's body (up to 200 MB each)
// for the inspector, inside the page's process. Over 1,000 pages that was
// most of what the page's process seemed to grow by. --asked turns the
// domain on to count what the page asks over the bridge (the page's own
// requests, not its workers'), with that cost in the figures.
// --detail adds the page process's own account of its memory at each point
// (chromium's memory-infra dump: its allocators, the script heaps, the
// compositor's tiles, the page bitmaps' pixels under malloc) and the page's
// bitmap cache.
//
// Each reading also gives the anonymous share of the PSS (anonymous and
// shared-memory pages) and "own": the program's processes and the page's
// renderer, without chromium's own processes (its browser, GPU, network and
// storage processes, its spare renderer and the renderer of its own UI).
// The rest of the PSS is pages of files, chromium's program above all, and
// falls whenever another chromium on the machine maps the same pages: the
// total moves by 100-200 MiB with what else runs, the anonymous share does
// not. --baseline first reads chromium started the same way with nothing but
// its blank tab.
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join, resolve } from 'node:path';

const argv = process.argv.slice(2);
const take = (flag, fallback) => {
  const at = argv.indexOf(flag);
  return at >= 0 ? argv.splice(at, 2)[1] : fallback;
};
const flag = (name) => argv.includes(name) && argv.splice(argv.indexOf(name), 1).length > 0;
const pages = Number(take('--pages', 1000));
const interval = Number(take('--interval', 0.25)) * 1000;
const noPeer = flag('--no-peer');
const withDetail = flag('--detail');
const asked = flag('--asked');
const frontendDir = take('--frontend-dir', null);
const baseline = flag('--baseline');
const [desktopArg, pdfArg] = argv;
if (!desktopArg || !pdfArg) throw new Error('usage: page_memory.mjs FOLIVANE_DESKTOP PDF [--pages N] [--interval S] [--no-peer] [--detail] [--asked] [--frontend-dir DIR] [--baseline]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { PDFJS, servePdfjs } = await import('./pdfjs_server.mjs');
if (!noPeer && !existsSync(join(PDFJS, 'web/viewer.html'))) {
  console.log('pdf.js viewer missing: run scripts/setup --bench (libjs-pdf)');
  process.exit(77);
}
// The WebSocket client Playwright itself uses.
const { ws: WebSocket } = createRequire(join(H.here, '..', 'package.json'))('playwright-core/lib/utilsBundle');

// Every process below `root`, `root` included.
function tree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return out;
}

// Chromium's processes by their kind (browser, renderer, gpu-process...).
function nameOf(pid) {
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  return name === 'chromium' ? (/--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'browser') : name;
}

// A process's PSS and its anonymous share, in kB.
function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { pss: kb('Pss'), anon: kb('Pss_Anon') + kb('Pss_Shmem') };
}
const pssKb = (pid) => rollup(pid).pss;

// PSS in MiB of the processes, by program name, their anonymous share and
// what is the viewer's own: every process that is not chromium's, and the
// page's renderer (the largest of chromium's renderers that does not draw
// chromium's own UI).
function pss(pids) {
  let total = 0;
  let anon = 0;
  let program = 0;
  let pageRenderer = 0;
  const byName = {};
  for (const pid of pids) {
    try {
      const kb = rollup(pid);
      const name = nameOf(pid);
      total += kb.pss;
      anon += kb.anon;
      byName[name] = (byName[name] ?? 0) + kb.pss;
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'chromium') program += kb.pss;
      else if (name === 'renderer' && !readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--top-chrome-webui')) pageRenderer = Math.max(pageRenderer, kb.pss);
    } catch {
      // gone meanwhile
    }
  }
  const parts = Object.entries(byName)
    .filter(([, kb]) => kb >= 5120)
    .sort((a, b) => b[1] - a[1])
    .map(([n, kb]) => `${n} ${Math.round(kb / 1024)}`)
    .join(', ');
  return { mib: total / 1024, anon: anon / 1024, own: (program + pageRenderer) / 1024, parts };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Debian's chromium, headless, on a profile of its own, and a DevTools
// connection to it: `send(method, params, session)`, `on(listener)` for its
// events. `close()` ends it.
async function startChromium(profileDir) {
  const child = spawn('/usr/bin/chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--remote-debugging-port=0', `--user-data-dir=${profileDir}`, '--window-size=1200,800',
    'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const address = await new Promise((res, rej) => {
    let text = '';
    const timer = setTimeout(() => rej(new Error(`no DevTools address from chromium: ${text}`)), 30000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const m = /DevTools listening on (ws:\S+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        res(m[1]);
      }
    });
  });
  const socket = new WebSocket(address, { perMessageDeflate: false, maxPayload: 1 << 30 });
  await new Promise((res, rej) => {
    socket.once('open', res);
    socket.once('error', rej);
  });
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Set();
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    const call = message.id !== undefined ? waiting.get(message.id) : undefined;
    if (call) {
      waiting.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${JSON.stringify(message.error)}`));
      else call.resolve(message.result);
    } else for (const listener of listeners) listener(message);
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, method });
      socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
    });
  const on = (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  const close = async () => {
    socket.close();
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  };
  return { pid: child.pid, send, on, close };
}

// The tab chromium opened with, at 1200 × 800 CSS pixels, one device pixel
// each, with `script` run before every document's own.
async function openTab(chrome, script) {
  const { targetInfos } = await chrome.send('Target.getTargets');
  const { targetId } = targetInfos.find((t) => t.type === 'page') ?? (await chrome.send('Target.createTarget', { url: 'about:blank' }));
  const { sessionId } = await chrome.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => chrome.send(method, params, sessionId);
  await send('Page.enable');
  await send('Emulation.setDeviceMetricsOverride', { width: 1200, height: 800, deviceScaleFactor: 1, mobile: false });
  if (script) await send('Page.addScriptToEvaluateOnNewDocument', { source: script });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  const waitFor = async (expression, ms) => {
    const end = Date.now() + ms;
    while (!(await evaluate(expression).catch(() => false))) {
      if (Date.now() > end) throw new Error(`not within ${ms} ms: ${expression}`);
      await sleep(100);
    }
  };
  const key = async (name, code) => {
    for (const type of ['keyDown', 'keyUp']) await send('Input.dispatchKeyEvent', { type, key: name, code: name, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
  };
  const click = async (x, y) => {
    for (const type of ['mousePressed', 'mouseReleased']) await send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  };
  return { send, evaluate, waitFor, key, click, navigate: (url) => send('Page.navigate', { url }) };
}

const hex = (attr) => (attr ? (typeof attr.value === 'string' ? parseInt(attr.value, 16) : Number(attr.value)) : 0);

// The page process's memory-infra dump: its allocators two levels down of
// 1 MiB and more (their effective size: what each owns itself).
async function memoryDump(chrome, tab, pagePids) {
  const events = [];
  let complete;
  const done = new Promise((r) => (complete = r));
  const off = chrome.on((m) => {
    if (m.method === 'Tracing.dataCollected') events.push(...m.params.value);
    if (m.method === 'Tracing.tracingComplete') complete();
  });
  await tab.send('Tracing.start', { traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], excludedCategories: ['*'], memoryDumpConfig: { triggers: [] } }, transferMode: 'ReportEvents' });
  await tab.send('Tracing.requestMemoryDump', { deterministic: true, levelOfDetail: 'detailed' });
  await tab.send('Tracing.end');
  await done;
  off();
  const lines = [];
  const allocators = new Map();
  for (const event of events) {
    if (event.ph === 'v' && event.args?.dumps?.allocators && pagePids.includes(event.pid)) allocators.set(event.pid, Object.assign(allocators.get(event.pid) ?? {}, event.args.dumps.allocators));
  }
  for (const [pid, all] of allocators) {
    const rows = Object.entries(all)
      .filter(([name]) => name.split('/').length <= 2 && !/^global\/|0x|\/[0-9A-F]{32}$/.test(name))
      .map(([name, a]) => [name, hex(a.attrs?.effective_size) || hex(a.attrs?.size)])
      .filter(([, bytes]) => bytes >= 1048576);
    lines.push(`    page process ${pid}: ${rows.map(([n, b]) => `${n} ${(b / 1048576).toFixed(1)}`).join(', ')}`);
  }
  return lines.join('\n');
}

const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const file = join(docs, basename(pdfArg));
copyFileSync(pdfArg, file);

// Reads one way through the document in `tab`: `heap` answers the
// JavaScript heap in use, `roots` the processes that count.
async function readThrough(label, chrome, tab, roots) {
  const requests = new Map();
  const counts = new Map();
  if (asked) {
    // What the page asks over the bridge while it reads, by command: the
    // number of requests and the bytes of their answers.
    await tab.send('Network.enable');
    chrome.on((m) => {
      if (m.method === 'Network.requestWillBeSent') {
        const url = new URL(m.params.request.url);
        if (url.pathname.startsWith('/invoke/')) requests.set(m.params.requestId, decodeURIComponent(url.pathname.slice(8)));
      } else if (m.method === 'Network.loadingFinished' && requests.has(m.params.requestId)) {
        const name = requests.get(m.params.requestId);
        requests.delete(m.params.requestId);
        const row = counts.get(name) ?? { n: 0, bytes: 0 };
        row.n += 1;
        row.bytes += m.params.encodedDataLength;
        counts.set(name, row);
      }
    });
  }
  const points = [];
  const read = async (at) => {
    const pids = roots().flatMap(tree);
    const m = pss(pids);
    const h = (await tab.send('Runtime.getHeapUsage')).usedSize / 1048576;
    points.push({ at, mib: m.mib, own: m.own, heap: h });
    console.log(`${label.padEnd(8)} ${at.padEnd(10)} ${m.mib.toFixed(1).padStart(7)} MiB  heap ${h.toFixed(1).padStart(6)} MiB  (${m.parts}); anonymous ${m.anon.toFixed(1)}, own ${m.own.toFixed(1)}`);
    if (withDetail) {
      const pagePids = pids.filter((pid) => {
        try {
          return nameOf(pid) === 'renderer' && pssKb(pid) > 80 * 1024;
        } catch {
          return false;
        }
      });
      console.log(await memoryDump(chrome, tab, pagePids));
      const cache = await tab.evaluate(`(() => { const c = window.__folivane_test__?.viewer?.cache; return c ? c.size + ' bitmaps, ' + (c.bytes / 1048576).toFixed(1) + ' MiB' : null; })()`);
      if (cache) console.log(`    bitmap cache: ${cache}`);
    }
  };
  await sleep(3000);
  await read('page 1');
  await tab.click(600, 400);
  for (let n = 1; n <= pages; n++) {
    await tab.key('PageDown', 34);
    await sleep(interval);
    if (n % 250 === 0 && n !== pages) await read(`page ${n + 1}`);
  }
  await sleep(5000);
  await read(`page ${pages + 1}`);
  await tab.key('Home', 36);
  await sleep(10000);
  await read('back at 1');
  if (asked) {
    const rows = [...counts].sort((a, b) => b[1].bytes - a[1].bytes);
    console.log(`${label.padEnd(8)} asked: ${rows.map(([n, r]) => `${n} ${r.n}× ${(r.bytes / 1048576).toFixed(1)} MiB`).join(', ')}`);
  }
  return points;
}

// The program's page, with the pending open answered inside the page (as the
// browser tests' answerInPage does) and a fresh local storage.
const seeding = `(() => {
  if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.clear(); }
  const table = ${JSON.stringify({ take_pending_opens: JSON.stringify([file]) })};
  const real = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const path = new URL(typeof input === 'string' ? input : input.url, location.href).pathname;
    const name = path.startsWith('/invoke/') ? decodeURIComponent(path.slice('/invoke/'.length)) : null;
    if (name !== null && Object.hasOwn(table, name)) return Promise.resolve(new Response(table[name], { status: 200, headers: { 'Content-Type': 'application/json' } }));
    return real(input, init);
  };
})()`;

let ours = [];
let theirs = [];
console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; ${basename(file)}, ${pages} pages, one every ${interval} ms`);
if (baseline) {
  const chrome = await startChromium(join(home.home, 'chromium-blank'));
  try {
    await sleep(10000);
    const m = pss(tree(chrome.pid));
    console.log(`chromium alone, blank tab ${m.mib.toFixed(1).padStart(7)} MiB  (${m.parts}); anonymous ${m.anon.toFixed(1)}`);
  } finally {
    await chrome.close();
  }
}
{
  const app = await H.startDesktop(['--http-bridge', ...(frontendDir ? ['--frontend-dir', resolve(frontendDir)] : [])], home.env);
  const chrome = await startChromium(join(home.home, 'chromium-ours'));
  try {
    const tab = await openTab(chrome, seeding);
    await tab.navigate(app.url);
    await tab.waitFor(`!!document.querySelector('[data-testid="page-indicator"]') && !!document.querySelector('canvas[data-page-canvas="0"]')`, 50000);
    await tab.evaluate('window.__folivane_test__.viewer.setZoom(1)');
    await tab.waitFor('window.__folivane_test__.viewer.zoom === 1', 20000);
    await tab.waitFor(`!!document.querySelector('[data-span-index]')`, 20000);
    await sleep(600);
    ours = await readThrough('folivane', chrome, tab, () => [app.child.pid, chrome.pid]);
  } finally {
    await chrome.close();
    await app.stop();
  }
}
if (!noPeer) {
  const { server, url: peer } = await servePdfjs(docs);
  const chrome = await startChromium(join(home.home, 'chromium-pdfjs'));
  try {
    const tab = await openTab(chrome, null);
    await tab.navigate(`${peer}/web/viewer.html?file=${encodeURIComponent('/files/' + basename(file))}`);
    await tab.waitFor('window.PDFViewerApplication?.pdfViewer?.getPageView(0)?.renderingState === 3', 60000);
    theirs = await readThrough('pdf.js', chrome, tab, () => [chrome.pid]);
  } finally {
    await chrome.close();
    server.close();
  }
}
home.remove();
for (let i = 0; i < ours.length && i < theirs.length; i++)
  console.log(`ratio ${ours[i].at.padEnd(10)} ${(ours[i].mib / theirs[i].mib).toFixed(2)}  (${ours[i].mib.toFixed(0)} / ${theirs[i].mib.toFixed(0)} MiB); own ${(ours[i].own / theirs[i].own).toFixed(2)}  (${ours[i].own.toFixed(0)} / ${theirs[i].own.toFixed(0)} MiB)`);
