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
// Where a box goes when a part of it seen through a clip (`from`) is moved
// and resized to `to`: moved and scaled with that part, as the core moves a
// clipped picture and its own clip together.
export function carriedRect(from: PointRect, to: PointRect, whole: PointRect): PointRect {
  const sx = from.width > 0 ? to.width / from.width : 1;
  const sy = from.height > 0 ? to.height / from.height : 1;
  return { x: to.x + (whole.x - from.x) * sx, y: to.y + (whole.y - from.y) * sy, width: whole.width * sx, height: whole.height * sy };
}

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

// A drag from one point to another as a rectangle with positive size.
// A quadrilateral's four corners in order round it, whatever order the file
// lists them in (readers write top left, top right, bottom left, bottom
// right; the reference reads as counter-clockwise): by their angle about
// the middle. None unless it is eight finite numbers.
export function quadRing(quad: readonly number[]): StrokePoint[] | null {
  if (quad.length !== 8 || !quad.every(Number.isFinite)) return null;
  const points: StrokePoint[] = [0, 2, 4, 6].map((k) => [quad[k], quad[k + 1]]);
  const cx = points.reduce((s, p) => s + p[0], 0) / 4;
  const cy = points.reduce((s, p) => s + p[1], 0) / 4;
  return points.sort((a, b) => Math.atan2(a[1] - cy, a[0] - cx) - Math.atan2(b[1] - cy, b[0] - cx));
}

// Whether a quadrilateral's sides run along the page's axes: the mark's
// box draws it as it is.
export function quadIsUpright(ring: readonly StrokePoint[]): boolean {
  return ring.every((p, i) => {
    const q = ring[(i + 1) % ring.length];
    return Math.abs(p[0] - q[0]) < 0.01 || Math.abs(p[1] - q[1]) < 0.01;
  });
}

export function dragRect(a: { x: number; y: number }, b: { x: number; y: number }): PointRect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

// A drawn rectangle counts only when it is more than this on both sides:
// a shorter drag is a slip of the hand.
export const MIN_DRAWN_SIDE = 5;

export function isDrawnRect(r: PointRect): boolean {
  return r.width > MIN_DRAWN_SIDE && r.height > MIN_DRAWN_SIDE;
}

export type StrokePoint = [number, number];

// What a click on the page places.
export type PlacementRequest =
  | { kind: 'text'; text: string; fontSize?: number; color?: [number, number, number] }
  | { kind: 'image'; dataUrl: string }
  | { kind: 'stamp'; name: string }
  | {
      kind: 'signature';
      role: 'signature' | 'initials';
      signerName: string;
      date?: string;
      strokes?: StrokePoint[][];
      padWidth?: number;
      padHeight?: number;
      text?: string;
      fontId?: string | null;
    };

export const DEFAULT_TEXT_SIZE = 12;
export const TEXT_BOX_WIDTH = 220;

// The height a text box needs: each line wraps at about 216 points with an
// average letter of 0.52 of the size, every line at least one row of 1.2
// times the size, plus 8 points of padding.
export function textBoxHeight(text: string, size = DEFAULT_TEXT_SIZE): number {
  const rows = text.split('\n').reduce((sum, line) => sum + Math.max(1, Math.ceil((line.length * size * 0.52) / 216)), 0);
  return rows * size * 1.2 + 8;
}

export function placementSize(request: PlacementRequest): { width: number; height: number } {
  switch (request.kind) {
    case 'text':
      return { width: TEXT_BOX_WIDTH, height: textBoxHeight(request.text, request.fontSize ?? DEFAULT_TEXT_SIZE) };
    case 'image':
      return { width: 150, height: 150 };
    case 'stamp':
      return { width: 160, height: 50 };
    case 'signature':
      return request.role === 'initials' ? { width: 120, height: 50 } : { width: 200, height: 70 };
  }
}

// The rectangle [x0, y0, x1, y1] a placement takes at the point: a text box
// hangs from it by its top-left corner, everything else is centred on it;
// then the whole rectangle is pushed inside the page.
export function placementRect(request: PlacementRequest, point: { x: number; y: number }, page: { width: number; height: number }): [number, number, number, number] {
  const size = placementSize(request);
  const width = Math.min(size.width, page.width);
  const height = Math.min(size.height, page.height);
  let left = request.kind === 'text' ? point.x : point.x - width / 2;
  let top = request.kind === 'text' ? point.y : point.y + height / 2;
  left = Math.min(Math.max(left, 0), page.width - width);
  top = Math.min(Math.max(top, height), page.height);
  return [left, top - height, left + width, top];
}

// Strokes drawn on the signature pad (pixels, y downwards) fitted into the
// box [x0, y0, x1, y1] of the page (points, y upwards), centred and scaled
// alike on both axes. A drawing smaller than 5 % of the pad keeps that
// extent, so a dot does not blow up to fill the box. Empty strokes go; a
// stroke of one point becomes two equal points, a path a reader can draw.
export function fitStrokes(strokes: readonly StrokePoint[][], box: [number, number, number, number], padWidth = 1, padHeight = 1): StrokePoint[][] {
  const kept = strokes.filter((s) => s.length > 0);
  const points = kept.flat();
  if (points.length === 0) return [];
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const minX = Math.min(...xs);
  const maxY = Math.max(...ys);
  const w = Math.max(Math.max(...xs) - minX, 1, padWidth * 0.05);
  const h = Math.max(maxY - Math.min(...ys), 1, padHeight * 0.05);
  const boxWidth = box[2] - box[0];
  const boxHeight = box[3] - box[1];
  const s = Math.min(boxWidth / w, boxHeight / h);
  const ox = box[0] + (boxWidth - w * s) / 2;
  const oy = box[1] + (boxHeight - h * s) / 2;
  return kept.map((stroke) => {
    const path = stroke.map(([x, y]): StrokePoint => [ox + (x - minX) * s, oy + (maxY - y) * s]);
    return path.length === 1 ? [path[0], [...path[0]] as StrokePoint] : path;
  });
}

// The box of a signature's drawing inside its rectangle: the lowest 16
// points stay free for the caption the core writes under it.
export function signatureInkBox(rect: [number, number, number, number]): [number, number, number, number] {
  return [rect[0] + 4, rect[1] + 16, rect[2] - 4, rect[3] - 4];
}

// Today as the user's calendar shows it, YYYY-MM-DD (toISOString would give
// the UTC date, a day off near midnight).
export function localDate(d = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// A note icon is 24 points square from its point: kept wholly on the page.
export const NOTE_ICON = 24;

export function clampNotePoint(point: { x: number; y: number }, page: { width: number; height: number }): { x: number; y: number } {
  return {
    x: Math.min(Math.max(point.x, 0), Math.max(0, page.width - NOTE_ICON)),
    y: Math.min(Math.max(point.y, 0), Math.max(0, page.height - NOTE_ICON)),
  };
}

// A swatch's hex colour as three fractions, each rounded to three decimals;
// anything but six hex digits (with or without "#") gives nothing.
export function swatchColour(hex: string): [number, number, number] | null {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  if (!m) return null;
  return [m[1], m[2], m[3]].map((b) => Math.round((parseInt(b, 16) / 255) * 1000) / 1000) as [number, number, number];
}

// Colour fractions as a CSS colour.
export function cssOfColour([r, g, b]: readonly [number, number, number]): string {
  return `rgb(${Math.round(r * 255)},${Math.round(g * 255)},${Math.round(b * 255)})`;
}

// The parts of `outer` that the word boxes cover, as rectangles that do not
// overlap: cut into columns at every word edge, the words' spans in each
// column joined. A page image's mark leaves them open, so a press on a word
// drawn over the image reaches the text; holes that overlapped would close
// again where two words overlap, under an even-odd fill.
export function wordHoles(outer: PointRect, words: readonly PointRect[]): PointRect[] {
  const x0 = outer.x;
  const x1 = outer.x + outer.width;
  const y0 = outer.y;
  const y1 = outer.y + outer.height;
  const clipped: PointRect[] = [];
  for (const w of words) {
    const a = Math.max(x0, w.x);
    const b = Math.min(x1, w.x + w.width);
    const c = Math.max(y0, w.y);
    const d = Math.min(y1, w.y + w.height);
    if (b > a && d > c && [a, b, c, d].every(Number.isFinite)) clipped.push({ x: a, y: c, width: b - a, height: d - c });
  }
  if (clipped.length === 0) return [];
  const edges = [...new Set(clipped.flatMap((r) => [r.x, r.x + r.width]))].sort((p, q) => p - q);
  const out: PointRect[] = [];
  for (let i = 0; i + 1 < edges.length; i++) {
    const [left, right] = [edges[i], edges[i + 1]];
    const runs = clipped
      .filter((r) => r.x <= left && r.x + r.width >= right)
      .map((r) => [r.y, r.y + r.height])
      .sort((p, q) => p[0] - q[0]);
    let open: number[] | null = null;
    const close = () => open && out.push({ x: left, y: open[0], width: right - left, height: open[1] - open[0] });
    for (const run of runs) {
      if (open && run[0] <= open[1]) open[1] = Math.max(open[1], run[1]);
      else {
        close();
        open = [...run];
      }
    }
    close();
  }
  return out;
}
