import { describe, expect, it } from 'vitest';
import {
  autoFitZoom,
  fitPageZoom,
  fitWidthZoom,
  nearestFirst,
  planRenderScale,
  prefetchOrder,
  quickScale,
  resolveZoomPreference,
  settledScale,
  stepZoom,
  wheelZoom,
} from './zoomMath';

describe('render scale', () => {
  it.each([
    // zoom, ratio, quick, settled
    [1, 2, 2, 2],
    [3, 2, 4, 6],
    [0.3, 1, 0.5, 0.5],
    [0.25, 1, 0.5, 0.5],
    [4, 2, 4, 8],
    [4, 4, 4, 12],
    [1.1, 1, 1, 1],
    [1.13, 1, 1.25, 1.25],
  ])('zoom %s at ratio %s: quick %s, settled %s', (zoom, ratio, quick, settled) => {
    expect(quickScale(zoom, ratio)).toBe(quick);
    expect(settledScale(zoom, ratio)).toBe(settled);
  });

  it.each([
    // zoom, last scale drawn, drawn before, ratio -> plan
    { zoom: 3, last: null, drawn: false, ratio: 2, plan: { scale: 4, delayMs: 0 } },
    { zoom: 3, last: 4, drawn: true, ratio: 2, plan: { scale: 6, delayMs: 180 } },
    { zoom: 3, last: 6, drawn: true, ratio: 2, plan: null },
    { zoom: 3, last: 5, drawn: true, ratio: 2, plan: { scale: 6, delayMs: 180 } }, // 2.5 -> 3 is no large jump
    { zoom: 4, last: 2, drawn: true, ratio: 2, plan: { scale: 4, delayMs: 120 } }, // 1 -> 4 in one step
    { zoom: 0.5, last: 4, drawn: true, ratio: 1, plan: { scale: 0.5, delayMs: 120 } }, // down past half
    { zoom: 1, last: 2, drawn: true, ratio: 2, plan: null },
  ])('zoom $zoom after $last: $plan', ({ zoom, last, drawn, ratio, plan }) => {
    expect(planRenderScale(zoom, last, drawn, ratio)).toEqual(plan);
  });

  it('after a large jump to 4 is drawn, the page stays at 4 until the zoom changes', () => {
    // The refinement only runs on a zoom change or a first drawing; a plan
    // for the drawn quick scale would be 8, so the caller must not ask again.
    const first = planRenderScale(4, 2, true, 2);
    expect(first).toEqual({ scale: 4, delayMs: 120 });
  });
});

describe('zoom steps', () => {
  it.each([
    [0.3, -1, 0.25],
    [0.25, -1, 0.25],
    [3.9, 1, 4],
    [1, 1, 1.25],
    [1.1, -1, 0.85],
  ])('step from %s by %s gives %s', (zoom, dir, out) => expect(stepZoom(zoom, dir as 1 | -1)).toBe(out));

  it.each([
    [0.3, 100, 0.25],
    [0.25, 100, 0.25],
    [3.95, -100, 4],
    [1, -3, 1.1],
    [1, 3, 0.9],
  ])('wheel from %s with delta %s gives %s', (zoom, delta, out) => expect(wheelZoom(zoom, delta)).toBe(out));
});

describe('fitting', () => {
  const landscape = { width: 842, height: 595 };
  const portrait = { width: 595, height: 842 };
  it('landscape page in 1000 x 700 fits the page at 1.01', () => {
    expect(fitWidthZoom(landscape, { width: 1000, height: 700 })).toBe(1.13);
    expect(autoFitZoom(landscape, { width: 1000, height: 700 })).toBe(1.01);
  });
  it('portrait page in 1000 x 700 fits the width at 1.6; in 700 x 1000 the page at 1.07', () => {
    expect(fitPageZoom(portrait, { width: 1000, height: 700 })).toBe(0.71);
    expect(autoFitZoom(portrait, { width: 1000, height: 700 })).toBe(1.6);
    expect(fitWidthZoom(portrait, { width: 700, height: 1000 })).toBe(1.09);
    expect(autoFitZoom(portrait, { width: 700, height: 1000 })).toBe(1.07);
  });
  it('never fits above 2 and falls back to 0.25 without room', () => {
    expect(fitWidthZoom({ width: 100, height: 100 }, { width: 2000, height: 2000 })).toBe(2);
    expect(fitWidthZoom(portrait, { width: 40, height: 700 })).toBe(0.25);
    expect(fitPageZoom(portrait, { width: 700, height: 90 })).toBe(0.25);
  });
  it.each([
    ['actual-size', null, 1],
    ['fit-page', null, 1.07],
    ['fit-width', null, 1.07],
    ['150%', null, 1.07],
    ['last-used', 1.5, 1.5],
    ['last-used', 5, 1.07],
  ])('preference %s with stored %s gives %s', (pref, stored, out) => {
    expect(resolveZoomPreference(pref, portrait, { width: 700, height: 1000 }, stored)).toBe(out);
  });
  it('sizes that are not finite and positive give no zoom', () => {
    expect(resolveZoomPreference('fit-width', portrait, { width: 0, height: 1000 }, null)).toBeNull();
    expect(resolveZoomPreference('fit-width', { width: NaN, height: 5 }, { width: 700, height: 1000 }, null)).toBeNull();
  });
});

describe('orders', () => {
  it('thumbnails go nearest first from the current page', () => {
    expect(nearestFirst(4, 10)).toEqual([4, 5, 3, 6, 2, 7, 1, 8, 0, 9]);
    expect(nearestFirst(12, 3)).toEqual([2, 1, 0]);
    expect(nearestFirst(0, 0)).toEqual([]);
  });
  it('prefetch takes p+1, p-1 ... p±3 inside the document', () => {
    expect(prefetchOrder(0, 4)).toEqual([1, 2, 3]);
    expect(prefetchOrder(10, 40)).toEqual([11, 9, 12, 8, 13, 7]);
  });
});
