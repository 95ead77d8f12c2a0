// The frame of the shell's dialogs: backdrop, heading, close button, and a
// focus trap that returns focus where it was when the dialog closes.
import { X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { useT } from '../i18n';

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[tabindex]',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex !== -1 && el.getAttribute('tabindex') !== '-1' && !el.hidden && el.getAttribute('aria-hidden') !== 'true',
  );
}

// Where focus was last, and the button of the menu it was in. A dialog
// opened from a menu item starts after the menu has closed and taken the
// item with it: focus is then nowhere (the document's body), and going back
// to the item on close would leave it there. The menu's button stands in.
let lastFocus: { element: HTMLElement; menuButton: HTMLElement | null } | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'focusin',
    (e) => {
      const element = e.target instanceof HTMLElement ? e.target : null;
      if (!element) return;
      const anchor = element.closest('.menu-anchor');
      const menuButton = anchor?.querySelector<HTMLElement>(':scope > button') ?? null;
      lastFocus = { element, menuButton: menuButton === element ? null : menuButton };
    },
    true,
  );
}

// The element focus goes back to when a dialog opened now closes.
export function focusToRestore(): HTMLElement | null {
  const active = document.activeElement as HTMLElement | null;
  if (active && active !== document.body && active.isConnected) return active;
  // Focus is nowhere because the element it was in has gone: its menu's button.
  if (!lastFocus || lastFocus.element.isConnected) return null;
  return lastFocus.menuButton?.isConnected ? lastFocus.menuButton : null;
}

// How many dialogs are up. While any is, the page's root carries
// "data-modal-open": the window's web view draws the overlay scrollbars of
// the panes under a dialog above everything, the dialog included, so the
// style sheet stops those panes scrolling meanwhile.
let dialogsUp = 0;
function dialogShown(): () => void {
  dialogsUp += 1;
  document.documentElement.dataset.modalOpen = 'true';
  return () => {
    dialogsUp -= 1;
    if (dialogsUp === 0) delete document.documentElement.dataset.modalOpen;
  };
}

// Tab and Shift+Tab cycle inside the element; focus outside is brought in.
export function useFocusTrap(ref: React.RefObject<HTMLElement | null>, onEscape: () => void) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // Before the dialog's first paint: marked only after it (a passive
  // effect), a dialog opened from the window's menu was painted with its
  // backdrop while the pane under it still scrolled, and on a busy machine
  // that frame showed the pane's scrollbar over the backdrop.
  useLayoutEffect(() => dialogShown(), []);
  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    const before = focusToRestore();
    const beforeMenu = lastFocus?.element === before ? lastFocus.menuButton : null;
    const first = focusableIn(root).find((el) => el.hasAttribute('autofocus') || el.dataset.autofocus === 'true') ?? focusableIn(root)[0];
    (first ?? root).focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusableIn(root);
      if (items.length === 0) {
        e.preventDefault();
        root.focus();
        return;
      }
      const active = document.activeElement as HTMLElement | null;
      const at = active ? items.indexOf(active) : -1;
      if (at === -1) {
        e.preventDefault();
        items[0].focus();
      } else if (e.shiftKey && at === 0) {
        e.preventDefault();
        items[items.length - 1].focus();
      } else if (!e.shiftKey && at === items.length - 1) {
        e.preventDefault();
        items[0].focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      // The element may have gone with what the dialog did (a menu item of
      // a menu closed since): its menu's button then.
      if (before?.isConnected) before.focus();
      else if (beforeMenu?.isConnected) beforeMenu.focus();
    };
  }, [ref]);
}

export function ModalFrame({
  title,
  onClose,
  children,
  className,
  closeLabel,
}: {
  title: string;
  onClose(): void;
  children: ReactNode;
  className?: string;
  closeLabel?: string;
}) {
  const t = useT();
  const dialog = useRef<HTMLDivElement | null>(null);
  const headingId = useId();
  useFocusTrap(dialog, onClose);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className={`modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-labelledby={headingId} tabIndex={-1} ref={dialog}>
        <div className="modal-head">
          <h2 id={headingId}>{title}</h2>
          <button type="button" className="icon-button" aria-label={closeLabel ?? t('common.close')} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
