// The text of pages as search and the scanned-page scan read it, kept per
// document and page revision: a query typed letter by letter, and a search
// after the scan, then read each page from the core only once.
//
// Where the page talks to the core through a bridge that a worker can reach
// too, the reading, parsing and matching happen in a few page-text workers
// (each page always in the same one, which keeps it), so the script thread
// only receives the results; else they happen here, through the engine.
import { invokeCommand } from '../../engine/bridge';
import { logToApp } from '../../engine/errors';
import { bridgeToken } from '../../engine/ipc';
import { rendersInCore } from '../../engine/NativePdfEngine';
import { sessionArgs } from '../../engine/nativeDocument';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { characterCount, lightSpansFrom, pageOccurrences, PageSpansCache, type LightSpan, type PageMatch, type SearchNeedle } from './pageTextDigest';
import type { ForgetRequest, PageTextAnswer, PageTextRequest } from './pageTextWorker';

export type { LightSpan, PageMatch, SearchNeedle } from './pageTextDigest';

// What the page itself keeps of the pages it read (where no worker reads
// them, as inside the window). The estimate counts the characters and their
// edges, not the engine's objects around them, which about double it; the
// core keeps its own answers for the pages last read as well.
export const PAGE_SPANS_BUDGET = 16 << 20;
const cache = new PageSpansCache(PAGE_SPANS_BUDGET);
const keyOf = (document: ViewerDocument, pageIndex: number, revision: number) => `${document.id}:${pageIndex}:${revision}`;

export function cachedPageSpans(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): Promise<LightSpan[]> {
  // From the core's own answer, the edges read straight from its boxes: a
  // search through a long document reads every page, and the engine's span
  // objects (an object per character, then a pair of edges per character on
  // the way to the list kept here) were most of the page's memory afterwards.
  if (rendersInCore(engine)) return cache.get(keyOf(document, pageIndex, revision), async () => lightSpansFrom(await invokeCommand('get_page_text_spans', { pageIndex, ...sessionArgs(document.backendSession) })));
  return cache.get(keyOf(document, pageIndex, revision), () =>
    engine.query.extractPageTextSpans(document, pageIndex).then((r) => {
      if (!r.success) throw new Error(r.error.message);
      return r.value.map((s) => {
        const span: LightSpan = { text: s.text, rect: s.rect };
        if (s.charBounds && s.charBounds.length > 0) span.edges = Float32Array.from(s.charBounds.flatMap((b) => [b.x, b.x + b.width]));
        return span;
      });
    }),
  );
}

// --- Page-text workers ------------------------------------------------------

const WORKERS = 3;

interface Waiting {
  resolve(answer: PageTextAnswer): void;
  request: PageTextRequest;
}

interface Pool {
  workers: Worker[];
  token: string | null;
}

// Undefined until first asked for; null where workers cannot be used or
// have failed, from then on.
let pool: Pool | null | undefined;
let nextId = 1;
const waiting = new Map<number, Waiting>();

// Requests still under way when the workers fail are answered as unreachable,
// so that they are read here instead.
function giveUp(reason: string): void {
  if (!pool) return;
  void logToApp(`page text: reading pages on the page itself, the page-text workers stopped: ${reason}`);
  const workers = pool.workers;
  pool = null;
  for (const worker of workers) worker.terminate();
  const stranded = [...waiting.values()];
  waiting.clear();
  for (const w of stranded) w.resolve({ id: w.request.id, ok: false, unreachable: true, error: 'the page-text workers stopped' });
}

function workerPool(): Pool | null {
  if (pool !== undefined) return pool;
  pool = null;
  // Over the loopback bridge the workers need its token; inside the window none.
  const token = bridgeToken();
  if (token === undefined || token === '' || typeof Worker === 'undefined') return null;
  try {
    const workers = Array.from({ length: WORKERS }, () => {
      const worker = new Worker(new URL('./pageTextWorker.ts', import.meta.url), { type: 'module' });
      worker.onmessage = (event: MessageEvent<PageTextAnswer>) => {
        const w = waiting.get(event.data.id);
        if (!w) return;
        waiting.delete(event.data.id);
        w.resolve(event.data);
      };
      worker.onerror = (event) => giveUp(event.message || 'the worker did not start');
      return worker;
    });
    pool = { workers, token };
  } catch {
    pool = null;
  }
  return pool;
}

function askWorker(op: PageTextRequest['op'], document: ViewerDocument, pageIndex: number, revision: number, needle?: SearchNeedle): Promise<PageTextAnswer> | null {
  const p = workerPool();
  if (!p) return null;
  const request: PageTextRequest = { id: nextId++, op, key: keyOf(document, pageIndex, revision), pageIndex, ...sessionArgs(document.backendSession), needle, token: p.token };
  return new Promise((resolve) => {
    waiting.set(request.id, { resolve, request });
    p.workers[pageIndex % p.workers.length].postMessage(request);
  });
}

// Asks a worker, or reads here where there is none or it cannot reach the
// core (then the workers are given up for good).
async function readPage<T>(op: PageTextRequest['op'], engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number, needle: SearchNeedle | undefined, pick: (answer: Extract<PageTextAnswer, { ok: true }>) => T, here: (spans: LightSpan[]) => T): Promise<T> {
  const asked = askWorker(op, document, pageIndex, revision, needle);
  const answer = asked ? await asked : null;
  if (answer?.ok) return pick(answer);
  if (answer && !answer.unreachable) throw new Error(answer.error);
  if (answer) giveUp(answer.error);
  return here(await cachedPageSpans(engine, document, pageIndex, revision));
}

// The occurrences of a needle on a page.
export function pageMatches(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number, needle: SearchNeedle): Promise<PageMatch[]> {
  return readPage('matches', engine, document, pageIndex, revision, needle, (a) => a.matches ?? [], (spans) => pageOccurrences(spans, needle));
}

// The number of characters in a page's spans. Read here, the spans are
// counted and let go, not kept: the scan reads every page of a freshly opened
// document, and keeping them filled the budget with the first pages of a long
// one (about 150 MiB more in the window's processes for a 2,415-page manual,
// the page's share of it the cache and the objects the spans were read into);
// a search reads each page again, as it does any page it has not kept.
export async function pageCharacters(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): Promise<number> {
  const asked = askWorker('characters', document, pageIndex, revision);
  const answer = asked ? await asked : null;
  if (answer?.ok) return answer.characters ?? 0;
  if (answer && !answer.unreachable) throw new Error(answer.error);
  if (answer) giveUp(answer.error);
  const kept = cache.peek(keyOf(document, pageIndex, revision));
  if (kept) return characterCount(await kept);
  if (rendersInCore(engine)) {
    const spans = await invokeCommand<unknown>('get_page_text_spans', { pageIndex, ...sessionArgs(document.backendSession) });
    if (!Array.isArray(spans)) throw new Error('the span list is not a list');
    return characterCount(spans as { text?: string }[]);
  }
  const read = await engine.query.extractPageTextSpans(document, pageIndex);
  if (!read.success) throw new Error(read.error.message);
  return characterCount(read.value);
}

export function forgetDocumentSpans(documentId: string): void {
  cache.forget(`${documentId}:`);
  const forget: ForgetRequest = { op: 'forget', prefix: `${documentId}:` };
  for (const worker of pool?.workers ?? []) worker.postMessage(forget);
}
