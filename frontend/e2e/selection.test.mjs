// Selecting marks and page images on the page against the real core over the
// loopback bridge, in Debian's chromium: the frame's drags and handles, the
// arrow-key nudges (one command and one undo step per burst), deletion that
// never reaches the page, and moves that keep a mark on the page. Saved
// files are read back with qpdf and mutool.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { pngBytes } from './pngs.mjs';
import { writeTextPdf } from './textPdfs.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// Holds `key` for `ms` as a real held key does: pressed and released from
// here, its repeats every `every` ms from a timer inside the page. A real
// key repeats in the X server, beside this process; repeats sent from here
// would stop whenever this process is held up under load, and a gap longer
// than the page's nudge merge would end the hold in the middle. The timer
// starts on the page's own sight of the press, so no round trip from here
// comes between the press and its repeats either. Answers the longest gap
// the page saw between two presses, and how many repeats it sent.
async function holdKey(page, key, ms, every = 33) {
  await page.evaluate(
    ([key, ms, every]) => {
      window.__heldKey = new Promise((done) => {
        const onPress = (e) => {
          if (e.key !== key || e.repeat) return;
          window.removeEventListener('keydown', onPress, true);
          const start = performance.now();
          let last = start;
          let longest = 0;
          let repeats = 0;
          const repeat = () => {
            const now = performance.now();
            longest = Math.max(longest, now - last);
            last = now;
            if (now - start >= ms) return done({ longest, repeats });
            (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, code: key, repeat: true, bubbles: true, cancelable: true, composed: true }));
            repeats++;
            setTimeout(repeat, every);
          };
          setTimeout(repeat, every);
        };
        window.addEventListener('keydown', onPress, true);
      });
    },
    [key, ms, every],
  );
  await page.keyboard.down(key);
  const gaps = await page.evaluate(() => window.__heldKey);
  await page.keyboard.up(key);
  return gaps;
}

// A letter page drawing the PNG in its middle, through img2pdf.
function writeImagePdf(dir) {
  const png = join(dir, 'picture.png');
  const pdf = join(dir, 'picture.pdf');
  writeFileSync(png, pngBytes(300, 200));
  execFileSync('img2pdf', ['--pagesize', 'Letter', '--imgsize', '3inx2in', '-o', pdf, png]);
  return pdf;
}

// A scan as our OCR leaves it: one grey picture over the whole letter page
// and, over it, a line of invisible text (render mode 3), each word set in
// the size of its box and stretched to its width with Tz.
function writeOcrScanPdf(path) {
  const words = [
    ['The', 72, 36, 130],
    ['quick', 111, 44, 104],
    ['brown', 160, 50, 118],
    ['fox', 215, 26, 120],
  ];
  const layer = words.map(([w, x, width, tz]) => `/PdfOcrFont 12 Tf 1 0 0 1 ${x} 600 Tm ${tz} Tz (${w}) Tj`).join('\n');
  const content = `q 612 0 0 792 0 0 cm /Im0 Do Q\nBT 3 Tr\n${layer}\nET`;
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> /Font << /PdfOcrFont 6 0 R >> >> /Contents 5 0 R >>';
  objects[4] = '<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n\xe0\xe0\xe0\xe0\nendstream';
  objects[5] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  objects[6] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

// A picture drawn 300 × 200 at (100, 400) through a clip of 100 × 80 at
// (150, 450), and a note without an appearance over (350, 400)-(550, 600),
// which shows as its 20-point icon at that box's upper-left corner.
function writeClippedPdf(path) {
  const content = 'q 150 450 100 80 re W n q 300 0 0 200 100 400 cm /Im0 Do Q Q';
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R /Annots [6 0 R] >>';
  objects[4] = '<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n\x40\x90\x90\x40\nendstream';
  objects[5] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  objects[6] = '<< /Type /Annot /Subtype /Text /Rect [350 400 550 600] /Contents (A note) /C [1 0.8 0] >>';
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

describe('selecting marks over the bridge', { skip }, () => {
  let app, home, browser, dir, textFile, imageFile, scanFile, clippedFile;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    textFile = writeTextPdf(join(dir, 'marks.pdf'), [
      { items: [{ text: 'A page with a rectangle on it', x: 72, y: 700, size: 18 }] },
      { items: [{ text: 'The second page stays', x: 72, y: 700, size: 18 }] },
    ]);
    imageFile = writeImagePdf(dir);
    scanFile = writeOcrScanPdf(join(dir, 'scan.pdf'));
    clippedFile = writeClippedPdf(join(dir, 'clipped.pdf'));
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

  // The page, with every command it sends recorded as [name, arguments].
  const openInPage = async (path) => {
    const page = await tab();
    const sent = [];
    page.on('request', (r) => {
      const m = /\/invoke\/([a-z_]+)/.exec(r.url());
      if (m) sent.push([m[1], r.postData() ? JSON.parse(r.postData()) : null]);
    });
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 20000 });
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1);
    await page.waitForTimeout(800);
    return { page, sent };
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const argsOf = (call) => call?.[1]?.args ?? call?.[1];
  const named = (sent, name) => sent.filter(([n]) => n === name);
  const selected = (page) => page.evaluate(() => window.__folivane_test__.annotations.selectedId);
  const settle = (page) => page.waitForTimeout(900);
  const boxOf = async (page, selector) => {
    const b = await page.locator(selector).boundingBox();
    assert.ok(b, `${selector} is on screen`);
    return b;
  };
  const addRectangle = async (page, rect) => {
    await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect, shapeType: 'rectangle', color: [1, 0, 0], strokeWidth: 1.5 });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    await page.waitForTimeout(200);
    const listed = await invoke(page, 'get_annotations', { pageIndex: 0 });
    return listed[listed.length - 1].id;
  };

  test('a rectangle: select, frame, a click-sized drag, a resize and Delete', async () => {
    const { page, sent } = await openInPage(textFile);
    const id = await addRectangle(page, [100, 400, 120, 420]);
    await page.locator(`[data-annotation-id="${id}"]`).click();
    assert.equal(await selected(page), id);
    assert.equal(await page.locator('[data-testid="tool-panel"]').getAttribute('data-panel'), 'edit', 'a selected rectangle opens the edit panel');
    await page.locator('[data-handle="nw"]').waitFor();
    await page.screenshot({ path: join(screens, 'selection-rectangle.png') });

    // A 2 px drag on the frame is a click: nothing is sent.
    let b = await boxOf(page, '.annotation-frame');
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + 2, b.y + b.height / 2);
    await page.mouse.up();
    await settle(page);
    assert.equal(named(sent, 'update_annotation_rect').length, 0);
    assert.equal(await selected(page), id, 'the ignored drag keeps the selection');

    // From "nw" far to the right: the rectangle stops 4 points wide.
    b = await boxOf(page, '[data-handle="nw"]');
    await page.mouse.move(b.x + 4, b.y + 4);
    await page.mouse.down();
    await page.mouse.move(b.x + 150, b.y + 4, { steps: 5 });
    await page.mouse.move(b.x + 400, b.y + 4, { steps: 5 });
    await page.mouse.up();
    await until(() => named(sent, 'update_annotation_rect').length >= 1);
    await settle(page);
    const resized = named(sent, 'update_annotation_rect');
    assert.equal(resized.length, 1);
    const [x0, y0, x1, y1] = argsOf(resized[0]).rect;
    assert.ok(Math.abs(x1 - x0 - 4) < 1e-6, `width ${x1 - x0}`);
    assert.ok(Math.abs(y1 - y0 - 20) < 1e-6, `height ${y1 - y0}`);
    assert.equal(await selected(page), id, 'the click after the drag is ignored');

    // Delete, held: the mark goes, the selection clears, the page stays.
    await page.keyboard.down('Delete');
    for (let i = 0; i < 5; i++) {
      await page.waitForTimeout(60);
      await page.keyboard.down('Delete');
    }
    await page.keyboard.up('Delete');
    await page.keyboard.press('Delete');
    await until(() => named(sent, 'delete_annotation').length >= 1);
    await settle(page);
    assert.equal(named(sent, 'delete_annotation').length, 1);
    assert.equal(await selected(page), null);
    assert.deepEqual(await invoke(page, 'get_annotations', { pageIndex: 0 }), []);
    const saved = join(dir, 'marks-deleted.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    assert.equal(execFileSync('qpdf', ['--show-npages', saved], { encoding: 'utf8' }).trim(), '2', 'no page was deleted');
  });

  test('a recolour right after a delete changes the mark the user chose', async () => {
    const { page } = await openInPage(textFile);
    const a = await addRectangle(page, [100, 400, 140, 440]);
    const b = await addRectangle(page, [300, 400, 340, 440]);
    assert.deepEqual([a, b], ['annot-p0-0', 'annot-p0-1']);
    await page.locator(`[data-annotation-id="${a}"]`).click();
    // Delete, then at once (before the deletion has answered) choose the
    // other rectangle and recolour it.
    await page.evaluate(
      ([other]) => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }));
        window.__folivane_test__.annotations.select(other);
        return window.__folivane_test__.annotations.recolour([0, 0, 1]);
      },
      [b],
    );
    await settle(page);
    const saved = join(dir, 'marks-recoloured.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', saved], { encoding: 'utf8' }));
    const annots = Object.values(json.qpdf[1])
      .map((o) => o.value)
      .filter((v) => v && v['/Subtype'] === '/Square');
    assert.equal(annots.length, 1, 'one rectangle is left');
    assert.deepEqual(annots[0]['/Rect'].map(Math.round), [300, 400, 340, 440], 'the one left is the second');
    assert.deepEqual(annots[0]['/C'], [0, 0, 1], 'and it took the new colour');
  });

  // Each kind the core makes, as its listing names it: which ones get a
  // frame to move (a highlight is selected without one).
  test('the kinds the core lists: movable ones get a frame', async () => {
    const { page } = await openInPage(textFile);
    const kinds = [
      ['add_shape_annotation', { rect: [60, 100, 100, 140], shapeType: 'rectangle', color: [1, 0, 0], strokeWidth: 1 }, 'square', true],
      ['add_shape_annotation', { rect: [120, 100, 160, 140], shapeType: 'circle', color: [0, 1, 0], strokeWidth: 1 }, 'circle', true],
      ['add_ink_annotation', { paths: [[[200, 100], [230, 130], [240, 110]]], color: [0, 0, 1], width: 2 }, 'ink', true],
      ['add_redaction_annotation', { rect: [260, 100, 300, 140] }, 'redaction', true],
      ['add_highlight_annotation', { rects: [[320, 100, 380, 115]], color: [1, 1, 0] }, 'highlight', false],
    ];
    for (const [command, args] of kinds) await invoke(page, command, { pageIndex: 0, ...args });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    const listed = await invoke(page, 'get_annotations', { pageIndex: 0 });
    assert.deepEqual(
      listed.map((a) => a.annotation_type),
      kinds.map((k) => k[2]),
    );
    for (const [i, [, , type, movable]] of kinds.entries()) {
      const id = listed[i].id;
      await page.locator(`[data-annotation-id="${id}"]`).click();
      assert.equal(await selected(page), id, `${type} is selected`);
      assert.equal(await page.locator(`[data-selection-frame="${id}"]`).count(), movable ? 1 : 0, `${type} frame`);
    }
  });

  test('a note selects no frame and opens no edit panel', async () => {
    const { page } = await openInPage(textFile);
    await invoke(page, 'add_comment_annotation', { pageIndex: 0, x: 300, y: 300, text: 'a note' });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    const [note] = await invoke(page, 'get_annotations', { pageIndex: 0 });
    assert.equal(note.annotation_type, 'text');
    await page.locator(`[data-annotation-id="${note.id}"]`).click();
    assert.equal(await selected(page), null);
    assert.notEqual(await page.locator('[data-testid="tool-panel"]').getAttribute('data-panel'), 'edit');
  });

  test('a page image: arrow nudges in one step per burst under the answered index', async () => {
    const { page, sent } = await openInPage(imageFile);
    await page.locator('[data-annotation-id^="pageimage:0:"]').first().waitFor({ timeout: 10000 });
    const [first] = await invoke(page, 'list_page_images', { pageIndex: 0 });
    await page.locator(`[data-annotation-id="pageimage:0:${first.index}"]`).click();
    assert.equal(await selected(page), `pageimage:0:${first.index}`);
    await page.screenshot({ path: join(screens, 'selection-page-image.png') });
    // The picture is the page's own content, no annotation: the card says what goes.
    await page.locator('[data-testid="selection-card"]').getByRole('button', { name: 'Delete image' }).waitFor();

    await page.keyboard.press('ArrowRight');
    await settle(page);
    let moves = named(sent, 'move_page_image');
    assert.equal(moves.length, 1);
    assert.deepEqual(argsOf(moves[0]).rect.map((v, i) => +(v - first.rect[i]).toFixed(3)), [1, 0, 1, 0]);
    const [afterOne] = await invoke(page, 'list_page_images', { pageIndex: 0 });
    assert.equal(await selected(page), `pageimage:0:${afterOne.index}`);

    await page.keyboard.press('Shift+ArrowUp');
    await settle(page);
    moves = named(sent, 'move_page_image');
    assert.equal(moves.length, 2);
    assert.deepEqual(argsOf(moves[1]).rect.map((v, i) => +(v - first.rect[i]).toFixed(3)), [1, 10, 1, 10]);

    // Holding ArrowRight for 3 s: one command, one undo step; the two
    // earlier steps are still there to undo.
    const gaps = await holdKey(page, 'ArrowRight', 3000);
    await settle(page);
    moves = named(sent, 'move_page_image');
    assert.equal(moves.length, 3, `one command for the held key (longest gap between its repeats ${gaps.longest.toFixed(0)} ms over ${gaps.repeats} repeats)`);
    const held = argsOf(moves[2]).rect[0] - argsOf(moves[1]).rect[0];
    assert.ok(held > 20, `the held key moved the image ${held} points`);
    for (let step = 0; step < 3; step++) {
      const h = await invoke(page, 'get_document_history', {});
      assert.equal(h.canUndo, true, `undo step ${step + 1} of 3 is there`);
      await invoke(page, 'undo_document', {});
    }
    const [undone] = await invoke(page, 'list_page_images', { pageIndex: 0 });
    assert.deepEqual(undone.rect.map((v) => +v.toFixed(3)), first.rect.map((v) => +v.toFixed(3)), 'three undos bring the image back');
  });

  // The frame lay around the whole picture, most of it clipped away, and a
  // press there picked it; a note took presses over all of its /Rect.
  test('a clipped picture is framed and picked where it is seen; a note without an appearance where its icon is', async () => {
    const { page } = await openInPage(clippedFile);
    const picture = page.locator('[data-annotation-id="pageimage:0:0"]');
    await picture.waitFor({ timeout: 10000 });
    const pageBox = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    const zoom = await page.evaluate(() => window.__folivane_test__.viewer.zoom);
    // A page box (x, y, width, height, y up) on the screen.
    const shown = ([x, y, w, h]) => ({ x: pageBox.x + x * zoom, y: pageBox.y + (792 - y - h) * zoom, width: w * zoom, height: h * zoom });
    const near = (got, want, what) =>
      assert.ok(['x', 'y', 'width', 'height'].every((k) => Math.abs(got[k] - want[k]) < 2), `${what}: ${JSON.stringify({ got, want })}`);
    near(await picture.boundingBox(), shown([150, 450, 100, 80]), 'the picture is pressed where it is seen');
    // A press where the clip hides the picture picks nothing.
    await page.mouse.click(pageBox.x + 120 * zoom, pageBox.y + (792 - 420) * zoom);
    assert.equal(await selected(page), null);
    await picture.click();
    assert.equal(await selected(page), 'pageimage:0:0');
    near(await page.locator('[data-selection-frame="pageimage:0:0"] .annotation-frame').boundingBox(), shown([150, 450, 100, 80]), 'the frame');
    const [note] = await invoke(page, 'get_annotations', { pageIndex: 0 });
    near(await page.locator(`[data-annotation-id="${note.id}"]`).boundingBox(), shown([350, 580, 20, 20]), 'the note is pressed at its icon');
    await page.screenshot({ path: join(screens, 'selection-clipped-picture.png') });
  });

  test('a scan: a drag over a word selects it in the read and the edit mode; beside the words the picture is picked', async () => {
    const { page } = await openInPage(scanFile);
    const mark = page.locator('[data-annotation-id="pageimage:0:0"]');
    await mark.waitFor({ timeout: 10000 });
    await page.locator('[data-span-index]').first().waitFor({ timeout: 20000 });
    // The word's own box in the text layer, from the characters' range.
    const wordBox = () =>
      page.evaluate(() => {
        for (const span of document.querySelectorAll('.text-layer [data-span-index]')) {
          const node = span.firstChild;
          const at = node?.textContent?.indexOf('brown') ?? -1;
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 5);
          const r = range.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        }
        return null;
      });
    for (const mode of ['read', 'edit']) {
      if (mode === 'edit') {
        await page.keyboard.press('Alt+3');
        await page.waitForFunction(() => document.querySelector('[data-testid="page-text-overlay"]')?.getAttribute('data-interaction') === 'full');
      }
      const word = await wordBox();
      assert.ok(word, 'the word is in the text layer');
      const y = word.y + word.height / 2;
      await page.mouse.move(word.x + 1, y);
      // Under the pointer, the picture shows itself unveiled.
      assert.equal(await mark.evaluate((m) => getComputedStyle(m).fillOpacity), '0', `${mode}: no veil over the picture under the pointer`);
      await page.mouse.down();
      await page.mouse.move(word.x + word.width - 1, y, { steps: 6 });
      await page.mouse.up();
      await page.locator('[data-testid="selection-toolbar"]').waitFor();
      const selection = await page.evaluate(() => window.getSelection().toString());
      assert.match(selection, /^b?rown?$/, `${mode}: the drag selects the word (${JSON.stringify(selection)})`);
      assert.equal(await selected(page), null, `${mode}: the picture under the word is not picked`);
      await page.screenshot({ path: join(screens, `selection-scan-word-${mode}.png`) });
      await page.keyboard.press('Escape');
      await page.mouse.click(word.x + word.width / 2, y + 120);
      await until(async () => (await selected(page)) === 'pageimage:0:0');
      assert.equal(await selected(page), 'pageimage:0:0', `${mode}: a click beside the words picks the picture`);
      // With the picture selected, its frame leaves the words to the text
      // too (the edit panel opened beside the page: the word moved).
      await page.waitForTimeout(500);
      const again = await wordBox();
      await page.mouse.move(again.x + 1, again.y + again.height / 2);
      await page.mouse.down();
      await page.mouse.move(again.x + again.width - 1, again.y + again.height / 2, { steps: 6 });
      await page.mouse.up();
      assert.match(await page.evaluate(() => window.getSelection().toString()), /^b?rown?$/, `${mode}: the word is selected through the frame`);
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.__folivane_test__.annotations.select(null));
    }
  });

  test('a page image dragged far off the page keeps 8 points on it', async () => {
    const { page, sent } = await openInPage(imageFile);
    await page.locator('[data-annotation-id^="pageimage:0:"]').first().waitFor({ timeout: 10000 });
    const mark = page.locator('[data-annotation-id^="pageimage:0:"]').first();
    await mark.click();
    const b = await boxOf(page, '.annotation-frame');
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x - 3000, b.y + 3000, { steps: 10 });
    await page.mouse.up();
    await until(() => named(sent, 'move_page_image').length >= 1);
    await settle(page);
    const moves = named(sent, 'move_page_image');
    assert.equal(moves.length, 1);
    const [x0, y0, x1, y1] = argsOf(moves[0]).rect;
    assert.ok(Math.abs(x1 - 8) < 1e-6 && Math.abs(y1 - 8) < 1e-6, `rect ${[x0, y0, x1, y1]}`);
    const saved = join(dir, 'picture-dragged.pdf');
    assert.equal(await invoke(page, 'save_pdf', { path: saved }), null);
    // The image's matrix as mutool draws it, in device space with y
    // downwards from the page's top (image rows run downwards too).
    const trace = execFileSync('mutool', ['trace', saved], { encoding: 'utf8' });
    const m = /<fill_image[^>]*transform="([^"]+)"/.exec(trace);
    assert.ok(m, trace.slice(0, 400));
    const [a, , , d, e, f] = m[1].split(/\s+/).map(Number);
    const right = Math.max(e, e + a);
    const top = 792 - Math.min(f, f + d);
    assert.ok(Math.abs(right - 8) < 0.01 && Math.abs(top - 8) < 0.01, `transform ${m[1]}: the image's top-right corner at (${right}, ${top})`);
  });
});
