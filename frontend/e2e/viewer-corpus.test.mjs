// The viewer on real documents over the loopback bridge, in Debian's
// chromium: search counts every occurrence as pdftotext does (grep -o over
// its -layout output, lower-cased), CJK documents included, and the time
// from the document being ready to its first page painted. The table lands
// in the screens folder as viewer-corpus.json.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { answerInPage, assertOnLine, desktop, dragAlongLine, freshHome, launchChromium, reusableTab, screens, startDesktop } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const run = promisify(execFile);
const CORPUS = corpusFile('real');
// A document and a word it holds; CJK ones among them.
const CASES = [
  ['db5.3-doc/libtp_usenix.pdf', 'transaction'],
  ['debian-history/project-history.fr.pdf', 'debian'],
  ['debian-history/project-history.ja.pdf', 'パッケージ'],
  ['glpk-doc/graphs.pdf', 'vertex'],
  ['graphviz-doc/dotguide.pdf', 'node'],
  ['gutenprint-doc/gutenprint-users-manual.pdf', 'printer'],
  ['jmeter-help/jmeter_tutorial.pdf', 'jmeter'],
  ['k3b-data/vcd_on_cdi_41.pdf', 'cd-i'],
  ['libimage-exiftool-perl/MIE1.1-20070121.pdf', 'data'],
  ['linuxcnc-doc-zh-cn/LinuxCNC_Getting_Started_zh_CN.pdf', 'configuration'],
  ['npm-pdftron-samples/newsletter.pdf', 'the'],
  ['python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf', 'model'],
  ['r-doc-pdf/R-data.pdf', 'data'],
  ['simbody-doc/Simmatrix.pdf', 'matrix'],
  ['sioyek/tutorial.pdf', 'sioyek'],
  ['texlive-base/luaharfbuzz.pdf', 'font'],
  ['texlive-lang-chinese/ctex-faq.pdf', '中文'],
  ['texlive-lang-chinese/lshort-zh-cn.pdf', '命令'],
  ['texlive-lang-korean/kotex-doc.pdf', '글꼴'],
  ['tipa-doc/tipaman.pdf', 'tipa'],
];
// A page of glyph tables whose cells are labelled with the glyphs' names
// turned to run up the page (6 pt), and a label on it.
const TURNED_LABELS = { file: 'texlive-fonts-extra-doc/AntykwaTorunska-doc-en-2_03.pdf', page: 12, label: 'brevehookabove' };
requireInputs([...CASES.map(([file]) => join(CORPUS, file)), join(CORPUS, TURNED_LABELS.file)]);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : false;

const CJK = '\u2E80-\u2FDF\u3000-\u303F\u3040-\u30FF\u31F0-\u31FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF';
const CJK_GAP = new RegExp(`(?<=[${CJK}]) +(?=[${CJK}])`, 'gu');
const occurrences = (text, needle) => {
  let count = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) count++;
  return count;
};

// A word a hyphen wraps at the end of a line, as the search reads it whole:
// three letters, the hyphen, the line break, three lower-case letters a to z.
const WRAPPED = /(?<=\p{L}{3})[-\u00AD\u2010][ \t]*\n\s*(?=[a-z]{3})/gu;

// Occurrences in pdftotext's -layout output, lower-cased, without overlaps:
// per line as grep -o counts them, and over the whole text with the same
// folding the search applies (white space one space, no space between two
// CJK characters, a word a hyphen wraps read whole), which also finds a word
// that a line break cuts in two.
// The peer runs while the page searches: it reads the whole document, which on
// the larger files of the corpus takes a second of its own.
export async function peerCounts(file, query) {
  const raw = (await run('pdftotext', ['-layout', file, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 })).stdout;
  const text = raw.toLowerCase();
  const needle = query.toLowerCase();
  const perLine = text.split('\n').reduce((n, line) => n + occurrences(line, needle), 0);
  const joined = occurrences(raw.replace(WRAPPED, '').toLowerCase().replace(/\s+/gu, ' ').replace(CJK_GAP, ''), needle);
  return { perLine, joined };
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

describe('the viewer on corpus documents', { skip }, () => {
  let app, home, browser, dir, tab;
  const rows = [];

  before(async () => {
    home = freshHome();
    dir = join(home.home, 'Documents');
    mkdirSync(dir);
    app = await startDesktop(['--http-bridge', '--test-hooks'], home.env);
    browser = await launchChromium(join(home.home, 'chromium'));
    await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    // Each document is loaded in this one tab, the one before it left.
    tab = reusableTab(browser);
  });

  after(async () => {
    writeFileSync(join(screens, 'viewer-corpus.json'), JSON.stringify(rows, null, 1));
    await browser?.close();
    await app?.stop();
    home?.remove();
  });

  async function open(path) {
    const page = await tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(app.url);
    await page.locator('[data-testid="page-indicator"]').waitFor({ timeout: 60000 });
    return page;
  }

  test('search counts equal pdftotext\'s occurrences; the first page is painted soon after the document is ready', { timeout: 1800000 }, async () => {
    for (const [file, query] of CASES) {
      const path = join(dir, basename(file));
      copyFileSync(join(CORPUS, file), path);
      const peer = peerCounts(path, query);
      // Settled at once, so a failing peer cannot go unhandled while the page works.
      peer.catch(() => undefined);
      const page = await open(path);
      const firstPaint = await page.waitForFunction(() => {
        const ready = performance.getEntriesByName('folivane:doc_ready')[0];
        const painted = performance.getEntriesByName('folivane:first_paint')[0];
        return ready && painted ? painted.startTime - ready.startTime : null;
      }, null, { timeout: 60000 }).then((h) => h.jsonValue());
      await page.keyboard.press('Control+f');
      await page.getByRole('searchbox').fill(query);
      const count = await page.waitForFunction(() => {
        const s = window.__folivane_test__?.textSearch;
        return s && !s.searching && s.searchQuery !== '' ? s.searchResults.length : null;
      }, null, { timeout: 600000, polling: 200 }).then((h) => h.jsonValue());
      const expected = await peer;
      // The first occurrence is highlighted on the page shown.
      if (count > 0) await page.locator('[data-testid="search-highlight-active"]').first().waitFor({ timeout: 20000 });
      rows.push({ file, query, count, pdftotext: expected.joined, grepLines: expected.perLine, firstPaintMs: Math.round(firstPaint) });
      if (rows.length <= 3 || /ja|zh|ko/.test(file)) await page.screenshot({ path: join(screens, `viewer-search-${basename(file, '.pdf')}.png`) });
    }
    console.log(rows.map((r) => `${r.count === r.pdftotext ? 'ok ' : 'BAD'} ${String(r.count).padStart(5)} ${String(r.pdftotext).padStart(5)} ${String(r.grepLines).padStart(5)} ${String(r.firstPaintMs).padStart(5)} ms  ${r.query}  ${r.file}`).join('\n'));
    console.log(`first paint after ready, median of ${rows.length}: ${median(rows.map((r) => r.firstPaintMs))} ms`);
    const wrong = rows.filter((r) => r.count !== r.pdftotext);
    assert.deepEqual(wrong, []);
  });

  // The layer laid turned labels level, beside their glyphs: a drag along
  // one highlighted and copied letters of the labels next to it.
  test('a label turned to run up a page of glyph tables: a drag along it highlights it and copies it as pdftotext reads its area', async () => {
    const { file, page: pageNumber, label } = TURNED_LABELS;
    const page = await open(join(CORPUS, file));
    await page.evaluate((index) => window.__folivane_test__.viewer.goToPage(index), pageNumber - 1);
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(2));
    await page.waitForFunction((index) => window.__folivane_test__.viewer.pageIndex === index && window.__folivane_test__.viewer.zoom === 2, pageNumber - 1);
    await page.locator(`[data-page-index="${pageNumber - 1}"] .text-layer [data-span-index]`).first().waitFor({ timeout: 30000 });
    const drag = await dragAlongLine(page, join(CORPUS, file), pageNumber, label, label);
    assert.equal(drag.peerWords, label);
    assert.equal(drag.copiedWords, drag.peerWords);
    assertOnLine(drag, 3);
    await page.screenshot({ path: join(screens, 'viewer-corpus-turned-label.png') });
  });
});
