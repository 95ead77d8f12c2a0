// Zoom and render-scale arithmetic of the page viewer. Zoom is CSS pixels per
// point (0.25..4); a render scale is device pixels per point (0.5..12, in
// steps of 0.25 so that nearby zooms share cached bitmaps).

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 0.25;
export const WHEEL_STEP = 0.1;
export const ZOOM_PRESETS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export const DEFAULT_PAGE_SIZE = { width: 595, height: 842 } as const;

export type ZoomPreference = 'fit-width' | 'fit-page' | 'actual-size' | 'last-used';

const round2 = (z: number) => Math.round(z * 100) / 100;

export function clampZoom(z: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

// Buttons, keys and menus: a quarter step, rounded to two decimals.
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return round2(clampZoom(zoom + direction * ZOOM_STEP));
}

// Ctrl/Cmd with the wheel or a pinch: a positive delta (wheel down) zooms out.
export function wheelZoom(zoom: number, deltaY: number): number {
  return round2(clampZoom(zoom + (deltaY > 0 ? -WHEEL_STEP : WHEEL_STEP)));
}

export function devicePixelRatioNow(): number {
  const r = typeof window === 'undefined' ? 1 : window.devicePixelRatio;
  return Number.isFinite(r) && r > 0 ? r : 1;
}

export function snapScale(x: number): number {
  return Math.max(0.5, Math.round(x / 0.25) * 0.25);
}

export function quickScale(zoom: number, ratio = devicePixelRatioNow()): number {
  return snapScale(Math.min(Math.max(0.5, zoom * ratio), 4));
}

export function settledScale(zoom: number, ratio = devicePixelRatioNow()): number {
  return snapScale(Math.min(Math.max(0.5, zoom * ratio), 12));
}

export const LARGE_JUMP_DELAY_MS = 120;
export const SETTLE_DELAY_MS = 180;
// The bitmap a refinement waits for (settled, or quick after a large jump) is
// asked for while the canvas still waits out the delay, so that the render
// (hundreds of milliseconds at large scales) overlaps the wait instead of
// starting after it: at once for a zoom change
// that follows a pause of at least the settle delay (a button, a key, a
// preset), else this long after the last change. A zoom gesture's steps come
// every frame or two, so a pause this long means it has ended.
export const SETTLE_EARLY_START_MS = 60;

// When the last step of a wheel or pinch zoom came: the page views read it to
// tell a gesture from a single step.
let lastGestureStepAt = Number.NEGATIVE_INFINITY;

export function noteZoomGestureStep(now = performance.now()): void {
  lastGestureStepAt = now;
}

export function inZoomGesture(now = performance.now()): boolean {
  return now - lastGestureStepAt < SETTLE_DELAY_MS;
}

// What to do with the render scale after the zoom changed or the page was
// drawn for the first time: switch now, after a delay, or leave it.
export type ScalePlan = { scale: number; delayMs: number } | null;

export function planRenderScale(zoom: number, lastScale: number | null, hasRendered: boolean, ratio = devicePixelRatioNow()): ScalePlan {
  const quick = quickScale(zoom, ratio);
  if (!hasRendered) return { scale: quick, delayMs: 0 };
  if (lastScale !== null && (quick > 1.35 * lastScale || quick < 0.5 * lastScale)) {
    return { scale: quick, delayMs: LARGE_JUMP_DELAY_MS };
  }
  const settled = settledScale(zoom, ratio);
  if (lastScale === null || Math.abs(settled - lastScale) > 0.001) return { scale: settled, delayMs: SETTLE_DELAY_MS };
  return null;
}

// Fitting rounds down to a hundredth and never goes above 2.
export function fitClamp(z: number): number {
  return Math.max(MIN_ZOOM, Math.floor(Math.min(2, Math.max(MIN_ZOOM, z)) * 100 + 1e-9) / 100);
}

export interface Area {
  width: number;
  height: number;
}

function available(area: Area) {
  return { w: area.width - 48, h: area.height - 24 - 72 };
}

export function fitWidthZoom(page: Area, area: Area): number {
  const { w } = available(area);
  return w > 0 ? fitClamp(w / page.width) : MIN_ZOOM;
}

export function fitPageZoom(page: Area, area: Area): number {
  const { w, h } = available(area);
  return w > 0 && h > 0 ? fitClamp(Math.min(w / page.width, h / page.height)) : MIN_ZOOM;
}

export function autoFitZoom(page: Area, area: Area): number {
  const width = fitWidthZoom(page, area);
  const { h } = available(area);
  if (page.height * width <= h) return width;
  const whole = fitPageZoom(page, area);
  if (page.width > page.height || whole >= 0.8 * width) return whole;
  return width;
}

const validSize = (a: Area) => Number.isFinite(a.width) && Number.isFinite(a.height) && a.width > 0 && a.height > 0;

export function isStoredZoom(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= MIN_ZOOM && value <= MAX_ZOOM;
}

export function parseStoredZoom(text: string | null): number | null {
  if (text === null || text.trim() === '') return null;
  const n = Number(text);
  return isStoredZoom(n) ? n : null;
}

export function resolveZoomPreference(preference: string, page: Area, area: Area, storedZoom: number | null): number | null {
  if (!validSize(page) || !validSize(area)) return null;
  switch (preference) {
    case 'actual-size':
      return 1;
    case 'fit-page':
      return fitPageZoom(page, area);
    case 'last-used':
      return storedZoom !== null && isStoredZoom(storedZoom) ? storedZoom : autoFitZoom(page, area);
    default:
      return autoFitZoom(page, area);
  }
}

// Thumbnail and prefetch order: the page itself, then +1, -1, +2, -2 ...
export function nearestFirst(current: number, count: number): number[] {
  if (count <= 0) return [];
  const start = Math.min(Math.max(0, Math.trunc(current)), count - 1);
  const order = [start];
  for (let d = 1; order.length < count; d++) {
    if (start + d < count) order.push(start + d);
    if (start - d >= 0) order.push(start - d);
  }
  return order;
}

// Three pages on each side: the pages mounted around the view (two on each
// side) draw their own, so what is prefetched is the next page to mount in
// either direction. Five on each side held six more bitmaps, tens of
// megabytes in a long document, for pages seldom reached before the reader
// stopped.
export function prefetchOrder(page: number, count: number, reach = 3): number[] {
  const out: number[] = [];
  for (let d = 1; d <= reach; d++) {
    if (page + d < count) out.push(page + d);
    if (page - d >= 0) out.push(page - d);
  }
  return out;
}

export function pageSizeOf(size: { width: number; height: number } | undefined): Area {
  return size && validSize(size) ? size : DEFAULT_PAGE_SIZE;
}
