// Reload cost of a new highlight, in Debian's chromium over the loopback
// bridge: on a 500-page document holding 2,000 annotations, the time from the
// mouse release that ends a highlight selection to the mark shown over the
// page drawn again, median of 20 runs; with the share of the whole-document
// annotation listing (get_annotations), of the add command and of the page
// drawing. No peer measures this.
//
//   node bench/frontend/highlight_reload.mjs build/ci/bin/folivane-desktop [runs]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [desktopArg, runsArg] = process.argv.slice(2);
if (!desktopArg) throw new Error('usage: highlight_reload.mjs FOLIVANE_DESKTOP [runs]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { pdfFromObjects } = await import('../../frontend/e2e/contentPdfs.mjs');
const RUNS = Number(runsArg ?? 20);
const PAGES = 500;
const PER_PAGE = 4;

// 500 letter pages of two text lines, each with four rectangles.
function longDocument(path) {
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  let next = 4;
  const kids = [];
  for (let p = 0; p < PAGES; p++) {
    const pageId = next++;
    const contentId = next++;
    const annots = Array.from({ length: PER_PAGE }, () => next++);
    kids.push(pageId);
    const body = `BT /F1 18 Tf 72 700 Td (Page ${p + 1}: words to mark in yellow here) Tj ET\nBT /F1 18 Tf 72 676 Td (and a second line to mark as well) Tj ET`;
    objects[pageId] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contentId} 0 R /Annots [${annots.map((a) => `${a} 0 R`).join(' ')}] >>`;
    objects[contentId] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
    annots.forEach((id, k) => {
      const x = 72 + k * 120;
      objects[id] = `<< /Type /Annot /Subtype /Square /Rect [${x} 100 ${x + 80} 160] /C [0 0 1] /BS << /W 1 >> >>`;
    });
  }
  objects[2] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${PAGES} >>`;
  writeFileSync(path, pdfFromObjects(objects));
  return path;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const file = longDocument(join(docs, 'long-annotated.pdf'));
const app = await H.startDesktop(['--http-bridge', '--test-hooks'], home.env);
const browser = await H.launchChromium(join(home.home, 'chromium'));
const rows = [];
let missed = 0;
try {
  const page = await browser.newPage();
  // Every picture put on a page canvas, with its time: the moment a page is
  // drawn again.
  await page.addInitScript(() => {
    const w = window;
    w.__paints = [];
    const note = (canvas) => canvas?.dataset?.pageCanvas !== undefined && w.__paints.push([Number(canvas.dataset.pageCanvas), performance.now()]);
    const transfer = ImageBitmapRenderingContext.prototype.transferFromImageBitmap;
    ImageBitmapRenderingContext.prototype.transferFromImageBitmap = function (bitmap) {
      transfer.call(this, bitmap);
      note(this.canvas);
    };
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      draw.apply(this, args);
      note(this.canvas);
    };
  });
  await page.route('**/invoke/take_pending_opens', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([file]) }));
  await page.goto(app.url);
  await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 60000 });
  await page.locator('canvas[data-page-canvas="0"]').waitFor({ timeout: 60000 });
  await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
  await page.waitForFunction(() => window.__folivane_test__.annotations.all.length >= 2000, null, { timeout: 60000 });
  for (let run = 0; run < RUNS; run++) {
    const target = run % 20;
    await page.evaluate((p) => window.__folivane_test__.viewer.goToPage(p), target);
    await page.waitForFunction((p) => window.__folivane_test__.viewer.pageIndex === p && window.__folivane_test__.viewer.rendersPending() === 0, target, { timeout: 30000 });
    await page.locator(`.page-box[data-page-index="${target}"] [data-span-index="1"]`).waitFor({ timeout: 30000 });
    // The scroll to the page comes to rest before the selection is made.
    await page.waitForTimeout(1000);
    await page.evaluate(() => window.__folivane_test__.annotations.setTool('highlight'));
    const marksBefore = await page.locator(`.page-box[data-page-index="${target}"] [data-annotation-type="highlight"]`).count();
    // Times of the commands answered after the release, and of the mark and
    // the page's new picture, watched from inside the page.
    await page.evaluate(() => {
      const w = window;
      w.__bench = { up: 0, mark: 0, answers: {} };
      w.__benchObserver?.disconnect();
      w.__benchObserver = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          const m = /\/invoke\/([a-z_]+)/.exec(e.name);
          if (m && w.__bench.up && e.startTime >= w.__bench.up) (w.__bench.answers[m[1]] ??= []).push([e.startTime - w.__bench.up, e.responseEnd - w.__bench.up]);
        }
      });
      w.__benchObserver.observe({ type: 'resource', buffered: false });
      window.addEventListener('mouseup', () => (w.__bench.up = performance.now()), { capture: true, once: true });
    });
    const first = await page.locator(`.page-box[data-page-index="${target}"] [data-span-index="0"]`).boundingBox();
    const last = await page.locator(`.page-box[data-page-index="${target}"] [data-span-index="1"]`).boundingBox();
    await page.mouse.move(first.x + 1, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + last.width - 1, last.y + last.height / 2, { steps: 6 });
    await page.mouse.up();
    // The mark over the page's picture drawn after the core made it.
    await page
      .waitForFunction(
        ([p, before]) => {
          const marks = document.querySelectorAll(`.page-box[data-page-index="${p}"] [data-annotation-type="highlight"]`).length;
          const up = window.__bench.up;
          // Only a picture asked for after the core made the mark can show it.
          const added = (window.__bench.answers.add_highlight_annotation ?? [])[0];
          const paint = added && window.__paints.find(([page, at]) => page === p && at > up + added[1]);
          if (paint) window.__bench.paintedAt = paint[1] - up;
          if (marks > before && paint && !window.__bench.mark) window.__bench.mark = performance.now() - up;
          return window.__bench.mark > 0;
        },
        [target, marksBefore],
        { timeout: 10000, polling: 'raf' },
      )
      .catch(() => undefined);
    // A selection the pointer missed makes no mark: counted, not timed.
    if (!(await page.evaluate(() => window.__bench.mark > 0))) {
      missed++;
      continue;
    }
    await page.waitForTimeout(200);
    const b = await page.evaluate(() => window.__bench);
    const end = (name) => Math.max(0, ...(b.answers[name] ?? []).map((a) => a[1]));
    const span = (name) => (b.answers[name] ?? []).reduce((s, a) => s + (a[1] - a[0]), 0);
    rows.push({ total: b.mark, add: span('add_highlight_annotation'), list: span('get_annotations'), images: span('list_page_images'), listed: end('get_annotations'), painted: b.paintedAt });
  }
  // The core's own drawing of one such page, asked for directly.
  const direct = [];
  for (let i = 0; i < 5; i++)
    direct.push(
      await page.evaluate(async (p) => {
        const t0 = performance.now();
        await window.__FOLIVANE_IPC__.invoke('render_page_raw', { pageIndex: p, scale: 1 });
        return performance.now() - t0;
      }, i),
    );
  const col = (k) => median(rows.map((r) => r[k]));
  const out = {
    pages: PAGES,
    annotations: PAGES * PER_PAGE,
    runs: rows.length,
    missed_selections: missed,
    median_release_to_mark_ms: Math.round(col('total') * 10) / 10,
    median_get_annotations_ms: Math.round(col('list') * 10) / 10,
    get_annotations_share: Math.round((col('list') / col('total')) * 1000) / 1000,
    median_add_ms: Math.round(col('add') * 10) / 10,
    median_list_page_images_ms: Math.round(col('images') * 10) / 10,
    median_list_answered_at_ms: Math.round(col('listed') * 10) / 10,
    median_page_painted_at_ms: Math.round(col('painted') * 10) / 10,
    median_direct_render_ms: Math.round(median(direct) * 10) / 10,
  };
  console.log(JSON.stringify(out, null, 2));
} finally {
  await browser.close();
  await app.stop();
  home.remove();
}
