// The open document in the editor shell: the application's side of the
// viewer (zoom, current page, revisions, thumbnails, outline, labels) and of
// the tools panel (attachments, layers), handed to the shell.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { invokeCommand, invokeQuietly } from '../engine/bridge';
import { mayChange } from '../engine/changeGuard';
import { describeError, reportCommandFailure } from '../engine/errors';
import { inNativeShell } from '../engine/ipc';
import type { OutlineItem, PdfEngine, ViewerDocument } from '../engine/types';
import { viewerPages, type NativeDocumentInfo } from '../engine/nativeDocument';
import type { ExportFormat } from '../tools/export/exportFormats';
import type { useOcr } from '../tools/ocr/useOcr';
import { renderToolPanel } from '../tools/panels/panelBodies';
import type { RedactControls } from '../tools/redact/RedactPanel';
import { matchesOfAnswer, redactedFileName, type RedactionMatch, type SearchOptions } from '../tools/redact/redactModel';
import { save as saveDialog } from '../engine/bindings/dialog';
import '../tools/shell.css';
import '../viewer/viewer.css';
import { EditorShell } from '../tools/EditorShell';
import type { Mode } from '../tools/shellModel';
import { TaskQueueProvider } from '../tools/tasks';
import type { SaveProgress } from './save/useSaveController';
import type { AttachmentEntry, LayerEntry } from '../tools/ToolPanel';
import { pageBitmapCache, rendersPending } from '../viewer/bitmapSource';
import { DocumentHistoryContext, useDocumentHistory, type HistoryStepResult } from '../viewer/edit/useDocumentHistory';
import { PageStack, type PageStackHandle } from '../viewer/PageStack';
import { createViewTopStore } from '../tools/outlinePlace';
import { useViewMode } from '../viewer/viewModes';
import { useViewModeMenuTick } from '../viewer/keys/menuEvents';
import { AnnotationOverlay } from '../viewer/annotations/AnnotationOverlay';
import { deleteKeyConsumed } from '../viewer/annotations/useAnnotationSelection';
import { useAnnotations, type AnnotationTool } from '../viewer/annotations/useAnnotations';
import { cssOfColour } from '../viewer/annotations/annotationGeometry';
import type { EditContentControls } from '../tools/panels/EditPanel';
import { pickImage } from '../tools/edit/pickImage';
import { usePlacement } from '../tools/edit/usePlacement';
import { postShellToast } from '../tools/toast';
import { t } from '../i18n';
import type { ShellAnnotationActions } from '../tools/EditorShell';
import { pageSizeOf } from '../viewer/zoomMath';
import type { ViewTargets } from '../viewer/keys/actions';
import { setActiveView } from '../viewer/keys/activeView';
import { keyRows, registerKeyRow } from '../viewer/keys/keyRows';
import { deleteCurrentPage, insertPdfAfter, runPageCommand } from '../tools/organize/pageCommands';
import { ConfirmDialog } from '../tools/ShellDialogs';
import { fileNameOf } from '../tools/panels/panelModel';
import { useCommandSurfaces, type AppCommands } from '../viewer/keys/useCommandSurfaces';
import { storedZoom, usePageLabels, usePageMemory, useRenderWindow, useZoom } from '../viewer/viewerState';
import { bumpAll, bumpPages, INITIAL_REVISIONS, revisionKey, type PageRevisions } from './PageRevisions';
import { ScannedPagesContext } from '../viewer/text/scannedPages';
import { useEditorText, type RedactionPreviewMark } from '../viewer/text/useEditorText';
import { hasFormToFill } from '../viewer/forms/acroForm';
import { AcroFormOverlay } from '../viewer/forms/AcroFormOverlay';
import { FormBar } from '../viewer/forms/FormBar';
import { calculationState } from '../viewer/forms/consent/consent';
import { ScriptConsentBar } from '../viewer/forms/consent/ScriptConsentBar';
import { useScriptConsent } from '../viewer/forms/consent/useScriptConsent';
import { focusedFieldStop, useAcroFormFill } from '../viewer/forms/useAcroFormFill';
import { useXfaFill } from '../viewer/forms/xfa/useXfaFill';
import { XfaBanner, type XfaConvertOutcome } from '../viewer/forms/xfa/XfaBanner';
import { ChangeGuardDialog } from '../tools/sign/ChangeGuardDialog';
import { XfaFormOverlay } from '../viewer/forms/xfa/XfaFormOverlay';
import { usePageTextSnapshot, warmPageText, type PageTextStore } from '../viewer/text/usePageText';
import '../viewer/text/text.css';
import { installDeveloperAids, useFirstPageSettled, useShownOnceSettled } from './perfTiming';
import { useSettings } from './SettingsContext';
import { readStored, STORAGE_KEYS, writeStored } from './storage';
import { toggledPreference } from './theme';
import { useThumbnails } from './useThumbnails';
import { emptyList } from './emptyState';

installDeveloperAids();

const OrganizeView = lazy(() => import('../tools/organize/OrganizeView'));
const ExportDialog = lazy(() => import('../tools/export/ExportDialog'));

interface Props {
  engine: PdfEngine;
  document: ViewerDocument;
  path: string | null;
  dirty: boolean;
  onOpenFile(): void;
  onCloseDocument(): void;
  onReplaceDocument(document: ViewerDocument, dirty?: boolean): void;
  onMarkDirty(): void;
  onClearDirty(): void;
  onPathChanged(path: string): void;
  // The open document was replaced by this file, just written and unmodified.
  onBecameFile?(path: string): void;
  // The application's commands for the keys and the palette, its save and
  // Save As, the tab strip, and the call made when a new document shows.
  app?: AppCommands;
  saveDocument?(progress?: SaveProgress): Promise<boolean>;
  saveDocumentAs?(): Promise<boolean>;
  tabStrip?: ReactNode;
  onDocumentShown?(): void;
  ocr?: ReturnType<typeof useOcr>;
  // Pages with almost no text, from the text layer's scan.
  scannedPages?: readonly number[];
  resolveUnsavedChanges?(): Promise<boolean>;
  onCheckForUpdates?(): void;
  banner?: ReactNode;
  // The form's scripts ran: the XFA model, when one is shown, reloads.
  onFormScriptsRan?(): void;
}

// Read once the opening document's first page is painted (`settled`): sent
// with it, the editor's dozen reads of the document made the page's thread
// hold the page's picture back.
function useDocumentList<T>(document: ViewerDocument, command: string, map: (answer: unknown) => T[], settled: boolean) {
  const [list, setList] = useState<T[]>([]);
  const reload = useCallback(() => {
    if (!inNativeShell()) return;
    invokeCommand<unknown>(command)
      .then((answer) => setList(map(answer)))
      .catch(() => undefined);
  }, [command]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    setList(emptyList);
    if (settled) reload();
  }, [document.id, reload, settled]);
  return [list, setList, reload] as const;
}

const asAttachments = (answer: unknown): AttachmentEntry[] =>
  Array.isArray(answer) ? answer.filter((a) => a && typeof a.name === 'string').map((a) => ({ name: a.name, size: a.size })) : [];
const asLayers = (answer: unknown): LayerEntry[] =>
  Array.isArray(answer) ? answer.map((l, i) => ({ id: l?.id ?? i, name: String(l?.name ?? ''), visible: true })) : [];

const NO_APP_COMMANDS: AppCommands = {
  saving: () => false,
  saveAs: () => undefined,
  closeDocument: () => undefined,
  recentFiles: [],
  openRecent: () => undefined,
};

// The current page's marks with the boxes of its text, read from the page's
// text store so that the text's arrival renders this layer alone: a page
// image leaves the words over it to the text layer.
function MarksOverPageText({ store, textKey, pageIndex, ...props }: ComponentProps<typeof AnnotationOverlay> & { store: PageTextStore; textKey: string; pageIndex: number }) {
  const pageText = usePageTextSnapshot(store, textKey, pageIndex);
  const words = useMemo(() => pageText.spans.map((s) => s.rect), [pageText.spans]);
  return <AnnotationOverlay {...props} words={words} />;
}

// Run once the editor's code has loaded, before any document is shown.
export const warmEditor = warmPageText;

export function EditorFrame(props: Props) {
  const { engine, document, path, dirty, ...actions } = props;
  const { settings, effectiveDark, update } = useSettings();
  const { zoom, setZoom, setAutoZoom, zoomManual, zoomPresetsOpen, setZoomPresetsOpen } = useZoom(document.id);
  const latestZoom = useRef({ zoom, manual: zoomManual });
  latestZoom.current = { zoom, manual: zoomManual };
  const pageCount = document.pages.length;
  const { pageIndex, setPageIndex } = usePageMemory(document.id, path, pageCount);
  const pageLabels = usePageLabels(document);
  const renderWindow = useRenderWindow(document.id);
  const [viewMode, setViewMode] = useViewMode(path ?? document.id);
  useViewModeMenuTick(viewMode, document.id);
  const [revisions, setRevisions] = useState<PageRevisions>(INITIAL_REVISIONS);
  const [mode, setMode] = useState<Mode>('read');
  const latestMode = useRef(mode);
  latestMode.current = mode;
  const [outline, setOutline] = useState<OutlineItem[]>([]);
  const [author, setAuthor] = useState(() => readStored(STORAGE_KEYS.userAuthor) ?? '');
  const stack = useRef<PageStackHandle | null>(null);
  // Thumbnails are kept around the page the sidebar's list shows, which
  // follows the current page unless the user scrolls the list elsewhere.
  const [listPage, setListPage] = useState<number | null>(null);
  const { thumbnails } = useThumbnails(engine, document, pageCount, revisions, listPage ?? pageIndex);
  const settled = useFirstPageSettled();
  const [attachments, setAttachments, reloadAttachments] = useDocumentList(document, 'list_attachments', asAttachments, settled);
  const [layers] = useDocumentList(document, 'list_layers', asLayers, settled);

  // Page revisions start afresh only with another document: a page
  // mutation replaces the document object (same id, new page list), and
  // starting its revisions again would give the pages after a deletion the
  // render keys of the pictures cached before it.
  useEffect(() => setRevisions(INITIAL_REVISIONS), [document.id]);
  useEffect(() => {
    setOutline(emptyList);
    if (!settled) return;
    let stale = false;
    void engine.document.getOutline(document).then((r) => {
      if (!stale && r.success) setOutline(r.value);
    });
    return () => {
      stale = true;
    };
  }, [engine, document, settled]);

  // Published for the browser tests.
  useEffect(() => {
    const aids = (window.__folivane_test__ ??= {});
    aids.viewer = { pageIndex, zoom, pageCount, documentId: document.id, goToPage: (p: number) => stack.current?.goToPage(p), setZoom, cache: pageBitmapCache, rendersPending };
  }, [pageIndex, zoom, pageCount, document.id, setZoom]);

  const goToPage = useCallback((page: number, behavior?: ScrollBehavior) => stack.current?.goToPage(page, behavior), []);
  const goToPlace = useCallback((page: number, top: number | null) => stack.current?.goToPlace(page, top), []);
  const [viewTops] = useState(createViewTopStore);
  useEffect(() => viewTops.set(null), [document.id, viewTops]);
  const marks = useAnnotations({
    documentId: document.id,
    sessionId: document.backendSession,
    goToPage: (page) => stack.current?.goToPage(page),
    pageIndex,
    pageSize: (page) => pageSizeOf(latestDocument.current.pages[page]?.size),
    mode,
    // Selecting a mark opens the review panel beside the pages: the zoom the
    // user reads at is kept (a fitted zoom would fit the narrower area, and
    // the page jump under the pointer).
    setMode: (m) => {
      if (m !== latestMode.current && !latestZoom.current.manual) setZoom(latestZoom.current.zoom);
      setMode(m as Mode);
    },
    onPageChanged: (page) => {
      actions.onMarkDirty();
      setRevisions((r) => bumpPages(r, [page]));
    },
  });
  const latestMarks = useRef(marks);
  latestMarks.current = marks;
  const annotationTool = marks.activeAnnotationTool;
  const setAnnotationTool = marks.setActiveAnnotationTool;
  const placement = usePlacement(document.id);
  const latestPlacement = useRef(placement);
  latestPlacement.current = placement;
  // Alt+ArrowDown and Alt+ArrowUp walk the comments.
  useEffect(
    () =>
      registerKeyRow('comments', {
        next: () => latestMarks.current.handleNextComment(),
        previous: () => latestMarks.current.handlePrevComment(),
      }),
    [],
  );
  // Published for the browser tests.
  useEffect(() => {
    (window.__folivane_test__ ??= {}).annotations = {
      selectedId: marks.selectedAnnotationId,
      select: marks.setSelectedAnnotationId,
      marks: marks.pageMarks,
      recolour: marks.handleUpdateAnnotationColor,
      refetch: marks.refetchAnnotations,
      all: marks.allAnnotations,
      comments: marks.comments,
      activeCommentIdx: marks.activeCommentIdx,
      tool: marks.activeAnnotationTool,
      setTool: marks.setActiveAnnotationTool,
      place: marks.handlePlaceAnnotation,
      markup: marks.createTextMarkupFromSelection,
      placement: { armed: placement.armed, setPendingSignature: placement.setPendingSignature },
    };
    window.__folivane_test__.setAnnotationTool = marks.setActiveAnnotationTool;
  }, [marks, placement.armed, placement.setPendingSignature]);
  // The Delete and arrow keys act on the selected mark while there is one.
  const hasSelection = marks.selectedAnnotationId !== null;
  useEffect(() => {
    if (!hasSelection) return;
    return registerKeyRow('annotation', (key) => {
      if (key.kind === 'delete') void latestMarks.current.handleDeleteSelectedAnnotation();
      else latestMarks.current.nudgeSelected(key.dx, key.dy);
    });
  }, [hasSelection]);

  // An undone or redone step may change pages, attachments and annotations.
  const latestFrame = useRef({ document, actions, reloadAttachments });
  latestFrame.current = { document, actions, reloadAttachments };
  const applyHistoryStep = useCallback((result: HistoryStepResult) => {
    const { document: shown, actions: act, reloadAttachments: reload } = latestFrame.current;
    const pages = Array.isArray(result.document?.pages) ? viewerPages(result.document.pages) : shown.pages;
    act.onReplaceDocument({ ...shown, pages }, result.history.modified);
    setRevisions(bumpAll);
    reload();
    latestMarks.current.resetAfterHistoryStep();
    // The undone or redone fill is the core's: the XFA form is read again.
    if (shown.xfaDetected) latestXfa.current?.reload();
  }, []);
  const latestRevisions = useRef(revisions);
  latestRevisions.current = revisions;
  // A change to every page (pages deleted, turned, a form flattened) may
  // move or drop marks: the list is read again.
  const allRevision = useRef(revisions.all);
  useEffect(() => {
    if (allRevision.current === revisions.all) return;
    allRevision.current = revisions.all;
    void latestMarks.current.refetchAnnotations();
  }, [revisions.all]);
  // The AcroForm controls over the pages (XFA documents have their own).
  const formsEnabled = inNativeShell() && !document.xfaDetected;
  const forms = useAcroFormFill({
    documentId: document.id,
    enabled: formsEnabled,
    revision: revisions.all,
    listsFields: document.metadata?.hasAcroForm !== false,
    onEdited: actions.onMarkDirty,
    // The core drew the written fields' widgets anew: their pages and
    // thumbnails are drawn again, only theirs.
    onPagesChanged: (pages) => setRevisions((r) => bumpPages(r, pages)),
    goToPage,
  });
  // The XFA controls, for XFA documents only. An answer that changes the
  // form's page count re-reads the document's pages (set up below, once the
  // page mutation exists).
  const xfaPagesChanged = useRef<() => void>(() => undefined);
  const xfa = useXfaFill({
    documentId: document.id,
    enabled: inNativeShell() && document.xfaDetected === true,
    onEdited: actions.onMarkDirty,
    goToPage,
    refreshPages: () => setRevisions(bumpAll),
    onPageCountChanged: () => xfaPagesChanged.current(),
  });
  const latestXfa = useRef<typeof xfa | null>(null);
  latestXfa.current = xfa;
  // Form scripts run only once allowed; a run redraws every page, which
  // also reloads the AcroForm model; the XFA model is read again.
  const onFormScriptsRan = props.onFormScriptsRan;
  const consent = useScriptConsent({
    // An XFA form converted into a standard PDF has other scripts (most
    // often none): its consent is asked afresh.
    documentId: document.xfaDetected ? `${document.id}#xfa` : document.id,
    desktop: inNativeShell(),
    userMode: settings.formScriptsMode,
    onRan: (report) => {
      onFormScriptsRan?.();
      latestForms.current?.setStoppedCalculations(report.stopped ?? []);
      latestForms.current?.tellRunWarnings(report.warnings);
      if (latestDocument.current.xfaDetected) latestXfa.current?.reload();
      setRevisions(bumpAll);
      if (report.fieldsChanged > 0) actions.onMarkDirty();
    },
    setUserMode: (formScriptsMode) => update({ formScriptsMode }),
  });
  const [highlightFields, setHighlightFields] = useState(true);
  // Tab and Shift+Tab of the window key layer in the "forms" mode, from the
  // focused field or, with none, to the first.
  const latestForms = useRef(forms);
  latestForms.current = forms;
  useEffect(
    () =>
      registerKeyRow('forms', {
        next: () => (latestDocument.current.xfaDetected ? latestXfa.current : latestForms.current)?.move(focusedFieldStop(), 1),
        previous: () => (latestDocument.current.xfaDetected ? latestXfa.current : latestForms.current)?.move(focusedFieldStop(), -1),
      }),
    [],
  );
  // The matches the redaction panel's search would take, marked on their pages.
  const [redactionPreview, setRedactionPreview] = useState<RedactionPreviewMark[]>([]);
  const text = useEditorText({
    redactionPreview,
    engine,
    document,
    pageIndex,
    pageRevision: revisionKey(revisions, pageIndex),
    contentRevision: revisions.all,
    zoom,
    mode,
    setMode: (m) => setMode(m as Mode),
    annotationTool,
    highlightLinks: highlightFields && forms.fields.length > 0,
    goToPage,
    onPageEdited: (page) => {
      actions.onMarkDirty();
      setRevisions((r) => bumpPages(r, [page]));
    },
    onTextSelection: (rects, ends) => latestMarks.current.handleTextSelection(rects, ends),
    onMarkupSelection: (kind, rects) => void latestMarks.current.createTextMarkupFromSelection(kind, rects),
    // The note's text first: the comment goes at the top-right corner of the
    // selection's first rectangle once the dialog is saved.
    onCommentSelection: (rects) => {
      const first = rects.find((r) => r.width > 0 && r.height > 0);
      const page = latestPage.current;
      const size = pageSizeOf(latestDocument.current.pages[page]?.size);
      const point = first ? { x: first.x + first.width, y: first.y + first.height } : { x: size.width / 2, y: size.height / 2 };
      latestPlacement.current.setNote({ id: null, pageIndex: page, x: point.x, y: point.y, value: '' });
    },
  });
  // Only the read and forms modes fill fields, with no annotation tool in
  // hand; everywhere else the form layer is shown inert (taking no click or
  // key, which reach the page under it), never left out: a form whose values
  // only that layer draws (/NeedAppearances without appearances) went blank
  // as soon as the Sign, Edit, Convert or Protect panel opened, or a tool
  // was chosen.
  const formsLive = annotationTool === null && (mode === 'read' || mode === 'forms');
  const formsInert = !formsLive;
  const showForms = forms.fields.length > 0;
  const showXfa = document.xfaDetected === true && xfa.fields.length > 0;
  // Ctrl/Cmd+F and Enter in the window key layer reach the page search.
  const latestSearch = useRef(text.search);
  latestSearch.current = text.search;
  useEffect(
    () =>
      registerKeyRow('search', {
        open: () => latestSearch.current?.setIsSearchOpen(true),
        isOpen: () => latestSearch.current?.isSearchOpen ?? false,
        hasResults: () => (latestSearch.current?.searchResults.length ?? 0) > 0,
        next: () => latestSearch.current?.nextSearchResult(),
        previous: () => latestSearch.current?.prevSearchResult(),
      }),
    [],
  );
  const history = useDocumentHistory({ documentId: document.id, onModified: actions.onMarkDirty, onStepApplied: applyHistoryStep });
  const latestHistory = useRef(history);
  latestHistory.current = history;
  const openExportRef = useRef<() => void>(() => undefined);
  const view: ViewTargets = {
    pageCount,
    pageIndex,
    zoom,
    zoomManual,
    mode,
    viewMode,
    setViewMode,
    hasFormFields: forms.fields.length > 0 || xfa.fields.length > 0,
    goToPage: (page) => stack.current?.goToPage(page, 'instant'),
    setZoom: (z) => setZoom(z),
    setMode,
    fitPage: () => stack.current?.fitNow(),
    undo: () => void history.undo(),
    redo: () => void history.redo(),
  };
  useEffect(() => setActiveView(view));
  useEffect(() => () => setActiveView(null), []);
  // The export dialog is this frame's; the rest of the commands are the application's.
  const surfaces = useCommandSurfaces(view, { ...(actions.app ?? NO_APP_COMMANDS), openExport: () => openExportRef.current() });

  // A newly shown document takes the view its tab kept, once laid out and
  // after the first automatic fit (which comes in the first frame).
  const shown = useRef(actions.onDocumentShown);
  shown.current = actions.onDocumentShown;
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => shown.current?.());
    });
    return () => cancelAnimationFrame(frame);
  }, [document.id]);
  const latestDocument = useRef(document);
  latestDocument.current = document;
  const latestPage = useRef(pageIndex);
  latestPage.current = pageIndex;
  // A page command answered the document's new pages: show them, keep or
  // move the current page, redraw everything and mark the document dirty.
  const pageMutation = useCallback(
    (answer: unknown, showPage?: number) => {
      const info = answer as NativeDocumentInfo | null;
      if (!info || !Array.isArray(info.pages)) return;
      const next = { ...latestDocument.current, pages: viewerPages(info.pages) };
      latestDocument.current = next;
      actions.onReplaceDocument(next, true);
      const count = next.pages.length;
      setPageIndex(Math.max(0, Math.min(count - 1, showPage ?? latestPage.current)));
      setRevisions(bumpAll);
    },
    [actions, setPageIndex],
  );
  // The XFA form grew or shrank by pages: the viewer's page list and sizes
  // are read again, the current page kept while it still exists.
  xfaPagesChanged.current = () => {
    invokeCommand<NativeDocumentInfo>('get_document_info')
      .then((info) => pageMutation(info))
      .catch(() => undefined);
  };
  // The XFA form converted into a standard PDF: the converted document
  // replaces the shown one (marked modified), every page is drawn again and
  // the first page shows. The error's text on failure.
  // A conversion that would show fewer words than the form shows now
  // converts nothing and answers the two counts, for the banner to ask.
  const convertXfa = useCallback(
    async (acceptTextLoss: boolean): Promise<XfaConvertOutcome> => {
      const result = await engine.transform.flattenXfa(latestDocument.current, acceptTextLoss);
      if (!result.success) return result.error.message;
      if (result.value.kind === 'textLoss') return { shown: result.value.shownWords, converted: result.value.convertedWords };
      latestDocument.current = result.value.document;
      actions.onReplaceDocument(result.value.document, true);
      setRevisions(bumpAll);
      setPageIndex(0);
      stack.current?.goToPage(0);
      return null;
    },
    [engine, actions, setPageIndex],
  );
  // The form drawn into the pages: every page drawn again (which reloads the
  // now empty field model). The page list stays the document's own while its
  // count holds: a replaced document would start its page revisions afresh
  // and show the pictures cached before the fill.
  const flattenForm = useCallback(async (): Promise<string | null> => {
    // The failure is told once, by the caller, in words: not also as a notice.
    if (!(await mayChange('flatten_form'))) return '';
    try {
      const info = await invokeQuietly<NativeDocumentInfo>('flatten_form');
      if (info?.page_count !== latestDocument.current.pages.length) pageMutation(info);
      else setRevisions(bumpAll);
      actions.onMarkDirty();
      return null;
    } catch (reason) {
      return describeError(reason);
    }
  }, [pageMutation, actions]);
  const documentMutated = useCallback(() => {
    setRevisions(bumpAll);
    actions.onMarkDirty();
  }, [actions]);
  // Another file was written (a protected copy): the pages are drawn again,
  // the open document is not marked edited.
  const documentRefreshed = useCallback(() => setRevisions(bumpAll), []);
  // The core reopened the signed copy as the open document: its history is
  // the core's (cleared), nothing is unsaved, and every page draws again.
  const documentSigned = useCallback(
    (outputPath: string) => {
      setRevisions(bumpAll);
      // The top bar names the signed copy, not the file it was made from; a
      // title that only stood for the old file name goes with it.
      const before = latestDocument.current;
      const fileName = outputPath.split(/[/\\]/).pop() || before.fileName;
      const metadata = before.metadata.title === before.fileName ? { ...before.metadata, title: fileName } : before.metadata;
      // Signed now: its next changes are asked about first.
      const next = { ...before, fileName, metadata, signed: true, usageRights: false };
      latestDocument.current = next;
      actions.onReplaceDocument(next, false);
      if (actions.onBecameFile) actions.onBecameFile(outputPath);
      else {
        actions.onPathChanged(outputPath);
        actions.onClearDirty();
      }
      void latestHistory.current?.refresh();
    },
    [actions],
  );

  // The page a Delete key or the Delete page tile asks to delete.
  const [deleteAsk, setDeleteAsk] = useState<number | null>(null);
  const [exportRequest, setExportRequest] = useState<{ open: boolean; format: ExportFormat }>({ open: false, format: 'pdf' });
  const openExport = useCallback((format?: string) => setExportRequest((r) => ({ open: true, format: (format as ExportFormat) ?? r.format })), []);
  openExportRef.current = () => openExport();
  // The Delete key on a focused thumbnail and the export shortcut, through the window key layer.
  // A Delete that still belongs to a mark just deleted (held or doubled) is
  // consumed here: it never reaches the page.
  useEffect(
    () =>
      registerKeyRow('pages', {
        // Deleting a page is asked first, as the tile asks.
        deletePage: (page: number) => {
          if (!deleteKeyConsumed()) setDeleteAsk(page);
        },
      }),
    [pageMutation],
  );
  useEffect(() => registerKeyRow('exportDialog', { open: () => openExport() }), [openExport]);
  const runOcr = useCallback(() => {
    void props.ocr?.run('scanned', {
      pageCount,
      scannedPages: props.scannedPages ?? text.scannedPageIndices,
      languageSetting: settings.ocrDefaultLanguage,
      onDocumentChanged: documentMutated,
    });
  }, [props.ocr, props.scannedPages, text.scannedPageIndices, pageCount, settings.ocrDefaultLanguage, documentMutated]);

  const reorder = useCallback(
    async (order: number[]) => {
      const result = await engine.transform.reorderPages(document, order);
      if (!result.success) return;
      actions.onReplaceDocument(result.value, true);
      setRevisions(bumpAll);
    },
    [engine, document, actions],
  );

  // The text layer, the links and the marks have nothing to show before the
  // editor's first page is on the glass (they are read only then): rendered,
  // committed and laid out with it, they held it back. As the bars, they wait
  // for it once and stay while later documents open. The form fields, read
  // with the page, show as soon as they are there.
  const overlays = useShownOnceSettled();
  const renderPageOverlay = useCallback(
    (index: number): ReactNode => {
      const size = pageSizeOf(document.pages[index]?.size);
      return (
        <>
          {overlays && text.renderPageOverlay(index)}
          {showXfa && <XfaFormOverlay fill={xfa} pageIndex={index} zoom={zoom} highlight={highlightFields} inert={formsInert} />}
          {showForms && (
            <AcroFormOverlay
              fill={forms}
              pageIndex={index}
              pageHeight={size.height}
              zoom={zoom}
              highlight={highlightFields}
              locked={!document.state.permissions.fillForms}
              inert={formsInert}
            />
          )}
          {overlays && index === pageIndex && (
            <MarksOverPageText
              store={text.pageTextStore}
              textKey={text.textKey}
              pageIndex={index}
              marks={marks.pageMarks}
              selectedId={marks.selectedAnnotationId}
              pageWidth={size.width}
              pageHeight={size.height}
              zoom={zoom}
              onMarkClick={marks.handleAnnotationClick}
              onRectChange={(id, rect) => void marks.handleUpdateAnnotationRect(id, rect)}
              drawTool={annotationTool === 'ink' || annotationTool === 'rectangle' || annotationTool === 'redaction' ? annotationTool : null}
              onRectDraw={marks.handleRectDraw}
              onInkDraw={marks.handleInkDraw}
              activeHighlights={marks.activeHighlights}
              placing={placement.placing}
              draftColor={cssOfColour(marks.annotationAppearance.color)}
            />
          )}
        </>
      );
    },
    [
      overlays,
      text.renderPageOverlay,
      text.pageTextStore,
      text.textKey,
      document,
      pageIndex,
      zoom,
      showForms,
      formsInert,
      forms,
      showXfa,
      xfa,
      highlightFields,
      marks.pageMarks,
      marks.selectedAnnotationId,
      marks.handleAnnotationClick,
      marks.handleUpdateAnnotationRect,
      marks.handleRectDraw,
      marks.handleInkDraw,
      marks.activeHighlights,
      marks.annotationAppearance,
      annotationTool,
      placement.placing,
    ],
  );

  // The shell's side of placing, notes and the comments card.
  const annotationActions: ShellAnnotationActions = {
    place: marks.handlePlaceAnnotation,
    addNote: marks.handleAddNote,
    updateText: marks.handleUpdateAnnotationText,
    deleteAnnotation: (id) => marks.handleDeleteAnnotation(id),
    navigateComment: (direction) => (direction > 0 ? marks.handleNextComment() : marks.handlePrevComment()),
    openComment: marks.handleOpenComment,
    deleteComment: (c) => void marks.handleDeleteComment(c),
    resolveAll: marks.handleResolveAll,
  };
  // The redaction panel's side of the document. The count reads every page
  // as the page search does; a page that cannot be read adds nothing.
  const redactDrafts = marks.allAnnotations.filter((a) => a.type === 'redaction').length;
  // The matches the core's search redaction takes, found by the core itself:
  // the count shown is the count redacted.
  const findMatches = useCallback(
    async (query: string, options: SearchOptions) => matchesOfAnswer(await invokeCommand('find_redaction_matches', { query, ...options })),
    [],
  );
  const showMatches = useCallback((matches: readonly RedactionMatch[], ticked: readonly boolean[]) => {
    setRedactionPreview(
      matches.flatMap((m, i) =>
        m.rects.map(([x0, y0, x1, y1], k) => ({
          pageIndex: m.pageIndex,
          rect: { x: x0, y: y0, width: x1 - x0, height: y1 - y0 },
          ticked: ticked[i] ?? true,
          ...(Array.isArray(m.quads?.[k]) ? { quad: m.quads[k] } : {}),
        })),
      ),
    );
  }, []);
  // A redacted document is saved as a copy by default, which then stands as
  // the open document (the original is kept as it was).
  const saveRedactedCopy = useCallback(async () => {
    const shown = latestDocument.current;
    let chosen: string | null;
    try {
      chosen = await saveDialog({ defaultPath: redactedFileName(path ?? shown.fileName), filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    } catch (reason) {
      // The dialog answers over the bridge, not through invokeCommand: its
      // failure gets the notice a failed save_pdf gets there.
      reportCommandFailure('plugin:dialog|save', reason);
      throw reason;
    }
    if (typeof chosen !== 'string' || chosen === '') return null;
    await invokeCommand('save_pdf', { path: chosen });
    const fileName = chosen.split(/[/\\]/).pop() || shown.fileName;
    const metadata = shown.metadata.title === shown.fileName ? { ...shown.metadata, title: fileName } : shown.metadata;
    const next = { ...shown, fileName, metadata };
    latestDocument.current = next;
    actions.onReplaceDocument(next, false);
    actions.onPathChanged(chosen);
    actions.onClearDirty();
    return chosen;
  }, [actions, path]);
  const saveOverOriginal = useCallback(async () => (actions.saveDocument ? actions.saveDocument() : false), [actions]);
  const redactControls = (openPanel: (id: 'tools') => void): RedactControls => ({
    draftCount: redactDrafts,
    contentRevision: revisions.all,
    findMatches,
    showMatches,
    saveRedactedCopy,
    saveOverOriginal,
    fileName: document.fileName,
    // Every page drawn again; the marks are read again with them.
    contentChanged: documentMutated,
    documentEdited: actions.onMarkDirty,
    backToTools: () => {
      setAnnotationTool(null);
      openPanel('tools');
    },
  });
  const selectedMark = marks.selectedAnnotation;
  const editContent: EditContentControls = {
    armed: placement.armed,
    arm: placement.arm,
    disarm: placement.disarm,
    stampName: placement.stampName,
    setStampName: placement.setStampName,
    selected: selectedMark
      ? { id: selectedMark.id, type: selectedMark.type, name: selectedMark.name, pageIndex: selectedMark.pageIndex, contents: selectedMark.contents, author: selectedMark.author }
      : null,
    recolour: (color) => void marks.handleUpdateAnnotationColor(color),
    editText: () => {
      const m = latestMarks.current.selectedAnnotation;
      if (m) placement.setTextBox({ id: m.id, pageIndex: m.pageIndex, x: m.rect.x, y: m.rect.y + m.rect.height, value: m.contents ?? '' });
    },
    replaceImage: () => {
      void pickImage().then((dataUrl) => {
        if (!dataUrl) return;
        void latestMarks.current.handleReplaceAnnotationImage(dataUrl).then((ok) => ok && postShellToast(t('editorV3.edit.imageReplaced')));
      });
    },
    deleteSelected: () => void marks.handleDeleteSelectedAnnotation(),
  };

  return (
    <DocumentHistoryContext.Provider value={history}>
    <ScannedPagesContext.Provider value={text.scannedPageIndices}>
    <TaskQueueProvider>
      <EditorShell
        isDesktop={inNativeShell()}
        // The file the document is saved to now: after Save As, the new one.
        fileName={path ? fileNameOf(path) : document.fileName}
        filePath={path}
        pageIndex={pageIndex}
        viewMode={viewMode}
        pageCount={pageCount}
        zoom={zoom}
        mode={mode}
        dirty={dirty}
        darkMode={effectiveDark}
        author={author}
        thumbnails={thumbnails}
        onThumbnailView={setListPage}
        pageLabels={pageLabels}
        outline={outline}
        comments={marks.comments}
        placement={placement}
        annotationActions={annotationActions}
        pageSize={(page) => (latestDocument.current.pages[page] ? pageSizeOf(latestDocument.current.pages[page].size) : null)}
        fieldCount={forms.fields.length}
        onFlattenForm={forms.fields.length > 0 ? flattenForm : undefined}
        attachments={attachments}
        layers={layers}
        annotationTool={annotationTool}
        selectedAnnotationType={marks.selectedAnnotation?.type ?? null}
        canUndo={history.canUndo}
        canRedo={history.canRedo}
        onUndo={() => void history.undo()}
        onRedo={() => void history.redo()}
        search={text.search}
        readAloudText={text.readText}
        onReadAloudBoundary={text.onReadBoundary}
        banner={
          <>
            {props.banner}
            {document.xfaDetected && <XfaBanner documentId={document.id} onConvert={convertXfa} />}
            {consent.asking && consent.status && mode !== 'organize' && (
              <ScriptConsentBar
                status={consent.status}
                busy={consent.busy}
                offerAlways={consent.pinned === null}
                onRunOnce={() => void consent.runOnce()}
                onRunAlways={() => void consent.runAlways()}
                onDontRun={consent.dontRun}
              />
            )}
            {(hasFormToFill(forms.fields) || (formsEnabled && !forms.loaded && document.metadata?.hasAcroForm === true)) && mode !== 'organize' && (
              <FormBar
                calculation={calculationState(consent.status, consent.report, forms.failedCalculations, forms.stoppedCalculations)}
                onRunCalculationsAgain={() => void consent.runAgain()}
                fieldCount={forms.loaded ? forms.fields.length : null}
                locked={!document.state.permissions.fillForms}
                fillable={formsLive}
                highlight={highlightFields}
                onHighlight={setHighlightFields}
                onFirstField={() => forms.order[0] !== undefined && forms.focusField(forms.order[0])}
              />
            )}
            {text.banner}
          </>
        }
        zoomPresetsOpen={zoomPresetsOpen}
        setZoomPresetsOpen={setZoomPresetsOpen}
        onOpenFile={actions.onOpenFile}
        onCloseDocument={actions.onCloseDocument}
        onModeChange={setMode}
        onAnnotationTool={(tool) => setAnnotationTool(tool as AnnotationTool | null)}
        onNavigate={goToPage}
        onNavigatePlace={goToPlace}
        viewTops={viewTops}
        onZoom={(z) => setZoom(z)}
        onFit={() => stack.current?.fitNow()}
        onReorder={(order) => void reorder(order)}
        onSaveCompleted={actions.onClearDirty}
        onPathChanged={actions.onPathChanged}
        onDocumentEdited={actions.onMarkDirty}
        onAttachments={setAttachments}
        onReloadAttachments={reloadAttachments}
        onToggleTheme={() => update({ themePreference: toggledPreference(effectiveDark) })}
        onOpenCommandPalette={() => surfaces.setPaletteOpen(true)}
        onOpenGoToPage={() => surfaces.setGoToOpen(true)}
        saveDocument={actions.saveDocument}
        saveDocumentAs={actions.saveDocumentAs}
        tabStrip={actions.tabStrip}
        onAuthorChange={(name) => {
          setAuthor(name);
          writeStored(STORAGE_KEYS.userAuthor, name);
        }}
        onOpenExport={openExport}
        onPageCommand={(command) => {
          // Pages selected in the organiser: the tool acts on them, else on the page shown.
          const selection = keyRows().pageSelection;
          if (selection && selection.count() > 0) {
            if (command === 'delete_pages') selection.deleteSelection();
            else selection.rotateSelection(command === 'rotate_page_left' ? 270 : 90);
            return;
          }
          if (command === 'delete_pages') {
            if (latestDocument.current.pages.length > 1) setDeleteAsk(latestPage.current);
            else postShellToast(t('errors.cannotDeleteLastPage'));
            return;
          }
          void runPageCommand(command, latestPage.current, pageMutation);
        }}
        onInsertPage={() => {
          const page = latestPage.current;
          void insertPdfAfter(page, (answer) => {
            actions.onMarkDirty();
            pageMutation(answer, page + 1);
          });
        }}
        onCheckForUpdates={props.onCheckForUpdates}
        panelBody={(panel, openPanel) =>
          renderToolPanel(panel, openPanel, {
            isDesktop: inNativeShell(),
            filePath: path,
            dirty,
            pageCount,
            scannedPageCount: (props.scannedPages ?? text.scannedPageIndices).length,
            ocr: props.ocr ?? { status: null, running: false, progress: null, lastReport: null },
            onOpenExport: openExport,
            onRunOcr: runOcr,
            onDocumentMutated: documentMutated,
            onDocumentEdited: actions.onMarkDirty,
            onDocumentRefreshed: documentRefreshed,
            onDocumentSigned: documentSigned,
            documentId: document.id,
            contentRevision: revisions.all,
            author,
            pendingSignature: placement.pendingSignature,
            setPendingSignature: placement.setPendingSignature,
            resolveUnsavedChanges: props.resolveUnsavedChanges,
            editContent,
            redact: redactControls(openPanel),
            textFormat: text.editing.editingTextTargetId
              ? {
                  fontSize: text.editing.draftFontSize,
                  formatState: text.editing.formatState,
                  fontId: text.editing.draftFontId,
                  setFontId: text.editing.setDraftFontId,
                  format: text.editing.handleFormatCommand,
                }
              : null,
          })
        }
      >
        {mode === 'organize' ? (
          <Suspense fallback={null}>
            <OrganizeView
              isDesktop={inNativeShell()}
              filePath={path}
              pageCount={pageCount}
              thumbnails={thumbnails}
              onBack={() => setMode('read')}
              onPageMutation={pageMutation}
              onDocumentEdited={actions.onMarkDirty}
            />
          </Suspense>
        ) : (
        <PageStack
          handle={stack}
          engine={engine}
          document={document}
          zoom={zoom}
          zoomManual={zoomManual}
          zoomPreference={settings.defaultZoom}
          storedZoom={storedZoom}
          setZoom={setZoom}
          setAutoZoom={setAutoZoom}
          pageIndex={pageIndex}
          setPageIndex={setPageIndex}
          revisions={revisions}
          renderWindow={renderWindow}
          viewMode={viewMode}
          renderPageOverlay={renderPageOverlay}
          onViewTop={viewTops.set}
        />
        )}
        {text.linkDialog}
      </EditorShell>
      {surfaces.surfaces}
      {deleteAsk !== null && (
        <ConfirmDialog
          title={t('organize.deletePageQuestion', { page: deleteAsk + 1 })}
          detail={t('organize.deletePageQuestionDetail')}
          confirmLabel={t('common.delete')}
          onClose={() => setDeleteAsk(null)}
          onConfirm={() => void deleteCurrentPage(deleteAsk, pageMutation)}
        />
      )}
      {/* The question before the first change of a signed document or one with usage rights. */}
      <ChangeGuardDialog documentId={document.id} signed={document.signed === true} usageRights={document.usageRights === true} certification={document.certification} />
      {exportRequest.open && (
        <Suspense fallback={null}>
          <ExportDialog
            open
            format={exportRequest.format}
            onClose={() => setExportRequest((r) => ({ ...r, open: false }))}
            onExportComplete={actions.onClearDirty}
            pageIndex={pageIndex}
            pageCount={pageCount}
            document={document}
            engine={engine}
            filePath={path}
          />
        </Suspense>
      )}
    </TaskQueueProvider>
    </ScannedPagesContext.Provider>
    </DocumentHistoryContext.Provider>
  );
}
