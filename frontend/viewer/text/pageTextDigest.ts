// What search and the scanned-page scan read of a page's spans: the text,
// rectangle and character boxes of each span, and from them the occurrences
// of a query and the number of characters. Pure functions, shared by the
// page-text worker and the script thread.
import type { Rect } from '../../engine/types';
import { repairWithOrigins } from './repair';

export interface LightSpan {
  text: string;
  rect: Rect;
  // Left and right edge of every character (code point), one pair after the
  // other; none when the core sent no boxes. Kept as floats: a long document's
  // pages are held for search, and a box is two numbers, not an object.
  edges?: Float32Array;
}

// What the user asked for.
export interface SearchNeedle {
  text: string;
  matchCase: boolean;
  wholeWords: boolean;
}

// One occurrence of the query within its page: the span it starts in, the
// rectangles over its own characters (one per span it touches) and the text
// found.
export interface PageMatch {
  spanIndex: number;
  rects: Rect[];
  text: string;
}

// The edges of `charBounds` boxes ([x0, y0, x1, y1] each), or none.
export function edgesFrom(boxes: unknown): Float32Array | undefined {
  if (!Array.isArray(boxes) || boxes.length === 0) return undefined;
  const edges = new Float32Array(boxes.length * 2);
  boxes.forEach((b, i) => {
    const box = Array.isArray(b) ? b : [];
    edges[2 * i] = Number(box[0]);
    edges[2 * i + 1] = Number(box[2]);
  });
  return edges;
}

// The spans of a `get_page_text_spans` answer, read as the engine adapter
// reads their text and rectangle.
export function lightSpansFrom(answer: unknown): LightSpan[] {
  if (!Array.isArray(answer)) throw new Error('the span list is not a list');
  return answer.map((raw: Record<string, unknown>) => {
    const span: LightSpan = {
      text: String(raw?.text ?? ''),
      rect: { x: Number(raw?.x), y: Number(raw?.y), width: Number(raw?.width), height: Number(raw?.height) },
    };
    const edges = edgesFrom(raw?.charBounds);
    if (edges) span.edges = edges;
    return span;
  });
}

// --- Occurrences ---------------------------------------------------------

// Chinese and Japanese are written without spaces between words; the spaces
// an extraction puts between their characters (one span per character, or a
// wide advance) are not the author's and must not keep a word from matching.
// Korean separates its words with spaces, so Hangul is not among them.
const CJK = /[\u2E80-\u2FDF\u3000-\u303F\u3040-\u30FF\u31F0-\u31FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF]/u;
const isCjk = (c: string | undefined) => c !== undefined && CJK.test(c);
const WORD = /[\p{L}\p{N}_]/u;
const isWordChar = (c: string | undefined) => c !== undefined && !isCjk(c) && WORD.test(c);
const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\u00A0' || c === '\u2002' || c === '\u2003' || c === '\u2009' || c === '\u3000';

// Lower-cases one character at a time, so that every character keeps its
// place; the rare character whose lower case is longer stays as it is.
function fold(c: string, matchCase: boolean): string {
  if (matchCase) return c;
  const lower = c.toLowerCase();
  return lower.length === c.length ? lower : c;
}

// A needle as the page text is read: trimmed, white space made one space,
// no space between two CJK characters, folded.
export function normalisedNeedle(needle: SearchNeedle): string {
  const chars = Array.from(needle.text.trim().replace(/\s+/gu, ' '));
  let out = '';
  chars.forEach((c, i) => {
    if (c === ' ' && isCjk(chars[i - 1]) && isCjk(chars[i + 1])) return;
    out += fold(c, needle.matchCase);
  });
  return out;
}

interface PageText {
  text: string;
  // Per UTF-16 unit: the span and the character within it, or -1 for a
  // space put between spans.
  span: Int32Array;
  char: Int32Array;
}

// Two spans belong to one line when their vertical centres are closer than
// half the taller one's height and the second starts to the right of where
// the first begins.
function sameLine(a: LightSpan, b: LightSpan): boolean {
  const ca = a.rect.y + a.rect.height / 2;
  const cb = b.rect.y + b.rect.height / 2;
  return Math.abs(ca - cb) < 0.5 * Math.max(a.rect.height, b.rect.height, 1) && b.rect.x >= a.rect.x;
}

// The page's text in reading order (the core's span order), spans of a line
// joined with a space where the gap between them is a word gap, lines joined
// with a space, so that an occurrence can run over two spans or two lines.
export function pageTextOf(spans: readonly LightSpan[], matchCase: boolean): PageText {
  const units: string[] = [];
  const spanOf: number[] = [];
  const charOf: number[] = [];
  let lastSpace = true;
  const push = (c: string, span: number, char: number) => {
    if (isSpace(c)) {
      if (lastSpace) return;
      c = ' ';
      lastSpace = true;
    } else {
      // A space between two CJK characters goes.
      if (isCjk(c) && units.length >= 1 && units[units.length - 1] === ' ' && isCjk(units[units.length - 2])) {
        units.pop();
        spanOf.pop();
        charOf.pop();
      }
      lastSpace = false;
    }
    const folded = fold(c, matchCase);
    for (let k = 0; k < folded.length; k++) {
      units.push(folded[k]);
      spanOf.push(span);
      charOf.push(char);
    }
  };
  let previous: LightSpan | null = null;
  spans.forEach((span, spanIndex) => {
    const { text, origins } = repairWithOrigins(String(span.text ?? ''));
    if (previous) {
      const gap = span.rect.x - (previous.rect.x + previous.rect.width);
      const wordGap = !sameLine(previous, span) || gap > 0.15 * Math.max(span.rect.height, 1);
      if (wordGap) push(' ', -1, -1);
    }
    // Per code point, with its origin.
    let u = 0;
    for (const c of text) {
      push(c, spanIndex, origins[u]);
      u += c.length;
    }
    previous = span;
  });
  // Units were pushed one by one (a surrogate pair as two), so the text is
  // their concatenation.
  return { text: units.join(''), span: Int32Array.from(spanOf), char: Int32Array.from(charOf) };
}

// The horizontal extent of characters first..last of a span: their boxes
// when the core sent a box for every character, else a share of the span's
// width.
function extent(span: LightSpan, first: number, last: number): { x: number; width: number } {
  const count = Array.from(span.text).length;
  const edges = span.edges;
  if (edges && edges.length === count * 2 && Number.isFinite(edges[2 * first]) && Number.isFinite(edges[2 * last + 1])) {
    const x0 = Math.min(edges[2 * first], edges[2 * last + 1]);
    const x1 = Math.max(edges[2 * first], edges[2 * last + 1]);
    return { x: x0, width: Math.max(0.5, x1 - x0) };
  }
  const per = count > 0 ? span.rect.width / count : 0;
  return { x: span.rect.x + per * first, width: Math.max(0.5, per * (last - first + 1)) };
}

// Every occurrence of the needle on a page, in reading order, without
// overlaps; with whole words, only those with no letter or digit right
// before or after.
export function pageOccurrences(spans: readonly LightSpan[], needle: SearchNeedle): PageMatch[] {
  const query = normalisedNeedle(needle);
  if (query === '') return [];
  const page = pageTextOf(spans, needle.matchCase);
  const out: PageMatch[] = [];
  let from = 0;
  for (;;) {
    const at = page.text.indexOf(query, from);
    if (at < 0) break;
    const end = at + query.length;
    if (needle.wholeWords && (isWordChar(charBefore(page.text, at)) || isWordChar(charAfter(page.text, end)))) {
      from = at + 1;
      continue;
    }
    out.push(matchAt(spans, page, at, end));
    from = end;
  }
  return out;
}

function charBefore(text: string, at: number): string | undefined {
  if (at <= 0) return undefined;
  const c = text.codePointAt(at - 1) ?? 0;
  if (c >= 0xdc00 && c <= 0xdfff && at >= 2) return String.fromCodePoint(text.codePointAt(at - 2) ?? 0);
  return text[at - 1];
}

function charAfter(text: string, end: number): string | undefined {
  if (end >= text.length) return undefined;
  return String.fromCodePoint(text.codePointAt(end) ?? 0);
}

function matchAt(spans: readonly LightSpan[], page: PageText, at: number, end: number): PageMatch {
  const rects: Rect[] = [];
  let firstSpan = -1;
  let run: { span: number; first: number; last: number } | null = null;
  const close = () => {
    if (!run) return;
    const span = spans[run.span];
    const { x, width } = extent(span, run.first, run.last);
    const rect = { x, y: span.rect.y, width, height: span.rect.height };
    run = null;
    // A word the page wrote in pieces (kerning, a change of font) gets one
    // rectangle, not one per piece.
    const before = rects[rects.length - 1];
    if (before && Math.abs(before.y - rect.y) < 0.25 * rect.height && Math.abs(before.height - rect.height) < 0.25 * rect.height && rect.x - (before.x + before.width) < 0.5 * rect.height && rect.x >= before.x) {
      const right = Math.max(before.x + before.width, rect.x + rect.width);
      before.y = Math.min(before.y, rect.y);
      before.height = Math.max(before.height, rect.height);
      before.width = right - before.x;
      return;
    }
    rects.push(rect);
  };
  const pieces: string[] = [];
  for (let u = at; u < end; u++) {
    const s = page.span[u];
    const c = page.char[u];
    if (s < 0) continue;
    if (firstSpan < 0) firstSpan = s;
    if (run && run.span === s && c >= run.last) {
      run.last = c;
      continue;
    }
    close();
    run = { span: s, first: c, last: c };
  }
  close();
  // The text as the page holds it, not as it was folded.
  let current = -1;
  for (let u = at; u < end; u++) {
    const s = page.span[u];
    if (s < 0) {
      pieces.push(' ');
      continue;
    }
    const key = s * 1_000_000 + page.char[u];
    if (key === current) continue;
    current = key;
    pieces.push(Array.from(spans[s].text)[page.char[u]] ?? '');
  }
  return { spanIndex: Math.max(0, firstSpan), rects, text: pieces.join('') };
}

// What a page's spans take in memory, roughly: the text (two bytes a unit),
// an object and a rectangle per span, the character edges.
export function spansBytes(spans: readonly LightSpan[]): number {
  return spans.reduce((n, s) => n + 2 * s.text.length + 120 + (s.edges?.byteLength ?? 0), 0);
}

// Pages read for search and the scan, most recently used last, within a
// byte budget: a document of thousands of pages is read whole by a search,
// and keeping every page would hold its whole text (with the boxes of every
// character) for as long as it is open. A read under way counts once it has
// arrived; a failed read is dropped, so it is asked again next time.
export class PageSpansCache {
  private readonly pages = new Map<string, { read: Promise<LightSpan[]>; bytes: number }>();
  private bytes = 0;

  constructor(private readonly budget: number) {}

  get(key: string, read: () => Promise<LightSpan[]>): Promise<LightSpan[]> {
    const hit = this.pages.get(key);
    if (hit) {
      this.pages.delete(key);
      this.pages.set(key, hit);
      return hit.read;
    }
    const entry = { read: read(), bytes: 0 };
    this.pages.set(key, entry);
    entry.read.then(
      (spans) => {
        if (this.pages.get(key) !== entry) return;
        entry.bytes = spansBytes(spans);
        this.bytes += entry.bytes;
        this.trim();
      },
      () => {
        if (this.pages.get(key) === entry) this.pages.delete(key);
      },
    );
    return entry.read;
  }

  // A page already read or under way, without counting as a use.
  peek(key: string): Promise<LightSpan[]> | undefined {
    return this.pages.get(key)?.read;
  }

  forget(prefix: string): void {
    for (const [key, entry] of [...this.pages]) {
      if (!key.startsWith(prefix)) continue;
      this.bytes -= entry.bytes;
      this.pages.delete(key);
    }
  }

  get size(): number {
    return this.pages.size;
  }

  get heldBytes(): number {
    return this.bytes;
  }

  private trim(): void {
    for (const [key, entry] of this.pages) {
      if (this.bytes <= this.budget || this.pages.size <= 1) break;
      // Reads still under way hold no bytes yet and stay.
      if (entry.bytes === 0) continue;
      this.bytes -= entry.bytes;
      this.pages.delete(key);
    }
  }
}

export const characterCount = (spans: readonly { text?: string }[]) => spans.reduce((n, s) => n + String(s.text ?? '').length, 0);
