// While a text is edited, the old text is hidden in the page image: its box
// is painted with the background found around it, and put back afterwards.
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

// Paints the mask and answers how to put the pixels back (none when nothing was drawn).
export function drawMask(canvas: HTMLCanvasElement, rect: Rect, pageWidth: number, pageHeight: number): (() => void) | null {
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  const box = maskBox(rect, pageWidth, pageHeight, canvas.width, canvas.height);
  if (!box) return null;
  const saved = ctx.getImageData(box.x, box.y, box.width, box.height);
  const perPoint = Math.max(canvas.width / pageWidth, canvas.height / pageHeight);
  const d = Math.max(4, Math.round(4 * perPoint));
  const samples = samplePoints(box, d, canvas.width, canvas.height).map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data) as [number, number, number, number]);
  const [r, g, b] = backgroundColour(samples);
  ctx.fillStyle = `rgb(${r},${g},${b})`;
  ctx.fillRect(box.x, box.y, box.width, box.height);
  return () => ctx.putImageData(saved, box.x, box.y);
}
