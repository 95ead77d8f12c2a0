// Geometry of the marks on a page, in page points with y upwards: page image
// ids, which marks move, and the rectangles a drag, a resize or a nudge gives.

export interface PointRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Handle = 'nw' | 'ne' | 'sw' | 'se';

// A press that moved less than this (in pixels) is a click, not a drag.
export const DRAG_THRESHOLD_PX = 3;
// A resize never brings two edges closer than this.
export const MIN_EDGE_GAP = 4;
// A moved rectangle keeps at least this much of itself on the page, so it
// can still be clicked.
export const KEEP_ON_PAGE = 8;

const MOVABLE = new Set(['square', 'circle', 'line', 'ink', 'stamp', 'freetext', 'polygon', 'polyline', 'redaction']);

export function isMovableType(type: string | null | undefined): boolean {
  return type != null && MOVABLE.has(type);
}

export function pageImageId(pageIndex: number, imageIndex: number): string {
  return `pageimage:${pageIndex}:${imageIndex}`;
}

export function parsePageImageId(id: string | null | undefined): { pageIndex: number; imageIndex: number } | null {
  const m = id ? /^pageimage:(\d+):(\d+)$/.exec(id) : null;
  return m ? { pageIndex: Number(m[1]), imageIndex: Number(m[2]) } : null;
}

export function movedPastThreshold(dxPx: number, dyPx: number): boolean {
  return Math.hypot(dxPx, dyPx) >= DRAG_THRESHOLD_PX;
}

// The rectangle translated by (dx, dy) points, then pulled back so that at
// least KEEP_ON_PAGE points of it (or all of it, when smaller) stay inside
// the page on each axis.
export function movedRect(rect: PointRect, dx: number, dy: number, pageWidth: number, pageHeight: number): PointRect {
  const keepX = Math.min(KEEP_ON_PAGE, rect.width, pageWidth);
  const keepY = Math.min(KEEP_ON_PAGE, rect.height, pageHeight);
  const x = Math.min(Math.max(rect.x + dx, keepX - rect.width), pageWidth - keepX);
  const y = Math.min(Math.max(rect.y + dy, keepY - rect.height), pageHeight - keepY);
  return { ...rect, x, y };
}

// The rectangle with the two edges of the handle's corner moved by (dx, dy)
// points, each stopping MIN_EDGE_GAP points from its opposite edge.
export function resizedRect(rect: PointRect, handle: Handle, dx: number, dy: number): PointRect {
  let x0 = rect.x;
  let x1 = rect.x + rect.width;
  let y0 = rect.y;
  let y1 = rect.y + rect.height;
  if (handle === 'nw' || handle === 'sw') x0 = Math.min(x0 + dx, x1 - MIN_EDGE_GAP);
  else x1 = Math.max(x1 + dx, x0 + MIN_EDGE_GAP);
  // North is the top edge, the larger y.
  if (handle === 'nw' || handle === 'ne') y1 = Math.max(y1 + dy, y0 + MIN_EDGE_GAP);
  else y0 = Math.min(y0 + dy, y1 - MIN_EDGE_GAP);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

export function toCorners(r: PointRect): [number, number, number, number] {
  return [r.x, r.y, r.x + r.width, r.y + r.height];
}

// A rectangle as the core lists it: {x, y, width, height} for annotations,
// [x0, y0, x1, y1] for page images.
export function pointRectFrom(raw: unknown): PointRect | null {
  if (Array.isArray(raw) && raw.length === 4 && raw.every((v) => Number.isFinite(Number(v)))) {
    const [x0, y0, x1, y1] = raw.map(Number);
    return { x: Math.min(x0, x1), y: Math.min(y0, y1), width: Math.abs(x1 - x0), height: Math.abs(y1 - y0) };
  }
  if (raw && typeof raw === 'object') {
    const r = raw as Record<string, unknown>;
    const v = [r.x, r.y, r.width, r.height].map(Number);
    if (v.every(Number.isFinite)) return { x: v[0], y: v[1], width: v[2], height: v[3] };
  }
  return null;
}

// How ids move: a page image moved or replaced answers its new index; a
// deleted mark takes its place from every later mark of its kind on its page.
export type IdChange = { kind: 'renamed'; from: string; to: string } | { kind: 'deleted'; id: string };

function positionOf(id: string): { prefix: string; index: number } | null {
  const image = parsePageImageId(id);
  if (image) return { prefix: `pageimage:${image.pageIndex}:`, index: image.imageIndex };
  const m = /^(annot-p\d+-)(\d+)$/.exec(id);
  return m ? { prefix: m[1], index: Number(m[2]) } : null;
}

// The id a mark has after the changes, in order; null once it is deleted.
export function followIdChanges(id: string, changes: readonly IdChange[]): string | null {
  let at: string | null = id;
  for (const c of changes) {
    if (at === null) return null;
    if (c.kind === 'renamed') {
      if (at === c.from) at = c.to;
      continue;
    }
    if (at === c.id) {
      at = null;
      continue;
    }
    const gone = positionOf(c.id);
    const mine = positionOf(at);
    if (gone && mine && gone.prefix === mine.prefix && mine.index > gone.index) at = mine.prefix + (mine.index - 1);
  }
  return at;
}
