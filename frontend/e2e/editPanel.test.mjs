// Adding content from the edit panel against the real core over the loopback
// bridge, in Debian's chromium: text boxes, stamps and images placed with
// one click, notes from the selection toolbar and in note mode, and the
// selected annotation's card. Saved files are read back with qpdf, poppler
// and mutool.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { pngBytes } from './pngs.mjs';
import { writeTextPdf } from './textPdfs.mjs';
import { writeScannedPdf } from './scanPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';
// An A4 page: 842 points high.
const A4 = [595, 842];

function readPpm(path) {
  const buf = readFileSync(path);
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[at]))) at++;
    const start = at;
    while (!/\s/.test(String.fromCharCode(buf[at]))) at++;
    fields.push(buf.subarray(start, at).toString('latin1'));
  }
  return { width: Number(fields[1]), height: Number(fields[2]), data: buf.subarray(at + 1) };
}

// Pixels of the page drawn at 72 dpi inside [x0, y0, x1, y1] (points, y
// upwards) that pass the test given [r, g, b].
function countPixels(pdf, rect, pass, dir, name) {
  const out = join(dir, `${name}.ppm`);
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', out, pdf, '1']);
  const img = readPpm(out);
  let n = 0;
  for (let py = Math.max(0, Math.round(img.height - rect[3])); py < Math.min(img.height, Math.round(img.height - rect[1])); py++) {
    for (let px = Math.max(0, Math.round(rect[0])); px < Math.min(img.width, Math.round(rect[2])); px++) {
      const i = (py * img.width + px) * 3;
      if (pass([img.data[i], img.data[i + 1], img.data[i + 2]])) n++;
    }
  }
  return n;
}

const qpdfObjects = (file) =>
  Object.values(JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', file], { encoding: 'utf8' })).qpdf[1]).map((o) => o.value);
const annotsOf = (file, subtype) => qpdfObjects(file).filter((v) => v && v['/Subtype'] === subtype);

describe('adding content from the edit panel over the bridge', { skip }, () => {
  let app, home, browser, dir, file, otherFile, firstPng, secondPng;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    file = writeTextPdf(join(dir, 'content.pdf'), [{ items: [{ text: 'Words to comment on', x: 72, y: 600, size: 18 }] }], A4);
    otherFile = writeTextPdf(join(dir, 'other.pdf'), [{ items: [{ text: 'Another document', x: 72, y: 600, size: 18 }] }], A4);
    firstPng = join(dir, 'first.png');
    secondPng = join(dir, 'second.png');
    writeFileSync(firstPng, pngBytes(120, 90));
    writeFileSync(secondPng, pngBytes(64, 48));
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

  const openInPage = async (path, { zoom = 1, dark = false, language = null } = {}) => {
    const page = await tab();
    const sent = [];
    page.on('request', (r) => {
      const m = /\/invoke\/([a-z_]+)/.exec(r.url());
      if (m) sent.push([m[1], r.postData() ? JSON.parse(r.postData()) : null]);
    });
    await page.addInitScript(
      ([d, lang]) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.clear();
        if (d) localStorage.setItem('folivane.app.settings', JSON.stringify({ themePreference: 'dark' }));
        if (lang) localStorage.setItem('folivane-lang', lang);
      },
      [dark, language],
    );
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 20000 });
    await page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), zoom);
    await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, zoom);
    await page.waitForTimeout(700);
    return { page, sent };
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const argsOf = (call) => call?.[1]?.args ?? call?.[1];
  const named = (sent, name) => sent.filter(([n]) => n === name);
  const settle = (page) => page.waitForTimeout(900);
  const toast = (page) => page.locator('[data-testid="shell-toast"]');
  const editTab = (page) => page.locator('[role="tab"]').nth(1);
  const openEditPanel = async (page) => {
    await editTab(page).click();
    await page.locator('[data-testid="edit-panel"]').waitFor();
  };
  const panel = (page) => page.locator('[data-testid="edit-panel"]');
  // A click at (dx, dy) pixels from the page's top-left corner.
  const clickPage = async (page, dx, dy) => {
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    await page.mouse.click(box.x + dx, box.y + dy);
  };
  const save = async (page, name) => {
    const out = join(dir, name);
    assert.equal(await invoke(page, 'save_pdf', { path: out }), null);
    return out;
  };
  const selected = (page) => page.evaluate(() => window.__folivane_test__.annotations.selectedId);

  test('text box: armed with its toast and card, placed at the click, edited empty to delete it', async () => {
    const { page, sent } = await openInPage(file, { zoom: 2 });
    await openEditPanel(page);
    await panel(page).getByRole('button', { name: 'Insert text box' }).click();
    await toast(page).getByText('Click the page to place a new text box.').waitFor();
    await page.locator('[data-testid="placement-card"]').getByText('Placement mode: Text box').waitFor();
    await clickPage(page, 100, 200);
    const dialog = page.getByRole('dialog', { name: 'New text box' });
    await dialog.waitFor();
    assert.equal(await page.locator('[data-testid="placement-card"]').count(), 0, 'the click disarmed');
    await dialog.locator('[data-testid="textbox-text"]').fill('Hello');
    await page.screenshot({ path: join(screens, 'edit-panel-textbox-dialog.png') });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await toast(page).getByText('New text box added.').waitFor();
    await until(() => named(sent, 'add_free_text_annotation').length >= 1);
    const adds = named(sent, 'add_free_text_annotation');
    assert.equal(adds.length, 1);
    assert.deepEqual(argsOf(adds[0]).rect.map((v) => Math.round(v * 10) / 10), [50, 719.6, 270, 742]);
    assert.equal(argsOf(adds[0]).text, 'Hello');

    // A second click places nothing.
    await clickPage(page, 300, 500);
    await settle(page);
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(named(sent, 'add_free_text_annotation').length, 1);

    const saved = await save(page, 'content-textbox.pdf');
    assert.equal(annotsOf(saved, '/FreeText').length, 1, 'one /FreeText');
    const bbox = execFileSync('pdftotext', ['-bbox', saved, '-'], { encoding: 'utf8' });
    const m = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Hello<\/word>/.exec(bbox);
    assert.ok(m, 'pdftotext finds the text box text');
    const [x0, y0, x1, y1] = m.slice(1).map(Number);
    assert.ok(x0 >= 50 && x1 <= 270 && 842 - y1 >= 719.6 && 842 - y0 <= 742, `"Hello" at ${[x0, y0, x1, y1]} lies in the box`);

    // Edit it to only spaces: it goes.
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1);
    await page.locator('[data-annotation-type="freetext"]').click();
    await page.locator('[data-testid="selection-card"]').getByRole('button', { name: 'Edit text' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit text box' });
    await edit.waitFor();
    assert.equal(await edit.locator('[data-testid="textbox-text"]').inputValue(), 'Hello');
    await edit.locator('[data-testid="textbox-text"]').fill('   ');
    await edit.getByRole('button', { name: 'Save' }).click();
    await toast(page).getByText('Text box deleted.').waitFor();
    assert.equal(annotsOf(await save(page, 'content-textbox-gone.pdf'), '/FreeText').length, 0);

    // A new box of spaces sends nothing.
    await panel(page).getByRole('button', { name: 'Insert text box' }).click();
    await clickPage(page, 100, 100);
    await page.getByRole('dialog', { name: 'New text box' }).locator('[data-testid="textbox-text"]').fill('   ');
    await page.getByRole('dialog', { name: 'New text box' }).getByRole('button', { name: 'Save' }).click();
    await settle(page);
    assert.equal(named(sent, 'add_free_text_annotation').length, 1, 'still only the first box');
  });

  test('stamp: pressing twice disarms, another name arms, the corner click places it there; a mark takes no armed click', async () => {
    const { page, sent } = await openInPage(file, { zoom: 2 });
    await openEditPanel(page);
    const place = panel(page).getByRole('button', { name: 'Place stamp' });
    await place.click();
    await page.locator('[data-testid="placement-card"]').waitFor();
    await place.click();
    assert.equal(await page.locator('[data-testid="placement-card"]').count(), 0, 'the second press disarms');
    await panel(page).locator('[data-testid="stamp-select"]').selectOption('Draft');
    await place.click();
    await page.locator('[data-testid="placement-card"]').getByText('Placement mode: Stamp').waitFor();
    await toast(page).getByText('Click the page to place the stamp.').waitFor();
    assert.equal(await page.locator('.canvas-column.placing').count(), 1, 'the crosshair class is on');
    await clickPage(page, 1, 1);
    await toast(page).getByText('Stamp placed.').waitFor();
    await until(() => named(sent, 'add_stamp_annotation').length >= 1);
    const stamps = named(sent, 'add_stamp_annotation');
    assert.equal(stamps.length, 1);
    assert.equal(argsOf(stamps[0]).name, 'Draft');
    assert.deepEqual(argsOf(stamps[0]).rect.map((v) => Math.round(v * 10) / 10), [0, 792, 160, 842]);
    const saved = await save(page, 'content-stamp.pdf');
    const inCorner = countPixels(saved, [0, 792, 160, 842], ([r, g, b]) => r + g + b < 600, dir, 'stamp-corner');
    const elsewhere = countPixels(saved, [200, 700, 595, 842], ([r, g, b]) => r + g + b < 600, dir, 'stamp-elsewhere');
    console.log(`stamp: ${inCorner} inked pixels in the corner, ${elsewhere} beside it`);
    assert.ok(inCorner > 200 && elsewhere === 0, 'mutool draws the stamp in the corner only');

    // Armed again, a click over the stamp places a new one and selects nothing.
    await place.click();
    await page.locator('[data-annotation-type="stamp"]').first().waitFor();
    const mark = await page.locator('[data-annotation-type="stamp"]').first().boundingBox();
    await page.mouse.click(mark.x + mark.width / 2, mark.y + mark.height / 2);
    await until(() => named(sent, 'add_stamp_annotation').length >= 2);
    await settle(page);
    assert.equal(named(sent, 'add_stamp_annotation').length, 2, 'the armed click went to the placement');
    assert.equal(await selected(page), null, 'and not to the mark');
  });

  test('image: placed from the picker and selected; replaced; a cancelled picker sends nothing', async () => {
    const { page, sent } = await openInPage(file);
    await openEditPanel(page);
    await panel(page).getByRole('button', { name: 'Place image', exact: true }).click();
    await toast(page).getByText('Click the page to select and place an image.').waitFor();
    await app.hook('dialogs', [firstPng]);
    await clickPage(page, 300, 300);
    await toast(page).getByText('Image placed!').waitFor();
    await until(() => named(sent, 'add_image_annotation').length >= 1);
    assert.equal(named(sent, 'add_image_annotation').length, 1);
    await page.waitForFunction(() => window.__folivane_test__.annotations.selectedId !== null);
    const listed = await invoke(page, 'get_annotations', { pageIndex: 0 });
    const image = listed.find((a) => a.annotation_type === 'stamp' && a.name === 'Image');
    assert.equal(await selected(page), image.id, 'the new image is the selection');
    const card = page.locator('[data-testid="selection-card"]');
    await card.getByRole('button', { name: 'Replace image' }).waitFor();
    assert.equal(await card.locator('[data-testid="annotation-colours"]').count(), 0, 'no colour row for an image');
    await page.screenshot({ path: join(screens, 'edit-panel-image-selected.png') });
    await app.hook('dialogs', [secondPng]);
    await card.getByRole('button', { name: 'Replace image' }).click();
    await toast(page).getByText('Image replaced.').waitFor();
    await until(() => named(sent, 'replace_annotation_image').length >= 1);
    assert.equal(named(sent, 'replace_annotation_image').length, 1);
    const saved = await save(page, 'content-image.pdf');
    const list = execFileSync('pdfimages', ['-list', saved], { encoding: 'utf8' });
    console.log(list);
    assert.match(list, /\s64\s+48\s/);
    assert.doesNotMatch(list, /\s120\s+90\s/, 'the first image is gone');

    await panel(page).getByRole('button', { name: 'Place image', exact: true }).click();
    await app.hook('dialogs', [null]);
    await clickPage(page, 200, 200);
    await settle(page);
    assert.equal(named(sent, 'add_image_annotation').length, 1, 'a cancelled picker places nothing');
  });

  test('"Add comment" from the selection toolbar: Cancel sends nothing, Save places it at the selection', async () => {
    const { page, sent } = await openInPage(file);
    const selectWord = async () => {
      const span = await page.locator('[data-span-index="0"]').boundingBox();
      await page.mouse.move(span.x + 1, span.y + span.height / 2);
      await page.mouse.down();
      await page.mouse.move(span.x + span.width - 1, span.y + span.height / 2, { steps: 5 });
      await page.mouse.up();
      await page.locator('[data-testid="selection-toolbar"]').waitFor();
    };
    await selectWord();
    await page.locator('[data-testid="selection-toolbar"]').getByRole('button', { name: 'Add comment' }).click();
    let dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await settle(page);
    assert.equal(named(sent, 'add_comment_annotation').length, 0, 'Cancel places nothing');

    await selectWord();
    const spans = await invoke(page, 'get_page_text_spans', { pageIndex: 0 });
    await page.locator('[data-testid="selection-toolbar"]').getByRole('button', { name: 'Add comment' }).click();
    dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.locator('[data-testid="note-text"]').fill('See this');
    await page.screenshot({ path: join(screens, 'edit-panel-note-dialog.png') });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await until(() => named(sent, 'add_comment_annotation').length >= 1);
    await settle(page);
    const adds = named(sent, 'add_comment_annotation');
    assert.equal(adds.length, 1);
    const a = argsOf(adds[0]);
    assert.equal(a.text, 'See this');
    const saved = await save(page, 'content-comment.pdf');
    const [note] = annotsOf(saved, '/Text');
    assert.ok(note, 'one note');
    assert.match(JSON.stringify(note['/Contents']), /See this/);
    const first = spans[0]?.rect ?? spans[0];
    console.log('note at', a.x, a.y, '/Rect', note['/Rect'], 'first span', JSON.stringify(first));
    assert.deepEqual(note['/Rect'].map(Math.round), [Math.round(a.x), Math.round(a.y), Math.round(a.x) + 24, Math.round(a.y) + 24]);
    // The selection's top-right corner: the right end and the top of the words.
    assert.ok(a.x > 200 && Math.abs(a.y - 600) < 20, `at the selection's corner (${a.x}, ${a.y})`);
  });

  test('note mode on a scanned page: a click on its picture opens the note and selects no image', async () => {
    const scan = writeScannedPdf(join(dir, 'scan.pdf'), 1);
    const { page, sent } = await openInPage(scan);
    await page.locator('[data-annotation-type]').first().waitFor({ timeout: 20000 });
    await page.locator('[data-rail="comment"]').click();
    await page.locator('[data-note-mode="on"]').waitFor();
    await clickPage(page, 300, 400);
    const dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.waitFor({ timeout: 10000 });
    assert.equal(await selected(page), null, 'the picture is not selected');
    await dialog.locator('[data-testid="note-text"]').fill('On the scan');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await until(() => named(sent, 'add_comment_annotation').length >= 1);
    await settle(page);
    assert.equal(argsOf(named(sent, 'add_comment_annotation')[0]).text, 'On the scan');
    const [note] = annotsOf(await save(page, 'scan-note.pdf'), '/Text');
    assert.match(JSON.stringify(note?.['/Contents']), /On the scan/);
    await page.screenshot({ path: join(screens, 'note-on-scan.png') });
  });

  test('note mode: nothing while text is selected; a click opens the note; empty sends nothing; the card edits it', async () => {
    const { page, sent } = await openInPage(file);
    await page.locator('[data-rail="comment"]').click();
    await page.locator('[data-note-mode="on"]').waitFor();
    // A click while text is selected: nothing opens.
    await page.keyboard.press('Control+a');
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    await page.evaluate(([x, y]) => {
      document.querySelector('.page-box[data-page-index="0"] canvas').dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: x, clientY: y }));
    }, [box.x + 300, box.y + 600]);
    await settle(page);
    assert.equal(await page.getByRole('dialog').count(), 0, 'no dialog while text is selected');
    await page.evaluate(() => window.getSelection().removeAllRanges());

    // An empty new note is dropped.
    await clickPage(page, 300, 600);
    let dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await settle(page);
    assert.equal(named(sent, 'add_comment_annotation').length, 0);

    await page.locator('[data-rail="comment"]').click();
    await clickPage(page, 300, 600);
    dialog = page.getByRole('dialog', { name: 'Add comment' });
    await dialog.locator('[data-testid="note-text"]').fill('Check this');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await until(() => named(sent, 'add_comment_annotation').length >= 1);
    await settle(page);
    const adds = named(sent, 'add_comment_annotation');
    assert.equal(adds.length, 1);
    assert.deepEqual([argsOf(adds[0]).x, argsOf(adds[0]).y].map(Math.round), [300, 242]);
    assert.equal(argsOf(adds[0]).text, 'Check this');

    // The comments card of the tools panel edits it to nothing.
    if ((await page.locator('[data-testid="comments-card"]').count()) === 0) await page.locator('[role="tab"]').first().click();
    const card = page.locator('[data-testid="comments-card"]');
    await card.getByText('Check this').waitFor();
    await card.getByRole('button', { name: 'Edit comment' }).click();
    dialog = page.getByRole('dialog', { name: 'Edit comment' });
    assert.equal(await dialog.locator('[data-testid="note-text"]').inputValue(), 'Check this');
    await dialog.locator('[data-testid="note-text"]').fill('');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await until(() => named(sent, 'update_annotation_contents').length >= 1);
    await settle(page);
    const updates = named(sent, 'update_annotation_contents');
    assert.equal(updates.length, 1);
    assert.equal(argsOf(updates[0]).contents, '');
  });

  test('the selection card: title and hint, a recolour mutool draws, no colour row for a redaction, delete', async () => {
    const { page, sent } = await openInPage(file);
    await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect: [100, 300, 200, 400], shapeType: 'rectangle', color: [1, 0, 0], strokeWidth: 3 });
    await invoke(page, 'add_redaction_annotation', { pageIndex: 0, rect: [300, 300, 400, 350] });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    await page.locator('[data-annotation-type="square"]').click();
    const card = page.locator('[data-testid="selection-card"]');
    await card.getByText('Rectangle on page 1').waitFor();
    await card.getByText('Drag to move, drag a corner to resize, or nudge with the arrow keys.').waitFor();
    await card.getByRole('button', { name: 'Color #0a66ff' }).click();
    await until(() => named(sent, 'update_annotation_color').length >= 1);
    await settle(page);
    const recolours = named(sent, 'update_annotation_color');
    assert.equal(recolours.length, 1);
    assert.deepEqual(argsOf(recolours[0]).color, [0.039, 0.4, 1]);
    const saved = await save(page, 'content-recoloured.pdf');
    const blue = countPixels(saved, [98, 298, 202, 402], ([r, g, b]) => b > 200 && r < 60 && g > 70 && g < 140, dir, 'recoloured');
    const red = countPixels(saved, [98, 298, 202, 402], ([r, g, b]) => r > 200 && g < 60 && b < 60, dir, 'recoloured-red');
    console.log(`recolour: ${blue} blue and ${red} red border pixels`);
    assert.ok(blue > 200 && red === 0, 'mutool draws the border blue');

    await page.locator('[data-annotation-type="redaction"]').click();
    await card.getByText('Redaction mark on page 1').waitFor();
    assert.equal(await card.locator('[data-testid="annotation-colours"]').count(), 0, 'no colour row for a redaction');
    await card.getByRole('button', { name: 'Delete annotation' }).click();
    await until(() => named(sent, 'delete_annotation').length >= 1);
    await settle(page);
    assert.equal(named(sent, 'delete_annotation').length, 1);
    assert.equal(await page.locator('[data-annotation-type="redaction"]').count(), 0);
    assert.equal(await selected(page), null);
  });

  test('a pending signature is placed by the next click; its stamp takes no colour', async () => {
    const { page, sent } = await openInPage(file);
    await page.evaluate(() =>
      window.__folivane_test__.annotations.placement.setPendingSignature({ type: 'signature', signerName: 'Ada Lovelace', content: 'Ada', fontId: null, strokes: [[[10, 10], [200, 120], [380, 40]]] }),
    );
    await page.locator('.canvas-column.placing').waitFor();
    await clickPage(page, 300, 400);
    await toast(page).getByText('Signature placed!').waitFor();
    await until(() => named(sent, 'add_signature_annotation').length >= 1);
    const sigs = named(sent, 'add_signature_annotation');
    assert.equal(sigs.length, 1);
    const a = argsOf(sigs[0]);
    assert.equal(a.signer, 'Ada Lovelace');
    const today = new Date();
    const local = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    assert.equal(a.date, local, "today's local date");
    assert.equal(a.paths.length, 1);
    assert.equal(await page.locator('.canvas-column.placing').count(), 0, 'placed once, then gone');
    await page.locator('[data-annotation-type="stamp"]').click();
    const card = page.locator('[data-testid="selection-card"]');
    await card.getByText('Signature on page 1').waitFor();
    assert.equal(await card.locator('[data-testid="annotation-colours"]').count(), 0, 'no colour row for a signature');
  });

  test('another tab becoming active drops an armed stamp', async () => {
    const { page, sent } = await openInPage(file);
    await openEditPanel(page);
    await panel(page).getByRole('button', { name: 'Place stamp' }).click();
    await page.locator('[data-testid="placement-card"]').waitFor();
    await app.hook('emit', { event: 'open-file', payload: otherFile });
    await page.waitForFunction(() => (window.__folivane_test__?.tabs?.snapshot().tabs.length ?? 0) === 2, null, { timeout: 20000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor();
    await page.waitForTimeout(800);
    await clickPage(page, 200, 200);
    await settle(page);
    assert.equal(named(sent, 'add_stamp_annotation').length, 0, "the second document's click places nothing");
  });

  // The panel with its cards, in the light and dark themes and in Arabic.
  for (const [name, options] of [
    ['light', {}],
    ['dark', { dark: true }],
    ['ar', { language: 'ar' }],
  ]) {
    test(`screenshots of the placement and selection cards (${name})`, async () => {
      const { page } = await openInPage(file, options);
      await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect: [100, 300, 200, 400], shapeType: 'rectangle', color: [1, 0, 0], strokeWidth: 3 });
      await page.evaluate(() => window.__folivane_test__.annotations.refetch());
      await editTab(page).click();
      await page.locator('[data-testid="edit-panel"] [data-testid="stamp-select"]').waitFor();
      await page.locator('[data-testid="edit-panel"] [data-testid="stamp-select"]').selectOption('Draft');
      await page.locator('[data-testid="edit-panel"] .add-content button').last().click();
      await page.locator('[data-testid="placement-card"]').waitFor();
      await page.waitForTimeout(2800);
      await page.screenshot({ path: join(screens, `edit-panel-placement-${name}.png`) });
      await page.locator('[data-testid="placement-card"] button').click();
      await page.locator('[data-annotation-type="square"]').click();
      await page.locator('[data-testid="selection-card"]').waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screens, `edit-panel-selection-${name}.png`) });
    });
  }
});
