import { Loader2, Moon, Sun } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { perfMark } from '../engine/bridge';
import { bootTimes } from './boot';
import { inNativeShell } from '../engine/ipc';
import type { DocumentSource, PdfEngine, ViewerDocument } from '../engine/types';
import { useT } from '../i18n';
import { LanguageSelector } from '../i18n/LanguageSelector';
import { DropOverlay } from './DropOverlay';
import { whenFirstPageSettled } from './perfTiming';
import { beginAccess, releaseAccess, releaseAllAccess, rememberAccess } from './fileAccess';
import { useDocumentSafety } from './save/useDocumentSafety';
import { useSaveController } from './save/useSaveController';
import { DocumentTabStrip } from './tabs/DocumentTabStrip';
import { useDocumentTabs } from './tabs/useDocumentTabs';
import { displayNameOf, useWindowTitle } from './tabs/windowTitle';
import { activeView } from '../viewer/keys/activeView';
import { useMenuEvents, useMenuLanguage } from '../viewer/keys/menuEvents';
import { offerFixedFeedback } from './reports/feedback';
import { deleteAllSentCrashReports, deleteAllSentFeedbackReports, readSentCrashReports, readSentFeedbackReports } from './reports/sentStore';
import { zoomIn, zoomOut } from '../viewer/keys/actions';
import { storedZoom } from '../viewer/viewerState';
import { STORAGE_KEYS, writeStored } from './storage';
import type { AppCommands } from '../viewer/keys/useCommandSurfaces';
import { NoticeStack, useNotices } from './NoticeStack';
import { OpenErrorScreen } from './OpenErrorScreen';
import { pickPdf } from './openFilePicker';
import { useSettings } from './SettingsContext';
import { useHostTheme } from './useHostTheme';
import { toggledPreference } from './theme';
import { useDocumentLoader } from './useDocumentLoader';
import { useDrops } from './useDrops';
import { useEngine } from './useEngine';
import { usePendingOpens } from './usePendingOpens';
import { useRecentFiles } from './useRecentFiles';
import { WelcomeScreen } from './WelcomeScreen';
import { useOcr } from '../tools/ocr/useOcr';
import { UpdateBanner } from '../tools/settings/UpdateBanner';
import { useUpdates } from '../tools/settings/useUpdates';
import { usePinnedFormScriptsMode } from '../viewer/forms/consent/useScriptConsent';

const SettingsPanel = lazy(() => import('../tools/settings/SettingsPanel'));
const LegalTextsDialog = lazy(() => import('./LegalTextsDialog').then((m) => ({ default: m.LegalTextsDialog })));
// The editor (shell, viewer, tool panels) is not part of the welcome screen:
// it is fetched once that screen is on the glass, or when a document opens
// before then, so the first frame waits only for what it shows.
// The editor is fetched once the welcome screen is painted, or as soon as a
// document starts to open. It is shown once its module is there, never
// through a lazy component: that suspends on its first render even when the
// module is loaded, and React then holds the revealed editor back for a
// throttle of some 300 ms before the first page can be asked for.
let loadedEditorFrame: (typeof import('./EditorFrame'))['EditorFrame'] | null = null;
const editorFrameListeners = new Set<() => void>();
const loadEditorFrame = () =>
  import('./EditorFrame').then((m) => {
    if (!loadedEditorFrame) {
      loadedEditorFrame = m.EditorFrame;
      for (const listener of [...editorFrameListeners]) listener();
    }
    return m;
  });
const subscribeEditorFrame = (listener: () => void) => {
  editorFrameListeners.add(listener);
  return () => void editorFrameListeners.delete(listener);
};
const editorFrameNow = () => loadedEditorFrame;

// What decides a document's opening zoom and asks for its first page is a
// small chunk of its own, fetched now: a file handed over at start is often
// open before the editor's chunk has been evaluated, and its first page was
// asked for only once that chunk was there (40-60 ms later in the window).
let openingView: typeof import('../viewer/openingView') | null = null;
const openingViewLoaded = import('../viewer/openingView').then((m) => (openingView = m));

// A document the core has opened: its first page is asked for at once, before
// the editor's first render (or as soon as the opening chunk is there).
const openingPageAsker = (engine: PdfEngine) => (document: ViewerDocument, source: DocumentSource) => {
  const path = typeof source === 'string' ? source : null;
  if (openingView) openingView.startOpeningPage(engine, document, path);
  else void openingViewLoaded.then((m) => m.startOpeningPage(engine, document, path), () => undefined);
};

// The editor's component once its module is there, whichever call loaded
// it (for the welcome screen, or for the open under way): every render reads
// it as it is, so the render that has the document shows the editor when the
// module is there by then. Taken from state set once a second import of the
// module had resolved, it came one to three frames later in the window, each
// painting the loading screen, before the editor could render.
function useEditorFrameModule(wanted: boolean) {
  const frame = useSyncExternalStore(subscribeEditorFrame, editorFrameNow, editorFrameNow);
  useEffect(() => {
    if (wanted && !loadedEditorFrame) loadEditorFrame().catch((reason) => console.error('the editor could not be loaded', reason));
  }, [wanted]);
  return frame;
}

// The reports sent from this computer, as the settings panel shows and deletes them.
const SENT_REPORTS = {
  crashCount: () => readSentCrashReports().length,
  feedbackCount: () => readSentFeedbackReports().length,
  deleteCrash: deleteAllSentCrashReports,
  deleteFeedback: deleteAllSentFeedbackReports,
};

export function App() {
  const t = useT();
  const { engine, loading, error, timedOut } = useEngine();

  if (loading) {
    return (
      <div className="fullscreen-message" aria-busy="true">
        <Loader2 className="spinner" size={32} aria-hidden />
        <p>{t('common.loading')}</p>
      </div>
    );
  }
  if (timedOut || error !== null || !engine) {
    return (
      <div className="fullscreen-message" role="alert">
        <div className="message-card">
          <p>{timedOut ? t('engine.initTimeout') : `${t('engine.initFailed')} ${error ?? ''}`.trim()}</p>
          <button type="button" className="button primary" onClick={() => window.location.reload()}>
            {t('engine.reload')}
          </button>
        </div>
      </div>
    );
  }
  return <Workspace engine={engine} />;
}

function ThemeToggle() {
  const t = useT();
  const { effectiveDark, update } = useSettings();
  const label = t('editorV3.menu.darkMode');
  return (
    <button
      type="button"
      className="icon-button"
      aria-label={label}
      title={label}
      aria-pressed={effectiveDark}
      onClick={() => update({ themePreference: toggledPreference(effectiveDark) })}
    >
      {effectiveDark ? <Sun size={18} aria-hidden /> : <Moon size={18} aria-hidden />}
    </button>
  );
}

function Workspace({ engine }: { engine: PdfEngine }) {
  const t = useT();
  const { settings, update: updateSettings } = useSettings();
  const native = inNativeShell();
  const onReady = useMemo(() => openingPageAsker(engine), [engine]);
  const loader = useDocumentLoader(engine, onReady);
  const EditorFrame = useEditorFrameModule(loader.loading || loader.document !== null);
  const { recentFiles, addRecentFile, removeRecentFile, clearRecentFiles } = useRecentFiles();
  const currentPath = useRef<string | null>(null);
  const [documentPath, setDocumentPath] = useState<string | null>(null);
  const setCurrentPath = useCallback((path: string | null) => {
    currentPath.current = path;
    setDocumentPath(path);
  }, []);
  const docLoading = useRef(false);
  docLoading.current = loader.loading;

  const displayName = loader.document ? displayNameOf(loader.document.metadata.title, documentPath, loader.document.fileName) : null;
  const save = useSaveController({
    native,
    pageCount: () => loader.pageCount,
    currentPath: () => currentPath.current,
    setCurrentPath,
    markClean: loader.clearDirty,
    addRecentFile,
    docLoading: () => docLoading.current,
  });

  const tabs = useDocumentTabs({
    enabled: native,
    loadDocument: (source, options) => loader.loadDocument(source, options),
    activeDirty: loader.isDirty,
    displayName,
    currentPath: () => currentPath.current,
    setCurrentPath,
    view: () => {
      const v = activeView();
      return v ? { pageIndex: v.pageIndex, zoom: v.zoom, zoomManual: v.zoomManual } : { pageIndex: 0, zoom: 1, zoomManual: false };
    },
    setPageIndex: (page) => activeView()?.goToPage(page),
    setZoom: (zoom) => activeView()?.setZoom(zoom),
    clearViewer: loader.closeDocument,
    isBusy: () => save.isSavingRef.current || docLoading.current,
    beginAccess,
    releaseAccess,
    askAboutUnsavedChanges: save.askAboutUnsavedChanges,
  });
  const ocr = useOcr();
  const dirtyNow = useRef(false);
  dirtyNow.current = loader.isDirty;
  const updates = useUpdates({
    automaticCheckEnabled: settings.automaticUpdateCheckEnabled,
    dirty: () => dirtyNow.current,
    onUpdateFound: (version, release) => void offerFixedFeedback(version, release),
  });
  const [settingsOpen, setSettingsOpen] = useState(false);
  // Help → License & Terms or Open Source Notices: which text is shown.
  const [legalTab, setLegalTab] = useState<'terms' | 'notices' | null>(null);
  // The administrator's or the organisation's form-script choice, shown read only.
  const pinnedFormScripts = usePinnedFormScriptsMode(inNativeShell());
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const checkForUpdates = useCallback(() => void updates.checkNow(), [updates.checkNow]); // eslint-disable-line react-hooks/exhaustive-deps
  // Published for the browser tests, beside the viewer's aids.
  useEffect(() => {
    const aids = (window.__folivane_test__ ??= {});
    aids.openSettings = openSettings;
    aids.checkForUpdates = checkForUpdates;
  }, [openSettings, checkForUpdates]);
  const legalTexts = legalTab && (
    <Suspense fallback={null}>
      <LegalTextsDialog tab={legalTab} onTab={setLegalTab} onClose={() => setLegalTab(null)} />
    </Suspense>
  );
  const banner = <UpdateBanner state={updates.state} onInstall={() => void updates.install()} onRestart={() => void updates.restart()} onDismiss={updates.dismiss} />;
  const settingsPanel = settingsOpen && (
    <Suspense fallback={null}>
      <SettingsPanel
        open
        onClose={() => setSettingsOpen(false)}
        settings={settings}
        onChange={(next) => updateSettings(next)}
        isDesktop={inNativeShell()}
        pinnedFormScriptsMode={pinnedFormScripts}
        ocrStatus={ocr.status}
        reports={SENT_REPORTS}
      />
    </Suspense>
  );

  const handleLoadDocument = useCallback(
    async (source: DocumentSource) => {
      // The editor's code is fetched as the open starts, not once the loading
      // state has rendered after the file's access was asked for: a file
      // handed over at start is often open before the chunk has been
      // evaluated, and the editor renders only then.
      if (!loadedEditorFrame) loadEditorFrame().catch(() => undefined);
      if (native && typeof source === 'string') return tabs.openPath(source);
      setCurrentPath(typeof source === 'string' ? source : null);
      if (typeof source === 'string') await beginAccess(source);
      return (await loader.loadDocument(source)) !== null;
    },
    [native, tabs.openPath, loader.loadDocument, setCurrentPath], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // A newly active document with a path joins the recent files, and the
  // core keeps access to it.
  const shownId = loader.document?.id ?? null;
  const shownNow = useRef(shownId);
  shownNow.current = shownId;
  useEffect(() => {
    const path = currentPath.current;
    if (shownId === null || !path) return;
    addRecentFile(path);
    // Once its first page is on the glass: sent in the editor's first
    // commit, the request took the page's thread before the page was drawn.
    // (Not once every document is closed: their access went with them.)
    void whenFirstPageSettled(shownId).then(() => {
      if (shownNow.current !== null) void rememberAccess(path);
    });
  }, [shownId]); // eslint-disable-line react-hooks/exhaustive-deps
  // With no document left, no access is kept.
  useEffect(() => {
    if (shownId === null && !loader.loading) void releaseAllAccess();
  }, [shownId, loader.loading]);

  // The open document is now this file, as written (a signed copy): its
  // path, a recent file with kept access, and nothing left unsaved.
  const becameFile = useCallback(
    (path: string) => {
      setCurrentPath(path);
      addRecentFile(path);
      void rememberAccess(path);
      loader.clearDirty();
      if (native) tabs.syncActiveTab(path, false);
    },
    [setCurrentPath, addRecentFile, loader.clearDirty, native, tabs.syncActiveTab], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const openFilePicker = useCallback(async () => {
    const picked = await pickPdf().catch(() => null);
    if (picked !== null) await handleLoadDocument(picked);
  }, [handleLoadDocument]);

  // Closing the document: the active tab, or without tabs the one document,
  // each through the unsaved-changes question.
  const closeDocument = useCallback(() => {
    if (native && tabs.activeId !== null) {
      void tabs.requestCloseActive();
      return;
    }
    const close = () => {
      setCurrentPath(null);
      loader.closeDocument();
    };
    if (loader.isDirty) save.askAboutUnsavedChanges(close, () => undefined);
    else close();
  }, [native, tabs, loader, save, setCurrentPath]);

  const anyDirty = native ? tabs.anyDirty : loader.isDirty;
  const safety = useDocumentSafety({
    native,
    save,
    activeDirty: loader.isDirty,
    anyDirty,
    dirtyTabCount: tabs.tabs.filter((tab) => tab.dirty).length,
    tabCount: tabs.tabs.length,
    tabsEnabled: native,
    displayName,
    autosaveEnabled: settings.autosaveEnabled,
    reviewUnsavedTabs: tabs.reviewUnsavedTabs,
    openPath: tabs.openPath,
    reloadActive: tabs.reloadActive,
    documentKey: loader.document?.id ?? null,
    setCurrentPath,
    markDirty: loader.markDirty,
    syncActiveTab: tabs.syncActiveTab,
  });
  const { notices, dismiss } = useNotices(safety.openSignedSave);

  useMenuLanguage(native);
  useHostTheme(settings.themePreference, native);
  useMenuEvents(
    {
      openPicker: () => void openFilePicker(),
      switchTab: (direction) => void tabs.switchRelative(direction),
      save: () => void save.handleSave(),
      saveAs: () => void save.handleSaveAs(),
      closeDocument,
      zoomWithoutDocument: (to) => {
        // No page to show it on: the zoom the next document starts from changes.
        const zoom = storedZoom() ?? 1;
        writeStored(STORAGE_KEYS.viewerZoom, String(to === 'actual' ? 1 : to === 'in' ? zoomIn(zoom) : zoomOut(zoom)));
      },
      openSettings,
      openLegalTexts: setLegalTab,
    },
    native,
  );

  const { enqueue, startSettled } = usePendingOpens(true, handleLoadDocument);
  const openBytes = useCallback((bytes: ArrayBuffer) => void handleLoadDocument(bytes), [handleLoadDocument]);
  const dragging = useDrops(enqueue, openBytes);

  // Published for the browser tests.
  useEffect(() => {
    const aids = (window.__folivane_test__ ??= {});
    aids.tabs = { snapshot: tabs.snapshot, openPath: tabs.openPath, switchTo: tabs.switchTo, requestClose: tabs.requestClose, currentPath: () => currentPath.current };
  }, [tabs.snapshot, tabs.openPath, tabs.switchTo, tabs.requestClose]);

  const appCommands: AppCommands = {
    saving: () => save.isSavingRef.current,
    saveAs: () => void save.handleSaveAs(),
    closeDocument,
    recentFiles,
    openRecent: (path) => void handleLoadDocument(path),
    checkForUpdates,
    openSettings,
    openFile: () => void openFilePicker(),
  };
  // The current document is merged from its file: its unsaved changes are
  // saved or knowingly discarded first; false when the user cancels.
  const resolveUnsavedChanges = () => new Promise<boolean>((resolve) => save.askAboutUnsavedChanges(() => resolve(true), () => resolve(false)));

  // Performance mark once the first screen is on the glass; then the editor
  // is fetched, so a document opened soon after finds it loaded.
  const painted = useRef(false);
  useEffect(() => {
    if (painted.current) return;
    painted.current = true;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        perfMark('welcome_painted', {
          ready_called_ms: Math.round(bootTimes.readyCalledMs),
          ready_answered_ms: Math.round(bootTimes.readyAnsweredMs),
          painted_ms: Math.round(performance.now()),
        });
        void loadEditorFrame().then((m) => m.warmEditor(), () => undefined);
      }),
    );
  }, []);

  const tabStrip = native ? (
    <DocumentTabStrip
      tabs={tabs.tabs}
      activeId={tabs.activeId}
      busy={tabs.switching}
      onSelect={(id) => void tabs.switchTo(id)}
      onClose={(id) => void tabs.requestClose(id)}
      onMove={tabs.moveTab}
      onOpenAnother={() => void openFilePicker()}
    />
  ) : null;

  const documentLoading = (
    <div className="page-area-message" aria-busy="true">
      <Loader2 className="spinner" size={28} aria-hidden />
      <p>{t('welcome.loadingDocument')}</p>
    </div>
  );
  // A file that asks for its password while documents are open: they stay
  // on screen behind the prompt, tabs and all, and until the open ends
  // (through the retries and the opening after the answer), taking no input
  // meanwhile. Without a document the prompt stands over the loading screen.
  const [askedThisLoad, setAskedThisLoad] = useState(false);
  if (loader.loading && safety.passwordAsked && !askedThisLoad) setAskedThisLoad(true);
  if (!loader.loading && askedThisLoad) setAskedThisLoad(false);
  const behindPrompt = loader.loading && askedThisLoad && loader.document !== null && native && tabs.shownStaysOpen();
  // The file of the document on screen: the one opening is named as its
  // loading starts, but a document kept on screen keeps its own name.
  const shownPath = useRef<string | null>(null);
  if (!loader.loading) shownPath.current = documentPath;
  const pathOnScreen = behindPrompt ? shownPath.current : documentPath;
  const nameOnScreen = behindPrompt && loader.document ? displayNameOf(loader.document.metadata.title, pathOnScreen, loader.document.fileName) : displayName;
  useWindowTitle(nameOnScreen, loader.isDirty, loader.document?.id);

  let body;
  if (loader.loading && !behindPrompt) {
    body = documentLoading;
  } else if (loader.error) {
    body = (
      <OpenErrorScreen
        error={loader.error}
        onOpenAnother={() => {
          loader.dismissError();
          void openFilePicker();
        }}
        onRetry={() => {
          loader.dismissError();
          const path = (native && tabs.lastFailedPath) || currentPath.current;
          if (path) void handleLoadDocument(path);
        }}
      />
    );
  } else if (loader.document && !EditorFrame) {
    body = documentLoading;
  } else if (loader.document && EditorFrame) {
    return (
      <div className="app-shell" data-native={inNativeShell() ? 'true' : 'false'}>
        {/* Holds the editor without a box of its own, so that it can be made
            inert behind a prompt. A document loaded gets an editor of its own. */}
        <div className="editor-holder" key={loader.loadCount} inert={behindPrompt} aria-busy={behindPrompt ? 'true' : undefined}>
          <EditorFrame
            engine={engine}
            document={loader.document}
            path={pathOnScreen}
            dirty={loader.isDirty}
            onOpenFile={() => void openFilePicker()}
            onCloseDocument={closeDocument}
            onReplaceDocument={loader.replaceDocument}
            onMarkDirty={loader.markDirty}
            onClearDirty={loader.clearDirty}
            onPathChanged={setCurrentPath}
            onBecameFile={becameFile}
            app={appCommands}
            saveDocument={save.handleSaveOrThrow}
            saveDocumentAs={save.handleSaveAsOrThrow}
            tabStrip={tabStrip}
            onDocumentShown={behindPrompt ? tabs.showActiveView : tabs.applyPendingView}
            ocr={ocr}
            resolveUnsavedChanges={resolveUnsavedChanges}
            onCheckForUpdates={checkForUpdates}
            banner={banner}
          />
        </div>
        {settingsPanel}
        {legalTexts}
        {dragging && <DropOverlay />}
        <NoticeStack notices={notices} onDismiss={dismiss} />
        {safety.dialogs}
      </div>
    );
  } else if (!startSettled) {
    // A file given at start is on its way: no welcome screen before it.
    body = <div className="page-area-message" data-testid="starting" />;
  } else {
    body = (
      <WelcomeScreen
        recentFiles={recentFiles}
        onOpenFile={() => void openFilePicker()}
        onOpenRecent={(path) => void handleLoadDocument(path)}
        onRemoveRecent={removeRecentFile}
        onClearRecent={clearRecentFiles}
      />
    );
  }

  return (
    <div className="app-shell" data-native={inNativeShell() ? 'true' : 'false'}>
      {banner}
      {settingsPanel}
      {legalTexts}
      <div className="corner-tools">
        <LanguageSelector />
        <ThemeToggle />
      </div>
      <main className="page-area">{body}</main>
      {dragging && <DropOverlay />}
      <NoticeStack notices={notices} onDismiss={dismiss} />
      {safety.dialogs}
    </div>
  );
}
