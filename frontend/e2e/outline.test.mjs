// The bookmarks of a document over the loopback bridge, in Debian's chromium:
// a bookmark whose heading is half-way down its page brings that heading to
// the top of the view, not the page's top, and of two bookmarks on one page
// only the one the reader is at is shown as current. Pictures, light, dark
// and Arabic, go to FOLIVANE_SCREENS.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { bridgeSession, desktop, openDocumentPage, screens, until } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const VIEW = { width: 1280, height: 800 };
// Page 2 holds two headings, their baselines at 700 and 300 pt.
const UPPER_TOP = 792 - 720;
const LOWER_TOP = 792 - 320;

// A title whose second word, an identifier, is longer than the panel is wide.
const LONG_TITLE = 'Appendix: configuration_reference_of_the_embedded_document_service';

// Three pages; the bookmarks reach page 2 by an explicit /XYZ, by a name in
// the /Dests name tree and by a GoTo action.
function writeHeadingsPdf(path) {
  const text = (lines) => lines.map(([y, s]) => `BT /F1 20 Tf 72 ${y} Td (${s}) Tj ET\n`).join('');
  const bodies = [
    text([[700, 'Chapter one']]),
    text([
      [700, 'Upper heading'],
      [500, 'Text under the upper heading.'],
      [300, 'Lower heading'],
      [100, 'Text under the lower heading.'],
    ]),
    text([[700, 'Chapter two']]),
  ];
  const objects = [
    null,
    '<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageMode /UseOutlines /Names << /Dests << /Names [(lower) [6 0 R /XYZ 72 320 null]] >> >> >>',
    '<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ];
  bodies.forEach((body, i) => {
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
    objects.push(`<< /Length ${body.length} >>\nstream\n${body}endstream`);
  });
  objects.push(
    '<< /Type /Outlines /First 11 0 R /Last 15 0 R /Count 5 >>',
    '<< /Title (Chapter one) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] >>',
    '<< /Title (Upper heading) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /A << /S /GoTo /D [6 0 R /XYZ 72 720 null] >> >>',
    '<< /Title (Lower heading) /Parent 10 0 R /Prev 12 0 R /Next 14 0 R /Dest (lower) >>',
    '<< /Title (Chapter two) /Parent 10 0 R /Prev 13 0 R /Next 15 0 R /Dest [8 0 R /FitH 792] >>',
    `<< /Title (${LONG_TITLE}) /Parent 10 0 R /Prev 14 0 R /Dest [8 0 R /Fit] >>`,
  );
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

describe('the bookmarks', { skip }, () => {
  let file;
  const session = bridgeSession(() => {
    file = writeHeadingsPdf(join(session.docs, 'headings.pdf'));
  });

  const open = async (options = {}) => {
    const { page } = await openDocumentPage(session.tab, session.app, file, options);
    await page.setViewportSize(VIEW);
    const first = page.locator('.bookmark-list .bookmark').first();
    if (!(await first.isVisible())) await page.locator('.sidebar-tabs [role="tab"]').nth(1).click();
    await first.waitFor();
    return page;
  };
  // How far the view's top is below the top of page 2, in points.
  const viewTopOnPage2 = (page) =>
    page.evaluate(() => {
      const area = document.querySelector('[data-testid="canvas-area"]').getBoundingClientRect();
      const box = document.querySelector('[data-page-index="1"]').getBoundingClientRect();
      return (area.top - box.top) / window.__folivane_test__.viewer.zoom;
    });
  const current = (page) => page.locator('.bookmark-list .bookmark.current').allTextContents();

  for (const look of [{ name: 'light' }, { name: 'dark', dark: true }, { name: 'ar', language: 'ar' }]) {
    test(`a bookmark brings its heading to the top of the view, and it alone is current (${look.name})`, async () => {
      const page = await open(look);
      await page.locator('.bookmark-list .bookmark', { hasText: 'Lower heading' }).click();
      const landed = await until(async () => {
        const top = await viewTopOnPage2(page);
        return Math.abs(top - LOWER_TOP) < 2 ? top : null;
      });
      assert.ok(landed !== null, `the view's top is ${await viewTopOnPage2(page)} pt down page 2, not ${LOWER_TOP}`);
      assert.deepEqual(await until(async () => ((await current(page)).length === 1 ? current(page) : null)), ['Lower heading']);
      await page.screenshot({ path: join(screens, `outline-lower-${look.name}.png`) });

      await page.locator('.bookmark-list .bookmark', { hasText: 'Upper heading' }).click();
      assert.ok(await until(async () => Math.abs((await viewTopOnPage2(page)) - UPPER_TOP) < 2), `upper: ${await viewTopOnPage2(page)}`);
      assert.deepEqual(await current(page), ['Upper heading']);

      // The reader's own scrolling past the lower heading makes that one current.
      await page.locator('[data-testid="canvas-area"]').hover();
      await page.mouse.wheel(0, (LOWER_TOP - UPPER_TOP + 40) * (await page.evaluate(() => window.__folivane_test__.viewer.zoom)));
      assert.deepEqual(await until(async () => ((await current(page))[0] === 'Lower heading' ? current(page) : null)), ['Lower heading']);
    });
  }

  for (const look of [{ name: 'light' }, { name: 'dark', dark: true }, { name: 'ar', language: 'ar' }]) {
    test(`a title too long for the panel wraps between its words, its long word cut short with an ellipsis (${look.name})`, async () => {
      const page = await open(look);
      const entry = page.locator('.bookmark-list .bookmark', { hasText: 'Appendix' });
      await entry.scrollIntoViewIfNeeded();
      const laid = await entry.evaluate((button) => {
        const title = button.querySelector('[dir="auto"]');
        const node = title.firstChild;
        const text = node.textContent;
        const range = document.createRange();
        // Where each line starts: a character lower than the one before it.
        const starts = [];
        let last = null;
        for (let i = 0; i < text.length; i++) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const top = range.getBoundingClientRect().top;
          if (last !== null && top > last + 2) starts.push(i);
          last = top;
        }
        const style = getComputedStyle(title);
        const box = title.getBoundingClientRect();
        const panel = button.getBoundingClientRect();
        return { text, starts, overflow: style.overflowX, ellipsis: style.textOverflow, cut: title.scrollWidth > title.clientWidth, inside: box.right <= panel.right + 0.5 && box.left >= panel.left - 0.5 };
      });
      await page.screenshot({ path: join(screens, `outline-long-title-${look.name}.png`) });
      // One break, after the first word: none inside the identifier.
      assert.deepEqual(laid.starts.map((i) => laid.text.slice(i - 1, i + 1)), [' c'], JSON.stringify(laid));
      assert.deepEqual([laid.overflow, laid.ellipsis, laid.cut, laid.inside], ['hidden', 'ellipsis', true, true], JSON.stringify(laid));
      assert.equal(await entry.getAttribute('title'), LONG_TITLE, 'the whole title is the tooltip');
    });
  }

  test('an English title in the Arabic window starts at the left of its entry', async () => {
    const page = await open({ language: 'ar' });
    const entry = page.locator('.bookmark-list .bookmark', { hasText: 'Upper heading' });
    // Where the words are drawn, not the title's box, which fills the entry.
    const { button, words } = await entry.evaluate((b) => {
      const range = document.createRange();
      range.selectNodeContents(b.querySelector('[dir="auto"]'));
      const r = range.getBoundingClientRect();
      const box = b.getBoundingClientRect();
      return { button: { left: box.left, right: box.right }, words: { left: r.left, right: r.right } };
    });
    await page.screenshot({ path: join(screens, 'outline-ar-titles.png') });
    assert.ok(words.left - button.left < button.right - words.right, JSON.stringify({ button, words }));
  });
});
