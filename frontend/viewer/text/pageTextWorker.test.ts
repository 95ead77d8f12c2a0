import { describe, expect, it, vi } from 'vitest';
import { PageSpansCache } from './pageTextDigest';
import { fetchPageSpans, PageTextServer, Unreachable, type PageTextRequest } from './pageTextWorker';

const rect = { x: 1, y: 2, width: 3, height: 4 };
const ask = (op: PageTextRequest['op'], key: string, extra: Partial<PageTextRequest> = {}): PageTextRequest => ({ id: 7, op, key, pageIndex: Number(key.split(':')[1]), token: 't', ...extra });

describe('PageTextServer', () => {
  it('reads a page once per key, answers matches of the repaired text and character counts, and forgets by document', async () => {
    const read = vi.fn(async (page: number) => [{ text: `INVOICE ${page}`, rect }, { text: 'informa>on', rect }]);
    const server = new PageTextServer(read);
    const needle = (text: string) => ({ text, matchCase: false, wholeWords: false });
    expect(await server.serve(ask('matches', 'd:0:0', { needle: needle('invoice') }))).toMatchObject({ id: 7, ok: true, matches: [{ spanIndex: 0, text: 'INVOICE' }] });
    expect(await server.serve(ask('matches', 'd:0:0', { needle: needle('information') }))).toMatchObject({ id: 7, ok: true, matches: [{ spanIndex: 1, text: 'informa>on' }] });
    expect(await server.serve(ask('characters', 'd:0:0'))).toEqual({ id: 7, ok: true, characters: 19 });
    expect(read).toHaveBeenCalledTimes(1);
    // Another revision of the page is another key.
    await server.serve(ask('characters', 'd:0:1'));
    expect(read).toHaveBeenCalledTimes(2);
    await server.serve({ op: 'forget', prefix: 'd:' });
    await server.serve(ask('characters', 'd:0:0'));
    expect(read).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['the core refuses', new Error('Failed to extract text spans from page 3: bad'), false],
    ['the core cannot be reached', new Unreachable('TypeError: Failed to fetch'), true],
  ])('a failed read (%s) is answered as such and asked again next time', async (_name, failure, unreachable) => {
    let fail = true;
    const server = new PageTextServer(async () => {
      if (fail) throw failure;
      return [{ text: 'ok', rect }];
    });
    expect(await server.serve(ask('characters', 'd:3:0'))).toEqual({ id: 7, ok: false, unreachable, error: failure.message });
    fail = false;
    expect(await server.serve(ask('characters', 'd:3:0'))).toEqual({ id: 7, ok: true, characters: 2 });
  });
});

describe('PageSpansCache', () => {
  it('keeps the most recently used pages within its budget and reads a dropped page again', async () => {
    // Each page: 2 × 100 bytes of text and 120 for its span.
    const cache = new PageSpansCache(700);
    const read = vi.fn(async () => [{ text: 'x'.repeat(100), rect }]);
    const get = (key: string) => cache.get(key, read);
    await get('a');
    await get('b');
    await get('a'); // the most recent now
    await get('c');
    await new Promise((r) => setTimeout(r, 0));
    expect(cache.heldBytes).toBe(640);
    expect(read).toHaveBeenCalledTimes(3);
    await get('a');
    expect(read).toHaveBeenCalledTimes(3);
    await get('b'); // dropped for c: read again
    expect(read).toHaveBeenCalledTimes(4);
    cache.forget('');
    expect(cache.size).toBe(0);
    expect(cache.heldBytes).toBe(0);
  });
});

describe('fetchPageSpans', () => {
  it('asks the bridge for the page with the token and reads text and rectangles', async () => {
    const fetcher = vi.fn(async () => new Response(JSON.stringify([{ text: 'Hi', x: 1, y: 2, width: 3, height: 4, font_size: 9, charBounds: [[1, 2, 2, 4]] }]), { status: 200 }));
    expect(await fetchPageSpans(5, 'abc', fetcher as unknown as typeof fetch)).toEqual([{ text: 'Hi', rect, edges: Float32Array.from([1, 2]) }]);
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/invoke/get_page_text_spans');
    expect(init).toMatchObject({ method: 'POST', body: '{"pageIndex":5}', headers: { 'X-Folivane-Token': 'abc' } });
  });

  it("names the document's tab when it has one", async () => {
    const fetcher = vi.fn(async () => new Response('[]', { status: 200 }));
    await fetchPageSpans(5, 'abc', fetcher as unknown as typeof fetch, 7);
    expect((fetcher.mock.calls[0] as unknown as [string, RequestInit])[1].body).toBe('{"pageIndex":5,"sessionId":7}');
  });

  it.each([
    ['a refusal', async () => new Response('"Failed to extract text spans from page 5: no page"', { status: 400 }), Error, 'Failed to extract'],
    ['no answer', async () => Promise.reject(new TypeError('Failed to fetch')), Unreachable, 'Failed to fetch'],
    ['an answer that is no list', async () => new Response('{"a":1}', { status: 200 }), Error, 'not a list'],
  ])('%s fails the read', async (_name, fetcher, kind, text) => {
    const read = fetchPageSpans(5, null, fetcher as unknown as typeof fetch);
    await expect(read).rejects.toBeInstanceOf(kind);
    await expect(read).rejects.toThrow(text);
  });
});
