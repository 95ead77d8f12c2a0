// Memory of the real window (GTK and WebKitGTK) with a long document: the sum
// of the proportional set sizes (PSS, /proc/PID/smaps_rollup) of
// folivane-desktop and every process below it (WebKit's web and network
// processes, a speech program), at the first page, after End, and after a
// search of the whole document. The page has settled when the processes'
// CPU time stops growing for 3 s.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
//     node bench/frontend/window_memory.mjs build/ci/bin/folivane-desktop FILE.pdf [query]
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const [app, source, query = 'function'] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();

const home = mkdtempSync(join(tmpdir(), 'folivane-memory-'));
const env = { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
const file = join(home, basename(source));
copyFileSync(source, file);
const log = join(env.XDG_STATE_HOME, 'com.folivane.app', 'Folivane.log');
const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');

function tree(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(name)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}
const pss = (pids) =>
  pids.reduce((sum, p) => {
    try {
      return sum + Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      return sum;
    }
  }, 0);
const cpu = (pids) =>
  pids.reduce((sum, p) => {
    try {
      const f = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
      return sum + Number(f[11]) + Number(f[12]);
    } catch {
      return sum;
    }
  }, 0);
async function settled(pid, limitMs = 600000) {
  const end = Date.now() + limitMs;
  let last = cpu(tree(pid));
  let quiet = 0;
  while (Date.now() < end && quiet < 3) {
    await sleep(1000);
    const now = cpu(tree(pid));
    quiet = now - last <= 2 ? quiet + 1 : 0;
    last = now;
  }
}
const mib = (kb) => `${(kb / 1024).toFixed(0)} MiB`;

const child = spawn(app, [file], { env: { ...process.env, ...env, NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory' }, stdio: 'ignore' });
try {
  for (const end = Date.now() + 60000; Date.now() < end && !/perf first_paint/.test(logText()); ) await sleep(200);
  await settled(child.pid);
  const first = pss(tree(child.pid));
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '(^| — )Folivane$')).split('\n')[0];
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(await xdotool('getwindowgeometry', id));
  await xdotool('mousemove', '--sync', String(+x + 900), String(+y + 27 + 500));
  await xdotool('click', '1');
  await xdotool('key', 'End');
  await sleep(2000);
  await settled(child.pid);
  const atEnd = pss(tree(child.pid));
  await xdotool('key', 'ctrl+f');
  await sleep(800);
  await xdotool('type', '--delay', '60', query);
  await sleep(2000);
  await settled(child.pid);
  const searched = pss(tree(child.pid));
  await run('import', ['-window', 'root', join(process.env.FOLIVANE_SCREENS || tmpdir(), 'window-memory-search.png')]).catch(() => undefined);
  console.log(`${basename(source)}: PSS of the window's process tree: first page ${mib(first)}, after End ${mib(atEnd)}, after searching "${query}" ${mib(searched)}`);
  console.log(tree(child.pid).map((p) => `  ${p} ${readFileSync(`/proc/${p}/comm`, 'utf8').trim()} ${mib(pss([p]))}`).join('\n'));
} finally {
  child.kill('SIGTERM');
  await sleep(1500);
  rmSync(home, { recursive: true, force: true });
}
