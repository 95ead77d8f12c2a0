// One page of the stack: its canvas, the busy indicator and a render error.
import { useEffect, useRef, useState, type RefObject } from 'react';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { usePageRender } from './usePageRender';

export const VISIBILITY_MARGIN_PX = 600;

interface Props {
  engine: PdfEngine;
  document: ViewerDocument;
  pageIndex: number;
  zoom: number;
  width: number; // CSS pixels
  height: number;
  revision: number;
  revisionOf: (page: number) => number;
  scrollRoot: RefObject<HTMLElement | null>;
  // The current page: the one whose settled bitmap is asked for first.
  current?: boolean;
}

// Whether the page lies within the band around the viewport in which it renders.
// The current page counts as visible from the start: it is asked for in the
// commit that mounts it, not a frame later when the observer first speaks.
function useVisibility(target: RefObject<HTMLElement | null>, root: RefObject<HTMLElement | null>, current: boolean): boolean {
  const [visible, setVisible] = useState(typeof IntersectionObserver === 'undefined' || current);
  useEffect(() => {
    const el = target.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setVisible(entries[entries.length - 1].isIntersecting), {
      root: root.current,
      rootMargin: `${VISIBILITY_MARGIN_PX}px 0px ${VISIBILITY_MARGIN_PX}px 0px`,
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [target, root]);
  return visible;
}

// Tells whether the page itself is on screen, straight from the observer's
// callback (which runs in the frame's rendering steps, before paint): a page
// coming on screen draws in that frame, not after a React render.
function useOnScreen(target: RefObject<HTMLElement | null>, root: RefObject<HTMLElement | null>, onChange: (onScreen: boolean) => void) {
  const latest = useRef(onChange);
  latest.current = onChange;
  useEffect(() => {
    const el = target.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => latest.current(entries[entries.length - 1].isIntersecting), { root: root.current });
    observer.observe(el);
    return () => observer.disconnect();
  }, [target, root]);
}

export function PageView({ engine, document, pageIndex, zoom, width, height, revision, revisionOf, scrollRoot, current = false }: Props) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const visible = useVisibility(canvasRef, scrollRoot, current);
  const { loading, error, hasRendered, renderScale, setOnScreen } = usePageRender(canvasRef, {
    engine,
    document,
    pageIndex,
    zoom,
    revision,
    revisionOf,
    visible,
    current,
  });
  useOnScreen(canvasRef, scrollRoot, setOnScreen);
  return (
    <div className="page-view" data-render-scale={renderScale} data-rendered={hasRendered ? 'true' : 'false'}>
      <canvas ref={canvasRef} className="page-canvas" style={{ width, height }} data-page-canvas={pageIndex} />
      {loading &&
        (hasRendered ? (
          <div role="status" className="page-busy-badge">
            Updating page
          </div>
        ) : (
          <div role="status" className="page-busy-overlay">
            Rendering page
          </div>
        ))}
      {error !== null && <div className="page-error">{error}</div>}
    </div>
  );
}
