// Groups the spans of one page into segment spans, lines, paragraphs and
// blocks: the structure that hover targeting, text editing and read aloud
// work on. Pure functions over spans; the only outside help is a text
// measurer, which tests replace.
import type { Rect, TextSpan } from '../../engine/types';
import { newMeasureContext } from './measureCanvas';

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
  if (context === undefined) context = newMeasureContext();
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

// A segment span built key by key (no object spreads): a page holds
// hundreds of them and the structure is built on the script thread.
function segmentOf(span: Pick<SegmentSpan, 'fontName' | 'isBold' | 'isItalic' | 'widthSource'>, fontSize: number, color: Rgb | undefined, id: string, text: string, rect: Rect, boxes: CharBox[] | undefined, raw: string | undefined): SegmentSpan {
  const seg = { kind: 'span', source: 'digital', fontSize } as SegmentSpan;
  if (span.fontName !== undefined) seg.fontName = span.fontName;
  if (span.isBold !== undefined) seg.isBold = span.isBold;
  if (span.isItalic !== undefined) seg.isItalic = span.isItalic;
  if (color) seg.color = color;
  if (span.widthSource !== undefined) seg.widthSource = span.widthSource;
  seg.id = id;
  seg.text = text;
  seg.rect = rect;
  if (boxes) seg.charBounds = boxes;
  if (raw !== undefined && raw !== text) seg.rawText = raw;
  return seg;
}

type CharBox = { x: number; width: number };

export function segmentSpan(span: PageSpan, pageIndex: number, spanIndex: number, measure: Measure = measureText): SegmentSpan[] {
  const text = typeof span.text === 'string' ? span.text : '';
  const rect = cleanRect(span.rect);
  const fontSize = num(span.fontSize);
  const id = `p${pageIndex}:s${spanIndex}`;
  const boxes = Array.isArray(span.charBounds) && span.charBounds.length === text.length && text.length > 0 ? span.charBounds : undefined;
  const color = colorOf(span.color);

  if (text.trim() === '') return [segmentOf(span, fontSize, color, id, text, rect, boxes, span.rawText)];
  const pieces = boxes ? piecesAtGaps(text, boxes, fontSize) : piecesAtSpaceRuns(text);
  if (pieces.length <= 1) {
    if (!boxes && span.widthSource !== 'Metric') rect.width = Math.max(1.5, Math.min(rect.width, measure(text.trim(), fontSize, span.fontName)));
    return [segmentOf(span, fontSize, color, id, text, rect, boxes, span.rawText)];
  }
  const rawPieces = span.rawText !== undefined ? piecesAtSpaceRuns(span.rawText) : null;
  return pieces.map((piece, k) => {
    let x: number;
    let width: number;
    let pieceBoxes: CharBox[] | undefined;
    if (boxes) {
      pieceBoxes = boxes.slice(piece.start, piece.start + piece.text.length);
      const last = pieceBoxes[pieceBoxes.length - 1];
      x = num(pieceBoxes[0].x);
      width = Math.max(1.5, num(last.x) + num(last.width) - x);
    } else {
      x = rect.x + measure(text.slice(0, piece.start), fontSize, span.fontName);
      width = Math.max(1.5, measure(piece.text, fontSize, span.fontName));
    }
    return segmentOf(span, fontSize, color, `${id}:seg${k}`, piece.text, { x, y: rect.y, width, height: rect.height }, pieceBoxes, rawPieces?.[k]?.text);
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

// Whether span b joins the run that began with span a and covers `rect` so far.
function mergeable(a: SegmentSpan, rect: Rect, b: SegmentSpan): boolean {
  const gap = b.rect.x - rightOf(rect);
  return (
    normalisedFont(a.fontName) === normalisedFont(b.fontName) &&
    Math.abs(a.fontSize - b.fontSize) < 0.5 &&
    sameColor(a.color, b.color) &&
    Boolean(a.isBold) === Boolean(b.isBold) &&
    Boolean(a.isItalic) === Boolean(b.isItalic) &&
    gap <= Math.max(15, a.fontSize * 1.5)
  );
}

// Merges a run of neighbours of one line that `mergeable` accepted one after
// the other, left to right: the first span's style, the texts joined with a
// space where the gap asks for one, the rectangles united step by step, the
// character boxes concatenated (with a box for each inserted space) and
// dropped when one span has none, and the raw text kept only when it differs.
// Done once per run rather than once per neighbour, so a line of many small
// spans costs no repeated copies of its growing text and boxes.
class MergeRun {
  readonly first: SegmentSpan;
  rect: Rect;
  private count = 1;
  private text: string;
  private raw: string;
  private endsWithSpace: boolean;
  // The concatenated boxes once a second span has joined; null when a span
  // without boxes took part.
  private boxes: CharBox[] | null = null;

  constructor(first: SegmentSpan) {
    this.first = first;
    this.rect = first.rect;
    this.text = first.text;
    this.raw = first.rawText ?? first.text;
    this.endsWithSpace = first.text.endsWith(' ');
  }

  accepts(next: SegmentSpan): boolean {
    return mergeable(this.first, this.rect, next);
  }

  add(b: SegmentSpan): void {
    const right = rightOf(this.rect);
    const gap = b.rect.x - right;
    const space = !this.endsWithSpace && !b.text.startsWith(' ') && gap > 1.5 ? ' ' : '';
    this.text = this.text + space + b.text;
    this.raw = this.raw + space + (b.rawText ?? b.text);
    this.endsWithSpace = b.text === '' ? this.endsWithSpace || space !== '' : b.text.endsWith(' ');
    if (this.count === 1) this.boxes = this.first.charBounds ? this.first.charBounds.slice() : null;
    if (this.boxes && b.charBounds) {
      if (space) this.boxes.push({ x: right, width: Math.max(1, gap) });
      for (const box of b.charBounds) this.boxes.push(box);
    } else this.boxes = null;
    this.rect = unitePair(this.rect, b.rect);
    this.count++;
  }

  span(): SegmentSpan {
    const a = this.first;
    if (this.count === 1) return a;
    return segmentOf(a, a.fontSize, a.color, a.id, this.text, this.rect, this.boxes ?? undefined, this.raw);
  }
}

// The union of two rectangles, with the same arithmetic as `unionRect`.
function unitePair(a: Rect, b: Rect): Rect {
  const x0 = Math.min(a.x, b.x);
  const y0 = Math.min(a.y, b.y);
  const x1 = Math.max(a.x + a.width, b.x + b.width);
  const y1 = Math.max(a.y + a.height, b.y + b.height);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

function lineOf(pageIndex: number, n: number, spans: SegmentSpan[]): TextLine {
  const rect = unionRect(spans.map((s) => s.rect));
  return { kind: 'line', id: `p${pageIndex}:l${n}`, source: 'digital', spans, rect, baselineY: rect.y };
}

interface LineGroup {
  spans: SegmentSpan[];
  centreSum: number;
  right: number;
  order: number; // creation order: a span joins the first line that takes it
  bucket: number | null; // where `LineIndex` files it, null when outside every bucket
}

// The lines made so far, filed by their mean centre in buckets one band high,
// so a span is checked only against the lines whose mean centre can lie
// within a band of its own (the buckets around its centre, with one bucket to
// spare for rounding) instead of against every line of the page. A line whose
// mean centre is not finite never takes another span; one whose bucket number
// is too large to count on is checked for every span, as is every line when
// the span's own buckets cannot be counted on.
class LineIndex {
  readonly all: LineGroup[] = [];
  private readonly buckets = new Map<number, LineGroup[]>();
  private readonly unfiled: LineGroup[] = [];

  constructor(private readonly band: number) {}

  private bucketOf(mean: number): number | null | 'never' {
    if (!Number.isFinite(mean)) return 'never';
    const k = Math.floor(mean / this.band);
    return Number.isSafeInteger(k - 1) && Number.isSafeInteger(k + 1) ? k : null;
  }

  private file(g: LineGroup): void {
    const k = this.bucketOf(g.centreSum / g.spans.length);
    if (k === 'never') {
      g.bucket = null;
      return;
    }
    g.bucket = k;
    if (k === null) this.unfiled.push(g);
    else {
      const list = this.buckets.get(k);
      if (list) list.push(g);
      else this.buckets.set(k, [g]);
    }
  }

  private unfile(g: LineGroup): void {
    const list = g.bucket === null ? this.unfiled : this.buckets.get(g.bucket);
    const at = list ? list.indexOf(g) : -1;
    if (list && at >= 0) list.splice(at, 1);
  }

  add(span: SegmentSpan, c: number): void {
    const g: LineGroup = { spans: [span], centreSum: c, right: rightOf(span.rect), order: this.all.length, bucket: null };
    this.all.push(g);
    this.file(g);
  }

  join(g: LineGroup, span: SegmentSpan, c: number): void {
    this.unfile(g);
    g.spans.push(span);
    g.centreSum += c;
    g.right = Math.max(g.right, rightOf(span.rect));
    this.file(g);
  }

  // The first line (in creation order) whose mean centre lies within a band
  // of c and whose right edge is at most `reach` left of x.
  find(c: number, x: number, reach: number): LineGroup | undefined {
    const takes = (g: LineGroup) => Math.abs(g.centreSum / g.spans.length - c) <= this.band && x - g.right <= reach;
    const lo = Number.isFinite(c) ? Math.floor((c - this.band) / this.band) - 1 : NaN;
    const hi = Number.isFinite(c) ? Math.floor((c + this.band) / this.band) + 1 : NaN;
    if (!Number.isSafeInteger(lo) || !Number.isSafeInteger(hi) || hi - lo > 8) return this.all.find(takes);
    let best: LineGroup | undefined;
    const consider = (list: LineGroup[] | undefined) => {
      if (!list) return;
      for (const g of list) if ((best === undefined || g.order < best.order) && takes(g)) best = g;
    };
    for (let k = lo; k <= hi; k++) consider(this.buckets.get(k));
    consider(this.unfiled);
    return best;
  }
}

export function groupLines(spans: SegmentSpan[], pageIndex: number): TextLine[] {
  if (spans.length === 0) return [];
  const mean = spans.reduce((s, x) => s + x.fontSize, 0) / spans.length;
  const band = 0.6 * Math.max(Number.isFinite(mean) ? mean : 0, 4);
  const centres = spans.map((s) => centreOf(s.rect));
  const order = spans.map((_s, i) => i).sort((i, j) => {
    const d = centres[j] - centres[i];
    return Math.abs(d) < band ? spans[i].rect.x - spans[j].rect.x : d;
  });
  const index = new LineIndex(band);
  for (const i of order) {
    const span = spans[i];
    const c = centres[i];
    const line = index.find(c, span.rect.x, Math.max(30, span.fontSize * 2));
    if (line) index.join(line, span, c);
    else index.add(span, c);
  }
  const groups = index.all;
  groups.sort((a, b) => b.centreSum / b.spans.length - a.centreSum / a.spans.length);
  return groups.map((g, n) => {
    const sorted = g.spans.sort((a, b) => a.rect.x - b.rect.x);
    const merged: SegmentSpan[] = [];
    let run: MergeRun | null = null;
    for (const s of sorted) {
      if (run && run.accepts(s)) run.add(s);
      else {
        if (run) merged.push(run.span());
        run = new MergeRun(s);
      }
    }
    if (run) merged.push(run.span());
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

// Engine blocks as bounds with the 1-point tolerance applied, worked out once
// per build rather than once per line and block.
type BlockBounds = { x0: number; x1: number; y0: number; y1: number }[];

function blockBounds(blocks: EngineBlock[] | null): BlockBounds | null {
  if (!blocks || blocks.length === 0) return null;
  return blocks.map(({ bbox }) => ({
    x0: Math.min(bbox[0], bbox[2]) - 1,
    x1: Math.max(bbox[0], bbox[2]) + 1,
    y0: Math.min(bbox[1], bbox[3]) - 1,
    y1: Math.max(bbox[1], bbox[3]) + 1,
  }));
}

// The first engine block holding the line's centre, or -1.
function engineBlockOf(line: TextLine, bounds: BlockBounds): number {
  const cx = line.rect.x + line.rect.width / 2;
  const cy = centreOf(line.rect);
  for (let i = 0; i < bounds.length; i++) {
    const b = bounds[i];
    if (cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1) return i;
  }
  return -1;
}

// What the paragraph rules read of one line, worked out once per line
// rather than once for each of its two neighbours.
interface LineTraits {
  size: number;
  bold: boolean;
  italic: boolean;
  font: string;
  color: Rgb | undefined;
  block: number;
}

function traitsOf(line: TextLine, bounds: BlockBounds | null): LineTraits {
  const first = line.spans[0];
  return {
    size: meanSize(line),
    bold: styled(line, 'isBold', 'bold'),
    italic: styled(line, 'isItalic', 'italic'),
    font: normalisedFont(first?.fontName),
    color: first?.color,
    block: bounds ? engineBlockOf(line, bounds) : -1,
  };
}

// Two lines centred on one axis with both edges apart are lines of a
// centred stack (headings, a title page), each its own: the lines of a
// paragraph share their left edge or, set ragged left, their right one, and
// an indented first line keeps the right edge of a justified paragraph.
const sameCentre = (upper: Rect, lower: Rect, height: number) => Math.abs(upper.x + upper.width / 2 - (lower.x + lower.width / 2)) < 0.15 * height;

function centredApart(upper: Rect, lower: Rect, height: number): boolean {
  const left = Math.abs(upper.x - lower.x);
  const right = Math.abs(rightOf(upper) - rightOf(lower));
  return left > 0.25 * height && right > 0.25 * height && sameCentre(upper, lower, height);
}

function startsParagraphWith(prev: TextLine, a: LineTraits, line: TextLine, b: LineTraits): boolean {
  const height = Math.max((prev.rect.height + line.rect.height) / 2, 4);
  if (gapBetween(prev.rect, line.rect) > 1.4 * height) return true;
  if (Math.abs(a.size - b.size) > 1.5) return true;
  if (a.bold !== b.bold) return true;
  if (a.italic !== b.italic) return true;
  if (a.font && b.font && a.font !== b.font) return true;
  if (a.color && b.color && !sameColor(a.color, b.color)) return true;
  if (a.block >= 0 && b.block >= 0 && a.block !== b.block) return true;
  if (centredApart(prev.rect, line.rect, height)) return true;
  return overlapRatio(prev.rect, line.rect) < 0.4;
}

export function startsParagraph(prev: TextLine, line: TextLine, blocks: EngineBlock[] | null): boolean {
  const bounds = blockBounds(blocks);
  return startsParagraphWith(prev, traitsOf(prev, bounds), line, traitsOf(line, bounds));
}

function startsBlock(prev: TextParagraph, next: TextParagraph): boolean {
  const height = Math.max((prev.rect.height + next.rect.height) / 2, 8);
  return gapBetween(prev.rect, next.rect) > 2.5 * height || overlapRatio(prev.rect, next.rect) < 0.3;
}

export function groupParagraphs(lines: TextLine[], pageIndex: number, blocks: EngineBlock[] | null): TextParagraph[] {
  const groups: TextLine[][] = [];
  const bounds = blockBounds(blocks);
  const traits = lines.map((line) => traitsOf(line, bounds));
  // A line of a centred stack: the next line on the same centre is one of
  // its own too, even as long as this one.
  let centred = false;
  lines.forEach((line, i) => {
    const prev = lines[i - 1];
    const height = prev ? Math.max((prev.rect.height + line.rect.height) / 2, 4) : 0;
    const stacked = !!prev && (centredApart(prev.rect, line.rect, height) || (centred && sameCentre(prev.rect, line.rect, height)));
    centred = stacked;
    if (i === 0 || stacked || startsParagraphWith(prev, traits[i - 1], line, traits[i])) groups.push([line]);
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

// The lines of the last span list built, so that the second build of a page
// (when its engine blocks arrive) only groups paragraphs and blocks again:
// segments and lines do not depend on the blocks. The structure is never
// changed after it is built, so both builds may share them.
const linesBuilt = new WeakMap<PageSpan[], { pageIndex: number; measure: Measure; lines: TextLine[]; segments: SegmentSpan[] }>();

function linesOf(spans: PageSpan[], pageIndex: number, measure: Measure): { lines: TextLine[]; segments: SegmentSpan[] } {
  const known = linesBuilt.get(spans);
  if (known && known.pageIndex === pageIndex && known.measure === measure) return known;
  const segments: SegmentSpan[] = [];
  spans.forEach((s, i) => {
    for (const segment of segmentSpan(s, pageIndex, i, measure)) segments.push(segment);
  });
  const lines = groupLines(segments, pageIndex);
  const built = { pageIndex, measure, lines, segments: lines.flatMap((l) => l.spans) };
  linesBuilt.set(spans, built);
  return built;
}

export function buildTextStructure(
  spans: PageSpan[],
  pageIndex: number,
  engineBlocks: EngineBlock[] | null = null,
  measure: Measure = measureText,
): TextStructure {
  const { lines, segments } = linesOf(spans, pageIndex, measure);
  const paragraphs = groupParagraphs(lines, pageIndex, engineBlocks);
  const blocks = groupBlocks(paragraphs, pageIndex);
  return { pageIndex, source: 'digital', spans: segments, lines, paragraphs, blocks };
}
