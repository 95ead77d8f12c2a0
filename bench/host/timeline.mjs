// Lines up one run's timeline: the host's hops (FOLIVANE_HOP_TRACE lines,
// "hop NAME MICROSECONDS DETAIL", on standard error) with the page's own steps
// (raw.js's "rawtrace" records, milliseconds on the same wall clock), and
// prints for every step its median time since the page's request and the
// median gap from the step before it.
//   node bench/host/timeline.mjs HOPS.txt PAGE.jsonl
import { readFileSync } from 'node:fs';

const [hopsFile, pageFile] = process.argv.slice(2);
if (!hopsFile || !pageFile) {
  console.error('usage: timeline.mjs HOPS.txt PAGE.jsonl');
  process.exit(2);
}

const hops = [];
for (const line of readFileSync(hopsFile, 'utf8').split('\n')) {
  const m = /^hop (\S+) (\d+)(?: (.*))?$/.exec(line);
  if (m) hops.push({ name: m[1], ms: Number(m[2]) / 1000, detail: m[3] || '' });
}
const requests = readFileSync(pageFile, 'utf8')
  .split('\n')
  .filter((l) => l.trim())
  .map((l) => JSON.parse(l));

const PAGE_STEPS = ['invoke', 'headers', 'first_byte', 'first_inflated', 'body_end', 'inflated', 'bitmap'];
const offsets = new Map(); // step name -> offsets in ms, one per request
const add = (name, value) => {
  if (!offsets.has(name)) offsets.set(name, []);
  offsets.get(name).push(value);
};
for (const r of requests) {
  for (const step of PAGE_STEPS) if (typeof r[step] === 'number') add('page:' + step, r[step] - r.invoke);
  // The host's hops of this request: those between its request and its
  // bitmap (the page asks for one picture at a time). The page's clock is
  // coarse, so a hop may read a little before the request.
  const seen = new Set();
  for (const h of hops) {
    if (h.ms < r.invoke - 2 || h.ms > r.bitmap) continue;
    if (h.name.startsWith('scheme-') && !h.detail.includes('render_page_raw')) continue;
    if (seen.has(h.name)) continue;
    seen.add(h.name);
    add('host:' + h.name, h.ms - r.invoke);
  }
}

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const rows = [...offsets.entries()].map(([name, xs]) => ({ name, at: median(xs), n: xs.length }));
rows.sort((a, b) => a.at - b.at);
const encoding = requests.length ? requests[0].encoding || (requests[0].deflated ? 'deflate' : 'identity') : 'none';
const wire = requests.length ? median(requests.map((r) => r.wire_bytes)) : 0;
const chunks = requests.length ? median(requests.map((r) => r.chunks)) : 0;
console.log(`timeline of ${requests.length} requests (${encoding}, ${wire} bytes in ${chunks} chunks)`);
const inflating = requests.map((r) => r.inflate_from_memory_ms).filter((x) => typeof x === 'number');
if (inflating.length) console.log(`  the same bytes decoded in the page from memory: ${median(inflating).toFixed(1)} ms`);
let previous = 0;
for (const row of rows) {
  console.log(`  ${row.name.padEnd(22)} ${row.at.toFixed(1).padStart(7)} ms  (+${(row.at - previous).toFixed(1)})  n=${row.n}`);
  previous = row.at;
}
