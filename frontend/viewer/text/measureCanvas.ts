// A 2D context to measure text with, or null where there is no canvas that
// measures (jsdom's answers nothing useful). Each caller keeps its own, so a
// font one of them sets never changes another's measures.
export function newMeasureContext(): CanvasRenderingContext2D | null {
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      return new OffscreenCanvas(1, 1).getContext('2d') as unknown as CanvasRenderingContext2D | null;
    }
    if (typeof document !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')) {
      return document.createElement('canvas').getContext('2d');
    }
  } catch {
    // No canvas here: the callers fall back to their estimates.
  }
  return null;
}
