// A form whose widgets come without appearance streams, over the loopback
// bridge in Debian's chromium, in light, dark and Arabic: the control of a
// text field with /DA (/Helv 18 Tf 1 0 0 rg) shows its value large and red,
// as the page draws it, and the check boxes the page draws from their /MK
// marks stand under controls in the same state; a radio group whose buttons
// have no appearances shows and writes the button its value names, and a
// long value with auto size fits its control. Screenshots are kept.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pdfFromObjects } from './contentPdfs.mjs';
import { bridgeSession, desktop, openDocumentPage, pngPixels, screens, until } from './harness.mjs';

const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

// One 300 × 200 page, no appearance streams anywhere: "big" (red, 18
// points), a checked and an unchecked box, and a radio group with its
// second button chosen.
function noAppearancePdf(path) {
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R 7 0 R 9 0 R 10 0 R] >>';
  o[4] = '<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) >>';
  const w = '/Type /Annot /Subtype /Widget /P 3 0 R /F 4';
  o[5] = `<< ${w} /FT /Tx /T (big) /V (Red) /DA (/Helv 18 Tf 1 0 0 rg) /MK << /BC [0 0 0] >> /Rect [20 140 220 170] >>`;
  o[6] = `<< ${w} /FT /Btn /T (yes) /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 0 1 rg) /MK << /BC [0 0 1] /CA (4) >> /Rect [20 90 44 114] >>`;
  o[7] = `<< ${w} /FT /Btn /T (no) /V /Off /AS /Off /MK << /BC [0 0 1] /CA (4) >> /Rect [60 90 84 114] >>`;
  o[8] = '<< /FT /Btn /Ff 49152 /T (radio) /V /B /DA (/ZaDb 0 Tf 0 g) /Kids [9 0 R 10 0 R] >>';
  o[9] = `<< ${w} /Parent 8 0 R /AS /Off /MK << /BC [0 0 0] >> /Rect [20 40 44 64] >>`;
  o[10] = `<< ${w} /Parent 8 0 R /AS /B /MK << /BC [0 0 0] >> /Rect [60 40 84 64] >>`;
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// One 300 × 200 page: a radio group of three buttons with neither /AP nor
// /AS whose /V /2 names the third by its position, and a text field with
// auto size whose value is far wider than its box.
function bareRadiosPdf(path) {
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>';
  o[4] = '<< /Fields [5 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) >>';
  const w = '/Type /Annot /Subtype /Widget /P 3 0 R /F 4';
  o[5] = '<< /FT /Btn /Ff 49152 /T (pick) /V /2 /DA (/ZaDb 0 Tf 0 g) /Kids [6 0 R 7 0 R 8 0 R] >>';
  o[6] = `<< ${w} /Parent 5 0 R /MK << /BC [0 0 0] >> /Rect [20 140 44 164] >>`;
  o[7] = `<< ${w} /Parent 5 0 R /MK << /BC [0 0 0] >> /Rect [60 140 84 164] >>`;
  o[8] = `<< ${w} /Parent 5 0 R /MK << /BC [0 0 0] >> /Rect [100 140 124 164] >>`;
  o[9] = `<< ${w} /FT /Tx /T (long) /V (A value far wider than the box it sits in) /MK << /BC [0 0 0] >> /Rect [20 60 170 84] >>`;
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// One program and one browser for both groups, whose cases load their pages
// one after the other in its tab.
describe('form widgets without appearance streams', { skip }, () => {
  const s = bridgeSession();

  describe('radio buttons and auto size without appearance streams', () => {
    for (const look of [{}, { dark: true }]) {
      const tag = look.dark ? 'dark' : 'light';
      test(`the group's value chooses its button, a pick writes its state, a long value fits (${tag})`, async () => {
        const path = bareRadiosPdf(join(s.docs, `bare-radios-${tag}.pdf`));
        const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
        await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
        await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
        await page.screenshot({ path: join(screens, `acroform-bare-radios-${tag}.png`) });
        const radios = page.locator('[data-form-name="pick"]');
        const checked = () => radios.evaluateAll((els) => els.map((e) => e.checked));
        assert.deepEqual(await checked(), [false, false, true]);
        // The long value shows whole in its control, as the page draws it.
        const long = page.locator('[data-form-field="long"]');
        const { scroll, client } = await long.evaluate((e) => ({ scroll: e.scrollWidth, client: e.clientWidth }));
        assert.ok(scroll <= client, `the value takes ${scroll} px of the control's ${client}`);
        await radios.nth(0).check();
        await until(() => sent.some(([name]) => name === 'set_form_value'));
        const write = sent.find(([name]) => name === 'set_form_value')[1];
        assert.deepEqual(write.request, { kind: 'radio', name: 'pick', export: '0' });
        assert.ok(await until(async () => JSON.stringify(await checked()) === '[true,false,false]'), 'the first button stays chosen');
        await page.screenshot({ path: join(screens, `acroform-bare-radios-picked-${tag}.png`) });
      });
    }
  });

  describe('a form without appearance streams', () => {
    for (const look of [{}, { dark: true }, { language: 'ar' }]) {
      const tag = look.dark ? 'dark' : look.language ?? 'light';
      test(`the controls show the values as the page draws them (${tag})`, async () => {
        const path = noAppearancePdf(join(s.docs, `no-appearance-${tag}.pdf`));
        const { page } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
        await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
        await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
        await page.screenshot({ path: join(screens, `acroform-no-appearance-${tag}.png`) });
        const big = page.locator('[data-form-field="big"]');
        assert.equal(await big.inputValue(), 'Red');
        // 18 points at zoom 2.
        assert.equal(await big.evaluate((e) => getComputedStyle(e).fontSize), '36px');
        const shot = await big.screenshot({ path: join(screens, `acroform-no-appearance-big-${tag}.png`) });
        const { width, height, data } = await pngPixels(page, shot.toString('base64'));
        let red = 0;
        let dark = 0;
        for (let i = 0; i < width * height * 4; i += 4) {
          const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
          if (r > 180 && g < 90 && b < 90) red++;
          else if (r < 90 && g < 90 && b < 90) dark++;
        }
        // The value's strokes are red; only the border may be dark.
        assert.ok(red > 100, `${red} red pixels in the control`);
        assert.ok(dark < red, `${dark} dark pixels against ${red} red ones`);
        assert.equal(await page.locator('[data-form-field="yes"]').isChecked(), true);
        assert.equal(await page.locator('[data-form-field="no"]').isChecked(), false);
      });
    }
  });
});
