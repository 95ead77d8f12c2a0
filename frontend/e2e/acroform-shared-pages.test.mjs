// qpdf's file of form fields shared by pages, filled in the viewer over the
// loopback bridge in Debian's chromium, light and dark. Page 1 has the
// fields "Text Box 1", "Text Box 2" and the radio group "r1"; pages 2 to 4
// list one /Annots array (two of them by one reference) holding two other
// fields of the same two names and r1's own three buttons again. Every
// widget gets its control on each page listing it (it showed on page 4
// only, then on the first page listing it only), and those pages are drawn
// anew when it is filled; each field shows what it holds; a value typed on
// page 1 is written by name into both fields of the name (read back with
// qpdf) and shown so on pages 2 to 4 too. "Text Box 2", turned up the page
// by its appearance's /Matrix alone, gets a control laid along it, not one
// 14 points wide. Screenshots are kept.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { bridgeSession, desktop, openDocumentPage, screens, until } from './harness.mjs';

const SHARED = process.env.FOLIVANE_SHARED_FIELDS_PDF || '/work/shared/corpus/external/qpdf--form-fields-and-annotations-shared.pdf';
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !existsSync(SHARED) ? `no ${SHARED}` : false;

const thumbnailCalls = (sent, index) => sent.filter(([name, body]) => /thumbnail/.test(name) && body?.pageIndex === index).length;

const controlValues = (page, index, name) =>
  page.locator(`[data-page-index="${index}"] [data-form-name="${name}"]`).evaluateAll((els) => els.map((e) => (e.type === 'radio' ? e.checked : e.value)));

describe('form fields shared by pages', { skip }, () => {
  const s = bridgeSession();

  for (const look of [{}, { dark: true }]) {
    const tag = look.dark ? 'dark' : 'light';
    test(`each field on every page listing it, filled by name into both fields of the name (${tag})`, async () => {
      const path = join(s.docs, `shared-${tag}.pdf`);
      copyFileSync(SHARED, path);
      const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 1, ...look });
      await page.setViewportSize({ width: 1600, height: 1000 });
      await page.locator('[data-page-index="0"] [data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      const model = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_form_model', {}));
      const pagesOf = (name) => model.filter((f) => f.name === name).map((f) => f.widgets.map((w) => w.pageIndex));
      assert.deepEqual(pagesOf('Text Box 1'), [[0], [1]]);
      assert.deepEqual(pagesOf('Text Box 2'), [[0], [1]]);
      assert.deepEqual(pagesOf('r1'), [[0, 0, 0]]);
      const othersOf = (name) => model.filter((f) => f.name === name).map((f) => f.widgets.map((w) => w.otherPages ?? []));
      assert.deepEqual(othersOf('Text Box 1'), [[[]], [[2, 3]]]);
      assert.deepEqual(othersOf('r1'), [[[1, 2, 3], [1, 2, 3], [1, 2, 3]]]);
      assert.deepEqual(await controlValues(page, 0, 'Text Box 1'), ['Formy field']);
      assert.equal((await controlValues(page, 0, 'r1')).length, 3);
      // Drawn reading upwards in a box 14 wide and 140 high: the control
      // covers that box, its text turned the same way.
      assert.deepEqual(model.filter((f) => f.name === 'Text Box 2').map((f) => f.widgets[0].rotation), [90, 90]);
      const turned = page.locator('[data-page-index="0"] [data-form-name="Text Box 2"]');
      const drawnBox = await turned.boundingBox();
      assert.ok(drawnBox.height > 5 * drawnBox.width, `the turned control is ${drawnBox.width} × ${drawnBox.height}`);
      assert.equal(await turned.evaluate((e) => getComputedStyle(e).transform), 'matrix(0, -1, 1, 0, 0, 0)');
      assert.equal(await turned.evaluate((e) => e.offsetWidth > e.offsetHeight), true);

      // The thumbnails of pages 3 and 4, which draw page 2's fields and r1's
      // buttons, are asked for again once the fills are answered.
      await until(() => thumbnailCalls(sent, 2) > 0 && thumbnailCalls(sent, 3) > 0, 30000);
      const drawn = [thumbnailCalls(sent, 2), thumbnailCalls(sent, 3)];
      const first = page.locator('[data-page-index="0"] [data-form-name="Text Box 1"]');
      await first.fill('Filled on page 1');
      await first.press('Tab');
      await until(() => sent.some(([name]) => name === 'set_form_value'));
      await page.locator('[data-page-index="0"] [data-form-name="r1"]').nth(2).check();
      await until(() => sent.filter(([name]) => name === 'set_form_value').length >= 2);
      assert.ok(await until(() => thumbnailCalls(sent, 2) > drawn[0] && thumbnailCalls(sent, 3) > drawn[1]), 'pages 3 and 4 were not drawn anew');
      mkdirSync(screens, { recursive: true });
      await page.screenshot({ path: join(screens, `acroform-shared-page1-${tag}.png`) });

      // Page 2's field of the name took the value too, and shows it.
      await page.locator('[data-page-index="1"]').scrollIntoViewIfNeeded();
      await page.locator('[data-page-index="1"] [data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
      await page.locator('canvas[data-page-canvas="1"]').waitFor({ timeout: 20000 });
      assert.deepEqual(await until(async () => {
        const v = await controlValues(page, 1, 'Text Box 1');
        return v[0] === 'Filled on page 1' ? v : null;
      }), ['Filled on page 1']);
      assert.deepEqual(await controlValues(page, 1, 'Text Box 2'), ['Rot-ccw field']);
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(screens, `acroform-shared-page2-${tag}.png`) });

      // Pages 3 and 4 list page 2's fields and r1's buttons: each shows
      // their controls too, holding the values filled on page 1.
      for (const index of [2, 3]) {
        await page.locator(`[data-page-index="${index}"]`).scrollIntoViewIfNeeded();
        await page.locator(`[data-page-index="${index}"] [data-testid="acroform-overlay"]`).waitFor({ timeout: 20000 });
        assert.deepEqual(await controlValues(page, index, 'Text Box 1'), ['Filled on page 1']);
        assert.deepEqual(await controlValues(page, index, 'r1'), [false, false, true]);
      }
      // Each page's buttons are a group of their own: the first page's stay on.
      // (Scrolled back to: a page far out of view may give up its controls.)
      await page.locator('[data-page-index="0"]').scrollIntoViewIfNeeded();
      await page.locator('[data-page-index="0"] [data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
      assert.deepEqual(await until(async () => {
        const v = await controlValues(page, 0, 'r1');
        return v.length === 3 ? v : null;
      }), [false, false, true]);
      await page.locator('[data-page-index="2"]').scrollIntoViewIfNeeded();
      await page.locator('canvas[data-page-canvas="2"]').waitFor({ timeout: 20000 });
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(screens, `acroform-shared-page3-${tag}.png`) });
      // A value typed on page 3 is the field's value on page 2 as well.
      const third = page.locator('[data-page-index="2"] [data-form-name="Text Box 1"]');
      await third.fill('Typed on page 3');
      await third.press('Tab');
      await until(() => sent.filter(([name]) => name === 'set_form_value').length >= 3);
      assert.deepEqual(await until(async () => {
        const v = await controlValues(page, 1, 'Text Box 1');
        return v[0] === 'Typed on page 3' ? v : null;
      }), ['Typed on page 3']);

      const saved = path.replace(/\.pdf$/, '-filled.pdf');
      assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), saved), null);
      const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
      const byObject = new Map(fields.map((f) => [f.object, f]));
      const texts = [...byObject.values()].filter((f) => f.fullname === 'Text Box 1').map((f) => f.value.replace(/^u:/, ''));
      assert.deepEqual(texts, ['Typed on page 3', 'Typed on page 3']);
      assert.deepEqual([...new Set(fields.filter((f) => f.fullname === 'r1').map((f) => f.value))], ['/3']);
    });
  }
});
