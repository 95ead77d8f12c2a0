// The keyboard shortcuts the front end handles itself, as one decision over
// a key press and the state of the view. Precedence: editable focus, the
// inline editor, the organise view, a selected annotation, Alt with arrows,
// then the table in its order.
import type { Mode } from '../../tools/shellModel';

export const MODE_KEYS: Mode[] = ['read', 'review', 'edit', 'sign', 'organize', 'forms', 'protect', 'convert'];

export type ShortcutAction =
  | { kind: 'copy' }
  | { kind: 'clear-selection' }
  | { kind: 'select-all' }
  | { kind: 'fullscreen' }
  | { kind: 'export' }
  | { kind: 'palette' }
  | { kind: 'open' }
  | { kind: 'search' }
  | { kind: 'search-next' }
  | { kind: 'search-previous' }
  | { kind: 'enter-editing' }
  | { kind: 'shortcut-sheet' }
  | { kind: 'page'; to: 'next' | 'previous' | 'first' | 'last' }
  | { kind: 'comment'; to: 'next' | 'previous' }
  | { kind: 'mode'; mode: Mode }
  | { kind: 'zoom'; to: 'in' | 'out' | 'actual' }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'save-as' }
  | { kind: 'print' }
  | { kind: 'toggle-rail' }
  | { kind: 'go-to-page' }
  | { kind: 'field'; to: 'next' | 'previous' }
  | { kind: 'delete-page'; page: number }
  | { kind: 'annotation-delete' }
  | { kind: 'annotation-move'; dx: number; dy: number }
  | { kind: 'organize'; key: 'delete' | 'rotate' | 'escape' | 'select-all' };

export interface ShortcutContext {
  editableFocus: boolean;
  editing: boolean;
  organizeShown: boolean;
  annotationSelected: boolean;
  documentOpen: boolean;
  pageCount: number;
  saving: boolean;
  searchOpen: boolean;
  searchHasResults: boolean;
  textTargetSelected: boolean;
  hasSelection: boolean;
  mode: Mode;
  hasFormFields: boolean;
  // A part of the window other than the page (a toolbar button, a panel's
  // control, a link) has the focus: Tab goes on from it in the window's
  // own order, or no Tab would ever reach the toolbar and the panels.
  controlFocused?: boolean;
  // The page whose thumbnail has the focus, if one has.
  focusedThumbnail: number | null;
  // A menu or popover of ours is open: Escape is for closing it.
  popupOpen?: boolean;
}

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'> & { repeat?: boolean };

// The page index of the thumbnail that holds (or is) the focused element.
export function focusedThumbnailOf(target: EventTarget | null): number | null {
  if (!target || typeof (target as Element).closest !== 'function') return null;
  const thumbnail = (target as Element).closest('[data-thumbnail]');
  const page = thumbnail ? Number(thumbnail.getAttribute('data-thumbnail')) : NaN;
  return Number.isInteger(page) && page >= 0 ? page : null;
}

// Whether an element that takes the focus on its own holds it (not the
// page's body, where the focus rests after a click on the page).
export function isControlFocused(active: Element | null): boolean {
  if (!active || active === document.body || active === document.documentElement) return false;
  return (active as HTMLElement).tabIndex >= 0;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (el.isContentEditable) return true;
  return el.closest('[contenteditable=""], [contenteditable="true"]') !== null;
}

const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };

export function decideShortcut(e: KeyPress, c: ShortcutContext): ShortcutAction | null {
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key;
  const lower = key.length === 1 ? key.toLowerCase() : key;

  // Always, whatever has the focus.
  if (mod && !e.altKey && lower === 'k') return { kind: 'palette' };
  if (mod && !e.altKey && !e.shiftKey && lower === 'o' && !c.editableFocus) return { kind: 'open' };
  if (mod && !e.altKey && (key === '?' || (e.shiftKey && key === '/'))) return { kind: 'shortcut-sheet' };
  if (c.editableFocus) return null;

  if (mod && !e.altKey && !e.shiftKey && lower === 'c') return c.hasSelection ? { kind: 'copy' } : null;

  if (c.editing) return null;

  if (c.organizeShown) {
    if (!mod && !e.altKey && (key === 'Delete' || key === 'Backspace')) return { kind: 'organize', key: 'delete' };
    if (!mod && !e.altKey && lower === 'r') return { kind: 'organize', key: 'rotate' };
    if (key === 'Escape') return { kind: 'organize', key: 'escape' };
    if (mod && !e.altKey && !e.shiftKey && lower === 'a') return { kind: 'organize', key: 'select-all' };
  }

  if (c.annotationSelected && !mod && !e.altKey) {
    if (key === 'Delete' || key === 'Backspace') return { kind: 'annotation-delete' };
    const arrow = ARROWS[key];
    if (arrow) {
      const step = e.shiftKey ? 10 : 1;
      return { kind: 'annotation-move', dx: arrow[0] * step, dy: arrow[1] * step };
    }
  }

  // Escape drops the selected text (all of it after Ctrl+A, or a dragged
  // stretch), as other Linux viewers do; an open menu takes it first.
  if (key === 'Escape' && !mod && !e.altKey && !e.shiftKey && c.hasSelection && !c.popupOpen) return { kind: 'clear-selection' };

  if (e.altKey && !mod && (key === 'ArrowDown' || key === 'ArrowUp')) return { kind: 'comment', to: key === 'ArrowDown' ? 'next' : 'previous' };

  if (mod && !e.altKey && !e.shiftKey && lower === 'a') return { kind: 'select-all' };
  if (c.documentOpen && (key === 'F11' || (mod && e.shiftKey && lower === 'f'))) return { kind: 'fullscreen' };
  if (mod && !e.altKey && !e.shiftKey && lower === 'e') return c.documentOpen ? { kind: 'export' } : null;
  if (mod && !e.altKey && !e.shiftKey && lower === 'f') return { kind: 'search' };
  if (key === 'Enter' && !mod && !e.altKey && c.searchOpen && c.searchHasResults) return { kind: e.shiftKey ? 'search-previous' : 'search-next' };
  if (key === 'Enter' && !mod && !e.altKey && !e.shiftKey && c.textTargetSelected) return { kind: 'enter-editing' };

  const pageKeys = c.documentOpen && !c.saving && !mod && !e.altKey;
  if (pageKeys && (key === 'ArrowRight' || key === 'ArrowDown' || key === 'PageDown')) return { kind: 'page', to: 'next' };
  if (pageKeys && (key === 'ArrowLeft' || key === 'ArrowUp' || key === 'PageUp')) return { kind: 'page', to: 'previous' };
  if (pageKeys && key === 'Home') return { kind: 'page', to: 'first' };
  if (pageKeys && key === 'End') return { kind: 'page', to: 'last' };

  // Alt with a digit, as Linux applications switch views: a bare digit is
  // what a reader presses by chance, and must not leave the page.
  if (e.altKey && !mod && !e.shiftKey && /^[1-8]$/.test(key)) return { kind: 'mode', mode: MODE_KEYS[Number(key) - 1] };

  if (mod && !e.altKey && (key === '=' || key === '+')) return c.documentOpen ? { kind: 'zoom', to: 'in' } : null;
  if (mod && !e.altKey && key === '-') return c.documentOpen ? { kind: 'zoom', to: 'out' } : null;
  if (mod && !e.altKey && key === '0') return c.documentOpen ? { kind: 'zoom', to: 'actual' } : null;
  if (mod && !e.altKey && lower === 'z') return { kind: e.shiftKey ? 'redo' : 'undo' };
  if (e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && lower === 'y') return { kind: 'redo' };
  if (mod && !e.altKey && e.shiftKey && lower === 's') return c.documentOpen ? { kind: 'save-as' } : null;
  if (mod && !e.altKey && !e.shiftKey && lower === 'p') return c.documentOpen ? { kind: 'print' } : null;
  if (mod && !e.altKey && !e.shiftKey && lower === 'b') return { kind: 'toggle-rail' };
  if (mod && !e.altKey && !e.shiftKey && lower === 'g') return c.documentOpen ? { kind: 'go-to-page' } : null;

  if (key === 'Tab' && !mod && !e.altKey && c.mode === 'forms' && c.hasFormFields && !c.controlFocused) return { kind: 'field', to: e.shiftKey ? 'previous' : 'next' };

  // Pages go only from a focused thumbnail, never from the page itself: a
  // Backspace meant for a field that lost its focus must not cost a page. A
  // held key repeats: a page goes only on a fresh press.
  if (!mod && !e.altKey && !e.repeat && (key === 'Delete' || key === 'Backspace') && c.focusedThumbnail !== null && c.pageCount > 1 && !c.annotationSelected && !c.organizeShown)
    return { kind: 'delete-page', page: c.focusedThumbnail };
  return null;
}
