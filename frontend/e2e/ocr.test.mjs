// The OCR tool against the real core and Tesseract over the loopback bridge,
// in chromium: a three-page image-only PDF becomes searchable.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop } from './harness.mjs';
import { writeContentPdf } from './contentPdfs.mjs';
import { writeScannedPdf } from './scanPdfs.mjs';

const hasTesseract = (() => {
  try {
    return execFileSync('tesseract', ['--list-langs'], { encoding: 'utf8' }).includes('eng');
  } catch {
    return false;
  }
})();
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !hasTesseract ? 'no tesseract with English' : false;

describe('OCR tool over the bridge', { skip }, () => {
  const session = bridgeSession();

  async function openConvertPanel(path) {
    const page = await session.tab();
    const calls = [];
    await page.addInitScript(() => localStorage.setItem('folivane.app.settings', JSON.stringify({ ocrDefaultLanguage: 'eng', automaticUpdateCheckEnabled: false })));
    await answerInPage(page, { take_pending_opens: [path] });
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.goto(session.app.url);
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: /Export \/ convert/ }).first().click();
    await page.locator('[data-testid="convert-panel"]').waitFor();
    return { page, calls };
  }

  test('"Run OCR" recognises the three scanned pages with progress; search finds the words', async () => {
    const file = writeScannedPdf(join(session.docs, 'scan.pdf'), 3);
    const { page, calls } = await openConvertPanel(file);
    await page.getByText('3 possible scan pages').waitFor({ timeout: 60000 });
    await page.getByText('OCR component installed').waitFor({ timeout: 30000 });
    // Kept in the page and read once done: an exposed function would be
    // bound to the tab for good, and the next case would need a new one.
    await page.evaluate(() => {
      window.__ocrLines = [];
      new MutationObserver(() => {
        const line = document.querySelector('[data-testid="ocr-progress"]');
        if (line) window.__ocrLines.push(line.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole('button', { name: /Run OCR/ }).click();
    const last = page.locator('[data-testid="ocr-last-run"]');
    await last.waitFor({ timeout: 180000 });
    const text = await last.textContent();
    const lines = await page.evaluate(() => window.__ocrLines);
    const [, pages, words] = /^Last run: (\d+) pages?, (\d+) words? added as searchable text$/.exec(text) ?? [];
    assert.equal(pages, '3', text);
    assert.ok(Number(words) > 10, text);
    console.log(`# OCR: ${text}; progress lines ${JSON.stringify([...new Set(lines)])}`);
    assert.deepEqual(calls.find((c) => c.name === 'run_ocr').args, { languages: ['eng'], pageIndices: [0, 1, 2] });
    // The last page's progress and the result can land in one render on a
    // busy machine, so its line may never reach the page; the earlier ones must.
    for (const n of [1, 2]) assert.ok(lines.includes(`Recognising page ${n} of 3…`), JSON.stringify(lines));
    const progress = lines.filter((l) => l.startsWith('Recognising page '));
    assert.ok(progress.every((l) => /^Recognising page [0-3] of 3…$/.test(l)), JSON.stringify(lines));
    assert.equal(await page.locator('[data-testid="unsaved-dot"]').count(), 1, 'the document is dirty');
    const found = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('search_text', { query: 'quick' }));
    assert.ok(Array.isArray(found) && found.length >= 3, JSON.stringify(found).slice(0, 300));
  });

  test('a document without scanned pages shows "Nothing to recognise" and sends nothing', async () => {
    const file = writeContentPdf(join(session.docs, 'text.pdf'), 2);
    const { page, calls } = await openConvertPanel(file);
    await page.getByText('0 possible scan pages').waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: /Run OCR/ }).click();
    await page.getByText('Nothing to recognise').waitFor({ timeout: 30000 });
    assert.equal(calls.filter((c) => c.name === 'run_ocr').length, 0);
  });
});
