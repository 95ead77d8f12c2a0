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
import { writeSharedGeometryPdf } from './formPdfs.mjs';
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

// Where page `index` draws the widget's red appearance (its picture read,
// in window pixels) and where the control of `name` on it lies.
async function drawnAndControl(page, index, name) {
  return page.evaluate(
    ([i, n]) => {
      const canvas = document.querySelector(`canvas[data-page-canvas="${i}"]`);
      const box = canvas.getBoundingClientRect();
      const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
      for (let y = 0; y < canvas.height; y++)
        for (let x = 0; x < canvas.width; x++) {
          const k = 4 * (y * canvas.width + x);
          if (data[k] > 200 && data[k + 1] < 80 && data[k + 2] < 80) {
            x0 = Math.min(x0, x);
            y0 = Math.min(y0, y);
            x1 = Math.max(x1, x + 1);
            y1 = Math.max(y1, y + 1);
          }
        }
      const sx = box.width / canvas.width;
      const sy = box.height / canvas.height;
      const drawn = x1 < 0 ? null : [box.left + x0 * sx, box.top + y0 * sy, box.left + x1 * sx, box.top + y1 * sy];
      const control = document.querySelector(`[data-page-index="${i}"] [data-form-name="${n}"]`);
      const c = control?.getBoundingClientRect();
      return { drawn, control: c ? [c.left, c.top, c.right, c.bottom] : null, transform: control ? getComputedStyle(control).transform : null };
    },
    [index, name],
  );
}

// One widget of page 1 listed by page 2, turned a quarter clockwise and
// cropped, and by page 3, whose media box starts higher: each page draws
// the widget's /Rect in its own user space (as mutool draw and pdftoppm
// draw it), and the control on each lies exactly over that drawing, its
// text turned as the page turns it. It lay where page 1 has it, off page
// 2's drawing and 100 points below page 3's. A value typed on the turned
// page is the field's value on the others. Screenshots are kept.
describe('a widget shared by pages of other geometry', { skip: !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false }, () => {
  const s = bridgeSession();

  for (const look of [{}, { dark: true }]) {
    const tag = look.dark ? 'dark' : 'light';
    test(`the control lies where each page draws the widget (${tag})`, async () => {
      const path = writeSharedGeometryPdf(join(s.docs, `geometry-${tag}.pdf`));
      const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 1.5, ...look });
      await page.setViewportSize({ width: 1600, height: 1000 });
      mkdirSync(screens, { recursive: true });
      const turns = ['none', 'matrix(0, 1, -1, 0, 0, 0)', 'none'];
      for (const index of [0, 1, 2]) {
        await page.locator(`[data-page-index="${index}"]`).scrollIntoViewIfNeeded();
        await page.locator(`[data-page-index="${index}"] [data-testid="acroform-overlay"]`).waitFor({ timeout: 20000 });
        await page.waitForFunction((i) => document.querySelector(`[data-page-index="${i}"] .page-view`)?.getAttribute('data-rendered') === 'true', index, { timeout: 30000 });
        const found = await until(async () => {
          const f = await drawnAndControl(page, index, 'shared');
          return f.drawn && f.control ? f : null;
        });
        assert.ok(found?.drawn, `page ${index + 1} draws no red appearance`);
        assert.ok(found.control, `page ${index + 1} has no control`);
        found.drawn.forEach((edge, k) => assert.ok(Math.abs(edge - found.control[k]) <= 2, `page ${index + 1}: drawn at ${found.drawn.map(Math.round)}, control at ${found.control.map(Math.round)}`));
        assert.equal(found.transform, turns[index], `page ${index + 1}'s control is turned ${found.transform}`);
        await page.screenshot({ path: join(screens, `acroform-shared-geometry-page${index + 1}-${tag}.png`) });
      }
      // Typed on the turned page: the field holds it, and page 3 shows it.
      await page.locator('[data-page-index="1"]').scrollIntoViewIfNeeded();
      const turned = page.locator('[data-page-index="1"] [data-form-name="shared"]');
      await turned.fill('Typed turned');
      await turned.press('Tab');
      await until(() => sent.some(([name]) => name === 'set_form_value'));
      await page.locator('[data-page-index="2"]').scrollIntoViewIfNeeded();
      await page.locator('[data-page-index="2"] [data-testid="acroform-overlay"]').waitFor({ timeout: 20000 });
      assert.deepEqual(await until(async () => {
        const v = await controlValues(page, 2, 'shared');
        return v[0] === 'Typed turned' ? v : null;
      }), ['Typed turned']);
      await page.close();
    });
  }
});
