// The page benchmark over the loopback bridge in Debian's chromium.
//   node http_bench.mjs APP PAGE_DIR
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../../frontend/package.json'));
const { chromium } = require('playwright-core');
const [app, page_dir] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'folivane-bench-'));
const child = spawn(app, ['--http-bridge', '--frontend-dir', page_dir], {
  env: { ...process.env, XDG_DATA_HOME: join(home, 'd'), XDG_STATE_HOME: join(home, 's'), XDG_CACHE_HOME: join(home, 'c') },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const url = await new Promise((resolve) => {
  let text = '';
  child.stdout.on('data', (c) => { text += c; if (text.includes('\n')) resolve(text.split('\n')[0].trim()); });
});
const context = await chromium.launchPersistentContext(join(home, 'profile'), {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = context.pages()[0] || (await context.newPage());
await page.goto(url);
await page.waitForFunction(() => window.__bench, null, { timeout: 120000 });
console.log(JSON.stringify(await page.evaluate(() => window.__bench)));
await context.close();
child.kill('SIGTERM');
await new Promise((r) => child.on('exit', r));
// Chromium's helpers may still be writing into the profile for a moment.
rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
