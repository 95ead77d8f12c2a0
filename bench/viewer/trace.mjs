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

// Every task over `limitMs` on the main thread of the page's renderer, with
// the direct parts that took most of it and the garbage collection inside it.
export function longTaskMakeup(trace, limitMs = 50) {
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const mains = new Set();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') mains.add(`${e.pid}:${e.tid}`);
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  let start = Infinity;
  for (const e of events) if (e.ts > 0 && e.ts < start) start = e.ts;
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
      out.push({
        atMs: Math.round((task.ts - start) / 1000),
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
