// The marks of the current page over its canvas: each takes clicks, and the
// selected movable one carries a dashed frame with four corner handles to
// move or resize it. A drag is followed through the whole window; a press
// that moved less than the threshold changes nothing.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { isMovableType, movedPastThreshold, movedRect, resizedRect, type Handle, type PointRect } from './annotationGeometry';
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
}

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

export function AnnotationOverlay({ marks, selectedId, pageWidth, pageHeight, zoom, onMarkClick, onRectChange }: Props) {
  const [drag, setDrag] = useState<Drag | null>(null);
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

  const box = (r: PointRect) => ({ x: r.x * zoom, y: (pageHeight - r.y - r.height) * zoom, width: r.width * zoom, height: r.height * zoom });
  const selected = marks.find((m) => m.id === selectedId) ?? null;
  const frameRect = selected && drag?.id === selected.id && drag.moved ? drag.rect : selected?.rect;

  return (
    <svg className="annotation-overlay" width={pageWidth * zoom} height={pageHeight * zoom} data-annotation-overlay="">
      {marks.map((m) => {
        const b = box(m.rect);
        const isSelected = m.id === selectedId;
        return (
          <rect
            key={m.id}
            {...b}
            className={`annotation-mark annotation-mark-${m.type}${isSelected ? ' selected' : ''}`}
            data-annotation-id={m.id}
            data-annotation-type={m.type}
            style={{ stroke: m.color, fill: m.color }}
            onClick={(e) => {
              e.stopPropagation();
              if (swallowClick.current) {
                swallowClick.current = false;
                return;
              }
              onMarkClick(m.id);
            }}
          />
        );
      })}
      {selected && frameRect && isMovableType(selected.type) && (
        <g className="annotation-selection" data-selection-frame={selected.id}>
          <rect {...box(frameRect)} className="annotation-frame" onPointerDown={(e) => startDrag(e, selected, 'move')} onClick={(e) => e.stopPropagation()} />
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
    </svg>
  );
}
