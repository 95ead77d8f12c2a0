// Page load to first paint of the embedded front end, over the loopback
// bridge in Debian's chromium: warm loads (the same browser, reloaded), median
// of the first contentful paint and of the time until the welcome screen shows
// (which needs the engine adapter, loaded from the core's own answers).
//   node bench/frontend/first_paint.mjs build/release/bin/folivane-desktop [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../../frontend/package.json'));
const { chromium } = require('playwright-core');
const app = process.argv[2];
const runs = Number(process.argv[3] || 15);
const home = mkdtempSync(join(tmpdir(), 'folivane-paint-'));
const child = spawn(app, ['--http-bridge'], {
  env: { ...process.env, HOME: home, XDG_STATE_HOME: join(home, 's'), XDG_DATA_HOME: join(home, 'd'),
         XDG_CACHE_HOME: join(home, 'c'), XDG_CONFIG_HOME: join(home, 'g') },
  stdio: ['ignore', 'pipe', 'ignore'],
});
const url = await new Promise((resolve) => {
  let text = '';
  child.stdout.on('data', (c) => { text += c; if (text.includes('\n')) resolve(text.split('\n')[0].trim()); });
});
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
await page.goto(url);
await page.locator('[data-testid="welcome"], [role="alert"]').first().waitFor();
const paints = [], ready = [];
for (let i = 0; i < runs; i++) {
  await page.reload();
  await page.locator('[data-testid="welcome"], [role="alert"]').first().waitFor();
  const m = await page.evaluate(() => ({
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
    now: performance.now(),
  }));
  paints.push(m.fcp);
  ready.push(m.now);
}
const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
console.log(`first contentful paint: median ${median(paints).toFixed(1)} ms over ${runs} warm loads`);
console.log(`welcome screen shown: median ${median(ready).toFixed(1)} ms`);
await browser.close();
child.kill('SIGTERM');
rmSync(home, { recursive: true, force: true });
