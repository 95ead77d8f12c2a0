// Open to first paint of the page viewer against Debian's pdf.js viewer
// (package libjs-pdf, run as a black-box peer in the same chromium), on real
// PDF files. Folivane: the measure "load_start→first_paint" that the front end
// records; pdf.js: from PDFViewerApplication.open() on a warm viewer to its
// first "pagerendered" event. With --window it also reads the same measure
// from the WebKitGTK window's log (perf load_start / perf first_paint lines),
// and beside it the time from the document being ready (perf doc_ready) to
// that paint.
//
//   node bench/viewer/open_first_paint.mjs build/release/bin/folivane-desktop [count] [--window]
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { basename, extname, join, resolve } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

const [desktopArg, countArg] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const withWindow = process.argv.includes('--window');
if (!desktopArg) throw new Error('usage: open_first_paint.mjs FOLIVANE_DESKTOP [count] [--window]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { PDFJS, servePdfjs } = await import('./pdfjs_server.mjs');
const count = Number(countArg ?? 20);
if (!existsSync(join(PDFJS, 'web/viewer.html'))) throw new Error('pdf.js viewer missing: run scripts/setup --bench (libjs-pdf)');

function corpus() {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const p = join(dir, name);
      const st = statSync(p);
      if (st.isDirectory()) walk(p);
      else if (extname(name).toLowerCase() === '.pdf' && st.size < 20e6) out.push(p);
    }
  };
  for (const root of [corpusFile('real'), '/work/shared/corpus/external']) if (existsSync(root)) walk(root);
  // An even spread over the sorted list, so the choice is stable between runs.
  const step = Math.max(1, Math.floor(out.length / count));
  return out.filter((_, i) => i % step === 0).slice(0, count);
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const files = corpus().map((src, i) => {
  const dest = join(docs, `f${String(i).padStart(2, '0')}-${basename(src).replace(/^\.+/, '')}`);
  copyFileSync(src, dest);
  return dest;
});

// Static folder for pdf.js and the files.
const { server, url: peer } = await servePdfjs(docs);

const app = await H.startDesktop(['--http-bridge'], home.env);
const browser = await H.launchChromium(join(home.home, 'chromium'));
const rows = [];
try {
  // pdf.js: one warm viewer, each file opened in turn.
  const viewer = await browser.newPage();
  await viewer.goto(`${peer}/web/viewer.html?file=${encodeURIComponent('/files/' + basename(files[0]))}`);
  await viewer.waitForFunction(() => window.PDFViewerApplication?.pdfViewer?.getPageView(0)?.renderingState === 3, null, { timeout: 60000 });
  for (const file of files) {
    const row = { file: basename(file) };
    row.pdfjs = await viewer.evaluate(
      (url) =>
        new Promise((done) => {
          const app = window.PDFViewerApplication;
          const t0 = performance.now();
          const timer = setTimeout(() => done(NaN), 60000);
          app.eventBus.on('pagerendered', function first() {
            app.eventBus.off('pagerendered', first);
            clearTimeout(timer);
            done(performance.now() - t0);
          });
          app.open(url).catch(() => done(NaN));
        }),
      '/files/' + basename(file),
    );
    // Folivane: a fresh page of the app, the file handed over as a pending open.
    const page = await browser.newPage();
    await page.route('**/invoke/take_pending_opens', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([file]) }));
    await page.goto(app.url);
    row.folivane = await page
      .waitForFunction(() => window.__folivane_test__?.measurements?.find((m) => m.category === 'document-open')?.durationMs, null, { timeout: 60000 })
      .then((h) => h.jsonValue())
      .catch(() => NaN);
    await page.close();
    rows.push(row);
    console.log(`${row.file}\tfolivane ${row.folivane.toFixed(0)} ms\tpdf.js ${row.pdfjs.toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  await app.stop();
  server.close();
}

if (withWindow) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  for (const row of rows) {
    const file = files.find((f) => basename(f) === row.file);
    const before = existsSync(log) ? readFileSync(log, 'utf8').length : 0;
    const child = spawn(process.env.FOLIVANE_DESKTOP, [file], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
    const end = Date.now() + 60000;
    let measured = NaN;
    let readyToPaint = NaN;
    while (Date.now() < end) {
      await new Promise((r) => setTimeout(r, 250));
      const text = existsSync(log) ? readFileSync(log, 'utf8').slice(before) : '';
      const start = text.match(/perf load_start \+(\d+)ms/);
      const ready = text.match(/perf doc_ready \+(\d+)ms/);
      const paint = text.match(/perf first_paint \+(\d+)ms/);
      if (start && paint) {
        measured = Number(paint[1]) - Number(start[1]);
        readyToPaint = ready ? Number(paint[1]) - Number(ready[1]) : NaN;
        break;
      }
    }
    child.kill('SIGTERM');
    await new Promise((r) => child.on('exit', r));
    row.window = measured;
    row.windowReadyToPaint = readyToPaint;
    console.log(`${row.file}\twindow ${measured} ms\tready to paint ${readyToPaint} ms`);
  }
}
home.remove();

const summary = {
  files: rows.length,
  folivane_median_ms: Math.round(median(rows.map((r) => r.folivane).filter(Number.isFinite))),
  pdfjs_median_ms: Math.round(median(rows.map((r) => r.pdfjs).filter(Number.isFinite))),
  window_median_ms: withWindow ? Math.round(median(rows.map((r) => r.window).filter(Number.isFinite))) : null,
  window_ready_to_paint_median_ms: withWindow
    ? Math.round(median(rows.map((r) => r.windowReadyToPaint).filter(Number.isFinite)))
    : null,
};
console.log(JSON.stringify(summary));
