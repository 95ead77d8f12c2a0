// A filled field is drawn anew on its page and in its thumbnail, over the
// loopback bridge in Debian's chromium, light and dark: checking a box,
// choosing a radio button and typing a text (once it is committed) change
// the pixels of the page's thumbnail and of the page under the controls,
// while the other page's thumbnail is not fetched again; a calculation's
// total on another page changes that page's thumbnail too. The thumbnail
// kept showing the value the document was opened with.
// Screenshots are kept.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pdfFromObjects } from './contentPdfs.mjs';
import { bridgeSession, desktop, openDocumentPage, pngPixels, screens, until } from './harness.mjs';

const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

// Two 300 × 200 pages almost without appearance streams: on the first "big" (red,
// 18 points), an unchecked box "no" and a radio group with its second
// button chosen (the first has a drawing for its on state "A" only, which
// names it); on the second a text "other".
function twoPageFormPdf(path) {
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 7 0 R 9 0 R 10 0 R] >>';
  o[4] = '<< /Fields [5 0 R 7 0 R 8 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) >>';
  const w = '/Type /Annot /Subtype /Widget /F 4';
  o[5] = `<< ${w} /P 3 0 R /FT /Tx /T (big) /V (Red) /DA (/Helv 18 Tf 1 0 0 rg) /MK << /BC [0 0 0] >> /Rect [20 140 220 170] >>`;
  o[7] = `<< ${w} /P 3 0 R /FT /Btn /T (no) /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 0 1 rg) /MK << /BC [0 0 1] /CA (4) >> /Rect [60 90 84 114] >>`;
  o[8] = '<< /FT /Btn /Ff 49152 /T (radio) /V /B /DA (/ZaDb 0 Tf 0 g) /Kids [9 0 R 10 0 R] >>';
  o[9] = `<< ${w} /P 3 0 R /Parent 8 0 R /AS /Off /AP << /N << /A 6 0 R >> >> /MK << /BC [0 0 0] >> /Rect [20 40 44 64] >>`;
  o[10] = `<< ${w} /P 3 0 R /Parent 8 0 R /AS /B /MK << /BC [0 0 0] >> /Rect [60 40 84 64] >>`;
  o[11] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [12 0 R] >>';
  o[12] = `<< ${w} /P 11 0 R /FT /Tx /T (other) /V (Kept) /DA (/Helv 14 Tf 0 g) /MK << /BC [0 0 0] >> /Rect [20 140 220 170] >>`;
  const dot = '0 g 7 7 10 10 re f';
  o[6] = `<< /Type /XObject /Subtype /Form /BBox [0 0 24 24] /Length ${dot.length} >>\nstream\n${dot}\nendstream`;
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// Two pages: "a" on the first, "total" on the second, the sum of "a" by the
// form's calculation; both hold 1.
function calcAcrossPagesPdf(path) {
  const widget = (name, page, extra = '') =>
    `<< /Type /Annot /Subtype /Widget /P ${page} 0 R /F 4 /FT /Tx /T (${name}) /Rect [20 140 220 170] /DA (/Helv 18 Tf 0 g) /MK << /BC [0 0 0] >> ${extra} >>`;
  const page = (annot) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /Helv 5 0 R >> >> /Annots [${annot} 0 R] >>`;
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>';
  o[3] = page(7);
  o[4] = page(8);
  o[5] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  o[6] = '<< /Fields [7 0 R 8 0 R] /CO [8 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>';
  o[7] = widget('a', 3, '/V (1)');
  o[8] = widget('total', 4, '/V (1) /Ff 1 /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\("SUM", ["a"]\\);) >> >>');
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// The thumbnail of `index` as it shows: its image's address and pixels
// (RGBA). The pixels come as base64: as a JSON array of numbers they cost
// the browser and the test more than the rest of the case.
const thumbnail = async (page, index) => {
  const shown = await page.evaluate(async (i) => {
    const img = document.querySelector(`[data-thumbnail="${i}"] img`);
    if (!img) return null;
    // A picture replaced meanwhile fails to decode: the next look reads its successor.
    if (!(await img.decode().then(() => true, () => false)) || img.naturalWidth === 0) return null;
    const canvas = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const pixels = new Blob([context.getImageData(0, 0, canvas.width, canvas.height).data]);
    const url = await new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(pixels);
    });
    return { src: img.src, data: url.slice(url.indexOf(',') + 1) };
  }, index);
  return shown && { src: shown.src, data: Buffer.from(shown.data, 'base64') };
};

// Whether the thumbnail of `index` shows a picture, its pixels not read.
const thumbnailShown = (page, index) =>
  page.evaluate(async (i) => {
    const img = document.querySelector(`[data-thumbnail="${i}"] img`);
    return !!img && (await img.decode().then(() => true, () => false)) && img.naturalWidth > 0;
  }, index);

// The address of the thumbnail of `index` (null while it has none): what is
// watched for a new drawing, its pixels read once it came.
const thumbnailSrc = (page, index) => page.evaluate((i) => document.querySelector(`[data-thumbnail="${i}"] img`)?.src ?? null, index);

// The thumbnail of `index` once its address is no longer `src`.
const thumbnailOtherThan = (page, index, src) =>
  until(async () => {
    const address = await thumbnailSrc(page, index);
    if (address === null || address === src) return null;
    const now = await thumbnail(page, index);
    return now && now.src !== src ? now : null;
  }, 20000);

// The first page as drawn, with the controls over it hidden.
async function pageDrawing(page, path) {
  const overlay = page.locator('[data-page-index="0"] [data-testid="acroform-overlay"]');
  await overlay.evaluate((e) => (e.style.visibility = 'hidden'));
  const shot = await page.locator('[data-page-index="0"]').screenshot(path ? { path } : {});
  await overlay.evaluate((e) => (e.style.visibility = ''));
  return (await pngPixels(page, shot)).data;
}

// Pixels of two pictures of one size that differ clearly.
function differing(a, b) {
  assert.equal(a.length, b.length, 'pictures of one size');
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) n++;
  }
  return n;
}

const thumbnailCalls = (sent, index) => sent.filter(([name, body]) => /thumbnail/.test(name) && body?.pageIndex === index).length;

describe('a filled field drawn anew', { skip }, () => {
  const s = bridgeSession();

  for (const look of [{}, { dark: true }]) {
    const tag = look.dark ? 'dark' : 'light';
    test(`a box, a radio button and a text change the page's thumbnail and only its (${tag})`, async () => {
      const path = twoPageFormPdf(join(s.docs, `redraw-${tag}.pdf`));
      const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
      await page.locator('[data-testid="acroform-overlay"]').first().waitFor({ timeout: 30000 });
      assert.ok(await until(async () => (await thumbnailShown(page, 0)) && (await thumbnailShown(page, 1)), 30000), 'no thumbnails');
      const second = (await thumbnail(page, 1)).src;
      const secondFetches = thumbnailCalls(sent, 1);
      await page.screenshot({ path: join(screens, `acroform-redraw-before-${tag}.png`) });

      const fills = [
        { what: 'the box', act: () => page.locator('[data-form-field="no"]').check() },
        { what: 'the radio button', act: () => page.locator('[data-form-name="radio"]').first().check() },
        {
          what: 'the text',
          act: async () => {
            const big = page.locator('[data-form-field="big"]');
            await big.fill('');
            await big.pressSequentially('Filled value', { delay: 40 });
            // Typing writes nothing yet, nor draws the thumbnail again.
            await page.waitForTimeout(2500);
            assert.equal(await page.locator('[data-thumbnail="0"] img').getAttribute('src'), before.src, 'the thumbnail was drawn again while typing');
            await big.press('Tab');
          },
        },
      ];
      let before = await thumbnail(page, 0);
      for (const fill of fills) {
        const drawnBefore = await pageDrawing(page);
        await fill.act();
        const after = await thumbnailOtherThan(page, 0, before.src);
        assert.ok(after, `the thumbnail still shows the page before ${fill.what} was filled`);
        const n = differing(before.data, after.data);
        assert.ok(n >= 8, `${n} thumbnail pixels changed by ${fill.what}`);
        assert.ok(await until(async () => differing(drawnBefore, await pageDrawing(page)) >= 20, 20000), `the page under the controls still shows it before ${fill.what}`);
        before = after;
      }
      await page.locator('[data-form-field="no"]').focus();
      await page.screenshot({ path: join(screens, `acroform-redraw-after-${tag}.png`) });
      await pageDrawing(page, join(screens, `acroform-redraw-page-${tag}.png`));
      await page.locator('[data-testid="page-sidebar"]').screenshot({ path: join(screens, `acroform-redraw-sidebar-${tag}.png`) });
      // The other page was neither fetched again nor replaced.
      assert.equal(await page.locator('[data-thumbnail="1"] img').getAttribute('src'), second);
      assert.equal(thumbnailCalls(sent, 1), secondFetches);
    });
  }

  test('a calculation draws the page of the field it changed anew too', async () => {
    const path = calcAcrossPagesPdf(join(s.docs, 'redraw-calc.pdf'));
    const { page } = await openDocumentPage(s.tab, s.app, path, { zoom: 2 });
    const bar = page.locator('[data-testid="script-consent-bar"]');
    await bar.waitFor({ timeout: 20000 });
    await bar.getByRole('button', { name: 'Run for this document' }).click();
    await bar.waitFor({ state: 'detached', timeout: 20000 });
    // The run draws every page anew: its thumbnails settle first.
    await page.waitForTimeout(3000);
    assert.ok(await until(async () => (await thumbnailShown(page, 0)) && (await thumbnailShown(page, 1)), 30000), 'no thumbnails');
    const before = [await thumbnail(page, 0), await thumbnail(page, 1)];
    const a = page.locator('[data-form-field="a"]');
    await a.fill('4711');
    await a.press('Tab');
    await page.waitForFunction(() => document.querySelector('[data-form-field="total"]')?.value === '4711', null, { timeout: 20000 });
    for (const index of [0, 1]) {
      const after = await thumbnailOtherThan(page, index, before[index].src);
      assert.ok(after, `the thumbnail of page ${index + 1} still shows the form before the sum`);
      const n = differing(before[index].data, after.data);
      assert.ok(n >= 8, `${n} pixels changed in the thumbnail of page ${index + 1}`);
    }
    await page.locator('[data-testid="page-sidebar"]').screenshot({ path: join(screens, 'acroform-redraw-calc-sidebar.png') });
  });
});
