// Checks the text layer's font choice on real documents: a span's own font
// name is left out of its CSS family only where the web view would find no
// face for it anyway, so the layer shows in the same faces. For each font
// name on the first pages of the corpus files, Debian's chromium is asked
// whether the name finds a face (a text measured in `"name", serif` and in
// `"name", monospace` differs from the generic family alone), and that is
// set against `layerFontFamily` given the core's list of installed families.
//
//   node bench/frontend/layer_fonts.mjs build/release/bin/folivane-tool [pages per file=2]
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, resolve } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

const [toolArg, pagesArg] = process.argv.slice(2);
if (!toolArg) throw new Error('usage: layer_fonts.mjs FOLIVANE_TOOL [pages per file]');
const tool = resolve(toolArg);
const perFile = Number(pagesArg ?? 2);
const frontend = resolve(import.meta.dirname, '../../frontend');
process.env.FOLIVANE_DESKTOP ??= join(tool, '..', 'folivane-desktop');
const H = await import('../../frontend/e2e/harness.mjs');

// The front end's own function, compiled from its source.
const ts = createRequire(join(frontend, 'package.json'))('typescript');
const source = readFileSync(join(frontend, 'viewer/text/fontFamily.ts'), 'utf8');
const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
const family = await import(`data:text/javascript;base64,${Buffer.from(js).toString('base64')}`);

const invoke = (args) => JSON.parse(execFileSync(tool, ['invoke', ...args], { encoding: 'utf8', maxBuffer: 1 << 28, timeout: 60000 }));
const installed = invoke(['list_system_fonts', '{}']).ok.map((f) => f.family);
family.noteInstalledFamilies(installed);

const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    const st = statSync(p);
    if (st.isDirectory()) walk(p);
    else if (extname(name).toLowerCase() === '.pdf' && st.size < 20e6) files.push(p);
  }
};
if (existsSync(corpusFile('real'))) walk(corpusFile('real'));

const names = new Map(); // name -> spans seen
for (const file of files) {
  for (let page = 0; page < perFile; page++) {
    let spans;
    try {
      spans = invoke(['--open', file, 'get_page_text_spans', JSON.stringify({ pageIndex: page })]).ok;
    } catch {
      break;
    }
    if (!Array.isArray(spans)) break;
    for (const s of spans) if (s.fontName) names.set(s.fontName, (names.get(s.fontName) ?? 0) + 1);
  }
}

const browser = await H.launchChromium(join(H.freshHome().home, 'chromium'));
const page = await browser.newPage();
await page.setContent('<html><body></body></html>');
const found = await page.evaluate((list) => {
  const ctx = document.createElement('canvas').getContext('2d');
  const sample = 'The quick brown fox jumps over 0123456789 lazy dogs';
  const width = (font) => {
    ctx.font = font;
    return ctx.measureText(sample).width;
  };
  const serif = width('40px serif');
  const mono = width('40px monospace');
  return list.map((name) => {
    const quoted = `"${name.replace(/^[A-Z]{6}\+/, '').replace(/"/g, '')}"`;
    return width(`40px ${quoted}, serif`) !== serif || width(`40px ${quoted}, monospace`) !== mono;
  });
}, [...names.keys()]);
await browser.close();

// A name is left out when the layer's family differs from `cssFontFamily`'s.
let spansWrong = 0;
const wrong = [];
const rows = { kept_found: 0, kept_not_found: 0, left_out_not_found: 0, left_out_found: 0 };
[...names.keys()].forEach((name, i) => {
  const kept = family.layerFontFamily(name) === family.cssFontFamily(name);
  const key = `${kept ? 'kept' : 'left_out'}_${found[i] ? 'found' : 'not_found'}`;
  rows[key]++;
  if (key === 'left_out_found') {
    wrong.push(name);
    spansWrong += names.get(name);
  }
});
console.log(JSON.stringify({ files: files.length, font_names: names.size, installed_families: installed.length, ...rows, left_out_but_found: wrong, spans_in_those: spansWrong }, null, 1));
