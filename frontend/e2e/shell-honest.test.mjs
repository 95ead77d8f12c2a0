// What the shell does over the loopback bridge, in Debian's chromium: no
// error in the console or the log at start (the update check is left alone
// where the package manager brings updates), Ctrl+O opens the file chooser
// as Open PDF does, the recent list survives a restart, and Print, which
// needs the window's print panel, is not offered.
import assert from 'node:assert/strict';
import { lstatSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, screens, startDesktop } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A loopback port nothing listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every "Folivane.log" under a folder.
function logsUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (name === 'chromium') continue;
    const kind = lstatSync(path);
    if (kind.isDirectory()) out.push(...logsUnder(path));
    else if (name === 'Folivane.log') out.push(readFileSync(path, 'utf8'));
  }
  return out.join('\n');
}

describe('the shell over the loopback bridge says only what it can do', { skip }, () => {
  let home, browser, file;

  before(async () => {
    home = freshHome();
    const dir = join(home.home, 'Documents');
    mkdirSync(dir);
    file = writeContentPdf(join(dir, 'kept.pdf'), 2);
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    home?.remove();
  });

  test('start: no console error, no failed request, nothing wrong in the log', async () => {
    const app = await startDesktop(['--http-bridge'], home.env);
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()} ${new URL(r.url()).pathname}`));
    await page.goto(app.url);
    await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
    // The start-up update check would come 5 s after start.
    await sleep(6000);
    assert.deepEqual(problems, []);
    await page.screenshot({ path: join(screens, 'shell-welcome-bridge.png') });
    await page.close();
    await app.stop();
    const log = logsUnder(home.home);
    assert.ok(log.length > 0, 'no Folivane.log written');
    assert.doesNotMatch(log, /error|failed/i, log);
  });

  test('Ctrl+O opens the file chooser over the bridge, as Open PDF does', async () => {
    const app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    const other = writeContentPdf(join(home.home, 'Documents', 'other.pdf'), 3);
    const page = await browser.newPage();
    await answerInPage(page, { take_pending_opens: [file] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    assert.equal(await app.hook('dialogs', [[other]]), 200);
    await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => document.querySelector('[data-testid="document-name"]')?.textContent === 'other.pdf', null, { timeout: 20000 });
    await page.close();
    await app.stop();
  });

  // There is no print panel behind the bridge: Print showed, and Ctrl+P and
  // More → Print then said "Failed to open the print dialog: the print
  // dialog is not available".
  test('Print is shown as not available over the bridge and Ctrl+P asks nothing', async () => {
    const app = await startDesktop(['--http-bridge'], home.env);
    const page = await browser.newPage();
    try {
      const asked = [];
      page.on('request', (r) => r.url().includes('/invoke/print_document') && asked.push(r.url()));
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(app.url);
      await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
      await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
      await page.keyboard.press('Control+p');
      await page.getByRole('button', { name: 'More', exact: true }).click();
      const print = page.locator('[data-testid="more-menu"] [role="menuitem"]', { hasText: 'Print' });
      assert.equal(await print.isDisabled(), true);
      assert.equal(await print.getAttribute('data-unavailable'), 'true');
      await page.screenshot({ path: join(screens, 'shell-bridge-print-unavailable.png') });
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+k');
      await page.locator('[data-testid="command-palette"] [role="option"]').first().waitFor();
      assert.equal(await page.locator('[data-testid="command-palette"] [role="option"][data-id="print"]').count(), 0);
      await page.keyboard.press('Escape');
      await sleep(500);
      assert.deepEqual(asked, []);
      assert.equal(await page.getByText(/print dialog/i).count(), 0);
    } finally {
      await page.close();
      await app.stop();
    }
  });

  test('the recent list survives a restart of the bridge', async () => {
    // Each program is stopped whatever fails, or the file waits for it
    // until its time limit.
    // A port of the test's own for both runs: the program's preferred port
    // is one for the whole machine, and another browser test's program can
    // hold it when this one starts (then the page's origin, and the storage
    // that keeps the list, would change with the port). That the bridge
    // takes its preferred port again after a restart is the bridge's own
    // test's to show.
    const port = await freePort();
    let app = await startDesktop(['--http-bridge', '--port', String(port)], home.env);
    try {
      const origin = app.origin;
      let page = await browser.newPage();
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(app.url);
      await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
      await page.waitForFunction(() => (localStorage.getItem('folivane.recent-files') ?? '').includes('kept.pdf'), null, { timeout: 10000 });
      await page.close();
      await app.stop();
      app = await startDesktop(['--http-bridge', '--port', String(port)], home.env);
      assert.equal(app.origin, origin, 'the bridge came back on another port');
      page = await browser.newPage();
      await page.goto(app.url);
      await page.locator('[data-testid="welcome"]').getByText('kept.pdf').waitFor({ timeout: 30000 });
      await page.screenshot({ path: join(screens, 'shell-recent-after-restart.png') });
      await page.close();
    } finally {
      await app.stop();
    }
  });
});
