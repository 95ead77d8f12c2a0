// Browser test of the loopback HTTP bridge: Debian's chromium (never a
// downloaded browser) loads the host test page from the test program over
// 127.0.0.1 and the page's checks, the event stream, the scripted dialogs and
// the close hook are verified.
//
//   node host-bridge.test.mjs --app PATH/folivane-host-test-app --page DIR --out DIR
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// playwright-core comes from the front end's package (one lock file for the repository).
const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../../frontend/package.json'));
const { chromium } = require('playwright-core');

const arg = (name) => {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return process.argv[i + 1];
};
const app = arg('--app');
const page_dir = arg('--page');
const out = arg('--out');
mkdirSync(out, { recursive: true });

const failures = [];
const check = (name, ok, detail) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail === undefined ? '' : ' ' + JSON.stringify(detail)}`);
  if (!ok) failures.push(name);
};

const home = mkdtempSync(join(tmpdir(), 'folivane-browser-'));
const child = spawn(app, ['--http-bridge', '--test-hooks', '--frontend-dir', page_dir], {
  env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
         XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));

const url = await new Promise((resolve, reject) => {
  let text = '';
  const timer = setTimeout(() => reject(new Error('no page URL from the program')), 15000);
  child.stdout.on('data', (chunk) => {
    text += chunk;
    const line = text.split('\n')[0];
    if (text.includes('\n')) {
      clearTimeout(timer);
      resolve(line.trim());
    }
  });
});
const origin = new URL(url).origin;
const token = new URL(url).hash.replace('#token=', '');

async function hook(name, body) {
  const r = await fetch(`${origin}/__test/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Folivane-Token': token },
    body: JSON.stringify(body),
  });
  return r.status;
}

const profile = join(home, 'chromium');
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  viewport: { width: 1200, height: 800 },
});
let code = 1;
try {
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(url);
  await page.waitForFunction(() => window.__results && window.__results.done, null, { timeout: 60000 });
  const results = await page.evaluate(() => window.__results);
  check('transport is http', results.transport === 'http', results.transport);
  // The checks that need the command core count only once it answers.
  const hasCore = await page.evaluate(() => window.__invoke('test_has_core', {}));
  const coreChecks = ['history', 'no-document', 'missing-argument'];
  for (const [name, c] of Object.entries(results.checks)) {
    if (!hasCore && coreChecks.includes(name)) continue;
    check(`page: ${name}`, c.ok, c.detail);
  }

  // An event sent through the hook arrives over the event stream.
  check('emit hook', (await hook('emit', { event: 'test-event', payload: { n: 7 } })) === 200);
  await page.waitForFunction(
    () => window.__results.events.some((e) => e.event === 'test-event' && e.payload.n === 7), null, { timeout: 10000 });
  check('event over SSE', true);

  // Scripted dialog answers come back from a command that opens a dialog.
  check('dialogs hook', (await hook('dialogs', [['/tmp/a.pdf'], '/tmp/out.pdf', '/tmp/folder', true])) === 200);
  const dialogs = await page.evaluate(async () => [
    await window.__invoke('test_dialog', { kind: 'open' }),
    await window.__invoke('test_dialog', { kind: 'save' }),
    await window.__invoke('test_dialog', { kind: 'folder' }),
    await window.__invoke('test_dialog', { kind: 'ask' }),
    await window.__invoke('test_dialog', { kind: 'open' }),
  ]);
  check('scripted dialogs', JSON.stringify(dialogs) === JSON.stringify([['/tmp/a.pdf'], '/tmp/out.pdf', '/tmp/folder', true, null]), dialogs);

  await page.screenshot({ path: join(out, 'host-bridge-chromium.png') });

  // The close hook runs the quit path: the program ends by itself.
  check('close hook', (await hook('close', { kind: 'quit' })) === 200);
  const status = await Promise.race([exited, new Promise((r) => setTimeout(() => r('timeout'), 10000))]);
  check('program ended with 0', status === 0, status);
  code = failures.length ? 1 : 0;
} catch (e) {
  console.log('FAIL', e.message);
} finally {
  await context.close();
  if (child.exitCode === null) child.kill('SIGTERM');
  await exited;
  rmSync(home, { recursive: true, force: true });
}
if (failures.length) console.log('failed:', failures.join(', '));
process.exit(code);
