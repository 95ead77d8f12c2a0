// Start-up of the real window (GTK and WebKitGTK): page load to the
// frontend_ready call and answer, and to the first screen painted, read back
// from the "perf welcome_painted" line the front end writes into Folivane.log
// through perf_mark. The first run is cold; the rest reuse the same HOME, so
// the web view's caches are warm. Also prints the size of every built chunk,
// raw and brotli-compressed.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
//     node bench/frontend/startup_window.mjs build/release/bin/folivane-desktop build/release/frontend/dist [runs]
// With `--compare DIR_A DIR_B` the program serves the front end from each
// folder in turn (`--frontend-dir`), one start of A, then one of B, each with
// a HOME of its own, so two builds of the front end are timed side by side
// under the same load.
// With `--open FILE` each start is given FILE on the command line and the
// time read is from the program's start to the first page painted (the
// "perf first_paint" line), so the cost of loading the editor on demand shows.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const argv = process.argv.slice(2);
const compareAt = argv.indexOf('--compare');
const compared = compareAt >= 0 ? argv.splice(compareAt, 3).slice(1) : [];
const openAt = argv.indexOf('--open');
const openFile = openAt >= 0 ? argv.splice(openAt, 2)[1] : null;
const awaited = openFile ? 'perf first_paint' : 'perf welcome_painted';
const [app, dist, runsText] = argv;
const runs = Number(runsText || 8);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function variant(label, frontendDir) {
  const home = mkdtempSync(join(tmpdir(), 'folivane-startup-'));
  const env = { HOME: home, XDG_STATE_HOME: join(home, 's'), XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'), XDG_CONFIG_HOME: join(home, 'g') };
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true });
  return { label, home, env, args: frontendDir ? ['--frontend-dir', frontendDir] : [], log: join(env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log'), samples: [] };
}

async function start(v) {
  const { log } = v;
  const seen = existsSync(log) ? readFileSync(log, 'utf8').split(awaited).length - 1 : 0;
  const child = spawn(app, openFile ? [...v.args, openFile] : v.args, { env: { ...process.env, ...v.env, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' }, stdio: 'ignore' });
  let line = null;
  for (let waited = 0; waited < 30000 && !line; waited += 100) {
    await sleep(100);
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes(awaited)) : [];
    if (lines.length > seen) line = lines[lines.length - 1];
  }
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
  if (!line) throw new Error(`no "${awaited}" line in ` + log);
  if (openFile) {
    v.samples.push({ firstPaint: Number(/\+(\d+)ms/.exec(line)[1]) });
    return;
  }
  const value = (key) => Number(new RegExp(`${key}=(\\d+)`).exec(line)[1]);
  v.samples.push({ called: value('ready_called_ms'), answered: value('ready_answered_ms'), painted: value('painted_ms') });
}

const variants = compared.length === 2 ? [variant('A ' + compared[0], compared[0]), variant('B ' + compared[1], compared[1])] : [variant('', null)];
for (let i = 0; i < runs; i++) for (const v of variants) await start(v);
for (const v of variants) rmSync(v.home, { recursive: true, force: true });

const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
for (const { label, samples } of variants) {
  const warm = samples.slice(1);
  if (label) console.log(label);
  if (openFile) {
    console.log(`cold: first page painted ${samples[0].firstPaint} ms after the program started`);
    console.log(`warm (median of ${warm.length}): first page painted ${median(warm.map((s) => s.firstPaint))} ms; in order: ${warm.map((s) => s.firstPaint).join(', ')} ms`);
    continue;
  }
  console.log(`cold: frontend_ready called ${samples[0].called} ms, answered ${samples[0].answered} ms, first screen painted ${samples[0].painted} ms after page load`);
  console.log(`warm (median of ${warm.length}): frontend_ready called ${median(warm.map((s) => s.called))} ms, answered ${median(warm.map((s) => s.answered))} ms, painted ${median(warm.map((s) => s.painted))} ms`);
  console.log(`warm painted, in order: ${warm.map((s) => s.painted).join(', ')} ms`);
}

if (dist) {
  const assets = join(dist, 'assets');
  for (const f of readdirSync(assets).sort()) {
    const bytes = readFileSync(join(assets, f));
    const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    console.log(`${f.padEnd(36)} ${String(statSync(join(assets, f)).size).padStart(9)} bytes, brotli ${String(br).padStart(8)}`);
  }
}
