// Text markup against the real core over the loopback bridge, in Debian's
// chromium: a highlight sent through the bridge over a word's box as
// pdftotext -bbox finds it lands on that word in the page the application
// shows, and nothing else on the page changes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, readPpm, screens, until } from './harness.mjs';
import { pdfFromObjects } from './contentPdfs.mjs';
import { UNDRAWN, undrawnPdf } from './editPdfs.mjs';
import { writeTextPdf } from './textPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

// The word's box on the page (points, y upwards) from pdftotext.
function wordBox(path, word) {
  const out = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', path, '-'], { encoding: 'utf8' });
  const height = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(out)[1]);
  const m = new RegExp(`<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`).exec(out);
  const [x0, y0, x1, y1] = m.slice(1, 5).map(Number);
  return { rect: [x0, height - y1, x1, height - y0], height };
}

// A page turned a quarter clockwise with a note (/F 28: Print, NoZoom and
// NoRotate, as PDF/A conversion marks notes) filled red and a text box (/F
// 20) filled green, both by their own appearances: viewers keep both
// upright, pinned at their /Rect's upper-left corner. Displayed x is user y
// and displayed y is 612 - user x, so the note shows over [430 282 460 312]
// and the text box over [240 422 400 462] (points, y upwards); turned with
// the page they would cover [400 282 430 312] and [200 302 240 462].
function noRotatePdf(path) {
  const fill = (colour, w, h) => {
    const body = `${colour} rg 0 0 ${w} ${h} re f`;
    return `<< /Type /XObject /Subtype /Form /BBox [0 0 ${w} ${h}] /Length ${body.length} >>\nstream\n${body}\nendstream`;
  };
  const content = 'BT /F1 14 Tf 72 560 Td (A turned page with a note and a text box) Tj ET';
  const objects = [
    undefined,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Annot /Subtype /Text /F 28 /Rect [300 400 330 430] /C [1 0 0] /Name /Comment /T (Ann) /Contents (A note that stays upright) /AP << /N 8 0 R >> >>',
    '<< /Type /Annot /Subtype /FreeText /F 20 /Rect [150 200 310 240] /C [0 0 1] /Contents (Moved box) /DA (/Helv 12 Tf 0 0 1 rg) /AP << /N 9 0 R >> >>',
    fill('1 0 0', 30, 30),
    fill('0 1 0', 160, 40),
  ];
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

// A page turned a quarter clockwise (displayed x = user y, displayed y = 612
// - user x) with a green bar drawn slanted along a 30 degree line, under a
// redaction mark whose one quadrilateral is that bar (an empty appearance:
// only the front end outlines it), and a NoRotate web link (/F 20) filled red
// by its appearance. The bar shows within [300 308 372 419] and the link,
// kept upright at its /Rect's upper-left corner, over [124 188 204 212]
// (points, y upwards); the link turned with the page would cover
// [100 132 124 212], and the quadrilateral left in user space would stand
// over [193 300 304 372], beside the bar.
const SLANTED_BAR = [300, 308.08, 372.12, 419];
const UPRIGHT_LINK = [124, 188, 204, 212];
function turnedMarksPdf(path) {
  const bar = '200 300 m 303.92 360 l 296.92 372.12 l 193 312.12 l h f';
  const content = `BT /F1 14 Tf 72 560 Td (A turned page with a slanted mark and a link) Tj ET 0 1 0 rg ${bar}`;
  const stream = (dict, body) => `<< ${dict} /Length ${body.length} >>\nstream\n${body}\nendstream`;
  const objects = [
    undefined,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>',
    stream('', content),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Annot /Subtype /Redact /Rect [193 300 303.92 372.12] /QuadPoints [193 312.12 296.92 372.12 200 300 303.92 360] /AP << /N 8 0 R >> >>',
    '<< /Type /Annot /Subtype /Link /F 20 /Rect [400 100 480 124] /Border [0 0 0] /A << /S /URI /URI (https://example.org/upright) >> /AP << /N 9 0 R >> >>',
    stream('/Type /XObject /Subtype /Form /BBox [0 0 1 1]', ''),
    stream('/Type /XObject /Subtype /Form /BBox [0 0 80 24]', '1 0 0 rg 0 0 80 24 re f'),
  ];
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

describe('annotations over the bridge', { skip }, () => {
  let file;
  let undrawn;
  const session = bridgeSession(() => {
    undrawn = undrawnPdf(join(session.docs, 'undrawn.pdf'));
    file = writeTextPdf(join(session.docs, 'marks.pdf'), [
      {
        items: [
          { text: 'Please highlight this word only', x: 72, y: 700, size: 18 },
          { text: 'A second line that stays as it was.', x: 72, y: 660, size: 14 },
          { text: 'And a third one further down the page.', x: 72, y: 500, size: 14 },
        ],
      },
    ]);
  });

  // The canvas pixels of the first page (RGBA bytes), with the page's size in
  // points. They cross over as one base64 text: handed back as an array of
  // numbers, the page's few million bytes took Playwright twenty seconds to
  // pass one by one.
  const pagePixels = async (page) => {
    const { width, height, rgba } = await page.evaluate(() => {
      const canvas = document.querySelector('canvas[data-page-canvas="0"]');
      const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const bytes = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      let binary = '';
      for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      return { width: canvas.width, height: canvas.height, rgba: btoa(binary) };
    });
    const data = Buffer.from(rgba, 'base64');
    assert.equal(data.length, width * height * 4, 'every pixel of the canvas came across');
    return { width, height, data };
  };

  const openInPage = async (path) => {
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 30000 });
    await page.locator('.text-layer [data-span-index]').first().waitFor({ timeout: 20000 });
    return page;
  };
  const zoomTo = async (page, z) => {
    await page.evaluate((z) => window.__folivane_test__.viewer.setZoom(z), z);
    await page.waitForFunction((z) => window.__folivane_test__.viewer.zoom === z, z);
    await page.waitForTimeout(1500);
  };

  test('a highlight over a word lands on the word and moves nothing else', async () => {
    const page = await openInPage(file);
    await zoomTo(page, 1.2);
    const before = await pagePixels(page);
    await page.screenshot({ path: join(screens, 'annotations-before.png') });

    const { rect, height } = wordBox(file, 'word');
    const answer = await page.evaluate(
      (rect) => window.__FOLIVANE_IPC__.invoke('add_highlight_annotation', { pageIndex: 0, rects: [rect], color: [1, 1, 0] }),
      rect,
    );
    assert.equal(answer, null);
    const listed = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_annotations', { pageIndex: 0 }));
    assert.equal(listed.length, 1);
    assert.equal(listed[0].annotation_type, 'highlight');
    // A change made past the page's own tools does not move the page's
    // revision, so this page keeps its drawing; the same page at the same
    // zoom after the change is the saved file opened in a second page.
    const saved = file.replace(/\.pdf$/, '-highlighted.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const second = await openInPage(saved);
    await zoomTo(second, 1.2);
    const after = await pagePixels(second);
    await second.screenshot({ path: join(screens, 'annotations-saved.png') });
    assert.deepEqual([after.width, after.height], [before.width, before.height], 'the page keeps its size');

    // Pixels of the canvas inside the word's box lost their blue; outside it
    // (two points of margin for smoothing) nothing changed.
    const s = before.width / 612;
    const inBox = (x, y, m) =>
      x >= (rect[0] - m) * s && x <= (rect[2] + m) * s && y >= (height - rect[3] - m) * s && y <= (height - rect[1] + m) * s;
    let inside = 0;
    let yellow = 0;
    let outsideChanged = 0;
    for (let y = 0; y < before.height; y++) {
      for (let x = 0; x < before.width; x++) {
        const i = 4 * (y * before.width + x);
        const differs = after.data[i] !== before.data[i] || after.data[i + 1] !== before.data[i + 1] || after.data[i + 2] !== before.data[i + 2];
        if (inBox(x, y, -1)) {
          inside++;
          if (after.data[i + 2] < 200 && after.data[i] > 150 && after.data[i + 1] > 150) yellow++;
        } else if (!inBox(x, y, 2) && differs) {
          outsideChanged++;
        }
      }
    }
    assert.ok(yellow / inside > 0.6, `yellow share inside the word's box: ${yellow}/${inside} canvas ${before.width}x${before.height} rect ${rect}`);
    assert.equal(outsideChanged, 0, 'pixels changed outside the word');
  });
  test('annotations without an appearance are drawn where mutool draws them, the caption where pdftoppm does; listed with the subtypes and rectangles pypdf reads', async (t) => {
    const page = await openInPage(undrawn);
    await zoomTo(page, 1.5);
    const ours = await pagePixels(page);
    await page.screenshot({ path: join(screens, 'annotations-undrawn.png') });
    // The subtypes and rectangles as pypdf reads them, against the list.
    const py = JSON.parse(
      execFileSync(
        '/usr/bin/python3',
        ['-c', 'import json,sys,pypdf\nr=pypdf.PdfReader(sys.argv[1])\nprint(json.dumps([[a.get_object()["/Subtype"], [float(v) for v in a.get_object()["/Rect"]]] for a in r.pages[0]["/Annots"]]))', undrawn],
        { encoding: 'utf8' },
      ),
    );
    const listed = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_annotations', { pageIndex: 0 }));
    const ourType = { '/Caret': 'caret', '/FileAttachment': 'fileattachment', '/Sound': 'sound', '/Redact': 'redaction', '/Line': 'line' };
    assert.deepEqual(
      listed.map((a) => [a.annotation_type, [a.rect.x, a.rect.y, a.rect.x + a.rect.width, a.rect.y + a.rect.height]]),
      py.map(([subtype, rect]) => [ourType[subtype], rect]),
    );
    // The peers at the canvas's own scale.
    const s = ours.width / 612;
    const mutool = join(session.docs, 'undrawn-mutool.pnm');
    execFileSync('mutool', ['draw', '-q', '-c', 'rgb', '-r', String(72 * s), '-o', mutool, undrawn, '1']);
    execFileSync('pdftoppm', ['-r', String(72 * s), '-f', '1', '-l', '1', '-singlefile', undrawn, join(session.docs, 'undrawn-poppler')]);
    const mu = readPpm(mutool);
    const pop = readPpm(join(session.docs, 'undrawn-poppler.ppm'));
    // Coloured or dark pixels inside a box (points, y up), on an image `at`.
    const ink = (width, height, at, [x0, y0, x1, y1], dark = false) => {
      let n = 0;
      for (let y = Math.floor((792 - y1) * s); y < Math.min(height, Math.ceil((792 - y0) * s)); y++)
        for (let x = Math.floor(x0 * s); x < Math.min(width, Math.ceil(x1 * s)); x++) {
          const [r, g, b] = at(x, y);
          if (dark ? r + g + b < 300 && Math.max(r, g, b) - Math.min(r, g, b) < 60 : Math.max(r, g, b) - Math.min(r, g, b) > 80) n++;
        }
      return n;
    };
    const oursAt = (x, y) => {
      const i = 4 * (y * ours.width + x);
      return [ours.data[i], ours.data[i + 1], ours.data[i + 2]];
    };
    const counts = UNDRAWN.map((a) => ({
      subtype: /\/Subtype \/(\w+)/.exec(a.entries)[1],
      ours: ink(ours.width, ours.height, oursAt, a.box),
      mutool: ink(mu.width, mu.height, mu.at, a.box),
    }));
    for (const c of counts) {
      assert.ok(c.mutool > 0, `mutool draws the ${c.subtype}: ${JSON.stringify(counts)}`);
      assert.ok(c.ours >= 0.3 * c.mutool, `the ${c.subtype} is drawn: ${JSON.stringify(counts)}`);
    }
    // The redaction mark is an outline: the text under it is not covered.
    const redact = UNDRAWN.find((a) => a.outline).box;
    const inner = [redact[0] + 4, redact[1] + 4, redact[2] - 4, redact[3] - 4];
    assert.ok(ink(ours.width, ours.height, oursAt, inner) === 0, 'no colour inside the redaction outline');
    // The caption, dark text on the line's middle, where pdftoppm writes it
    // (mutool leaves it out).
    const caption = [200, 414, 270, 426];
    const captions = { ours: ink(ours.width, ours.height, oursAt, caption, true), pdftoppm: ink(pop.width, pop.height, pop.at, caption, true) };
    assert.ok(captions.pdftoppm > 0 && captions.ours >= 0.3 * captions.pdftoppm, JSON.stringify(captions));
    t.diagnostic(`coloured pixels per mark ${JSON.stringify(counts)}; caption dark pixels ${JSON.stringify(captions)}`);
  });

  // The box (points, y upwards, of the displayed page drawn at `scale`
  // pixels a point) of the pixels that are strongly red (0), green (1) or
  // blue (2) in RGB(A) rows; null when there are none.
  const inkBox = ({ width, height, data }, channels, colour, scale) => {
    let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const i = channels * (y * width + x);
        let strong = true;
        for (let k = 0; k < 3; k++) strong &&= k === colour ? data[i + k] > 200 : data[i + k] < 80;
        if (!strong) continue;
        [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x + 1), Math.max(y1, y + 1)];
      }
    if (x1 < 0) return null;
    return [x0 / scale, (height - y1) / scale, x1 / scale, (height - y0) / scale];
  };
  const corners = (r) => [r.x, r.y, r.x + r.width, r.y + r.height];
  const near = (got, want, slack, what) =>
    assert.ok(got && got.every((v, k) => Math.abs(v - want[k]) <= slack), `${what}: ${got?.map((v) => v.toFixed(1))} against ${want}`);

  test('NoRotate marks on a turned page: drawn upright where mutool draws them, selected there, and a dragged text box lands where the peers then draw it', async () => {
    const file = noRotatePdf(join(session.docs, 'no-rotate-marks.pdf'));
    const page = await openInPage(file);
    await zoomTo(page, 1);
    const NOTE = [430, 282, 460, 312];
    const BOX = [240, 422, 400, 462];
    const listed = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_annotations', { pageIndex: 0 }));
    near(corners(listed[0].rect), NOTE, 0.01, 'the note is listed upright at its corner');
    near(corners(listed[1].rect), BOX, 0.01, 'the text box is listed upright at its corner');
    // mutool and our canvas draw each appearance over that box.
    const mutool = (pdf, name) => {
      const out = join(session.docs, `${name}.ppm`);
      execFileSync('mutool', ['draw', '-q', '-r', '72', '-o', out, pdf, '1']);
      return { ...readPpm(out), channels: 3 };
    };
    const peer = mutool(file, 'no-rotate-before');
    near(inkBox(peer, 3, 0, 1), NOTE, 1, 'mutool draws the note');
    near(inkBox(peer, 3, 1, 1), BOX, 1, 'mutool draws the text box');
    const canvas = await pagePixels(page);
    const scale = canvas.width / 792;
    near(inkBox(canvas, 4, 0, scale), NOTE, 1, 'we draw the note');
    near(inkBox(canvas, 4, 1, scale), BOX, 1, 'we draw the text box');

    // The marks the pointer hits stand over the drawing: a click on the red
    // square makes the note the active comment, shown over the red square.
    const pageBox = await page.locator('canvas[data-page-canvas="0"]').boundingBox();
    const px = pageBox.width / 792;
    const at = (x, y) => [pageBox.x + x * px, pageBox.y + (612 - y) * px];
    await page.mouse.click(...at(445, 297));
    const active = page.locator('[data-testid="active-comment"]');
    await active.waitFor({ timeout: 10000 });
    const shown = await active.boundingBox();
    const toPoints = (b) => [(b.x - pageBox.x) / px, 612 - (b.y + b.height - pageBox.y) / px, (b.x + b.width - pageBox.x) / px, 612 - (b.y - pageBox.y) / px];
    near(toPoints(shown), NOTE, 1.5, 'the active note is marked over its drawing');
    await page.screenshot({ path: join(screens, 'no-rotate-note-active.png') });

    // The text box selected by a click on its green, then dragged 60 points
    // right and 40 down by its frame.
    await page.mouse.click(...at(320, 442));
    await until(() => page.evaluate(() => window.__folivane_test__.annotations.selectedId === 'annot-p0-1'));
    assert.equal(await page.evaluate(() => window.__folivane_test__.annotations.selectedId), 'annot-p0-1', 'the text box is selected');
    const frame = await page.locator('.annotation-frame').first().boundingBox();
    near(toPoints(frame), BOX, 1.5, 'its frame stands over its drawing');
    await page.screenshot({ path: join(screens, 'no-rotate-box-selected.png') });
    const [sx, sy] = at(320, 442);
    const [ex, ey] = at(380, 402);
    await page.mouse.move(sx, sy);
    await page.mouse.down();
    await page.mouse.move((sx + ex) / 2, (sy + ey) / 2, { steps: 5 });
    await page.mouse.move(ex, ey, { steps: 5 });
    await page.mouse.up();
    const MOVED = [300, 382, 460, 422];
    let after = [];
    await until(async () => {
      after = await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('get_annotations', { pageIndex: 0 }));
      return Math.abs(after[1].rect.x - MOVED[0]) < 1.5;
    }, 15000);
    near(corners(after[1].rect), MOVED, 1.5, 'the text box is listed at its new place, upright');
    near(corners(after[0].rect), NOTE, 0.01, 'the note stays');
    await page.waitForTimeout(1500);
    await page.screenshot({ path: join(screens, 'no-rotate-box-moved.png') });

    // The saved file: mutool and pdftoppm draw the text box, drawn again as
    // its blue words, inside the listed box, and nothing of it at the old place.
    const saved = join(session.docs, 'no-rotate-moved.pdf');
    assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
    const drawn = [['mutool', mutool(saved, 'no-rotate-after')]];
    const pp = join(session.docs, 'no-rotate-after-pp');
    execFileSync('pdftoppm', ['-r', '72', '-singlefile', saved, pp]);
    drawn.push(['pdftoppm', { ...readPpm(`${pp}.ppm`), channels: 3 }]);
    const listedBox = corners(after[1].rect);
    for (const [name, picture] of drawn) {
      const words = inkBox(picture, 3, 2, 1);
      assert.ok(words, `${name} draws the moved text box`);
      assert.ok(words[0] >= listedBox[0] - 1 && words[1] >= listedBox[1] - 1 && words[2] <= listedBox[2] + 1 && words[3] <= listedBox[3] + 1, `${name} draws its words ${words} inside ${listedBox}`);
      assert.equal(inkBox(picture, 3, 1, 1), null, `${name} draws nothing of the old green box`);
      near(inkBox(picture, 3, 0, 1), NOTE, 1, `${name} draws the note where it was`);
    }
    // And so do we, once the page is drawn again.
    let ours = null;
    await until(async () => {
      ours = inkBox(await pagePixels(page), 4, 2, scale);
      return ours !== null;
    }, 20000);
    assert.ok(ours && ours[0] >= listedBox[0] - 1 && ours[1] >= listedBox[1] - 1 && ours[2] <= listedBox[2] + 1 && ours[3] <= listedBox[3] + 1, `we draw its words ${ours} inside ${listedBox}`);
  });
  test('on a turned page a slanted redaction mark is outlined over its words and a NoRotate link is clicked where it is drawn', async () => {
    const file = turnedMarksPdf(join(session.docs, 'turned-marks.pdf'));
    const page = await openInPage(file);
    await zoomTo(page, 1);
    const canvas = await pagePixels(page);
    const scale = canvas.width / 792;
    // The page draws both where pdftoppm does.
    const pp = join(session.docs, 'turned-marks-pp');
    execFileSync('pdftoppm', ['-r', '72', '-singlefile', file, pp]);
    const peer = { ...readPpm(`${pp}.ppm`), channels: 3 };
    near(inkBox(peer, 3, 1, 1), SLANTED_BAR, 1, 'pdftoppm draws the bar');
    near(inkBox(peer, 3, 0, 1), UPRIGHT_LINK, 1, 'pdftoppm draws the link');
    near(inkBox(canvas, 4, 1, scale), SLANTED_BAR, 1, 'we draw the bar');
    near(inkBox(canvas, 4, 0, scale), UPRIGHT_LINK, 1, 'we draw the link');

    // The mark's outline, a slanted quadrilateral over the bar.
    const pageBox = await page.locator('canvas[data-page-canvas="0"]').boundingBox();
    const px = pageBox.width / 792;
    const polygon = page.locator('[data-annotation-overlay] g[data-turned="true"] polygon');
    await polygon.first().waitFor({ timeout: 10000 });
    const overlay = await page.locator('[data-annotation-overlay]').first().boundingBox();
    const points = (await polygon.first().getAttribute('points'))
      .trim()
      .split(/\s+/)
      .map((p) => p.split(',').map(Number));
    const xs = points.map(([x]) => (overlay.x + x - pageBox.x) / px);
    const ys = points.map(([, y]) => 612 - (overlay.y + y - pageBox.y) / px);
    near([Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)], SLANTED_BAR, 1.5, 'the outline stands over the bar');

    // The link's button covers the red box, not the turned one.
    const button = await page.locator('button[data-link-uri="https://example.org/upright"]').boundingBox();
    const toPoints = (b) => [(b.x - pageBox.x) / px, 612 - (b.y + b.height - pageBox.y) / px, (b.x + b.width - pageBox.x) / px, 612 - (b.y - pageBox.y) / px];
    near(toPoints(button), UPRIGHT_LINK, 1.5, 'the link is clicked where it is drawn');
    await page.locator('[data-annotation-overlay] g[data-turned="true"] polygon').first().hover();
    await page.screenshot({ path: join(screens, 'turned-marks.png') });
  });
});
