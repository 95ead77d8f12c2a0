// The window on real documents: the time from the document being ready to
// its first page painted, for each of the corpus files the browser's
// viewer-corpus test reads (the log's perf marks of the real window, under a
// virtual display). Apart from window-viewer's cases so that, without the
// corpus, this file is reported as not run while those still run.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { describe, test } from 'node:test';
import { desktop, freshHome, startDesktop } from './harness.mjs';
import { corpusFile, requireInputs } from './corpus.mjs';

const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function logOf(home) {
  const log = join(home.env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
  return () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
}
async function waitForLog(logText, pattern, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (pattern.test(logText())) return true;
  return false;
}

const CORPUS = corpusFile('real');
const FILES = [
  'db5.3-doc/libtp_usenix.pdf', 'debian-history/project-history.fr.pdf', 'debian-history/project-history.ja.pdf', 'glpk-doc/graphs.pdf',
  'graphviz-doc/dotguide.pdf', 'gutenprint-doc/gutenprint-users-manual.pdf', 'jmeter-help/jmeter_tutorial.pdf', 'k3b-data/vcd_on_cdi_41.pdf',
  'libimage-exiftool-perl/MIE1.1-20070121.pdf', 'linuxcnc-doc-zh-cn/LinuxCNC_Getting_Started_zh_CN.pdf', 'npm-pdftron-samples/newsletter.pdf',
  'python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf', 'r-doc-pdf/R-data.pdf', 'simbody-doc/Simmatrix.pdf', 'sioyek/tutorial.pdf',
  'texlive-base/luaharfbuzz.pdf', 'texlive-lang-chinese/ctex-faq.pdf', 'texlive-lang-chinese/lshort-zh-cn.pdf', 'texlive-lang-korean/kotex-doc.pdf',
  'tipa-doc/tipaman.pdf',
];
requireInputs(FILES.map((f) => join(CORPUS, f)));

describe('the window on corpus documents', { skip }, () => {
  test('document ready to first page painted on corpus documents, in the window', { timeout: 900000 }, async (t) => {
    const times = [];
    for (const f of FILES) {
      const home = freshHome();
      const file = join(home.home, basename(f));
      copyFileSync(join(CORPUS, f), file);
      const logText = logOf(home);
      const app = await startDesktop([file], home.env);
      try {
        assert.ok(await waitForLog(logText, /perf first_paint/, 60000), `${f}: no first paint`);
        const at = (name) => Number(new RegExp(`perf ${name} \\+(\\d+)ms`).exec(logText())?.[1]);
        times.push({ file: f, ms: at('first_paint') - at('doc_ready') });
      } finally {
        await app.stop();
        home.remove();
      }
    }
    const sorted = times.map((x) => x.ms).sort((a, b) => a - b);
    const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
    t.diagnostic(times.map((x) => `${String(x.ms).padStart(5)} ms ${x.file}`).join('\n'));
    t.diagnostic(`window: document ready to first paint, median of ${times.length}: ${median} ms`);
    assert.equal(times.length, FILES.length);
  });
});
