// Writes over the open document's own file while another program's change is
// there (a new file renamed over it), against the real core over the loopback
// bridge in Debian's chromium: compress and replace, and Save As onto the
// document's own file, ask the question Save asks, and a save that stops to
// ask shows no "Saving…" beside it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const words = (lang) => JSON.parse(readFileSync(new URL(`../i18n/${lang}.json`, import.meta.url), 'utf8'));
const en = words('en');
const ar = words('ar');
const pages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

describe('writes over a file another program changed', { skip }, () => {
  let app, home, browser, tab, docs;

  before(async () => {
    home = freshHome();
    docs = join(home.home, 'Documents');
    mkdirSync(docs);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  async function openDocument(path, storage = {}) {
    const page = await tab();
    const calls = [];
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    return { page, calls };
  }

  // Another program writes a new file and renames it over the open one.
  const renameOver = (file, name, count) => {
    const theirs = writeContentPdf(join(docs, `${name}.tmp`), count);
    const bytes = readFileSync(theirs);
    renameSync(theirs, file);
    return bytes;
  };

  test('compress and replace asks as Save does: Cancel keeps their file, Overwrite writes the compressed document', async () => {
    const looks = [
      { name: 'light', storage: {} },
      { name: 'dark', storage: { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } },
      { name: 'ar', storage: { 'folivane-lang': 'ar' } },
    ];
    for (const look of looks) {
      const file = writeContentPdf(join(docs, `compress-${look.name}.pdf`), 4);
      const { page, calls } = await openDocument(file, look.storage);
      const theirs = renameOver(file, `compress-${look.name}`, 2);
      const noticesBefore = await page.locator('.notice').count();
      const text = look.name === 'ar' ? ar : en;
      await page.getByRole('button', { name: text.editorV3.tools.compress }).first().click();
      await page.getByRole('button', { name: text.editorV3.compress.replaceOpen }).click();
      const dialog = page.getByTestId('disk-changed-dialog');
      await dialog.waitFor({ timeout: 30000 });
      // The output was chosen: no Save As, and no task runs while it asks.
      assert.equal(await page.getByTestId('disk-changed-save-as').count(), 0);
      assert.equal(await page.locator('.task-label').count(), 0, 'no task beside the question');
      assert.equal(await page.locator('.panel-busy').count(), 0, 'no progress beside the question');
      await page.screenshot({ path: join(screens, `disk-changed-compress-${look.name}.png`) });
      await page.getByTestId('disk-changed-cancel').click();
      await dialog.waitFor({ state: 'hidden' });
      assert.ok(readFileSync(file).equals(theirs), "Cancel left the other program's file");
      assert.equal(await page.locator('.notice').count(), noticesBefore, 'the question is no failure notice');
      if (look.name !== 'light') continue;

      await page.getByRole('button', { name: 'Compress and replace the open document' }).click();
      await dialog.waitFor({ timeout: 30000 });
      await page.getByTestId('disk-changed-overwrite').click();
      await page.locator('.task-label', { hasText: 'PDF compressed:' }).first().waitFor({ timeout: 60000 });
      assert.deepEqual(
        calls.filter((c) => c.name === 'compress_pdf').map((c) => c.args),
        [
          { outputPath: file, replaceOpen: true },
          { outputPath: file, replaceOpen: true },
          { outputPath: file, replaceOpen: true, overwriteChanged: true },
        ],
      );
      assert.equal(pages(file), 4, 'Overwrite wrote the open document');
      execFileSync('qpdf', ['--check', file]);
      // Written here: the next look at the window asks nothing.
      assert.equal(await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('file_changed_on_disk', {})), false);
    }
  });

  test('Save As onto its own file that another program changed asks as Save does, after the file chooser', async () => {
    const looks = [
      { name: 'light', storage: {} },
      { name: 'dark', storage: { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } },
      { name: 'ar', storage: { 'folivane-lang': 'ar' } },
    ];
    for (const look of looks) {
      const file = writeContentPdf(join(docs, `save-as-${look.name}.pdf`), 3);
      const { page, calls } = await openDocument(file, look.storage);
      await page.locator('[data-thumbnail="2"]').focus();
      await page.keyboard.press('Delete');
      await page.getByTestId('confirm-action').click();
      await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 20000 });
      const theirs = renameOver(file, `save-as-${look.name}`, 5);
      // The user picks the document's own name in the chooser (and says yes
      // to its question about replacing a file, which knows of no change).
      await app.hook('dialogs', [file]);
      await page.keyboard.press('Control+Shift+S');
      const dialog = page.getByTestId('disk-changed-dialog');
      await dialog.waitFor({ timeout: 30000 });
      assert.equal(await page.getByTestId('disk-changed-save-as').count(), 0, 'the file was already chosen');
      await page.screenshot({ path: join(screens, `disk-changed-save-as-${look.name}.png`) });
      await page.getByTestId('disk-changed-cancel').click();
      await dialog.waitFor({ state: 'hidden' });
      assert.ok(readFileSync(file).equals(theirs), "Cancel left the other program's file");
      assert.ok((await page.title()).startsWith('* '), 'the document still has its changes to save');
      if (look.name !== 'light') continue;

      await app.hook('dialogs', [file]);
      await page.keyboard.press('Control+Shift+S');
      await dialog.waitFor({ timeout: 30000 });
      await page.getByTestId('disk-changed-overwrite').click();
      await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 20000 });
      assert.deepEqual(
        calls.filter((c) => c.name === 'save_pdf_as_dialog' || c.name === 'save_pdf').map((c) => [c.name, c.args]),
        [
          ['save_pdf_as_dialog', {}],
          ['save_pdf_as_dialog', {}],
          ['save_pdf', { path: file, overwriteChanged: true }],
        ],
      );
      assert.equal(pages(file), 2, 'Overwrite wrote the open document');
      execFileSync('qpdf', ['--check', file]);
      assert.equal(await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('file_changed_on_disk', {})), false);
    }
  });

  test('a Save that stops to ask shows no "Saving…" beside the question', async () => {
    const file = writeContentPdf(join(docs, 'save.pdf'), 3);
    const { page } = await openDocument(file);
    await page.locator('[data-thumbnail="2"]').focus();
    await page.keyboard.press('Delete');
    await page.getByTestId('confirm-action').click();
    await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 20000 });
    const theirs = renameOver(file, 'save', 5);
    await page.keyboard.press('Control+s');
    const dialog = page.getByTestId('disk-changed-dialog');
    await dialog.waitFor({ timeout: 20000 });
    assert.equal(await page.getByTestId('disk-changed-save-as').count(), 1, 'a save may go to another file');
    assert.equal(await page.locator('.task-label', { hasText: 'Saving' }).count(), 0, 'no "Saving…" beside the question');
    await page.screenshot({ path: join(screens, 'disk-changed-save-no-task.png') });
    await page.getByTestId('disk-changed-cancel').click();
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(await page.locator('.task-label', { hasText: 'Saving' }).count(), 0);
    assert.ok(readFileSync(file).equals(theirs));
    await page.keyboard.press('Control+s');
    await dialog.waitFor({ timeout: 20000 });
    await page.getByTestId('disk-changed-overwrite').click();
    await page.waitForFunction(() => !document.title.startsWith('* '), null, { timeout: 20000 });
    assert.equal(pages(file), 2);
    execFileSync('qpdf', ['--check', file]);
  });
});
