// The window key handler of the open document, and the palette, go-to-page
// dialog and shortcut overview it opens (each loaded on first use).
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../../i18n';
import { applyZoom, printDocument, printOffered, stepPage, toggleFullscreen, toggleRailFlag, type ViewTargets } from './actions';
import { keyRows } from './keyRows';
import { paletteCommands, type PaletteContext } from './paletteCommands';
import { readRecentCommands, recordRecentCommand } from './recentCommands';
import { nativeIpc } from '../../engine/ipc';
import { decideShortcut, focusedThumbnailOf, isControlFocused, isEditableTarget, type ShortcutAction } from './shortcuts';

const CommandPalette = lazy(() => import('./CommandPalette'));
const GoToPageDialog = lazy(() => import('./GoToPageDialog'));
const ShortcutSheet = lazy(() => import('./ShortcutSheet'));

export interface AppCommands {
  saving(): boolean;
  saveAs(): void;
  closeDocument(): void;
  recentFiles: string[];
  openRecent(path: string): void;
  openExport?(): void;
  checkForUpdates?(): void;
  openSettings?(): void;
  // The file chooser (Ctrl+O over the loopback bridge).
  openFile?(): void;
}

// Whether the view a table row belongs to is there to act.
function rowPresent(action: ShortcutAction): boolean {
  const rows = keyRows();
  switch (action.kind) {
    case 'organize':
      return rows.organize !== undefined;
    case 'annotation-delete':
    case 'annotation-move':
      return rows.annotation !== undefined;
    case 'delete-page':
      return rows.pages !== undefined;
    case 'search':
    case 'search-next':
    case 'search-previous':
      return rows.search !== undefined;
    case 'comment':
      return rows.comments !== undefined;
    case 'field':
      return rows.forms !== undefined;
    case 'select-all':
    case 'copy':
      return rows.text !== undefined;
    case 'enter-editing':
      return rows.textTarget !== undefined;
    default:
      return true;
  }
}

export function useCommandSurfaces(view: ViewTargets, app: AppCommands) {
  const t = useT();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [goToOpen, setGoToOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [recentIds, setRecentIds] = useState<string[]>(() => readRecentCommands());
  const latest = useRef({ view, app });
  latest.current = { view, app };

  const openExport = () => latest.current.app.openExport?.() ?? keyRows().exportDialog?.open();
  const fitPage = () => latest.current.view.fitPage();

  const act = useCallback((action: ShortcutAction) => {
    const { view: v, app: a } = latest.current;
    const rows = keyRows();
    switch (action.kind) {
      case 'copy':
        rows.text?.copySelection?.();
        return;
      case 'select-all':
        rows.text?.selectAll();
        return;
      case 'clear-selection':
        window.getSelection?.()?.removeAllRanges();
        return;
      case 'fullscreen':
        toggleFullscreen(fitPage);
        return;
      case 'export':
        openExport();
        return;
      case 'palette':
        setPaletteOpen((o) => !o);
        return;
      case 'open':
        // In the window the File menu's Ctrl+O opens the chooser; over the
        // loopback bridge the key opens the same chooser as Open PDF, instead
        // of being left to the browser.
        if (nativeIpc()?.transport === 'http') latest.current.app.openFile?.();
        return;
      case 'search':
        rows.search?.open();
        return;
      case 'search-next':
        rows.search?.next();
        return;
      case 'search-previous':
        rows.search?.previous();
        return;
      case 'enter-editing':
        rows.textTarget?.enterEditing();
        return;
      case 'shortcut-sheet':
        setSheetOpen((o) => !o);
        return;
      case 'page':
        stepPage(v, action.to);
        return;
      case 'comment':
        if (action.to === 'next') rows.comments?.next();
        else rows.comments?.previous();
        return;
      case 'mode':
        v.setMode(action.mode);
        return;
      case 'zoom':
        applyZoom(v, action.to);
        return;
      case 'undo':
        v.undo();
        return;
      case 'redo':
        v.redo();
        return;
      case 'save-as':
        a.saveAs();
        return;
      case 'print':
        printDocument(latest.current.view.pageIndex);
        return;
      case 'toggle-rail':
        toggleRailFlag();
        return;
      case 'go-to-page':
        setGoToOpen(true);
        return;
      case 'field':
        if (action.to === 'next') rows.forms?.next();
        else rows.forms?.previous();
        return;
      case 'delete-page':
        rows.pages?.deletePage(action.page);
        return;
      case 'annotation-delete':
        rows.annotation?.({ kind: 'delete' });
        return;
      case 'annotation-move':
        rows.annotation?.({ kind: 'move', dx: action.dx, dy: action.dy });
        return;
      case 'organize':
        rows.organize?.(action.key);
        return;
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The one window key handler; it reads the view as it is on every key.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      const { view: v, app: a } = latest.current;
      const rows = keyRows();
      const selection = typeof window.getSelection === 'function' ? (window.getSelection()?.toString() ?? '') : '';
      const action = decideShortcut(e, {
        editableFocus: isEditableTarget(e.target) || isEditableTarget(document.activeElement),
        editing: rows.editing === true,
        organizeShown: v.mode === 'organize',
        annotationSelected: rows.annotation !== undefined,
        documentOpen: v.pageCount > 0,
        pageCount: v.pageCount,
        saving: a.saving(),
        searchOpen: rows.search?.isOpen() ?? false,
        searchHasResults: rows.search?.hasResults() ?? false,
        textTargetSelected: rows.textTarget !== undefined,
        hasSelection: selection !== '',
        mode: v.mode,
        hasFormFields: v.hasFormFields,
        controlFocused: isControlFocused(document.activeElement),
        focusedThumbnail: focusedThumbnailOf(e.target),
        popupOpen: e.key === 'Escape' && document.querySelector('.popover, [role="menu"]') !== null,
      });
      if (!action) return;
      // A row whose view has registered nothing is left to that view's own
      // listener, if any, with the default untouched.
      if (!rowPresent(action)) return;
      // A dialog of ours is open: only its own keys and the toggles act.
      if (document.querySelector('[aria-modal="true"]') && action.kind !== 'palette' && action.kind !== 'shortcut-sheet') return;
      // Copying keeps the web view's own default as well, and so does
      // Escape: clearing the selection is all it does here.
      if (action.kind !== 'copy' && action.kind !== 'clear-selection') e.preventDefault();
      act(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [act]);

  const paletteContext: PaletteContext = {
    t,
    documentOpen: view.pageCount > 0,
    previousPage: () => stepPage(latest.current.view, 'previous'),
    nextPage: () => stepPage(latest.current.view, 'next'),
    firstPage: () => stepPage(latest.current.view, 'first'),
    lastPage: () => stepPage(latest.current.view, 'last'),
    zoom: (to) => applyZoom(latest.current.view, to),
    saveAs: () => latest.current.app.saveAs(),
    openExport,
    toggleRail: () => void toggleRailFlag(),
    toggleFullscreen: () => toggleFullscreen(fitPage),
    openShortcutSheet: () => setSheetOpen(true),
    print: printOffered() ? () => printDocument(latest.current.view.pageIndex) : undefined,
    closeDocument: () => latest.current.app.closeDocument(),
    setMode: (mode) => latest.current.view.setMode(mode),
    checkForUpdates: () => latest.current.app.checkForUpdates?.(),
    openSettings: () => latest.current.app.openSettings?.(),
    recentFiles: app.recentFiles,
    openRecent: (path) => latest.current.app.openRecent(path),
    setViewMode: view.setViewMode ? (mode) => latest.current.view.setViewMode?.(mode) : undefined,
  };
  // Built only while the palette shows: the context is new on every render
  // of the editor, and building every entry with its texts was a good part of
  // each of those renders, the first one before the first page included.
  const commands = paletteOpen ? paletteCommands(paletteContext) : [];

  const surfaces: ReactNode = (
    <Suspense fallback={null}>
      {paletteOpen && (
        <CommandPalette
          isOpen
          onClose={() => setPaletteOpen(false)}
          commands={commands}
          recentIds={recentIds}
          onRun={(id) => setRecentIds(recordRecentCommand(id))}
        />
      )}
      {goToOpen && <GoToPageDialog isOpen pageCount={view.pageCount} onNavigate={(index) => latest.current.view.goToPage(index)} onClose={() => setGoToOpen(false)} />}
      {sheetOpen && <ShortcutSheet isOpen onClose={() => setSheetOpen(false)} />}
    </Suspense>
  );

  return { paletteOpen, setPaletteOpen, goToOpen, setGoToOpen, sheetOpen, setSheetOpen, surfaces };
}
