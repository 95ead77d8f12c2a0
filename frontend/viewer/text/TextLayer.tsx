// Transparent, selectable text laid exactly over the page image, so the web
// view's own selection and copy work on the page.
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Rect } from '../../engine/types';
import { cssFontFamily } from './fontFamily';
import type { PageSpan } from './structure';

export interface SelectionPopup {
  text: string;
  rects: Rect[]; // page space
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
  onTextSelection?(rects: Rect[]): void;
  onSelectionPopup?(popup: SelectionPopup): void;
  markupToolActive?: boolean;
}

const touches = (a: Rect, b: Rect, tolerance: number) =>
  a.x <= b.x + b.width + tolerance && a.x + a.width >= b.x - tolerance && a.y <= b.y + b.height + tolerance && a.y + a.height >= b.y - tolerance;

// Whether the next span continues on the same line: then a space (when there
// is a gap) keeps words apart in a copy; else a line break.
function separatorAfter(span: PageSpan, next: PageSpan | undefined): 'space' | 'break' | null {
  if (!next) return null;
  const size = Math.max(1, span.fontSize || span.rect.height || 1);
  const sameLine = Math.abs(next.rect.y - span.rect.y) < size * 0.5 && next.rect.x >= span.rect.x;
  if (!sameLine) return 'break';
  if (/\s$/.test(span.text) || /^\s/.test(next.text)) return null;
  return next.rect.x - (span.rect.x + span.rect.width) > size * 0.15 ? 'space' : null;
}

// Client rectangles of the window's selection in page space, relative to the layer.
export function selectionInPageSpace(selection: Selection, layer: HTMLElement, zoom: number, pageHeight: number): SelectionPopup | null {
  if (selection.isCollapsed || selection.rangeCount === 0) return null;
  const text = selection.toString();
  if (text.trim() === '') return null;
  const origin = layer.getBoundingClientRect();
  const client: DOMRect[] = [];
  for (let i = 0; i < selection.rangeCount; i++) {
    for (const r of Array.from(selection.getRangeAt(i).getClientRects())) if (r.width > 1 && r.height > 1) client.push(r);
  }
  if (client.length === 0) return null;
  const rel = client.map((r) => ({ left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height }));
  const rects = rel.map((r) => ({ x: r.left / zoom, width: r.width / zoom, height: r.height / zoom, y: pageHeight - r.top / zoom - r.height / zoom }));
  const first = rel[0];
  const last = rel[rel.length - 1];
  const left = Math.min(...rel.map((r) => r.left));
  const right = Math.max(...rel.map((r) => r.left + r.width));
  return {
    text,
    rects,
    anchor: { top: Math.min(first.top, last.top), bottom: Math.max(first.top + first.height, last.top + last.height), left, width: right - left },
  };
}

let metrics: CanvasRenderingContext2D | null | undefined;
function metricsContext(): CanvasRenderingContext2D | null {
  if (metrics !== undefined) return metrics;
  metrics = null;
  try {
    if (!/jsdom/i.test(navigator.userAgent)) metrics = document.createElement('canvas').getContext('2d');
  } catch {
    metrics = null;
  }
  return metrics;
}

// The horizontal scale that stretches each span to its width on the page, so
// selections match the image, from the canvas's text metrics in the span's
// own font: computed with the render, so the spans are created stretched and
// nothing reads or writes the layout of the page afterwards. Null where there
// is no canvas; the spans are then measured in the page once laid out.
function stretchOf(spans: PageSpan[], zoom: number, families: string[]): (string | undefined)[] | null {
  const ctx = metricsContext();
  if (!ctx) return null;
  return spans.map((span, i) => {
    const font = `${Math.max(0, span.fontSize * zoom) || 1}px ${families[i]}`;
    if (ctx.font !== font) ctx.font = font;
    const natural = ctx.measureText(span.text).width;
    return natural > 0 ? `scaleX(${(span.rect.width * zoom) / natural})` : undefined;
  });
}

// From the start of a render to the spans stretched, for the benchmark.
export const textLayerRenderTimes: number[] = [];

export const TextLayer = memo(function TextLayer(props: TextLayerProps) {
  const { spans, pageWidth, pageHeight, zoom, editingBounds, highlightIndex, passThrough } = props;
  const layer = useRef<HTMLDivElement | null>(null);
  const renderStarted = useRef(0);
  renderStarted.current = performance.now();
  const families = useMemo(() => spans.map((span) => cssFontFamily(span.fontName)), [spans]);
  const stretch = useMemo(() => stretchOf(spans, zoom, families), [spans, zoom, families]);

  useLayoutEffect(() => {
    const el = layer.current;
    if (!el) return;
    if (!stretch) {
      for (const node of Array.from(el.querySelectorAll<HTMLElement>('[data-span-index]'))) {
        const span = spans[Number(node.dataset.spanIndex)];
        node.style.transform = '';
        const natural = node.offsetWidth;
        node.style.transform = span && natural > 0 ? `scaleX(${(span.rect.width * zoom) / natural})` : '';
      }
    }
    textLayerRenderTimes.push(performance.now() - renderStarted.current);
    if (textLayerRenderTimes.length > 2000) textLayerRenderTimes.splice(0, 1000);
    (window.__folivane_test__ ??= {}).textLayerRenderTimes = textLayerRenderTimes;
  }, [spans, zoom, stretch]);

  // While the user drags a selection, a block behind the spans and after them
  // in document order catches the pointer over gaps, so the selection runs on
  // to the end instead of collapsing.
  const [selecting, setSelecting] = useState(false);
  useEffect(() => {
    if (!selecting) return;
    const end = () => setSelecting(false);
    window.addEventListener('mouseup', end);
    return () => window.removeEventListener('mouseup', end);
  }, [selecting]);

  const onMouseUp = (_e: ReactMouseEvent) => {
    const el = layer.current;
    const selection = window.getSelection();
    if (!el || !selection) return;
    const popup = selectionInPageSpace(selection, el, zoom, pageHeight);
    if (!popup) return;
    if (props.markupToolActive) {
      props.onTextSelection?.(popup.rects);
      selection.removeAllRanges();
    } else props.onSelectionPopup?.(popup);
  };

  return (
    <div
      ref={layer}
      className={selecting ? 'text-layer selecting' : 'text-layer'}
      data-testid="text-layer"
      style={{ width: pageWidth * zoom, height: pageHeight * zoom, pointerEvents: passThrough ? 'none' : undefined }}
      onMouseUp={onMouseUp}
      onMouseDown={(e) => {
        if (e.button === 0 && (e.target as HTMLElement).dataset?.spanIndex !== undefined) setSelecting(true);
      }}
    >
      {spans.map((span, i) => {
        const hidden = editingBounds !== null && touches(span.rect, editingBounds, 4);
        const separator = separatorAfter(span, spans[i + 1]);
        return (
          <Fragment key={i}>
            <span
              data-span-index={i}
              className={i === highlightIndex ? 'text-span read-highlight' : 'text-span'}
              style={{
                left: span.rect.x * zoom,
                top: (pageHeight - span.rect.y - span.rect.height) * zoom,
                height: span.rect.height * zoom,
                fontSize: Math.max(0, span.fontSize * zoom) || 1,
                fontFamily: families[i],
                transform: stretch?.[i],
                visibility: hidden ? 'hidden' : undefined,
              }}
            >
              {span.text}
            </span>
            {separator === 'space' && <span className="text-sep"> </span>}
            {separator === 'break' && <br />}
          </Fragment>
        );
      })}
      <div className="end-of-content" />
    </div>
  );
});

// Ctrl/Cmd+A: from the start of the first span of the first text layer to the
// end of the last span of the last one.
export function selectAllPageText(): boolean {
  const layers = Array.from(document.querySelectorAll<HTMLElement>('.text-layer'));
  const first = layers[0]?.querySelector('[data-span-index]');
  const lastLayer = layers[layers.length - 1];
  const all = lastLayer ? lastLayer.querySelectorAll('[data-span-index]') : [];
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
