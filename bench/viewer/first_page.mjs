// From a document being ready to its first page painted, in Debian's chromium
// over the loopback bridge, on the 20 dev-corpus documents of the viewer's
// corpus test, each opened in a fresh page as that test opens it (a pending
// open handed over at start). Beside the total ("doc_ready" to
// "first_paint"), where the time went, in ms after "doc_ready":
//
//   open      load_start → doc_ready (the core's open_pdf and its answer)
//   editor    the editor chunk's answer ended (resource timing; negative when
//             it was there before the document)
//   request   page 1 asked for ("page_request"), and at which scale
//   core      render_page_raw of page 1 sent and answered (first and last
//             byte), from the page or its bitmap worker
//   bitmap    page 1's bitmap made ("page_bitmap")
//   drawn     on the canvas ("page_drawn")
//   painted   two frames later ("first_paint")
//
// and every command the page sent between "doc_ready" and page 1's render, so
// that whatever is queued before it shows, and those sent after it until the
// first paint.
//
//   node bench/viewer/first_page.mjs build/release/bin/folivane-desktop [--frontend-dir DIR] [--runs N] [--json FILE]
//
// --window (under scripts/with-display) opens the same documents in the
// WebKitGTK window instead, one fresh start per document with the file on its
// command line, and reads "doc_ready" and "first_paint" from the perf lines
// of Folivane.log. Beside the total, from the host's hop trace
// (FOLIVANE_HOP_TRACE, on standard error), in ms after "doc_ready" reached
// the host: page 1's request arriving there ("asked"), its render in the core
// ("render" start→end), the answer handed to the web view ("answered"), and
// "first_paint" arriving. A page's request and answer pass through the
// page's own thread in the window, so "asked" and "answered → painted" show
// how long that thread kept them waiting.
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

const argv = process.argv.slice(2);
const take = (flag) => {
  const at = argv.indexOf(flag);
  return at >= 0 ? argv.splice(at, 2)[1] : null;
};
const frontendDir = take('--frontend-dir');
const runs = Number(take('--runs') ?? 1);
const jsonOut = take('--json');
// Chromium traces of each open, kept in DIR, and the main thread's tasks from
// "doc_ready" to "first_paint" (over 4 ms) with what they were made of.
const traceDir = take('--trace');
const only = take('--only');
const inWindow = argv.includes('--window') && argv.splice(argv.indexOf('--window'), 1).length > 0;
const [desktopArg] = argv;
if (!desktopArg) throw new Error('usage: first_page.mjs FOLIVANE_DESKTOP [--frontend-dir DIR] [--runs N] [--json FILE]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { startTrace, longTaskMakeup } = await import('./trace.mjs');

const CORPUS = corpusFile('real');
// The documents of frontend/e2e/viewer-corpus.test.mjs.
const FILES = [
  'db5.3-doc/libtp_usenix.pdf',
  'debian-history/project-history.fr.pdf',
  'debian-history/project-history.ja.pdf',
  'glpk-doc/graphs.pdf',
  'graphviz-doc/dotguide.pdf',
  'gutenprint-doc/gutenprint-users-manual.pdf',
  'jmeter-help/jmeter_tutorial.pdf',
  'k3b-data/vcd_on_cdi_41.pdf',
  'libimage-exiftool-perl/MIE1.1-20070121.pdf',
  'linuxcnc-doc-zh-cn/LinuxCNC_Getting_Started_zh_CN.pdf',
  'npm-pdftron-samples/newsletter.pdf',
  'python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf',
  'r-doc-pdf/R-data.pdf',
  'simbody-doc/Simmatrix.pdf',
  'sioyek/tutorial.pdf',
  'texlive-base/luaharfbuzz.pdf',
  'texlive-lang-chinese/ctex-faq.pdf',
  'texlive-lang-chinese/lshort-zh-cn.pdf',
  'texlive-lang-korean/kotex-doc.pdf',
  'tipa-doc/tipaman.pdf',
].filter((f) => existsSync(join(CORPUS, f)) && (!only || f.includes(only)));
if (FILES.length === 0) {
  console.log(`no corpus at ${CORPUS}`);
  process.exit(77);
}

const median = (v) => {
  const s = v.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const r = (x) => (Number.isFinite(x) ? Math.round(x) : null);

// The window's stages from the host's hop lines ("hop NAME MICROSECONDS
// DETAIL"): page 1 is the first page picture asked for after "doc_ready".
const STAGES = ['askedMs', 'renderStartMs', 'renderEndMs', 'answeredMs', 'paintedMs'];
function windowStages(trace) {
  const hops = [];
  for (const line of trace.split('\n')) {
    const m = /^hop (\S+) (\d+) ?(.*)$/.exec(line);
    if (m) hops.push({ name: m[1], us: Number(m[2]), detail: m[3] });
  }
  const at = (from, test) => hops.findIndex((h, i) => i >= from && test(h));
  const ready = at(0, (h) => h.name === 'page-mark' && h.detail === 'doc_ready');
  if (ready < 0) return {};
  const since = (i) => (i >= 0 ? r((hops[i].us - hops[ready].us) / 1000) : null);
  const asked = at(ready, (h) => h.name === 'scheme-request' && h.detail === '/invoke/render_page_raw');
  const from = asked < 0 ? hops.length : asked;
  return {
    askedMs: since(asked),
    renderStartMs: since(at(from, (h) => h.name === 'render-start')),
    renderEndMs: since(at(from, (h) => h.name === 'render-end')),
    answeredMs: since(at(from, (h) => h.name === 'finish-returned' && h.detail === '/invoke/render_page_raw')),
    paintedMs: since(at(ready, (h) => h.name === 'page-mark' && h.detail === 'first_paint')),
  };
}

const rows = [];
const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
if (traceDir) mkdirSync(traceDir, { recursive: true });
if (inWindow) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  const totals = [];
  for (let run = 0; run < runs; run++) {
    for (const file of FILES) {
      const path = join(docs, basename(file));
      copyFileSync(join(CORPUS, file), path);
      const before = existsSync(log) ? readFileSync(log, 'utf8').length : 0;
      const child = spawn(process.env.FOLIVANE_DESKTOP, [...(frontendDir ? ['--frontend-dir', resolve(frontendDir)] : []), path], {
        env: { ...process.env, ...home.env, FOLIVANE_HOP_TRACE: '1' },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let trace = '';
      child.stderr.on('data', (d) => {
        if (trace.length < 1 << 22) trace += d;
      });
      let total = NaN;
      for (const end = Date.now() + 60000; Date.now() < end; ) {
        await new Promise((r) => setTimeout(r, 200));
        const text = existsSync(log) ? readFileSync(log, 'utf8').slice(before) : '';
        const ready = text.match(/perf doc_ready \+(\d+)ms/);
        const paint = text.match(/perf first_paint \+(\d+)ms/);
        if (ready && paint) {
          total = Number(paint[1]) - Number(ready[1]);
          break;
        }
      }
      // The answers are handed to the web view after the log has the first
      // paint: a moment for the last hops to be written.
      await new Promise((r) => setTimeout(r, 100));
      child.kill('SIGTERM');
      await new Promise((r) => child.on('exit', r));
      totals.push(total);
      const stages = windowStages(trace);
      rows.push({ file, run, totalMs: r(total), ...stages });
      const show = (k) => String(stages[k] ?? '-').padStart(4);
      console.log(
        `${String(r(total)).padStart(5)} ms  window  asked ${show('askedMs')}  render ${show('renderStartMs')}→${show('renderEndMs')}  answered ${show('answeredMs')}  painted ${show('paintedMs')}  ${file}`,
      );
    }
  }
  home.remove();
  const stageMedians = Object.fromEntries(STAGES.map((k) => [k, r(median(rows.map((x) => x[k] ?? NaN)))]));
  console.log(`window stage medians: ${JSON.stringify(stageMedians)}`);
  console.log(`window median over ${totals.length}: doc_ready → first_paint ${r(median(totals))} ms`);
  if (jsonOut) writeFileSync(jsonOut, JSON.stringify({ summary: { totalMs: r(median(totals)), ...stageMedians }, rows }, null, 1));
  process.exit(0);
}
const app = await H.startDesktop(['--http-bridge', ...(frontendDir ? ['--frontend-dir', resolve(frontendDir)] : [])], home.env);
const browser = await H.launchChromium(join(home.home, 'chromium'));
try {
  for (let run = 0; run < runs; run++) {
    for (const file of FILES) {
      const path = join(docs, basename(file));
      copyFileSync(join(CORPUS, file), path);
      const page = await browser.newPage();
      // Every command, from the page and from its workers, in wall-clock ms.
      const sent = [];
      page.on('request', (q) => {
        const url = new URL(q.url());
        if (url.pathname.startsWith('/invoke/')) sent.push({ q, name: decodeURIComponent(url.pathname.slice(8)), at: Date.now(), body: q.postData() });
      });
      await page.addInitScript(() => localStorage.clear());
      await page.route('**/invoke/take_pending_opens', (q) => q.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([path]) }));
      const tracing = traceDir ? await startTrace(page) : null;
      await page.goto(app.url);
      const marks = await page
        .waitForFunction(
          () => {
            const all = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('folivane:'));
            if (!all.some((m) => m.name === 'folivane:first_paint')) return null;
            const scripts = performance
              .getEntriesByType('resource')
              .filter((e) => /\.js(\?|$)/.test(e.name))
              .map((e) => ({ name: e.name.split('/').pop(), start: e.startTime, end: e.responseEnd }));
            return { origin: performance.timeOrigin, marks: all.map((m) => ({ name: m.name.slice(9), at: m.startTime, detail: m.detail })), scripts };
          },
          null,
          { timeout: 60000, polling: 50 },
        )
        .then((h) => h.jsonValue());
      await page.waitForTimeout(300);
      if (tracing) {
        const text = await tracing.stop();
        writeFileSync(join(traceDir, `${basename(file, '.pdf')}-${run}.json`), text);
        for (const t of longTaskMakeup(JSON.parse(text), 4, ['folivane:doc_ready', 'folivane:first_paint']))
          console.log(`        task @${t.atMs} ${t.ms} ms (gc ${t.gcMs}): ${t.parts.join(', ')} | ${t.js.join(', ')}`);
      }
      const first = (name) => marks.marks.find((m) => m.name === name);
      const ready = first('doc_ready').at;
      const wall = (t) => marks.origin + t;
      const since = (t) => t - ready;
      const req = first('page_request');
      const renders = [];
      for (const s of sent) {
        const timing = s.q.timing();
        const done = s.q.failure() === null && timing.responseEnd > 0;
        s.startMs = since(timing.startTime > 0 ? timing.startTime - marks.origin : s.at - marks.origin);
        s.firstByteMs = done ? s.startMs + timing.responseStart : NaN;
        s.endMs = done ? s.startMs + timing.responseEnd : NaN;
        if (s.name === 'render_page_raw') renders.push(s);
      }
      const page1 = renders.find((s) => /"pageIndex":0\b|"page_index":0\b/.test(s.body ?? '')) ?? renders[0];
      const editor = marks.scripts.find((s) => /^EditorFrame/.test(s.name));
      const row = {
        file,
        run,
        totalMs: r(since(first('first_paint').at)),
        openMs: r(ready - first('load_start').at),
        editorMs: editor ? r(since(editor.end)) : null,
        requestMs: req ? r(since(req.at)) : null,
        requestScale: req?.detail?.scale ?? null,
        requestDetail: req?.detail ?? null,
        coreSentMs: page1 ? r(page1.startMs) : null,
        coreFirstByteMs: page1 ? r(page1.firstByteMs) : null,
        coreEndMs: page1 ? r(page1.endMs) : null,
        bitmapMs: first('page_bitmap') ? r(since(first('page_bitmap').at)) : null,
        drawnMs: first('page_drawn') ? r(since(first('page_drawn').at)) : null,
        // What the page asked the core between the document being ready and page 1's render.
        before: sent.filter((s) => s.startMs >= 0 && (!page1 || s.startMs <= page1.startMs) && s !== page1).map((s) => `${s.name}@${r(s.startMs)}`),
        // What it asked between page 1's render and the first paint (work competing with the picture).
        during: sent.filter((s) => page1 && s !== page1 && s.startMs > page1.startMs && s.startMs <= since(first('first_paint').at)).map((s) => `${s.name}@${r(s.startMs)}`),
        rendersBeforeFirstPaint: renders.filter((s) => s.startMs <= since(first('first_paint').at)).length,
      };
      void wall;
      rows.push(row);
      console.log(
        `${String(row.totalMs).padStart(5)} ms  open ${String(row.openMs).padStart(4)}  editor ${String(row.editorMs).padStart(5)}  request ${String(row.requestMs).padStart(4)} (×${row.requestScale})  core ${row.coreSentMs}→${row.coreFirstByteMs}→${row.coreEndMs}  bitmap ${row.bitmapMs}  drawn ${row.drawnMs}  ${file}`,
      );
      if (row.before.length) console.log(`        before page 1: ${row.before.join(' ')}`);
      if (row.during.length) console.log(`        until painted: ${row.during.join(' ')}`);
      await page.close();
    }
  }
} finally {
  await browser.close();
  await app.stop();
  home.remove();
}

const keys = ['totalMs', 'openMs', 'editorMs', 'requestMs', 'coreSentMs', 'coreFirstByteMs', 'coreEndMs', 'bitmapMs', 'drawnMs'];
const summary = Object.fromEntries(keys.map((k) => [k, r(median(rows.map((x) => x[k])))]));
summary.documents = rows.length;
console.log(`medians over ${rows.length}: ${JSON.stringify(summary)}`);
if (jsonOut) writeFileSync(jsonOut, JSON.stringify({ summary, rows }, null, 1));
