// The PDF/A panel's check against the real core over the loopback bridge, in
// Debian's chromium: the committed LibreOffice PDF/A-1a export conforms at
// the level it claims; the same file with its catalog's /Metadata renamed
// (a same-length edit) is checked as PDF/A-2b and fails on the missing
// metadata; on a 301-page LibreOffice book the page view scrolls right after
// the check is pressed (a task of the core, which holds the document lock
// only to take the read-only view), and the card follows the answer. A page
// painted half transparent, converted at 1b, keeps its transparency: the
// copy is written but does not conform, and its task says so. (A corpus
// file converted at 2b is pdfa-convert-corpus.test.mjs.)
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, here, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
// The card's and the task's verdict for a validation answer: each count in words.
const counted = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;
const verdictOf = (v) => `Does not conform: ${counted(v.error_count, 'error')}, ${counted(v.warning_count, 'warning')}`;
const peer = join(here, '..', '..', 'tests', 'fixtures', 'pdfa', 'peer');
const makeBook = join(here, '..', '..', 'bench', 'pdfa', 'make_book.py');
const haveSoffice = spawnSync('sh', ['-c', 'command -v soffice'], { encoding: 'utf8' }).status === 0;

describe('PDF/A check over the bridge', { skip }, () => {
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

  async function openDocument(path, { fresh = false, storage = {} } = {}) {
    const page = fresh ? await browser.newPage() : await tab();
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 30000 });
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    return page;
  }

  async function openPanel(page) {
    await page.locator('.tool-row', { hasText: en.editorV3.tools.pdfaSub }).click();
    const panel = page.locator('[data-testid="pdfa-panel"]');
    await panel.waitFor();
    return panel;
  }

  const check = (page, panel) => {
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/validate_pdfa'), { timeout: 60000 });
    return panel.getByRole('button', { name: en.editorV3.pdfa.validate }).click().then(() => answered);
  };

  test('the LibreOffice PDF/A-1a export conforms; without its metadata it fails as PDF/A-2b', async () => {
    const latin = join(docs, 'latin-1a.pdf');
    copyFileSync(join(peer, 'PDF_A-1a', 'latin-pass-lo74.pdf'), latin);
    {
      const page = await openDocument(latin);
      const panel = await openPanel(page);
      const answer = await (await check(page, panel)).json();
      assert.deepEqual(answer, { compliant: true, conformance_level: 'PDF/A-1A', error_count: 0, warning_count: 0, issues: [] });
      const card = panel.locator('[data-testid="pdfa-validation"]');
      await card.waitFor();
      assert.equal((await card.locator('.card-head').textContent()).trim(), 'Conforms to PDF/A-1A');
      assert.equal(await card.locator('li').count(), 0);
      // The mark stands before the verdict's words, not at the card's other end.
      const gap = await card.locator('.card-head').evaluate((head) => {
        const words = document.createRange();
        words.selectNodeContents(head);
        words.setStartAfter(head.querySelector('svg'));
        return words.getBoundingClientRect().left - head.querySelector('svg').getBoundingClientRect().right;
      });
      assert.ok(gap >= 0 && gap <= 12, `${gap} px between the mark and the words`);
      await page.screenshot({ path: join(screens, 'pdfa-compliant.png') });
    }
    const bare = join(docs, 'latin-no-metadata.pdf');
    const bytes = readFileSync(latin);
    const at = bytes.indexOf('/Metadata ');
    assert.ok(at > 0);
    bytes.write('/Metadatx ', at, 'latin1');
    writeFileSync(bare, bytes);
    {
      const page = await openDocument(bare);
      const panel = await openPanel(page);
      const answer = await (await check(page, panel)).json();
      assert.equal(answer.conformance_level, 'PDF/A-2B');
      const card = panel.locator('[data-testid="pdfa-validation"]');
      await card.waitFor();
      assert.equal((await card.locator('.card-head').textContent()).trim(), 'Does not conform: 1 error, 0 warnings');
      assert.deepEqual(await card.locator('li').allTextContents(), ['6.6.2.1 — No XMP metadata stream in catalog']);
      await page.screenshot({ path: join(screens, 'pdfa-issues.png') });
    }
    // In a mirrored window a finding the core sends with a code is in the
    // interface's words and direction.
    {
      const page = await openDocument(bare, { storage: { 'folivane-lang': 'ar' } });
      const ar = JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8'));
      await page.locator('.tool-row', { hasText: ar.editorV3.tools.pdfaSub }).click();
      const panel = page.locator('[data-testid="pdfa-panel"]');
      await panel.waitFor();
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/validate_pdfa'), { timeout: 60000 });
      await panel.getByRole('button', { name: ar.editorV3.pdfa.validate }).click();
      await answered;
      const line = panel.locator('[data-testid="pdfa-validation"] li > span');
      await line.waitFor();
      assert.deepEqual(await line.evaluate((s) => [getComputedStyle(s.closest('li')).direction, getComputedStyle(s).direction]), ['rtl', 'rtl']);
      assert.equal(await line.textContent(), `6.6.2.1 — ${ar.pdfaFindings['no-xmp-metadata']}`);
      await page.screenshot({ path: join(screens, 'pdfa-issues-rtl.png') });
    }
  });

  test("a PDF/A copy asked over the open document's own file is refused in the error line, the file as it was, no earlier verdict beside it", async () => {
    const own = join(docs, 'own.pdf');
    copyFileSync(join(peer, 'PDF_A-1a', 'latin-pass-lo74.pdf'), own);
    const before = readFileSync(own);
    const page = await openDocument(own);
    const panel = await openPanel(page);
    // A check first: its "Conforms to" card is not the failed conversion's verdict.
    await check(page, panel);
    await panel.locator('[data-testid="pdfa-validation"]').waitFor();
    await app.hook('dialogs', [own]);
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/convert_to_pdfa'), { timeout: 60000 });
    await panel.getByRole('button', { name: en.editorV3.pdfa.convert }).click();
    assert.equal((await answered).status(), 400);
    const error = panel.locator('.panel-error');
    await error.waitFor();
    assert.match(await error.textContent(), /the output is the open document's own file; choose another name for the PDF\/A copy/);
    await page.locator('.task-label', { hasText: en.tasks.pdfaFailed }).first().waitFor();
    assert.equal(await panel.locator('[data-testid="pdfa-conversion"]').count(), 0);
    assert.equal(await panel.locator('[data-testid="pdfa-validation"]').count(), 0);
    assert.ok(readFileSync(own).equals(before));
    await page.screenshot({ path: join(screens, 'pdfa-own-file.png') });
  });

  test('on a 301-page book the page view scrolls right after the check is pressed and the card follows the answer', { skip: haveSoffice ? false : 'soffice is not installed (scripts/setup --bench)' }, async () => {
    const out = execFileSync('/usr/bin/python3', [makeBook, join(home.home, 'book'), '--image-mb', '0'], { encoding: 'utf8' });
    const book = join(docs, 'book-301.pdf');
    copyFileSync(out.trim().split('\n')[0], book);
    // A tab of its own: in the tab the case before used, the wheel moved
    // the view but not the page indicator.
    const page = await openDocument(book, { fresh: true });
    const panel = await openPanel(page);
    let answeredAt = null;
    const answered = page
      .waitForResponse((r) => r.url().endsWith('/invoke/validate_pdfa'), { timeout: 60000 })
      .then((r) => ((answeredAt = Date.now()), r));
    const started = Date.now();
    await panel.getByRole('button', { name: en.editorV3.pdfa.validate }).click();
    // Scrolled as a user does, with the wheel over the page view.
    await page.locator('[data-testid="canvas-area"]').hover();
    for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 1500);
    await page.waitForFunction(() => document.querySelector('[data-testid="current-page"]')?.textContent !== '1', null, { timeout: 10000 });
    const movedAt = Date.now();
    await page.screenshot({ path: join(screens, 'pdfa-book-scrolled.png') });
    const shown = (await page.locator('[data-testid="page-indicator"]').textContent()).trim();
    const answer = await (await answered).json();
    assert.equal(answer.conformance_level, 'PDF/A-1A');
    await panel.locator('[data-testid="pdfa-validation"]').waitFor();
    assert.ok(Number(shown.split('/')[0]) > 1, shown);
    console.log(`pdfa book: the view had moved to page ${shown} ${movedAt - started} ms after the press; the answer came ${answeredAt - started} ms after it`);
    await page.screenshot({ path: join(screens, 'pdfa-book-checked.png') });
  });

  // In a mirrored window the written file's path still reads from its
  // leading "/" on the left, light and dark.
  for (const dark of [false, true]) {
    test(`in Arabic the PDF/A card's path reads from its leading "/" on the left (${dark ? 'dark' : 'light'})`, async () => {
      const input = join(docs, `arabic-${dark ? 'dark' : 'light'}.pdf`);
      copyFileSync(join(peer, 'PDF_A-1a', 'latin-pass-lo74.pdf'), input);
      const output = input.replace(/\.pdf$/, '-pdfa.pdf');
      const storage = { 'folivane-lang': 'ar', ...(dark ? { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) } : {}) };
      const page = await openDocument(input, { storage });
      const ar = JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8'));
      await page.locator('.tool-row', { hasText: ar.editorV3.tools.pdfaSub }).click();
      const panel = page.locator('[data-testid="pdfa-panel"]');
      await panel.waitFor();
      await app.hook('dialogs', [output]);
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/convert_to_pdfa'), { timeout: 120000 });
      await panel.getByRole('button', { name: ar.editorV3.pdfa.convert }).click();
      assert.equal((await answered).status(), 200);
      const line = panel.locator('[data-testid="pdfa-conversion"] .card-line', { hasText: output });
      await line.waitFor({ timeout: 30000 });
      // Where the path's first "/" and the letter after it are drawn (the
      // path may wrap onto a second line).
      const [slash, next] = await line.evaluate((el, path) => {
        const node = el.firstChild;
        const start = node.textContent.indexOf(path);
        const at = (i) => {
          const r = document.createRange();
          r.setStart(node, i);
          r.setEnd(node, i + 1);
          return r.getBoundingClientRect().left;
        };
        return [at(start), at(start + 1)];
      }, output);
      await page.screenshot({ path: join(screens, `pdfa-path-arabic-${dark ? 'dark' : 'light'}.png`) });
      assert.ok(slash < next, `the "/" at ${slash}, the letter after it at ${next}: ${await line.innerText()}`);
    });
  }

  test('a half-transparent page converted at 1b does not conform, and its task says so, not "PDF/A written"', async () => {
    const input = join(docs, 'glass.pdf');
    const body = 'q /GS1 gs 1 0 0 rg 72 72 200 200 re f Q\n';
    writeFileSync(
      input,
      pdfFromObjects([
        null,
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ExtGState << /GS1 << /Type /ExtGState /ca 0.5 /CA 0.5 >> >> >> /Contents 4 0 R >>',
        `<< /Length ${body.length} >>\nstream\n${body}endstream`,
      ]),
    );
    const output = join(docs, 'glass-pdfa.pdf');
    const page = await openDocument(input);
    const panel = await openPanel(page);
    await panel.locator('select').selectOption('1b');
    await app.hook('dialogs', [output]);
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/convert_to_pdfa'), { timeout: 120000 });
    await panel.getByRole('button', { name: en.editorV3.pdfa.convert }).click();
    const answer = await (await answered).json();
    assert.equal(answer.validation.compliant, false, JSON.stringify(answer.validation));
    assert.ok(answer.validation.error_count > 0);
    const verdict = verdictOf(answer.validation);
    const task = page.locator('.task', { hasText: verdict });
    await task.waitFor({ timeout: 30000 });
    assert.equal(await task.getAttribute('data-status'), 'error');
    assert.equal(await page.locator('.task-label', { hasText: en.tasks.pdfaDone }).count(), 0);
    // What the conversion did: its warnings in the type of the card's other lines.
    assert.ok(answer.report.warnings.length > 0, JSON.stringify(answer.report));
    const card = panel.locator('[data-testid="pdfa-conversion"]');
    await card.locator('[data-testid="pdfa-warning-groups"] > li').first().waitFor();
    const sizes = await card.evaluate((c) => ({
      lines: [...new Set([...c.querySelectorAll(':scope > .card-line')].map((l) => getComputedStyle(l).fontSize))],
      warnings: [...new Set([...c.querySelectorAll('[data-testid="pdfa-warning-groups"] > li > span:first-child')].map((w) => getComputedStyle(w).fontSize))],
    }));
    await card.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screens, 'pdfa-transparent-1b.png') });
    assert.deepEqual(sizes.warnings, sizes.lines, JSON.stringify(sizes));
    // The task's pill stands above the page bar, not over its zoom controls.
    const [pill, bar] = await Promise.all([task.boundingBox(), page.getByTestId('bottom-bar').boundingBox()]);
    assert.ok(pill.y + pill.height <= bar.y, `the task reaches ${pill.y + pill.height}, the page bar starts at ${bar.y}`);
  });
});
