// @vitest-environment node
// The two classic scripts of public/ run in a fresh window per case, so the
// page's address (and with it the transport) can differ from case to case.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { describe, expect, it, vi } from 'vitest';

const publicDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public') + '/';
const ipcSource = readFileSync(publicDir + 'ipc.js', 'utf8');
const heartbeatSource = readFileSync(publicDir + 'startup-heartbeat.js', 'utf8');

function page(url, opts = {}) {
  const dom = new JSDOM('<!doctype html><body></body>', { url, runScripts: 'outside-only' });
  const win = dom.window;
  if (opts.storedToken) win.sessionStorage.setItem('folivane.bridge-token', opts.storedToken);
  const fetch = vi.fn(async () => (opts.answer ? opts.answer() : Response.json(null)));
  win.fetch = fetch;
  win.eval(ipcSource);
  return { dom, win, fetch };
}

describe('ipc.js: when the IPC object exists', () => {
  const cases = [
    { name: 'the application scheme', url: 'folivane://app/index.html', transport: 'scheme' },
    { name: 'the bridge with a token', url: 'http://127.0.0.1:4100/#token=00ff', transport: 'http', address: 'http://127.0.0.1:4100/' },
    { name: 'the bridge after a reload', url: 'http://127.0.0.1:4100/', stored: 'abcd', transport: 'http' },
    { name: 'the dev server alone', url: 'http://127.0.0.1:1420/', transport: undefined },
    { name: 'a token that is not hex', url: 'http://127.0.0.1:1420/#token=<script>', transport: undefined },
    { name: 'another origin over https', url: 'https://example.test/#token=00ff', transport: undefined },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { win } = page(c.url, { storedToken: c.stored });
      expect(win.__FOLIVANE_IPC__?.transport).toBe(c.transport);
      if (c.address) {
        expect(win.location.href).toBe(c.address);
        expect(win.sessionStorage.getItem('folivane.bridge-token')).toBe('00ff');
      }
    });
  }
});

describe('ipc.js: invoke', () => {
  it('posts JSON to the command path with the token and resolves with the answer', async () => {
    const { win, fetch } = page('http://127.0.0.1:4100/#token=beef', {
      answer: () => Response.json({ app_version: '1.1.2' }),
    });
    await expect(win.__FOLIVANE_IPC__.invoke('get environment/x', { a: 1 })).resolves.toEqual({ app_version: '1.1.2' });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/invoke/get%20environment%2Fx');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"a":1}');
    expect(init.headers['X-Folivane-Token']).toBe('beef');
    expect(init.headers['Content-Type']).toBe('application/json');
  });

  it('sends no token over the scheme and an empty object for no arguments', async () => {
    const { win, fetch } = page('folivane://app/index.html');
    await win.__FOLIVANE_IPC__.invoke('frontend_heartbeat');
    const init = fetch.mock.calls[0][1];
    expect(init.headers['X-Folivane-Token']).toBeUndefined();
    expect(init.body).toBe('{}');
  });

  const failures = [
    { name: 'a rejection text', answer: () => Response.json('No PDF file open', { status: 400 }), reason: 'No PDF file open' },
    { name: 'an open error object', answer: () => Response.json({ code: 'open.not_found', detail: 'x' }, { status: 400 }), reason: { code: 'open.not_found', detail: 'x' } },
    { name: 'an unknown command', answer: () => Response.json('Command nope not found', { status: 404 }), reason: 'Command nope not found' },
    { name: 'a refused token', answer: () => new Response('', { status: 401 }), reason: 'IPC request for c failed with HTTP status 401' },
  ];
  for (const f of failures) {
    it(`rejects with ${f.name}`, async () => {
      const { win } = page('folivane://app/index.html', { answer: f.answer });
      await expect(win.__FOLIVANE_IPC__.invoke('c', {})).rejects.toEqual(f.reason);
    });
  }

  it('resolves raw answers as bytes, inflating a deflate-coded body', async () => {
    const raw = new Uint8Array(4096).map((_, i) => i % 7);
    const deflated = new Uint8Array(await new Response(new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    const answers = [
      () => new Response(raw, { headers: { 'Content-Type': 'application/octet-stream' } }),
      () => new Response(deflated, { headers: { 'Content-Type': 'application/octet-stream', 'X-Folivane-Encoding': 'deflate', 'X-Folivane-Inflated-Length': String(raw.length) } }),
    ];
    for (const answer of answers) {
      const { win } = page('folivane://app/index.html', { answer });
      (win).Response = Response;
      (win).DecompressionStream = DecompressionStream;
      const bytes = (await win.__FOLIVANE_IPC__.invoke('render_page_raw', { pageIndex: 0 })) ;
      expect(new Uint8Array(bytes)).toEqual(raw);
    }
  });

  // The host announces the inflated size and ipc.js writes the pieces into
  // one buffer of that size; an answer that inflates to another size, or
  // comes without its size, is refused rather than handed on.
  it('hands over the inflated bytes exactly, however the inflater cuts them', async () => {
    const raw = new Uint8Array(1000).map((_, i) => (i * 13) % 251);
    const larger = new Uint8Array(1200);
    larger.set(raw, 100);
    const cuts = [
      { name: 'one chunk of its own', chunks: () => [raw.slice()] },
      { name: 'one chunk inside a larger buffer', chunks: () => [larger.subarray(100, 1100)] },
      { name: 'several chunks', chunks: () => [raw.slice(0, 1), raw.slice(1, 600), raw.slice(600)] },
      { name: 'nothing', chunks: () => [], length: '0', expected: new Uint8Array(0) },
      { name: 'fewer bytes than announced', chunks: () => [raw.slice(0, 999)], error: 'IPC answer for render_page_raw is shorter than announced' },
      { name: 'more bytes than announced', chunks: () => [raw.slice(), raw.slice(0, 1)], error: 'IPC answer for render_page_raw is longer than announced' },
      { name: 'no size announced', chunks: () => [raw.slice()], length: null, error: 'IPC answer for render_page_raw has no inflated length' },
      { name: 'a size that is no number', chunks: () => [raw.slice()], length: '1e3x', error: 'IPC answer for render_page_raw has no inflated length' },
    ];
    for (const cut of cuts) {
      const headers = { 'Content-Type': 'application/octet-stream', 'X-Folivane-Encoding': 'deflate' };
      const length = cut.length === undefined ? String(raw.length) : cut.length;
      if (length !== null) headers['X-Folivane-Inflated-Length'] = length;
      const { win } = page('folivane://app/index.html', { answer: () => new Response(new Uint8Array([1, 2, 3]), { headers }) });
      // An inflater that answers with the planned chunks once its input ends.
      win.DecompressionStream = class {
        constructor() {
          const out = cut.chunks();
          return new TransformStream({ transform() {}, flush: (c) => out.forEach((chunk) => c.enqueue(chunk)) });
        }
      };
      const answer = win.__FOLIVANE_IPC__.invoke('render_page_raw', { pageIndex: 0 });
      if (cut.error) {
        await expect(answer, cut.name).rejects.toBe(cut.error);
        continue;
      }
      const bytes = await answer;
      const expected = cut.expected || raw;
      expect(bytes.byteLength, cut.name).toBe(expected.length);
      expect(new Uint8Array(bytes), cut.name).toEqual(expected);
    }
  });

  // The host's runs form: every kind of operation, decoded however the body
  // is cut into chunks (an operation's head or a run's word split across two
  // included), and refused when it does not give the announced size.
  it('decodes a runs-coded body exactly, wherever its chunks are cut', async () => {
    const head = (count, kind) => {
      const out = [];
      let v = count * 4 + kind;
      while (v >= 0x80) {
        out.push((v % 0x80) | 0x80);
        v = Math.floor(v / 0x80);
      }
      out.push(v);
      return out;
    };
    // 200 white words, 3 literal words, 2 greys, a run of 40 transparent words, 3 odd bytes.
    const literal = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
    const encoded = new Uint8Array([
      ...head(200, 0), 255, 255, 255, 255,
      ...head(3, 1), ...literal,
      ...head(2, 2), 0x10, 0xa0,
      ...head(40, 0), 0, 0, 0, 0,
      ...head(3, 3), 7, 8, 9,
    ]);
    const expected = new Uint8Array([
      ...new Array(800).fill(255),
      ...literal,
      0x10, 0x10, 0x10, 255, 0xa0, 0xa0, 0xa0, 255,
      ...new Array(160).fill(0),
      7, 8, 9,
    ]);
    const answer = (chunks, length = expected.length) => () =>
      new Response(
        new ReadableStream({
          start(c) {
            chunks.forEach((chunk) => c.enqueue(chunk));
            c.close();
          },
        }),
        { headers: { 'Content-Type': 'application/octet-stream', 'X-Folivane-Encoding': 'runs', 'X-Folivane-Inflated-Length': String(length) } },
      );
    const invoke = async (make) => {
      const { win } = page('folivane://app/index.html', { answer: make });
      return win.__FOLIVANE_IPC__.invoke('render_page_raw', { pageIndex: 0 });
    };
    for (let cut = 0; cut <= encoded.length; cut++) {
      for (const second of [cut, Math.min(encoded.length, cut + 3)]) {
        const chunks = [encoded.slice(0, cut), encoded.slice(cut, second), encoded.slice(second)].filter((c) => c.length > 0);
        expect(new Uint8Array(await invoke(answer(chunks))), `cut at ${cut}, ${second}`).toEqual(expected);
      }
    }
    // Into a buffer handed over for reuse, whatever it held before; one of
    // another size is left alone.
    const { win } = page('folivane://app/index.html');
    const reused = new ArrayBuffer(expected.length);
    new Uint8Array(reused).fill(0xee);
    const other = new ArrayBuffer(8);
    for (const offered of [reused, other]) {
      const got = await win.__FOLIVANE_TRANSPORT__.readBody('render_page_raw', answer([encoded])(), () => offered);
      expect(got === reused, 'decoded into the offered buffer').toBe(offered === reused);
      expect(new Uint8Array(got)).toEqual(expected);
    }
    expect(new Uint8Array(other)).toEqual(new Uint8Array(8));
    const refusals = [
      { name: 'announced larger', make: answer([encoded], expected.length + 1), error: 'IPC answer for render_page_raw is shorter than announced' },
      { name: 'announced smaller', make: answer([encoded], expected.length - 1), error: 'IPC answer for render_page_raw is longer than announced' },
      { name: 'cut inside a run', make: answer([encoded.slice(0, 3)]), error: 'IPC answer for render_page_raw is shorter than announced' },
      { name: 'a count of nothing', make: answer([new Uint8Array(head(0, 1))]), error: 'IPC answer for render_page_raw is malformed' },
      { name: 'a word after odd bytes', make: answer([new Uint8Array([...head(1, 3), 5, ...head(1, 0), 1, 2, 3, 4])], 5), error: 'IPC answer for render_page_raw is malformed' },
    ];
    for (const r of refusals) await expect(invoke(r.make), r.name).rejects.toBe(r.error);
    const unknown = () => new Response(encoded, { headers: { 'Content-Type': 'application/octet-stream', 'X-Folivane-Encoding': 'zstd', 'X-Folivane-Inflated-Length': '5' } });
    await expect(invoke(unknown)).rejects.toBe('IPC answer for render_page_raw has an unknown encoding');
  });

  it('names the encodings it reads, and gives a worker the same transport', async () => {
    const { win, fetch } = page('folivane://app/index.html');
    await win.__FOLIVANE_IPC__.invoke('c', {});
    expect(fetch.mock.calls[0][1].headers['X-Folivane-Accept-Encoding']).toBe('runs, deflate');
    // A worker's scope: no window; requests carry the token it was handed.
    const calls = [];
    const worker = { fetch: async (url, init) => (calls.push([url, init]), Response.json({ ok: 1 })) };
    new Function('self', 'fetch', 'window', ipcSource)(worker, worker.fetch, undefined);
    await expect(worker.__FOLIVANE_TRANSPORT__.request('get_x', { a: 1 }, 'beef')).resolves.toEqual({ ok: 1 });
    expect(calls[0][0]).toBe('/invoke/get_x');
    expect(calls[0][1].headers['X-Folivane-Token']).toBe('beef');
    expect(worker.__FOLIVANE_IPC__).toBeUndefined();
  });

  it('sends a byte payload as octet-stream', async () => {
    const { win, fetch } = page('folivane://app/index.html');
    await win.__FOLIVANE_IPC__.invoke('echo', new Uint8Array([1, 2, 3]));
    const init = fetch.mock.calls[0][1];
    expect(init.headers['Content-Type']).toBe('application/octet-stream');
    expect(Array.from(init.body)).toEqual([1, 2, 3]);
  });
});

describe('ipc.js: events', () => {
  it('delivers pushed events to listeners until they unlisten', async () => {
    const { win } = page('folivane://app/index.html');
    const seen = [];
    const unlisten = await win.__FOLIVANE_IPC__.listen('open-file', (e) => seen.push(e));
    await win.__FOLIVANE_IPC__.listen('menu-event', () => seen.push('wrong'));
    win.__folivaneEvent({ event: 'open-file', payload: '/tmp/a.pdf' });
    unlisten();
    win.__folivaneEvent({ event: 'open-file', payload: '/tmp/b.pdf' });
    win.__folivaneEvent({ nonsense: true });
    expect(seen).toEqual([{ event: 'open-file', payload: '/tmp/a.pdf' }]);
  });
});

describe('ipc.js: events over the bridge', () => {
  // A stand-in for the browser's event stream that connects when told to.
  function streamPage() {
    const dom = new JSDOM('<!doctype html><body></body>', { url: 'http://127.0.0.1:4100/#token=beef', runScripts: 'outside-only' });
    const win = dom.window;
    const sources = [];
    win.EventSource = class extends win.EventTarget {
      constructor(url) {
        super();
        this.url = url;
        sources.push(this);
      }
    };
    win.fetch = vi.fn(async () => Response.json(null));
    win.eval(ipcSource);
    return { win, sources };
  }
  const settled = async (promise) => {
    let done = false;
    void promise.then(() => (done = true));
    for (let i = 0; i < 5; i++) await Promise.resolve();
    return done;
  };

  it('a listener is in place only once the stream is connected, so nothing sent after it is lost', async () => {
    const { win, sources } = streamPage();
    const seen = [];
    const first = win.__FOLIVANE_IPC__.listen('open-file', (e) => seen.push(e.payload));
    const second = win.__FOLIVANE_IPC__.listen('menu-event', (e) => seen.push(e.payload));
    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe('/events?token=beef');
    expect(await settled(first)).toBe(false);
    sources[0].dispatchEvent(new win.Event('open'));
    expect(await settled(first)).toBe(true);
    expect(await settled(second)).toBe(true);
    const message = new win.MessageEvent('open-file', { data: '"/tmp/c.pdf"' });
    sources[0].dispatchEvent(message);
    const unlisten = await first;
    unlisten();
    sources[0].dispatchEvent(new win.MessageEvent('open-file', { data: '"/tmp/d.pdf"' }));
    expect(seen).toEqual(['/tmp/c.pdf']);
    // A listener added after the connection is in place at once.
    expect(await settled(win.__FOLIVANE_IPC__.listen('drag-drop', () => undefined))).toBe(true);
  });

  it('a stream that fails, or does not connect in time, does not keep the listeners waiting', async () => {
    const failing = streamPage();
    const a = failing.win.__FOLIVANE_IPC__.listen('open-file', () => undefined);
    failing.sources[0].dispatchEvent(new failing.win.Event('error'));
    expect(await settled(a)).toBe(true);
    vi.useFakeTimers();
    try {
      const silent = streamPage();
      silent.win.setTimeout = setTimeout;
      silent.win.clearTimeout = clearTimeout;
      const b = silent.win.__FOLIVANE_IPC__.listen('open-file', () => undefined);
      expect(await settled(b)).toBe(false);
      vi.advanceTimersByTime(5000);
      expect(await settled(b)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('startup-heartbeat.js', () => {
  it('does nothing without the IPC object', () => {
    const { win, fetch } = page('http://127.0.0.1:1420/');
    win.eval(heartbeatSource);
    expect(win.__folivaneStopHeartbeat).toBeUndefined();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('beats at once and every two seconds until stopped, through failures', async () => {
    vi.useFakeTimers();
    try {
      const { win, fetch } = page('folivane://app/index.html', { answer: () => new Response('', { status: 500 }) });
      win.setInterval = setInterval;
      win.clearInterval = clearInterval;
      win.eval(heartbeatSource);
      expect(fetch).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(4000);
      expect(fetch).toHaveBeenCalledTimes(3);
      win.__folivaneStopHeartbeat();
      await vi.advanceTimersByTimeAsync(6000);
      expect(fetch).toHaveBeenCalledTimes(3);
      expect((fetch.mock.calls[0])[0]).toBe('/invoke/frontend_heartbeat');
    } finally {
      vi.useRealTimers();
    }
  });
});
