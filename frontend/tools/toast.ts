// The shell's one-line toast. Other parts of the front end post to it with
// the window event "folivane:shell-toast".
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';

export const TOAST_MS = 2600;
// A longer sentence stays longer, so that it can be read through (a page
// left unredacted, a refused password, a stand-in font: 100-200
// characters): 50 ms a character, never less than a short one's time and
// never more than ten seconds.
export const toastMs = (text: string) => Math.min(10000, Math.max(TOAST_MS, 50 * [...text].length));
export const SHELL_TOAST_EVENT = 'folivane:shell-toast';

export function postShellToast(text: string): void {
  window.dispatchEvent(new CustomEvent(SHELL_TOAST_EVENT, { detail: text }));
}

export function useToast() {
  const [toast, setToast] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((text: string) => {
    setToast(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setToast(null), toastMs(text));
  }, []);
  useEffect(() => {
    const onToast = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      if (typeof detail === 'string' && detail !== '') show(detail);
    };
    window.addEventListener(SHELL_TOAST_EVENT, onToast);
    return () => {
      window.removeEventListener(SHELL_TOAST_EVENT, onToast);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [show]);
  return { toast, showToast: show };
}

// Where the toast stands while a document is open: centred on the
// document's column, above the page bar, so that a long one (a page left
// unredacted, a refused password) covers neither the tool panel's title nor
// the first lines of the page it speaks of. A column too narrow to hold a
// readable toast (a small window with both side panels open) gives way to
// the window's middle. Measured again when the window or the column changes.
export const TOAST_MIN_COLUMN = 400;
export const TOAST_MAX_WIDTH = 640;
const TOAST_MARGIN = 24;

export function toastPlace(column: { left: number; width: number } | null, windowWidth: number): CSSProperties {
  const fits = column !== null && column.width >= TOAST_MIN_COLUMN;
  const left = fits ? column.left : 0;
  const width = fits ? column.width : windowWidth;
  return { left: left + width / 2, maxWidth: Math.min(TOAST_MAX_WIDTH, width - 2 * TOAST_MARGIN) };
}

export function useToastPlace(column: RefObject<HTMLElement | null>, shown: boolean): CSSProperties | undefined {
  const [place, setPlace] = useState<CSSProperties | undefined>(undefined);
  useLayoutEffect(() => {
    if (!shown) return;
    const measure = () => {
      const rect = column.current?.getBoundingClientRect() ?? null;
      const next = toastPlace(rect && { left: rect.left, width: rect.width }, window.innerWidth);
      setPlace((before) => (before && before.left === next.left && before.maxWidth === next.maxWidth ? before : next));
    };
    measure();
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' || !column.current ? null : new ResizeObserver(measure);
    if (column.current) observer?.observe(column.current);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [column, shown]);
  return shown ? place : undefined;
}
