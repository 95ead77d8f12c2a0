// The front end in the real window (GTK and WebKitGTK) under a virtual
// display: run with `xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test e2e`.
// Screenshots land in FOLIVANE_SCREENS.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, here, recordingServer, screens, startDesktop } from './harness.mjs';
import { writePdf } from './pdfs.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;

const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function findWindow(name) {
  return (await xdotool('search', '--sync', '--onlyvisible', '--name', name)).split('\n')[0];
}

// The first visible window named `name` now, or ''.
async function windowShown(name) {
  return run('xdotool', ['search', '--onlyvisible', '--name', name], { timeout: 10000 }).then(
    (r) => r.stdout.trim().split('\n')[0],
    () => '',
  );
}

// The first visible window named `name` within `ms`, or null.
async function windowWithin(name, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(250)) {
    const found = await windowShown(name);
    if (found) return found;
  }
  return null;
}

async function geometry(id) {
  const text = await xdotool('getwindowgeometry', id);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(text);
  const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(text);
  return { x: +x, y: +y, w: +w, h: +h };
}

async function screenshot(name) {
  const path = join(screens, name);
  await run('import', ['-window', 'root', path]);
  return path;
}

// Types `path` into the GTK file chooser `dialog` and accepts it; true once
// the chooser has closed. No window manager under Xvfb: the dialog is
// focused directly. On two starved processors the chooser was seen still
// open with the whole path in its entry (while it still reads the folder
// typed, it can pass over a Return): every five seconds it stays, it gets
// one more, sent to it alone. A picture of the screen is kept when it stays.
async function chooseInDialog(dialog, path) {
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', '--window', dialog, 'ctrl+l');
  await sleep(300);
  await xdotool('type', '--delay', '20', path);
  await sleep(300);
  await xdotool('key', 'Return');
  for (let end = Date.now() + 30000, again = Date.now() + 5000; Date.now() < end; await sleep(250)) {
    if (!(await windowShown('^Open PDF$'))) return true;
    if (Date.now() > again) {
      await xdotool('key', '--window', dialog, 'Return').catch(() => {});
      again = Date.now() + 5000;
    }
  }
  await screenshot('window-chooser-stayed-open.png');
  return false;
}

// The fingerprint as embed-assets writes it, computed again from the build output.
function fingerprintOf(dist) {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const script = /<script[^>]*type="module"[^>]*src="\/([^"]+)"/.exec(html)[1];
  const style = /<link[^>]*rel="stylesheet"[^>]*href="\/([^"]+)"/.exec(html)[1];
  const size = (p) => statSync(join(dist, p)).size;
  return `idx${size('index.html')}|${style}:${size(style)}|${script}:${size(script)}`;
}

describe('the window', { skip }, () => {
  test('embedded front end: title, size, centred, minimum, placeholder, fingerprint', async (t) => {
    const home = freshHome();
    const app = await startDesktop([], home.env);
    try {
      const id = await findWindow('^Folivane$');
      const screen = (await xdotool('getdisplaygeometry')).split(' ').map(Number);
      let g = await geometry(id);
      assert.equal(await xdotool('getwindowname', id), 'Folivane');
      assert.deepEqual([g.w, g.h], [1200, 800]);
      assert.ok(Math.abs(g.x - (screen[0] - 1200) / 2) <= 40 && Math.abs(g.y - (screen[1] - 800) / 2) <= 60,
        `centred on ${screen}: ${JSON.stringify(g)}`);
      await sleep(2500);
      await screenshot('window-embedded.png');
      await xdotool('windowsize', id, '500', '400');
      await sleep(700);
      g = await geometry(id);
      assert.ok(g.w >= 800 && g.h >= 600, `never below 800 x 600: ${JSON.stringify(g)}`);

      // The first log line names the embedded build, as computed from the build output.
      const dist = process.env.FOLIVANE_FRONTEND_DIST;
      const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
      // The log is the command core's; a program built without it writes none.
      if (!existsSync(log)) return t.skip('this folivane-desktop writes no application log');
      const first = readFileSync(log, 'utf8').split('\n')[0];
      assert.match(first, /Folivane 1\.1\.2 starting \(pid \d+\) \[frontend /);
      if (dist) assert.ok(first.includes(`[frontend ${fingerprintOf(dist)}]`), first);
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('security policy in WebKit', async () => {
    const home = freshHome();
    const other = await recordingServer();
    const report = await recordingServer({ '/other': other.origin });
    const app = await startDesktop(['--frontend-dir', join(here, 'policy-page')], {
      ...home.env,
      FOLIVANE_REPORT_ORIGIN: report.origin,
    });
    try {
      const results = JSON.parse((await report.waitFor((r) => r.path === '/results')).body);
      assert.equal(results.inlineScriptRan, false);
      assert.equal(results.inlineStyle, 'rgb(1, 2, 3)');
      assert.equal(results.otherOrigin, 'refused');
      assert.equal(results.reportOrigin, 'status 200');
      const directives = results.violations.map((v) => v.directive);
      assert.ok(directives.some((d) => d.startsWith('script-src')), JSON.stringify(results.violations));
      assert.ok(directives.some((d) => d.startsWith('connect-src')), JSON.stringify(results.violations));
      assert.equal(other.requests.length, 0);
    } finally {
      await app.stop();
      await report.close();
      await other.close();
      home.remove();
    }
  });

  test('plug-in commands, a real open dialog and mailto from the page', async () => {
    const home = freshHome();
    // The page and the bridge script in a scratch folder.
    const site = join(home.home, 'site');
    mkdirSync(site);
    for (const f of readdirSync(join(here, 'capability-page'))) copyFileSync(join(here, 'capability-page', f), join(site, f));
    copyFileSync(join(here, '..', 'public', 'ipc.js'), join(site, 'ipc.js'));
    const picked = join(home.home, 'picked.pdf');
    writeFileSync(picked, '%PDF-1.4\n');
    // A desktop mail handler that writes down what it was handed.
    const received = join(home.home, 'mailto.txt');
    mkdirSync(join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
    writeFileSync(join(home.env.XDG_DATA_HOME, 'applications', 'fake-mail.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake mail\nExec=sh -c 'printf %%s "$1" > ${received}' sh %u\nMimeType=x-scheme-handler/mailto;\n`);
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n');

    const report = await recordingServer();
    const app = await startDesktop(['--frontend-dir', site], { ...home.env, FOLIVANE_REPORT_ORIGIN: report.origin });
    try {
      await report.waitFor((r) => r.path === '/stage');
      const main = await findWindow('^Capability check 7$');
      assert.ok(main, 'set_title renamed the window');
      // The GTK file chooser: type the path and accept it.
      const dialog = await findWindow('^Open PDF$');
      await sleep(800);
      await screenshot('window-open-dialog.png');
      assert.ok(await chooseInDialog(dialog, picked), 'the chooser stayed open after Return');
      const results = JSON.parse((await report.waitFor((r) => r.path === '/results')).body);
      const asset = (type, entry) => ({ status: 200, type, csp: type === 'text/html', cors: false, entry });
      assert.deepEqual(results.assets, {
        '/': asset('text/html', true),
        '/no/such/page': asset('text/html', true),
        '/capability.js/': asset('text/javascript', false),
        '/ipc%2Ejs': asset('text/javascript', false),
        '/%zz': asset('text/html', true),
        '/host-config.json': asset('application/json', false),
      });
      delete results.assets;
      assert.deepEqual(results, {
        transport: 'scheme',
        title: { ok: null },
        read: { err: 'Command plugin:fs|read_file not allowed by ACL' },
        size: { err: 'Command plugin:window|set_size not allowed by ACL' },
        open: { ok: picked },
      });
      const after = JSON.parse((await report.waitFor((r) => r.path === '/after-mailto')).body);
      assert.equal(after.stillHere, 'yes');
      assert.equal(after.href, 'folivane://app/index.html');
      for (let i = 0; i < 200 && !existsSync(received); i++) await sleep(100);
      assert.equal(readFileSync(received, 'utf8'), 'mailto:someone@example.org?subject=Folivane%20check');
      await screenshot('window-capabilities.png');
    } finally {
      await app.stop();
      await report.close();
      home.remove();
    }
  });

  test('start-up: welcome screen, readiness, a PDF from the command line and a dropped PDF', async (t) => {
    const home = freshHome();
    const given = writePdf(join(home.home, 'given.pdf'), 2);
    const dropped = writePdf(join(home.home, 'dropped file.pdf'), 3);
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const waitFor = async (what, pred, ms = 20000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (pred()) return;
      throw new Error(`waited in vain for ${what}; log:\n${logText()}\nstderr:\n${app.stderr()}`);
    };
    // Whether this core keeps files handed over on the command line for the page.
    const probe = await startDesktop(['--http-bridge'], home.env);
    const queueStatus = (await fetch(`${probe.origin}/invoke/take_pending_opens`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Folivane-Token': probe.token },
      body: '{}',
    })).status;
    await probe.stop();

    const started = Date.now();
    const app = await startDesktop([given], home.env);
    try {
      const ping = 'startup watchdog: frontend_ready ping received';
      await waitFor('the readiness ping', () => app.stderr().includes(ping) || logText().includes(ping));
      if (!logText().includes(ping)) t.diagnostic('the readiness ping is written to standard error only, not to Folivane.log');
      t.diagnostic(`frontend_ready ping ${Date.now() - started} ms after the program started`);
      await waitFor('the welcome screen', () => /perf (welcome_painted|doc_ready)/.test(logText()));
      // The title is "Folivane" on the welcome screen and "given.pdf — Folivane"
      // once the command-line file has opened, which may come first.
      const id = await findWindow('Folivane$');
      await screenshot('window-startup.png');
      const docReady = () => (logText().match(/perf doc_ready/g) || []).length;
      if (queueStatus === 200) {
        await waitFor('the command-line PDF to open', () => docReady() >= 1);
      } else {
        t.diagnostic('this core has no take_pending_opens: the command-line file is not handed over yet');
      }
      const before = docReady();

      const drag = process.env.FOLIVANE_DRAG_SOURCE;
      if (!drag) return t.skip('FOLIVANE_DRAG_SOURCE names no drag source');
      const source = execFile(drag, [dropped], () => {});
      try {
        await findWindow('^folivane-drag-source$');
        await sleep(800);
        const g = await geometry(id);
        await xdotool('mousemove', '100', '50', 'mousedown', '1');
        await sleep(300);
        const tx = g.x + Math.round(g.w / 2);
        const ty = g.y + Math.round(g.h / 2);
        for (const f of [0.2, 0.4, 0.6, 0.8, 1]) {
          await xdotool('mousemove', String(Math.round(100 + (tx - 100) * f)), String(Math.round(50 + (ty - 50) * f)));
          await sleep(150);
        }
        await sleep(300);
        await xdotool('mouseup', '1');
        await waitFor('the dropped PDF to open', () => docReady() > before);
        await sleep(800);
        await screenshot('window-dropped.png');
      } finally {
        source.kill();
      }
    } finally {
      await app.stop();
      home.remove();
    }
  });

  test('start: no error in the page console and none in the log', async () => {
    // The web view writes its console to standard error when asked; a page
    // that reports an error shows that the channel is read at all.
    // Its lines read "URL:LINE:COLUMN: CONSOLE ERROR text" or "CONSOLE OTHER WARN text".
    const consoleErrors = (text) => text.split('\n').filter((l) => /\bCONSOLE (?:\S+ )?ERROR\b/.test(l));
    const home = freshHome();
    const site = join(home.home, 'site');
    mkdirSync(site);
    // (The page's security policy allows no inline script.)
    writeFileSync(join(site, 'index.html'), '<!doctype html><title>Console probe</title><script src="/probe.js"></script>');
    writeFileSync(join(site, 'probe.js'), 'console.error("probe " + 6 * 7);\n');
    const env = { ...home.env, FOLIVANE_WEB_CONSOLE_STDOUT: '1' };
    let app = await startDesktop(['--frontend-dir', site], env);
    try {
      for (const end = Date.now() + 30000; Date.now() < end && !consoleErrors(app.stderr()).length; ) await sleep(100);
      assert.match(consoleErrors(app.stderr()).join('\n'), /probe 42/);
    } finally {
      await app.stop();
    }

    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    app = await startDesktop([], env);
    try {
      for (const end = Date.now() + 30000; Date.now() < end; await sleep(100)) {
        if (existsSync(log) && /perf welcome_painted/.test(readFileSync(log, 'utf8'))) break;
      }
      assert.match(readFileSync(log, 'utf8'), /perf welcome_painted/);
      // The start-up update check would come 5 s after start.
      await sleep(6000);
    } finally {
      await app.stop();
    }
    try {
      assert.deepEqual(consoleErrors(app.stderr()), []);
      assert.doesNotMatch(readFileSync(log, 'utf8'), /error|failed/i);
    } finally {
      home.remove();
    }
  });

  test('the picker in the window: a text file shows its open-error screen', async () => {
    const home = freshHome();
    const notes = join(home.home, 'notes.txt');
    writeFileSync(notes, 'plain text\n');
    const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
    const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const app = await startDesktop([], home.env);
    try {
      const id = await findWindow('^Folivane$');
      for (let i = 0; i < 200 && !logText().includes('perf welcome_painted'); i++) await sleep(100);
      const g = await geometry(id);
      // "Open PDF" sits in the middle of a first welcome screen (no recent
      // files). On a starved two-core run no chooser came within 30 s of
      // the first click, seemingly lost while the web view was still busy
      // after its first paint: one more click, only when none came.
      const openPdf = () => xdotool('mousemove', String(g.x + Math.round(g.w / 2)), String(g.y + Math.round(g.h / 2) + 102), 'click', '1');
      await openPdf();
      let dialog = await windowWithin('^Open PDF$', 20000);
      if (!dialog) {
        await openPdf();
        dialog = await findWindow('^Open PDF$');
      }
      await sleep(800);
      const closed = await chooseInDialog(dialog, notes);
      // The page then reads the file and answers; on a starved machine that
      // takes seconds more.
      for (let i = 0; i < 300 && closed && !logText().includes('open failed: open.not_pdf'); i++) await sleep(100);
      if (closed && !logText().includes('open failed: open.not_pdf')) await screenshot('window-open-error-failed.png');
      assert.ok(closed, 'the chooser stayed open after Return');
      assert.match(logText(), /frontend: open failed: open\.not_pdf: /);
      await sleep(500);
      await screenshot('window-open-error.png');
    } finally {
      await app.stop();
      home.remove();
    }
  });
});
