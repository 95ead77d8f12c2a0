// The text pages the page-text benchmarks open: an even spread over
// real/ of the corpus (FOLIVANE_CORPUS), the middle page of each file whose pdftotext text
// (poppler-utils, a black-box peer) has at least 200 characters.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { extname, join } from 'node:path';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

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
  if (existsSync(corpusFile('real'))) walk(corpusFile('real'));
  return out;
}

const pagesOf = (file) => {
  try {
    return Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))?.[1] ?? 0);
  } catch {
    return 0;
  }
};

export const peerText = (file, n) => {
  try {
    return execFileSync('pdftotext', ['-f', String(n), '-l', String(n), file, '-'], { encoding: 'utf8', timeout: 20000 });
  } catch {
    return '';
  }
};

// { src, page (from 1), pages, text } for up to `wanted` files.
export function textPages(wanted) {
  const files = corpus();
  const step = Math.max(1, Math.floor(files.length / (wanted * 2)));
  const picks = [];
  for (let i = 0; i < files.length && picks.length < wanted; i += step) {
    const count = pagesOf(files[i]);
    if (count < 1) continue;
    const page = Math.max(1, Math.ceil(count / 2));
    const text = peerText(files[i], page);
    if (text.replace(/\s/g, '').length >= 200) picks.push({ src: files[i], page, pages: count, text });
  }
  return picks;
}
