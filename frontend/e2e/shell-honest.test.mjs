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
import { pngBytes } from './pngs.mjs';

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

  // Without test hooks nobody answers the host's file dialogs: each answered
  // "cancelled" at once and the page said nothing. What needs a chooser is
  // shown as not available, saying why; a chooser asked for anyway (Ctrl+O)
  // is told; an attachment comes through the browser's own file input.
  test('without a file chooser behind the bridge Open and Save as say why, and an attachment is added from the browser', async () => {
    const app = await startDesktop(['--http-bridge'], home.env);
    const reason = "Needs the Folivane window's file chooser, which this browser page does not have.";
    try {
      for (const [look, dark, language] of [
        ['light', false, null],
        ['dark', true, null],
        ['arabic', false, 'ar'],
      ]) {
        const page = await browser.newPage();
        await page.addInitScript(
          ([d, lang]) => {
            localStorage.clear();
            if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
            if (lang) localStorage.setItem('folivane-lang', lang);
          },
          [dark, language],
        );
        await page.goto(app.url);
        await page.locator('[data-testid="welcome"]').waitFor({ timeout: 30000 });
        const open = page.getByTestId('welcome-open');
        assert.equal(await open.isDisabled(), true, look);
        const said = await page.getByTestId('welcome-no-chooser').textContent();
        assert.equal(await open.getAttribute('title'), said, look);
        if (!language) assert.equal(said, reason);
        else assert.notEqual(said, reason);
        await page.screenshot({ path: join(screens, `shell-bridge-no-chooser-welcome-${look}.png`) });
        await page.close();
      }

      const page = await browser.newPage();
      await page.addInitScript(() => localStorage.clear());
      const asked = [];
      page.on('request', (r) => r.url().includes('/invoke/plugin%3Adialog') && asked.push(r.url()));
      await answerInPage(page, { take_pending_opens: [file] });
      await page.goto(app.url);
      await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
      await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
      await page.keyboard.press('Control+o');
      await page.locator('.notice-title', { hasText: reason }).waitFor({ timeout: 10000 });
      await page.getByRole('button', { name: 'Share', exact: true }).click();
      for (const name of ['Save as…', 'Save a copy']) {
        const item = page.locator('[data-testid="share-menu"] [role="menuitem"]', { hasText: name });
        assert.equal(await item.isDisabled(), true, name);
        assert.equal(await item.getAttribute('title'), reason, name);
      }
      await page.screenshot({ path: join(screens, 'shell-bridge-no-chooser-share.png') });
      await page.keyboard.press('Escape');
      // Each format of the export dialog asks the chooser where to write.
      await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
      await page.keyboard.press('Control+e');
      const dialog = page.getByTestId('export-dialog');
      await dialog.waitFor({ timeout: 10000 });
      for (const format of ['pdf', 'docx', 'png']) {
        const option = dialog.locator(`option[value="${format}"]`);
        assert.equal(await option.isDisabled(), true, format);
        assert.equal(await option.getAttribute('title'), reason, format);
      }
      assert.equal(await dialog.getByTestId('export-no-chooser').textContent(), reason);
      await page.screenshot({ path: join(screens, 'shell-bridge-no-chooser-export.png') });
      await page.keyboard.press('Escape');
      assert.deepEqual(asked, []);

      await page.getByRole('button', { name: 'More tools', exact: true }).click();
      const chooser = page.waitForEvent('filechooser', { timeout: 10000 });
      const added = page.waitForResponse((r) => r.url().endsWith('/invoke/add_attachment'), { timeout: 20000 });
      await page.locator('.rail-popover [role="menuitem"]', { hasText: 'Add attachment' }).click();
      await (await chooser).setFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('three') });
      assert.equal((await added).status(), 200);
      const listed = await page.waitForResponse((r) => r.url().endsWith('/invoke/list_attachments'), { timeout: 20000 });
      assert.deepEqual((await listed.json()).map((a) => a.name), ['notes.txt']);

      // A picture to place comes from the browser's file input as well.
      await page.getByRole('button', { name: 'All tools', exact: true }).first().click();
      await page.locator('[data-testid="all-tools"] [data-tile="image"]').click();
      await page.getByText('Placement mode: Image').waitFor();
      const pictureChooser = page.waitForEvent('filechooser', { timeout: 10000 });
      const placed = page.waitForResponse((r) => r.url().endsWith('/invoke/add_image_annotation'), { timeout: 20000 });
      const box = await page.locator('canvas[data-page-canvas="0"]').boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await (await pictureChooser).setFiles({ name: 'picture.png', mimeType: 'image/png', buffer: pngBytes(60, 40) });
      assert.equal((await placed).status(), 200);
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(screens, 'shell-bridge-no-chooser-image-placed.png') });
      assert.deepEqual(asked, []);
      await page.close();
    } finally {
      await app.stop();
    }
  });

  // The entries with no fallback in a browser each open or write a file the
  // host's chooser names: shown and used, each only gave the notice. They
  // are not available, saying why, and the accessibility tree gives them as
  // it gives Save as: a disabled button whose description is the reason.
  test('without a file chooser behind the bridge the brand button, "+", the certificate and the organiser\'s files say why, as Save as does', async () => {
    // A home of its own: the work an earlier case left unsaved would be
    // offered back in a dialog over the page.
    const own = freshHome();
    mkdirSync(join(own.home, 'Documents'));
    const first = writeContentPdf(join(own.home, 'Documents', 'first.pdf'), 2);
    const second = writeContentPdf(join(own.home, 'Documents', 'second.pdf'), 3);
    const app = await startDesktop(['--http-bridge'], own.env);
    const english = "Needs the Folivane window's file chooser, which this browser page does not have.";
    const arabic = JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8')).common.needsFileChooser;
    try {
      for (const [look, dark, language] of [
        ['light', false, null],
        ['dark', true, null],
        ['arabic', false, 'ar'],
      ]) {
        const reason = language ? arabic : english;
        const page = await browser.newPage();
        const cdp = await page.context().newCDPSession(page);
        // What a screen reader is given for the first element `selector` finds.
        const announced = async (selector) => {
          const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
          const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
          assert.ok(nodeId, `${look}: nothing is ${selector}`);
          const [node] = (await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })).nodes;
          const disabled = node.properties?.find((p) => p.name === 'disabled')?.value.value === true;
          return { role: node.role?.value, disabled, description: node.description?.value ?? null };
        };
        const notAvailable = { role: 'button', disabled: true, description: reason };
        try {
          await page.addInitScript(
            ([d, lang]) => {
              localStorage.clear();
              if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
              if (lang) localStorage.setItem('folivane-lang', lang);
            },
            [dark, language],
          );
          const asked = [];
          page.on('request', (r) => r.url().includes('/invoke/plugin%3Adialog') && asked.push(r.url()));
          await answerInPage(page, { take_pending_opens: [first, second] });
          await page.goto(app.url);
          await page.locator('[data-testid="document-tabs"] [role="tab"]').nth(1).waitFor({ timeout: 30000 });
          await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });

          for (const selector of ['.top-bar .brand', '.document-tab-new']) {
            assert.equal(await page.locator(selector).getAttribute('data-unavailable'), 'true', `${look} ${selector}`);
            assert.deepEqual(await announced(selector), notAvailable, `${look} ${selector}`);
          }
          await page.screenshot({ path: join(screens, `shell-bridge-no-chooser-topbar-${look}.png`) });
          assert.equal(await page.locator('.modal-backdrop').count(), 0, `${look}: a dialog is open`);
          // As the Share menu's Save a copy is given, not available for the same reason.
          await page.locator('.top-actions button.primary[aria-haspopup="menu"]').click();
          assert.deepEqual(await announced('[data-testid="share-menu"] [role="menuitem"][data-unavailable="true"]'), { ...notAvailable, role: 'menuitem' }, look);
          await page.keyboard.press('Escape');

          await page.locator('.mode-tabs [role="tab"]').nth(3).click();
          const certificate = page.getByTestId('choose-certificate');
          await certificate.waitFor({ timeout: 10000 });
          assert.equal(await certificate.getAttribute('title'), reason, look);
          assert.deepEqual(await announced('[data-testid="choose-certificate"]'), notAvailable, look);
          assert.equal(await page.getByTestId('esign-no-certificate-choice').textContent(), reason, look);
          await page.screenshot({ path: join(screens, `shell-bridge-no-chooser-esign-${look}.png`) });

          await page.locator('.page-box.current').click({ position: { x: 100, y: 100 } });
          await page.keyboard.press('Alt+5');
          await page.locator('[data-testid="organize-view"]').waitFor({ timeout: 10000 });
          const header = page.getByTestId('organize-header');
          assert.deepEqual(await header.locator('button[data-unavailable="true"]').evaluateAll((bs) => bs.map((b) => [b.disabled, b.title])), [
            [true, reason],
            [true, reason],
            [true, reason],
            [true, reason],
          ], look);
          await page.screenshot({ path: join(screens, `shell-bridge-no-chooser-organize-${look}.png`) });
          await page.locator('.organize-tile[data-page="1"] .organize-mark').click();
          const batch = page.getByTestId('organize-batch');
          await batch.waitFor();
          assert.equal(await batch.locator('button[data-unavailable="true"]').count(), 3, look);
          assert.deepEqual(await announced('[data-testid="organize-batch"] button[data-unavailable="true"]'), notAvailable, look);
          await page.screenshot({ path: join(screens, `shell-bridge-no-chooser-organize-batch-${look}.png`) });
          assert.deepEqual(asked, [], look);
        } finally {
          await cdp.detach().catch(() => undefined);
          await page.close();
        }
      }
    } finally {
      await app.stop();
      own.remove();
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
