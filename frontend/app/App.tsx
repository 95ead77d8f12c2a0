import { Loader2, Moon, Sun } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { perfMark } from '../engine/bridge';
import { bootTimes } from './boot';
import { inNativeShell } from '../engine/ipc';
import type { DocumentSource, PdfEngine } from '../engine/types';
import { useT } from '../i18n';
import { LanguageSelector } from '../i18n/LanguageSelector';
import { DropOverlay } from './DropOverlay';
import { EditorFrame } from './EditorFrame';
import { beginAccess, rememberAccess } from './fileAccess';
import { NoticeStack, useNotices } from './NoticeStack';
import { OpenErrorScreen } from './OpenErrorScreen';
import { pickPdf } from './openFilePicker';
import { useSettings } from './SettingsContext';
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

const SettingsPanel = lazy(() => import('../tools/settings/SettingsPanel'));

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
  const loader = useDocumentLoader(engine);
  const { recentFiles, addRecentFile, removeRecentFile, clearRecentFiles } = useRecentFiles();
  const { notices, dismiss } = useNotices();
  const currentPath = useRef<string | null>(null);
  const [documentPath, setDocumentPath] = useState<string | null>(null);
  const { settings, update: updateSettings } = useSettings();
  const ocr = useOcr();
  const dirtyNow = useRef(false);
  dirtyNow.current = loader.isDirty;
  const updates = useUpdates({ automaticCheckEnabled: settings.automaticUpdateCheckEnabled, dirty: () => dirtyNow.current });
  const [settingsOpen, setSettingsOpen] = useState(false);
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const checkForUpdates = useCallback(() => void updates.checkNow(), [updates.checkNow]); // eslint-disable-line react-hooks/exhaustive-deps
  // Published for the browser tests, beside the viewer's aids.
  useEffect(() => {
    const aids = (window.__folivane_test__ ??= {});
    aids.openSettings = openSettings;
    aids.checkForUpdates = checkForUpdates;
  }, [openSettings, checkForUpdates]);
  const banner = <UpdateBanner state={updates.state} onInstall={() => void updates.install()} onRestart={() => void updates.restart()} onDismiss={updates.dismiss} />;
  const settingsPanel = settingsOpen && (
    <Suspense fallback={null}>
      <SettingsPanel
        open
        onClose={() => setSettingsOpen(false)}
        settings={settings}
        onChange={(next) => updateSettings(next)}
        isDesktop={inNativeShell()}
        ocrStatus={ocr.status}
      />
    </Suspense>
  );

  const handleLoadDocument = useCallback(
    async (source: DocumentSource) => {
      currentPath.current = typeof source === 'string' ? source : null;
      if (typeof source === 'string') await beginAccess(source);
      const opened = await loader.loadDocument(source);
      if (opened) setDocumentPath(typeof source === 'string' ? source : null);
      if (opened && typeof source === 'string') {
        addRecentFile(source);
        void rememberAccess(source);
      }
      return opened;
    },
    [loader.loadDocument, addRecentFile], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const openFilePicker = useCallback(async () => {
    const picked = await pickPdf().catch(() => null);
    if (picked !== null) await handleLoadDocument(picked);
  }, [handleLoadDocument]);

  const { enqueue } = usePendingOpens(true, handleLoadDocument);
  const openBytes = useCallback((bytes: ArrayBuffer) => void handleLoadDocument(bytes), [handleLoadDocument]);
  const dragging = useDrops(enqueue, openBytes);

  // Performance mark once the first screen is on the glass.
  const painted = useRef(false);
  useEffect(() => {
    if (painted.current) return;
    painted.current = true;
    requestAnimationFrame(() =>
      requestAnimationFrame(() =>
        perfMark('welcome_painted', {
          ready_called_ms: Math.round(bootTimes.readyCalledMs),
          ready_answered_ms: Math.round(bootTimes.readyAnsweredMs),
          painted_ms: Math.round(performance.now()),
        }),
      ),
    );
  }, []);

  let body;
  if (loader.loading) {
    body = (
      <div className="page-area-message" aria-busy="true">
        <Loader2 className="spinner" size={28} aria-hidden />
        <p>{t('welcome.loadingDocument')}</p>
      </div>
    );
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
          if (currentPath.current) void handleLoadDocument(currentPath.current);
        }}
      />
    );
  } else if (loader.document) {
    return (
      <div className="app-shell" data-native={inNativeShell() ? 'true' : 'false'}>
        <EditorFrame
          engine={engine}
          document={loader.document}
          path={documentPath}
          dirty={loader.isDirty}
          onOpenFile={() => void openFilePicker()}
          onCloseDocument={loader.closeDocument}
          onReplaceDocument={loader.replaceDocument}
          onMarkDirty={loader.markDirty}
          onClearDirty={loader.clearDirty}
          onPathChanged={setDocumentPath}
          ocr={ocr}
          onCheckForUpdates={checkForUpdates}
          banner={banner}
        />
        {settingsPanel}
        {dragging && <DropOverlay />}
        <NoticeStack notices={notices} onDismiss={dismiss} />
      </div>
    );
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
      <div className="corner-tools">
        <LanguageSelector />
        <ThemeToggle />
      </div>
      <main className="page-area">{body}</main>
      {dragging && <DropOverlay />}
      <NoticeStack notices={notices} onDismiss={dismiss} />
    </div>
  );
}
