import type { KeyboardEvent } from 'react';

// The arrow keys, Home and End move the focus among an open menu's items
// (from its button too), as menus do on Linux; they are taken from the
// window's keys, which would otherwise turn the pages behind the menu. A
// list box inside the menu keeps its own arrows.
export function menuKeys(e: KeyboardEvent<HTMLElement>, open: boolean) {
  if (!open || !['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key) || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.target instanceof HTMLSelectElement) return;
  const items = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="menu"] [role="menuitem"]:not(:disabled)')];
  if (items.length === 0) return;
  e.preventDefault();
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next =
    e.key === 'Home' ? 0 : e.key === 'End' ? items.length - 1 : e.key === 'ArrowDown' ? (at + 1) % items.length : at <= 0 ? items.length - 1 : at - 1;
  items[next].focus();
}
