// The pure side of the redaction tool: counting what a search would redact,
// the way the core matches it, and turning a text selection into marks.
import type { Rect, SelectionEnds } from '../../engine/types';

// White space of a query, as the core splits it.
const QUERY_SPACE = /[ \t\n\r\f\v]+/;
// White space of the page text that a run of it in the query stands for.
const TEXT_SPACE = '[\\t\\n\\f\\r ]*';

const quote = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The core's matcher: case kept, each run of white space in the query
// matching any run of white space in the text, an empty one included. A
// query of white space only matches nothing here (the panel never sends it).
export function redactionMatcher(query: string): RegExp | null {
  const words = query.split(QUERY_SPACE);
  if (words.every((w) => w === '')) return null;
  return new RegExp(words.map(quote).join(TEXT_SPACE), 'gu');
}

// The occurrences of a query on one page, read from its spans in order as
// one text (the core searches the page's characters one after the other,
// with nothing put between them).
export function countRedactionMatches(spans: readonly { text: string }[], query: string): number {
  const matcher = redactionMatcher(query.trim());
  if (!matcher) return 0;
  const text = spans.map((s) => s.text).join('');
  let count = 0;
  for (const m of text.matchAll(matcher)) if (m[0].length > 0) count++;
  return count;
}

// One answer per page, at most `ahead` pages read at a time (the core
// extracts the next pages while this side counts).
export async function readPagesAhead<T>(pageCount: number, ahead: number, read: (page: number) => Promise<T>): Promise<T[]> {
  const out: T[] = new Array(pageCount);
  let next = 0;
  const worker = async () => {
    while (next < pageCount) {
      const page = next++;
      out[page] = await read(page);
    }
  };
  await Promise.all(Array.from({ length: Math.min(Math.max(1, ahead), pageCount) }, worker));
  return out;
}

// Two rectangles on one line: their vertical extents overlap by more than
// half of the lower one.
function sameLine(a: Rect, b: Rect): boolean {
  const overlap = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return overlap > 0.5 * Math.min(a.height, b.height);
}

const union = (a: Rect, b: Rect): Rect => {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
};

// One mark per line of a selection: the selection's rectangles of positive
// size that share a line are merged into one. A single box around the whole
// selection would take the unselected rest of every line with it.
export function redactionMarksOfSelection(rects: readonly Rect[]): Rect[] {
  const lines: Rect[] = [];
  for (const r of rects) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const at = lines.findIndex((line) => sameLine(line, r));
    if (at >= 0) lines[at] = union(lines[at], r);
    else lines.push({ ...r });
  }
  // Top of the page first, as the lines are read.
  return lines.sort((a, b) => b.y + b.height - (a.y + a.height) || a.x - b.x);
}

// The marks a selection asks the core for. A selection with ends (some of
// it on a slanted line) is one mark, named by its ends, which the core turns
// along the lines between them; its rectangle, the bounds of the
// selection's (or of the ends, a point wider, when the browser selected
// nothing), stands where no slanted text lies there after all. Its
// rectangles alone would mark letters of the lines beside it.
export function redactionRequestsOfSelection(rects: readonly Rect[], ends?: SelectionEnds): { rect: Rect; selectionEnds?: SelectionEnds }[] {
  const lines = redactionMarksOfSelection(rects);
  if (!ends) return lines.map((rect) => ({ rect }));
  const [x0, y0, x1, y1] = ends;
  const around = { x: Math.min(x0, x1) - 1, y: Math.min(y0, y1) - 1, width: Math.abs(x1 - x0) + 2, height: Math.abs(y1 - y0) + 2 };
  return [{ rect: lines.length > 0 ? lines.reduce(union) : around, selectionEnds: ends }];
}

// How a search for redaction matches.
export interface SearchOptions {
  matchCase: boolean;
  wholeWords: boolean;
}

// One match the core's search redaction would take: its page (from 0), the
// text matched with some text around it, and its boxes in the displayed
// page's space, [x0, y0, x1, y1] with y upwards.
export interface RedactionMatch {
  pageIndex: number;
  text: string;
  before: string;
  after: string;
  rects: [number, number, number, number][];
  // The same boxes as they lie on the page, one per rect: the four corners
  // [x0, y0, x1, y1, x2, y2, x3, y3] of the box along its line, from the
  // start of its baseline round to the top of its start (text set on a
  // slant has a turned box, whose rect is only its upright bounds).
  quads?: number[][];
}

// A box along a line, for drawing: its top-left corner in the displayed
// page's space (y upwards), its sides, and the turn of its baseline in
// degrees counter-clockwise. None for a quad that is not four corners of
// a box with sides.
export interface TurnedBox {
  x: number;
  y: number;
  width: number;
  height: number;
  angle: number;
}

export function turnedBoxOfQuad(quad: readonly number[]): TurnedBox | null {
  if (quad.length !== 8 || !quad.every(Number.isFinite)) return null;
  const [x0, y0, x1, y1, , , x3, y3] = quad;
  const width = Math.hypot(x1 - x0, y1 - y0);
  const height = Math.hypot(x3 - x0, y3 - y0);
  if (!(width > 0 && height > 0)) return null;
  return { x: x3, y: y3, width, height, angle: (Math.atan2(y1 - y0, x1 - x0) * 180) / Math.PI };
}

// Where a box along a turned line is drawn, in pixels from the page's
// top-left corner: turned about its top-left corner; none for a quad that is
// no box, or for a line turned less than a hundredth of a degree.
export function turnedBoxStyle(quad: readonly number[], pageHeight: number, zoom: number): { left: number; top: number; width: number; height: number; transform: string; transformOrigin: string } | null {
  const turned = turnedBoxOfQuad(quad);
  if (!turned || !(Math.abs(turned.angle) > 0.01)) return null;
  return {
    left: turned.x * zoom,
    top: (pageHeight - turned.y) * zoom,
    width: turned.width * zoom,
    height: turned.height * zoom,
    transform: `rotate(${-turned.angle}deg)`,
    transformOrigin: '0 0',
  };
}

// The core's answer to find_redaction_matches, checked.
export function matchesOfAnswer(answer: unknown): RedactionMatch[] {
  const list = (answer as { matches?: unknown } | null)?.matches;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (m): m is RedactionMatch =>
      !!m && typeof m.pageIndex === 'number' && typeof m.text === 'string' && typeof m.before === 'string' && typeof m.after === 'string' && Array.isArray(m.rects),
  );
}

// The button under the search field: what pressing it does, with the count
// of ticked matches (of `total` found). "..." while the matches are found or
// while the search runs.
export function searchButtonText(t: (key: string, values?: Record<string, unknown>) => string, busy: boolean, count: number | null, total: number | null = count): string {
  if (busy || count === null) return '...';
  if (total !== null && count < total) return t('editorV3.redact.redactSomeMatches', { count, total });
  return count === 1 ? t('editorV3.redact.redactOneMatch') : t('editorV3.redact.redactAllMatches', { count });
}

// The name a redacted copy is offered under: the file's own, "-redacted"
// before its extension, in the same folder.
export function redactedFileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const folder = path.slice(0, cut + 1);
  const name = path.slice(cut + 1);
  const dot = name.toLowerCase().endsWith('.pdf') ? name.length - 4 : name.length;
  return `${folder}${name.slice(0, dot)}-redacted${name.slice(dot) || '.pdf'}`;
}
