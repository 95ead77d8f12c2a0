// The tab controller of the native shell: opens files into tabs, switches by
// re-attaching a parked native session or reopening the file, hibernates the
// least recently used sessions so at most four stay in memory, and closes
// tabs through the unsaved-changes guard.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { reportFallback } from '../../engine/errors';
import type { ViewerDocument } from '../../engine/types';
import { t } from '../../i18n';
import {
  EMPTY_TABS,
  EXCLUSIVE_POLL_MS,
  EXCLUSIVE_WAIT_MS,
  hibernationCandidates,
  INITIAL_VIEW,
  lastSegment,
  MAX_TABS,
  neighbourId,
  normalizePath,
  tabKeyDirection,
  tabsReducer,
  type DocumentTab,
  type TabAction,
  type TabsState,
  type TabViewState,
} from './tabModel';

export interface TabsHost {
  enabled: boolean;
  loadDocument(source: string, options?: { attachSession?: number; quiet?: boolean }): Promise<ViewerDocument | null>;
  activeDirty: boolean;
  displayName: string | null;
  currentPath(): string | null;
  setCurrentPath(path: string | null): void;
  view(): TabViewState;
  setPageIndex(page: number): void;
  setZoom(zoom: number): void;
  clearViewer(): void;
  isBusy(): boolean;
  beginAccess(path: string): Promise<boolean>;
  releaseAccess(path: string): Promise<void>;
  askAboutUnsavedChanges(proceed: () => void, cancel: () => void): void;
}

let tabCounter = 0;
const nextTabId = () => `tab-${++tabCounter}`;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function useDocumentTabs(host: TabsHost) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const state = useRef<TabsState>(EMPTY_TABS);
  const [snapshot, setSnapshot] = useState<TabsState>(EMPTY_TABS);
  const [switching, setSwitching] = useState(false);
  const [lastFailedPath, setLastFailed] = useState<string | null>(null);
  const exclusiveRunning = useRef(false);
  const stamp = useRef(0);
  const pendingView = useRef<TabViewState | null>(null);
  // While a new tab's file opens, the document shown stays open in its own
  // session: the application may keep it on screen (behind a password
  // prompt), where it is shown at the place its tab kept.
  const opening = useRef(false);
  const shownWhileOpening = useRef(false);

  const apply = useCallback((action: TabAction) => {
    const next = tabsReducer(state.current, action);
    if (next === state.current) return;
    state.current = next;
    setSnapshot(next);
  }, []);
  const patch = useCallback((id: string, fields: Partial<DocumentTab>) => apply({ type: 'patch', id, fields }), [apply]);
  const find = (id: string | null) => state.current.tabs.find((tab) => tab.id === id) ?? null;

  const exclusive = useCallback(async (work: () => Promise<boolean>): Promise<boolean> => {
    const started = Date.now();
    while (exclusiveRunning.current || hostRef.current.isBusy()) {
      if (Date.now() - started >= EXCLUSIVE_WAIT_MS) return false;
      await sleep(EXCLUSIVE_POLL_MS);
    }
    exclusiveRunning.current = true;
    setSwitching(true);
    try {
      return await work();
    } finally {
      exclusiveRunning.current = false;
      setSwitching(false);
    }
  }, []);

  const saveView = () => {
    const active = find(state.current.activeId);
    if (active) patch(active.id, { view: { ...hostRef.current.view() } });
  };

  const hibernate = useCallback(async () => {
    for (const tab of hibernationCandidates(state.current)) {
      if (tab.sessionId === null) continue;
      try {
        const answer = await invokeCommand<boolean>('hibernate_session', { sessionId: tab.sessionId });
        if (answer === true) patch(tab.id, { resident: false, sessionId: null });
      } catch {
        console.warn('hibernate_session failed (already reported)');
      }
    }
  }, [patch]);

  // Brings a tab's document into the viewer: re-attach, else reopen.
  const activateTab = useCallback(
    async (tab: DocumentTab): Promise<boolean> => {
      const h = hostRef.current;
      h.setCurrentPath(tab.path);
      if (tab.resident && tab.sessionId !== null) {
        const attached = await h.loadDocument(tab.path ?? tab.title, { attachSession: tab.sessionId, quiet: true });
        if (attached) return true;
      }
      if (!tab.path) return false;
      await h.beginAccess(tab.path);
      const opened = await h.loadDocument(tab.path);
      if (!opened) return false;
      if (typeof opened.backendSession === 'number') patch(tab.id, { sessionId: opened.backendSession, resident: true });
      return true;
    },
    [patch],
  );

  const switchTo = useCallback(
    (id: string) =>
      exclusive(async () => {
        const tab = find(id);
        if (!tab) return false;
        if (state.current.activeId === id) return true;
        saveView();
        const previousPath = hostRef.current.currentPath();
        pendingView.current = tab.view;
        if (await activateTab(tab)) {
          apply({ type: 'activate', id, stamp: ++stamp.current });
          await hibernate();
          return true;
        }
        pendingView.current = null;
        setLastFailed(tab.path);
        hostRef.current.setCurrentPath(previousPath);
        return false;
      }),
    [exclusive, activateTab, apply, hibernate], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const switchRelative = useCallback(
    (direction: 1 | -1) => {
      const id = neighbourId(state.current, direction);
      return id ? switchTo(id) : Promise.resolve(false);
    },
    [switchTo],
  );

  const openPath = useCallback(
    async (path: string, options: { allowDuplicate?: boolean } = {}): Promise<boolean> => {
      if (!options.allowDuplicate) {
        const wanted = normalizePath(path);
        const existing = state.current.tabs.find((tab) => tab.path !== null && normalizePath(tab.path) === wanted);
        if (existing) return switchTo(existing.id);
      }
      if (state.current.tabs.length >= MAX_TABS) {
        reportFallback({
          source: 'document-tabs',
          title: t('tabs.tooManyTitle'),
          message: t('tabs.tooManyMessage', { max: MAX_TABS }),
          code: 'TOO_MANY_DOCUMENTS',
          taxonomy: 'environment_failure.memory_exhausted',
        });
        return false;
      }
      return exclusive(async () => {
        const h = hostRef.current;
        saveView();
        pendingView.current = null;
        const previousPath = h.currentPath();
        await h.beginAccess(path);
        // Named only as its loading starts (in the same update): while the
        // access is asked for, the document shown keeps its own name.
        h.setCurrentPath(path);
        opening.current = true;
        shownWhileOpening.current = false;
        const opened = await h.loadDocument(path).finally(() => {
          opening.current = false;
        });
        if (!opened) {
          setLastFailed(path);
          hostRef.current.setCurrentPath(previousPath);
          // The document shown before comes back where the user left it
          // (unless it stayed on screen, where it already is).
          pendingView.current = shownWhileOpening.current ? null : (find(state.current.activeId)?.view ?? null);
          return false;
        }
        setLastFailed(null);
        apply({
          type: 'add',
          tab: {
            id: nextTabId(),
            sessionId: typeof opened.backendSession === 'number' ? opened.backendSession : null,
            path,
            title: lastSegment(path),
            dirty: opened.isModified,
            resident: true,
            keepResident: opened.encrypted === true,
            view: { ...INITIAL_VIEW },
            lastActiveAt: ++stamp.current,
          },
        });
        await hibernate();
        return true;
      });
    },
    [switchTo, exclusive, apply, hibernate], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // The active document read again from its file (another program changed
  // it), in the same tab and at the same place. Only for a document with no
  // unsaved changes: its session goes, and the tab reopens its file.
  const reloadActive = useCallback(
    () =>
      exclusive(async () => {
        const tab = find(state.current.activeId);
        if (!tab?.path || tab.sessionId === null || tab.dirty) return false;
        saveView();
        try {
          await invokeCommand('close_session', { sessionId: tab.sessionId });
        } catch {
          return false;
        }
        patch(tab.id, { resident: false, sessionId: null });
        const reopened = find(tab.id);
        if (!reopened) return false;
        pendingView.current = reopened.view;
        if (await activateTab(reopened)) return true;
        pendingView.current = null;
        setLastFailed(tab.path);
        return false;
      }),
    [exclusive, patch, activateTab], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const closeTab = useCallback(
    async (id: string) => {
      const tab = find(id);
      if (!tab) return;
      const h = hostRef.current;
      if (tab.sessionId !== null) {
        try {
          await invokeCommand('close_session', { sessionId: tab.sessionId });
        } catch {
          console.warn('close_session failed (already reported)');
        }
      }
      if (tab.path) await h.releaseAccess(tab.path);
      const wasActive = state.current.activeId === id;
      apply({ type: 'close', id });
      if (!wasActive) return;
      const next = find(state.current.activeId);
      if (!next) {
        h.setCurrentPath(null);
        h.clearViewer();
        setLastFailed(null);
        return;
      }
      pendingView.current = next.view;
      if (!(await activateTab(next))) setLastFailed(next.path);
      apply({ type: 'activate', id: next.id, stamp: ++stamp.current });
      await hibernate();
    },
    [apply, activateTab, hibernate], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const closeNow = useCallback(
    (id: string) => {
      if (state.current.activeId === id) return exclusive(async () => (await closeTab(id), true));
      return closeTab(id).then(() => true);
    },
    [exclusive, closeTab],
  );

  // The work on the tabs under way (a close bringing in the next tab, a
  // switch, an open) done, or false after the longest wait for it.
  const settled = async (): Promise<boolean> => {
    const started = Date.now();
    while (exclusiveRunning.current) {
      if (Date.now() - started >= EXCLUSIVE_WAIT_MS) return false;
      await sleep(EXCLUSIVE_POLL_MS);
    }
    return true;
  };

  // A close asked while other work on the tabs is under way waits for it:
  // dropped, a second Ctrl+W pressed while the first close was still
  // bringing in the next tab left that tab open.
  const requestClose = useCallback(
    async (id: string) => {
      if (!(await settled())) return;
      const tab = find(id);
      if (!tab) return;
      const dirty = tab.dirty || (state.current.activeId === id && hostRef.current.activeDirty);
      if (!dirty) {
        await closeNow(id);
        return;
      }
      if (state.current.activeId !== id && !(await switchTo(id))) return;
      hostRef.current.askAboutUnsavedChanges(
        () => void closeNow(id),
        () => undefined,
      );
    },
    [closeNow, switchTo], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Each Ctrl+W closes one tab, in turn: the one active once the closes
  // asked before it are done.
  const closeQueue = useRef<Promise<void>>(Promise.resolve());
  const requestCloseActive = useCallback(() => {
    const run = closeQueue.current.then(async () => {
      if (!(await settled())) return;
      const id = state.current.activeId;
      if (id) await requestClose(id);
    });
    closeQueue.current = run.catch(() => undefined);
    return run;
  }, [requestClose]); // eslint-disable-line react-hooks/exhaustive-deps

  // Asks about every dirty tab in tab order; false when the user cancels.
  const reviewUnsavedTabs = useCallback(async (): Promise<boolean> => {
    const dirtyIds = state.current.tabs
      .filter((tab) => tab.dirty || (tab.id === state.current.activeId && hostRef.current.activeDirty))
      .map((tab) => tab.id);
    for (const id of dirtyIds) {
      if (!find(id)) continue;
      if (!(await switchTo(id))) return false;
      const answer = await new Promise<boolean>((resolve) =>
        hostRef.current.askAboutUnsavedChanges(
          () => resolve(true),
          () => resolve(false),
        ),
      );
      if (!answer) return false;
    }
    return true;
  }, [switchTo]); // eslint-disable-line react-hooks/exhaustive-deps

  const moveTab = useCallback((id: string, index: number) => apply({ type: 'move', id, index }), [apply]);

  const applyView = (view: TabViewState) => {
    const h = hostRef.current;
    if (!view.zoomManual) {
      h.setPageIndex(view.pageIndex);
      return;
    }
    // The page is found again once the pages are laid out at the kept zoom.
    h.setZoom(view.zoom);
    requestAnimationFrame(() => hostRef.current.setPageIndex(view.pageIndex));
  };
  const applyPendingView = useCallback(() => {
    const view = pendingView.current;
    pendingView.current = null;
    if (view) applyView(view);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // Whether the document shown stays open while another file opens (a new
  // tab), so that it can stay on screen meanwhile.
  const shownStaysOpen = useCallback(() => opening.current, []);
  // The document shown, put on screen again while another file opens: at
  // the place its tab kept.
  const showActiveView = useCallback(() => {
    const active = find(state.current.activeId);
    if (!opening.current || !active) return;
    shownWhileOpening.current = true;
    applyView(active.view);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The active tab follows the viewer: dirty flag, path and title.
  const path = host.currentPath();
  useEffect(() => {
    if (!host.enabled || switching) return;
    const active = find(state.current.activeId);
    if (!active) return;
    const fields: Partial<DocumentTab> = { dirty: host.activeDirty };
    if (path) {
      fields.path = path;
      fields.title = host.displayName || lastSegment(path);
    } else if (host.displayName) {
      fields.title = host.displayName;
    }
    patch(active.id, fields);
  }); // eslint-disable-line react-hooks/exhaustive-deps

  // The same at once, for a caller that changes the path and the dirty flag
  // and goes on before the view renders (restoring recovery copies).
  const syncActiveTab = useCallback(
    (path: string | null, dirty: boolean) => {
      const active = find(state.current.activeId);
      if (!active) return;
      patch(active.id, path ? { path, title: lastSegment(path), dirty } : { dirty });
    },
    [patch], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Tab keys, with two or more tabs.
  const tabCount = snapshot.tabs.length;
  useEffect(() => {
    if (!host.enabled || tabCount < 2) return;
    const onKey = (e: KeyboardEvent) => {
      const direction = tabKeyDirection(e);
      if (direction === null) return;
      e.preventDefault();
      void switchRelative(direction);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [host.enabled, tabCount, switchRelative]);

  const anyDirty = host.activeDirty || snapshot.tabs.some((tab) => tab.dirty);

  return {
    tabs: snapshot.tabs,
    activeId: snapshot.activeId,
    anyDirty,
    switching,
    openPath,
    switchTo,
    switchRelative,
    requestClose,
    requestCloseActive,
    reloadActive,
    reviewUnsavedTabs,
    moveTab,
    applyPendingView,
    shownStaysOpen,
    showActiveView,
    syncActiveTab,
    lastFailedPath,
    snapshot: () => state.current,
  };
}

export type DocumentTabs = ReturnType<typeof useDocumentTabs>;
