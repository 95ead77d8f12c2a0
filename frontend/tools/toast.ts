// The shell's one-line toast. Other parts of the front end post to it with
// the window event "folivane:shell-toast".
import { useCallback, useEffect, useRef, useState } from 'react';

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
