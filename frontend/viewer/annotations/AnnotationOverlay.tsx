// The marks of the current page over its canvas: each takes clicks, and the
// selected movable one carries a dashed frame with four corner handles to
// move or resize it. A drag is followed through the whole window; a press
// that moved less than the threshold changes nothing. With the ink or the
// rectangle tool on, the layer takes the pointer and shows what is being
// drawn.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { pagePoint } from '../text/targeting';
import { dragRect, isDrawnRect, isMovableType, movedPastThreshold, movedRect, parsePageImageId, quadIsUpright, quadRing, resizedRect, wordHoles, type Handle, type PointRect, type StrokePoint } from './annotationGeometry';
import type { PageMark } from './useAnnotationSelection';
import './annotations.css';

interface Props {
  marks: PageMark[];
  selectedId: string | null;
  pageWidth: number;
  pageHeight: number;
  zoom: number;
  onMarkClick(id: string): void;
  onRectChange(id: string, rect: PointRect): void;
  // The drawing tool on, if any, and where its drawings go.
  drawTool?: 'ink' | 'rectangle' | 'redaction' | null;
  onRectDraw?(rect: PointRect): void;
  onInkDraw?(path: StrokePoint[]): void;
  // The active comment's area.
  activeHighlights?: PointRect[];
  // A placement is armed: its click goes to the page, not to a mark.
  placing?: boolean;
  // The colour of what is being drawn (the tools' appearance).
  draftColor?: string;
  // The boxes of the page's text spans. A page image lies under the text
  // drawn over it (the whole page, for a scan with its OCR text): its mark
  // and its frame leave those boxes open, so that a press on a word selects
  // text and a press beside the words picks the image.
  words?: PointRect[];
}

type Draft = { kind: 'ink'; points: StrokePoint[] } | { kind: 'rectangle'; from: StrokePoint; to: StrokePoint };

const HANDLE_PX = 8;
const HANDLES: Handle[] = ['nw', 'ne', 'sw', 'se'];

interface Drag {
  id: string;
  kind: 'move' | Handle;
  from: PointRect;
  startX: number;
  startY: number;
  rect: PointRect;
  moved: boolean;
}

export function AnnotationOverlay(props: Props) {
  const { marks, selectedId, pageWidth, pageHeight, zoom, onMarkClick, onRectChange } = props;
  const [drag, setDrag] = useState<Drag | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  // The stroke as it grows, read by each pointer event: moves that come
  // before the next render (a fast hand, a busy machine) each saw the draft
  // of the last render and kept only their own point, so a zigzag drawn in
  // one sweep was saved as a few straight strokes.
  const draftRef = useRef<Draft | null>(null);
  const putDraft = (d: Draft | null) => {
    draftRef.current = d;
    setDraft(d);
  };
  const svg = useRef<SVGSVGElement | null>(null);
  const dragRef = useRef<Drag | null>(null);
  // The click that ends a drag is not a click on the mark.
  const swallowClick = useRef(false);
  const latest = useRef({ zoom, pageWidth, pageHeight, onRectChange });
  latest.current = { zoom, pageWidth, pageHeight, onRectChange };

  useEffect(() => {
    if (!drag) return;
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const { zoom: z, pageWidth: w, pageHeight: h } = latest.current;
      const px = e.clientX - d.startX;
      const py = e.clientY - d.startY;
      const dx = px / z;
      const dy = -py / z;
      const rect = d.kind === 'move' ? movedRect(d.from, dx, dy, w, h) : resizedRect(d.from, d.kind, dx, dy);
      const next = { ...d, rect, moved: d.moved || movedPastThreshold(px, py) };
      dragRef.current = next;
      setDrag(next);
    };
    const onUp = () => {
      const d = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (!d?.moved) return;
      swallowClick.current = true;
      // A release outside any mark brings no click to swallow.
      setTimeout(() => (swallowClick.current = false), 0);
      latest.current.onRectChange(d.id, d.rect);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const startDrag = (e: ReactPointerEvent, mark: PageMark, kind: Drag['kind']) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    const d: Drag = { id: mark.id, kind, from: mark.rect, startX: e.clientX, startY: e.clientY, rect: mark.rect, moved: false };
    dragRef.current = d;
    setDrag(d);
  };

  // Worked out again only when the marks or the words change, not for every
  // step of a drag or every hover.
  const words = props.words;
  const holesOf = useMemo(() => {
    const kept = new Map<string, { rect: PointRect; holes: PointRect[] }>();
    if (words?.length) for (const m of marks) if (parsePageImageId(m.id)) kept.set(m.id, { rect: m.rect, holes: wordHoles(m.rect, words) });
    return kept;
  }, [marks, words]);
  const box = (r: PointRect) => ({ x: r.x * zoom, y: (pageHeight - r.y - r.height) * zoom, width: r.width * zoom, height: r.height * zoom });
  // The outline of `r` with the words over it cut out (an even-odd fill), or
  // null when no word lies on it. Only page images: a mark the user made
  // over text (a highlight, a comment) is picked where it lies.
  const openOverWords = (id: string, r: PointRect): string | null => {
    if (!props.words?.length || !parsePageImageId(id)) return null;
    const kept = holesOf.get(id);
    const holes = kept && kept.rect === r ? kept.holes : wordHoles(r, props.words);
    if (holes.length === 0) return null;
    const ring = (q: PointRect) => {
      const b = box(q);
      return `M${b.x},${b.y}h${b.width}v${b.height}h${-b.width}Z`;
    };
    return [r, ...holes].map(ring).join('');
  };
  const selected = marks.find((m) => m.id === selectedId) ?? null;
  const frameRect = selected && drag?.id === selected.id && drag.moved ? drag.rect : selected?.rect;

  const pointOf = (e: ReactPointerEvent): StrokePoint => {
    const r = svg.current!.getBoundingClientRect();
    const p = pagePoint(e.clientX - r.left, e.clientY - r.top, zoom, pageHeight);
    return [p.x, p.y];
  };
  const drawTool = props.drawTool ?? null;
  // The pointer stays with the layer for the whole stroke, so every move
  // reaches it and the draft follows the hand.
  const startDraft = (e: ReactPointerEvent<SVGRectElement>) => {
    if (e.button !== 0 || !drawTool) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = pointOf(e);
    putDraft(drawTool === 'ink' ? { kind: 'ink', points: [p] } : { kind: 'rectangle', from: p, to: p });
  };
  const moveDraft = (e: ReactPointerEvent) => {
    const draft = draftRef.current;
    if (!draft) return;
    const p = pointOf(e);
    putDraft(draft.kind === 'ink' ? { kind: 'ink', points: [...draft.points, p] } : { ...draft, to: p });
  };
  const endDraft = (e: ReactPointerEvent) => {
    const draft = draftRef.current;
    if (!draft) return;
    const done: Draft = draft.kind === 'ink' ? { kind: 'ink', points: [...draft.points, pointOf(e)] } : { ...draft, to: pointOf(e) };
    putDraft(null);
    if (done.kind === 'ink') {
      if (done.points.length > 1) props.onInkDraw?.(done.points);
      return;
    }
    const rect = dragRect({ x: done.from[0], y: done.from[1] }, { x: done.to[0], y: done.to[1] });
    if (isDrawnRect(rect)) props.onRectDraw?.(rect);
  };
  const screen = ([x, y]: StrokePoint) => `${x * zoom},${(pageHeight - y) * zoom}`;

  const markShape = (m: PageMark, isSelected: boolean) => {
    const b = box(m.rect);
    // The reviewer's comment shows on hover, with its author.
    const tip = (m.contents ?? '').trim() === '' ? '' : m.author ? `${m.author}: ${m.contents}` : m.contents ?? '';
    const common = {
      className: `annotation-mark annotation-mark-${m.type}${isSelected ? ' selected' : ''}`,
      'data-annotation-id': m.id,
      'data-annotation-type': m.type,
      onClick: (e: ReactMouseEvent) => {
        e.stopPropagation();
        if (swallowClick.current) {
          swallowClick.current = false;
          return;
        }
        onMarkClick(m.id);
      },
    };
    if (m.type === 'underline' || m.type === 'strikeout') {
      // The line is drawn; the rectangle around it takes the click.
      const y = m.type === 'underline' ? b.y + b.height : b.y + b.height / 2;
      return (
        <g key={m.id}>
          <rect {...b} {...common} style={{ fill: m.color, stroke: m.color }}>
            {tip && <title>{tip}</title>}
          </rect>
          <line x1={b.x} x2={b.x + b.width} y1={y} y2={y} className={`annotation-line${isSelected ? ' selected' : ''}`} style={{ stroke: m.color }} />
        </g>
      );
    }
    // A redaction mark's outline is its /C (black, as our own marks draw
    // it, without one); the fill its /IC, which shows under the pointer.
    const style = m.type === 'redaction' ? { stroke: m.outlineColor ?? '#000', fill: m.interiorColor ?? '#000' } : { stroke: m.color, fill: m.color };
    // A redaction mark turned with a slanted line is outlined along it, one
    // shape a quadrilateral: its box would take in the lines beside it.
    const rings = m.type === 'redaction' ? (m.quads ?? []).map(quadRing).filter((r): r is StrokePoint[] => r !== null) : [];
    if (rings.some((r) => !quadIsUpright(r))) {
      return (
        <g key={m.id} data-turned="true">
          {rings.map((ring, i) => (
            <polygon key={i} {...common} points={ring.map(screen).join(' ')} style={style}>
              {tip && <title>{tip}</title>}
            </polygon>
          ))}
        </g>
      );
    }
    const open = openOverWords(m.id, m.rect);
    if (open) {
      // The cut shape takes the pointer; the outline beside it is what the
      // hover and the selection show, without the words' edges.
      return (
        <g key={m.id}>
          <path d={open} fillRule="evenodd" {...common} className={`${common.className} open-over-words`} style={{ fill: m.color }}>
            {tip && <title>{tip}</title>}
          </path>
          <rect {...b} className={`annotation-mark-outline${isSelected ? ' selected' : ''}`} style={{ stroke: m.color }} />
        </g>
      );
    }
    return (
      <rect key={m.id} {...b} {...common} style={style}>
        {tip && <title>{tip}</title>}
      </rect>
    );
  };
  const frameOpen = selected && frameRect ? openOverWords(selected.id, frameRect) : null;

  const draftRect = draft?.kind === 'rectangle' ? dragRect({ x: draft.from[0], y: draft.from[1] }, { x: draft.to[0], y: draft.to[1] }) : null;

  return (
    <svg
      ref={svg}
      className={`annotation-overlay${props.placing ? ' placing' : ''}${drawTool ? ' drawing' : ''}`}
      width={pageWidth * zoom}
      height={pageHeight * zoom}
      data-annotation-overlay=""
    >
      {(props.activeHighlights ?? []).map((r, i) => (
        <rect key={`active-${i}`} {...box(r)} className="annotation-active-comment" data-testid="active-comment" />
      ))}
      {marks.map((m) => markShape(m, m.id === selectedId))}
      {selected && frameRect && isMovableType(selected.type) && !drawTool && (
        <g className="annotation-selection" data-selection-frame={selected.id}>
          {frameOpen ? (
            <>
              <rect {...box(frameRect)} className="annotation-frame outline-only" />
              <path d={frameOpen} fillRule="evenodd" className="annotation-frame-grip" onPointerDown={(e) => startDrag(e, selected, 'move')} onClick={(e) => e.stopPropagation()} />
            </>
          ) : (
            <rect {...box(frameRect)} className="annotation-frame" onPointerDown={(e) => startDrag(e, selected, 'move')} onClick={(e) => e.stopPropagation()} />
          )}
          {HANDLES.map((h) => {
            const b = box(frameRect);
            const cx = h === 'nw' || h === 'sw' ? b.x : b.x + b.width;
            const cy = h === 'nw' || h === 'ne' ? b.y : b.y + b.height;
            return (
              <rect
                key={h}
                x={cx - HANDLE_PX / 2}
                y={cy - HANDLE_PX / 2}
                width={HANDLE_PX}
                height={HANDLE_PX}
                className={`annotation-handle annotation-handle-${h}`}
                data-handle={h}
                onPointerDown={(e) => startDrag(e, selected, h)}
                onClick={(e) => e.stopPropagation()}
              />
            );
          })}
        </g>
      )}
      {drawTool && (
        <rect
          x={0}
          y={0}
          width={pageWidth * zoom}
          height={pageHeight * zoom}
          className="annotation-draw-surface"
          data-testid="annotation-draw-surface"
          onPointerDown={startDraft}
          onPointerMove={moveDraft}
          onPointerUp={endDraft}
          onPointerCancel={() => putDraft(null)}
          onClick={(e) => e.stopPropagation()}
        />
      )}
      {draft?.kind === 'ink' && <polyline className="annotation-draft-ink" data-testid="ink-draft" style={{ stroke: props.draftColor }} points={draft.points.map(screen).join(' ')} />}
      {draftRect && <rect {...box(draftRect)} className="annotation-draft-rect" data-testid="rect-draft" />}
    </svg>
  );
}
