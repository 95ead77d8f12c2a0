// Each text-layer span's width in its own family at a size of 1 px, from the
// canvas's text metrics, so the spans are created already stretched to their
// width on the page (selections then match the image) and nothing reads the
// layout of the page afterwards.
//
// A page's widths are measured in a worker as soon as its spans arrive, and
// the layer finds them ready; where no worker can measure, the layer measures
// on the page. Either way the font strings and the metrics are the same, so
// the widths are too.
import { layerFontFamily } from './fontFamily';
import type { PageSpan } from './structure';
import { measureRuns, type TextMeasurer, type WidthAnswer, type WidthRequest, type WidthRun } from './spanWidthWorker';

// Widths already measured, by family and text: dot leaders, page numbers and
// running heads come back span after span and page after page.
const MEASURED_LIMIT = 20000;
const measured = new Map<string, number>();
const keyOf = (family: string, text: string) => `${family}\u0000${text}`;

function remember(family: string, text: string, width: number): void {
  if (measured.size >= MEASURED_LIMIT) measured.clear();
  measured.set(keyOf(family, text), width);
}

let pageContext: TextMeasurer | null | undefined;
function pageMeasurer(): TextMeasurer | null {
  if (pageContext !== undefined) return pageContext;
  pageContext = null;
  try {
    if (!/jsdom/i.test(navigator.userAgent)) pageContext = document.createElement('canvas').getContext('2d');
  } catch {
    pageContext = null;
  }
  return pageContext;
}

// The texts of these spans not measured yet, by family, each text once.
function missing(spans: readonly PageSpan[], families: readonly string[]): WidthRun[] {
  const runs = new Map<string, Set<string>>();
  spans.forEach((span, i) => {
    if (measured.has(keyOf(families[i], span.text))) return;
    const texts = runs.get(families[i]);
    if (texts) texts.add(span.text);
    else runs.set(families[i], new Set([span.text]));
  });
  return [...runs].map(([family, texts]) => ({ family, texts: [...texts] }));
}

function rememberRuns(runs: WidthRun[], widths: number[][]): void {
  runs.forEach((run, r) => run.texts.forEach((text, t) => remember(run.family, text, widths[r][t])));
}

// The spans' widths, measured on the page where not known yet; null where
// there is no canvas (the layer then measures its laid-out elements).
export function unitWidthsOf(spans: readonly PageSpan[], families: readonly string[]): number[] | null {
  const runs = missing(spans, families);
  // Read back from what was measured here too: keeping them may have
  // emptied the kept widths on the way.
  const fresh = new Map<string, number>();
  if (runs.length > 0) {
    const ctx = pageMeasurer();
    if (!ctx) return null;
    const widths = measureRuns(ctx, runs);
    runs.forEach((run, r) => run.texts.forEach((text, t) => fresh.set(keyOf(run.family, text), widths[r][t])));
    rememberRuns(runs, widths);
  }
  return spans.map((span, i) => {
    const key = keyOf(families[i], span.text);
    return fresh.get(key) ?? measured.get(key) ?? 0;
  });
}

// --- The measuring worker ---------------------------------------------------

// Past this the page stops waiting for the worker and measures itself: a
// worker that hangs must not keep a page without its text.
const WORKER_PATIENCE_MS = 1500;

// A worker that has measured this many texts is let go of once it has had
// nothing to do for WORKER_REST_MS, and the next page starts a fresh one: the
// web view keeps the shaping of every text a canvas measured in the worker's
// own heap (in chromium some 21 MiB after 150 pages of a manual, most of it
// never freed while the worker idles). Below the count it stays, so a slow
// reader does not pay a new worker and its font lookups at every page.
export const WORKER_RECYCLE_TEXTS = 5000;
export const WORKER_REST_MS = 4000;

interface Measurer {
  worker: Worker;
  waiting: Map<number, (widths: number[][] | null) => void>;
  texts: number;
  rest: ReturnType<typeof setTimeout> | null;
}

// Undefined until first asked for; null where no worker can measure, from
// then on.
let measurer: Measurer | null | undefined;
let nextId = 1;

function giveUp(): void {
  if (!measurer) return;
  const { worker, waiting, rest } = measurer;
  measurer = null;
  if (rest) clearTimeout(rest);
  worker.terminate();
  for (const done of waiting.values()) done(null);
  waiting.clear();
}

function widthWorker(): Measurer | null {
  if (measurer !== undefined) return measurer;
  measurer = null;
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null;
  try {
    const worker = new Worker(new URL('./spanWidthWorker.ts', import.meta.url), { type: 'module' });
    const waiting = new Map<number, (widths: number[][] | null) => void>();
    worker.onmessage = (event: MessageEvent<WidthAnswer>) => {
      const done = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      // A worker that cannot measure says so once: the page measures from then on.
      if (event.data.widths === null) giveUp();
      done?.(event.data.widths);
    };
    worker.onerror = () => giveUp();
    measurer = { worker, waiting, texts: 0, rest: null };
  } catch {
    measurer = null;
  }
  return measurer;
}

// Lets a worker that has measured its share go once it has rested: the next
// request then starts a new one (widthWorker).
function restThenRecycle(m: Measurer): void {
  if (m.rest) clearTimeout(m.rest);
  m.rest = null;
  if (m.texts < WORKER_RECYCLE_TEXTS) return;
  m.rest = setTimeout(() => {
    m.rest = null;
    if (measurer !== m || m.waiting.size > 0) return;
    measurer = undefined;
    m.worker.terminate();
  }, WORKER_REST_MS);
}

function askWorker(runs: WidthRun[]): Promise<number[][] | null> {
  const m = widthWorker();
  if (!m) return Promise.resolve(null);
  const request: WidthRequest = { id: nextId++, runs };
  if (m.rest) clearTimeout(m.rest);
  m.rest = null;
  for (const run of runs) m.texts += run.texts.length;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      m.waiting.delete(request.id);
      resolve(null);
      restThenRecycle(m);
    }, WORKER_PATIENCE_MS);
    m.waiting.set(request.id, (widths) => {
      clearTimeout(timer);
      resolve(widths);
      restThenRecycle(m);
    });
    m.worker.postMessage(request);
  });
}

// The widths the text layer will need for these spans, measured in the
// worker and kept, so that the layer built after it finds them ready.
// Resolves once they are kept, or at once where there is no worker; never
// fails, since the page's text waits for it.
export async function measureLayerAhead(spans: readonly PageSpan[]): Promise<void> {
  try {
    const runs = missing(
      spans,
      spans.map((span) => layerFontFamily(span.fontName)),
    );
    if (runs.length === 0) return;
    const widths = await askWorker(runs);
    if (widths) rememberRuns(runs, widths);
  } catch {
    // The layer measures on the page.
  }
}

// Looks a family up ahead, in the worker where there is one, else on the
// page: beside Latin, letters of the common scripts the families lack, whose
// first fallback lookup is the dearest of all (30 ms and more).
// Resolves once the worker has looked it up.
export function warmFamily(family: string): Promise<void> {
  const runs = [{ family, texts: ['Warm 0123', '漢字かなカナ한글ΑαБбאبअ'] }];
  if (widthWorker()) return askWorker(runs).then(() => undefined);
  const ctx = pageMeasurer();
  if (ctx) measureRuns(ctx, runs);
  return Promise.resolve();
}
