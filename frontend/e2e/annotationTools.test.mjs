// The annotation tools against the real core over the loopback bridge, in
// Debian's chromium: markup of selected text, rectangles and ink with their
// drafts, notes and the comments card, and the placement sizes. Saved files
// are read back with qpdf, mutool and pdftotext.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// Two lines of words, and two more pages for the notes.
const LINES = [
  { text: 'Yellow marks belong over these words', x: 72, y: 700, size: 18 },
  { text: 'and over the second line as well', x: 72, y: 676, size: 18 },
];

// A binary PPM written by mutool, as { width, height, data }.
function readPpm(path) {
  const buf = readFileSync(path);
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[at]))) at++;
    let start = at;
    while (!/\s/.test(String.fromCharCode(buf[at]))) at++;
    fields.push(buf.subarray(start, at).toString('latin1'));
  }
  at++;
  return { width: Number(fields[1]), height: Number(fields[2]), data: buf.subarray(at) };
}

function renderPage(pdf, pageNumber, out) {
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', out, pdf, String(pageNumber)]);
  return readPpm(out);
}

// Mean of one channel inside or outside page rectangles [x0, y0, x1, y1]
// (page points at 72 dpi, y upwards), keeping `margin` pixels away from
// their edges.
function meanChannel(img, rects, inside, channel = 2, margin = 2) {
  let sum = 0;
  let n = 0;
  for (let py = 0; py < img.height; py++) {
    for (let px = 0; px < img.width; px++) {
      const x = px + 0.5;
      const y = img.height - py - 0.5;
      const within = (r, m) => x >= r[0] - m && x <= r[2] + m && y >= r[1] - m && y <= r[3] + m;
      const hit = inside ? rects.some((r) => within(r, -margin)) : !rects.some((r) => within(r, margin));
      if (!hit) continue;
      sum += img.data[(py * img.width + px) * 3 + channel];
      n++;
    }
  }
  return sum / n;
}

const qpdfObjects = (file) =>
  Object.values(JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', file], { encoding: 'utf8' })).qpdf[1]).map((o) => o.value);
const annotsOf = (file, subtype) => qpdfObjects(file).filter((v) => v && v['/Subtype'] === subtype);

describe('annotation tools over the bridge', { skip }, () => {
  let app, home, browser, dir, textFile, notesFile, turnedFile;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    textFile = writeTextPdf(join(dir, 'words.pdf'), [{ items: LINES }]);
    notesFile = writeTextPdf(join(dir, 'notes.pdf'), [{ items: [LINES[0]] }, { items: [{ ...LINES[1], text: 'Page two' }] }, { items: [{ ...LINES[1], text: 'Page three' }] }]);
    turnedFile = writeTextPdf(join(dir, 'turned.pdf'), [
      { items: [{ text: 'Cropped', x: 150, y: 400, size: 24 }], extra: '/CropBox [100 100 500 700]' },
      { items: [{ text: 'Turned', x: 150, y: 400, size: 24 }], extra: '/Rotate 90' },
    ]);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  // Every case loads its page in this one tab, emptied of the case before:
  // a failed test leaves no page behind to answer the next one's requests.
  let tab;
  before(() => {
    tab = reusableTab(browser);
  });

  const openInPage = async (path, zoom = 1) => {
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
    await page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), zoom);
    await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, zoom);
    await page.locator('[data-span-index]').first().waitFor({ timeout: 20000 });
    await page.waitForTimeout(600);
    return { page, sent };
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const argsOf = (call) => call?.[1]?.args ?? call?.[1];
  const named = (sent, name) => sent.filter(([n]) => n === name);
  const aids = (page) => page.evaluate(() => ({ tool: window.__folivane_test__.annotations.tool, active: window.__folivane_test__.annotations.activeCommentIdx }));
  const settle = (page) => page.waitForTimeout(900);
  // Waits until `count` calls of a command were sent (a slow machine may take
  // seconds between the mouse and the request), then a pause for a second one
  // that should not come.
  const sentAfter = async (page, sent, name, count = 1) => {
    const end = Date.now() + 15000;
    while (named(sent, name).length < count && Date.now() < end) await page.waitForTimeout(100);
    await settle(page);
    return named(sent, name);
  };
  const toolIs = (page, tool) => page.waitForFunction((t) => window.__folivane_test__.annotations.tool === t, tool, { timeout: 10000 });
  const save = async (page, name) => {
    const out = join(dir, name);
    assert.equal(await invoke(page, 'save_pdf', { path: out }), null);
    return out;
  };

  // Drags a text selection from the first letter of the first span to the
  // last letter of the span given.
  const selectSpans = async (page, lastSpan) => {
    const first = await page.locator('[data-span-index="0"]').boundingBox();
    const last = await page.locator(`[data-span-index="${lastSpan}"]`).boundingBox();
    await page.mouse.move(first.x + 1, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + last.width / 2, last.y + last.height / 2, { steps: 5 });
    await page.mouse.move(last.x + last.width - 1, last.y + last.height / 2, { steps: 3 });
    await page.mouse.up();
  };

  const chooseTool = async (page, tool) => {
    if (tool === 'highlight') await page.locator('[data-rail="highlight"]').click();
    else {
      await page.locator('[data-rail="more"]').click();
      const label = { strikeout: 'Strike through text', underline: 'Underline text', rectangle: 'Draw a rectangle' }[tool];
      await page.getByRole('menuitem', { name: label }).click();
    }
    await page.waitForFunction((t) => window.__folivane_test__.annotations.tool === t, tool);
    // A drawing tool takes the pointer only once the page has drawn its surface.
    if (tool === 'rectangle') await page.locator('.page-box[data-page-index="0"] [data-testid="annotation-draw-surface"]').waitFor({ timeout: 10000 });
  };

  const before_ = renderPage;

  for (const [tool, command, subtype] of [
    ['highlight', 'add_highlight_annotation', '/Highlight'],
    ['underline', 'add_underline_annotation', '/Underline'],
    ['strikeout', 'add_strikeout_annotation', '/StrikeOut'],
  ]) {
    test(`${tool}: one command over two lines, the tool goes off, one mark after Save, and Ctrl+Z takes it back`, async () => {
      const { page, sent } = await openInPage(textFile);
      const spans = await page.locator('[data-span-index]').count();
      await chooseTool(page, tool);
      await selectSpans(page, spans - 1);
      const calls = await sentAfter(page, sent, command);
      assert.equal(calls.length, 1, `one ${command}`);
      const rects = argsOf(calls[0]).rects;
      assert.ok(rects.length >= 2, `every line's rectangle is sent (${rects.length})`);
      assert.deepEqual(argsOf(calls[0]).color, [1, 1, 0]);
      await toolIs(page, null);
      assert.equal(await page.locator('[data-rail="select"]').getAttribute('aria-pressed'), 'true', 'the rail shows select');
      await page.locator(`[data-annotation-type="${tool}"]`).waitFor();
      if (tool === 'highlight') await page.screenshot({ path: join(screens, 'annotation-highlight.png') });

      const saved = await save(page, `words-${tool}.pdf`);
      const marks = annotsOf(saved, subtype);
      assert.equal(marks.length, 1, `one ${subtype}`);
      assert.equal(marks[0]['/QuadPoints'].length, 8 * rects.length, '8 numbers per rectangle');
      if (tool === 'highlight') {
        assert.equal(marks[0]['/CA'], 0.4);
        const plain = before_(textFile, 1, join(dir, 'plain.ppm'));
        const marked = renderPage(saved, 1, join(dir, 'marked.ppm'));
        const inBefore = meanChannel(plain, rects, true);
        const inAfter = meanChannel(marked, rects, true);
        const outBefore = meanChannel(plain, rects, false);
        const outAfter = meanChannel(marked, rects, false);
        console.log(`mean blue inside ${inBefore.toFixed(1)} -> ${inAfter.toFixed(1)}, outside ${outBefore.toFixed(2)} -> ${outAfter.toFixed(2)}`);
        assert.ok(inBefore - inAfter >= 60, 'yellow over the words');
        assert.ok(Math.abs(outAfter - outBefore) <= 2, 'and nowhere else');
      }
      const text = (f) => execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' });
      assert.equal(text(saved), text(textFile), 'the text is unchanged');

      await page.keyboard.press('Control+z');
      await page.waitForFunction(() => window.__folivane_test__.annotations.all.length === 0, null, { timeout: 10000 });
      assert.deepEqual(await invoke(page, 'get_annotations', { pageIndex: null }), []);
      assert.equal(await page.locator(`[data-annotation-type="${tool}"]`).count(), 0, 'the mark is gone from the page');
    });
  }

  // A drag from a word to past the end of its line and off the page, let go
  // there, marks the words from there to the line's end (a release off the
  // page's text sent nothing), and no rectangle as large as the page.
  test("a drag from a word off the page past its line's end marks that line only", async () => {
    const { page, sent } = await openInPage(textFile);
    await chooseTool(page, 'highlight');
    const spans = await page.locator('[data-span-index]').evaluateAll((nodes) =>
      nodes.map((n) => ({ top: n.getBoundingClientRect().top, box: n.getBoundingClientRect().toJSON() })),
    );
    const firstLine = spans.filter((s) => Math.abs(s.top - spans[0].top) < 4).map((s) => s.box);
    const first = firstLine[0];
    const right = Math.max(...firstLine.map((b) => b.right));
    const y = first.y + first.height / 2;
    await page.mouse.move(first.x + first.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(right - 4, y, { steps: 5 });
    await page.mouse.move(right + 400, y + 2, { steps: 5 });
    await page.mouse.up();
    const calls = await sentAfter(page, sent, 'add_highlight_annotation');
    assert.equal(calls.length, 1, 'one add_highlight_annotation');
    const rects = argsOf(calls[0]).rects;
    console.log(`rects ${JSON.stringify(rects.map((r) => r.map((v) => Math.round(v))))}`);
    // The first line's letters lie between about 696 and 714; the second
    // line's reach up to about 690.
    for (const [x0, y0, x1, y1] of rects) {
      assert.ok(y0 > 692 && y1 < 724, `every rectangle is on the first line (${y0.toFixed(1)}..${y1.toFixed(1)})`);
      assert.ok(x1 - x0 < 500, `no rectangle spans the page (${x0.toFixed(1)}..${x1.toFixed(1)})`);
    }
    const reach = Math.max(...rects.map((r) => r[2]));
    assert.ok(reach > 72 + 200, `the marks run to the line's end (${reach.toFixed(1)})`);
  });

  test('the toolbar marks up the selection and leaves the tool as it was', async () => {
    const { page, sent } = await openInPage(textFile);
    await selectSpans(page, 0);
    await page.locator('[data-testid="selection-toolbar"]').waitFor();
    await page.screenshot({ path: join(screens, 'annotation-selection-toolbar.png') });
    await page.locator('[data-testid="selection-toolbar"]').getByRole('button', { name: 'Highlight' }).click();
    assert.equal((await sentAfter(page, sent, 'add_highlight_annotation')).length, 1);
    assert.equal((await aids(page)).tool, null, 'no tool before, none after');
  });

  test('rectangles: a short drag sends nothing, a 60 x 40 one with its dashed draft while dragging; ink stays on', async () => {
    const { page, sent } = await openInPage(textFile);
    await chooseTool(page, 'rectangle');
    const box = await page.locator('.page-box[data-page-index="0"]').boundingBox();
    // Page point (x, y) at zoom 1: box.x + x, box.y + 792 - y.
    const at = (x, y) => [box.x + x, box.y + 792 - y];
    await page.mouse.move(...at(100, 492));
    await page.mouse.down();
    await page.mouse.move(...at(104, 452), { steps: 4 });
    await page.mouse.up();
    await settle(page);
    assert.equal(named(sent, 'add_shape_annotation').length, 0, 'a 4 x 40 drag draws nothing');
    assert.equal((await aids(page)).tool, 'rectangle');

    await page.mouse.move(...at(100, 492));
    await page.mouse.down();
    await page.mouse.move(...at(160, 452), { steps: 6 });
    // The draft follows the pointer once the page has drawn the last move.
    await page
      .waitForFunction(() => {
        const r = document.querySelector('[data-testid="rect-draft"]')?.getBoundingClientRect();
        return r && Math.abs(r.width - 60) < 2 && Math.abs(r.height - 40) < 2;
      }, null, { timeout: 10000 })
      .catch(() => undefined);
    const draft = await page.locator('[data-testid="rect-draft"]').boundingBox();
    assert.ok(draft && Math.abs(draft.width - 60) < 2 && Math.abs(draft.height - 40) < 2, `the dashed draft shows while the button is held (${JSON.stringify(draft)})`);
    await page.screenshot({ path: join(screens, 'annotation-rectangle-draft.png') });
    await page.mouse.up();
    const shapes = await sentAfter(page, sent, 'add_shape_annotation');
    assert.equal(shapes.length, 1);
    const a = argsOf(shapes[0]);
    assert.deepEqual(a.rect.map(Math.round), [100, 452, 160, 492]);
    assert.equal(a.shapeType, 'rectangle');
    assert.deepEqual(a.color, [1, 1, 0]);
    assert.equal(a.strokeWidth, 1.5);
    await toolIs(page, null);
    assert.equal(await page.locator('[data-testid="rect-draft"]').count(), 0);

    await page.evaluate(() => window.__folivane_test__.annotations.setTool('ink'));
    // The tool is set from outside React; the stroke must start only once the
    // page has drawn the surface that takes the pointer.
    await toolIs(page, 'ink');
    await page.locator('.page-box[data-page-index="0"] [data-testid="annotation-draw-surface"]').waitFor({ timeout: 10000 });
    await page.mouse.move(...at(200, 300));
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(...at(200 + i * 10, 300 + (i % 2) * 12));
    await page.locator('[data-testid="ink-draft"]').waitFor({ timeout: 10000 });
    assert.equal(await page.locator('[data-testid="ink-draft"]').count(), 1, 'the ink path shows while drawing');
    await page.mouse.up();
    const inks = await sentAfter(page, sent, 'add_ink_annotation');
    assert.equal(inks.length, 1);
    assert.equal(argsOf(inks[0]).paths.length, 1, 'one path');
    assert.ok(argsOf(inks[0]).paths[0].length >= 8);
    assert.deepEqual(argsOf(inks[0]).color, [1, 1, 0]);
    assert.equal(argsOf(inks[0]).width, 1.5);
    assert.equal((await aids(page)).tool, 'ink', 'the ink tool stays on');
    await page.screenshot({ path: join(screens, 'annotation-shapes.png') });
  });

  test('notes on pages 1, 1 and 3: Alt+ArrowDown wraps to the first; deleting an earlier one moves the active index down', async () => {
    const { page } = await openInPage(notesFile);
    for (const [p, y] of [[0, 600], [0, 500], [2, 600]]) await invoke(page, 'add_comment_annotation', { pageIndex: p, x: 300, y, text: `note ${p} ${y}` });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    await page.waitForFunction(() => window.__folivane_test__.annotations.comments.length === 3);
    // From the last (the one on page 3), the next is the first.
    await page.keyboard.press('Alt+ArrowUp');
    await page.waitForFunction(() => window.__folivane_test__.annotations.activeCommentIdx === 2);
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForFunction(() => window.__folivane_test__.annotations.activeCommentIdx === 0);
    await page.waitForFunction(() => window.__folivane_test__.viewer.pageIndex === 0);
    await page.locator('[data-testid="active-comment"]').waitFor();
    // The comments card: make the second active, delete the first.
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForFunction(() => window.__folivane_test__.annotations.activeCommentIdx === 1);
    const card = page.locator('[data-testid="comments-card"]');
    await card.getByRole('button', { name: 'Delete comment' }).first().click();
    await page.waitForFunction(() => window.__folivane_test__.annotations.comments.length === 2);
    assert.equal((await aids(page)).active, 0, 'the active comment keeps its place: one down');
    await page.screenshot({ path: join(screens, 'annotation-comments-card.png') });
  });

  test('two comments deleted one right after the other leave the other marks in place', async () => {
    const { page } = await openInPage(notesFile);
    await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect: [50, 50, 90, 90], shapeType: 'rectangle', color: [1, 0, 0], strokeWidth: 1 });
    for (const y of [600, 500]) await invoke(page, 'add_comment_annotation', { pageIndex: 0, x: 300, y, text: `note ${y}` });
    await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect: [150, 50, 190, 90], shapeType: 'rectangle', color: [0, 0, 1], strokeWidth: 1 });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    await page.waitForFunction(() => window.__folivane_test__.annotations.comments.length === 2);
    const card = page.locator('[data-testid="comments-card"]');
    const deletes = card.getByRole('button', { name: 'Delete comment' });
    // Both presses before either answer comes back.
    await page.evaluate(() => document.querySelectorAll('[data-testid="comments-card"] [aria-label="Delete comment"]').forEach((b) => b.click()));
    await page.waitForFunction(() => window.__folivane_test__.annotations.comments.length === 0, null, { timeout: 10000 });
    assert.equal(await deletes.count(), 0);
    const saved = await save(page, 'notes-deleted.pdf');
    assert.equal(annotsOf(saved, '/Text').length, 0, 'both notes gone');
    assert.equal(annotsOf(saved, '/Square').length, 2, 'both rectangles kept');
  });

  test('placement: a stamp at the corner, a two-line text box, the signature refusals and a tap', async () => {
    const { page, sent } = await openInPage(notesFile);
    const place = (request, point) => page.evaluate(([r, p]) => window.__folivane_test__.annotations.place(r, 0, p, { width: 612, height: 792 }), [request, point]);
    assert.equal(await place({ kind: 'stamp', name: 'Draft' }, { x: 0, y: 792 }), true);
    assert.equal(await place({ kind: 'text', text: 'Hi\n' }, { x: 100, y: 400 }), true);
    const saved = await save(page, 'notes-placed.pdf');
    const [stamp] = annotsOf(saved, '/Stamp');
    assert.deepEqual(stamp['/Rect'].map((v) => Math.round(v * 10) / 10), [0, 742, 160, 792]);
    const [box] = annotsOf(saved, '/FreeText');
    const r = box['/Rect'];
    assert.ok(Math.abs(r[2] - r[0] - 220) < 0.01 && Math.abs(r[3] - r[1] - 36.8) < 0.01, `220 x 36.8 (${r})`);

    const notices = async () => page.locator('body').innerText();
    assert.equal(await place({ kind: 'signature', role: 'signature', signerName: '  ' }, { x: 300, y: 300 }), false);
    await page.getByText("A signature needs the signer's name.").first().waitFor({ timeout: 15000 });
    assert.equal(await place({ kind: 'signature', role: 'signature', signerName: 'Ada' }, { x: 300, y: 300 }), false);
    await page.getByText('Nothing to place: draw or type a signature first.').first().waitFor({ timeout: 15000 });
    assert.ok((await notices()).length > 0);
    assert.equal(named(sent, 'add_signature_annotation').length, 0, 'neither refusal reached the core');
    const tapped = await place({ kind: 'signature', role: 'signature', signerName: 'Ada', strokes: [[[200, 80]]], padWidth: 400, padHeight: 160 }, { x: 300, y: 300 });
    const sig = named(sent, 'add_signature_annotation');
    assert.equal(sig.length, 1);
    const paths = argsOf(sig[0]).paths;
    assert.equal(paths.length, 1);
    assert.equal(paths[0].length, 2, 'a tap is a two-point path');
    assert.deepEqual(paths[0][0], paths[0][1]);
    assert.match(argsOf(sig[0]).date, /^\d{4}-\d{2}-\d{2}$/);
    console.log(`signature placement answered ${tapped}`);
  });

  test('a rectangle of colour [0, 0.4, 1] is drawn in that colour; a redaction mark as a redaction', async () => {
    const { page } = await openInPage(notesFile);
    await invoke(page, 'add_shape_annotation', { pageIndex: 0, rect: [100, 100, 200, 200], shapeType: 'rectangle', color: [0, 0.4, 1], strokeWidth: 2 });
    await invoke(page, 'add_redaction_annotation', { pageIndex: 0, rect: [300, 100, 400, 150] });
    await page.evaluate(() => window.__folivane_test__.annotations.refetch());
    await page.locator('[data-annotation-type="redaction"]').waitFor();
    const stroke = await page.locator('[data-annotation-type="square"]').evaluate((el) => getComputedStyle(el).stroke);
    assert.equal(stroke, 'rgb(0, 102, 255)');
    const fill = await page.locator('[data-annotation-type="redaction"]').evaluate((el) => getComputedStyle(el).fill);
    assert.equal(fill, 'rgb(0, 0, 0)', 'a redaction is drawn black');
  });

  // The word's box in user space from pdftotext on a plain copy of its page
  // (no crop box, no turn), as [x0, y0, x1, y1] with y upwards; then in the
  // displayed page: less the crop box's origin, or turned by 90 degrees.
  const userBox = (word) => {
    const plain = writeTextPdf(join(dir, `plain-${word}.pdf`), [{ items: [{ text: word, x: 150, y: 400, size: 24 }] }]);
    const html = execFileSync('pdftotext', ['-bbox', plain, '-'], { encoding: 'utf8' });
    const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`).exec(html);
    const [x0, y0, x1, y1] = m.slice(1).map(Number);
    return [x0, 792 - y1, x1, 792 - y0];
  };
  const displayedBox = (word) => {
    const [x0, y0, x1, y1] = userBox(word);
    return word === 'Cropped' ? [x0 - 100, y0 - 100, x1 - 100, y1 - 100] : [y0, 612 - x1, y1, 612 - x0];
  };

  for (const [pageIndex, word] of [[0, 'Cropped'], [1, 'Turned']]) {
    test(`a highlight over "${word}" lands on it (mutool) and its mark covers it on screen`, async () => {
      const { page } = await openInPage(turnedFile);
      if (pageIndex > 0) {
        await page.evaluate((p) => window.__folivane_test__.viewer.goToPage(p), pageIndex);
        await page.waitForFunction((p) => window.__folivane_test__.viewer.pageIndex === p, pageIndex);
        await page.waitForTimeout(600);
      }
      const rect = displayedBox(word);
      const asRect = { x: rect[0], y: rect[1], width: rect[2] - rect[0], height: rect[3] - rect[1] };
      assert.equal(await page.evaluate((r) => window.__folivane_test__.annotations.markup('highlight', [r]), asRect), true);
      await page.locator('[data-annotation-type="highlight"]').waitFor();
      const saved = await save(page, `turned-${word}.pdf`);
      const img = renderPage(saved, pageIndex + 1, join(dir, `turned-${word}.ppm`));
      console.log(word, 'word box', rect, 'image', img.width, img.height, 'quads', JSON.stringify(annotsOf(saved, '/Highlight').map((h) => [h['/Rect'], h['/QuadPoints']])));
      const plain = renderPage(turnedFile, pageIndex + 1, join(dir, `turned-plain-${word}.ppm`));
      // Yellow: the blue channel drops where the word's background was white.
      let yellow = 0;
      let n = 0;
      for (let py = Math.ceil(img.height - rect[3]) + 1; py < Math.floor(img.height - rect[1]) - 1; py++) {
        for (let px = Math.ceil(rect[0]) + 1; px < Math.floor(rect[2]) - 1; px++) {
          const i = (py * img.width + px) * 3;
          if (plain.data[i + 2] < 200) continue;
          n++;
          if (plain.data[i + 2] - img.data[i + 2] >= 60 && img.data[i] > 200) yellow++;
        }
      }
      console.log(`${word}: ${yellow} of ${n} background pixels of the word yellow`);
      assert.ok(yellow / n > 0.5, 'the highlight is over the word');
      const pageBox = await page.locator(`.page-box[data-page-index="${pageIndex}"]`).boundingBox();
      const mark = await page.locator('[data-annotation-type="highlight"]').boundingBox();
      const zoom = await page.evaluate(() => window.__folivane_test__.viewer.zoom);
      const pageHeight = await page.evaluate((p) => window.__folivane_test__.viewer.pageCount && document.querySelector(`.page-box[data-page-index="${p}"]`).getBoundingClientRect().height, pageIndex) / zoom;
      const want = { x: pageBox.x + rect[0] * zoom, y: pageBox.y + (pageHeight - rect[3]) * zoom, w: (rect[2] - rect[0]) * zoom, h: (rect[3] - rect[1]) * zoom };
      const ix = Math.max(0, Math.min(want.x + want.w, mark.x + mark.width) - Math.max(want.x, mark.x));
      const iy = Math.max(0, Math.min(want.y + want.h, mark.y + mark.height) - Math.max(want.y, mark.y));
      const cover = (ix * iy) / (want.w * want.h);
      console.log(`${word}: the overlay mark covers ${(cover * 100).toFixed(1)} % of the word`);
      assert.ok(cover > 0.8);
      await page.screenshot({ path: join(screens, `annotation-highlight-${word.toLowerCase()}.png`) });
    });
  }
});
