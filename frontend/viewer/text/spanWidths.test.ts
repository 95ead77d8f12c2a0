import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageSpan } from './structure';
import { measureRuns, type WidthAnswer, type WidthRequest } from './spanWidthWorker';

const span = (text: string, fontName?: string): PageSpan => ({ text, rect: { x: 0, y: 0, width: 10, height: 10 }, fontSize: 10, fontName });

// A measuring worker that answers as the real one does, with a context whose
// width is 7 px per character at the measuring size, or as told.
class FakeWorker {
  static made: FakeWorker[] = [];
  static answer: 'measure' | 'cannot' | 'never' = 'measure';
  onmessage: ((event: MessageEvent<WidthAnswer>) => void) | null = null;
  onerror: (() => void) | null = null;
  requests: WidthRequest[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: WidthRequest) {
    this.requests.push(request);
    if (FakeWorker.answer === 'never') return;
    const ctx = { font: '', measureText: (text: string) => ({ width: 7 * text.length }) };
    const widths = FakeWorker.answer === 'measure' ? measureRuns(ctx, request.runs) : null;
    queueMicrotask(() => this.onmessage?.({ data: { id: request.id, widths } } as MessageEvent<WidthAnswer>));
  }
  terminate() {
    this.terminated = true;
  }
}

// Each test loads the module afresh: the worker and the widths are kept per page load.
async function load() {
  vi.resetModules();
  return import('./spanWidths');
}

beforeEach(() => {
  FakeWorker.made = [];
  FakeWorker.answer = 'measure';
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('OffscreenCanvas', class {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('span widths measured ahead', () => {
  it('asks the worker once per family for each text not known yet, and the layer then finds every width', async () => {
    const { measureLayerAhead, unitWidthsOf } = await load();
    const spans = [span('Total', 'Helvetica'), span('42', 'Helvetica'), span('Total', 'Helvetica'), span('Note', 'Times-Roman')];
    await measureLayerAhead(spans);
    const [worker] = FakeWorker.made;
    expect(worker.requests.map((r) => r.runs)).toEqual([
      [
        { family: 'Helvetica, Arial, sans-serif', texts: ['Total', '42'] },
        { family: 'Times New Roman, Times, serif', texts: ['Note'] },
      ],
    ]);
    // Without a canvas on the page (jsdom), only widths kept ahead can answer.
    const families = ['Helvetica, Arial, sans-serif', 'Helvetica, Arial, sans-serif', 'Helvetica, Arial, sans-serif', 'Times New Roman, Times, serif'];
    expect(unitWidthsOf(spans, families)).toEqual([0.35, 0.14, 0.35, 0.28]);
    // The next page asks only for what is new.
    await measureLayerAhead([span('Total', 'Helvetica'), span('More', 'Helvetica')]);
    expect(worker.requests[1].runs).toEqual([{ family: 'Helvetica, Arial, sans-serif', texts: ['More'] }]);
    await measureLayerAhead([span('More', 'Helvetica')]);
    expect(worker.requests).toHaveLength(2);
  });

  it.each([
    ['a worker that cannot measure', 'cannot' as const, 0],
    ['a worker that never answers', 'never' as const, 1500],
  ])('%s keeps no page waiting, and the layer measures on the page', async (_name, answer, waitMs) => {
    vi.useFakeTimers();
    FakeWorker.answer = answer;
    const { measureLayerAhead, unitWidthsOf } = await load();
    let done = false;
    void measureLayerAhead([span('Total')]).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(Math.max(0, waitMs - 1));
    expect(done).toBe(waitMs === 0);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    // Nothing kept: the layer would measure (here, without a canvas, it cannot).
    expect(unitWidthsOf([span('Total')], ['system-ui, -apple-system, sans-serif'])).toBeNull();
    if (answer === 'cannot') {
      // Given up for good: the next page does not ask it again.
      expect(FakeWorker.made[0].terminated).toBe(true);
      await measureLayerAhead([span('Other')]);
      expect(FakeWorker.made[0].requests).toHaveLength(1);
    }
  });
});

// A worker's own heap keeps the shaping of every text it measured: one that
// has measured its share goes once it rests, and the next page starts anew;
// one below the share stays however long it rests.
describe('the measuring worker let go of', () => {
  it.each([
    ['past its share', 5000, true],
    ['below its share', 4999, false],
  ])('%s', async (_name, count, recycled) => {
    vi.useFakeTimers();
    const { measureLayerAhead, WORKER_REST_MS, unitWidthsOf } = await load();
    await measureLayerAhead(Array.from({ length: count }, (_, i) => span(`t${i}`)));
    const [first] = FakeWorker.made;
    // Work again before the rest is over keeps it.
    await vi.advanceTimersByTimeAsync(WORKER_REST_MS - 1);
    expect(first.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(first.terminated).toBe(recycled);
    await measureLayerAhead([span('next')]);
    expect(FakeWorker.made).toHaveLength(recycled ? 2 : 1);
    expect(FakeWorker.made.at(-1)!.requests.at(-1)!.runs).toEqual([{ family: 'system-ui, -apple-system, sans-serif', texts: ['next'] }]);
    // What the first one measured is still known.
    expect(unitWidthsOf([span('t0')], ['system-ui, -apple-system, sans-serif'])).toEqual([0.14]);
  });
});
