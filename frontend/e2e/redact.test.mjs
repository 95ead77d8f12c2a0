// The redaction tool against the real core over the loopback bridge, in
// Debian's chromium: marks dragged and selected on the page, the search that
// redacts after its question, applying the marks after theirs, stripping the
// metadata, and a signed document's save afterwards. The questions are
// answered through the dialogs test hook; saved files are read back with
// pdftotext, pdftoppm, qpdf, mutool and pdfinfo.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { desktop, freshHome, launchChromium, openDocumentPage, pngPixels, readPpm, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';
import { writeTextPdf, writeType3Pdf } from './textPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// Letter pages, 792 points high, drawn at zoom 1: a page point (x, y) is the
// pixel (x, 792 - y) from the page's top-left corner.
const LINES = [
  { text: 'SSN 123-45-6789', x: 72, y: 700, size: 10 },
  { text: 'Call 555-0100 today', x: 72, y: 640, size: 10 },
];
const TWO_LINES = [
  { text: 'Public words SECRETA', x: 72, y: 700, size: 14 },
  { text: 'SECRETB more public', x: 72, y: 680, size: 14 },
];
const REPEATED = [{ text: 'Call 555-0100 Call 555-0100 Call 555-0100', x: 72, y: 700, size: 10 }];

const pdftotext = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
const qpdfObjects = (file) =>
  Object.values(JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', file], { encoding: 'utf8' })).qpdf[1]).map((o) => o.value);
const count = (text, word) => text.split(word).length - 1;

// Word boxes from pdftotext -bbox of the displayed page (the crop box), as
// { word: [xMin, yMin, xMax, yMax] } in points from the top-left corner.
function wordBoxes(file) {
  const html = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const boxes = {};
  for (const m of html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)<\/word>/g)) boxes[m[5]] = m.slice(1, 5).map(Number);
  return boxes;
}

// Mean grey of a page drawn by pdftoppm at 100 dpi inside [x0, y0, x1, y1]
// (points, y upwards, the page `height` high), `margin` pixels in from the edges.
function meanGrey(file, rect, height, dir, name, margin = 2) {
  const base = join(dir, name);
  execFileSync('pdftoppm', ['-r', '100', '-gray', '-f', '1', '-l', '1', '-singlefile', file, base]);
  return pgmMeanGrey(`${base}.pgm`, rect, height, margin);
}

// The same mean of a 100 dpi grey PGM another reader drew.
function pgmMeanGrey(pgm, rect, height, margin = 2) {
  const buf = readFileSync(pgm);
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[at]))) at++;
    const start = at;
    while (!/\s/.test(String.fromCharCode(buf[at]))) at++;
    fields.push(buf.subarray(start, at).toString('latin1'));
  }
  const width = Number(fields[1]);
  const data = buf.subarray(at + 1);
  const k = 100 / 72;
  let sum = 0;
  let n = 0;
  for (let py = Math.ceil((height - rect[3]) * k) + margin; py < Math.floor((height - rect[1]) * k) - margin; py++) {
    for (let px = Math.ceil(rect[0] * k) + margin; px < Math.floor(rect[2] * k) - margin; px++) {
      sum += data[py * width + px];
      n++;
    }
  }
  return sum / n;
}

describe('the redaction tool over the bridge', { skip }, () => {
  let app, home, browser, dir, nss;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    nss = join(home.home, 'nss');
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // Every case loads its page in this one tab, emptied of the case before.
  let tab;
  before(() => {
    tab = reusableTab(browser);
  });

  // A fresh copy of a text PDF whose font carries its widths, as the search
  // that redacts needs.
  let made = 0;
  const fixture = (items, extra) => writeTextPdf(join(dir, `redact-${++made}.pdf`), [{ items, extra }], undefined, { widths: true });
  const open = async (path, options) => {
    return openDocumentPage(tab, app, path, options);
  };
  const argsOf = (call) => call?.[1]?.args ?? call?.[1];
  const named = (sent, name) => sent.filter(([n]) => n === name).map(argsOf);
  const settle = (page) => page.waitForTimeout(900);
  const panel = (page) => page.getByTestId('redact-panel');
  const toast = (page) => page.getByTestId('shell-toast');
  const tool = (page) => page.evaluate(() => window.__folivane_test__.annotations.tool);
  const redactionCount = (page) => page.evaluate(() => window.__folivane_test__.annotations.all.filter((a) => a.type === 'redaction').length);
  const openRedactFromToolsList = async (page, title = 'Redact') => {
    await page.locator('.tool-row').filter({ has: page.locator('.tool-row-title', { hasText: new RegExp(`^${title}$`) }) }).click();
    await panel(page).waitFor();
    await armed(page);
  };
  // The tool is on and the page has drawn the surface that takes the drag.
  const armed = async (page) => {
    await page.waitForFunction(() => window.__folivane_test__.annotations.tool === 'redaction');
    await page.locator('.page-box[data-page-index="0"] [data-testid="annotation-draw-surface"]').waitFor({ timeout: 10000 });
  };
  // Waits for `count` marks to have been sent, then for a moment in which
  // another one would come.
  const marksSent = async (page, sent, count = 1) => {
    await until(() => named(sent, 'add_redaction_annotation').length >= count);
    await settle(page);
  };
  const save = async (page, name) => {
    const out = join(dir, name);
    assert.equal(await page.evaluate((p) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path: p }), out), null);
    return out;
  };
  // A drag between two page points [x, y] (y upwards).
  const drag = async (page, from, to, pageIndex = 0, height = 792) => {
    const box = await page.locator(`.page-box[data-page-index="${pageIndex}"]`).boundingBox();
    await page.mouse.move(box.x + from[0], box.y + height - from[1]);
    await page.mouse.down();
    await page.mouse.move(box.x + to[0], box.y + height - to[1], { steps: 6 });
    await page.mouse.up();
  };
  // Answers the next native question and waits for it to be asked.
  const answer = async (page, sent, yes, press) => {
    const before = named(sent, 'plugin:dialog|message').length;
    assert.equal(await app.hook('dialogs', [yes]), 200);
    await press();
    for (let i = 0; i < 200 && named(sent, 'plugin:dialog|message').length === before; i++) await page.waitForTimeout(100);
    const asked = named(sent, 'plugin:dialog|message');
    assert.equal(asked.length, before + 1, 'one question asked');
    await settle(page);
    return asked.at(-1);
  };

  // The tool opened from the tools list and one match of `word` redacted
  // by the search, answered Yes.
  const searchRedactOneMatch = async (page, sent, word) => {
    await openRedactFromToolsList(page);
    await panel(page).getByRole('textbox').fill(word);
    const button = panel(page).getByTestId('redact-search-button');
    await button.getByText('Redact 1 match').waitFor();
    await answer(page, sent, true, () => button.click());
    await toast(page).getByText('Matches redacted: 1. Save to keep the change.').waitFor({ timeout: 15000 });
  };

  test('a 60 x 20 drag marks once; two marks applied after the question, gone from the saved file for good', async () => {
    const file = fixture(LINES);
    const boxes = wordBoxes(file);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    assert.equal(await panel(page).getByText('Redaction mode is active').count(), 1);
    assert.equal(await panel(page).getByText('No active redaction markings.').count(), 1);

    // "123-45-6789" is about 57 points wide from x 95; the drag starts above
    // the words, where the press draws instead of selecting.
    const ssn = boxes['123-45-6789'];
    await drag(page, [ssn[0] - 1.5, 792 - ssn[1] + 6], [ssn[0] + 58.5, 792 - ssn[1] - 14]);
    await marksSent(page, sent);
    const marks = named(sent, 'add_redaction_annotation');
    assert.equal(marks.length, 1, 'one mark');
    assert.equal(marks[0].pageIndex, 0);
    const first = marks[0].rect;
    assert.deepEqual(first.map((v) => Math.round(v * 2) / 2), [ssn[0] - 1.5, 792 - ssn[1] - 14, ssn[0] + 58.5, 792 - ssn[1] + 6].map((v) => Math.round(v * 2) / 2));
    assert.ok(Math.abs(first[2] - first[0] - 60) < 1 && Math.abs(first[3] - first[1] - 20) < 1, `60 x 20 (${first})`);
    await panel(page).getByText('Draft redactions (1)').waitFor();
    assert.equal(await panel(page).getByText('Redaction mode is active').count(), 1, 'the label stays');
    assert.equal(await tool(page), null, 'the tool goes off after one mark');
    // The mark is its dashed outline and covers none of the words (the box
    // that applying leaves shows under the pointer only, which moves off it).
    await page.mouse.move(2, 2);
    const [dash, fill] = await page.locator('[data-annotation-type="redaction"]').evaluate((el) => [getComputedStyle(el).strokeDasharray, getComputedStyle(el).fillOpacity]);
    assert.match(dash, /^4(px)?,? 2(px)?$/, `dashed "4 2" (${dash})`);
    assert.equal(fill, '0', 'not filled');

    await drag(page, [300, 500], [380, 460]);
    await settle(page);
    assert.equal(named(sent, 'add_redaction_annotation').length, 1, 'a second drag sends nothing');

    // Back to tools and the row again: armed once more for the phone number.
    await panel(page).getByRole('button', { name: 'Back to tools' }).click();
    assert.equal(await tool(page), null);
    await openRedactFromToolsList(page);
    const phone = boxes['555-0100'];
    await drag(page, [phone[0] - 1, 792 - phone[1] + 5], [phone[2] + 1, 792 - phone[3] - 3]);
    await marksSent(page, sent, 2);
    const second = named(sent, 'add_redaction_annotation')[1]?.rect;
    assert.ok(second, 'the second mark');
    await panel(page).getByText('Draft redactions (2)').waitFor();
    await page.screenshot({ path: join(screens, 'redact-panel-marks-light.png') });

    // No: nothing applied.
    const apply = () => panel(page).getByTestId('redact-apply').click();
    const no = await answer(page, sent, false, apply);
    assert.deepEqual(no, {
      message: 'Apply 2 redaction markings permanently? This removes the content from the PDF for good.',
      title: 'Apply redactions',
      kind: 'warning',
      buttons: 'YesNo',
    });
    assert.equal(named(sent, 'apply_redactions').length, 0, 'answered No, nothing is sent');
    assert.equal(await redactionCount(page), 2);

    const yes = await answer(page, sent, true, apply);
    assert.equal(yes.message, no.message);
    await page.getByText('Redactions permanently applied').first().waitFor({ timeout: 15000 });
    await until(() => named(sent, 'apply_redactions').length >= 1);
    assert.equal(named(sent, 'apply_redactions').length, 1);
    await toast(page).getByText('Redactions have been permanently applied.').waitFor();
    await panel(page).getByText('No active redaction markings.').waitFor();

    const saved = await save(page, 'applied.pdf');
    const text = pdftotext(saved);
    console.log('after apply:', JSON.stringify(text));
    assert.equal(count(text, '123-45-6789'), 0, 'the number under the first mark is gone');
    assert.equal(count(text, '555-0100'), 0, 'the number under the second mark is gone');
    for (const kept of ['SSN', 'Call', 'today']) assert.equal(count(text, kept), 1, `"${kept}" beside the marks stays`);
    for (const [i, rect] of [first, second].entries()) {
      const grey = meanGrey(saved, rect, 792, dir, `applied-${i}`);
      console.log(`mean grey under mark ${i + 1}: ${grey.toFixed(2)}`);
      assert.ok(grey < 10, `black under mark ${i + 1} (${grey})`);
    }
    assert.equal(qpdfObjects(saved).filter((v) => v && v['/Subtype'] === '/Redact').length, 0, 'no /Redact annotation left');
    const raw = readFileSync(saved).toString('latin1');
    assert.equal(count(raw, 'startxref'), 1, 'one startxref');
    assert.equal(count(raw, '%%EOF'), 1, 'one %%EOF');
    assert.equal(count(raw, '/Prev'), 0, 'no earlier revision');
    // A second reader of the text: mutool's own extraction agrees.
    const mutoolText = execFileSync('mutool', ['draw', '-q', '-F', 'txt', '-o', '-', saved, '1'], { encoding: 'utf8' });
    assert.ok(!mutoolText.includes('123-45-6789') && !mutoolText.includes('555-0100') && mutoolText.includes('SSN'), `mutool reads ${JSON.stringify(mutoolText)}`);
  });

  test('a selection over two lines makes one mark per line in one undo step, covering only the selected words', async () => {
    const file = fixture(TWO_LINES);
    const boxes = wordBoxes(file);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    const a = boxes.SECRETA;
    const b = boxes.SECRETB;
    await page.mouse.move(box.x + a[0] + 0.5, box.y + (a[1] + a[3]) / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + b[0] + 10, box.y + (b[1] + b[3]) / 2, { steps: 5 });
    await page.mouse.move(box.x + b[2] - 0.5, box.y + (b[1] + b[3]) / 2, { steps: 3 });
    await page.mouse.up();
    await marksSent(page, sent, 2);
    const marks = named(sent, 'add_redaction_annotation');
    assert.equal(marks.length, 2, 'two marks, one per line');
    const names = sent.map(([n]) => n).filter((n) => ['begin_edit_group', 'add_redaction_annotation', 'end_edit_group'].includes(n));
    assert.deepEqual(names, ['begin_edit_group', 'add_redaction_annotation', 'add_redaction_annotation', 'end_edit_group'], 'in one edit group');
    const [top, bottom] = marks.map((m) => m.rect);
    console.log('selection marks', JSON.stringify(marks), 'words', JSON.stringify({ a, b, words: boxes.words, more: boxes.more }));
    // Each mark lies on its line and leaves the unselected words alone.
    assert.ok(top[0] > boxes.words[2] - 0.5 && top[1] > 792 - a[3] - 3, `the first line's mark starts after "words" (${top})`);
    assert.ok(bottom[2] < boxes.more[0] + 0.5 && bottom[3] < 792 - a[3], `the second line's mark ends before "more" (${bottom})`);
    assert.equal(await redactionCount(page), 2);
    assert.equal(await tool(page), null, 'the tool goes off');
    await page.screenshot({ path: join(screens, 'redact-selection-marks.png') });

    // One undo step takes both back, one redo brings both: the redo pressed
    // as soon as the undo shows, as a user does.
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => window.__folivane_test__.annotations.all.filter((a) => a.type === 'redaction').length === 0, null, { timeout: 10000 });
    await page.keyboard.press('Control+Shift+z');
    await page.waitForFunction(() => window.__folivane_test__.annotations.all.filter((a) => a.type === 'redaction').length === 2, null, { timeout: 10000 });
    await panel(page).getByText('Draft redactions (2)').waitFor();

    await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
    await page.getByText('Redactions permanently applied').first().waitFor({ timeout: 15000 });
    const text = pdftotext(await save(page, 'selection-applied.pdf'));
    console.log('after apply:', JSON.stringify(text));
    assert.equal(count(text, 'SECRETA') + count(text, 'SECRETB'), 0, 'the selected words are gone');
    for (const kept of ['Public', 'words', 'more', 'public']) assert.ok(count(text, kept) >= 1, `"${kept}" stays`);
  });

  // 14 pt Helvetica on 16: the tails of g, j, p, q and y reach 3.1 pt below
  // each baseline. The web view's rectangle of a selected run stopped about
  // 1 pt below it, and the box applied looked short of the letters.
  for (const [look, options] of [
    ['light', {}],
    ['dark', { dark: true }],
  ]) {
    test(`a selected line's mark reaches below its tails, its box covers them after applying, and the lines beside it stay (${look})`, async () => {
      const lines = [
        { text: 'happy puppy gyms jog', x: 72, y: 700, size: 14 },
        { text: 'Bygone query jig ply', x: 72, y: 684, size: 14 },
        { text: 'Tall Jolly Kites fly', x: 72, y: 668, size: 14 },
      ];
      const file = fixture(lines);
      const boxes = wordBoxes(file);
      const { page, sent } = await open(file, options);
      await openRedactFromToolsList(page);
      const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
      const [first, last] = [boxes.Bygone, boxes.ply];
      const middle = (first[1] + first[3]) / 2;
      await page.mouse.move(box.x + first[0] + 0.5, box.y + middle);
      await page.mouse.down();
      await page.mouse.move(box.x + last[2] - 0.5, box.y + middle, { steps: 6 });
      await page.mouse.up();
      await marksSent(page, sent);
      const marks = named(sent, 'add_redaction_annotation');
      assert.equal(marks.length, 1, 'one mark');
      const [, y0, , y1] = marks[0].rect;
      console.log(`${look}: mark ${JSON.stringify(marks[0].rect)}`);
      // Helvetica declares a descent of 0.207 and an ascent of 0.718 of the size.
      assert.ok(y0 <= 684 - 0.207 * 14 && y0 >= 684 - 0.3 * 14, `the mark reaches below the tails (${y0})`);
      assert.ok(y1 >= 684 + 0.718 * 14 && y1 <= 700 - 0.207 * 14, `the mark reaches the ascent and not the tails of the line above (${y1})`);
      // The mark as the pointer resting on it shows the box applying leaves.
      await page.mouse.move(box.x + first[0] + 20, box.y + middle);
      await settle(page);
      await page.screenshot({ path: join(screens, `redact-selected-line-tails-${look}.png`), clip: { x: box.x + 40, y: box.y + 70, width: 300, height: 80 } });

      await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
      await page.getByText('Redactions permanently applied').first().waitFor({ timeout: 15000 });
      await page.mouse.move(2, 2);
      await settle(page);
      await page.screenshot({ path: join(screens, `redact-selected-line-tails-applied-${look}.png`), clip: { x: box.x + 40, y: box.y + 70, width: 300, height: 80 } });
      const saved = await save(page, `tails-${look}.pdf`);
      const text = pdftotext(saved);
      console.log(`${look}: after apply: ${JSON.stringify(text)}`);
      for (const gone of ['Bygone', 'query', 'jig', 'ply']) assert.equal(count(text, gone), 0, `"${gone}" is gone`);
      assert.ok(text.includes('happy puppy gyms jog') && text.includes('Tall Jolly Kites fly'), 'the lines above and below read as before');
      // Black down to the tails' ends, and the lines beside it drawn as before.
      const tails = meanGrey(saved, [first[0], 684 - 0.22 * 14, last[2], 684 - 0.1 * 14], 792, dir, `tails-${look}`, 0);
      console.log(`${look}: mean grey where the tails were: ${tails.toFixed(2)}`);
      assert.ok(tails < 10, `black where the tails were (${tails})`);
      for (const [name, rect] of [
        ['above', [60, 700 - 0.25 * 14, 300, 700 + 0.75 * 14]],
        ['below', [60, 668 - 0.25 * 14, 300, 668 + 0.75 * 14]],
      ]) {
        const before = meanGrey(file, rect, 792, dir, `tails-${look}-${name}-before`, 0);
        const after = meanGrey(saved, rect, 792, dir, `tails-${look}-${name}-after`, 0);
        console.log(`${look}: mean grey of the line ${name}: ${before.toFixed(2)} before, ${after.toFixed(2)} after`);
        assert.ok(Math.abs(before - after) < 0.5, `the line ${name} is drawn as before (${before} / ${after})`);
      }
    });
  }

  test('search and redact: counted as the core does, asked first, the field emptied; none disables the button', async () => {
    const file = fixture(LINES);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    const field = panel(page).getByRole('textbox');
    const button = panel(page).getByTestId('redact-search-button');
    await field.fill('   ');
    await settle(page);
    assert.equal(await button.isDisabled(), true, 'spaces only enable nothing');
    await field.fill('555-0100');
    await button.getByText('Redact 1 match').waitFor();
    assert.equal(await button.isDisabled(), false);

    const no = await answer(page, sent, false, () => button.click());
    assert.deepEqual(no, {
      message: 'Redact 1 match of "555-0100"? This removes the text from the PDF for good, also its copies in bookmarks, metadata and comments.',
      title: 'Search and redact',
      kind: 'warning',
      buttons: 'YesNo',
    });
    assert.equal(named(sent, 'redact_search').length, 0, 'answered No, nothing is sent');
    assert.equal(await field.inputValue(), '555-0100');

    await answer(page, sent, true, () => button.click());
    await toast(page).getByText('Matches redacted: 1. Save to keep the change.').waitFor({ timeout: 15000 });
    await until(() => named(sent, 'redact_search').length >= 1);
    assert.deepEqual(named(sent, 'redact_search'), [{ query: '555-0100', matchCase: false, wholeWords: true }]);
    assert.equal(await field.inputValue(), '', 'the field empties');
    const text = pdftotext(await save(page, 'searched.pdf'));
    assert.equal(count(text, '555-0100'), 0, 'gone after Save');
    assert.equal(count(text, 'today'), 1);

    await field.fill('absent-word');
    await button.getByText('Redact all 0 matches').waitFor();
    assert.equal(await button.isDisabled(), true, 'disabled at 0');
    await page.screenshot({ path: join(screens, 'redact-search-none.png') });
  });

  // A filled text field whose widget draws "Zebulon QX7SECRET Quartz": the
  // match's outline shows over the field's control, and after the redaction
  // (the field's value gone, its appearance keeping the box and the words
  // beside it) the control shows what the page draws, as pdftoppm does,
  // until the user clicks in to type anew.
  for (const [name, options] of [
    ['light', {}],
    ['dark', { dark: true }],
  ]) {
    test(`a match in a filled field is outlined over its control; the redacted field shows the box and the words beside it (${name})`, async () => {
      const shown = 'Zebulon QX7SECRET Quartz';
      const drawn = `/Tx BMC BT /Helv 12 Tf 2 6 Td (${shown}) Tj ET EMC`;
      const body = 'BT /F1 12 Tf 72 700 Td (Name:) Tj ET';
      const objects = [];
      objects[1] = '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>';
      objects[2] = '<< /Type /Pages /Kids [4 0 R] /Count 1 >>';
      objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
      objects[4] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R /Annots [5 0 R] >>';
      objects[5] = `<< /Type /Annot /Subtype /Widget /FT /Tx /T (who) /V (${shown}) /DA (/Helv 12 Tf 0 g) /F 4 /P 4 0 R /Rect [150 694 400 714] /AP << /N 7 0 R >> >>`;
      objects[6] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
      objects[7] = `<< /Type /XObject /Subtype /Form /BBox [0 0 250 20] /Resources << /Font << /Helv 3 0 R >> >> /Length ${drawn.length} >>\nstream\n${drawn}\nendstream`;
      const file = join(dir, `field-match-${name}.pdf`);
      writeFileSync(file, pdfFromObjects(objects));
      const { page, sent } = await open(file, options);
      const control = page.locator('[data-form-name="who"]');
      await control.waitFor({ timeout: 20000 });
      // Dark pixels of what the user sees in a clip of the screen.
      const darkIn = async (clip) => {
        const { data } = await pngPixels(page, (await page.screenshot({ clip })).toString('base64'));
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) n++;
        return n;
      };
      await openRedactFromToolsList(page);
      await panel(page).getByRole('textbox').fill('QX7SECRET');
      const button = panel(page).getByTestId('redact-search-button');
      await button.getByText('Redact 1 match').waitFor({ timeout: 15000 });
      const mark = page.getByTestId('redaction-preview-mark');
      await mark.waitFor();
      // The outline's lower edge, inside the field and below the letters.
      const m = await mark.boundingBox();
      const edge = await darkIn({ x: m.x + m.width * 0.2, y: m.y + m.height - 1, width: m.width * 0.6, height: 3 });
      console.log(`${name}: dark pixels on the lower edge of the match's outline: ${edge}`);
      assert.ok(edge >= m.width * 0.15, `the outline shows over the control (${edge} dark pixels)`);
      await page.screenshot({ path: join(screens, `redact-field-match-outlined-${name}.png`) });

      await answer(page, sent, true, () => button.click());
      await toast(page).getByText('Matches redacted: 1. Save to keep the change.').waitFor({ timeout: 15000 });
      await page.keyboard.press('Escape');
      await settle(page);
      // The field as the page draws it: the box over the word, the words beside it.
      const f = await control.boundingBox();
      const clip = { x: f.x + 2, y: f.y + 2, width: f.width - 4, height: f.height - 4 };
      const inField = await darkIn(clip);
      const out = await save(page, `field-match-${name}-saved.pdf`);
      const text = pdftotext(out);
      assert.equal(count(text, 'QX7SECRET'), 0);
      const grey = meanGrey(out, [152, 696, 398, 712], 792, dir, `field-match-${name}`);
      console.log(`${name}: dark pixels shown in the redacted field: ${inField}; pdftoppm's mean grey there: ${grey.toFixed(1)}; pdftotext: ${JSON.stringify(text.trim())}`);
      assert.ok(inField > 400, `the control shows the box the page draws (${inField} dark pixels)`);
      assert.ok(grey < 200, `pdftoppm draws the box too (mean grey ${grey})`);
      await page.screenshot({ path: join(screens, `redact-field-after-${name}.png`) });
      // In the forms mode, clicked in, the control is the empty field the
      // file holds, to type anew.
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press('Alt+6');
      await settle(page);
      await control.click();
      assert.equal(await control.inputValue(), '');
      assert.ok((await darkIn(clip)) < 50, 'the focused control covers the drawing');
      await page.keyboard.type('Ann');
      await page.keyboard.press('Tab');
      await until(() => named(sent, 'set_form_value').length >= 1);
    });
  }

  test('a redacted page stays searchable: saved and opened again, another word of the page is found and highlighted', async () => {
    // A font with a ToUnicode map, as most producers write: every word left on
    // the redacted page must still read through it.
    const file = writeTextPdf(join(dir, `redact-${++made}.pdf`), [{ items: LINES }], undefined, { widths: true, toUnicode: true });
    const { page, sent } = await open(file);
    await searchRedactOneMatch(page, sent, '555-0100');
    const saved = await save(page, 'searchable.pdf');
    const text = pdftotext(saved);
    console.log('redacted and saved:', JSON.stringify(text));
    assert.equal(count(text, '555-0100'), 0, 'the redacted word is gone');
    for (const kept of ['SSN', '123-45-6789', 'Call', 'today']) assert.equal(count(text, kept), 1, `"${kept}" still reads`);
    assert.equal(count(text, '\ufffd'), 0, 'no word reads as U+FFFD');

    const again = await open(saved);
    await again.page.getByRole('button', { name: 'Search', exact: true }).click();
    await again.page.getByRole('searchbox', { name: 'Search in document' }).fill('today');
    await again.page.locator('[data-testid="search-counter"]').filter({ hasText: '1/1' }).waitFor({ timeout: 15000 });
    const active = again.page.locator('[data-testid="search-highlight-active"]');
    await active.waitFor();
    const hit = await active.boundingBox();
    const pageBox = await again.page.locator('.page-box[data-page-index="0"]').boundingBox();
    const [x0, top, x1, bottom] = wordBoxes(saved).today;
    console.log('highlight', JSON.stringify(hit), 'word', JSON.stringify([x0, top, x1, bottom]));
    assert.ok(Math.abs(hit.x - pageBox.x - x0) < 3 && Math.abs(hit.y - pageBox.y - top) < 4, 'the highlight lies over "today"');
    await again.page.screenshot({ path: join(screens, 'redact-searchable-after-save.png') });
  });

  test('a page set in a Type 3 font is search-redacted: the word goes, the words beside it stay where they were', async () => {
    const file = writeType3Pdf(join(dir, `redact-${++made}.pdf`), [
      { text: 'alpha bravo charlie delta', x: 72.3, y: 700, size: 11 },
      { text: 'echo foxtrot golf', x: 72.3, y: 650, size: 11 },
    ]);
    const before = wordBoxes(file);
    const { page, sent } = await open(file);
    await searchRedactOneMatch(page, sent, 'bravo');
    await page.screenshot({ path: join(screens, 'redact-type3.png') });
    const saved = await save(page, 'type3.pdf');
    const text = pdftotext(saved);
    console.log('Type 3 page redacted and saved:', JSON.stringify(text));
    assert.equal(count(text, 'bravo'), 0, 'the redacted word is gone');
    for (const kept of ['alpha', 'charlie', 'delta', 'echo', 'foxtrot', 'golf']) assert.equal(count(text, kept), 1, `"${kept}" still reads`);
    const after = wordBoxes(saved);
    for (const kept of ['alpha', 'charlie', 'delta', 'golf'])
      assert.deepEqual(after[kept], before[kept], `"${kept}" keeps its place`);
  });

  test('a page whose redaction refuses keeps its matches and is named; the other pages are redacted', async () => {
    // Page 1 in Helvetica with its widths; page 2 in a Type 3 font that gives
    // neither a bounding box nor glyph procedures, so nothing can tell where
    // its glyphs reach.
    const objects = [];
    objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
    objects[2] = '<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>';
    const body = 'BT /F1 12 Tf 72 700 Td (Call 555-0100 today) Tj ET\n';
    objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 4 0 R >>';
    objects[4] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
    objects[5] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >> /Contents 6 0 R >>';
    objects[6] = objects[4];
    objects[7] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
    objects[8] =
      '<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] /CharProcs << >> ' +
      `/Encoding << /Differences [] >> /FirstChar 32 /LastChar 126 /Widths [${Array(95).fill('600').join(' ')}] /Resources << >> >>`;
    const file = join(dir, `redact-${++made}.pdf`);
    writeFileSync(file, pdfFromObjects(objects));
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    await panel(page).getByRole('textbox').fill('555-0100');
    const button = panel(page).getByTestId('redact-search-button');
    await button.getByText('Redact all 2 matches').waitFor();
    await answer(page, sent, true, () => button.click());
    const told = toast(page).getByText(/^Matches redacted: 1\. Not redacted on page 2: .*Type3 font.*cannot be bounded.*Save to keep the change\.$/);
    await told.waitFor({ timeout: 15000 });
    console.log('told:', await told.textContent());
    await page.screenshot({ path: join(screens, 'redact-page-refused.png') });
    const saved = await save(page, 'page-refused.pdf');
    const pageText = (n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), saved, '-'], { encoding: 'utf8' });
    assert.equal(count(pageText(1), '555-0100'), 0, 'page 1 is redacted');
    assert.equal(count(pageText(1), 'today'), 1);
    assert.equal(count(pageText(2), '555-0100'), 1, 'page 2 keeps its match, as told');
  });

  test('search and redact with review: every match listed and marked; whole words and case as chosen; an unticked match stays', async () => {
    const file = fixture([
      { text: 'Read lines here', x: 72, y: 700, size: 12 },
      { text: 'call readline() and READLINE_LINE', x: 72, y: 670, size: 12 },
      { text: 'Readline twice: Readline', x: 72, y: 640, size: 12 },
    ]);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    await panel(page).getByRole('textbox').fill('readline');
    // Whole words on, case off: "readline()" and both "Readline", not "Read lines" nor "READLINE_LINE".
    const matchCount = panel(page).getByTestId('redact-match-count');
    await matchCount.filter({ hasText: 'Matches found: 3' }).waitFor({ timeout: 15000 });
    const rows = panel(page).getByTestId('redact-match');
    const listed = await rows.allInnerTexts();
    console.log('matches listed:', JSON.stringify(listed));
    assert.equal(listed.length, 3);
    for (const [i, word] of ['readline', 'Readline', 'Readline'].entries()) {
      assert.match(listed[i], /^Page 1/);
      assert.equal(await rows.nth(i).locator('mark').innerText(), word);
    }
    assert.equal(await page.getByTestId('redaction-preview-mark').count(), 3, 'three marks on the page');
    await page.screenshot({ path: join(screens, 'redact-search-review.png') });

    // Match case: only the lower-case one; whole words off: READLINE_LINE too.
    await panel(page).getByRole('checkbox', { name: 'Match case' }).check();
    await matchCount.filter({ hasText: 'Matches found: 1' }).waitFor();
    await panel(page).getByRole('checkbox', { name: 'Match case' }).uncheck();
    await panel(page).getByRole('checkbox', { name: 'Whole words only' }).uncheck();
    await matchCount.filter({ hasText: 'Matches found: 4' }).waitFor();
    await panel(page).getByRole('checkbox', { name: 'Whole words only' }).check();
    await matchCount.filter({ hasText: 'Matches found: 3' }).waitFor();

    // The last "Readline" unticked: its mark goes thin, it is left out.
    await rows.nth(2).getByRole('checkbox').uncheck();
    const button = panel(page).getByTestId('redact-search-button');
    await button.getByText('Redact 2 of 3 matches').waitFor();
    assert.equal(await page.getByTestId('redaction-preview-mark').count(), 2);
    assert.equal(await page.getByTestId('redaction-preview-mark-unticked').count(), 1);
    await page.screenshot({ path: join(screens, 'redact-search-review-unticked.png') });
    const asked = await answer(page, sent, true, () => button.click());
    assert.equal(asked.message, 'Redact 2 of the 3 matches of "readline"? This removes the text from the PDF for good, also its copies in bookmarks, metadata and comments.');
    await toast(page).getByText('Matches redacted: 2. Save to keep the change.').waitFor({ timeout: 15000 });
    assert.deepEqual(named(sent, 'redact_search').at(-1), { query: 'readline', matchCase: false, wholeWords: true, only: [0, 1] });
    const text = pdftotext(await save(page, 'reviewed.pdf'));
    console.log('after the review:', JSON.stringify(text));
    assert.match(text, /Read lines here/);
    assert.match(text, /READLINE_LINE/);
    assert.equal(count(text, 'readline()'), 0, 'the ticked "readline" is gone');
    assert.equal(count(text, 'Readline'), 1, 'the unticked "Readline" stays, the ticked one is gone');
    assert.match(text, /twice: Readline/, 'the one that stays is the last');
  });

  // A line at 45 degrees with a line on each side of it, 16 points apart along
  // its normal (-sin, cos): the match's upright bounds would reach both.
  const r45 = Math.SQRT1_2;
  const SLANTED = [
    { text: 'see QX7SECRET ok', x: 200, y: 380, size: 14, angle: 45 },
    { text: 'the line below holds nothing', x: 200 + 16 * r45, y: 380 - 16 * r45, size: 14, angle: 45 },
    { text: 'and the line above neither', x: 200 - 16 * r45, y: 380 + 16 * r45, size: 14, angle: 45 },
  ];
  for (const [name, options] of [
    ['light', {}],
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`a match on a slanted line is outlined turned with it, and its redaction keeps the lines beside it (${name})`, async () => {
      // Drawn at zoom 2, so the outline shows in the screenshot: a page point is two pixels.
      const zoom = 2;
      const { page, sent } = await open(fixture(SLANTED), { ...options, zoom });
      await openRedactFromToolsList(page, name === 'ar' ? 'تنقيح' : 'Redact');
      await panel(page).getByRole('textbox').fill('QX7SECRET');
      const mark = page.locator('[data-testid="redaction-preview-mark"][data-turned="true"]');
      await mark.waitFor({ timeout: 15000 });
      // In the middle of the view for the screenshot (an instant scroll, done when the call returns).
      await mark.evaluate((el) => el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' }));
      assert.equal(await page.getByTestId('redaction-preview-mark').count(), 1, 'one mark for the one line piece');
      // Its own frame: turned 45 degrees on the screen, one line high and the word long.
      const shape = await mark.evaluate((el) => {
        const m = new DOMMatrix(getComputedStyle(el).transform);
        return { angle: (Math.atan2(m.b, m.a) * 180) / Math.PI, width: el.offsetWidth, height: el.offsetHeight };
      });
      shape.width /= zoom;
      shape.height /= zoom;
      console.log(`turned mark (${name}):`, JSON.stringify(shape));
      assert.ok(Math.abs(shape.angle + 45) < 0.5, `turned -45 degrees on the screen (${shape.angle})`);
      assert.ok(shape.height > 10 && shape.height < 24, `one line high (${shape.height} pt)`);
      assert.ok(shape.width > 70 && shape.width < 100, `the word long (${shape.width} pt)`);
      // Its corners lie on the word's line: the middle of the turned box is the
      // middle of the word, 0.4 em up the normal from the baseline.
      const box = await mark.boundingBox();
      const pageBox = await page.locator('.page-box[data-page-index="0"]').boundingBox();
      const middle = [(box.x + box.width / 2 - pageBox.x) / zoom, (box.y + box.height / 2 - pageBox.y) / zoom];
      const along = (middle[0] - 200) * r45 + (792 - middle[1] - 380) * r45;
      const across = -(middle[0] - 200) * r45 + (792 - middle[1] - 380) * r45;
      assert.ok(along > 50 && along < 80 && across > 2 && across < 8, `on the word (${along.toFixed(1)} along, ${across.toFixed(1)} across)`);
      await page.screenshot({ path: join(screens, `redact-turned-review-${name}.png`) });
      if (name !== 'light') return;
      const button = panel(page).getByTestId('redact-search-button');
      await button.getByText('Redact 1 match').waitFor();
      await answer(page, sent, true, () => button.click());
      await toast(page).getByText('Matches redacted: 1. Save to keep the change.').waitFor({ timeout: 15000 });
      // mutool reads a slanted line whole, where pdftotext breaks it every letter or two.
      const text = execFileSync('mutool', ['draw', '-F', 'txt', '-o', '-', await save(page, 'turned.pdf')], { encoding: 'utf8' });
      console.log('after the turned redaction:', JSON.stringify(text));
      assert.equal(count(text, 'QX7SECRET'), 0);
      for (const kept of ['see', 'ok', 'the line below holds nothing', 'and the line above neither']) assert.match(text, new RegExp(kept));
    });
  }

  // A mark another reader left over "QX7SECRET" on the 45 degree line: its
  // quadrilateral runs along the line (from 26 pt along it, past "see ", to
  // 112, past the word, at 14 pt; 3.5 below the baseline to 12.5 above, the
  // lines beside it being 16 away), in the order
  // readers write: top left, top right, bottom left, bottom right.
  const turnedMark = () => {
    const at = (u, v) => [200 + (u - v) * r45, 380 + (u + v) * r45].map((n) => n.toFixed(3)).join(' ');
    const quad = [at(26, 12.5), at(112, 12.5), at(26, -3.5), at(112, -3.5)].join(' ');
    return `<< /Type /Annot /Subtype /Redact /Rect [170 370 290 470] /QuadPoints [${quad}] /C [1 0 0] >>`;
  };
  for (const [name, options] of [
    ['light', {}],
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`a mark turned with a slanted line is outlined along it and applied so: the lines beside it stay (${name})`, async () => {
      const file = writeTextPdf(join(dir, `redact-${++made}.pdf`), [{ items: SLANTED, annots: [turnedMark()] }], undefined, { widths: true });
      const zoom = 2;
      const { page, sent } = await open(file, { ...options, zoom });
      await openRedactFromToolsList(page, name === 'ar' ? 'تنقيح' : 'Redact');
      await panel(page).getByTestId('redact-drafts').waitFor();
      const mark = page.locator('[data-turned="true"] [data-annotation-type="redaction"]');
      await mark.waitFor();
      assert.equal(await mark.count(), 1, 'one quadrilateral');
      // Its sides run at 45 degrees on the screen: no side is level or upright.
      const points = (await mark.getAttribute('points')).split(' ').map((p) => p.split(',').map(Number));
      const slopes = points.map((p, i) => {
        const q = points[(i + 1) % 4];
        return Math.abs(Math.atan2(q[1] - p[1], q[0] - p[0]) * 180 / Math.PI) % 90;
      });
      console.log(`turned mark (${name}): sides at ${slopes.map((a) => a.toFixed(1)).join(', ')} degrees`);
      for (const a of slopes) assert.ok(Math.abs(a - 45) < 0.5, `a side at 45 degrees (${a})`);
      await mark.evaluate((el) => el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' }));
      await page.screenshot({ path: join(screens, `redact-turned-mark-${name}.png`) });
      if (name !== 'light') return;
      await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
      await toast(page).getByText('Redactions have been permanently applied.').waitFor({ timeout: 15000 });
      await panel(page).getByTestId('redact-no-drafts').waitFor();
      const text = execFileSync('mutool', ['draw', '-F', 'txt', '-o', '-', await save(page, 'turned-mark.pdf')], { encoding: 'utf8' });
      console.log('after the turned mark:', JSON.stringify(text));
      assert.equal(count(text, 'QX7SECRET'), 0);
      for (const kept of ['see', 'ok', 'the line below holds nothing', 'and the line above neither']) assert.match(text, new RegExp(kept));
    });
  }

  // A press and drag along the middle of "QX7SECRET" on the 45 degree line,
  // from 66 to 96 pt along it. The press lands on the text, so it selects:
  // the selection's upright rectangles (the bounds of the line's turned
  // spans) hold letters of the lines beside it. The mark is sent with
  // the selection's ends, and the core makes it follow that line from the
  // one to the other: it shows turned with it, and applying it takes those
  // letters, while "see", "ok" and both lines beside it stay whole.
  for (const [name, options] of [
    ['light', {}],
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`a selection on a slanted line marks its letters along that line only, turned with it (${name})`, async () => {
      // Drawn at zoom 2, so the mark shows in the screenshot.
      const zoom = 2;
      const { page, sent } = await open(fixture(SLANTED), { ...options, zoom });
      await openRedactFromToolsList(page, name === 'ar' ? 'تنقيح' : 'Redact');
      const at = (u, v) => [200 + (u - v) * r45, 380 + (u + v) * r45];
      const [x0, y0] = at(66, 4.5);
      const [x1, y1] = at(96, 4.5);
      // The line in the middle of the view (it lies below it at this zoom).
      await page.locator('.page-box[data-page-index="0"]').evaluate((el, [y, z]) => {
        let view = el.parentElement;
        while (view && view.scrollHeight <= view.clientHeight) view = view.parentElement;
        view.scrollTop += el.getBoundingClientRect().top + (792 - y) * z - view.getBoundingClientRect().top - view.clientHeight / 2;
      }, [(y0 + y1) / 2, zoom]);
      await settle(page);
      const pageBox = await page.locator('.page-box[data-page-index="0"]').boundingBox();
      const screen = (x, y) => [pageBox.x + x * zoom, pageBox.y + (792 - y) * zoom];
      // Along the line, as a selection is made.
      await page.mouse.move(...screen(x0, y0));
      await page.mouse.down();
      await page.mouse.move(...screen(x1, y1), { steps: 6 });
      await page.mouse.up();
      await until(() => named(sent, 'add_redaction_annotation').length >= 1);
      console.log(`sent (${name}):`, JSON.stringify(named(sent, 'add_redaction_annotation')));
      await settle(page);
      const marks = named(sent, 'add_redaction_annotation');
      assert.equal(marks.length, 1, 'one mark for the selection');
      // Its ends lie on the line, at the glyphs under the press and the
      // release: from about 66 to 96 pt along it, 3 pt up.
      const ends = marks[0].selectionEnds;
      assert.ok(Array.isArray(ends) && ends.length === 4, `the selection's ends are sent (${JSON.stringify(marks[0])})`);
      const frame = (x, y) => [(x - 200 + y - 380) * r45, (y - 380 - (x - 200)) * r45];
      const along = [frame(ends[0], ends[1]), frame(ends[2], ends[3])];
      console.log(`selection ends (${name}), along and across the line:`, JSON.stringify(along.map((p) => p.map((n) => n.toFixed(1)))));
      for (const [u, v] of along) assert.ok(u > 58 && u < 104 && v > 0 && v < 7, `an end on the line (${u.toFixed(1)} along, ${v.toFixed(1)} across)`);
      const mark = page.locator('[data-turned="true"] [data-annotation-type="redaction"]');
      await mark.first().waitFor({ timeout: 15000 });
      // Every corner of every quadrilateral lies along the selected letters,
      // short of the baselines of the lines beside it, 16 pt away across it
      // (as high as search redaction's marks: the font's box).
      const corners = await mark.evaluateAll((els) => els.flatMap((el) => el.getAttribute('points').split(' ').map((p) => p.split(',').map(Number))));
      for (const [x, y] of corners) {
        const [u, v] = frame(x / zoom, 792 - y / zoom);
        assert.ok(u > 50 && u < 112 && v > -6 && v < 16, `a corner on the line (${u.toFixed(1)} along, ${v.toFixed(1)} across)`);
      }
      const points = (await mark.first().getAttribute('points')).split(' ').map((p) => p.split(',').map(Number));
      const slopes = points.map((p, i) => {
        const q = points[(i + 1) % points.length];
        return Math.abs(Math.atan2(q[1] - p[1], q[0] - p[0]) * 180 / Math.PI) % 90;
      });
      console.log(`drawn mark (${name}): ${await mark.count()} quadrilateral(s), sides at ${slopes.map((a) => a.toFixed(1)).join(', ')} degrees`);
      for (const a of slopes) assert.ok(Math.abs(a - 45) < 0.5, `a side at 45 degrees (${a})`);
      await mark.first().evaluate((el) => el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' }));
      await page.screenshot({ path: join(screens, `redact-turned-selected-${name}.png`) });
      if (name !== 'light') return;
      await panel(page).getByTestId('redact-drafts').waitFor();
      await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
      await toast(page).getByText('Redactions have been permanently applied.').waitFor({ timeout: 15000 });
      const text = execFileSync('mutool', ['draw', '-F', 'txt', '-o', '-', await save(page, 'turned-selected.pdf')], { encoding: 'utf8' });
      console.log('after the selected turned mark:', JSON.stringify(text));
      assert.equal(count(text, 'QX7SECRET'), 0);
      for (const kept of ['see', 'ok', 'the line below holds nothing', 'and the line above neither']) assert.match(text, new RegExp(kept));
    });
  }

  test('after a redaction the save offered first is a redacted copy, which becomes the open document; the original is kept', async () => {
    const file = fixture(LINES);
    const before = readFileSync(file);
    const { page, sent } = await open(file);
    await searchRedactOneMatch(page, sent, '555-0100');
    const card = panel(page).getByTestId('redact-save');
    await card.waitFor();
    assert.match(await panel(page).getByTestId('redact-save-copy').getAttribute('class'), /primary/, 'the copy is the default');
    await page.screenshot({ path: join(screens, 'redact-save-copy.png') });

    // A copy the core refuses to write: the toast says the save failed, the
    // notice why, and those words are shown once.
    assert.equal(await app.hook('dialogs', ['/usr/refused-redacted.pdf']), 200);
    await panel(page).getByTestId('redact-save-copy').click();
    await toast(page).getByText(/^Save failed$/).waitFor({ timeout: 15000 });
    const notice = page.locator('.notice').first();
    await notice.waitFor({ timeout: 15000 });
    const why = (await notice.innerText()).trim();
    console.log(`# refused redacted copy: ${why}`);
    assert.equal(await page.evaluate((words) => document.body.innerText.split(words).length - 1, why), 1, why);
    await page.screenshot({ path: join(screens, 'redact-save-copy-refused.png') });
    // A save dialog that cannot open is told the same way.
    await notice.getByRole('button').click();
    const dialogWords = 'the save dialog could not be shown on this display';
    await page.route((url) => decodeURIComponent(url.pathname) === '/invoke/plugin:dialog|save', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(dialogWords) }), { times: 1 });
    await panel(page).getByTestId('redact-save-copy').click();
    await page.locator('.notice', { hasText: dialogWords }).waitFor({ timeout: 15000 });
    assert.equal(await page.evaluate((words) => document.body.innerText.split(words).length - 1, dialogWords), 1);
    assert.deepEqual((await toast(page).allInnerTexts()).map((t) => t.trim()), ['Save failed']);

    const copy = file.replace(/\.pdf$/, '-redacted.pdf');
    assert.equal(await app.hook('dialogs', [copy]), 200);
    await panel(page).getByTestId('redact-save-copy').click();
    await toast(page).getByText(`Redacted copy saved as ${copy.split('/').pop()}.`).waitFor({ timeout: 15000 });
    assert.deepEqual(named(sent, 'plugin:dialog|save').at(-1), { defaultPath: copy, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    assert.equal(count(pdftotext(copy), '555-0100'), 0, 'the copy is redacted');
    assert.deepEqual(readFileSync(file), before, 'the original is as it was');
    await card.waitFor({ state: 'detached' });
    // The open document is the copy now: its name stands in the top bar.
    await page.getByText(copy.split('/').pop()).first().waitFor();
  });

  test('a line repeating "Call 555-0100" three times: the count and the core agree on 3', async () => {
    const { page, sent } = await open(fixture(REPEATED));
    await openRedactFromToolsList(page);
    await panel(page).getByRole('textbox').fill('Call 555-0100');
    const button = panel(page).getByTestId('redact-search-button');
    await button.getByText('Redact all 3 matches').waitFor();
    const core = page.waitForResponse((r) => r.url().includes('/invoke/redact_search'));
    const asked = await answer(page, sent, true, () => button.click());
    assert.equal(asked.message, 'Redact all 3 matches of "Call 555-0100"? This removes the text from the PDF for good, also its copies in bookmarks, metadata and comments.');
    const body = await (await core).json();
    console.log('redact_search answered', JSON.stringify(body));
    const report = typeof body === 'string' ? JSON.parse(body) : body.value ?? body;
    assert.equal(report.matches_found, 3, 'the core found 3');
    await toast(page).getByText('Matches redacted: 3. Save to keep the change.').waitFor({ timeout: 15000 });
  });

  test('on a page with a crop box a drag over a word marks that word', async () => {
    const file = fixture([{ text: 'Left SECRETC right', x: 150, y: 400, size: 12 }], '/CropBox [100 100 500 700]');
    // pdftotext measures from the media box's top-left corner; the page
    // shown is the crop box, 400 x 600 points from (100, 100).
    const [x0, top, x1, bottom] = wordBoxes(file).SECRETC;
    const w = [x0 - 100, 792 - bottom - 100, x1 - 100, 792 - top - 100];
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    // The drag starts above the line, where the press draws.
    await drag(page, [w[0] - 0.5, w[3] + 6], [w[2] + 0.5, w[1] - 2], 0, 600);
    await marksSent(page, sent);
    assert.equal(named(sent, 'add_redaction_annotation').length, 1);
    console.log('word', w, 'mark', named(sent, 'add_redaction_annotation')[0].rect);
    await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
    await page.getByText('Redactions permanently applied').first().waitFor({ timeout: 15000 });
    const text = pdftotext(await save(page, 'cropped-applied.pdf'));
    console.log('cropped page after apply:', JSON.stringify(text));
    assert.equal(count(text, 'SECRETC'), 0, 'the word is gone');
    assert.ok(count(text, 'Left') === 1 && count(text, 'right') === 1, 'its neighbours stay');
  });

  test('strip metadata: asked first with what goes; No keeps it; Yes leaves neither title nor author after Save', async () => {
    const plain = fixture(LINES);
    const file = join(dir, 'described.pdf');
    execFileSync('/usr/bin/python3', [
      '-c',
      'import pikepdf,sys\np=pikepdf.open(sys.argv[1])\np.docinfo["/Title"]="Secret plans"\np.docinfo["/Author"]="Jane Roe"\np.save(sys.argv[2])',
      plain,
      file,
    ]);
    assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /Author:\s+Jane Roe/);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    const strip = () => panel(page).getByRole('button', { name: 'Strip metadata' }).click();
    const no = await answer(page, sent, false, strip);
    assert.deepEqual(no, {
      message:
        'Remove the document information (title, author, subject, keywords, creator and producer) and the XMP metadata packet? Saved files then carry none of it.',
      title: 'Strip metadata',
      kind: 'warning',
      buttons: 'YesNo',
    });
    assert.equal(named(sent, 'redact_metadata').length, 0, 'answered No, nothing is sent');
    await answer(page, sent, true, strip);
    await toast(page).getByText('Metadata stripped').waitFor({ timeout: 10000 });
    await until(() => named(sent, 'redact_metadata').length >= 1);
    assert.equal(named(sent, 'redact_metadata').length, 1);
    const info = execFileSync('pdfinfo', [await save(page, 'stripped.pdf')], { encoding: 'utf8' });
    console.log(info);
    assert.doesNotMatch(info, /Secret plans|Jane Roe/);
    assert.doesNotMatch(info, /^(Title|Author):/m);
  });

  test('the all-tools sheet arms the tool as the tools list does: a drag right after opening marks', async () => {
    const { page, sent } = await open(fixture(LINES));
    await page.getByRole('button', { name: 'All tools' }).click();
    await page.locator('[data-testid="all-tools"] [data-tile="redact"]').click();
    await panel(page).waitFor();
    await armed(page);
    await drag(page, [300, 500], [380, 460]);
    await marksSent(page, sent);
    assert.equal(named(sent, 'add_redaction_annotation').length, 1, 'the drag marks');
    await panel(page).getByText('Draft redactions (1)').waitFor();
  });

  test('a selected mark shows the card without a colour row; deleting it drops the count by one', async () => {
    const { page } = await open(fixture(LINES));
    await openRedactFromToolsList(page);
    await drag(page, [300, 500], [380, 460]);
    await until(async () => (await redactionCount(page)) >= 1);
    await settle(page);
    await panel(page).getByRole('button', { name: 'Back to tools' }).click();
    await openRedactFromToolsList(page);
    await drag(page, [300, 400], [380, 360]);
    await until(async () => (await redactionCount(page)) >= 2);
    await settle(page);
    assert.equal(await redactionCount(page), 2);
    await page.locator('[data-annotation-type="redaction"]').first().click();
    const card = page.getByTestId('selection-card');
    await card.waitFor();
    assert.equal(await card.getByTestId('annotation-colours').count(), 0, 'no colour row');
    await page.screenshot({ path: join(screens, 'redact-selection-card.png') });
    await card.getByRole('button', { name: 'Delete annotation' }).click();
    await page.waitForFunction(() => window.__folivane_test__.annotations.all.filter((a) => a.type === 'redaction').length === 1, null, { timeout: 10000 });
  });

  test('an unapplied mark saved: other readers show the words under it, not a black box', async () => {
    const file = fixture(LINES);
    const { page, sent } = await open(file);
    await openRedactFromToolsList(page);
    const ssn = wordBoxes(file)['123-45-6789'];
    const rect = [ssn[0] - 4, 792 - ssn[3] - 4, ssn[2] + 4, 792 - ssn[1] + 4];
    await drag(page, [rect[0], rect[1]], [rect[2], rect[3]]);
    await marksSent(page, sent);
    assert.equal(named(sent, 'add_redaction_annotation').length, 1);
    const out = await save(page, 'unapplied.pdf');
    assert.ok(count(pdftotext(out), '123-45-6789') === 1, 'an unapplied mark removes nothing');
    // The paper inside the mark stays light in poppler and in mupdf.
    const poppler = meanGrey(out, rect, 792, dir, 'unapplied-poppler', 3);
    execFileSync('mutool', ['draw', '-q', '-r', '100', '-c', 'gray', '-o', join(dir, 'unapplied-mupdf.pgm'), out, '1']);
    execFileSync('pdftoppm', ['-r', '100', '-png', '-singlefile', out, join(screens, 'redact-unapplied-pdftoppm')]);
    const mupdf = pgmMeanGrey(join(dir, 'unapplied-mupdf.pgm'), rect, 792, 3);
    console.log('mean grey inside the unapplied mark, pdftoppm:', poppler.toFixed(1), 'mutool:', mupdf.toFixed(1));
    assert.ok(poppler > 150 && mupdf > 150, `the words show through (${poppler}, ${mupdf})`);
  });

  test('a signed document: after an apply, Save shows the signed-copy dialog', async () => {
    const plain = fixture(LINES);
    mkdirSync(nss, { recursive: true });
    execFileSync('certutil', ['-N', '-d', `sql:${nss}`, '--empty-password']);
    const noise = join(home.home, 'noise');
    writeFileSync(noise, Buffer.from(Array.from({ length: 64 }, (_, i) => (i * 97 + 13) % 256)));
    execFileSync('certutil', ['-S', '-s', 'CN=Redaction Test', '-n', 'signer', '-x', '-t', 'CT,C,C', '-d', `sql:${nss}`, '-k', 'rsa', '-g', '2048', '-z', noise, '-v', '12', '--keyUsage', 'digitalSignature'], { stdio: 'ignore' });
    const signed = join(dir, 'signed.pdf');
    execFileSync('pdfsig', ['-nssdir', `sql:${nss}`, '-nick', 'signer', '-add-signature', plain, signed], { stdio: 'ignore' });
    assert.match(execFileSync('pdfsig', [signed], { encoding: 'utf8' }), /Signature #1/);
    const { page, sent } = await open(signed);
    await openRedactFromToolsList(page);
    const ssn = wordBoxes(signed)['123-45-6789'];
    await drag(page, [ssn[0] - 1, 792 - ssn[1] + 5], [ssn[2] + 1, 792 - ssn[3] - 3]);
    // The first change of a signed document (the mark) is asked about first.
    await page.getByTestId('change-guard-continue').click({ timeout: 15000 });
    await settle(page);
    await answer(page, sent, true, () => panel(page).getByTestId('redact-apply').click());
    await page.getByText('Redactions permanently applied').first().waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+s');
    await page.getByTestId('signed-save-dialog').waitFor({ timeout: 15000 });
    // The refusal that leads here is no failed save.
    await settle(page);
    assert.equal(await page.getByText(/Save failed/).count(), 0, 'no failed save reported');
    assert.equal(await page.getByTestId('task-bar').getByText('Saving…').count(), 0, 'no save left running');
    await page.screenshot({ path: join(screens, 'redact-signed-save.png') });
  });

  test('a mark not yet applied is its outline, as pdftoppm and mutool draw it: the words under it stay readable until the pointer rests on it', async (t) => {
    const file = fixture(LINES);
    const { page, sent } = await open(file);
    // The mark the drag over the number makes, as the user makes it.
    const ssn = wordBoxes(file)['123-45-6789'];
    const drawn = [ssn[0] - 1.5, 792 - ssn[3] - 2, ssn[2] + 1.5, 792 - ssn[1] + 2];
    // What the user sees of the page's upper part, and its mean grey inside
    // a rectangle of page points.
    const top = [0, 600, 612, 792];
    const shot = async () => {
      const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
      return (await page.screenshot({ clip: { x: box.x, y: box.y, width: 612, height: 792 - top[1] } })).toString('base64');
    };
    const shownGrey = async (png, rect) => {
      const { width, data } = await pngPixels(page, png);
      let sum = 0;
      let n = 0;
      for (let y = Math.round(792 - rect[3]); y < Math.round(792 - rect[1]); y++)
        for (let x = Math.round(rect[0]); x < Math.round(rect[2]); x++, n++) {
          const i = (y * width + x) * 4;
          sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
        }
      return sum / n;
    };
    const before = await shot();
    await openRedactFromToolsList(page);
    await drag(page, [drawn[0], drawn[3]], [drawn[2], drawn[1]]);
    await page.locator('[data-annotation-type="redaction"]').waitFor();
    await until(() => named(sent, 'add_redaction_annotation').length >= 1);
    const made = named(sent, 'add_redaction_annotation');
    assert.equal(made.length, 1, 'one mark');
    const mark = made[0].rect;
    const inner = [mark[0] + 3, mark[1] + 3, mark[2] - 3, mark[3] - 3];
    await page.mouse.move(5, 5);
    await settle(page);
    const bare = await shownGrey(before, inner);
    const marked = await shownGrey(await shot(), inner);
    await page.screenshot({ path: join(screens, 'redact-mark-outline.png') });
    const saved = await save(page, 'marked.pdf');
    const peers = {
      pdftoppm: meanGrey(saved, inner, 792, dir, 'marked-pdftoppm', 0),
      original: meanGrey(file, inner, 792, dir, 'unmarked-pdftoppm', 0),
    };
    for (const [name, pdf] of [['mutool', saved], ['mutoolOriginal', file]]) {
      execFileSync('mutool', ['draw', '-q', '-r', '100', '-c', 'gray', '-o', join(dir, `${name}.pgm`), pdf, '1']);
      peers[name] = pgmMeanGrey(join(dir, `${name}.pgm`), inner, 792, 0);
    }
    // The pointer on the mark shows the box that applying leaves.
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    await page.mouse.move(box.x + (mark[0] + mark[2]) / 2, box.y + 792 - (mark[1] + mark[3]) / 2);
    await page.waitForTimeout(300);
    const hovered = await shownGrey(await shot(), inner);
    await page.screenshot({ path: join(screens, 'redact-mark-hovered.png') });
    t.diagnostic(`mean grey inside the mark: shown ${bare.toFixed(1)} before, ${marked.toFixed(1)} marked, ${hovered.toFixed(1)} under the pointer; ${JSON.stringify(peers)}`);
    assert.ok(Math.abs(peers.pdftoppm - peers.original) < 3, 'pdftoppm leaves the inside of the mark as it was');
    assert.ok(Math.abs(peers.mutool - peers.mutoolOriginal) < 3, 'mutool leaves the inside of the mark as it was');
    assert.ok(Math.abs(marked - bare) < 3, `the page view leaves it as it was too (${bare.toFixed(1)} -> ${marked.toFixed(1)})`);
    assert.ok(hovered < bare - 60, `under the pointer the box shows (${hovered.toFixed(1)})`);
  });

  test("a received mark without an appearance: its outline in its /C, its /IC only under the pointer, as mutool draws it", async (t) => {
    const rect = [250, 620, 350, 660];
    // An indirect mark (mutool draws only those without an appearance),
    // added by pikepdf.
    const file = fixture(LINES);
    execFileSync('/usr/bin/python3', [
      '-c',
      `import sys, pikepdf
from pikepdf import Array, Dictionary, Name
pdf = pikepdf.open(sys.argv[1], allow_overwriting_input=True)
mark = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Redact, F=4, Rect=Array([${rect.join(', ')}]), C=Array([1, 0, 0]), IC=Array([0, 0, 1])))
pdf.pages[0].obj.Annots = Array([mark])
pdf.save(sys.argv[1])`,
      file,
    ]);
    const { page } = await open(file);
    const mark = page.locator('[data-annotation-type="redaction"]');
    await mark.waitFor();
    await page.mouse.move(2, 2);
    const look = () => mark.evaluate((el) => [getComputedStyle(el).stroke, getComputedStyle(el).fill, getComputedStyle(el).fillOpacity]);
    assert.deepEqual(await look(), ['rgb(255, 0, 0)', 'rgb(0, 0, 255)', '0'], 'a red outline, not filled');
    // Red and blue pixels over the mark's box, of pdftoppm's and mutool's
    // pictures and of what the user sees: pixels are points here (72 dpi,
    // and the page view at zoom 1).
    const tally = (at) => {
      let red = 0;
      let blue = 0;
      for (let y = 792 - rect[3] - 2; y < 792 - rect[1] + 2; y++)
        for (let x = rect[0] - 2; x < rect[2] + 2; x++) {
          const [r, g, b] = at(x, y);
          // A one-point line between two pixel rows shows half strength.
          if (r > 180 && g < 160 && b < 160) red++;
          if (b > 180 && r < 150 && g < 150) blue++;
        }
      return { red, blue };
    };
    const counts = {};
    execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-singlefile', file, join(dir, 'received-pdftoppm')]);
    const poppler = readPpm(join(dir, 'received-pdftoppm.ppm'));
    counts.pdftoppm = tally(poppler.at);
    execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', join(dir, 'received-mutool.ppm'), file, '1']);
    const mupdf = readPpm(join(dir, 'received-mutool.ppm'));
    counts.mutool = tally(mupdf.at);
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    // The page's upper part as the user sees it.
    const seen = async () => {
      const { width, data } = await pngPixels(page, (await page.screenshot({ clip: { x: box.x, y: box.y, width: 612, height: 300 } })).toString('base64'));
      return (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
    };
    counts.shown = tally(await seen());
    await page.screenshot({ path: join(screens, 'redact-received-mark.png') });
    await page.mouse.move(box.x + (rect[0] + rect[2]) / 2, box.y + 792 - (rect[1] + rect[3]) / 2);
    await page.waitForTimeout(300);
    counts.hovered = tally(await seen());
    await page.screenshot({ path: join(screens, 'redact-received-mark-hovered.png') });
    t.diagnostic(`red and blue pixels over the received mark: ${JSON.stringify(counts)}`);
    // mutool draws the outline; pdftoppm draws nothing of a mark without an
    // appearance; neither fills it.
    for (const who of ['mutool', 'shown']) assert.ok(counts[who].red > 100, `${who} draws the red outline (${counts[who].red})`);
    for (const who of ['pdftoppm', 'mutool', 'shown']) assert.equal(counts[who].blue, 0, `${who} draws no blue inside`);
    assert.ok(counts.hovered.blue > 1000, `under the pointer the blue it leaves once applied shows (${counts.hovered.blue})`);
  });

  for (const [name, options] of [
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`the panel with unapplied marks and the dashed marks (${name})`, async () => {
      const { page } = await open(fixture(LINES), options);
      await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('add_redaction_annotation', { pageIndex: 0, rect: [90, 695, 160, 712] }));
      await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('add_redaction_annotation', { pageIndex: 0, rect: [90, 635, 140, 652] }));
      await page.evaluate(() => window.__folivane_test__.annotations.refetch());
      await openRedactFromToolsList(page, name === 'ar' ? 'تنقيح' : 'Redact');
      await panel(page).getByTestId('redact-drafts').waitFor();
      await page.locator('[data-annotation-type="redaction"]').nth(1).waitFor();
      await page.screenshot({ path: join(screens, `redact-panel-marks-${name}.png`) });
    });
  }
});
