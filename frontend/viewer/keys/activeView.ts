// The view of the active document as the shortcuts, the menu events and the
// tab controller reach it. The editor frame keeps it current; null without
// a document.
import type { ViewTargets } from './actions';

let current: ViewTargets | null = null;

export function setActiveView(view: ViewTargets | null): void {
  current = view;
}

export function activeView(): ViewTargets | null {
  return current;
}
