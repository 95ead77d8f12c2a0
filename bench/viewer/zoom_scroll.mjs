// Zoom and scroll of the page viewer at device scale factor 2 in Debian's
// chromium over the loopback bridge: time from a zoom change to the settled
// bitmap on screen, long tasks over 50 ms while scrolling through 200 pages,
// and prefetched bitmaps that the cache evicted unread after zooming to 4.
//
//   node bench/viewer/zoom_scroll.mjs build/release/bin/folivane-desktop [file.pdf] [--frontend-dir DIR] [--trace DIR] [--screenshot FILE]
// (`--frontend-dir` serves another build of the front end, to compare two;
// `--trace` writes Chromium traces of the zoom changes and of the scroll into
// DIR and adds what each long task of the scroll was made of; `--screenshot`
// keeps a picture of the viewer after the zoom changes.)
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

const argv = process.argv.slice(2);
const dirAt = argv.indexOf('--frontend-dir');
const frontendArgs = dirAt >= 0 ? argv.splice(dirAt, 2) : [];
const traceAt = argv.indexOf('--trace');
const traceDir = traceAt >= 0 ? resolve(argv.splice(traceAt, 2)[1]) : null;
const shotAt = argv.indexOf('--screenshot');
const screenshot = shotAt >= 0 ? resolve(argv.splice(shotAt, 2)[1]) : null;
const [desktopArg, fileArg] = argv;
if (!desktopArg) throw new Error('usage: zoom_scroll.mjs FOLIVANE_DESKTOP [file.pdf]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { startTrace, longTaskMakeup } = await import('./trace.mjs');
const source = fileArg ?? corpusFile('real/pari-doc/users.pdf');

const home = H.freshHome();
mkdirSync(join(home.home, 'Documents'));
if (traceDir) mkdirSync(traceDir, { recursive: true });
const file = join(home.home, 'Documents', 'long.pdf');
copyFileSync(source, file);
const app = await H.startDesktop(['--http-bridge', ...frontendArgs], home.env);
const require = createRequire(join(H.here, '..', 'package.json'));
const { chromium } = require('playwright-core');
const browser = await chromium.launchPersistentContext(join(home.home, 'chromium'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  viewport: { width: 1200, height: 800 },
  deviceScaleFactor: 2,
});
const result = {};
try {
  const page = await browser.newPage();
  let rendersUnderWay = 0;
  const isRender = (r) => r.url().includes('/invoke/render_page_raw');
  page.on('request', (r) => isRender(r) && rendersUnderWay++);
  page.on('requestfinished', (r) => isRender(r) && rendersUnderWay--);
  page.on('requestfailed', (r) => isRender(r) && rendersUnderWay--);
  const settled = async () => {
    const t0 = Date.now();
    while (Date.now() - t0 < 60000) {
      // The viewer's own count: a render is under way until its bitmap is
      // cached (after the request has finished, the bitmap is still being
      // made), and prefetches run one after the other, each in idle time, so
      // one waiting for its turn counts as under way too.
      const drawn = await page.evaluate(() => {
        const v = window.__folivane_test__.viewer;
        const view = document.querySelector(`[data-page-index="${v.pageIndex}"] .page-view`);
        return !!view && view.dataset.rendered === 'true' && !view.querySelector('[role="status"]') && !(v.rendersPending?.() > 0);
      });
      if (drawn && rendersUnderWay === 0) return true;
      await page.waitForTimeout(100);
    }
    return false;
  };
  await page.route('**/invoke/take_pending_opens', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([file]) }));
  await page.goto(app.url);
  await page.waitForFunction(() => window.__folivane_test__?.viewer && document.querySelector('.page-view[data-rendered="true"]'), null, { timeout: 60000 });
  await page.waitForTimeout(1500);

  // Zoom to settled bitmap: the current page drawn at min(12, snap(zoom × 2)).
  // Drawn means the canvas holds that bitmap: its pixel width is the page's
  // at the settled scale. The view's render scale alone switches a moment
  // before its render starts, so it would count a page as settled too soon.
  // Beside each time, where it went (ms after the change): the settled
  // bitmap asked for, the answer's first byte and last byte (resource timing),
  // the bitmap made, drawn, and the frame after the drawing.
  result.zoomSettleMs = [];
  result.zoomHops = [];
  const zoomTrace = traceDir ? await startTrace(page) : null;
  for (const zoom of [1.25, 1.5, 2, 1, 1.75, 1.25]) {
    const ms = await page.evaluate(
      (z) =>
        new Promise((done) => {
          const v = window.__folivane_test__.viewer;
          const settled = Math.max(0.5, Math.round(Math.min(12, z * 2) / 0.25) * 0.25);
          performance.setResourceTimingBufferSize(100000);
          const t0 = performance.now();
          window.__zoomChangeAt = t0;
          v.setZoom(z);
          const poll = () => {
            const view = document.querySelector(`[data-page-index="${window.__folivane_test__.viewer.pageIndex}"] .page-view`);
            const canvas = view?.querySelector('canvas');
            const widthPt = canvas ? parseFloat(canvas.style.width) / z : NaN;
            const drawn = canvas && Math.abs(canvas.width - Math.round(widthPt * settled)) <= 1;
            if (view && drawn && Number(view.dataset.renderScale) === settled && !view.querySelector('[role="status"]')) {
              requestAnimationFrame(() => done(performance.now() - t0));
            } else if (performance.now() - t0 > 10000) done(NaN);
            else requestAnimationFrame(poll);
          };
          requestAnimationFrame(poll);
        }),
      zoom,
    );
    result.zoomSettleMs.push(Math.round(ms));
    result.zoomHops.push(
      await page.evaluate(
        ({ z, end }) => {
          const t0 = window.__zoomChangeAt;
          const page = window.__folivane_test__.viewer.pageIndex;
          const settled = Math.max(0.5, Math.round(Math.min(12, z * 2) / 0.25) * 0.25);
          const mine = (name) =>
            performance
              .getEntriesByName(`folivane:${name}`)
              .filter((m) => m.startTime >= t0 && m.detail?.page === page && m.detail?.scale === settled)
              .map((m) => m.startTime);
          const request = mine('page_request')[0];
          const answer = performance
            .getEntriesByType('resource')
            .filter((r) => r.name.includes('/invoke/render_page_raw') && request !== undefined && r.startTime >= request - 1)
            .sort((a, b) => a.startTime - b.startTime)[0];
          const at = (t) => (t === undefined || !(t > 0) ? null : Math.round(t - t0));
          return {
            scale: settled,
            request: at(request),
            firstByte: at(answer?.responseStart),
            bodyEnd: at(answer?.responseEnd),
            bitmap: at(mine('page_bitmap')[0]),
            drawn: at(mine('page_drawn')[0]),
            frame: Math.round(end),
          };
        },
        { z: zoom, end: ms },
      ),
    );
  }
  if (zoomTrace) writeFileSync(join(traceDir, 'zoom.json'), await zoomTrace.stop());
  // How the page canvas shows its bitmap ("bitmaprenderer" or "2d").
  result.canvasContext = await page.evaluate(() => document.querySelector(`[data-page-index="${window.__folivane_test__.viewer.pageIndex}"] canvas`)?.dataset.context ?? null);
  if (screenshot) await page.screenshot({ path: screenshot });

  // Scrolling through 200 pages at zoom 1.
  await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
  await page.waitForTimeout(1000);
  const scrollTrace = traceDir ? await startTrace(page) : null;
  result.longTasksScrolling = await page.evaluate(
    () =>
      new Promise((done) => {
        const tasks = window.__folivane_test__.longTasks;
        const before = tasks.length;
        const area = document.querySelector('[data-testid="canvas-area"]');
        const target = document.querySelector('[data-page-index="200"]')?.offsetTop ?? area.scrollHeight;
        const step = () => {
          area.scrollTop += 120;
          if (area.scrollTop + 1 < target && area.scrollTop + area.clientHeight < area.scrollHeight) requestAnimationFrame(step);
          else setTimeout(() => done({ count: tasks.length - before, durations: tasks.slice(before).map(Math.round) }), 500);
        };
        requestAnimationFrame(step);
      }),
  );
  if (scrollTrace) {
    const trace = await scrollTrace.stop();
    writeFileSync(join(traceDir, 'scroll.json'), trace);
    result.longTaskMakeup = longTaskMakeup(JSON.parse(trace));
  }

  // Zoom 4 with prefetch: bitmaps rendered and then evicted without being shown.
  // Start from an empty cache so that only bitmaps rendered at zoom 4 count.
  // Renders still under way from the scroll (the page tracking settles 80 ms
  // after the last step and mounts new pages) land first, so that only what
  // zooming to 4 renders is counted.
  await page.waitForTimeout(1500);
  await settled();
  const evictedBefore = await page.evaluate(() => {
    const c = window.__folivane_test__.viewer.cache;
    c.clear();
    c.evictedUnusedKeys.length = 0;
    return c.evictedUnused;
  });
  // Each step waits for the page on screen to be drawn at its final scale (4
  // on the page that took the jump, which keeps its quick scale; 8 on a page
  // first drawn at zoom 4) and then for its prefetch, so that a slow core
  // under load still exercises the case instead of stepping on before
  // anything was rendered.
  await page.evaluate(() => window.__folivane_test__.viewer.setZoom(4));
  result.zoom4StepMs = [];
  for (let i = 0; i <= 6; i++) {
    const t0 = Date.now();
    await page.waitForTimeout(400);
    const ok = await settled();
    result.zoom4StepMs.push(ok ? Date.now() - t0 : null);
    // Prefetch runs in idle time after the drawing: let it start and end.
    await page.waitForTimeout(1500);
    await settled();
    if (i < 6) await page.evaluate(() => window.__folivane_test__.viewer.goToPage(window.__folivane_test__.viewer.pageIndex + 1));
  }
  result.zoom4Scales = await page.evaluate(() =>
    [...document.querySelectorAll('.page-view')].map((e) => `${e.closest('[data-page-index]').dataset.pageIndex}@${e.dataset.renderScale}`),
  );
  result.zoom4 = await page.evaluate((b) => {
    const c = window.__folivane_test__.viewer.cache;
    return { evictedUnread: c.evictedUnused - b, evictedUnreadKeys: c.evictedUnusedKeys?.slice(-20), cachedBitmaps: c.size, cachedMiB: Math.round(c.bytes / 1048576) };
  }, evictedBefore);
} finally {
  await browser.close();
  await app.stop();
  home.remove();
}
console.log(JSON.stringify(result));
