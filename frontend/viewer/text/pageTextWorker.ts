// Reads pages' spans for search and the scanned-page scan off the script
// thread: a worker asks the core for a page's spans over the page's own
// bridge, parses the answer (for a long document, a hundred megabytes of JSON
// and more), keeps the text and rectangles, and sends back only what was
// asked: the spans holding a query, or the number of characters.
import { characterCount, lightSpansFrom, pageOccurrences, type LightSpan, type PageMatch, type SearchNeedle } from './pageTextDigest';

export interface PageTextRequest {
  id: number;
  op: 'matches' | 'characters';
  // The document, page and revision the answer belongs to.
  key: string;
  pageIndex: number;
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
export async function fetchPageSpans(pageIndex: number, token: string | null, fetcher: typeof fetch = fetch): Promise<LightSpan[]> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers['X-Folivane-Token'] = token;
  let response: Response;
  try {
    response = await fetcher('/invoke/get_page_text_spans', { method: 'POST', headers, body: JSON.stringify({ pageIndex }), cache: 'no-store', credentials: 'same-origin' });
  } catch (reason) {
    throw new Unreachable(String(reason));
  }
  const text = await response.text();
  if (response.status !== 200) throw new Error(text || `HTTP status ${response.status}`);
  return lightSpansFrom(JSON.parse(text));
}

export class Unreachable extends Error {}

const LIMIT = 2000;

// The pages read so far, most recently used last; a failed read is asked
// again next time.
export class PageTextServer {
  private readonly pages = new Map<string, Promise<LightSpan[]>>();

  constructor(private readonly read: (pageIndex: number, token: string | null) => Promise<LightSpan[]> = fetchPageSpans) {}

  private spans(request: PageTextRequest): Promise<LightSpan[]> {
    const hit = this.pages.get(request.key);
    if (hit) {
      this.pages.delete(request.key);
      this.pages.set(request.key, hit);
      return hit;
    }
    const reading = this.read(request.pageIndex, request.token);
    this.pages.set(request.key, reading);
    reading.catch(() => this.pages.get(request.key) === reading && this.pages.delete(request.key));
    while (this.pages.size > LIMIT) this.pages.delete(this.pages.keys().next().value as string);
    return reading;
  }

  async serve(request: PageTextRequest | ForgetRequest): Promise<PageTextAnswer | null> {
    if (request.op === 'forget') {
      for (const key of [...this.pages.keys()]) if (key.startsWith(request.prefix)) this.pages.delete(key);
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
