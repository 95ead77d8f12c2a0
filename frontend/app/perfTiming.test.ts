import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const marks: string[] = [];
vi.mock('../engine/bridge', () => ({ perfMark: (name: string) => marks.push(name) }));

const { firstPaintPending, noteDocumentReady, notePagePainted, waitForFirstPaint } = await import('./perfTiming');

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
