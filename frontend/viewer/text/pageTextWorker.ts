// Reads pages' spans for search and the scanned-page scan off the script
// thread: a worker asks the core for a page's spans over the page's own
// bridge, parses the answer (for a long document, a hundred megabytes of JSON
// and more), keeps the text and rectangles, and sends back only what was
// asked: the spans holding a query, or the number of characters.
import { characterCount, lightSpansFrom, pageOccurrences, PageSpansCache, type LightSpan, type PageMatch, type SearchNeedle } from './pageTextDigest';

export interface PageTextRequest {
  id: number;
  op: 'matches' | 'characters';
  // The document, page and revision the answer belongs to.
  key: string;
  pageIndex: number;
  // The core's session of the document's tab.
  sessionId?: number;
  needle?: SearchNeedle;
  // The loopback bridge's token; none inside the window.
  token: string | null;
}
export interface ForgetRequest {
  op: 'forget';
  // Keys starting with this go.
  prefix: string;
}
export type PageTextAnswer =
  | { id: number; ok: true; matches?: PageMatch[]; characters?: number }
  // `unreachable`: the request never reached the core (this worker cannot
  // speak to it); else the core answered with a failure.
  | { id: number; ok: false; unreachable: boolean; error: string };

// The bridge's command route, as the page's own bridge script uses it.
export async function fetchPageSpans(pageIndex: number, token: string | null, fetcher: typeof fetch = fetch, sessionId?: number): Promise<LightSpan[]> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers['X-Folivane-Token'] = token;
  let response: Response;
  try {
    response = await fetcher('/invoke/get_page_text_spans', { method: 'POST', headers, body: JSON.stringify(sessionId === undefined ? { pageIndex } : { pageIndex, sessionId }), cache: 'no-store', credentials: 'same-origin' });
  } catch (reason) {
    throw new Unreachable(String(reason));
  }
  const text = await response.text();
  if (response.status !== 200) throw new Error(text || `HTTP status ${response.status}`);
  return lightSpansFrom(JSON.parse(text));
}

export class Unreachable extends Error {}

// Each of the page-text workers keeps this much of the pages it read.
export const WORKER_PAGES_BUDGET = 24 << 20;

// The pages read so far, most recently used last, within the budget; a
// failed read is asked again next time.
export class PageTextServer {
  private readonly pages: PageSpansCache;

  constructor(
    private readonly read: (pageIndex: number, token: string | null, sessionId?: number) => Promise<LightSpan[]> = (pageIndex, token, sessionId) => fetchPageSpans(pageIndex, token, fetch, sessionId),
    budget = WORKER_PAGES_BUDGET,
  ) {
    this.pages = new PageSpansCache(budget);
  }

  private spans(request: PageTextRequest): Promise<LightSpan[]> {
    return this.pages.get(request.key, () => this.read(request.pageIndex, request.token, request.sessionId));
  }

  async serve(request: PageTextRequest | ForgetRequest): Promise<PageTextAnswer | null> {
    if (request.op === 'forget') {
      this.pages.forget(request.prefix);
      return null;
    }
    try {
      const spans = await this.spans(request);
      return request.op === 'matches' ? { id: request.id, ok: true, matches: request.needle ? pageOccurrences(spans, request.needle) : [] } : { id: request.id, ok: true, characters: characterCount(spans) };
    } catch (reason) {
      return { id: request.id, ok: false, unreachable: reason instanceof Unreachable, error: reason instanceof Error ? reason.message : String(reason) };
    }
  }
}

// Wired up only when this module runs as a worker.
declare const WorkerGlobalScope: { new (): unknown } | undefined;
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  const server = new PageTextServer();
  self.onmessage = (event: MessageEvent<PageTextRequest | ForgetRequest>) => {
    void server.serve(event.data).then((answer) => answer && self.postMessage(answer));
  };
}
