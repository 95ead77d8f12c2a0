// Text markup against the real core over the loopback bridge, in Debian's
// chromium: a highlight sent through the bridge over a word's box as
// pdftotext -bbox finds it lands on that word in the page the application
// shows, and nothing else on the page changes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, readPpm, screens } from './harness.mjs';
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
});
