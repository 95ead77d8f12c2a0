// The page organiser and the document tools against the real core over the
// loopback bridge, in Debian's chromium; results checked with qpdf and
// poppler's tools as black-box references.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, screens, until } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';

// The name of the focused element once it is `expected`, or what it is after
// waiting: the view moves the focus when it has drawn what a key changed,
// which a loaded machine does later than the key's own answer.
async function focusSettles(page, expected) {
  const name = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
  return until(async () => ((await name()) === expected ? expected : null), 10000).then(async (v) => v ?? name());
}

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });
const npages = (file) => Number(run('qpdf', ['--show-npages', file]).trim());
const pageText = (file, n) => run('pdftotext', ['-f', String(n), '-l', String(n), '-layout', file, '-']).match(/Page \d+/)?.[0];
const qpdfCheck = (file) => execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });

describe('organiser and document tools over the bridge', { skip }, () => {
  const session = bridgeSession();

  async function openDocument(path, storage = {}) {
    const page = await session.tab();
    const calls = [];
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(session.app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    return { page, calls };
  }

  const answered = (page, name) => page.waitForResponse((r) => r.url().endsWith(`/invoke/${name}`), { timeout: 30000 });
  const tile = (page, n) => page.locator(`.organize-tile[data-page="${n - 1}"]`);
  const viewer = (page) => page.evaluate(() => ({ pageIndex: window.__folivane_test__.viewer.pageIndex, pageCount: window.__folivane_test__.viewer.pageCount }));
  // Waits for the task's label; a task that failed instead ends the wait with its label.
  const taskDone = async (page, label) => {
    await page.locator('.task-label', { hasText: label }).or(page.locator('.task-error .task-label')).first().waitFor({ timeout: 30000 });
    const failed = await page.locator('.task-error .task-label').allTextContents();
    assert.deepEqual(failed, [], 'no task failed');
  };
  // Ctrl+S saves a dirty document only: the edit's answer can arrive before
  // the page has drawn the document as dirty (on a busy machine by seconds),
  // so wait for the title's mark first.
  const save = async (page) => {
    await page.waitForFunction(() => document.title.startsWith('* '), null, { timeout: 30000 });
    const done = answered(page, 'save_pdf');
    await page.keyboard.press('Control+s');
    assert.equal((await done).status(), 200);
  };

  test('organise: reorder, cancel, rotate, select, export, add and insert; checked with qpdf and poppler', async () => {
    const file = writeContentPdf(join(session.docs, 'ten.pdf'), 10);
    const three = writeContentPdf(join(session.docs, 'three.pdf'), 3);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: 'Organize pages' }).click();
    await page.locator('[data-testid="organize-view"]').waitFor();
    await page.locator('.organize-thumb img').first().waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(screens, 'organize-grid.png') });

    await tile(page, 5).dragTo(tile(page, 2));
    await page.getByText('Order changed — click Apply to save').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.locator('[data-testid="organize-pending"]').count(), 0);
    assert.equal(calls.filter((c) => c.name === 'reorder_pages').length, 0);

    await tile(page, 5).dragTo(tile(page, 2));
    const reordered = answered(page, 'reorder_pages');
    await page.getByRole('button', { name: 'Apply' }).click();
    await reordered;
    assert.deepEqual(calls.find((c) => c.name === 'reorder_pages').args, { newOrder: [0, 4, 1, 2, 3, 5, 6, 7, 8, 9] });
    await save(page);
    assert.deepEqual([1, 2, 3, 4].map((n) => pageText(file, n)), ['Page 1', 'Page 5', 'Page 2', 'Page 3']);
    qpdfCheck(file);

    await tile(page, 1).hover();
    const rotated = answered(page, 'rotate_pages');
    await tile(page, 1).getByRole('button', { name: 'Rotate right' }).click();
    await rotated;
    await save(page);
    assert.match(run('pdfinfo', ['-f', '1', '-l', '1', file]), /Page\s+1 rot:\s+90/);

    await page.getByRole('button', { name: 'Select all' }).click();
    assert.equal(await page.locator('[data-testid="organize-batch"]').getByRole('button', { name: 'Delete', exact: true }).isDisabled(), true);
    await page.keyboard.press('Escape');

    await tile(page, 2).click();
    await tile(page, 6).click({ modifiers: ['Shift'] });
    await page.getByText('5 selected').waitFor();
    const selection = join(session.docs, 'selection.pdf');
    await session.app.hook('dialogs', [selection]);
    await page.getByRole('button', { name: 'Export selection' }).click();
    await taskDone(page, 'Selection exported to selection.pdf');
    // The save dialog was proposed the document's name beside it.
    assert.equal(calls.find((c) => c.name === 'plugin:dialog|save').args.defaultPath, join(session.docs, 'ten-pages.pdf'));
    assert.equal(npages(selection), 5);
    assert.deepEqual([1, 2, 3, 4, 5].map((n) => pageText(selection, n)), ['Page 5', 'Page 2', 'Page 3', 'Page 4', 'Page 6']);
    await page.keyboard.press('Escape');

    await session.app.hook('dialogs', [[three]]);
    await page.getByRole('button', { name: 'Add PDF' }).click();
    await taskDone(page, 'PDF added');
    assert.deepEqual(await viewer(page), { pageIndex: 10, pageCount: 13 });
    await save(page);
    assert.equal(npages(file), 13);

    await tile(page, 4).click();
    await tile(page, 6).click();
    await session.app.hook('dialogs', [[three]]);
    await page.locator('[data-testid="organize-batch"]').getByRole('button', { name: 'Insert before' }).click();
    await taskDone(page, 'PDF inserted');
    assert.deepEqual(calls.find((c) => c.name === 'insert_pdf_at').args, { sourcePath: three, atIndex: 3 });
    await save(page);
    assert.equal(npages(file), 16);
    assert.deepEqual([3, 4, 5, 6, 7].map((n) => pageText(file, n)), ['Page 2', 'Page 1', 'Page 2', 'Page 3', 'Page 3']);
  });

  test('organise from the keyboard: page 4 moved two places left with two Applies, then undone; checked with pdftotext and qpdf', async () => {
    const file = writeContentPdf(join(session.docs, 'five.pdf'), 5);
    const { page } = await openDocument(file);
    await page.getByRole('button', { name: 'Organize pages' }).click();
    await page.locator('.organize-thumb img').first().waitFor({ timeout: 30000 });
    await page.getByRole('gridcell', { name: 'Page 4' }).focus();
    await page.keyboard.press('Space');
    await page.getByText('1 selected').waitFor();
    for (let step = 0; step < 2; step++) {
      await page.getByRole('button', { name: 'Left', exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Apply' }).focus();
      const reordered = answered(page, 'reorder_pages');
      await page.keyboard.press('Enter');
      await reordered;
      await page.locator('[data-testid="organize-pending"]').waitFor({ state: 'detached' });
      // The focus is on the page that moved, not lost with the bar (it is
      // put there once the reordered grid has been drawn).
      assert.equal(await focusSettles(page, `Page ${3 - step}`), `Page ${3 - step}`);
    }
    await save(page);
    assert.deepEqual([1, 2, 3, 4, 5].map((n) => pageText(file, n)), ['Page 1', 'Page 4', 'Page 2', 'Page 3', 'Page 5']);
    qpdfCheck(file);
    const undone = answered(page, 'undo_document');
    await page.keyboard.press('Control+z');
    await undone;
    await save(page);
    assert.deepEqual([1, 2, 3, 4, 5].map((n) => pageText(file, n)), ['Page 1', 'Page 2', 'Page 4', 'Page 3', 'Page 5']);
    await page.screenshot({ path: join(screens, 'organize-keyboard.png') });
  });

  // Each page's mark and buttons were stops: 40 pages took about 160 Tabs to get past.
  test('the grid of a 40-page document is one Tab stop; Down goes a row of the laid-out grid, Enter into the page\'s buttons', async () => {
    const file = writeContentPdf(join(session.docs, 'forty.pdf'), 40);
    const { page } = await openDocument(file);
    await page.getByRole('button', { name: 'Organize pages' }).click();
    const grid = page.getByRole('grid');
    await grid.waitFor();
    await page.getByTestId('organize-header').getByRole('button', { name: 'Select all' }).focus();
    // Tab on from the bar until the focus leaves the view: the stops in the grid on the way.
    const inGrid = [];
    for (let i = 0; i < 200; i++) {
      await page.keyboard.press('Tab');
      const at = await page.evaluate(() => {
        const el = document.activeElement;
        return { view: Boolean(el?.closest('[data-testid="organize-view"]')), grid: Boolean(el?.closest('[role="grid"]')), name: el?.getAttribute('aria-label') ?? '' };
      });
      if (!at.view) break;
      if (at.grid) inGrid.push(at.name);
    }
    assert.deepEqual(inGrid, ['Page 1']);
    const columns = await grid.evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    assert.ok(columns > 1, `${columns} columns`);
    await tile(page, 1).focus();
    await page.keyboard.press('ArrowDown');
    const focused = (name) => focusSettles(page, name);
    assert.equal(await focused(`Page ${columns + 1}`), `Page ${columns + 1}`);
    // The page below is under the one above it on the screen.
    const [above, below] = await Promise.all([1, columns + 1].map((n) => tile(page, n).boundingBox()));
    assert.ok(Math.abs(above.x - below.x) < 2 && below.y > above.y, JSON.stringify([above, below]));
    await page.keyboard.press('Space');
    await page.getByText('1 selected').waitFor();
    await page.keyboard.press('Enter');
    assert.equal(await focused('Rotate left'), 'Rotate left');
    // Escape in the page's buttons goes back to the page and leaves the selection to the next one.
    await page.keyboard.press('Escape');
    assert.equal(await focused(`Page ${columns + 1}`), `Page ${columns + 1}`);
    await page.getByText('1 selected').waitFor();
    // The window's keys still reach the view from the grid.
    await page.keyboard.press('Control+a');
    await page.getByText('40 selected').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('organize-header').waitFor();
    await page.screenshot({ path: join(screens, 'organize-grid-focus.png') });
  });

  test('the split panel refuses its first ranges on a one-page document before any folder is asked for', async () => {
    const file = writeContentPdf(join(session.docs, 'one.pdf'), 1);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: /Split PDF/ }).first().click();
    const panel = page.locator('[data-testid="split-panel"]');
    await panel.getByRole('radio', { name: /Split by page range/ }).check();
    await panel.getByRole('button', { name: 'Split PDF' }).click();
    await page.getByText('This document has no page 2.').waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(screens, 'split-range-beyond.png') });
    assert.deepEqual(calls.filter((c) => c.name === 'plugin:dialog|open' || c.name === 'split_pdf'), []);
  });

  test('split by selection and by panel, merge of the current file and three more', async () => {
    const file = writeContentPdf(join(session.docs, 'seven.pdf'), 7);
    const out = join(session.docs, 'split');
    mkdirSync(out);
    const { page, calls } = await openDocument(file);
    await page.getByRole('button', { name: 'Organize pages' }).click();
    for (const n of [2, 3, 4, 7]) await tile(page, n).click();
    await session.app.hook('dialogs', [out]);
    await page.getByRole('button', { name: 'Split by range' }).click();
    await taskDone(page, '2 files saved');
    // The folder dialog opened beside the document.
    const folderDialogs = () => calls.filter((c) => c.name === 'plugin:dialog|open').map((c) => c.args.defaultPath);
    assert.deepEqual(folderDialogs(), [session.docs]);
    assert.deepEqual(calls.find((c) => c.name === 'split_pdf').args.ranges, ['2-4', '7']);
    assert.deepEqual([npages(join(out, 'split_1.pdf')), npages(join(out, 'split_2.pdf'))], [3, 1]);
    // A folder outside the export locations is refused by the core: the task
    // says what failed, the notice why, and those words are shown once.
    await session.app.hook('dialogs', ['/usr']);
    await page.getByRole('button', { name: 'Split by range' }).click();
    await page.locator('.task-error .task-label', { hasText: /^Split failed$/ }).waitFor({ timeout: 30000 });
    const notice = page.locator('.notice').first();
    await notice.waitFor({ timeout: 20000 });
    const message = notice.locator('.notice-message');
    const why = ((await message.count()) > 0 ? await message.innerText() : await notice.locator('.notice-title').innerText()).trim();
    console.log(`# refused split folder: ${why}`);
    assert.equal(await page.evaluate((words) => document.body.innerText.split(words).length - 1, why), 1, why);
    await page.screenshot({ path: join(screens, 'organize-split-refused.png') });
    await page.locator('.task-error button').first().click();
    await page.getByRole('button', { name: 'Back to document' }).click();

    const perPage = join(session.docs, 'pages');
    mkdirSync(perPage);
    await page.getByRole('button', { name: /Split PDF/ }).first().click();
    await session.app.hook('dialogs', [perPage]);
    await page.locator('[data-testid="split-panel"]').getByRole('button', { name: 'Split PDF' }).click();
    await taskDone(page, '7 PDF files created');
    assert.deepEqual(folderDialogs(), [session.docs, session.docs, session.docs]);
    assert.ok(readdirSync(perPage).includes('page_1.pdf'));
    assert.equal(npages(join(perPage, 'page_7.pdf')), 1);

    const others = [1, 2, 3].map((n) => writeContentPdf(join(session.docs, `add${n}.pdf`), n + 1));
    await page.getByRole('button', { name: /Merge files/ }).first().click();
    await session.app.hook('dialogs', [others]);
    await page.getByRole('button', { name: 'Add file' }).click();
    await page.getByText('3 files added to the merge list.').waitFor();
    const merged = join(session.docs, 'merged.pdf');
    await session.app.hook('dialogs', [merged]);
    await page.locator('[data-testid="merge-panel"]').getByRole('button', { name: 'Merge files' }).click();
    await taskDone(page, '4 PDF files merged');
    assert.equal(npages(merged), 7 + 2 + 3 + 4);
    assert.deepEqual([7, 8, 9, 10, 12].map((n) => pageText(merged, n)), ['Page 7', 'Page 1', 'Page 2', 'Page 1', 'Page 3']);

    // Unsaved changes are not silently left out: the question comes first.
    await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('rotate_pages', { pageIndices: [0], rotation: 90 }));
    await page.locator('[data-testid="unsaved-dot"]').waitFor({ timeout: 10000 });
    await page.getByRole('button', { name: /Merge files/ }).first().click();
    await session.app.hook('dialogs', [[others[0]]]);
    await page.getByRole('button', { name: 'Add file' }).click();
    const dirtyMerge = join(session.docs, 'merged-dirty.pdf');
    await page.locator('[data-testid="merge-panel"]').getByRole('button', { name: 'Merge files' }).click();
    const question = page.locator('[data-testid="unsaved-changes-dialog"]');
    await question.waitFor({ timeout: 10000 });
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(calls.filter((c) => c.name === 'merge_pdfs').length, 1, 'cancel merges nothing');
    await page.locator('[data-testid="merge-panel"]').getByRole('button', { name: 'Merge files' }).click();
    await session.app.hook('dialogs', [dirtyMerge]);
    await question.getByRole('button', { name: 'Save', exact: true }).click();
    await taskDone(page, '2 PDF files merged');
    assert.match(run('pdfinfo', ['-f', '1', '-l', '1', dirtyMerge]), /Page\s+1 rot:\s+90/);
  });

  // A count of one reads as one, and a failed task, which stays in the bar,
  // reads in the language chosen after it; light and dark.
  for (const look of [{ name: 'light', storage: {} }, { name: 'dark', storage: { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } }]) {
    test(`task lines for one file, and a failed split after a change to Arabic (${look.name})`, async () => {
      const file = writeContentPdf(join(session.docs, `two-${look.name}.pdf`), 2);
      const out = join(session.docs, `one-${look.name}`);
      mkdirSync(out);
      const { page } = await openDocument(file, look.storage);
      await page.getByRole('button', { name: 'Organize pages' }).click();
      // Page 2 alone selected, whatever the view kept from before.
      const selectSecond = async () => {
        if ((await tile(page, 2).getAttribute('aria-selected')) !== 'true') await tile(page, 2).click();
        await page.waitForFunction(() => document.querySelector('.organize-tile[data-page="1"]')?.getAttribute('aria-selected') === 'true');
      };
      await selectSecond();
      await session.app.hook('dialogs', [out]);
      await page.getByRole('button', { name: 'Split by range' }).click();
      await taskDone(page, '1 file saved');
      await page.screenshot({ path: join(screens, `tasks-one-file-en-${look.name}.png`) });
      await selectSecond();
      await session.app.hook('dialogs', ['/usr']);
      await page.getByRole('button', { name: 'Split by range' }).click();
      const failed = page.locator('.task-error .task-label');
      await failed.filter({ hasText: /^Split failed$/ }).waitFor({ timeout: 30000 });
      await page.getByRole('button', { name: 'More' }).click();
      await page.locator('[data-testid="more-menu"] select').selectOption('ar');
      await page.keyboard.press('Escape');
      await failed.filter({ hasText: /^فشل التقسيم$/ }).waitFor({ timeout: 10000 });
      await selectSecond();
      await session.app.hook('dialogs', [out]);
      // The first split's line, if still shown, now reads in Arabic too: wait for one more.
      const saved = page.locator('.task-label', { hasText: 'تم حفظ ملف واحد' });
      const shown = await saved.count();
      await page.getByRole('button', { name: 'تقسيم حسب النطاق' }).click();
      await page.waitForFunction(
        ([text, n]) => [...document.querySelectorAll('.task-label')].filter((e) => e.textContent.includes(text)).length > n,
        ['تم حفظ ملف واحد', shown],
        { timeout: 30000 },
      );
      await page.screenshot({ path: join(screens, `tasks-one-file-ar-${look.name}.png`) });
      assert.deepEqual(await failed.allTextContents(), ['فشل التقسيم']);
    });
  }
});
