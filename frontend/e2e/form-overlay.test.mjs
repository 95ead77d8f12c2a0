// The form overlay against what the page draws under it, over the loopback
// bridge in Debian's chromium: a ZapfDingbats text field holding "4" shows
// the check mark the page draws, takes typed text and writes the value as
// typed (nothing when left unchanged), and an editable ZapfDingbats combo
// box shows its value and items as the font draws them; where the page
// draws a value wider than the control's text (an AcroForm widget's or an
// XFA field's), nothing of it shows past that text, in the field's own
// background and in plain white, in light, dark and Arabic. A drop-down or
// a list box shows the value it holds, an item or none of them, on the
// field's background, and writes only the item the user picks.
// Screenshots are kept.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pdfFromObjects } from './contentPdfs.mjs';
import { bridgeSession, desktop, openDocumentPage, pngPixels, screens, until } from './harness.mjs';
import { writeChoicePdf } from './formPdfs.mjs';
import { writeXfaPdf } from './xfaPdfs.mjs';

const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

// One 300 × 200 page: "tick" in ZapfDingbats (/V (4), its appearance draws
// the check mark), "pick" an editable ZapfDingbats combo box (/V (n), the
// black square; items 4 and n), "wide" and "plain" whose appearances draw
// their values in 20-point Courier under a /DA of 14 points, "wide" on its
// /MK /BG.
function overlayPdf(path) {
  const stream = (dict, content) => `<< ${dict} /Length ${content.length} >>\nstream\n${content}\nendstream`;
  const o = [];
  o[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>';
  o[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  o[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R 8 0 R 10 0 R 13 0 R] >>';
  o[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>';
  o[5] = '<< /Fields [6 0 R 8 0 R 10 0 R 13 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /ZaDb 4 0 R /Cour 12 0 R >> >> >>';
  const widget = (name, value, rect, da, ap, extra = '', type = '/FT /Tx') =>
    `<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 ${type} /T (${name}) /V (${value}) /Rect [${rect.join(' ')}] /DA (${da}) ${extra} /AP << /N ${ap} 0 R >> >>`;
  const form = (w, h, font, content) => stream(`/Type /XObject /Subtype /Form /BBox [0 0 ${w} ${h}] /Resources << /Font << ${font} >> >>`, content);
  o[6] = widget('tick', '4', [20, 150, 120, 180], '/ZaDb 18 Tf 0 g', 7);
  o[7] = form(100, 30, '/ZaDb 4 0 R', '/Tx BMC BT /ZaDb 18 Tf 0 g 4 8 Td (4) Tj ET EMC');
  o[8] = widget('wide', 'Wide value', [20, 90, 280, 120], '/Cour 14 Tf 0 g', 9, '/MK << /BG [1 1 0.8] >>');
  o[9] = form(260, 30, '/Cour 12 0 R', '1 1 0.8 rg 0 0 260 30 re f /Tx BMC BT /Cour 20 Tf 0 g 2 9 Td (Wide value) Tj ET EMC');
  o[10] = widget('plain', 'Plain value', [20, 30, 280, 60], '/Cour 14 Tf 0 g', 11);
  o[11] = form(260, 30, '/Cour 12 0 R', '/Tx BMC BT /Cour 20 Tf 0 g 2 9 Td (Plain value) Tj ET EMC');
  o[12] = '<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>';
  o[13] = widget('pick', 'n', [140, 150, 280, 180], '/ZaDb 18 Tf 0 g', 14, '/Opt [(4) (n)]', '/FT /Ch /Ff 393216');
  o[14] = form(140, 30, '/ZaDb 4 0 R', '/Tx BMC BT /ZaDb 18 Tf 0 g 4 8 Td (n) Tj ET EMC');
  writeFileSync(path, pdfFromObjects(o));
  return path;
}

// An XFA form the core lays out, its values drawn on the page in 16-point
// Courier, wider than the control's text: "wide" on its own fill (its
// widget's border), "plain" on none; "sex" a dropdown whose value is none
// of its items (it has none: a form's scripts fill such lists in).
function xfaOverlayPdf(path) {
  const field = (name, y, fill) =>
    `<field name="${name}" x="0pt" y="${y}pt" w="200pt" h="24pt"><ui><textEdit><border><edge/>${fill ? `<fill><color value="${fill}"/></fill>` : ''}</border></textEdit></ui>` +
    '<font typeface="Courier" size="16pt"/></field>';
  const template =
    '<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="position" locale="en_US">' +
    '<pageSet><pageArea name="Page1"><contentArea x="36pt" y="36pt" w="540pt" h="720pt"/><medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>' +
    `${field('wide', 0, '255,255,204')}${field('plain', 40, null)}` +
    '<field name="sex" x="0pt" y="80pt" w="120pt" h="24pt"><ui><choiceList/></ui></field></subform></template>';
  const data =
    '<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><wide>Wide value</wide><plain>Plain value</plain><sex>Male</sex></form1></xfa:data></xfa:datasets>';
  return writeXfaPdf(path, { template, data });
}

// The control's pixels right of its own text, inside its border: the
// columns after the last one with a dark pixel. Answers their colours with
// their counts, and how far the text reached.
async function pastTheText(page, name, tag) {
  const control = page.locator(`[data-form-field="${name}"]`);
  const shot = await control.screenshot({ path: join(screens, `form-overlay-${name}-${tag}.png`) });
  const { width, height, data } = await pngPixels(page, shot.toString('base64'));
  const at = (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
  const margin = 3;
  let last = -1;
  for (let x = margin; x < width - margin; x++)
    for (let y = margin; y < height - margin; y++) if (at(x, y).reduce((a, b) => a + b) < 3 * 128) last = x;
  const colours = new Map();
  for (let x = last + 3; x < width - margin; x++)
    for (let y = margin; y < height - margin; y++) {
      const key = at(x, y).join(',');
      colours.set(key, (colours.get(key) ?? 0) + 1);
    }
  return { last, width, colours: Object.fromEntries(colours) };
}

// A drop-down's look: the colours of its pixels between its text (ending
// before 60 % of its width) and its last tenth, and the count of dark
// pixels in that last tenth, where the arrow is.
async function dropDownLook(page, name, tag) {
  const shot = await page.locator(`[data-form-field="${name}"]`).screenshot({ path: join(screens, `form-overlay-${name}-choice-${tag}.png`) });
  const { width, height, data } = await pngPixels(page, shot.toString('base64'));
  const at = (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
  const dark = (x, y) => at(x, y).reduce((a, b) => a + b) < 3 * 128;
  const margin = 3;
  let last = -1;
  for (let x = margin; x < width * 0.6; x++) for (let y = margin; y < height - margin; y++) if (dark(x, y)) last = x;
  const between = {};
  let arrow = 0;
  for (let y = margin; y < height - margin; y++) {
    for (let x = last + 3; x < width * 0.8; x++) between[at(x, y).join(',')] = (between[at(x, y).join(',')] ?? 0) + 1;
    for (let x = Math.floor(width * 0.9); x < width - margin; x++) if (dark(x, y)) arrow++;
  }
  return { between, arrow };
}

describe('the form overlay over the page', { skip }, () => {
  const s = bridgeSession();

  for (const look of [{}, { dark: true }, { language: 'ar' }]) {
    const tag = look.dark ? 'dark' : look.language ?? 'light';
    test(`the page's own drawing of a value never shows past the control's text (${tag})`, async () => {
      const path = overlayPdf(join(s.docs, `overlay-${tag}.pdf`));
      const { page } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
      await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
      await page.screenshot({ path: join(screens, `form-overlay-${tag}.png`) });
      assert.equal(await page.locator('[data-form-field="tick"]').inputValue(), '✔');
      assert.equal(await page.locator('[data-form-field="pick"]').inputValue(), '■');
      assert.deepEqual(await page.locator('datalist option').evaluateAll((os) => os.map((o) => o.value)), ['✔', '■']);
      for (const [name, background] of [['wide', '255,255,204'], ['plain', '255,255,255']]) {
        const past = await pastTheText(page, name, tag);
        // The control's text ends well before the page's wider drawing would.
        assert.ok(past.last > 0 && past.last < past.width * 0.7, `${name}: the text reaches ${past.last} of ${past.width}`);
        assert.deepEqual(Object.keys(past.colours), [background], `${name}: past the text ${JSON.stringify(past.colours)}`);
      }
    });
  }

  for (const look of [{}, { dark: true }, { language: 'ar' }]) {
    const tag = look.dark ? 'dark' : look.language ?? 'light';
    test(`an XFA form's page drawing of a value never shows past the control's text (${tag})`, async () => {
      const path = xfaOverlayPdf(join(s.docs, `xfa-overlay-${tag}.pdf`));
      const { page } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
      await page.locator('[data-testid="xfa-overlay"]').waitFor({ timeout: 30000 });
      await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
      await page.screenshot({ path: join(screens, `form-overlay-xfa-${tag}.png`) });
      for (const [name, background] of [['form1.wide', '255,255,204'], ['form1.plain', '255,255,255']]) {
        const past = await pastTheText(page, name, `xfa-${tag}`);
        assert.ok(past.last > 0 && past.last < past.width * 0.7, `${name}: the text reaches ${past.last} of ${past.width}`);
        assert.deepEqual(Object.keys(past.colours), [background], `${name}: past the text ${JSON.stringify(past.colours)}`);
      }
      // The control hides the page's drawing of the value, so it shows the value itself.
      const sex = page.locator('[data-form-field="form1.sex"]');
      assert.equal(await sex.inputValue(), 'Male');
      assert.equal(await sex.evaluate((e) => e.selectedOptions[0]?.textContent), 'Male');
    });
  }

  test('a ZapfDingbats field is filled as typed and saved with the value it holds', async () => {
    const path = overlayPdf(join(s.docs, 'overlay-fill.pdf'));
    const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 2 });
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    const writes = () => sent.filter(([name]) => name === 'set_form_value').map(([, body]) => body.request);
    const tick = page.locator('[data-form-field="tick"]');
    // Focused and left unchanged: nothing is written.
    await tick.click();
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-form-name') !== 'tick');
    await page.waitForTimeout(300);
    assert.deepEqual(writes(), []);
    // "n" typed after the check mark is the black square there; "4" typed before it another check mark.
    await tick.click();
    await page.keyboard.press('End');
    await page.keyboard.type('n');
    await page.keyboard.press('Home');
    await page.keyboard.type('4');
    assert.equal(await tick.inputValue(), '✔✔■');
    assert.deepEqual(await tick.evaluate((e) => [e.selectionStart, e.selectionEnd]), [1, 1]);
    await page.keyboard.press('Enter');
    await until(() => writes().length === 1);
    assert.deepEqual(writes(), [{ kind: 'text', name: 'tick', value: '44n' }]);
    // The combo box's item picked from its list (the input given the item's shown text) is the item's text.
    const pick = page.locator('[data-form-field="pick"]');
    await pick.fill('✔');
    await page.keyboard.press('Tab');
    await until(() => writes().length === 2);
    assert.deepEqual(writes()[1], { kind: 'choice', name: 'pick', value: '4' });
    assert.equal(await pick.inputValue(), '✔');
    await page.screenshot({ path: join(screens, 'form-overlay-filled.png') });
    const saved = join(s.docs, 'overlay-filled.pdf');
    assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), saved), null);
    const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
    assert.equal(fields.find((f) => f.fullname === 'tick').value.replace(/^u:/, ''), '44n');
    assert.equal(fields.find((f) => f.fullname === 'wide').value.replace(/^u:/, ''), 'Wide value');
    assert.equal(fields.find((f) => f.fullname === 'pick').value.replace(/^u:/, ''), '4');
  });

  for (const look of [{}, { dark: true }, { language: 'ar' }]) {
    const tag = look.dark ? 'dark' : look.language ?? 'light';
    test(`a drop-down or a list box shows the value it holds on the field's background (${tag})`, async () => {
      const path = writeChoicePdf(join(s.docs, `choice-${tag}.pdf`));
      const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 2, ...look });
      await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
      await page.screenshot({ path: join(screens, `form-overlay-choice-${tag}.png`) });
      const rows = (name) =>
        page.locator(`[data-form-field="${name}"]`).evaluate((e) => ({ shown: Array.from(e.options, (o) => o.textContent), chosen: Array.from(e.selectedOptions, (o) => o.textContent) }));
      assert.deepEqual(await rows('sex'), { shown: ['', 'Female', 'Man', 'Woman'], chosen: ['Female'] });
      assert.deepEqual(await rows('role'), { shown: ['', 'Man', 'Woman'], chosen: ['Woman'] });
      assert.deepEqual(await rows('kind'), { shown: ['Female', 'Man', 'Woman'], chosen: ['Female'] });
      assert.deepEqual(await rows('spare'), { shown: ['Man', 'Woman', 'Other'], chosen: [] });
      // The drop-downs on their own backgrounds, the arrow drawn at the end.
      for (const [name, background] of [['sex', '204,255,204'], ['role', '255,255,255']]) {
        const look = await dropDownLook(page, name, tag);
        assert.deepEqual(Object.keys(look.between), [background], `${name}: between the text and the arrow ${JSON.stringify(look.between)}`);
        assert.ok(look.arrow > 20, `${name}: ${look.arrow} dark pixels of the arrow`);
      }
      assert.deepEqual(sent.filter(([name]) => name === 'set_form_value'), []);
    });
  }

  test('a list box holding none of its items writes the item the user picks, and nothing else is written', async () => {
    const path = writeChoicePdf(join(s.docs, 'choice-fill.pdf'));
    const { page, sent } = await openDocumentPage(s.tab, s.app, path, { zoom: 2 });
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    const writes = () => sent.filter(([name]) => name === 'set_form_value').map(([, body]) => body.request);
    // Through every field by Tab, changing nothing: nothing is written.
    await page.locator('[data-form-field="sex"]').focus();
    for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
    await page.waitForTimeout(300);
    assert.deepEqual(writes(), []);
    // The list's first item, clicked: it was never shown chosen, so it is written.
    await page.locator('[data-form-field="kind"] option', { hasText: /^Man$/ }).click();
    await until(() => writes().length === 1);
    assert.deepEqual(writes(), [{ kind: 'choice', name: 'kind', value: 'm' }]);
    assert.deepEqual(await page.locator('[data-form-field="kind"]').evaluate((e) => Array.from(e.selectedOptions, (o) => o.textContent)), ['Man']);
    // A drop-down drawn with its own arrow still takes the keys: Up picks the item above.
    await page.locator('[data-form-field="role"]').focus();
    await page.keyboard.press('ArrowUp');
    await until(() => writes().length === 2);
    assert.deepEqual(writes()[1], { kind: 'choice', name: 'role', value: 'Man' });
    await page.screenshot({ path: join(screens, 'form-overlay-choice-filled.png') });
    const saved = join(s.docs, 'choice-filled.pdf');
    assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), saved), null);
    const fields = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', saved], { encoding: 'utf8' })).acroform.fields;
    const value = (name) => fields.find((f) => f.fullname === name).value;
    assert.deepEqual(['kind', 'sex', 'role', 'spare'].map(value), ['u:m', 'u:Female', 'u:Man', null]);
  });
});
