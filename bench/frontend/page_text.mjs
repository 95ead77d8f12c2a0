// Page text of the viewer against pdftotext (poppler-utils, a black-box peer)
// on real pages, in Debian's chromium over the loopback bridge: Ctrl+A and
// Ctrl+C on the page and the clipboard text against `pdftotext -f n -l n`
// (word F1), the share of span area that lies over ink of the rendered page,
// and the time to build the text structure and lay out the text layer.
//
//   node bench/frontend/page_text.mjs build/ci/bin/folivane-desktop [pages=30]
import { copyFileSync, mkdirSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { textPages } from './textPages.mjs';

// `--frontend-dir DIR` serves another build of the front end, to compare two.
const argv = process.argv.slice(2);
const dirAt = argv.indexOf('--frontend-dir');
const frontendArgs = dirAt >= 0 ? argv.splice(dirAt, 2) : [];
const [desktopArg, countArg] = argv;
if (!desktopArg) throw new Error('usage: page_text.mjs FOLIVANE_DESKTOP [pages]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { wordF1 } = await import('../../frontend/e2e/textPdfs.mjs');
const wanted = Number(countArg ?? 30);

// Text pages of an even spread of files.
const picks = textPages(wanted);

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const quantile = (v, q) => {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.max(0, Math.ceil(q * s.length) - 1)];
};

const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const app = await H.startDesktop(['--http-bridge', ...frontendArgs], home.env);
const browser = await H.launchChromium(join(home.home, 'chromium'));
await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
const rows = [];
const builds = [];
const layouts = [];
const nextBuilds = [];
const nextLayouts = [];
// Every layer laid out, with its page and where its time went.
const layerRows = [];
const phasesSince = (page, from) => page.evaluate((n) => (window.__folivane_test__.textLayerRenderPhases ?? []).slice(n), from);
const noteLayers = (pick, pageNo, times, phases, next) =>
  times.forEach((ms, k) => layerRows.push({ file: basename(pick.src), page: pageNo, next, ms, ...(phases[k] ?? {}) }));
try {
  for (const [i, pick] of picks.entries()) {
    const file = join(docs, `p${String(i).padStart(2, '0')}-${basename(pick.src)}`);
    copyFileSync(pick.src, file);
    const page = await browser.newPage();
    await page.route('**/invoke/take_pending_opens', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([file]) }));
    await page.goto(app.url);
    try {
      await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 60000 });
      await page.evaluate((p) => window.__folivane_test__.viewer.goToPage(p), pick.page - 1);
      await page.waitForFunction((p) => window.__folivane_test__.viewer.pageIndex === p && document.querySelector(`[data-page-index="${p}"] .text-layer [data-span-index]`), pick.page - 1, { timeout: 60000 });
      await page.waitForFunction((p) => document.querySelector(`[data-page-index="${p}"] .page-view`)?.getAttribute('data-rendered') === 'true', pick.page - 1, { timeout: 60000 });
      await page.waitForTimeout(300);
      await page.mouse.click(5, 400);
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Control+c');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      const cover = await page.evaluate((p) => {
        const canvas = document.querySelector(`canvas[data-page-canvas="${p}"]`);
        // Read through a copy: the canvas may show its bitmap through the bitmap renderer.
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        const c = canvas.getBoundingClientRect();
        const sx = canvas.width / c.width;
        const sy = canvas.height / c.height;
        let inked = 0;
        let total = 0;
        for (const span of document.querySelectorAll(`[data-page-index="${p}"] .text-layer [data-span-index]`)) {
          if (!span.textContent.trim()) continue;
          const r = span.getBoundingClientRect();
          const x = Math.max(0, Math.floor((r.left - c.left) * sx));
          const y = Math.max(0, Math.floor((r.top - c.top) * sy));
          const w = Math.min(canvas.width - x, Math.max(1, Math.floor(r.width * sx)));
          const h = Math.min(canvas.height - y, Math.max(1, Math.floor(r.height * sy)));
          if (w <= 0 || h <= 0) continue;
          const d = ctx.getImageData(x, y, w, h).data;
          let dark = false;
          for (let i = 0; i < d.length && !dark; i += 4) dark = d[i + 3] > 0 && d[i] + d[i + 1] + d[i + 2] < 600;
          total += w * h;
          if (dark) inked += w * h;
        }
        return total ? inked / total : NaN;
      }, pick.page - 1);
      const times = await page.evaluate(() => ({ build: window.__folivane_test__.textLayerBuildTimes ?? [], layout: window.__folivane_test__.textLayerRenderTimes ?? [] }));
      builds.push(...times.build);
      layouts.push(...times.layout);
      noteLayers(pick, pick.page, times.layout, await phasesSince(page, 0), false);
      // The page after it, when there is one: reading on in the same document,
      // with the fonts the web view has already looked up.
      if (pick.page < pick.pages) {
        const seen = { build: times.build.length, layout: times.layout.length };
        await page.evaluate((p) => window.__folivane_test__.viewer.goToPage(p), pick.page);
        await page
          .waitForFunction((n) => (window.__folivane_test__.textLayerRenderTimes ?? []).length > n, seen.layout, { timeout: 15000 })
          .then(async () => {
            await page.waitForTimeout(300);
            const next = await page.evaluate((s) => ({ build: (window.__folivane_test__.textLayerBuildTimes ?? []).slice(s.build), layout: (window.__folivane_test__.textLayerRenderTimes ?? []).slice(s.layout) }), seen);
            nextBuilds.push(...next.build);
            nextLayouts.push(...next.layout);
            noteLayers(pick, pick.page + 1, next.layout, await phasesSince(page, seen.layout), true);
          })
          .catch(() => undefined);
      }
      const f1 = wordF1(copied, pick.text);
      rows.push({ file: basename(pick.src), page: pick.page, f1, cover });
      console.log(`${basename(pick.src)} p${pick.page}\tF1 ${f1.toFixed(3)}\tink cover ${(cover * 100).toFixed(1)}%`);
    } catch (e) {
      console.log(`${basename(pick.src)} p${pick.page}\tfailed: ${String(e).split('\n')[0]}`);
    }
    await page.close();
  }
} finally {
  await browser.close();
  await app.stop();
  home.remove();
}
// The slowest layers, with their span count and the share of measuring and
// of making the elements.
console.log('slowest text layers (ms: measuring + elements, spans):');
for (const r of [...layerRows].sort((a, b) => b.ms - a.ms).slice(0, 10)) {
  console.log(`  ${r.file} p${r.page}${r.next ? ' (page after)' : ''}\t${r.ms.toFixed(1)} ms: ${(r.measureMs ?? NaN).toFixed(1)} + ${(r.markupMs ?? NaN).toFixed(1)}, ${r.spans} spans${r.replaced === false ? ', re-placed' : ''}`);
}
const within = (list) => list.filter((t) => t <= 16).length / Math.max(1, list.length);
console.log(
  JSON.stringify(
    {
      pages: rows.length,
      median_word_f1: Number(median(rows.map((r) => r.f1)).toFixed(3)),
      pages_f1_below_097: rows.filter((r) => r.f1 < 0.97).map((r) => `${r.file} p${r.page} ${r.f1.toFixed(3)}`),
      median_ink_cover: Number(median(rows.map((r) => r.cover).filter(Number.isFinite)).toFixed(3)),
      pages_cover_at_least_90: rows.filter((r) => r.cover >= 0.9).length,
      structure_build_ms_p95: Number((quantile(builds, 0.95) ?? NaN).toFixed(2)),
      structure_builds_within_16ms: Number(within(builds).toFixed(3)),
      layer_layout_ms_p95: Number((quantile(layouts, 0.95) ?? NaN).toFixed(2)),
      layer_layouts_within_16ms: Number(within(layouts).toFixed(3)),
      next_page_structure_builds_within_16ms: Number(within(nextBuilds).toFixed(3)),
      next_page_layer_layouts: nextLayouts.length,
      next_page_layer_ms_p95: Number((quantile(nextLayouts, 0.95) ?? NaN).toFixed(2)),
      next_page_layer_layouts_within_16ms: Number(within(nextLayouts).toFixed(3)),
    },
    null,
    1,
  ),
);
