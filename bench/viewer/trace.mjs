// Chromium traces for the viewer benchmarks, through the DevTools protocol
// session that playwright-core opens on a page, and what the long tasks of the
// page's main thread were made of.

const CATEGORIES = [
  'toplevel',
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'blink.user_timing',
  'v8.execute',
  'disabled-by-default-v8.gc',
  'loading',
  'netlog',
  // JavaScript samples, to name the code inside a long task.
  'disabled-by-default-v8.cpu_profiler',
];

// Starts a trace of the page; `stop()` answers the trace as JSON text.
export async function startTrace(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('Tracing.start', { transferMode: 'ReturnAsStream', traceConfig: { includedCategories: CATEGORIES } });
  return {
    async stop() {
      const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
      await session.send('Tracing.end');
      const { stream } = await complete;
      const parts = [];
      for (;;) {
        const chunk = await session.send('IO.read', { handle: stream, size: 1 << 22 });
        parts.push(chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString('utf8') : chunk.data);
        if (chunk.eof) break;
      }
      await session.send('IO.close', { handle: stream });
      await session.detach();
      return parts.join('');
    },
  };
}

const TOP = new Set(['RunTask', 'ThreadControllerImpl::RunTask']);
const isGc = (name) => /GC|Scavenge|MarkCompact|Sweep/i.test(name);

function labelOf(e) {
  const d = e.args?.data ?? {};
  if (e.name === 'FunctionCall' || e.name === 'EvaluateScript') {
    const file = (d.url ?? '').split('/').pop();
    return `${e.name} ${d.functionName || '(anonymous)'} ${file}:${d.lineNumber ?? ''}`;
  }
  if (e.name === 'EventDispatch') return `EventDispatch ${d.type ?? ''}`;
  if (e.name === 'TimerFire') return 'TimerFire';
  if (e.name === 'ResourceReceivedData' || e.name === 'ResourceFinish') return e.name;
  return e.name;
}

// The page's JavaScript samples as [time (µs, the trace's clock), label]: the
// innermost frame of the front end's own code (its bundle or ipc.js), else
// the innermost frame ("(garbage collector)", "(program)", a browser API).
function jsSamples(events, threads) {
  const profiles = new Map(); // id -> { thread, time, nodes }
  const out = [];
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.name === 'Profile' && threads.has(key)) profiles.set(e.id, { time: e.args?.data?.startTime ?? e.ts, nodes: new Map() });
    if (e.name !== 'ProfileChunk' || !profiles.has(e.id)) continue;
    const profile = profiles.get(e.id);
    const data = e.args?.data ?? {};
    for (const n of data.cpuProfile?.nodes ?? []) profile.nodes.set(n.id, n);
    const samples = data.cpuProfile?.samples ?? [];
    const deltas = data.timeDeltas ?? [];
    for (let i = 0; i < samples.length; i++) {
      profile.time += deltas[i] ?? 0;
      let node = profile.nodes.get(samples[i]);
      const leaf = node;
      while (node && !/\/assets\/|ipc\.js/.test(node.callFrame?.url ?? '')) node = profile.nodes.get(node.parent);
      const frame = (node ?? leaf)?.callFrame;
      if (!frame) continue;
      const file = (frame.url ?? '').split('/').pop();
      out.push([profile.time, file ? `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber + 1}` : frame.functionName]);
    }
  }
  return out.sort((a, b) => a[0] - b[0]);
}

// When the user timing mark `name` was made (the trace's clock, µs), or null.
function markTime(events, name) {
  const e = events.find((x) => x.name === name && (x.cat ?? '').includes('blink.user_timing'));
  return e ? e.ts : null;
}

// Every task over `limitMs` on the main thread of the page's renderer, with
// the direct parts that took most of it and the garbage collection inside it.
// With `between` ([mark, mark], user timing names), only the tasks that end
// after the first and start before the second, timed from the first.
export function longTaskMakeup(trace, limitMs = 50, between = null) {
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const from = between ? markTime(events, between[0]) : null;
  const to = between ? markTime(events, between[1]) : null;
  if (between && (from === null || to === null)) return [];
  const mains = new Set();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') mains.add(`${e.pid}:${e.tid}`);
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  const samples = jsSamples(events, mains);
  let start = from ?? Infinity;
  if (from === null) for (const e of events) if (e.ts > 0 && e.ts < start) start = e.ts;
  const out = [];
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    let taskEnd = -Infinity;
    for (let i = 0; i < list.length; i++) {
      const task = list[i];
      // Outer tasks only: a run loop's task holds the scheduler's own.
      if (!TOP.has(task.name) || task.ts < taskEnd) continue;
      taskEnd = task.ts + task.dur;
      if (task.dur < limitMs * 1000) continue;
      const end = task.ts + task.dur;
      if (between && (end < from || task.ts > to)) continue;
      const parts = new Map();
      let gc = 0;
      let childEnd = task.ts;
      for (let j = i + 1; j < list.length && list[j].ts < end; j++) {
        const e = list[j];
        if (TOP.has(e.name)) continue;
        if (isGc(e.name)) gc += e.dur;
        if (e.ts >= childEnd) {
          // A direct part: not inside the part before it.
          const label = labelOf(e);
          parts.set(label, (parts.get(label) ?? 0) + e.dur);
          childEnd = e.ts + e.dur;
        }
      }
      const js = new Map();
      for (const [time, label] of samples) if (time >= task.ts && time < end) js.set(label, (js.get(label) ?? 0) + 1);
      out.push({
        atMs: Math.round((task.ts - start) / 1000),
        // JavaScript inside it, by samples (about one per 0.1 ms).
        js: [...js]
          .sort((a, b) => b[1] - a[1])
          .slice(0, 5)
          .map(([label, n]) => `${label} ×${n}`),
        ms: Math.round(task.dur / 1000),
        gcMs: Math.round(gc / 1000),
        parts: [...parts]
          .sort((a, b) => b[1] - a[1])
          .slice(0, 5)
          .map(([label, us]) => `${label} ${Math.round(us / 1000)}`),
      });
    }
  }
  return out.sort((a, b) => a.atMs - b.atMs);
}
