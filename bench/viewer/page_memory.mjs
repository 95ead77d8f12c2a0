// Memory while reading a long document page by page, over the loopback bridge
// in Debian's chromium, beside Debian's pdf.js viewer (libjs-pdf, a black-box
// peer) in the same chromium reading the same document the same way: Page
// Down N times, one press every S seconds, then Home back to the first page.
// Read at the first page, every 250 pages, after the last and 10 s after
// Home: the proportional set size (PSS, /proc/PID/smaps_rollup) of the
// program's process tree (the core and its bridge) plus chromium's (the
// browser, its GPU, network and page processes), and the page's JavaScript
// heap in use. The same figures for pdf.js (whose core is the page itself)
// and the ratio ours / pdf.js at each point.
//
//   node bench/viewer/page_memory.mjs FOLIVANE_DESKTOP PDF [--pages N] [--interval S] [--no-peer] [--frontend-dir DIR]
//
// Defaults: 1000 pages, 0.25 s. Window memory (WebKitGTK under a virtual
// display) is window_memory.py --pages.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

const argv = process.argv.slice(2);
const take = (flag, fallback) => {
  const at = argv.indexOf(flag);
  return at >= 0 ? argv.splice(at, 2)[1] : fallback;
};
const pages = Number(take('--pages', 1000));
const interval = Number(take('--interval', 0.25)) * 1000;
const noPeer = argv.includes('--no-peer') && argv.splice(argv.indexOf('--no-peer'), 1).length > 0;
const frontendDir = take('--frontend-dir', null);
const [desktopArg, pdfArg] = argv;
if (!desktopArg || !pdfArg) throw new Error('usage: page_memory.mjs FOLIVANE_DESKTOP PDF [--pages N] [--interval S] [--no-peer]');
process.env.FOLIVANE_DESKTOP = resolve(desktopArg);
const H = await import('../../frontend/e2e/harness.mjs');
const { PDFJS, servePdfjs } = await import('./pdfjs_server.mjs');
if (!noPeer && !existsSync(join(PDFJS, 'web/viewer.html'))) {
  console.log('pdf.js viewer missing: run scripts/setup --bench (libjs-pdf)');
  process.exit(77);
}

// Every process below `root`, `root` included.
function tree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return out;
}

// PSS in MiB of the processes, by program name.
function pss(pids) {
  let total = 0;
  const byName = {};
  for (const pid of pids) {
    try {
      const kb = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      let name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      // Chromium's processes by their kind (browser, renderer, gpu-process...).
      if (name === 'chromium') name = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'browser';
      total += kb;
      byName[name] = (byName[name] ?? 0) + kb;
    } catch {
      // gone meanwhile
    }
  }
  const parts = Object.entries(byName)
    .filter(([, kb]) => kb >= 5120)
    .sort((a, b) => b[1] - a[1])
    .map(([n, kb]) => `${n} ${Math.round(kb / 1024)}`)
    .join(', ');
  return { mib: total / 1024, parts };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const home = H.freshHome();
const docs = join(home.home, 'Documents');
mkdirSync(docs);
const file = join(docs, basename(pdfArg));
copyFileSync(pdfArg, file);

// Reads one way through the document: `press` turns a page, `heap` answers
// the JavaScript heap in use, `roots` the processes that count.
async function readThrough(label, page, roots) {
  const cdp = await page.context().newCDPSession(page);
  // What the page asks over the bridge while it reads, by command: the
  // number of requests and the bytes of their answers.
  const asked = new Map();
  page.on('requestfinished', async (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/invoke/')) return;
    const name = decodeURIComponent(url.pathname.slice(8));
    const sizes = await request.sizes().catch(() => ({ responseBodySize: 0 }));
    const row = asked.get(name) ?? { n: 0, bytes: 0 };
    row.n += 1;
    row.bytes += sizes.responseBodySize;
    asked.set(name, row);
  });
  const heap = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  const points = [];
  const read = async (at) => {
    const m = pss(roots().flatMap(tree));
    const h = await heap();
    points.push({ at, mib: m.mib, heap: h });
    console.log(`${label.padEnd(8)} ${at.padEnd(10)} ${m.mib.toFixed(1).padStart(7)} MiB  heap ${h.toFixed(1).padStart(6)} MiB  (${m.parts})`);
  };
  await sleep(3000);
  await read('page 1');
  await page.mouse.click(600, 400);
  for (let n = 1; n <= pages; n++) {
    await page.keyboard.press('PageDown');
    await sleep(interval);
    if (n % 250 === 0 && n !== pages) await read(`page ${n + 1}`);
  }
  await sleep(5000);
  await read(`page ${pages + 1}`);
  await page.keyboard.press('Home');
  await sleep(10000);
  await read('back at 1');
  const rows = [...asked].sort((a, b) => b[1].bytes - a[1].bytes);
  console.log(`${label.padEnd(8)} asked: ${rows.map(([n, r]) => `${n} ${r.n}× ${(r.bytes / 1048576).toFixed(1)} MiB`).join(', ')}`);
  return points;
}

const chromiumRoots = () => tree(process.pid).filter((pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'chromium' && pid !== process.pid;
  } catch {
    return false;
  }
}).filter((pid, _, all) => {
  // The browser process only: its children are counted through it.
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    return !all.includes(ppid);
  } catch {
    return false;
  }
});

let ours = [];
let theirs = [];
console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; ${basename(file)}, ${pages} pages, one every ${interval} ms`);
{
  const app = await H.startDesktop(['--http-bridge', ...(frontendDir ? ['--frontend-dir', resolve(frontendDir)] : [])], home.env);
  const browser = await H.launchChromium(join(home.home, 'chromium-ours'));
  try {
    const { page } = await H.openDocumentPage(() => browser.newPage(), app, file);
    ours = await readThrough('folivane', page, () => [app.child.pid, ...chromiumRoots()]);
  } finally {
    await browser.close();
    await app.stop();
  }
}
if (!noPeer) {
  const { server, url: peer } = await servePdfjs(docs);
  const browser = await H.launchChromium(join(home.home, 'chromium-pdfjs'));
  try {
    const viewer = await browser.newPage();
    await viewer.goto(`${peer}/web/viewer.html?file=${encodeURIComponent('/files/' + basename(file))}`);
    await viewer.waitForFunction(() => window.PDFViewerApplication?.pdfViewer?.getPageView(0)?.renderingState === 3, null, { timeout: 60000 });
    theirs = await readThrough('pdf.js', viewer, chromiumRoots);
  } finally {
    await browser.close();
    server.close();
  }
}
home.remove();
for (let i = 0; i < ours.length && i < theirs.length; i++)
  console.log(`ratio ${ours[i].at.padEnd(10)} ${(ours[i].mib / theirs[i].mib).toFixed(2)}  (${ours[i].mib.toFixed(0)} / ${theirs[i].mib.toFixed(0)} MiB)`);
