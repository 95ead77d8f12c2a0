// The actions behind shortcuts, menu events and palette entries, over what
// the open view offers. One place, so the three ways act alike.
import { invokeCommand } from '../../engine/bridge';
import { inNativeShell } from '../../engine/ipc';
import { isCommandRegistered } from '../../engine/commandSet';
import { readStoredFlag, STORAGE_KEYS, writeStored } from '../../app/storage';
import type { Mode } from '../../tools/shellModel';
import { steppedPage, type PageStep, type ViewMode } from '../viewModes';

export interface ViewTargets {
  pageCount: number;
  pageIndex: number;
  zoom: number;
  zoomManual: boolean;
  mode: Mode;
  // How the pages are laid out (continuous where a caller does not say).
  viewMode?: ViewMode;
  setViewMode?(mode: ViewMode): void;
  hasFormFields: boolean;
  goToPage(index: number): void;
  setZoom(zoom: number): void;
  setMode(mode: Mode): void;
  fitPage(): void;
  undo(): void;
  redo(): void;
}

export const zoomIn = (zoom: number) => Math.round(Math.min(4, zoom + 0.25) * 100) / 100;
export const zoomOut = (zoom: number) => Math.round(Math.max(0.25, zoom - 0.25) * 100) / 100;

export function applyZoom(view: Pick<ViewTargets, 'zoom' | 'setZoom'>, to: 'in' | 'out' | 'actual' | 'double'): void {
  const next = to === 'in' ? zoomIn(view.zoom) : to === 'out' ? zoomOut(view.zoom) : to === 'actual' ? 1 : 2;
  view.setZoom(next);
}

export function stepPage(view: Pick<ViewTargets, 'pageCount' | 'pageIndex' | 'goToPage' | 'viewMode'>, to: PageStep): void {
  view.goToPage(steppedPage(view.pageCount, view.pageIndex, view.viewMode, to));
}

export function toggleRailFlag(): boolean {
  const next = !readStoredFlag(STORAGE_KEYS.viewerRail);
  writeStored(STORAGE_KEYS.viewerRail, next ? 'true' : 'false');
  return next;
}

// The core lists print_document only where it can show the print panel: the
// loopback bridge's page has none, and there Print is not offered.
export function printOffered(): boolean {
  return isCommandRegistered('print_document');
}

// The page shown goes with the job: the print panel offers "Current page".
// Where printing is not offered, Ctrl+P does nothing: asking the core would
// only answer that there is no print panel, and the browser's own printing
// would print the editor's screen, not the document.
export function printDocument(currentPage?: number): void {
  if (!printOffered()) return;
  const args = currentPage !== undefined && Number.isInteger(currentPage) && currentPage >= 0 ? { currentPage } : undefined;
  if (inNativeShell()) invokeCommand('print_document', args).catch(() => console.warn('print_document failed (already reported)'));
  else window.print();
}

// Full screen shows the pages only: the canvas area takes the screen, the
// bars and panels around it stay behind.
export function toggleFullscreen(fitPage: () => void): void {
  if (document.fullscreenElement) {
    void document.exitFullscreen?.().catch(() => undefined);
    return;
  }
  const area = document.querySelector<HTMLElement>('[data-testid="canvas-area"]') ?? document.documentElement;
  void area.requestFullscreen?.().then(
    // Fitted once the area has the whole screen.
    () => requestAnimationFrame(() => fitPage()),
    (reason) => console.warn('full screen refused: ' + String(reason)),
  );
}
