import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the bitmap worker: records what it is sent and answers when told.
class FakeWorker {
  static last: FakeWorker | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  sent: { message: { id: number; buffer: ArrayBuffer; offset: number; width: number; height: number }; transfer: Transferable[] }[] = [];
  terminated = false;
  constructor() {
    FakeWorker.last = this;
  }
  postMessage(message: FakeWorker['sent'][number]['message'], transfer: Transferable[]) {
    this.sent.push({ message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const onThread: { width: number; height: number }[] = [];

beforeEach(() => {
  vi.resetModules();
  FakeWorker.last = null;
  onThread.length = 0;
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('ImageData', class {
    constructor(
      public data: Uint8ClampedArray,
      public width: number,
      public height: number,
    ) {}
  });
  vi.stubGlobal('createImageBitmap', async (image: { width: number; height: number }) => {
    onThread.push({ width: image.width, height: image.height });
    return { width: image.width, height: image.height, source: 'thread' };
  });
});
afterEach(() => vi.unstubAllGlobals());

// A raw answer as the engine hands it over: the pixels after the 8-byte header.
const answerPixels = (width: number, height: number) => new Uint8ClampedArray(new ArrayBuffer(8 + width * height * 4), 8, width * height * 4);

describe('bitmapFromPixels', () => {
  it('makes bitmaps on this thread until the worker is ready, then hands the pixels over', async () => {
    const { bitmapFromPixels } = await import('./bitmapDecoder');
    const first = answerPixels(2, 3);
    expect(await bitmapFromPixels(first, 2, 3)).toMatchObject({ source: 'thread', width: 2, height: 3 });
    expect(first.buffer.byteLength).toBe(8 + 24); // not given away
    const worker = FakeWorker.last!;
    expect(worker.sent).toHaveLength(0);

    worker.answer({ ready: true });
    const second = answerPixels(4, 1);
    const made = bitmapFromPixels(second, 4, 1);
    expect(worker.sent).toHaveLength(1);
    const { message, transfer } = worker.sent[0];
    expect(message).toMatchObject({ offset: 8, width: 4, height: 1 });
    expect(transfer).toEqual([message.buffer]);
    const bitmap = { width: 4, height: 1, source: 'worker' };
    worker.answer({ id: message.id, bitmap });
    expect(await made).toBe(bitmap);
    expect(onThread).toEqual([{ width: 2, height: 3 }]);
  });

  it.each([
    ['an error answer rejects that job only', 'error'],
    ['a stopped worker rejects what it held and this thread takes over', 'stopped'],
    ['a worker that cannot make bitmaps is never sent pixels', 'not-ready'],
  ])('%s', async (_name, kind) => {
    const { bitmapFromPixels } = await import('./bitmapDecoder');
    await bitmapFromPixels(answerPixels(1, 1), 1, 1);
    const worker = FakeWorker.last!;
    if (kind === 'not-ready') {
      worker.answer({ ready: false });
      expect(worker.terminated).toBe(true);
      expect(await bitmapFromPixels(answerPixels(2, 2), 2, 2)).toMatchObject({ source: 'thread' });
      expect(worker.sent).toHaveLength(0);
      return;
    }
    worker.answer({ ready: true });
    const job = bitmapFromPixels(answerPixels(2, 2), 2, 2);
    if (kind === 'error') {
      worker.answer({ id: worker.sent[0].message.id, error: 'too large' });
      await expect(job).rejects.toThrow('too large');
      bitmapFromPixels(answerPixels(1, 1), 1, 1);
      expect(worker.sent).toHaveLength(2);
      return;
    }
    worker.onerror?.(new Event('error'));
    await expect(job).rejects.toThrow('the bitmap worker stopped');
    expect(worker.terminated).toBe(true);
    expect(await bitmapFromPixels(answerPixels(3, 1), 3, 1)).toMatchObject({ source: 'thread', width: 3 });
    expect(FakeWorker.last).toBe(worker); // no second worker
  });
});

describe('bitmapFromCore', () => {
  const ipc = (transport: 'scheme' | 'http') => ({ invoke: vi.fn(), listen: vi.fn(), transport });
  afterEach(() => {
    delete (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__;
    window.sessionStorage.clear();
  });

  // Whether the worker is asked, and with which token: only inside the host,
  // unless the worker has said it cannot fetch (before it has said anything,
  // it is asked), and over the bridge only with its token.
  it.each([
    { name: 'no host', transport: null, ready: { ready: true, fetches: true }, token: null, asked: false },
    { name: 'a worker that cannot fetch', transport: 'scheme', ready: { ready: true }, token: null, asked: false },
    { name: 'a worker not ready yet', transport: 'scheme', ready: null, token: null, asked: true },
    { name: 'the window', transport: 'scheme', ready: { ready: true, fetches: true }, token: null, asked: true },
    { name: 'the bridge', transport: 'http', ready: { ready: true, fetches: true }, token: 'beef', asked: true },
    { name: 'the bridge without its token', transport: 'http', ready: { ready: true, fetches: true }, token: null, asked: false },
  ] as const)('$name', async (c) => {
    if (c.transport) (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = ipc(c.transport);
    if (c.token) window.sessionStorage.setItem('folivane.bridge-token', c.token);
    const { bitmapFromCore } = await import('./bitmapDecoder');
    bitmapFromCore(0, 1); // starts the worker where it was not started with the module
    const worker = FakeWorker.last!;
    if (c.ready) worker.answer(c.ready);
    const made = bitmapFromCore(3, 2);
    // The worker's requests for page 4 (the call that started it may have asked for its page too).
    const asked = worker.sent.filter((s) => (s.message as unknown as { render?: { pageIndex: number } }).render?.pageIndex === 3);
    if (!c.asked) {
      expect(made).toBeNull();
      expect(asked).toHaveLength(0);
      return;
    }
    expect(asked).toHaveLength(1);
    const message = asked[0].message as unknown as { id: number; render: unknown; token: unknown };
    expect(message).toMatchObject({ render: { pageIndex: 3, scale: 2 }, token: c.transport === 'http' ? c.token : null });
    const bitmap = { width: 1, height: 1, source: 'worker' };
    worker.answer({ id: message.id, bitmap });
    expect(await made).toBe(bitmap);
  });

  it('asks for a second bitmap only when told, and hands it over once', async () => {
    (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = ipc('http');
    window.sessionStorage.setItem('folivane.bridge-token', 'beef');
    const { bitmapFromCore, takeSpare } = await import('./bitmapDecoder');
    const worker = FakeWorker.last!;
    worker.answer({ ready: true, fetches: true });
    const plain = bitmapFromCore(0, 1)!;
    const opening = bitmapFromCore(1, 1, undefined, true)!;
    const [a, b] = worker.sent.map((s) => s.message as unknown as { id: number; spare?: boolean });
    expect([a.spare, b.spare]).toEqual([undefined, true]);
    const first = { width: 1, height: 1 } as unknown as ImageBitmap;
    const second = { width: 1, height: 1 } as unknown as ImageBitmap;
    const spare = { width: 1, height: 1 } as unknown as ImageBitmap;
    worker.answer({ id: a.id, bitmap: first });
    worker.answer({ id: b.id, bitmap: second, spare });
    expect(await plain).toBe(first);
    expect(await opening).toBe(second);
    expect(takeSpare(first)).toBeNull();
    expect(takeSpare(second)).toBe(spare);
    expect(takeSpare(second)).toBeNull();
  });

  // Inside the window a worker's request and its answer wait for the page's
  // thread, busy with the editor's first render when the opening page is
  // asked for: that page is asked for and made into bitmaps on this thread.
  describe('the opening page in the window', () => {
    const raw = (width: number, height: number) => {
      const bytes = new Uint8Array(8 + width * height * 4);
      new DataView(bytes.buffer).setUint32(0, width, true);
      new DataView(bytes.buffer).setUint32(4, height, true);
      return bytes.buffer;
    };
    let shell: ReturnType<typeof ipc>;
    beforeEach(() => {
      shell = ipc('scheme');
      (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = shell;
    });

    it('is asked for and made here, with its second bitmap; other pages go to the worker', async () => {
      shell.invoke.mockResolvedValue(raw(3, 2));
      const { bitmapFromCore, takeSpare } = await import('./bitmapDecoder');
      const worker = FakeWorker.last!;
      worker.answer({ ready: true, fetches: true });
      const opening = bitmapFromCore(2, 1.5, 4, true)!;
      bitmapFromCore(5, 1.5, 4);
      const bitmap = await opening;
      expect(shell.invoke.mock.calls).toEqual([['render_page_raw', { pageIndex: 2, scale: 1.5, sessionId: 4 }]]);
      expect(bitmap).toMatchObject({ source: 'thread', width: 3, height: 2 });
      expect(takeSpare(bitmap as unknown as ImageBitmap)).toMatchObject({ source: 'thread', width: 3, height: 2 });
      expect(onThread).toHaveLength(2);
      expect(worker.sent.map((s) => (s.message as unknown as { render: { pageIndex: number } }).render.pageIndex)).toEqual([5]);
    });

    it.each([
      { name: 'a request that never reached the core goes to the page\'s own route', error: 'IPC request for render_page_raw failed: Load failed', unreachable: true },
      { name: 'the core refusing it is a refusal', error: 'render failed: no page 1', unreachable: false },
      { name: 'an answer that is no picture is a refusal', answer: { pages: 1 }, error: 'render_page_raw: the answer is not bytes', unreachable: false },
    ])('$name', async (c) => {
      if (c.answer) shell.invoke.mockResolvedValue(c.answer);
      else shell.invoke.mockRejectedValue(c.error);
      const { bitmapFromCore, CoreUnreachable } = await import('./bitmapDecoder');
      const worker = FakeWorker.last!;
      worker.answer({ ready: true, fetches: true });
      const failure = await bitmapFromCore(0, 1, undefined, true)!.catch((e: unknown) => e);
      expect((failure as Error).message).toBe(c.error);
      expect(failure instanceof CoreUnreachable).toBe(c.unreachable);
      expect(worker.sent).toHaveLength(0);
    });
  });

  it('sends a page asked of a worker that then fails to the page\'s own route', async () => {
    (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = ipc('scheme');
    const { bitmapFromCore, CoreUnreachable } = await import('./bitmapDecoder');
    const worker = FakeWorker.last!;
    const early = bitmapFromCore(0, 1)!;
    expect(worker.sent).toHaveLength(1);
    worker.answer({ ready: false });
    await expect(early).rejects.toBeInstanceOf(CoreUnreachable);
    expect(bitmapFromCore(1, 1)).toBeNull();
  });

  it('tells a request that never reached the core from the core refusing it', async () => {
    (window as { __FOLIVANE_IPC__?: unknown }).__FOLIVANE_IPC__ = ipc('scheme');
    const { bitmapFromCore, CoreUnreachable } = await import('./bitmapDecoder');
    const worker = FakeWorker.last!;
    worker.answer({ ready: true, fetches: true });
    const lost = bitmapFromCore(0, 1)!;
    const refused = bitmapFromCore(1, 1)!;
    const [a, b] = worker.sent.map((s) => (s.message as unknown as { id: number }).id);
    worker.answer({ id: a, error: 'IPC request for render_page_raw failed: Load failed', unreachable: true });
    worker.answer({ id: b, error: 'render failed: no page 1', unreachable: false });
    await expect(lost).rejects.toBeInstanceOf(CoreUnreachable);
    await expect(refused).rejects.toThrow('render failed: no page 1');
    await expect(refused).rejects.not.toBeInstanceOf(CoreUnreachable);
  });
});
