import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const marks: string[] = [];
vi.mock('../engine/bridge', () => ({ perfMark: (name: string) => marks.push(name) }));

const { firstPaintPending, noteDocumentReady, noteLoadEnded, noteLoadStarted, notePagePainted, openingUnderWay, waitForFirstPaint, whenFirstPageSettled } = await import('./perfTiming');

// Frames run only when the test says so.
let frames: FrameRequestCallback[] = [];
const nextFrame = () => {
  const run = frames;
  frames = [];
  for (const f of run) f(performance.now());
};

describe('what waits for the first page starts once it is on the glass', () => {
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  });
  afterEach(() => vi.unstubAllGlobals());

  test('not at its drawing, but two frames later', async () => {
    noteDocumentReady('doc_a');
    let released = false;
    void waitForFirstPaint('doc_a').then(() => (released = true));
    notePagePainted('doc_a', 0);
    await Promise.resolve();
    expect(released).toBe(false);
    expect(firstPaintPending()).toBe(true);
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(false);
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(true);
    expect(firstPaintPending()).toBe(false);
    expect(marks).toContain('first_paint');
  });

  test('asked for between the drawing and the frames, it still waits for them', async () => {
    noteDocumentReady('doc_f');
    notePagePainted('doc_f', 0);
    let released = false;
    void waitForFirstPaint('doc_f').then(() => (released = true));
    await Promise.resolve();
    expect(released).toBe(false);
    nextFrame();
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(true);
    let later = false;
    void waitForFirstPaint('doc_f').then(() => (later = true));
    await Promise.resolve();
    expect(later).toBe(true);
  });

  test('a second document opened within those frames keeps its own wait', async () => {
    noteDocumentReady('doc_b');
    notePagePainted('doc_b', 0);
    noteDocumentReady('doc_c');
    nextFrame();
    nextFrame();
    await Promise.resolve();
    expect(firstPaintPending()).toBe(true);
    let released = false;
    void waitForFirstPaint('doc_c').then(() => (released = true));
    notePagePainted('doc_c', 0);
    nextFrame();
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(true);
    expect(firstPaintPending()).toBe(false);
  });
});

describe('calls the first page does not need wait until it is painted', () => {
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  test('from the open asked for to two frames after the drawing; at once with no document opening', async () => {
    let early = false;
    void whenFirstPageSettled().then(() => (early = true));
    await Promise.resolve();
    expect(early).toBe(true);
    expect(openingUnderWay()).toBe(false);

    noteLoadStarted();
    expect(openingUnderWay()).toBe(true);
    noteLoadEnded();
    noteDocumentReady('doc_d');
    expect(openingUnderWay()).toBe(true);
    let released = false;
    void whenFirstPageSettled().then(() => (released = true));
    notePagePainted('doc_d', 0);
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(false);
    nextFrame();
    await Promise.resolve();
    expect(released).toBe(true);
    expect(openingUnderWay()).toBe(false);
  });

  test('a document painted before (a tab coming back) is not held by its repaint; another one is', async () => {
    noteDocumentReady('doc_f');
    notePagePainted('doc_f', 0);
    nextFrame();
    nextFrame();
    noteDocumentReady('doc_f');
    let back = false;
    let other = false;
    let any = false;
    void whenFirstPageSettled('doc_f').then(() => (back = true));
    void whenFirstPageSettled('doc_g').then(() => (other = true));
    void whenFirstPageSettled().then(() => (any = true));
    await Promise.resolve();
    expect([back, other, any]).toEqual([true, false, false]);
    notePagePainted('doc_f', 0);
    nextFrame();
    nextFrame();
    await Promise.resolve();
    expect([back, other, any]).toEqual([true, true, true]);
  });

  test('a failed open ends its wait; a page that never paints releases them after 5 s', async () => {
    noteLoadStarted();
    noteLoadEnded();
    expect(openingUnderWay()).toBe(false);
    vi.useFakeTimers();
    noteDocumentReady('doc_e');
    let released = false;
    void whenFirstPageSettled().then(() => (released = true));
    await vi.advanceTimersByTimeAsync(4900);
    expect(released).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(released).toBe(true);
    expect(openingUnderWay()).toBe(false);
  });
});
