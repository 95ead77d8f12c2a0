// The text layer in the real window (GTK and WebKitGTK, the runtime users
// have), on the pages of page_text.mjs: the program is started once per file
// with the file on its command line and the front end served from a copy of
// a build with a probe script added; the probe turns to the page and to the
// one after it, reads the structure and layer build times from
// `__folivane_test__` and posts them to a loopback recording server. It also
// reports whether the web view has OffscreenCanvas in workers, and what the
// first text measured costs in a worker and on the page.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
//     node bench/frontend/layer_window.mjs build/release/bin/folivane-desktop FRONTEND_DIST [pages=30]
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { textPages } from './textPages.mjs';

const [desktopArg, distArg, countArg] = process.argv.slice(2);
if (!desktopArg || !distArg) throw new Error('usage: layer_window.mjs FOLIVANE_DESKTOP FRONTEND_DIST [pages]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const picks = textPages(Number(countArg ?? 30));

// Runs in the window's page: the report origin comes from the host's configuration.
const PROBE = String.raw`(function () {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const aids = () => window.__folivane_test__ || {};
  async function until(test, ms) {
    for (let waited = 0; waited < ms; waited += 50) { if (test()) return true; await sleep(50); }
    return false;
  }
  function measuring() {
    const texts = ['漢字かなカナ한글ΑαБбאبअ', 'Warm 0123'];
    const out = { offscreenCanvas: typeof OffscreenCanvas };
    const t0 = performance.now();
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = '100px serif';
    texts.forEach((t) => ctx.measureText(t));
    out.pageFirstMs = performance.now() - t0;
    const code = "self.onmessage=()=>{const t0=performance.now();let w=null;try{const c=new OffscreenCanvas(1,1).getContext('2d');c.font='100px sans-serif';w=c.measureText('漢字かなカナ한글ΑαБбאبअ').width}catch(e){}self.postMessage({ms:performance.now()-t0,width:w})}";
    return new Promise((done) => {
      try {
        const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
        worker.onmessage = (e) => { out.worker = e.data; done(out); };
        worker.onerror = (e) => { out.worker = { error: String(e.message) }; done(out); };
        worker.postMessage(0);
        setTimeout(() => done(out), 5000);
      } catch (e) { out.worker = { error: String(e) }; done(out); }
    });
  }
  async function turnTo(page) {
    const seen = (aids().textLayerRenderTimes || []).length;
    const builds = (aids().textLayerBuildTimes || []).length;
    aids().viewer.goToPage(page);
    const ok = await until(() => (aids().textLayerRenderTimes || []).length > seen && document.querySelector('[data-page-index="' + page + '"] .text-layer [data-span-index]'), 20000);
    await sleep(300);
    return { ok, layers: (aids().textLayerRenderTimes || []).slice(seen), phases: (aids().textLayerRenderPhases || []).slice(seen), builds: (aids().textLayerBuildTimes || []).slice(builds) };
  }
  async function run() {
    const config = await fetch('/host-config.json').then((r) => r.json());
    const target = await fetch('/probe-target.json').then((r) => r.json());
    const out = { target };
    try {
      await until(() => aids().viewer && aids().viewer.pageCount > 0 && document.querySelector('[data-testid="page-indicator"]'), 30000);
      await until(() => (aids().textLayerRenderTimes || []).length > 0, 5000);
      out.opened = { layers: (aids().textLayerRenderTimes || []).slice(), phases: (aids().textLayerRenderPhases || []).slice(), builds: (aids().textLayerBuildTimes || []).slice() };
      out.first = await turnTo(target.page - 1);
      if (target.page < target.pages) out.next = await turnTo(target.page);
      out.measuring = await measuring();
    } catch (e) { out.error = String(e); }
    await fetch(config.reportOrigin + '/results', { method: 'POST', body: JSON.stringify(out), headers: { 'Content-Type': 'text/plain' } });
  }
  run();
})();`;

const home = H.freshHome();
const site = join(home.home, 'site');
cpSync(distArg, site, { recursive: true });
writeFileSync(join(site, 'probe.js'), PROBE);
const index = join(site, 'index.html');
writeFileSync(index, readFileSync(index, 'utf8').replace('</head>', '<script src="/probe.js"></script></head>'));
const report = await H.recordingServer();
const rows = [];
const first = [];
const next = [];
const structure = [];
let measuring = null;
try {
  for (const pick of picks) {
    writeFileSync(join(site, 'probe-target.json'), JSON.stringify({ page: pick.page, pages: pick.pages }));
    const seen = report.requests.length;
    const app = await H.startDesktop(['--frontend-dir', site, pick.src], { ...home.env, FOLIVANE_REPORT_ORIGIN: report.origin, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' });
    try {
      const answer = await report.waitFor((r) => report.requests.indexOf(r) >= seen && r.path === '/results', 90000);
      const r = JSON.parse(answer.body);
      const opened = r.opened?.layers ?? [];
      const at = r.first?.layers ?? [];
      const after = r.next?.layers ?? [];
      first.push(...opened, ...at);
      next.push(...after);
      structure.push(...(r.opened?.builds ?? []), ...(r.first?.builds ?? []), ...(r.next?.builds ?? []));
      measuring ??= r.measuring;
      const note = (list, phases, page, label) => list.forEach((ms, k) => rows.push({ file: basename(pick.src), page, label, ms, ...(phases?.[k] ?? {}) }));
      note(opened, r.opened?.phases, 1, 'opened');
      note(at, r.first?.phases, pick.page, '');
      note(after, r.next?.phases, pick.page + 1, 'page after');
      console.log(`${basename(pick.src)} p${pick.page}\tlayers ${[...opened, ...at].map((t) => t.toFixed(0)).join(', ')} ms; page after ${after.map((t) => t.toFixed(0)).join(', ') || '-'}${r.error ? ` (${r.error})` : ''}`);
    } catch (e) {
      console.log(`${basename(pick.src)} p${pick.page}\tfailed: ${String(e).split('\n')[0]}`);
    } finally {
      await app.stop();
    }
  }
} finally {
  await report.close();
  home.remove();
}
const within = (list) => Number((list.filter((t) => t <= 16).length / Math.max(1, list.length)).toFixed(3));
const quantile = (v, q) => [...v].sort((a, b) => a - b)[Math.max(0, Math.ceil(q * v.length) - 1)];
console.log('slowest text layers (ms: measuring + elements, spans):');
for (const r of [...rows].sort((a, b) => b.ms - a.ms).slice(0, 10)) {
  console.log(`  ${r.file} p${r.page}${r.label ? ` (${r.label})` : ''}\t${r.ms.toFixed(1)} ms: ${(r.measureMs ?? NaN).toFixed(1)} + ${(r.markupMs ?? NaN).toFixed(1)}, ${r.spans} spans`);
}
console.log(
  JSON.stringify(
    {
      files: picks.length,
      structure_builds_within_16ms: within(structure),
      first_page_layers: first.length,
      first_page_layers_within_16ms: within(first),
      first_page_layer_ms_p95: quantile(first, 0.95),
      next_page_layers: next.length,
      next_page_layers_within_16ms: within(next),
      next_page_layer_ms_p95: quantile(next, 0.95),
      measuring,
    },
    null,
    1,
  ),
);
