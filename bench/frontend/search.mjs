// Document search of the viewer on a long real document, in Debian's chromium
// over the loopback bridge: which pages have results against the pages whose
// pdftotext text holds the word in any case (poppler-utils, a black-box peer),
// and the time of a whole-document search against pdf.js's find in the same
// chromium (Debian's libjs-pdf viewer, run as a black-box peer, never read).
//
//   scripts/setup --bench
//   node bench/frontend/search.mjs build/ci/bin/folivane-desktop [file] [word] [--frontend-dir DIR]
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

// `--frontend-dir DIR` serves another build of the front end, to compare two.
const argv = process.argv.slice(2);
const dirAt = argv.indexOf('--frontend-dir');
const frontendArgs = dirAt >= 0 ? argv.splice(dirAt, 2) : [];
const [desktopArg, fileArg, wordArg] = argv;
if (!desktopArg) throw new Error('usage: search.mjs FOLIVANE_DESKTOP [file] [word]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { PDFJS, servePdfjs } = await import('../viewer/pdfjs_server.mjs');
const source = fileArg ?? corpusFile('real/axiom-doc/toc.pdf');
const word = (wordArg ?? 'function').toLowerCase();
if (!existsSync(join(PDFJS, 'web/viewer.html'))) throw new Error('pdf.js viewer missing: run scripts/setup --bench (libjs-pdf)');

const peerPages = execFileSync('pdftotext', [source, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 }).split('\f');
const expected = new Set(peerPages.flatMap((text, i) => (text.toLowerCase().includes(word) ? [i] : [])));

const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const file = join(docs, basename(source));
copyFileSync(source, file);

const { server, url: peer } = await servePdfjs(docs);

const app = await H.startDesktop(['--http-bridge', ...frontendArgs], home.env);
const browser = await H.launchChromium(join(home.home, 'chromium'));
const out = { file: basename(source), word, pages: peerPages.length - (peerPages.at(-1) === '' ? 1 : 0) };
try {
  const page = await browser.newPage();
  await page.route('**/invoke/take_pending_opens', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([file]) }));
  await page.goto(app.url);
  await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 60000 });
  await page.waitForFunction(() => window.__folivane_test__?.textSearch, null, { timeout: 60000 });
  // The opening file came through the test's request interception; with it
  // gone, the page's requests no longer make a round trip through this
  // script (pdf.js's page has none either).
  await page.unrouteAll();
  // The search starts while the scanned-page scan is still reading.
  await page.waitForTimeout(1000);
  const ours = await page.evaluate(async (w) => {
    const search = () => window.__folivane_test__.textSearch;
    const t0 = performance.now();
    await search().runSearch(w);
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 200));
    const pages = [...new Set(search().searchResults.map((r) => r.pageIndex))];
    // Typing on: the next query reads the pages from the cache.
    const t1 = performance.now();
    await search().runSearch(w.slice(0, -1));
    const again = performance.now() - t1;
    await search().runSearch(w);
    return { ms, again, pages };
  }, word);
  out.folivane_ms = Math.round(ours.ms);
  out.folivane_next_query_ms = Math.round(ours.again);
  const found = new Set(ours.pages);
  const missing = [...expected].filter((p) => !found.has(p));
  const extra = [...found].filter((p) => !expected.has(p));
  // A page the peer finds and the search does not: is the word split over spans?
  const split = [];
  const other = [];
  for (const p of missing) {
    const joined = JSON.parse(execFileSync(join(resolve(desktopArg), '..', 'folivane-tool'), ['invoke', '--open', file, 'get_page_text_spans', JSON.stringify({ pageIndex: p })], { encoding: 'utf8', maxBuffer: 1 << 26 })).ok
      .map((s) => s.text)
      .join('')
      .toLowerCase();
    (joined.includes(word) ? split : other).push(p + 1);
  }
  Object.assign(out, {
    pdftotext_pages: expected.size,
    folivane_pages: found.size,
    same_pages: missing.length === 0 && extra.length === 0,
    split_across_spans: split,
    missed_other: other,
    extra_pages: extra.map((p) => p + 1),
  });
  await page.close();

  // pdf.js: open, then time a find from dispatch to the last change of the match count.
  const viewer = await browser.newPage();
  await viewer.goto(`${peer}/web/viewer.html?file=${encodeURIComponent('/files/' + basename(file))}`);
  await viewer.waitForFunction(() => window.PDFViewerApplication?.pdfViewer?.getPageView(0)?.renderingState === 3, null, { timeout: 120000 });
  out.pdfjs_ms = await viewer.evaluate(
    (w) =>
      new Promise((done) => {
        const app = window.PDFViewerApplication;
        const t0 = performance.now();
        let last = t0;
        let total = -1;
        let quiet = null;
        const settle = () => {
          clearTimeout(quiet);
          quiet = setTimeout(() => done({ ms: last - t0, total }), 3000);
        };
        app.eventBus.on('updatefindmatchescount', (e) => {
          last = performance.now();
          total = e.matchesCount?.total ?? total;
          settle();
        });
        settle();
        app.eventBus.dispatch('find', { source: window, type: '', query: w, phraseSearch: true, caseSensitive: false, entireWord: false, highlightAll: true, findPrevious: false, matchDiacritics: false });
      }),
    word,
  );
} finally {
  await browser.close();
  await app.stop();
  server.close();
  home.remove();
}
if (out.pdfjs_ms) {
  out.pdfjs_matches = out.pdfjs_ms.total;
  out.pdfjs_ms = Math.round(out.pdfjs_ms.ms);
  out.ratio_folivane_to_pdfjs = Number((out.folivane_ms / out.pdfjs_ms).toFixed(2));
}
console.log(JSON.stringify(out, null, 1));
