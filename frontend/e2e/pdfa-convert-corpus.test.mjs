// A corpus file with fonts it does not embed, converted at 2b from the PDF/A
// panel against the real core over the loopback bridge, in Debian's
// chromium: the written file conforms, the panel shows that verdict and the
// conversion's figures (light, dark and Arabic), and the written file opens
// in the application and in pdfinfo. Apart from pdfa.test.mjs so that,
// without the corpus, this file is reported as not run while those run.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, screens } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

// A count in words, as the card writes it.
const counted = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;
const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
const havePdfinfo = spawnSync('sh', ['-c', 'command -v pdfinfo'], { encoding: 'utf8' }).status === 0;
// A file of the corpus whose fonts are not all embedded (its manifest's
// noemb column).
const NOEMB = corpusFile('real/ettercap-common/ettercap_curses.8.pdf');
requireInputs([NOEMB]);

describe('PDF/A conversion of a corpus file over the bridge', { skip }, () => {
  const session = bridgeSession();

  async function openDocument(path, { fresh = false, storage = {} } = {}) {
    const page = fresh ? await session.browser.newPage() : await session.tab();
    await page.addInitScript((entries) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 30000 });
    await page.locator('[data-testid="tool-panel"]').waitFor({ timeout: 30000 });
    return page;
  }

  test('a document with fonts it does not embed is converted at 2b: the verdict and the figures are shown, the file opens', async () => {
    const input = join(session.docs, 'manual.pdf');
    copyFileSync(NOEMB, input);
    const output = join(session.docs, 'manual-pdfa.pdf');
    const shots = [
      ['light', {}],
      ['dark', { 'folivane.app.settings': JSON.stringify({ themePreference: 'dark' }) }],
      ['rtl', { 'folivane-lang': 'ar' }],
    ];
    for (const [name, storage] of shots) {
      const page = await openDocument(input, { storage });
      const lang = name === 'rtl' ? JSON.parse(readFileSync(new URL('../i18n/ar.json', import.meta.url), 'utf8')) : en;
      await page.locator('.tool-row', { hasText: lang.editorV3.tools.pdfaSub }).click();
      const panel = page.locator('[data-testid="pdfa-panel"]');
      await panel.waitFor();
      await panel.locator('select').selectOption('2b');
      await page.screenshot({ path: join(screens, `pdfa-convert-before-${name}.png`) });
      await session.app.hook('dialogs', [output]);
      const asked = page.waitForRequest((r) => r.url().includes('/invoke/plugin'), { timeout: 30000 });
      const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/convert_to_pdfa'), { timeout: 120000 });
      await panel.getByRole('button', { name: lang.editorV3.pdfa.convert }).click();
      // The save dialog is proposed the document's name with "-pdfa" in its folder.
      assert.equal((await asked).postDataJSON().defaultPath, output);
      const answer = await (await answered).json();
      assert.equal(answer.output_path, output);
      assert.equal(answer.validation.conformance_level, 'PDF/A-2B');
      // Its fonts embedded and subset, the written file conforms.
      assert.equal(answer.validation.compliant, true, JSON.stringify(answer.validation.issues?.slice(0, 5)));
      assert.ok(answer.report.fonts_embedded > 0 && answer.report.programs_subsetted > 0, JSON.stringify(answer.report));
      const card = panel.locator('[data-testid="pdfa-validation"]');
      await card.waitFor();
      const head = (await card.locator('.card-head').textContent()).trim();
      if (name !== 'rtl') {
        assert.equal(head, answer.validation.compliant ? 'Conforms to PDF/A-2B' : `Does not conform: ${counted(answer.validation.error_count, 'error')}, ${counted(answer.validation.warning_count, 'warning')}`);
      }
      const figures = panel.locator('[data-testid="pdfa-conversion"]');
      await figures.waitFor();
      const lines = await figures.locator('.card-line').allTextContents();
      assert.ok(lines.length >= 3, JSON.stringify(lines));
      if (name === 'light') {
        assert.ok(lines.some((l) => l.includes(output)), JSON.stringify(lines));
        assert.ok(lines.some((l) => l.includes(`${answer.report.page_count}`)), JSON.stringify(lines));
      }
      await page.screenshot({ path: join(screens, `pdfa-convert-after-${name}.png`) });
    }
    // The written file opens in the application and in pdfinfo.
    const page = await openDocument(output);
    assert.match((await page.locator('[data-testid="page-indicator"]').textContent()).trim(), /^1\s*\/\s*5$/);
    if (havePdfinfo) {
      const info = execFileSync('pdfinfo', [output], { encoding: 'utf8' });
      assert.match(info, /^Pages:\s+5$/m);
    }
  });
});
