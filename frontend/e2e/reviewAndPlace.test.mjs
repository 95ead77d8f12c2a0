// A reviewed document as a user meets it, and what the placing tools put on
// a page, against the real core over the loopback bridge in Debian's
// chromium. Peers read the results: pypdf the annotations' subtypes,
// rectangles and authors, mutool's render the placed and moved pictures and
// the watermark, qpdf the permissions of a protected copy.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerInPage, desktop, freshHome, launchChromium, readPpm, reusableTab, screens, startDesktop, until } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';
import { pngBytes } from './pngs.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const en = JSON.parse(readFileSync(new URL('../i18n/en.json', import.meta.url), 'utf8'));
const has = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const pypdf = spawnSync('/usr/bin/python3', ['-c', 'import pypdf']).status === 0;
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !pypdf || !has('mutool') || !has('qpdf') ? 'pypdf, mutool or qpdf is missing' : false;

// What pypdf reads of every page's annotations: subtype, rectangle, author,
// contents.
function pypdfAnnotations(file) {
  const script = `
import json, sys, pypdf
r = pypdf.PdfReader(sys.argv[1])
out = []
for n, page in enumerate(r.pages):
    for a in page.get('/Annots') or []:
        a = a.get_object()
        out.append({'page': n, 'subtype': str(a.get('/Subtype')), 'rect': [float(v) for v in a.get('/Rect', [])],
                    'author': str(a.get('/T', '')), 'contents': str(a.get('/Contents', '')),
                    'fonts': [str(f.get_object().get('/BaseFont')) for ap in [a.get('/AP')] if ap
                              for n_ in [ap.get_object().get('/N')] if n_
                              for res in [n_.get_object().get('/Resources')] if res
                              for fd in [res.get_object().get('/Font')] if fd
                              for f in fd.get_object().values()]})
print(json.dumps(out))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
}

// mutool's render of a page at 72 dpi: { width, height, at(x, y) } with
// page coordinates (points, y upwards) giving [r, g, b].
function render(file, out) {
  execFileSync('mutool', ['draw', '-q', '-r', '72', '-c', 'rgb', '-o', out, file, '1']);
  const picture = readPpm(out);
  return { ...picture, at: (x, y) => picture.at(Math.floor(x), picture.height - 1 - Math.floor(y)) };
}

// A reviewed page as pdfTeX's pdfcomment writes one: every mark without an
// appearance, most with a /Rect without area, each with an author and a
// comment; a free-text box whose comment takes several lines.
const REVIEW_MARKS = [
  '/Subtype /Text /Rect [60 740 74 754] /T (Daisy Duck) /Contents (This is a comment.) /C [0.2 0.8 0.2]',
  '/Subtype /Line /Rect [100 700 100 700] /L [72 700 300 700] /LE [/None /ClosedArrow] /IC [0 0.8 0] /C [0 0.8 0] /BS << /W 3 >> /T (Captain Jack) /Contents (This is a Line comment!)',
  '/Subtype /Underline /Rect [72 650 72 650] /QuadPoints [72 664 300 664 72 650 300 650] /C [0 0 1] /T (Donald Duck) /Contents (Underlined for a reason)',
  '/Subtype /StrikeOut /Rect [72 620 72 620] /QuadPoints [72 634 300 634 72 620 300 620] /C [1 0 0] /T (Donald Duck) /Contents (Why is this repeated?)',
  '/Subtype /Squiggly /Rect [72 590 72 590] /QuadPoints [72 604 300 604 72 590 300 590] /C [0 0.5 0.5] /T (Donald Duck) /Contents (A squiggle)',
  '/Subtype /Highlight /Rect [72 560 72 560] /QuadPoints [72 574 300 574 72 560 300 560] /C [1 1 0] /T (Prof. Dolittle) /Contents (Highlighted remark)',
  '/Subtype /PolyLine /Rect [100 480 100 480] /Vertices [72 460 150 520 230 460 300 520] /C [1 0 0] /BS << /W 3 >> /T (Captain Jack) /Contents (This is a Polyline comment!)',
  '/Subtype /FreeText /Rect [340 380 540 480] /C [1 0.7 0] /BS << /W 1 >> /DA (/Helv 11 Tf 0 0 1 rg) /T (Captain Jack) /Contents (This is also a comment, but it is a FreeText annotation that runs over several lines of its box.)',
  '/Subtype /Square /Rect [72 300 250 380] /C [0.4 0.6 0.9] /BS << /W 4 >> /T (Captain Jack) /Contents (This is a Square annotation!)',
  '/Subtype /Link /Rect [400 700 500 720] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >>',
];
const REVIEW_TEXT = [
  { text: 'A little test of the comments', x: 72, y: 760, size: 12 },
  { text: 'The underlined line of words here', x: 72, y: 654, size: 14 },
  { text: 'The struck line of words here', x: 72, y: 624, size: 14 },
  { text: 'The squiggled line of words here', x: 72, y: 594, size: 14 },
  { text: 'The highlighted line of words here', x: 72, y: 564, size: 14 },
];

// A page that draws one picture (4 x 2 pixels, red) inside a clip of its
// own, as office programs write pictures.
function clippedImagePdf() {
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  const pixels = Buffer.alloc(4 * 2 * 3);
  for (let i = 0; i < 8; i++) pixels.set([220, 20, 20], i * 3);
  objects[5] = `<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /ASCIIHexDecode /Length ${pixels.length * 2 + 1} >>\nstream\n${pixels.toString('hex')}>\nendstream`;
  const body = 'q 100 500 200 100 re W n q 200 0 0 100 100 500 cm /Im0 Do Q Q\n';
  objects[4] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>';
  return pdfFromObjects(objects);
}

// A slide: an opaque background over the whole page, then its title.
function slidePdf() {
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[5] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  const body = 'q 0.1 0.2 0.5 rg 0 0 720 540 re f Q BT /F1 36 Tf 1 1 1 rg 60 460 Td (Quarterly results) Tj ET\n';
  objects[4] = `<< /Length ${body.length} >>\nstream\n${body}endstream`;
  objects[3] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 540] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>';
  return pdfFromObjects(objects);
}

describe('a reviewed document and the placing tools over the bridge', { skip }, () => {
  let app, home, browser, dir, tab;

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    tab = reusableTab(browser);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  const openInPage = async (path, { answers = {}, zoom = 1 } = {}) => {
    const page = await tab();
    const calls = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.startsWith('/invoke/')) calls.push({ name: decodeURIComponent(url.pathname.slice('/invoke/'.length)), args: r.postDataJSON?.() ?? null });
    });
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path], ...answers });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 30000 });
    await page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), zoom);
    await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, zoom);
    await page.waitForTimeout(800);
    return { page, calls };
  };
  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__FOLIVANE_IPC__.invoke(n, a), [name, args]);
  const named = (calls, name) => calls.filter((c) => c.name === name);
  const argsOf = (call) => call?.args?.args ?? call?.args;
  const waitFor = async (page, fn, what, ms = 15000) => {
    const end = Date.now() + ms;
    while (!fn() && Date.now() < end) await page.waitForTimeout(100);
    assert.ok(fn(), what);
  };
  const save = async (page, name) => {
    const out = join(dir, name);
    assert.equal(await invoke(page, 'save_pdf', { path: out }), null);
    return out;
  };
  // The canvas pixel at page point (x, y up) of the first page, at zoom 1.
  const canvasAt = (page, x, y) =>
    page.evaluate(
      ([px, py]) => {
        const canvas = document.querySelector('canvas[data-page-canvas="0"]');
        const scale = canvas.width / canvas.getBoundingClientRect().width;
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        const cssHeight = canvas.getBoundingClientRect().height;
        const d = ctx.getImageData(Math.round(px * scale), Math.round((cssHeight - py) * scale), 1, 1).data;
        return [d[0], d[1], d[2]];
      },
      [x, y],
    );
  const openAllTools = async (page) => {
    await page.getByRole('button', { name: en.editorV3.topbar.allTools, exact: true }).first().click();
    await page.locator('[data-testid="all-tools"]').waitFor();
  };
  const tile = (page, key) => page.locator(`[data-testid="all-tools"] [data-tile="${key}"]`);

  test('a reviewed file: every mark drawn as the peers draw it, every comment listed with its author, a click shows it', async () => {
    const file = writeTextPdf(join(dir, 'reviewed.pdf'), [
      { items: REVIEW_TEXT, extra: `/Annots [${REVIEW_MARKS.map((m) => `<< /Type /Annot /F 4 ${m} >>`).join(' ')}]` },
    ]);
    const peer = pypdfAnnotations(file);
    const withComments = peer.filter((a) => a.contents !== '' && a.subtype !== '/Link');
    assert.equal(withComments.length, 9, 'pypdf reads nine comments');

    const { page } = await openInPage(file);
    const listed = await invoke(page, 'get_annotations', { pageIndex: null });
    assert.equal(listed.length, peer.length, 'every annotation pypdf reads is listed');
    for (const [i, a] of listed.entries()) {
      assert.equal(`/${a.annotation_type === 'strikeout' ? 'StrikeOut' : a.annotation_type}`.toLowerCase(), peer[i].subtype.toLowerCase(), `subtype ${i}`);
      assert.ok(a.rect.width > 0 && a.rect.height > 0, `mark ${i} (${a.annotation_type}) is listed with an area where it is drawn`);
      if (peer[i].author) assert.equal(a.author, peer[i].author, `author ${i}`);
    }
    // The underline's listed box is its quadrilaterals' box, not its empty /Rect.
    const underline = listed.find((a) => a.annotation_type === 'underline');
    assert.ok(Math.abs(underline.rect.y - 649) < 1.5 && Math.abs(underline.rect.width - 230) < 3, JSON.stringify(underline.rect));

    // Drawn as mutool draws them: the line, the underline, the strike-out, the
    // polyline and the free text's lines.
    const peerPicture = render(file, join(dir, 'reviewed.ppm'));
    const probes = [
      ['line', 200, 700, (c) => c[1] > 120 && c[0] < 120 && c[2] < 120],
      ['polyline', 111, 490, (c) => c[0] > 150 && c[1] < 120],
      ['free-text background', 535, 385, (c) => c[0] > 220 && c[1] > 140 && c[2] < 80],
      ['highlight', 290, 567, (c) => c[0] > 200 && c[1] > 200 && c[2] < 120],
    ];
    for (const [what, x, y, ok] of probes) {
      assert.ok(ok(peerPicture.at(x, y)), `mutool draws the ${what}: ${peerPicture.at(x, y)}`);
      const ours = await canvasAt(page, x, y);
      assert.ok(ok(ours), `we draw the ${what}: ${ours}`);
    }
    // The free text's comment runs over more than one line of its box.
    let blueRows = 0;
    for (let y = 385; y < 475; y += 1) {
      const row = await page.evaluate(
        ([py]) => {
          const canvas = document.querySelector('canvas[data-page-canvas="0"]');
          const scale = canvas.width / canvas.getBoundingClientRect().width;
          const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
          ctx.drawImage(canvas, 0, 0);
          const top = Math.round((canvas.getBoundingClientRect().height - py) * scale);
          const d = ctx.getImageData(Math.round(345 * scale), top, Math.round(190 * scale), 1).data;
          for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 150 && d[i] < 120 && d[i + 1] < 120) return true;
          return false;
        },
        [y],
      );
      if (row) blueRows++;
    }
    assert.ok(blueRows >= 20, `the free text is set on several lines (${blueRows} rows of text ink)`);

    // The comments card: every comment, with its author.
    const card = page.locator('[data-testid="comments-card"]');
    await card.waitFor({ timeout: 10000 });
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="comments-card"] [data-comment-id]').length === 9, null, { timeout: 10000 });
    assert.match(await card.locator('.card-head').textContent(), /9/);
    const rows = await card.locator('[data-comment-id] .card-entry').allTextContents();
    assert.ok(rows.some((r) => r.includes('Captain Jack') && r.includes('This is a Line comment!')), rows.join(' | '));
    assert.ok(rows.some((r) => r.includes('Daisy Duck')), 'the note is listed with its author');
    await card.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screens, 'reviewed-comments.png') });

    // A click on the strike-out's row shows its page and selects it; its
    // card shows the comment.
    const strike = listed.find((a) => a.annotation_type === 'strikeout');
    await card.locator(`[data-comment-id="${strike.id}"] .card-entry`).click();
    await page.waitForFunction((id) => window.__folivane_test__.annotations.selectedId === id, strike.id, { timeout: 10000 }).catch(() => undefined);
    const comment = page.locator('[data-testid="selection-comment"]');
    await comment.waitFor({ timeout: 10000 });
    assert.match(await comment.textContent(), /Donald Duck.*Why is this repeated\?/);
    await page.screenshot({ path: join(screens, 'reviewed-selected-mark.png') });
  });

  test('a highlight dragged from a few pixels left of a line marks that line only', async () => {
    const lines = Array.from({ length: 26 }, (_, i) => ({ text: `Line ${i + 1} of the long page with words`, x: 72, y: 740 - i * 22, size: 14 }));
    const file = writeTextPdf(join(dir, 'lines.pdf'), [{ items: lines }]);
    const { page, calls } = await openInPage(file);
    await page.locator('[data-span-index]').first().waitFor({ timeout: 20000 });
    await page.locator('[data-rail="highlight"]').click();
    await page.waitForFunction(() => window.__folivane_test__.annotations.tool === 'highlight');
    // Line 12: its first span, its last span.
    const spans = page.locator('[data-span-index]');
    const boxes = await spans.evaluateAll((els) => els.map((e) => ({ text: e.textContent, ...e.getBoundingClientRect().toJSON() })));
    const onLine = boxes.filter((b) => /^Line 12 |^Line 12$|of the long page/.test(b.text) && Math.abs(b.y - boxes.find((x) => x.text.startsWith('Line 12'))?.y) < 3);
    const first = boxes.find((b) => b.text.startsWith('Line 12'));
    const last = onLine.reduce((a, b) => (b.x + b.width > a.x + a.width ? b : a), first);
    await page.mouse.move(first.x - 4, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + last.width / 2, last.y + last.height / 2, { steps: 6 });
    await page.mouse.move(last.x + last.width - 1, last.y + last.height / 2, { steps: 3 });
    await page.mouse.up();
    await waitFor(page, () => named(calls, 'add_highlight_annotation').length > 0, 'the highlight is sent');
    const rects = argsOf(named(calls, 'add_highlight_annotation')[0]).rects;
    const lineBottom = 740 - 11 * 22;
    for (const r of rects) assert.ok(r[1] > lineBottom - 8 && r[3] < lineBottom + 20, `every rectangle lies on line 12: ${JSON.stringify(r)}`);
    const saved = await save(page, 'lines-highlight.pdf');
    const marks = pypdfAnnotations(saved).filter((a) => a.subtype === '/Highlight');
    assert.equal(marks.length, 1);
    assert.ok(marks[0].rect[3] - marks[0].rect[1] < 30, `pypdf: one line high (${marks[0].rect})`);
    await page.screenshot({ path: join(screens, 'highlight-beside-line.png') });
  });

  test('tiles: Add text places a text box with a check mark in an installed face; Image keeps its proportions; Stamp places', async () => {
    const file = writeTextPdf(join(dir, 'place.pdf'), [{ items: [{ text: 'Placing things on this page', x: 72, y: 740, size: 14 }] }]);
    const png = `data:image/png;base64,${pngBytes(300, 200).toString('base64')}`;
    const { page, calls } = await openInPage(file, { answers: { pick_image_dialog: png } });
    const canvas = page.locator('canvas[data-page-canvas="0"]');
    const box = await canvas.boundingBox();
    const clickAt = (x, y) => page.mouse.click(box.x + x, box.y + (792 - y));

    await openAllTools(page);
    await tile(page, 'addText').click();
    await page.getByText(en.editorV3.edit.placementModeTextBox).waitFor();
    await clickAt(100, 600);
    const dialog = page.getByRole('dialog');
    await dialog.locator('textarea').fill('Approved ✓');
    await dialog.getByRole('button', { name: en.editorV3.common.save }).click();
    await waitFor(page, () => named(calls, 'add_free_text_annotation').length === 1, 'the text box is sent');

    await openAllTools(page);
    await tile(page, 'image').click();
    await page.getByText(en.editorV3.edit.placementModeImage).waitFor();
    await clickAt(300, 400);
    await waitFor(page, () => named(calls, 'add_image_annotation').length === 1, 'the image is sent');

    await openAllTools(page);
    await tile(page, 'stamp').click();
    await page.getByText(en.editorV3.edit.placementModeStamp).waitFor();
    await clickAt(420, 200);
    await waitFor(page, () => named(calls, 'add_stamp_annotation').length === 1, 'the stamp is sent');
    await page.waitForTimeout(1000);
    await page.screenshot({ path: join(screens, 'tiles-placed.png') });

    const saved = await save(page, 'placed.pdf');
    const peer = pypdfAnnotations(saved);
    const text = peer.find((a) => a.subtype === '/FreeText');
    assert.equal(text.contents, 'Approved ✓');
    assert.ok(text.fonts.some((f) => /DejaVu|Noto|FreeSans/.test(f)), `the check mark is set in an installed face: ${text.fonts}`);
    const image = peer.find((a) => a.subtype === '/Stamp' && a.contents === '');
    const ratio = (image.rect[2] - image.rect[0]) / (image.rect[3] - image.rect[1]);
    assert.ok(Math.abs(ratio - 1.5) < 0.01, `pypdf: the 300 x 200 picture is placed 1.5:1 (${ratio})`);
    assert.ok(peer.some((a) => a.subtype === '/Stamp' && a.contents === 'Approved'), 'the stamp');
    // mutool draws the picture over its own box: blue inside, white beside it.
    const pic = render(saved, join(dir, 'placed.ppm'));
    const [x0, y0, x1, y1] = image.rect;
    const inside = pic.at((x0 + x1) / 2, (y0 + y1) / 2);
    assert.ok(!inside.every((v) => v > 240), `mutool: the picture inside its box ${inside}`);
    const above = pic.at((x0 + x1) / 2, y1 + 10);
    assert.ok(above.every((v) => v > 240), `mutool: nothing above the picture, where a square placement would reach ${above}`);
    // The check mark draws ink in mutool's render of the text box.
    let ink = 0;
    for (let x = text.rect[0]; x < text.rect[2]; x += 1) for (let y = text.rect[1]; y < text.rect[3]; y += 2) if (pic.at(x, y)[0] < 100) ink++;
    assert.ok(ink > 20, `mutool draws the text box's text (${ink} dark pixels)`);
  });

  test('a moved page picture is drawn at its new place, its clip moved with it', async () => {
    const file = join(dir, 'clipped.pdf');
    execFileSync('sh', ['-c', 'cat > "$0"', file], { input: clippedImagePdf() });
    const { page } = await openInPage(file);
    const id = 'pageimage:0:0';
    await page.locator(`[data-annotation-id="${id}"]`).waitFor({ timeout: 15000 });
    await page.locator(`[data-annotation-id="${id}"]`).click();
    // A drag of the frame 100 points down: the command the frame's release sends.
    const box = await page.locator(`[data-annotation-id="${id}"]`).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 50, { steps: 5 });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 100, { steps: 5 });
    await page.mouse.up();
    let images = [];
    for (let waited = 0; waited < 15000; waited += 250) {
      images = await invoke(page, 'list_page_images', { pageIndex: 0 });
      if (Math.round(images[0].rect[1]) === 400) break;
      await page.waitForTimeout(250);
    }
    assert.deepEqual(images[0].rect.map((v) => Math.round(v)), [100, 400, 300, 500], 'listed 100 points lower');
    await page.screenshot({ path: join(screens, 'moved-clipped-picture.png') });
    const saved = await save(page, 'clipped-moved.pdf');
    const pic = render(saved, join(dir, 'moved.ppm'));
    const at = pic.at(200, 450);
    assert.ok(at[0] > 180 && at[1] < 80, `mutool draws the picture at its new place: ${at}`);
    assert.ok(pic.at(200, 550).every((v) => v > 240), 'and nothing at the old one');
    // The page is drawn again once the core has moved the picture, not at
    // the same moment: on a loaded machine the canvas can still show the
    // old picture for a while, so its pixel is waited for.
    const red = (c) => c[0] > 180 && c[1] < 80;
    let ours = [];
    await until(async () => red((ours = await canvasAt(page, 200, 450))), 30000);
    assert.ok(red(ours), `so do we: ${ours}`);
    assert.ok((await canvasAt(page, 200, 550)).every((v) => v > 240), 'and we draw nothing at the old place');
  });

  test('Protect writes the permissions chosen; the watermark over a slide shows', async () => {
    const file = writeTextPdf(join(dir, 'permits.pdf'), [{ items: [{ text: 'Permissions', x: 72, y: 700, size: 14 }] }]);
    const copy = join(dir, 'permits-protected.pdf');
    const { page, calls } = await openInPage(file);
    await page.locator('.tool-row', { hasText: en.editorV3.tools.protectSub }).click();
    const panel = page.locator('[data-testid="protect-panel"]');
    await panel.waitFor();
    const switches = panel.locator('[data-testid="permission-switches"] input[type="checkbox"]');
    assert.equal(await switches.count(), 8, 'eight switches');
    await panel.locator('[data-permission="copy"]').uncheck();
    await panel.locator('[data-permission="modify"]').uncheck();
    await panel.getByPlaceholder(en.protect.userPasswordPlaceholder).pressSequentially('u1');
    await panel.getByPlaceholder(en.protect.ownerPasswordPlaceholder).pressSequentially('o1');
    await page.screenshot({ path: join(screens, 'protect-permissions.png') });
    await app.hook('dialogs', [copy]);
    await panel.getByRole('button', { name: en.protect.encryptBtn }).click();
    await waitFor(page, () => named(calls, 'encrypt_pdf').length === 1, 'the copy is written');
    await page.locator('.task-label', { hasText: en.tasks.encryptDone }).waitFor({ timeout: 30000 });
    await until(() => named(calls, 'encrypt_pdf').length >= 1);
    assert.deepEqual(argsOf(named(calls, 'encrypt_pdf')[0]).permissions, ['print', 'printHighQuality', 'annotate', 'fillForms', 'accessibility', 'assemble']);
    const shown = execFileSync('qpdf', ['--password=u1', '--show-encryption', copy], { encoding: 'utf8' });
    assert.match(shown, /extract for any purpose: not allowed/);
    assert.match(shown, /modify other: not allowed/);
    assert.match(shown, /print high resolution: allowed/);
    assert.match(shown, /modify annotations: allowed/);

    const slide = join(dir, 'slide.pdf');
    execFileSync('sh', ['-c', 'cat > "$0"', slide], { input: slidePdf() });
    const { page: second } = await openInPage(slide);
    await second.locator('.tool-row', { hasText: en.editorV3.tools.watermarkSub }).click();
    const wm = second.locator('[data-testid="watermark-panel"]');
    await wm.waitFor();
    await wm.getByLabel(en.rightPanel.watermarkText, { exact: true }).fill('DRAFT');
    await wm.locator('[data-testid="watermark-over-content"]').check();
    await wm.getByRole('button', { name: en.rightPanel.watermarkApply }).click();
    await second.locator('.task-label', { hasText: en.tasks.watermarkDone }).waitFor({ timeout: 30000 });
    await second.waitForTimeout(1500);
    await second.screenshot({ path: join(screens, 'watermark-over-slide.png') });
    const saved = await save(second, 'slide-watermarked.pdf');
    const pic = render(saved, join(dir, 'slide.ppm'));
    // The grey text crosses the page's centre over the dark blue background.
    // The background is (26, 51, 128); the grey text at 30 % lifts its red.
    const lifted = (p) => {
      let n = 0;
      for (let x = 340; x < 480; x++) for (let y = 250; y < 380; y++) if (p.at(x, y)[0] > 50) n++;
      return n;
    };
    assert.equal(lifted(render(slide, join(dir, 'slide-before.ppm'))), 0, 'nothing there before');
    const grey = lifted(pic);
    assert.ok(grey > 200, `mutool shows the watermark over the slide's background (${grey} pixels)`);
  });

  test('tiles: Initials opens its dialog, Insert page the file chooser, Delete page and the Delete key ask first', async () => {
    const file = writeTextPdf(join(dir, 'pages.pdf'), [1, 2, 3].map((n) => ({ items: [{ text: `Page ${n}`, x: 72, y: 700, size: 24 }] })));
    const extra = writeTextPdf(join(dir, 'extra.pdf'), [{ items: [{ text: 'Inserted', x: 72, y: 700, size: 24 }] }]);
    const { page, calls } = await openInPage(file);

    await openAllTools(page);
    await tile(page, 'initials').click();
    await page.getByRole('dialog', { name: en.editorV3.sign.addInitials }).waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(screens, 'tile-initials.png') });
    await page.keyboard.press('Escape');

    await app.hook('dialogs', [extra]);
    await openAllTools(page);
    await tile(page, 'insertPage').click();
    await waitFor(page, () => named(calls, 'insert_pdf_at').length === 1, 'the chosen file is inserted');
    assert.deepEqual(argsOf(named(calls, 'insert_pdf_at')[0]), { sourcePath: extra, atIndex: 1 });
    await page.waitForFunction(() => document.querySelector('[data-testid="page-indicator"]')?.textContent?.includes('4'), null, { timeout: 15000 });

    await openAllTools(page);
    await tile(page, 'deletePage').click();
    const ask = page.getByRole('dialog');
    await ask.getByRole('heading', { name: /Delete page \d+\?/ }).waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(screens, 'tile-delete-page-question.png') });
    await ask.getByRole('button', { name: en.editorV3.common.cancel }).click();
    await page.waitForTimeout(500);
    assert.equal(named(calls, 'delete_pages').length, 0, 'Cancel deletes nothing');

    // The Delete key on a thumbnail asks the same question; the answer deletes.
    const thumb = page.locator('button[data-thumbnail="0"]');
    await thumb.waitFor({ timeout: 10000 });
    await thumb.focus();
    await page.keyboard.press('Delete');
    await ask.getByRole('heading', { name: 'Delete page 1?' }).waitFor({ timeout: 10000 });
    assert.equal(named(calls, 'delete_pages').length, 0, 'nothing deleted before the answer');
    await ask.getByTestId('confirm-action').click();
    await waitFor(page, () => named(calls, 'delete_pages').length === 1, 'the answer deletes');
    assert.deepEqual(argsOf(named(calls, 'delete_pages')[0]), { pageIndices: [0] });
  });
});
