// Transparent, selectable text laid exactly over the page image, so the web
// view's own selection and copy work on the page.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Rect, SelectionEnds } from '../../engine/types';
import { inNativeShell } from '../../engine/ipc';
import { FALLBACK_FAMILIES, layerFontFamily, noteInstalledFamilies } from './fontFamily';
import { systemFonts } from './systemFonts';
import { unitWidthsOf, warmFamily } from './spanWidths';
import type { PageSpan } from './structure';
import { isEditableTarget } from '../keys/shortcuts';
import { readingText } from './bidi';

export interface SelectionPopup {
  text: string;
  rects: Rect[]; // page space
  // Where the selection starts and ends, when some of it lies on a slanted line.
  ends?: SelectionEnds;
  anchor: { top: number; bottom: number; left: number; width: number }; // CSS pixels, relative to the layer
}

export interface TextLayerProps {
  spans: PageSpan[];
  pageWidth: number; // points
  pageHeight: number;
  zoom: number;
  editingBounds: Rect | null;
  highlightIndex: number;
  passThrough: boolean;
  onTextSelection?(rects: Rect[], ends?: SelectionEnds): void;
  onSelectionPopup?(popup: SelectionPopup): void;
  markupToolActive?: boolean;
  // The words over the drawing surface of the page's marks: a press on a
  // word selects text, a press beside the words drags a rectangle.
  aboveMarks?: boolean;
}

const touches = (a: Rect, b: Rect, tolerance: number) =>
  a.x <= b.x + b.width + tolerance && a.x + a.width >= b.x - tolerance && a.y <= b.y + b.height + tolerance && a.y + a.height >= b.y - tolerance;

// The most a glyph of text set along a curve turns from the one before
// and still reads on in the same line of a copy, when it starts close to
// where the one before ends.
const CURVE_TURN_DEGREES = 45;

// Whether the next span continues on the same line: then a space (when there
// is a gap) keeps words apart in a copy; else a line break.
function separatorAfter(span: PageSpan, next: PageSpan | undefined): 'space' | 'break' | null {
  if (!next) return null;
  const size = Math.max(1, span.fontSize || span.rect.height || 1);
  // A line that runs another way than level (a turned page's text, often
  // one span a glyph) continues where the next span starts on its baseline,
  // after this one's start; its gap is measured along the baseline. Text set
  // along a curve comes a glyph a span, each turned a little from the one
  // before (the core starts a span where the angle changes): it continues
  // where the next glyph starts close to this one's end.
  if (span.baseline !== undefined || next.baseline !== undefined) {
    const turn = Math.abs(((((span.baseline ?? 0) - (next.baseline ?? 0)) % 360) + 540) % 360 - 180);
    if (turn > CURVE_TURN_DEGREES) return 'break';
    const angle = ((span.baseline ?? 0) * Math.PI) / 180;
    const [dx, dy] = [next.rect.x - span.rect.x, next.rect.y - span.rect.y];
    const along = dx * Math.cos(angle) + dy * Math.sin(angle);
    const across = -dx * Math.sin(angle) + dy * Math.cos(angle);
    if (Math.abs(across) >= size * 0.5 || along < 0) return 'break';
    if (turn > 0.5 && (Math.abs(across) >= size * 0.3 || along - span.rect.width > size * 0.5 || along - span.rect.width < -size * 0.25)) return 'break';
    if (/\s$/.test(span.text) || /^\s/.test(next.text)) return null;
    return along - span.rect.width > size * 0.15 ? 'space' : null;
  }
  const sameLine = Math.abs(next.rect.y - span.rect.y) < size * 0.5 && next.rect.x >= span.rect.x;
  if (!sameLine) return 'break';
  if (/\s$/.test(span.text) || /^\s/.test(next.text)) return null;
  return next.rect.x - (span.rect.x + span.rect.width) > size * 0.15 ? 'space' : null;
}

// The page-space middle of the glyph at `offset` (UTF-16) of a span, on its
// own baseline: from the glyph's start and width where the span has them for
// each character, else a share of the span's length.
export function glyphMiddle(span: PageSpan, offset: number): [number, number] {
  const angle = ((span.slant?.angle ?? 0) * Math.PI) / 180;
  const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
  const count = Array.from(span.text).length;
  const k = Math.max(0, Math.min(count - 1, Array.from(span.text.slice(0, offset)).length));
  const glyphs = span.slant?.glyphs ?? span.charBounds?.map((b) => ({ x: b.x, y: span.rect.y, width: b.width }));
  // A third of the size up from the baseline lies inside the glyph's box.
  const up = 0.3 * (span.fontSize || span.rect.height);
  let start: [number, number];
  let half: number;
  const own = glyphs && glyphs.length === count ? glyphs[k] : undefined;
  if (own) {
    start = [own.x, own.y];
    half = own.width / 2;
  } else {
    const length = glyphs?.reduce((sum, g) => sum + g.width, 0) || span.rect.width;
    const step = length / Math.max(1, count);
    start = [span.rect.x + k * step * cos, span.rect.y + k * step * sin];
    half = step / 2;
  }
  return [start[0] + half * cos - up * sin, start[1] + half * sin + up * cos];
}

// The middles of the first and last selected glyphs, when any selected span
// lies on a slant: the selection's rectangles are the upright bounds of the
// turned spans, and there hold letters of the lines beside it.
export function selectionEnds(range: Range, layer: HTMLElement, spans: readonly PageSpan[]): SelectionEnds | undefined {
  const picked: { span: PageSpan; start: number; end: number }[] = [];
  const walker = layer.ownerDocument.createTreeWalker(layer, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!range.intersectsNode(node)) continue;
    const index = node.parentElement?.dataset.spanIndex;
    const span = index === undefined ? undefined : spans[Number(index)];
    if (!span) continue;
    const start = node === range.startContainer ? range.startOffset : 0;
    const end = node === range.endContainer ? range.endOffset : (node.textContent ?? '').length;
    if (end > start) picked.push({ span, start, end });
  }
  if (!picked.some((p) => p.span.slant)) return undefined;
  const first = picked[0];
  const last = picked[picked.length - 1];
  return [...glyphMiddle(first.span, first.start), ...glyphMiddle(last.span, last.end - 1)];
}

// How far below its baseline a line's ink may reach, and how far above it,
// in parts of its font size, for a span whose font declares neither: a
// span's box runs from the baseline up one font size, so the descenders lie
// outside it and the glyphs of the line above hang into the top of the box.
const DESCENT_EM = 0.3;
const ASCENT_EM = 0.8;

// How far past its font's declared ascent and descent a span's ink is
// taken to reach, in parts of its size: the tails of g, j and y of many
// fonts reach a little below the declared descent (Helvetica's g goes to
// -0.22 where the font declares -0.207), and a box cut at it left a grey
// sliver under them.
const OVERSHOOT_EM = 0.05;

const sizeOf = (s: PageSpan) => s.fontSize || s.rect.height;

// The page-space heights between which a span's ink lies: its font's descent
// and ascent, a little past them, when the core gave them; else the
// fractions above.
function inkOf(s: PageSpan): { bottom: number; top: number } {
  const size = sizeOf(s);
  const m = s.fontMetrics;
  if (!m) return { bottom: s.rect.y - DESCENT_EM * size, top: s.rect.y + ASCENT_EM * size };
  return { bottom: s.rect.y + (m.descent - OVERSHOOT_EM) * size, top: s.rect.y + (m.ascent + OVERSHOOT_EM) * size };
}

// The angle at which the layer lays a span: its baseline's, for a span
// that runs another way than level (a page turned by /Rotate, a turned
// table heading, a line slanted a few degrees, text set along a curve), so
// that its box lies over its glyphs and the web view's selection, its
// highlight and hit-testing follow the line; level for level text.
export function layAngle(span: PageSpan): number {
  return span.baseline ?? 0;
}

// The quarter turn (0 to 3, anticlockwise) a span is laid at, null for an
// angle between them.
function quarterOf(span: PageSpan): number | null {
  const angle = layAngle(span);
  const q = Math.round(angle / 90);
  return Math.abs(angle - 90 * q) > 0.5 ? null : ((q % 4) + 4) % 4;
}

// A page rectangle turned a quarter clockwise about the page's origin
// `times` times (anticlockwise for a negative count): for quarter turns
// the turned rectangle is again upright.
function turnedRect(r: Rect, times: number): Rect {
  let out = r;
  for (let i = 0; i < ((times % 4) + 4) % 4; i++) out = { x: out.y, y: -out.x - out.width, width: out.height, height: out.width };
  return out;
}

// A span seen in the frame of its own quarter turn, where it runs level
// from left to right: its start on the baseline turned with the page.
function spanInFrame(s: PageSpan, quarter: number): PageSpan {
  const start = turnedRect({ x: s.rect.x, y: s.rect.y, width: 0, height: 0 }, quarter);
  return { ...s, rect: { x: start.x, y: start.y, width: s.rect.width, height: s.rect.height } };
}

// The selection's rectangles, each as high as the ink of the text it covers
// and kept off the ink of the lines above and below. The web view's
// rectangle of a selected run is as high as its fallback font's line: it
// stops above the descenders of the page's own font (a redaction box made
// of it looked as if it left part of each g and p), and it is taller than
// the page's line spacing (such a box would also cover the descenders of
// the line above). Where the fonts give their ascent and descent the
// rectangle runs from the lowest descent to the highest ascent of its
// spans (a little past both); where the ink of two lines overlaps, their
// boxes meet halfway through the overlap, so the boxes of adjacent lines
// never overlap, and no box enters the letters of the line below. Where a
// span's font declares neither, the browser's rectangle stays, cut at the
// estimated ink of the lines beside it. Each rectangle still meets the
// boxes of its own spans, so what they hold is still taken. Text laid a
// quarter turn follows the same rule across its own lines: its rectangle
// is seen turned back to level with the spans of that turn.
export function keptToLines(rects: readonly Rect[], spans: readonly PageSpan[]): Rect[] {
  const byQuarter = [0, 1, 2, 3].map((q) =>
    spans.filter((s) => !s.slant && (q === 0 ? !s.baseline : quarterOf(s) === q)).map((s) => (q === 0 ? s : spanInFrame(s, q))),
  );
  return rects.map((r) => {
    for (let q = 0; q < 4; q++) {
      if (byQuarter[q].length === 0) continue;
      const kept = keptToLine(turnedRect(r, q), byQuarter[q]);
      if (kept) return turnedRect(kept, -q);
    }
    return r;
  });
}

// One rectangle of the selection kept to the ink of its lines, all level
// (`keptToLines`); null when no span's middle lies in it.
function keptToLine(r: Rect, spans: readonly PageSpan[]): Rect | null {
  const overlaps = spans.filter((s) => s.rect.height > 0 && s.rect.x < r.x + r.width && s.rect.x + s.rect.width > r.x);
  const own = overlaps.filter((s) => {
    const middle = s.rect.y + s.rect.height / 2;
    return middle >= r.y && middle <= r.y + r.height;
  });
  if (own.length === 0) return null;
  const lowest = Math.min(...own.map((s) => s.rect.y));
  const highest = Math.max(...own.map((s) => s.rect.y));
  // The own ink: the fonts' where they give it, else the browser's.
  const ownBottom = Math.min(...own.map((s) => (s.fontMetrics ? inkOf(s).bottom : r.y)));
  const ownTop = Math.max(...own.map((s) => (s.fontMetrics ? inkOf(s).top : r.y + r.height)));
  const measured = own.every((s) => s.fontMetrics);
  let top = ownTop;
  let bottom = ownBottom;
  for (const s of overlaps) {
    const size = sizeOf(s);
    const ink = inkOf(s);
    if (s.rect.y > highest + 0.5 * size) {
      if (ink.bottom < ownTop) top = Math.min(top, measured ? (ink.bottom + ownTop) / 2 : ink.bottom);
    } else if (s.rect.y < lowest - 0.5 * size) {
      // Never into the body of the letters below (their baseline up to
      // their font's ascent), by which the redaction judges a glyph: a
      // mark covering a tenth of it would take the glyph.
      const body = s.rect.y + (s.fontMetrics ? s.fontMetrics.ascent : ASCENT_EM) * size;
      if (ink.top > ownBottom) bottom = Math.max(bottom, measured ? Math.max((ink.top + ownBottom) / 2, body) : ink.top);
    }
  }
  // Lines packed tighter than their ink: the browser's rectangle stays.
  if (!(top > bottom) || top <= lowest || bottom >= Math.max(...own.map((s) => s.rect.y + s.rect.height))) return r;
  return { x: r.x, y: bottom, width: r.width, height: top - bottom };
}

// Client rectangles of the window's selection in page space, relative to the
// layer; with the layer's spans, the selection's ends where it lies on a slant.
export function selectionInPageSpace(selection: Selection, layer: HTMLElement, zoom: number, pageHeight: number, spans?: readonly PageSpan[]): SelectionPopup | null {
  if (selection.isCollapsed || selection.rangeCount === 0) return null;
  const text = readingText(selection.toString());
  if (text.trim() === '') return null;
  const origin = layer.getBoundingClientRect();
  const client: DOMRect[] = [];
  for (let i = 0; i < selection.rangeCount; i++) {
    for (const r of Array.from(selection.getRangeAt(i).getClientRects())) if (r.width > 1 && r.height > 1) client.push(r);
  }
  if (client.length === 0) return null;
  const rel = client.map((r) => ({ left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height }));
  const inPage = rel.map((r) => ({ x: r.left / zoom, width: r.width / zoom, height: r.height / zoom, y: pageHeight - r.top / zoom - r.height / zoom }));
  const rects = spans ? keptToLines(inPage, spans) : inPage;
  // The whole selection's extent, which the toolbar keeps clear of: on a
  // page turned a quarter the lines run down the page, and the first and
  // last rectangles (the start of the first line, the end of the last) need
  // not reach as far down as a longer line between or before them.
  const left = Math.min(...rel.map((r) => r.left));
  const right = Math.max(...rel.map((r) => r.left + r.width));
  const top = Math.min(...rel.map((r) => r.top));
  const bottom = Math.max(...rel.map((r) => r.top + r.height));
  const ends = spans ? selectionEnds(selection.getRangeAt(0), layer, spans) : undefined;
  return {
    text,
    rects,
    ...(ends ? { ends } : {}),
    anchor: { top, bottom, left, width: right - left },
  };
}

// The text layer's first page pays for what the web view does once: making
// the canvas context, looking up each family the layer's spans fall back to
// at the measuring size, and compiling the code that lays out a layer. These
// steps do it ahead, each small enough to run in idle time while the page's
// image and text are still on their way; the first asks for the installed
// families, so that spans name only fonts the system has (`layerFontFamily`).
// A step that hands its work to a worker answers when that work is done.
export function textLayerWarmSteps(): (() => void | Promise<void>)[] {
  const installedFamilies = () => {
    if (!inNativeShell()) return;
    return systemFonts({ quiet: true }).then(
      (list) => noteInstalledFamilies(list.map((f) => f.family)),
      () => undefined,
    );
  };
  // A page's worth of spans, so the markup code runs hot.
  const markup = () => {
    const sample: PageSpan[] = Array.from({ length: 300 }, (_s, i) => ({ text: `Line ${i} & <text>`, rect: { x: 72 + (i % 3) * 100, y: 700 - 2 * i, width: 90, height: 12 }, fontSize: 12, fontName: i % 2 ? 'Sample-Roman' : undefined }));
    layerMarkup(sample, 792, 1, sample.map((span) => layerFontFamily(span.fontName)), sample.map(() => 0.5));
  };
  return [installedFamilies, ...FALLBACK_FAMILIES.map((family) => () => warmFamily(family)), markup];
}

const finite = (v: number) => (Number.isFinite(v) ? v : 0);
// Two decimals of a CSS pixel and five of a stretch lie below what the
// screen can show; longer numbers only lengthen the markup the browser parses.
const px = (v: number) => Math.round(finite(v) * 100) / 100;
const fontPx = (span: PageSpan, zoom: number) => px(Math.max(0, span.fontSize * zoom)) || 1;

// A stretch that would move the span's end by less than a tenth of a pixel is
// left out: most spans of a page come out so, and a transform is the dearest
// declaration for the browser to parse.
const STRETCH_SLACK_PX = 0.1;

function stretchOf(span: PageSpan, zoom: number, unitWidth: number | undefined): string {
  const natural = (unitWidth ?? 0) * fontPx(span, zoom);
  const wanted = span.rect.width * zoom;
  const scale = wanted / natural;
  if (!(natural > 0) || !Number.isFinite(scale) || Math.abs(wanted - natural) < STRETCH_SLACK_PX) return '';
  return `scaleX(${Math.round(scale * 1e5) / 1e5})`;
}

// From the start of a render to the spans stretched, for the benchmark; only
// layers that have spans to lay out count.
export const textLayerRenderTimes: number[] = [];
// Beside each of those times, where it went, for the benchmark's slowest pages.
export interface TextLayerRenderPhases {
  spans: number;
  measureMs: number;
  markupMs: number;
  replaced: boolean; // the elements made anew (else re-placed at another zoom)
}
export const textLayerRenderPhases: TextLayerRenderPhases[] = [];

const HTML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escapeHtml = (text: string) => (/[&<>"]/.test(text) ? text.replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]) : text);
// A family as a CSS value inside a declaration: a backslash or a line break
// in a font name would end the quoted name early.
const cssFamily = (family: string) => family.replace(/[\\\n\r\f]/g, ' ');

// Declarations that many spans share (a family; a font size with a height)
// as classes of one style sheet: written into every span's inline style they
// were parsed again for every span, the largest part of making a layer. A
// page names a few of each; past the limit, or where the sheet cannot take a
// rule, a span carries them inline.
const SHARED_CLASS_LIMIT = 2000;
const sharedClasses = new Map<string, string | null>();
let sharedSheet: CSSStyleSheet | null | undefined;

function sharedClass(declarations: string): string | null {
  const known = sharedClasses.get(declarations);
  if (known !== undefined) return known;
  if (sharedSheet === undefined) {
    sharedSheet = null;
    try {
      const element = document.createElement('style');
      element.dataset.owner = 'text-layer';
      document.head.appendChild(element);
      sharedSheet = element.sheet;
    } catch {
      sharedSheet = null;
    }
  }
  if (!sharedSheet || sharedClasses.size >= SHARED_CLASS_LIMIT) return null;
  let name: string | null = `ts${sharedClasses.size}`;
  try {
    sharedSheet.insertRule(`.text-layer .${name}{${declarations}}`, sharedSheet.cssRules.length);
  } catch {
    name = null;
  }
  sharedClasses.set(declarations, name);
  return name;
}

// The class, or else the inline declaration, of each family: a page's spans
// name a few families hundreds of times.
const familyLooks = new Map<string, string>();
function familyLook(family: string): string {
  let look = familyLooks.get(family);
  if (look === undefined) {
    const declaration = `font-family:${cssFamily(family)}`;
    const name = sharedClass(declaration);
    look = name ? ` ${name}` : `;${declaration}`;
    if (familyLooks.size > 1000) familyLooks.clear();
    familyLooks.set(family, look);
  }
  return look;
}

// A span's stretch, turned to its baseline's angle (`layAngle`) about the
// lower left corner of its box, where its line starts: the box then runs
// along the line and up from it one font size, as a level span's does, and
// covers the line's glyphs. CSS turns clockwise on the screen, the page's
// angles run anticlockwise.
function transformOf(span: PageSpan, zoom: number, stretch: string): string {
  const angle = Math.round(layAngle(span) * 1000) / 1000;
  if (!angle) return stretch;
  const h = px(span.rect.height * zoom);
  return `translateY(${h}px) rotate(${-angle}deg) translateY(${-h}px)${stretch ? ` ${stretch}` : ''}`;
}

// One span at the zoom: its classes, and its inline style (position and
// stretch, and what no class carries).
function spanLook(span: PageSpan, pageHeight: number, zoom: number, family: string, unitWidth: number | undefined): { classes: string; style: string } {
  const left = px(span.rect.x * zoom);
  const top = px((pageHeight - span.rect.y - span.rect.height) * zoom);
  const transform = transformOf(span, zoom, stretchOf(span, zoom, unitWidth));
  let classes = 'text-span';
  let style = `left:${left}px;top:${top}px${transform ? `;transform:${transform}` : ''}`;
  const byFamily = familyLook(family);
  if (byFamily.startsWith(' ')) classes += byFamily;
  else style += byFamily;
  const size = `font-size:${fontPx(span, zoom)}px;height:${px(span.rect.height * zoom)}px`;
  const sizeClass = sharedClass(size);
  if (sizeClass) classes += ` ${sizeClass}`;
  else style += `;${size}`;
  return { classes, style };
}

// The layer's content in one piece of markup: the browser's parser builds the
// hundreds of span elements of a page far faster than element-by-element
// calls. Between spans of one line a space (where there is a gap) keeps words
// apart in a copy; between lines a line break.
function layerMarkup(spans: PageSpan[], pageHeight: number, zoom: number, families: string[], unitWidths: number[] | null): string {
  let html = '';
  spans.forEach((span, i) => {
    // Class names are letters and digits.
    const { classes, style } = spanLook(span, pageHeight, zoom, families[i], unitWidths?.[i]);
    html += `<span class="${classes}" data-span-index="${i}" style="${escapeHtml(style)}">${escapeHtml(span.text)}</span>`;
    const separator = separatorAfter(span, spans[i + 1]);
    if (separator === 'space') html += '<span class="text-sep"> </span>';
    else if (separator === 'break') html += '<br>';
  });
  return html + '<div class="end-of-content"></div>';
}

// Where there is no canvas the spans are measured in the page once laid out.
function stretchFromLayout(nodes: HTMLElement[], spans: PageSpan[], zoom: number) {
  for (const node of nodes) node.style.transform = '';
  const natural = nodes.map((node) => node.offsetWidth);
  nodes.forEach((node, i) => {
    node.style.transform = transformOf(spans[i], zoom, natural[i] > 0 ? `scaleX(${(spans[i].rect.width * zoom) / natural[i]})` : '');
  });
}

export const TextLayer = memo(function TextLayer(props: TextLayerProps) {
  const { spans, pageWidth, pageHeight, zoom, editingBounds, highlightIndex, passThrough } = props;
  const layer = useRef<HTMLDivElement | null>(null);
  // The span elements, made here rather than by React: a page holds hundreds
  // of spans, and laying them out from one piece of markup keeps the layer
  // within a frame where React's element-by-element work did not.
  const built = useRef<{ spans: PageSpan[]; nodes: HTMLElement[] } | null>(null);
  const renderStarted = useRef(0);
  renderStarted.current = performance.now();
  const families = useMemo(() => spans.map((span) => layerFontFamily(span.fontName)), [spans]);
  const measureMs = useRef(0);
  const unitWidths = useMemo(() => {
    const started = performance.now();
    const widths = unitWidthsOf(spans, families);
    measureMs.current = performance.now() - started;
    return widths;
  }, [spans, families]);

  useLayoutEffect(() => {
    const el = layer.current;
    if (!el) return;
    const markupStarted = performance.now();
    const replaced = built.current?.spans !== spans;
    if (built.current?.spans === spans) {
      // Only the zoom changed: the same elements (and any selection in them) stay.
      // The read-aloud mark comes back in the effect below.
      built.current.nodes.forEach((node, i) => {
        const { classes, style } = spanLook(spans[i], pageHeight, zoom, families[i], unitWidths?.[i]);
        node.className = classes;
        node.style.cssText = style;
      });
    } else {
      el.innerHTML = layerMarkup(spans, pageHeight, zoom, families, unitWidths);
      built.current = { spans, nodes: Array.from(el.getElementsByClassName('text-span')) as HTMLElement[] };
    }
    if (!unitWidths) stretchFromLayout(built.current.nodes, spans, zoom);
    if (spans.length === 0) return;
    const done = performance.now();
    textLayerRenderTimes.push(done - renderStarted.current);
    textLayerRenderPhases.push({ spans: spans.length, measureMs: measureMs.current, markupMs: done - markupStarted, replaced });
    measureMs.current = 0;
    if (textLayerRenderTimes.length > 2000) {
      textLayerRenderTimes.splice(0, 1000);
      textLayerRenderPhases.splice(0, 1000);
    }
    const aids = (window.__folivane_test__ ??= {});
    aids.textLayerRenderTimes = textLayerRenderTimes;
    aids.textLayerRenderPhases = textLayerRenderPhases;
  }, [spans, zoom, pageHeight, families, unitWidths]);

  // The read-aloud highlight and the spans hidden under the paragraph being
  // edited, on the elements already there.
  useLayoutEffect(() => {
    built.current?.nodes.forEach((node, i) => {
      node.classList.toggle('read-highlight', i === highlightIndex);
      const hidden = editingBounds !== null && touches(spans[i].rect, editingBounds, 4);
      node.style.visibility = hidden ? 'hidden' : '';
    });
  }, [spans, zoom, highlightIndex, editingBounds]);

  // While the user drags a selection, a block behind the spans and after them
  // in document order catches the pointer over gaps, so the selection runs on
  // to the end instead of collapsing.
  const [selecting, setSelecting] = useState(false);
  // A release off the page's text (the drag ran off the page) ends the
  // selection as one over it does.
  const releaseOffLayer = useRef<(e: MouseEvent) => void>(() => undefined);
  useEffect(() => {
    if (!selecting) return;
    const end = (e: MouseEvent) => {
      // Over another page's text its layer takes the release.
      if (!(e.target instanceof Element && e.target.closest('.text-layer'))) releaseOffLayer.current(e);
      setSelecting(false);
    };
    window.addEventListener('mouseup', end);
    return () => window.removeEventListener('mouseup', end);
  }, [selecting]);

  // The pointer of that drag over no letter (the margin beside a line's end,
  // the gap between lines, off the page) puts the selection's end at the
  // nearest letter of the line under it, or of the nearest line. Left to
  // WebKitGTK, the end went after the layer's last span there, so a drag a
  // little past a line's end selected the rest of the page, and the
  // catching block counted as a selected rectangle the size of the page.
  useEffect(() => {
    if (!selecting) return;
    const move = (ev: MouseEvent) => {
      if (!(ev.buttons & 1) || !layer.current) return;
      if (focusInSpans(ev.clientX, ev.clientY)) return;
      // Handled: the web view's own drag selection would move the end again.
      if (extendToNearest(built.current?.nodes, built.current?.spans ?? [], ev.clientX, ev.clientY)) ev.preventDefault();
    };
    window.addEventListener('mousemove', move, true);
    return () => window.removeEventListener('mousemove', move, true);
  }, [selecting]);

  // A press in the gap beside a line (a few pixels left of its first word)
  // starts the selection at that line's nearest word: left to the browser,
  // the press lands in no text and the selection's start jumps to whatever
  // the layer's order puts there, lines above included. The drag then
  // follows the pointer as a press on a word would.
  const startBesideLine = (e: ReactMouseEvent) => {
    const el = layer.current;
    const nodes = built.current?.nodes;
    const selection = window.getSelection();
    if (!el || !nodes || !selection) return false;
    const anchor = nearestOnLine(nodes, spans, e.clientX, e.clientY);
    const text = anchor?.node.firstChild;
    if (!anchor || !text || text.nodeType !== Node.TEXT_NODE) return false;
    e.preventDefault();
    selection.collapse(text, anchor.atEnd ? (text.textContent ?? '').length : 0);
    const follow = (ev: MouseEvent) => {
      const at = focusInSpans(ev.clientX, ev.clientY);
      if (at) selection.extend(at.node, at.offset);
      else extendToNearest(nodes, spans, ev.clientX, ev.clientY);
    };
    const stop = () => {
      window.removeEventListener('mousemove', follow);
      window.removeEventListener('mouseup', stop);
    };
    window.addEventListener('mousemove', follow);
    window.addEventListener('mouseup', stop);
    return true;
  };

  // Where the last press went down, in client pixels, and whether on a
  // span of a slanted line.
  const pressedAt = useRef<{ x: number; y: number; onSlant: boolean } | null>(null);
  const onMouseUp = (e: Pick<MouseEvent, 'clientX' | 'clientY'>) => {
    const el = layer.current;
    const selection = window.getSelection();
    if (!el || !selection) return;
    // A release over no letter ends the selection at the nearest one, as
    // the drag did (a release may come without a move there first).
    if (selecting && !selection.isCollapsed && !focusInSpans(e.clientX, e.clientY)) extendToNearest(built.current?.nodes, built.current?.spans ?? [], e.clientX, e.clientY);
    const popup = selectionInPageSpace(selection, el, zoom, pageHeight, spans);
    // With a markup tool on, a drag from a slanted line names its text by
    // the points it went from and to: the browser's rectangles of its turned
    // spans are their upright bounds, which hold letters of the lines beside
    // it, and a drag that leaves the line's thin spans selects nothing.
    const from = pressedAt.current;
    const dragged = from !== null && Math.hypot(e.clientX - from.x, e.clientY - from.y) >= DRAG_PX;
    if (props.markupToolActive && dragged && (from.onSlant || popup?.ends)) {
      const ends = pointerEnds(el, zoom, pageHeight, from, { x: e.clientX, y: e.clientY });
      props.onTextSelection?.(popup?.rects ?? [], ends);
      selection.removeAllRanges();
      return;
    }
    if (!popup) return;
    if (props.markupToolActive) {
      props.onTextSelection?.(popup.rects, popup.ends);
      selection.removeAllRanges();
    } else props.onSelectionPopup?.(popup);
  };
  releaseOffLayer.current = onMouseUp;

  return (
    <div
      ref={layer}
      className={`text-layer${selecting ? ' selecting' : ''}${props.aboveMarks ? ' above-marks' : ''}`}
      data-testid="text-layer"
      // Passed through in edit mode but while a selection is dragged: then
      // the layer takes the pointer over the gaps and the release, as it
      // does in the other modes.
      style={{ width: pageWidth * zoom, height: pageHeight * zoom, pointerEvents: passThrough && !selecting ? 'none' : undefined }}
      onMouseUp={onMouseUp}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        const index = (e.target as HTMLElement).dataset?.spanIndex;
        pressedAt.current = { x: e.clientX, y: e.clientY, onSlant: index !== undefined && spans[Number(index)]?.slant !== undefined };
        if (index !== undefined) setSelecting(true);
        else if (e.target === layer.current && startBesideLine(e)) setSelecting(true);
      }}
    />
  );
});

// A press that moved this far before its release was a drag.
const DRAG_PX = 3;

// Two client points in page space, as selection ends.
function pointerEnds(layer: HTMLElement, zoom: number, pageHeight: number, from: { x: number; y: number }, to: { x: number; y: number }): SelectionEnds {
  const origin = layer.getBoundingClientRect();
  const page = (p: { x: number; y: number }) => [(p.x - origin.left) / zoom, pageHeight - (p.y - origin.top) / zoom];
  return [...page(from), ...page(to)] as SelectionEnds;
}

// A point seen from a span's box on the screen in the span's own
// direction (a turned span's box is turned with its line, `transformOf`):
// how far along its line the point lies before its start or past its end,
// how far off it across, and what share of the line's length from its
// start lies before the point.
function pointOnSpan(node: HTMLElement, spans: readonly PageSpan[], x: number, y: number) {
  const r = node.getBoundingClientRect();
  const span = spans[Number(node.dataset.spanIndex)];
  const quarter = span ? quarterOf(span) : 0;
  if (span && quarter === null) return pointOnTurnedBox(turnedBoxOnScreen(r, span), x, y);
  // On the screen, y runs down: a quarter turn anticlockwise reads upwards.
  const [at, start, end] = [
    [x, r.left, r.right],
    [-y, -r.bottom, -r.top],
    [-x, -r.right, -r.left],
    [y, r.top, r.bottom],
  ][quarter ?? 0];
  const [across, low, high] = (quarter ?? 0) % 2 ? [x, r.left, r.right] : [y, r.top, r.bottom];
  return {
    thickness: high - low,
    off: across < low ? low - across : across > high ? across - high : 0,
    along: at < start ? start - at : at > end ? at - end : 0,
    beforeStart: at <= start,
    pastEnd: at > end,
    atOrPastEnd: at >= end,
    share: end > start ? (at - start) / (end - start) : 0,
  };
}

// The box of a span laid at an angle between quarter turns, on the screen:
// the start of its line (the box's lower left corner, which the layer turns
// it about), the unit directions along its line and up from it, its length
// and its height. The browser gives only the upright bounds of the turned
// box; the box is the one of the span's own proportions turned to its
// angle that fills them. Those bounds, taken for the box, reach over the
// lines beside a slanted one: a press or a drag beside one of them found a
// letter of the slanted line, or no line at all.
function turnedBoxOnScreen(bounds: { left: number; top: number; width: number }, span: PageSpan) {
  const angle = (layAngle(span) * Math.PI) / 180;
  const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
  // On the screen y runs down: the page's anticlockwise turn is clockwise.
  const along: [number, number] = [cos, -sin];
  const up: [number, number] = [-sin, -cos];
  const scale = bounds.width / (span.rect.width * Math.abs(cos) + span.rect.height * Math.abs(sin)) || 0;
  const [length, height] = [span.rect.width * scale, span.rect.height * scale];
  const corners = [
    [0, 0],
    [length * along[0], length * along[1]],
    [height * up[0], height * up[1]],
    [length * along[0] + height * up[0], length * along[1] + height * up[1]],
  ];
  const start: [number, number] = [bounds.left - Math.min(...corners.map((c) => c[0])), bounds.top - Math.min(...corners.map((c) => c[1]))];
  return { start, along, up, length, height };
}

function pointOnTurnedBox(box: ReturnType<typeof turnedBoxOnScreen>, x: number, y: number) {
  const [dx, dy] = [x - box.start[0], y - box.start[1]];
  const at = dx * box.along[0] + dy * box.along[1];
  const across = dx * box.up[0] + dy * box.up[1];
  return {
    thickness: box.height,
    off: across < 0 ? -across : across > box.height ? across - box.height : 0,
    along: at < 0 ? -at : at > box.length ? at - box.length : 0,
    beforeStart: at <= 0,
    pastEnd: at > box.length,
    atOrPastEnd: at >= box.length,
    share: box.length > 0 ? at / box.length : 0,
  };
}

// The span whose line the point is on (the point within its height) nearest
// to it along the line, and whether the point is past its end.
function nearestOnLine(nodes: HTMLElement[], spans: readonly PageSpan[], x: number, y: number): { node: HTMLElement; atEnd: boolean } | null {
  let best: { node: HTMLElement; atEnd: boolean; distance: number } | null = null;
  for (const node of nodes) {
    const p = pointOnSpan(node, spans, x, y);
    if (p.thickness <= 0 || p.off > 0) continue;
    if (!best || p.along < best.distance) best = { node, atEnd: p.pastEnd, distance: p.along };
  }
  return best && { node: best.node, atEnd: best.atEnd };
}

// The text position under a point when it lies in a span of a page's text
// (this page's, or another's the drag went on to).
function focusInSpans(x: number, y: number): { node: Node; offset: number } | null {
  const at = caretAt(x, y);
  const owner = at && (at.node.nodeType === Node.TEXT_NODE ? at.node.parentElement : (at.node as Element));
  return owner?.closest?.('.text-layer [data-span-index]') ? at : null;
}

// Moves the selection's end to the letter of the spans nearest to a point:
// on the line under it when there is one (the start of a span the point is
// before, the end of one it is past, each in the span's own direction),
// else on the nearest line beside it. False when there is no span or no
// selection to move.
function extendToNearest(nodes: HTMLElement[] | undefined, spans: readonly PageSpan[], x: number, y: number): boolean {
  const selection = window.getSelection();
  if (!nodes || nodes.length === 0 || !selection || selection.rangeCount === 0) return false;
  let best: { node: HTMLElement; at: ReturnType<typeof pointOnSpan> } | null = null;
  for (const node of nodes) {
    const at = pointOnSpan(node, spans, x, y);
    if (at.thickness <= 0) continue;
    if (!best || at.off < best.at.off || (at.off === best.at.off && at.along < best.at.along)) best = { node, at };
  }
  const text = best?.node.firstChild;
  if (!best || !text || text.nodeType !== Node.TEXT_NODE) return false;
  const length = (text.textContent ?? '').length;
  const { at } = best;
  const offset = at.beforeStart ? 0 : at.atOrPastEnd ? length : Math.round(at.share * length);
  selection.extend(text, offset);
  return true;
}

// The text position under a point, as the browser offers it.
function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as Document & {
    caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
    caretRangeFromPoint?(x: number, y: number): Range | null;
  };
  const position = doc.caretPositionFromPoint?.(x, y);
  if (position) return { node: position.offsetNode, offset: position.offset };
  const range = doc.caretRangeFromPoint?.(x, y);
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

// Drops the page-text selection when the page changes under it. Not while a
// field has the keyboard: in WebKitGTK a focused field's caret is the
// document's selection, and clearing it leaves the field focused but deaf, so
// a search that moved to another page mid-typing lost every later key.
export function clearPageSelection(): void {
  if (isEditableTarget(document.activeElement)) return;
  window.getSelection?.()?.removeAllRanges();
}

// Ctrl/Cmd+A: from the start of the first span of the first text layer to the
// end of the last span of the last one.
export function selectAllPageText(within: ParentNode = document): boolean {
  const layer = within.querySelector<HTMLElement>('.text-layer');
  const all = layer ? layer.querySelectorAll('[data-span-index]') : [];
  const first = all[0];
  const last = all[all.length - 1];
  const selection = window.getSelection();
  if (!first || !last || !selection) return false;
  const range = document.createRange();
  range.setStartBefore(first);
  range.setEndAfter(last);
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}
