// Reads the text spans of every page of a document from the core over the
// loopback bridge (no browser), with a number of reads under way at once, and
// prints the time and a digest of all answers: the same digest for one read at
// a time and for several shows that pages extracted side by side answer what
// pages extracted one after the other do.
//
//   node bench/frontend/span_reads.mjs build/ci/bin/folivane-desktop FILE [reads under way=1]
import { copyFileSync, mkdirSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { basename, join, resolve } from 'node:path';

const [desktopArg, source, widthArg] = process.argv.slice(2);
if (!desktopArg || !source) throw new Error('usage: span_reads.mjs FOLIVANE_DESKTOP FILE [reads under way]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const width = Math.max(1, Number(widthArg ?? 1));
const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const file = join(docs, basename(source));
copyFileSync(source, file);
const app = await H.startDesktop(['--http-bridge'], home.env);
const invoke = async (name, args) => {
  const res = await fetch(`${app.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Folivane-Token': app.token },
    body: JSON.stringify(args),
  });
  return { status: res.status, text: await res.text() };
};
try {
  const opened = await invoke('open_pdf', { path: file });
  if (opened.status !== 200) throw new Error(`open_pdf: ${opened.text}`);
  const info = JSON.parse(opened.text);
  const pages = info.page_count ?? info.pages?.length ?? 0;
  const answers = new Array(pages);
  let next = 0;
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < pages) {
        const i = next++;
        answers[i] = await invoke('get_page_text_spans', { pageIndex: i });
      }
    }),
  );
  const ms = performance.now() - t0;
  const digest = createHash('sha256');
  for (const a of answers) digest.update(`${a.status}:${a.text}`);
  console.log(JSON.stringify({ file: basename(source), pages, reads_under_way: width, ms: Math.round(ms), failed: answers.filter((a) => a.status !== 200).length, digest: digest.digest('hex').slice(0, 16) }));
} finally {
  await app.stop();
  home.remove();
}
