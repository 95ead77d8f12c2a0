// Groups the spans of one page into segment spans, lines, paragraphs and
// blocks: the structure that hover targeting, text editing and read aloud
// work on. Pure functions over spans; the only outside help is a text
// measurer, which tests replace.
import type { Rect, TextSpan } from '../../engine/types';

export type Rgb = [number, number, number];

// A span of the current page as the viewer keeps it: the repaired text, and
// the text as the core sent it when the repair changed it.
export interface PageSpan extends TextSpan {
  rawText?: string;
}

export interface SegmentSpan {
  kind: 'span';
  id: string;
  source: 'digital' | 'ocr';
  text: string;
  rawText?: string;
  rect: Rect;
  fontSize: number;
  fontName?: string;
  isBold?: boolean;
  isItalic?: boolean;
  color?: Rgb;
  widthSource?: string;
  charBounds?: { x: number; width: number }[];
}

export interface TextLine {
  kind: 'line';
  id: string;
  source: 'digital' | 'ocr';
  spans: SegmentSpan[];
  rect: Rect;
  baselineY: number;
}

export interface TextParagraph {
  kind: 'paragraph';
  id: string;
  source: 'digital' | 'ocr';
  lines: TextLine[];
  rect: Rect;
}

export interface TextBlock {
  kind: 'block';
  id: string;
  source: 'digital' | 'ocr';
  paragraphs: TextParagraph[];
  rect: Rect;
}

export interface TextStructure {
  pageIndex: number;
  source: 'digital';
  spans: SegmentSpan[];
  lines: TextLine[];
  paragraphs: TextParagraph[];
  blocks: TextBlock[];
}

// An engine block: only its box [x0, y0, x1, y1] matters here.
export interface EngineBlock {
  bbox: [number, number, number, number];
}

export type Measure = (text: string, fontSize: number, fontName?: string) => number;

const num = (v: unknown, fallback = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function cssGenericFamily(fontName?: string): string {
  const name = (fontName ?? '').toLowerCase();
  if (name.includes('courier') || name.includes('mono')) return 'monospace';
  if (['times', 'roman', 'serif', 'georgia'].some((w) => name.includes(w))) return 'serif';
  return 'sans-serif';
}

let context: CanvasRenderingContext2D | null | undefined;
let lastFont = '';
function canvasContext(): CanvasRenderingContext2D | null {
  if (context !== undefined) return context;
  context = null;
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      context = new OffscreenCanvas(1, 1).getContext('2d') as unknown as CanvasRenderingContext2D | null;
    } else if (typeof document !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')) {
      context = document.createElement('canvas').getContext('2d');
    }
  } catch {
    context = null;
  }
  return context;
}

// Width in points of a text at a size: the canvas metrics where there is a
// canvas, else half the size per character.
export const measureText: Measure = (text, fontSize, fontName) => {
  const size = num(fontSize);
  const ctx = canvasContext();
  if (ctx) {
    const font = `${size}pt ${cssGenericFamily(fontName)}`;
    if (font !== lastFont) {
      ctx.font = font;
      lastFont = font;
    }
    const w = ctx.measureText(text).width;
    if (w > 0 && Number.isFinite(w)) return w;
  }
  return text.length * size * 0.5;
};

export function colorOf(value: unknown): Rgb | undefined {
  if (!Array.isArray(value) || value.length < 3) return undefined;
  const [r, g, b] = value.map(Number);
  return [r, g, b].every(Number.isFinite) ? [r, g, b] : undefined;
}

export function unionRect(rects: Rect[]): Rect {
  if (rects.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const r of rects) {
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.width);
    y1 = Math.max(y1, r.y + r.height);
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

const cleanRect = (r: Partial<Rect> | undefined): Rect => ({ x: num(r?.x), y: num(r?.y), width: Math.max(0, num(r?.width)), height: Math.max(0, num(r?.height)) });

// --- Segmenting -------------------------------------------------------------

interface Piece {
  start: number; // index of the first character in the span's text
  text: string;
}

function trimPiece(text: string, start: number): Piece | null {
  const lead = text.length - text.trimStart().length;
  const trimmed = text.trim();
  return trimmed === '' ? null : { start: start + lead, text: trimmed };
}

function piecesAtGaps(text: string, boxes: { x: number; width: number }[], fontSize: number): Piece[] {
  const limit = Math.max(12, fontSize * 1.2);
  const out: Piece[] = [];
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const last = i === text.length - 1;
    const gap = last ? 0 : num(boxes[i + 1].x) - (num(boxes[i].x) + num(boxes[i].width));
    if (last || gap > limit) {
      const p = trimPiece(text.slice(from, i + 1), from);
      if (p) out.push(p);
      from = i + 1;
    }
  }
  return out;
}

function piecesAtSpaceRuns(text: string): Piece[] {
  const out: Piece[] = [];
  const runs = /\s{2,}/g;
  let from = 0;
  for (let m = runs.exec(text); m !== null; m = runs.exec(text)) {
    const p = trimPiece(text.slice(from, m.index), from);
    if (p) out.push(p);
    from = m.index + m[0].length;
  }
  const p = trimPiece(text.slice(from), from);
  if (p) out.push(p);
  return out;
}

function styleOf(span: PageSpan) {
  const style: Pick<SegmentSpan, 'fontName' | 'isBold' | 'isItalic' | 'color' | 'widthSource'> = {};
  if (span.fontName !== undefined) style.fontName = span.fontName;
  if (span.isBold !== undefined) style.isBold = span.isBold;
  if (span.isItalic !== undefined) style.isItalic = span.isItalic;
  const color = colorOf(span.color);
  if (color) style.color = color;
  if (span.widthSource !== undefined) style.widthSource = span.widthSource;
  return style;
}

export function segmentSpan(span: PageSpan, pageIndex: number, spanIndex: number, measure: Measure = measureText): SegmentSpan[] {
  const text = typeof span.text === 'string' ? span.text : '';
  const rect = cleanRect(span.rect);
  const fontSize = num(span.fontSize);
  const id = `p${pageIndex}:s${spanIndex}`;
  const boxes = Array.isArray(span.charBounds) && span.charBounds.length === text.length && text.length > 0 ? span.charBounds : undefined;
  const base = { kind: 'span' as const, source: 'digital' as const, fontSize, ...styleOf(span) };
  const withRaw = (s: SegmentSpan, raw: string | undefined) => (raw !== undefined && raw !== s.text ? { ...s, rawText: raw } : s);

  if (text.trim() === '') {
    const only: SegmentSpan = { ...base, id, text, rect };
    if (boxes) only.charBounds = boxes;
    return [withRaw(only, span.rawText)];
  }
  const pieces = boxes ? piecesAtGaps(text, boxes, fontSize) : piecesAtSpaceRuns(text);
  if (pieces.length <= 1) {
    const only: SegmentSpan = { ...base, id, text, rect: { ...rect } };
    if (boxes) only.charBounds = boxes;
    else if (span.widthSource !== 'Metric') only.rect.width = Math.max(1.5, Math.min(rect.width, measure(text.trim(), fontSize, span.fontName)));
    return [withRaw(only, span.rawText)];
  }
  const rawPieces = span.rawText !== undefined ? piecesAtSpaceRuns(span.rawText) : null;
  return pieces.map((piece, k) => {
    let x: number;
    let width: number;
    let pieceBoxes: { x: number; width: number }[] | undefined;
    if (boxes) {
      pieceBoxes = boxes.slice(piece.start, piece.start + piece.text.length);
      const last = pieceBoxes[pieceBoxes.length - 1];
      x = num(pieceBoxes[0].x);
      width = Math.max(1.5, num(last.x) + num(last.width) - x);
    } else {
      x = rect.x + measure(text.slice(0, piece.start), fontSize, span.fontName);
      width = Math.max(1.5, measure(piece.text, fontSize, span.fontName));
    }
    const seg: SegmentSpan = { ...base, id: `${id}:seg${k}`, text: piece.text, rect: { x, y: rect.y, width, height: rect.height } };
    if (pieceBoxes) seg.charBounds = pieceBoxes;
    return withRaw(seg, rawPieces?.[k]?.text);
  });
}

// --- Lines and merging ------------------------------------------------------

const centreOf = (r: Rect) => r.y + r.height / 2;
const rightOf = (r: Rect) => r.x + r.width;

export function normalisedFont(name?: string): string {
  if (!name) return '';
  const plus = name.indexOf('+');
  return (plus >= 0 ? name.slice(plus + 1) : name).toLowerCase().trim();
}

function sameColor(a?: Rgb, b?: Rgb): boolean {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return a.every((c, i) => Math.abs(c - b[i]) < 0.05);
}

function mergeable(a: SegmentSpan, b: SegmentSpan): boolean {
  const gap = b.rect.x - rightOf(a.rect);
  return (
    normalisedFont(a.fontName) === normalisedFont(b.fontName) &&
    Math.abs(a.fontSize - b.fontSize) < 0.5 &&
    sameColor(a.color, b.color) &&
    Boolean(a.isBold) === Boolean(b.isBold) &&
    Boolean(a.isItalic) === Boolean(b.isItalic) &&
    gap <= Math.max(15, a.fontSize * 1.5)
  );
}

function merge(a: SegmentSpan, b: SegmentSpan): SegmentSpan {
  const gap = b.rect.x - rightOf(a.rect);
  const space = !a.text.endsWith(' ') && !b.text.startsWith(' ') && gap > 1.5 ? ' ' : '';
  const merged: SegmentSpan = { ...a, text: a.text + space + b.text, rect: unionRect([a.rect, b.rect]) };
  if (a.charBounds && b.charBounds) {
    const spaceBox = space ? [{ x: rightOf(a.rect), width: Math.max(1, gap) }] : [];
    merged.charBounds = [...a.charBounds, ...spaceBox, ...b.charBounds];
  } else delete merged.charBounds;
  const raw = (a.rawText ?? a.text) + space + (b.rawText ?? b.text);
  if (raw !== merged.text) merged.rawText = raw;
  else delete merged.rawText;
  return merged;
}

function lineOf(pageIndex: number, n: number, spans: SegmentSpan[]): TextLine {
  const rect = unionRect(spans.map((s) => s.rect));
  return { kind: 'line', id: `p${pageIndex}:l${n}`, source: 'digital', spans, rect, baselineY: rect.y };
}

export function groupLines(spans: SegmentSpan[], pageIndex: number): TextLine[] {
  if (spans.length === 0) return [];
  const mean = spans.reduce((s, x) => s + x.fontSize, 0) / spans.length;
  const band = 0.6 * Math.max(Number.isFinite(mean) ? mean : 0, 4);
  const order = [...spans].sort((a, b) => {
    const d = centreOf(b.rect) - centreOf(a.rect);
    return Math.abs(d) < band ? a.rect.x - b.rect.x : d;
  });
  const groups: { spans: SegmentSpan[]; centreSum: number; right: number }[] = [];
  for (const span of order) {
    const c = centreOf(span.rect);
    const reach = Math.max(30, span.fontSize * 2);
    const line = groups.find((g) => Math.abs(g.centreSum / g.spans.length - c) <= band && span.rect.x - g.right <= reach);
    if (line) {
      line.spans.push(span);
      line.centreSum += c;
      line.right = Math.max(line.right, rightOf(span.rect));
    } else groups.push({ spans: [span], centreSum: c, right: rightOf(span.rect) });
  }
  groups.sort((a, b) => b.centreSum / b.spans.length - a.centreSum / a.spans.length);
  return groups.map((g, n) => {
    const sorted = g.spans.sort((a, b) => a.rect.x - b.rect.x);
    const merged: SegmentSpan[] = [];
    for (const s of sorted) {
      const last = merged[merged.length - 1];
      if (last && mergeable(last, s)) merged[merged.length - 1] = merge(last, s);
      else merged.push(s);
    }
    return lineOf(pageIndex, n, merged);
  });
}

// --- Paragraphs and blocks --------------------------------------------------

const styled = (line: TextLine, flag: 'isBold' | 'isItalic', word: string) =>
  line.spans.some((s) => s[flag] === true || (s.fontName ?? '').toLowerCase().includes(word));

const meanSize = (line: TextLine) => line.spans.reduce((s, x) => s + x.fontSize, 0) / Math.max(1, line.spans.length);

export function overlapRatio(a: Rect, b: Rect): number {
  const narrower = Math.min(a.width, b.width);
  if (!(narrower > 0)) return 0;
  const overlap = Math.min(rightOf(a), rightOf(b)) - Math.max(a.x, b.x);
  return Math.max(0, overlap) / narrower;
}

const gapBetween = (upper: Rect, lower: Rect) => upper.y - (lower.y + lower.height);

function engineBlockOf(line: TextLine, blocks: EngineBlock[]): number {
  const cx = line.rect.x + line.rect.width / 2;
  const cy = centreOf(line.rect);
  return blocks.findIndex(({ bbox }) => {
    const [a, b, c, d] = bbox;
    return cx >= Math.min(a, c) - 1 && cx <= Math.max(a, c) + 1 && cy >= Math.min(b, d) - 1 && cy <= Math.max(b, d) + 1;
  });
}

export function startsParagraph(prev: TextLine, line: TextLine, blocks: EngineBlock[] | null): boolean {
  const height = Math.max((prev.rect.height + line.rect.height) / 2, 4);
  if (gapBetween(prev.rect, line.rect) > 1.4 * height) return true;
  if (Math.abs(meanSize(prev) - meanSize(line)) > 1.5) return true;
  if (styled(prev, 'isBold', 'bold') !== styled(line, 'isBold', 'bold')) return true;
  if (styled(prev, 'isItalic', 'italic') !== styled(line, 'isItalic', 'italic')) return true;
  const fa = normalisedFont(prev.spans[0]?.fontName);
  const fb = normalisedFont(line.spans[0]?.fontName);
  if (fa && fb && fa !== fb) return true;
  const ca = prev.spans[0]?.color;
  const cb = line.spans[0]?.color;
  if (ca && cb && !sameColor(ca, cb)) return true;
  if (blocks && blocks.length > 0) {
    const ba = engineBlockOf(prev, blocks);
    const bb = engineBlockOf(line, blocks);
    if (ba >= 0 && bb >= 0 && ba !== bb) return true;
  }
  return overlapRatio(prev.rect, line.rect) < 0.4;
}

function startsBlock(prev: TextParagraph, next: TextParagraph): boolean {
  const height = Math.max((prev.rect.height + next.rect.height) / 2, 8);
  return gapBetween(prev.rect, next.rect) > 2.5 * height || overlapRatio(prev.rect, next.rect) < 0.3;
}

export function groupParagraphs(lines: TextLine[], pageIndex: number, blocks: EngineBlock[] | null): TextParagraph[] {
  const groups: TextLine[][] = [];
  lines.forEach((line, i) => {
    if (i === 0 || startsParagraph(lines[i - 1], line, blocks)) groups.push([line]);
    else groups[groups.length - 1].push(line);
  });
  return groups.map((g, n) => ({ kind: 'paragraph', id: `p${pageIndex}:par${n}`, source: 'digital', lines: g, rect: unionRect(g.map((l) => l.rect)) }));
}

export function groupBlocks(paragraphs: TextParagraph[], pageIndex: number): TextBlock[] {
  const groups: TextParagraph[][] = [];
  paragraphs.forEach((p, i) => {
    if (i === 0 || startsBlock(paragraphs[i - 1], p)) groups.push([p]);
    else groups[groups.length - 1].push(p);
  });
  return groups.map((g, n) => ({ kind: 'block', id: `p${pageIndex}:b${n}`, source: 'digital', paragraphs: g, rect: unionRect(g.map((p) => p.rect)) }));
}

export function buildTextStructure(
  spans: PageSpan[],
  pageIndex: number,
  engineBlocks: EngineBlock[] | null = null,
  measure: Measure = measureText,
): TextStructure {
  const segments = spans.flatMap((s, i) => segmentSpan(s, pageIndex, i, measure));
  const lines = groupLines(segments, pageIndex);
  const paragraphs = groupParagraphs(lines, pageIndex, engineBlocks);
  const blocks = groupBlocks(paragraphs, pageIndex);
  return { pageIndex, source: 'digital', spans: lines.flatMap((l) => l.spans), lines, paragraphs, blocks };
}
