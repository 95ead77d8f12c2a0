// Node's figures for the guest workloads: the JIT's upper bound beside the
// guest and native QuickJS. Usage: node bench/js-guest/node_yardstick.mjs
import { readFileSync } from 'node:fs';

const source = readFileSync(new URL('./scripts.hpp', import.meta.url), 'utf8');
const rows = [...source.matchAll(/\{"(\w+)", "((?:[^"\\]|\\.)*)"\}/g)].map((m) => [m[1], JSON.parse(`"${m[2]}"`)]);
for (const [name, code] of rows) {
  const times = [];
  for (let run = 0; run < 7; run++) {
    const start = process.hrtime.bigint();
    (0, eval)(`{${code}}`);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${name.padEnd(12)} median ${times[3].toFixed(2)} ms`);
}
