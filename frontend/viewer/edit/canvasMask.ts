// While a text is edited, the old text is hidden in the page image: its box
// is covered with the background found around it, and uncovered afterwards.
// The cover is an element over the canvas, not paint on it: the page canvas
// may show its bitmap through the bitmap renderer, which cannot be drawn on,
// and a cover stays in place when the page is drawn again meanwhile.
import type { Rect } from '../../engine/types';

export interface PixelBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The target widened by 4 points, in canvas pixels, clamped to the canvas.
export function maskBox(rect: Rect, pageWidth: number, pageHeight: number, canvasWidth: number, canvasHeight: number): PixelBox | null {
  const sx = canvasWidth / pageWidth;
  const sy = canvasHeight / pageHeight;
  if (!(sx > 0 && Number.isFinite(sx)) || !(sy > 0 && Number.isFinite(sy))) return null;
  const x0 = Math.max(0, Math.floor((rect.x - 4) * sx));
  const x1 = Math.min(canvasWidth, Math.ceil((rect.x + rect.width + 4) * sx));
  const y0 = Math.max(0, Math.floor((pageHeight - rect.y - rect.height - 4) * sy));
  const y1 = Math.min(canvasHeight, Math.ceil((pageHeight - rect.y + 4) * sy));
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

// The eight sample points d pixels outside the box: corners and edge middles.
export function samplePoints(box: PixelBox, d: number, canvasWidth: number, canvasHeight: number): [number, number][] {
  const clampX = (x: number) => Math.max(0, Math.min(canvasWidth - 1, Math.round(x)));
  const clampY = (y: number) => Math.max(0, Math.min(canvasHeight - 1, Math.round(y)));
  const left = box.x - d;
  const right = box.x + box.width - 1 + d;
  const top = box.y - d;
  const bottom = box.y + box.height - 1 + d;
  const midX = box.x + box.width / 2;
  const midY = box.y + box.height / 2;
  return [
    [left, top],
    [right, top],
    [left, bottom],
    [right, bottom],
    [midX, top],
    [midX, bottom],
    [left, midY],
    [right, midY],
  ].map(([x, y]) => [clampX(x), clampY(y)]);
}

// The most frequent opaque colour among the samples, white when none is opaque.
export function backgroundColour(samples: [number, number, number, number][]): [number, number, number] {
  const counts = new Map<string, { c: [number, number, number]; n: number }>();
  for (const [r, g, b, a] of samples) {
    if (a < 255) continue;
    const key = `${r},${g},${b}`;
    const entry = counts.get(key) ?? { c: [r, g, b] as [number, number, number], n: 0 };
    entry.n++;
    counts.set(key, entry);
  }
  let best: { c: [number, number, number]; n: number } | null = null;
  for (const e of counts.values()) if (!best || e.n > best.n) best = e;
  return best ? best.c : [255, 255, 255];
}

// The canvas's pixels around a box, read through a copy of that part: a
// canvas that shows a bitmap through the bitmap renderer has no 2D context.
function readAround(canvas: HTMLCanvasElement, area: PixelBox): ((x: number, y: number) => [number, number, number, number]) | null {
  let probe: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null = null;
  try {
    probe =
      typeof OffscreenCanvas === 'function'
        ? new OffscreenCanvas(area.width, area.height).getContext('2d', { willReadFrequently: true })
        : Object.assign(document.createElement('canvas'), { width: area.width, height: area.height }).getContext('2d', { willReadFrequently: true });
  } catch {
    probe = null;
  }
  if (!probe) return null;
  probe.drawImage(canvas, area.x, area.y, area.width, area.height, 0, 0, area.width, area.height);
  const data = probe.getImageData(0, 0, area.width, area.height).data;
  return (x, y) => {
    const i = ((y - area.y) * area.width + (x - area.x)) * 4;
    return [data[i], data[i + 1], data[i + 2], data[i + 3]];
  };
}

export interface Mask {
  // The cover's colour as CSS: the editor over it is filled with it too.
  colour: string;
  restore(): void;
}

// Covers the text and answers its colour and how to uncover it (none when
// nothing was covered).
export function drawMask(canvas: HTMLCanvasElement, rect: Rect, pageWidth: number, pageHeight: number): Mask | null {
  const host = canvas.parentElement;
  if (!host) return null;
  const box = maskBox(rect, pageWidth, pageHeight, canvas.width, canvas.height);
  if (!box) return null;
  const perPoint = Math.max(canvas.width / pageWidth, canvas.height / pageHeight);
  const d = Math.max(4, Math.round(4 * perPoint));
  const points = samplePoints(box, d, canvas.width, canvas.height);
  const xs = points.map(([x]) => x);
  const ys = points.map(([, y]) => y);
  const area = { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs) + 1, height: Math.max(...ys) - Math.min(...ys) + 1 };
  const pixelAt = readAround(canvas, area);
  if (!pixelAt) return null;
  const [r, g, b] = backgroundColour(points.map(([x, y]) => pixelAt(x, y)));
  const colour = `rgb(${r},${g},${b})`;
  // In shares of the canvas, so the cover keeps its place at any zoom.
  const cover = document.createElement('div');
  cover.className = 'page-text-mask';
  Object.assign(cover.style, {
    position: 'absolute',
    left: `${(box.x / canvas.width) * 100}%`,
    top: `${(box.y / canvas.height) * 100}%`,
    width: `${(box.width / canvas.width) * 100}%`,
    height: `${(box.height / canvas.height) * 100}%`,
    background: colour,
    pointerEvents: 'none',
  });
  canvas.after(cover);
  return { colour, restore: () => cover.remove() };
}
