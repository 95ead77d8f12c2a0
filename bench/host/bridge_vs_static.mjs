// The loopback bridge against a trivial static server (Python's http.server,
// a black box) in the same headless chromium: one file of MB megabytes
// fetched from each, first byte to body end, medians of 9, alternating. Then
// a page picture of the same size through the bridge's command route
// (render_page_raw of dotguide page 1 at scale 2.5, 12.1 MB), as it is and
// in the runs form, read on the page's thread and on a worker (with the front
// end's own ipc.js, as the viewer's bitmap worker reads it).
//   node bench/host/bridge_vs_static.mjs build/release/bin/folivane-desktop [MB]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { corpusFile } from '../../frontend/e2e/corpus.mjs';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../../frontend/package.json'));
const { chromium } = require('playwright-core');
const [app, mbArg] = process.argv.slice(2);
const bytes = Math.round(Number(mbArg || 12.5) * 1e6);
const home = mkdtempSync(join(tmpdir(), 'folivane-bvs-'));
const dir = join(home, 'www');
mkdirSync(dir);
writeFileSync(join(dir, 'index.html'), '<!doctype html><title>bench</title><p>bench</p>');
writeFileSync(join(dir, 'big.bin'), randomBytes(bytes));
const here = dirname(fileURLToPath(import.meta.url));
const { copyFileSync } = await import('node:fs');
copyFileSync(join(here, '../../frontend/public/ipc.js'), join(dir, 'ipc.js'));
// A worker that reads one answer with ipc.js, as the viewer's bitmap worker does.
writeFileSync(
  join(dir, 'reader.js'),
  `importScripts('ipc.js');
self.onmessage = async (e) => {
  const t0 = performance.now();
  const b = await self.__FOLIVANE_TRANSPORT__.request('render_page_raw', e.data.args, e.data.token);
  self.postMessage({ ms: performance.now() - t0, n: b.byteLength });
};`,
);

const env = { ...process.env, XDG_DATA_HOME: join(home, 'd'), XDG_STATE_HOME: join(home, 's'), XDG_CACHE_HOME: join(home, 'c'), XDG_CONFIG_HOME: join(home, 'g') };
const bridge = spawn(app, ['--http-bridge', '--frontend-dir', dir], { env, stdio: ['ignore', 'pipe', 'ignore'] });
const bridgeUrl = await new Promise((resolve) => {
  let text = '';
  bridge.stdout.on('data', (c) => {
    text += c;
    if (text.includes('\n')) resolve(text.split('\n')[0].trim());
  });
});
const bridgeOrigin = new URL(bridgeUrl).origin;
const port = 20000 + Math.floor(Math.random() * 20000);
const python = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', dir], { stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 800));
const staticOrigin = `http://127.0.0.1:${port}`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const result = {};
try {
  const pages = {};
  for (const [name, origin] of [['bridge', bridgeOrigin], ['static', staticOrigin]]) {
    const page = await browser.newPage();
    await page.goto(origin + '/index.html');
    pages[name] = page;
    result[name] = [];
  }
  for (let round = 0; round < 9; round++) {
    for (const name of ['bridge', 'static']) {
      const t = await pages[name].evaluate(async () => {
        const t0 = performance.now();
        const r = await fetch('/big.bin?' + Math.random(), { cache: 'no-store' });
        const headers = performance.now();
        const reader = r.body.getReader();
        let first = 0, n = 0, chunks = 0;
        for (;;) {
          const s = await reader.read();
          if (s.done) break;
          if (!first) first = performance.now();
          n += s.value.byteLength;
          chunks++;
        }
        const end = performance.now();
        const t1 = performance.now();
        const r2 = await fetch('/big.bin?' + Math.random(), { cache: 'no-store' });
        const b = await r2.arrayBuffer();
        const whole = performance.now() - t1;
        return { headers: headers - t0, firstToEnd: end - first, chunks, n, arrayBufferMs: whole, ab: b.byteLength };
      });
      result[name].push(t);
    }
  }
  // The command route: a page picture, as it is (no encoding named) and as runs.
  {
    const page = await browser.newPage();
    await page.goto(bridgeUrl.replace('/#', '/index.html#'));
    const token = new URL(bridgeUrl).hash.replace('#token=', '');
    result.invoke = await page.evaluate(
      async ({ token, pdf }) => {
        const call = async (name, args, accept) => {
          const headers = { 'Content-Type': 'application/json', 'X-Folivane-Token': token };
          if (accept) headers['X-Folivane-Accept-Encoding'] = accept;
          return fetch('/invoke/' + name, { method: 'POST', headers, body: JSON.stringify(args) });
        };
        await (await call('open_pdf', { path: pdf })).json();
        const args = { pageIndex: 0, scale: 2.5 };
        const worker = new Worker('reader.js');
        const inWorker = () =>
          new Promise((resolve) => {
            worker.onmessage = (e) => resolve(e.data.ms);
            worker.postMessage({ args, token });
          });
        const out = { identityPage: [], runsWorker: [], runsBytes: 0 };
        await inWorker();
        for (let i = 0; i < 7; i++) {
          let t = performance.now();
          const r = await call('render_page_raw', args, null);
          await r.arrayBuffer();
          out.identityPage.push(performance.now() - t);
          out.runsWorker.push(await inWorker());
          const r2 = await call('render_page_raw', args, 'runs');
          out.runsBytes = (await r2.arrayBuffer()).byteLength;
        }
        return out;
      },
      { token, pdf: corpusFile('real/graphviz-doc/dotguide.pdf') },
    );
    await page.close();
  }
} finally {
  await browser.close();
  for (const child of [bridge, python]) {
    const gone = new Promise((r) => child.on('exit', r));
    child.kill('SIGTERM');
    await gone;
  }
}
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
if (result.invoke) {
  const v = result.invoke;
  console.log(`render_page_raw scale 2.5 (12.1 MB): as it is, read on the page ${median(v.identityPage).toFixed(1)} ms; runs (${v.runsBytes} bytes), read and decoded on a worker ${median(v.runsWorker).toFixed(1)} ms`);
}
for (const name of ['bridge', 'static']) {
  const rs = result[name];
  const f = median(rs.map((r) => r.firstToEnd));
  console.log(
    `${name}: ${bytes} bytes, headers ${median(rs.map((r) => r.headers)).toFixed(1)} ms, first byte to end ${f.toFixed(1)} ms (${(bytes / f / 1e3).toFixed(0)} MB/s, ${median(rs.map((r) => r.chunks))} chunks), arrayBuffer() whole ${median(rs.map((r) => r.arrayBufferMs)).toFixed(1)} ms`,
  );
}
rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
