import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { measureRuns, type WidthAnswer, type WidthRequest } from './spanWidthWorker';
import type { Rect } from '../../engine/types';
import { buildTextStructure, type PageSpan } from './structure';
import type { TextEditing } from '../edit/useTextEditing';
import { keyRows } from '../keys/keyRows';
import { PageTextOverlay } from './PageTextOverlay';
import type { PageText } from './usePageText';
import { glyphMiddle, keptToLines, selectionEnds, TextLayer, type TextLayerProps } from './TextLayer';

afterEach(cleanup);

const span = (text: string, x: number, y: number, fontName?: string): PageSpan => ({ text, rect: { x, y, width: 40, height: 10 }, fontSize: 10, fontName });

const base: TextLayerProps = { spans: [], pageWidth: 200, pageHeight: 100, zoom: 2, editingBounds: null, highlightIndex: -1, passThrough: false };

const spansOf = (container: HTMLElement) => Array.from(container.querySelectorAll<HTMLElement>('[data-span-index]'));
// The family a span is laid out in, from its class's rule or its own style.
const familyOf = (node: HTMLElement) => getComputedStyle(node).fontFamily;

describe('TextLayer', () => {
  it('places each span at x × zoom and (height − y − h) × zoom, with its font, and keeps words and lines apart', () => {
    const spans = [span('Total', 10, 80, 'ABCDEF+Calibri'), span('42', 60, 80), span('Next line', 10, 60, 'Times-Roman')];
    const { container } = render(<TextLayer {...base} spans={spans} />);
    const nodes = spansOf(container);
    expect(nodes.map((n) => n.textContent)).toEqual(['Total', '42', 'Next line']);
    const look = getComputedStyle(nodes[0]);
    expect([look.left, look.top, look.height, look.fontSize]).toEqual(['20px', '20px', '20px', '20px']);
    expect(familyOf(nodes[0])).toContain('Calibri');
    expect(familyOf(nodes[1])).toContain('system-ui');
    expect(familyOf(nodes[2])).toContain('Times New Roman');
    // A gap on one line becomes a space, a new line a line break: what a copy gives.
    expect(container.querySelector('[data-testid="text-layer"]')!.textContent).toBe('Total 42Next line');
    expect(nodes[1].nextElementSibling?.tagName).toBe('BR');
  });

  it('shows text and font names that look like markup or style rules as they are', () => {
    const spans = [span('<img src=x onerror="alert(1)"> & more', 10, 80, 'Evil"><b>x</b>\\'), span('a < b', 10, 60, 'Evil"}.text-layer{display:none}')];
    const { container } = render(<TextLayer {...base} spans={spans} />);
    expect(container.querySelector('img, b')).toBeNull();
    // A font name cannot end its family's rule and style the page.
    expect(getComputedStyle(container.querySelector('[data-testid="text-layer"]')!).display).not.toBe('none');
    expect(familyOf(spansOf(container)[1])).toContain('Evil');
    expect(spansOf(container).map((n) => n.textContent)).toEqual(['<img src=x onerror="alert(1)"> & more', 'a < b']);
  });

  it('lays a span whose baseline runs another way along it, turned about the start of its line, a slanted one too', () => {
    const spans: PageSpan[] = [
      { ...span('Up', 10, 20), baseline: 90 },
      { ...span('Down', 60, 80), baseline: -90 },
      { ...span('Level', 10, 50) },
      { ...span('Slant', 100, 50), baseline: 30, slant: { angle: 30, glyphs: [] } },
    ];
    const { container } = render(<TextLayer {...base} spans={spans} />);
    expect(spansOf(container).map((n) => n.style.transform)).toEqual([
      'translateY(20px) rotate(-90deg) translateY(-20px)',
      'translateY(20px) rotate(90deg) translateY(-20px)',
      '',
      'translateY(20px) rotate(-30deg) translateY(-20px)',
    ]);
  });

  it('reads text set along a curve, a glyph a span each turned a little further, as one line of a copy', () => {
    // "along" turning from 8 to -24 degrees, each glyph where the one before
    // ends (its level glyph among them); "code" level a word space after
    // it; then glyphs turned a right angle apart, and a line below.
    const curve = [8, 0, -8, -16, -24];
    let [x, y] = [20, 50];
    const spans: PageSpan[] = Array.from('along', (c, i) => {
      const angle = curve[i];
      const s: PageSpan = { text: c, rect: { x, y, width: 6, height: 10 }, fontSize: 10, ...(angle ? { baseline: angle, slant: { angle, glyphs: [{ x, y, width: 6 }] } } : {}) };
      x += 6 * Math.cos((angle * Math.PI) / 180);
      y += 6 * Math.sin((angle * Math.PI) / 180);
      return s;
    });
    spans.push({ ...span('code', x + 3, y), rect: { x: x + 3, y, width: 24, height: 10 } });
    spans.push({ text: 'Z', rect: { x: 100, y: 50, width: 6, height: 10 }, fontSize: 10, baseline: -24 }, { text: 'Y', rect: { x: 106, y: 50, width: 6, height: 10 }, fontSize: 10, baseline: 66 });
    spans.push({ text: 'W', rect: { x: 112, y: 30, width: 6, height: 10 }, fontSize: 10, baseline: 60 });
    const { container } = render(<TextLayer {...base} spans={spans} />);
    const layer = container.querySelector('[data-testid="text-layer"]')!;
    expect(layer.textContent).toBe('along codeZYW');
    expect(Array.from(layer.children).map((n) => (n.tagName === 'BR' ? '|' : n.textContent)).join('')).toBe('along code|Z|Y|W');
  });

  it('moves the same elements on a zoom change, and marks the read-aloud span and the spans under the edited paragraph', () => {
    const spans = [span('One', 10, 80), span('Two', 10, 20)];
    const { container, rerender } = render(<TextLayer {...base} spans={spans} highlightIndex={1} />);
    const before = spansOf(container);
    expect(before.map((n) => n.classList.contains('read-highlight'))).toEqual([false, true]);
    rerender(<TextLayer {...base} spans={spans} zoom={1} highlightIndex={-1} editingBounds={{ x: 0, y: 75, width: 100, height: 20 }} />);
    const after = spansOf(container);
    expect(after[0]).toBe(before[0]);
    expect([getComputedStyle(after[0]).left, getComputedStyle(after[0]).fontSize, getComputedStyle(after[0]).height]).toEqual(['10px', '10px', '10px']);
    expect(after.map((n) => n.classList.contains('read-highlight'))).toEqual([false, false]);
    expect(after.map((n) => n.style.visibility)).toEqual(['hidden', '']);
  });
});

describe('the ends of a selection on a slanted line', () => {
  const r = Math.SQRT1_2;
  // Two lines at 45 degrees, 16 pt apart across them, as the core sends
  // them: spans of a few glyphs, each glyph's start and width on its line.
  const slanted = (text: string, u: number, v: number): PageSpan => {
    const glyphs = Array.from(text, (_c, i) => ({ x: 100 + (u + 8 * i - v) * r, y: 100 + (u + 8 * i + v) * r, width: 8 }));
    return { text, rect: { x: glyphs[0].x, y: glyphs[0].y, width: 20, height: 10 }, fontSize: 10, slant: { angle: 45, glyphs } };
  };
  // Where a page point lies along the lines and across them.
  const frame = ([x, y]: [number, number]) => [((x - 100 + y - 100) * r), ((y - 100 - (x - 100)) * r)].map((n) => Math.round(n * 10) / 10);

  it('puts a glyph middle half its width along its line and a third of the size up from it', () => {
    const span = slanted('abc', 40, 0);
    expect(frame(glyphMiddle(span, 1))).toEqual([52, 3]);
    // Without a start for each character: a share of the glyphs' length.
    expect(frame(glyphMiddle({ ...span, text: 'abcd' }, 3))).toEqual([61, 3]);
    // Upright: from the character boxes, on the span's baseline.
    expect(glyphMiddle({ text: 'ab', rect: { x: 10, y: 50, width: 12, height: 10 }, fontSize: 10, charBounds: [{ x: 10, width: 5 }, { x: 15, width: 7 }] }, 1)).toEqual([18.5, 53]);
  });

  it('names the first and last selected glyphs when a selected span is slanted, and nothing for level text', () => {
    const spans = [slanted('see', 0, 16), slanted('QX7', 30, 0), slanted('SEC', 54, 0), slanted('ok', 78, 0), slanted('the', 30, -16)];
    const { container } = render(<TextLayer {...base} spans={spans} pageHeight={400} />);
    const layer = container.querySelector<HTMLElement>('[data-testid="text-layer"]')!;
    const text = (i: number) => spansOf(container)[i].firstChild!;
    const range = document.createRange();
    // From "X" of "QX7" to "E" of "SEC", over the spans between them.
    range.setStart(text(1), 1);
    range.setEnd(text(2), 2);
    const ends = selectionEnds(range, layer, spans)!;
    expect([frame([ends[0], ends[1]]), frame([ends[2], ends[3]])]).toEqual([
      [42, 3],
      [66, 3],
    ]);
    // A range ending at the start of a span ends with the span before it.
    range.setEnd(text(3), 0);
    expect(frame([selectionEnds(range, layer, spans)![2], selectionEnds(range, layer, spans)![3]])).toEqual([74, 3]);
    const level = [span('Total', 10, 80), span('42', 60, 80)];
    const { container: other } = render(<TextLayer {...base} spans={level} />);
    const flat = document.createRange();
    flat.selectNodeContents(other.querySelector('[data-testid="text-layer"]')!);
    expect(selectionEnds(flat, other.querySelector<HTMLElement>('[data-testid="text-layer"]')!, level)).toBeUndefined();
  });

  it('names the text of a drag from a slanted span with a markup tool on by the points it went from and to, whatever the browser selected', () => {
    const spans = [slanted('QX7', 30, 0), span('Level', 10, 20)];
    const onTextSelection = vi.fn();
    const { container } = render(<TextLayer {...base} spans={spans} pageHeight={400} markupToolActive onTextSelection={onTextSelection} />);
    const [turned, level] = spansOf(container);
    const layer = container.querySelector('[data-testid="text-layer"]')!;
    // Pixels at zoom 2 from the layer's corner: page points (x / 2, 400 - y / 2).
    fireEvent.mouseDown(turned, { button: 0, clientX: 300, clientY: 500 });
    fireEvent.mouseUp(layer, { clientX: 340, clientY: 460 });
    expect(onTextSelection).toHaveBeenCalledTimes(1);
    expect(onTextSelection.mock.calls[0][1]).toEqual([150, 150, 170, 170]);
    // A press without a move, or a drag from level text, selects nothing here.
    fireEvent.mouseDown(turned, { button: 0, clientX: 300, clientY: 500 });
    fireEvent.mouseUp(layer, { clientX: 301, clientY: 500 });
    fireEvent.mouseDown(level, { button: 0, clientX: 30, clientY: 750 });
    fireEvent.mouseUp(layer, { clientX: 80, clientY: 750 });
    expect(onTextSelection).toHaveBeenCalledTimes(1);
  });

  // A line slanted 30 degrees from (100, 120), 200 points long, rising past
  // the line above it, which starts where it does; a level line below. At
  // zoom 1 on a page 300 high, a page point (x, y) is the client pixel
  // (x, 300 - y).
  const slope = { ...span('Slanted words run up here', 100, 120), rect: { x: 100, y: 120, width: 200, height: 12 }, fontSize: 12, baseline: 30, slant: { angle: 30, glyphs: [] } };
  const above = { ...span('Above the slope', 100, 200), rect: { x: 100, y: 200, width: 120, height: 10 } };
  const below = { ...span('Below the slope', 100, 90), rect: { x: 100, y: 90, width: 120, height: 10 } };
  // What the browser gives for a span's box: its upright bounds on the
  // screen, those of the turned box for a turned span.
  const boundsOnScreen = (s: PageSpan) => {
    const a = ((s.baseline ?? 0) * Math.PI) / 180;
    const corners = [0, 1].flatMap((i) => [0, 1].map((j) => [s.rect.x + i * s.rect.width * Math.cos(a) - j * s.rect.height * Math.sin(a), s.rect.y + i * s.rect.width * Math.sin(a) + j * s.rect.height * Math.cos(a)]));
    const [left, right] = [Math.min(...corners.map((c) => c[0])), Math.max(...corners.map((c) => c[0]))];
    const [top, bottom] = [300 - Math.max(...corners.map((c) => c[1])), 300 - Math.min(...corners.map((c) => c[1]))];
    return { left, right, top, bottom, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => ({}) } as DOMRect;
  };
  // Where the selection's end is: the span's text and the offset in it.
  const focusOf = () => {
    const selection = window.getSelection()!;
    return [selection.focusNode?.textContent, selection.focusOffset];
  };

  it.each([
    // Left of the line above, within its height: inside the slanted line's
    // upright bounds, which took the press for that line's start.
    ['a press beside the line above the slope starts at that line', 'press', [96, 205], ['Above the slope', 0]],
    // Before the slanted line's start on its way, a fifth of its height up:
    // below the lowest corner of its upright bounds, so no line was found.
    ['a press beside the start of the slope starts at its first letter', 'press', [100 - 6 * Math.cos(Math.PI / 6) - 2.4 * Math.sin(Math.PI / 6), 120 - 6 * Math.sin(Math.PI / 6) + 2.4 * Math.cos(Math.PI / 6)], ['Slanted words run up here', 0]],
    // Below the line above, far above the slanted line's words but inside
    // their upright bounds: the end went into the slanted line.
    ['a drag off the letters ends on the nearer line above', 'drag', [110, 180], ['Above the slope', 1]],
    // Just past the slanted line's far end, along it.
    ['a drag past the far end of the slope ends after its last letter', 'drag', [100 + 206 * Math.cos(Math.PI / 6) - 5, 120 + 206 * Math.sin(Math.PI / 6) + 6], ['Slanted words run up here', 25]],
  ] as const)('%s, judged by the slanted line\'s own turned box', (_name, kind, [x, y], want) => {
    const spans = [above, slope, below];
    const { container } = render(<TextLayer {...base} spans={spans} pageWidth={400} pageHeight={300} zoom={1} />);
    const nodes = spansOf(container);
    nodes.forEach((node, i) => (node.getBoundingClientRect = () => boundsOnScreen(spans[i])));
    const layer = container.querySelector<HTMLElement>('[data-testid="text-layer"]')!;
    if (kind === 'press') {
      fireEvent.mouseDown(layer, { button: 0, clientX: x, clientY: 300 - y });
    } else {
      // A press on the line below's start, which the browser puts the selection at.
      fireEvent.mouseDown(nodes[2], { button: 0, clientX: 101, clientY: 205 });
      window.getSelection()!.collapse(nodes[2].firstChild!, 0);
      fireEvent.mouseMove(window, { buttons: 1, clientX: x, clientY: 300 - y });
    }
    expect(focusOf()).toEqual(want);
    // The release ends the drag (jsdom gives a range no rectangles to look at).
    window.getSelection()!.removeAllRanges();
    fireEvent.mouseUp(window, { clientX: x, clientY: 300 - y });
  });
});

describe('TextLayer with widths measured ahead', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('stretches each span from its left edge to its width on the page, and leaves out a stretch of less than a tenth of a pixel', async () => {
    // A measuring worker whose text metrics give 7 px per character at the measuring size.
    class Measurer {
      onmessage: ((event: MessageEvent<WidthAnswer>) => void) | null = null;
      postMessage(request: WidthRequest) {
        const widths = measureRuns({ font: '', measureText: (text) => ({ width: 7 * text.length }) }, request.runs);
        queueMicrotask(() => this.onmessage?.({ data: { id: request.id, widths } } as MessageEvent<WidthAnswer>));
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', Measurer);
    vi.stubGlobal('OffscreenCanvas', class {});
    vi.resetModules();
    const { measureLayerAhead } = await import('./spanWidths');
    const { TextLayer: FreshLayer } = await import('./TextLayer');
    // Ten characters at 10 pt and zoom 2 are 14 px wide in their font.
    const tenWide = (width: number, y: number): PageSpan => ({ text: 'x'.repeat(10), rect: { x: 10, y, width, height: 10 }, fontSize: 10 });
    const spans = [tenWide(7, 80), tenWide(7.04, 60), tenWide(7.1, 40), tenWide(14, 20)];
    await measureLayerAhead(spans);
    const { container } = render(<FreshLayer {...base} spans={spans} />);
    expect(spansOf(container).map((n) => n.style.transform)).toEqual(['', '', 'scaleX(1.01429)', 'scaleX(2)']);
  });
});

// Three lines of 12 pt type 13.4 pt apart, as in a printed manual: the web
// view's rectangle of a run on the middle line reaches 446.01, past the
// descenders of the line above (down to 444.2).
describe('the rectangles of a selection between close lines', () => {
  const line = (y: number, x = 90, width = 430): PageSpan => ({ text: 'login requests, a change', rect: { x, y, width, height: 12 }, fontSize: 12 });
  const lines = [line(447.4), line(434.0), line(420.6)];
  const selected = { x: 90, y: 433.19, width: 236, height: 12.82 };

  it.each([
    ['keeps off the ink of the line above', lines, selected, { y: 433.19, top: 443.8 }],
    ['keeps off the ink of the line below', lines, { ...selected, y: 428, height: 18 }, { y: 430.2, top: 443.8 }],
    ['stays as it is on a line alone', [line(434.0)], selected, { y: 433.19, top: 446.01 }],
    ['stays as it is beside a line that lies elsewhere', [line(447.4, 400, 100), line(434.0)], selected, { y: 433.19, top: 446.01 }],
    ['stays as it is where the lines lie tighter than their ink', [line(436), line(434.0)], selected, { y: 433.19, top: 446.01 }],
  ])('%s', (_name, spans, rect, want) => {
    const [kept] = keptToLines([rect], spans);
    expect(kept.x).toBe(rect.x);
    expect(kept.width).toBe(rect.width);
    expect(kept.y).toBeCloseTo(want.y, 6);
    expect(kept.y + kept.height).toBeCloseTo(want.top, 6);
  });

  it('leaves every rectangle meeting the box of the text it covers', () => {
    const rects = keptToLines([selected, { x: 90, y: 419.79, width: 100, height: 12.82 }], lines);
    expect(rects.map((r) => [r.y < 446 && r.y + r.height > 434, r.y < 432.6 && r.y + r.height > 420.6])).toEqual([
      [true, false],
      [false, true],
    ]);
    expect(rects[0].y + rects[0].height).toBeLessThan(444.2);
  });
});

// The same lines where the core gives the fonts' ascent and descent: the web
// view's rectangle (433.19 up) stops above the descenders of g and q, which
// reach 2.64 pt below the baseline in Helvetica. The box reaches a twentieth
// of the size past the font's declared descent and ascent.
describe('the rectangles of a selection where the fonts give their ascent and descent', () => {
  const helvetica = { ascent: 0.718, descent: -0.207 };
  const dejaVu = { ascent: 0.928, descent: -0.236 };
  const line = (y: number, fontMetrics?: PageSpan['fontMetrics'], x = 90, width = 430): PageSpan => ({ text: 'login requests, a change', rect: { x, y, width, height: 12 }, fontSize: 12, ...(fontMetrics ? { fontMetrics } : {}) });
  const browserRect = (baseline: number) => ({ x: 90, y: baseline - 0.81, width: 236, height: 12.82 });

  it.each([
    ['runs from below the descent to above the ascent on a line alone', [line(434, helvetica)], { y: 430.916, top: 443.216 }],
    ['keeps its full height between lines set wider than their ink', [line(447.4, helvetica), line(434, helvetica), line(420.6, helvetica)], { y: 430.916, top: 443.216 }],
    ['keeps its full height beside lines whose fonts give nothing', [line(447.4), line(434, helvetica), line(420.6)], { y: 430.916, top: 443.216 }],
    // 12 pt on 12: the descenders of the line above reach 442.57 and the
    // ascent of this one 445.74, so the two meet at 444.15; the letters of
    // the line below reach 433.14, where the box stops.
    ['meets the line above halfway and stops at the letters of the line below where their ink overlaps', [line(446, dejaVu), line(434, dejaVu), line(422, dejaVu)], { y: 433.136, top: 444.152 }],
  ])('%s', (_name, spans, want) => {
    const rect = browserRect(434);
    const [kept] = keptToLines([rect], spans);
    expect(kept.x).toBe(rect.x);
    expect(kept.width).toBe(rect.width);
    expect(kept.y).toBeCloseTo(want.y, 6);
    expect(kept.y + kept.height).toBeCloseTo(want.top, 6);
  });

  // The page turned about its origin a quarter anticlockwise `q` times,
  // with the lines on it: their baselines then run at 90 q degrees.
  const turned = (r: Rect, q: number): Rect => {
    let out = r;
    for (let i = 0; i < q; i++) out = { x: -out.y - out.height, y: out.x, width: out.height, height: out.width };
    return out;
  };
  const turnedLine = (s: PageSpan, q: number): PageSpan => {
    const start = turned({ x: s.rect.x, y: s.rect.y, width: 0, height: 0 }, q);
    return { ...s, rect: { ...s.rect, x: start.x, y: start.y }, baseline: [0, 90, 180, -90][q] };
  };

  it.each([
    ['a quarter anticlockwise', 1],
    ['a half turn', 2],
    ['a quarter clockwise', 3],
  ])('follows the same rule across lines turned %s', (_name, q) => {
    const lines = [line(446, dejaVu), line(434, dejaVu), line(422, dejaVu)].map((s) => turnedLine(s, q));
    const [kept] = keptToLines([turned(browserRect(434), q)], lines);
    const back = turned(kept, 4 - q);
    expect(back.x).toBeCloseTo(90, 6);
    expect(back.width).toBeCloseTo(236, 6);
    expect(back.y).toBeCloseTo(433.136, 6);
    expect(back.y + back.height).toBeCloseTo(444.152, 6);
  });

  it('gives adjacent lines boxes that do not overlap, each over its own baseline', () => {
    for (const [metrics, gap] of [
      [dejaVu, 12],
      [helvetica, 10],
      [dejaVu, 13.4],
    ] as const) {
      const baselines = [434 + gap, 434, 434 - gap];
      const lines = baselines.map((y) => line(y, metrics));
      const boxes = keptToLines(baselines.map(browserRect), lines);
      boxes.forEach((box, i) => {
        expect(box.y).toBeLessThanOrEqual(baselines[i]);
        expect(box.y + box.height).toBeGreaterThan(baselines[i] + 0.5 * 12);
        if (i > 0) expect(boxes[i - 1].y).toBeGreaterThanOrEqual(box.y + box.height - 1e-9);
        // Not into the letters of the line below.
        if (i + 1 < baselines.length) expect(box.y).toBeGreaterThanOrEqual(baselines[i + 1] + metrics.ascent * 12 - 1e-9);
      });
    }
  });
});

// Select All while the page's text is still on its way (the store holds no
// text for the page yet): the text is selected once it comes, unless the
// user did something else meanwhile.
describe('Select All before the page text has come', () => {
  const editing = { selectedTextTarget: null, editingTextTargetId: null, handleDraftCancel: vi.fn(), handleEditEntry: vi.fn(), handleTextTargetSelect: vi.fn() } as unknown as TextEditing;
  const overlay = (pageIndex: number, pageText: PageText) => (
    <PageTextOverlay
      pageIndex={pageIndex}
      pageWidth={200}
      pageHeight={100}
      zoom={1}
      mode="read"
      annotationTool={null}
      pageText={pageText}
      editing={editing}
      searchHighlights={[]}
      activeSearchHighlight={-1}
      readHighlightIndex={-1}
    />
  );
  const ctrlA = () => fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
  const menuSelectAll = () => keyRows().text?.selectAll();
  afterEach(() => window.getSelection()?.removeAllRanges());

  it.each([
    ['Ctrl+A, then the text comes: it is selected', ctrlA, null, 'Total 42'],
    ["the menu's Select All, then the text comes: it is selected", menuSelectAll, null, 'Total 42'],
    ['Ctrl+A, then Escape: nothing is selected', ctrlA, () => fireEvent.keyDown(window, { key: 'Escape' }), ''],
    ['Ctrl+A, then a press on the page: nothing is selected', ctrlA, () => fireEvent.mouseDown(document.body), ''],
    ['Ctrl+A, then another page: its text is not selected', ctrlA, 'page', ''],
  ] as const)('%s', (_case, ask, meanwhile, selected) => {
    const spans = [span('Total', 10, 80), span('42', 60, 80)];
    const { rerender } = render(overlay(0, { pageIndex: 0, spans: [], structure: null }));
    act(() => void ask());
    expect(window.getSelection()?.toString()).toBe('');
    let page = 0;
    if (meanwhile === 'page') {
      page = 1;
      rerender(overlay(1, { pageIndex: 1, spans: [], structure: null }));
    } else if (meanwhile) meanwhile();
    rerender(overlay(page, { pageIndex: page, spans, structure: buildTextStructure(spans, page) }));
    expect(window.getSelection()?.toString()).toBe(selected);
  });
});
