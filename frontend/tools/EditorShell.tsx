// The frame in which the user works on a document. It holds presentation
// state only; the document, mode, zoom and lists come from the application.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { invokeCommand } from '../engine/bridge';
import { describeError, isSignedSaveRefusal } from '../engine/errors';
import type { OutlineItem } from '../engine/types';
import type { ViewTopStore } from './outlinePlace';
import { readStoredFlag, STORAGE_KEYS, writeStored } from '../app/storage';
import type { SaveProgress } from '../app/save/useSaveController';
import { saveAsThroughChooser } from '../app/save/diskChangeQuestion';
import { useShownOnceSettled, whenFirstPageSettled } from '../app/perfTiming';
import { phrase, useT } from '../i18n';
import { BottomBar } from './BottomBar';
import { PageRail } from './PageRail';
import { PageSidebar } from './PageSidebar';
import { CommentNameDialog, NativeFeaturesDialog, PrivacyDialog } from './ShellDialogs';
import {
  chooseRailButton,
  chooseTab,
  closePanel,
  highlightedRailButton,
  initialPanel,
  isPanelId,
  openPanel,
  panelForMode,
  panelForSelection,
  type Mode,
  type PanelId,
  type RailButton,
  type RailTool,
} from './shellModel';
import { TaskBar, useTaskQueueContext } from './tasks';
import { AboutDialog } from '../viewer/read/AboutDialog';
import { ReadAloudBar, useReadAloud } from '../viewer/read/ReadAloudBar';
import { getNativeCapabilities, platformLabel, type NativeCapabilities } from '../viewer/read/readAloud';
import { SearchPopover } from '../viewer/text/SearchPopover';
import type { TextSearch } from '../viewer/text/useTextSearch';
import { useToast, useToastPlace } from './toast';
import { toggleFullscreen } from '../viewer/keys/actions';
import { stepZoom } from '../viewer/zoomMath';
import { ToolPanel, type AttachmentEntry, type CommentEntry, type LayerEntry } from './ToolPanel';
import { TopBar } from './TopBar';
import { ToolRail } from './ToolRail';
import { requestEsignDialog } from './sign/esignRequest';
import { NoteDialog, TextBoxDialog } from './edit/PlacementDialogs';
import { pickImage } from './edit/pickImage';
import { addAttachmentFile, saveAttachmentFile } from './attachmentFiles';
import { clickPagePoint, type Placement } from './edit/usePlacement';
import { localDate, type PlacementRequest } from '../viewer/annotations/annotationGeometry';
import { formEditsMayBePending, settleFormEdits } from '../viewer/forms/fillPieces';
import type { ViewMode } from '../viewer/viewModes';

// What the shell asks of the annotation tools: placing, notes, text boxes and
// the comments card.
export interface ShellAnnotationActions {
  place(request: PlacementRequest, pageIndex: number, point: { x: number; y: number }, pageSize: { width: number; height: number }): Promise<boolean>;
  addNote(pageIndex: number, point: { x: number; y: number }, text: string): Promise<boolean>;
  updateText(id: string, text: string): Promise<boolean>;
  deleteAnnotation(id: string): Promise<boolean>;
  navigateComment(direction: 1 | -1): void;
  openComment?(id: string): void;
  deleteComment(comment: CommentEntry): void;
  resolveAll(): void;
}

// Clicks on these belong to themselves, never to note mode.
const OWN_CLICKS = 'button, a, input, textarea, select, [role="toolbar"]';

const AllToolsPanel = lazy(() => import('./AllToolsPanel'));
const ARM_TOASTS = { text: 'editorV3.edit.clickToPlaceTextBox', image: 'editorV3.edit.clickToPlaceImage', stamp: 'editorV3.edit.clickToPlaceStamp' } as const;

export interface EditorShellProps {
  isDesktop: boolean;
  fileName: string | null;
  filePath: string | null;
  pageIndex: number;
  pageCount: number;
  // How the pages are laid out: the page buttons step a spread in the two-page views.
  viewMode?: ViewMode;
  zoom: number;
  mode: Mode;
  dirty: boolean;
  darkMode: boolean;
  author: string;
  thumbnails: Record<number, string>;
  // The page at the middle of the thumbnail list's view, or null without the list.
  onThumbnailView?(page: number | null): void;
  pageLabels: string[];
  outline: OutlineItem[];
  comments: CommentEntry[];
  fieldCount: number;
  // Flattens the form; the answer's failure text, or null once done.
  onFlattenForm?(): Promise<string | null>;
  selectedAnnotationType?: string | null;
  attachments: AttachmentEntry[];
  layers: LayerEntry[];
  annotationTool: string | null;
  canUndo: boolean;
  canRedo: boolean;
  zoomPresetsOpen: boolean;
  setZoomPresetsOpen(open: boolean): void;
  requestedPanel?: string | null;
  onRequestedPanelHandled?(): void;
  onOpenFile(): void;
  onCloseDocument(): void;
  onModeChange(mode: Mode): void;
  onAnnotationTool(tool: string | null): void;
  onNavigate(page: number): void;
  // A bookmark's heading brought to the top of the view.
  onNavigatePlace?(page: number, top: number | null): void;
  // The top of the view where the last scroll came to rest, for the bookmark shown as current.
  viewTops?: ViewTopStore;
  onZoom(zoom: number): void;
  onFit(): void;
  onReorder(order: number[]): void;
  onSaveCompleted(): void;
  onPathChanged(path: string): void;
  onDocumentEdited(): void;
  onAttachments(list: AttachmentEntry[]): void;
  onReloadAttachments(): void;
  onToggleTheme(): void;
  onAuthorChange(name: string): void;
  onUndo?(): void;
  onRedo?(): void;
  onOpenSearch?(): void;
  onOpenExport?(format?: string): void;
  // A page command of the all-tools sheet on the current page.
  onPageCommand?(command: 'delete_pages' | 'rotate_page_left' | 'rotate_page_right'): void;
  // Asks for a PDF file and inserts its pages after the page shown.
  onInsertPage?(): void;
  onOpenCommandPalette?(): void;
  onOpenGoToPage?(): void;
  onCheckForUpdates?(): void;
  onAbout?(): void;
  search?: TextSearch;
  // The current page's text to read, asked for when reading starts.
  readAloudText?: string | (() => string | Promise<string>);
  onReadAloudBoundary?(charIndex: number): void;
  banner?: ReactNode;
  // The application's own save and Save As (true when written); without
  // them the shell writes through the commands itself.
  saveDocument?(progress?: SaveProgress): Promise<boolean>;
  saveDocumentAs?(): Promise<boolean>;
  // The strip of open documents, under the top bar.
  tabStrip?: ReactNode;
  // The body of every panel but "tools", and a banner under the top bar.
  panelBody?(panel: PanelId, openPanel: (id: PanelId) => void): ReactNode;
  // Armed placement, pending signature and the two dialogs; the annotation
  // operations they call; the size of a page in points.
  placement?: Placement;
  annotationActions?: ShellAnnotationActions;
  pageSize?(pageIndex: number): { width: number; height: number } | null;
  children: ReactNode;
}

async function websiteAddress(): Promise<string | null> {
  try {
    const answer = await fetch('/host-config.json');
    const config = (await answer.json()) as { website?: unknown };
    return typeof config.website === 'string' ? config.website : null;
  } catch {
    return null;
  }
}

export function EditorShell(props: EditorShellProps) {
  const t = useT();
  const { pageCount, mode, isDesktop } = props;
  const hasDocument = pageCount > 0;
  // The first frame of the editor is the page and the bars' empty boxes
  // (their sizes are fixed, so the page is fitted and laid out as it stays):
  // the bars' contents come once the first page is on the glass. Rendered,
  // laid out and painted with the page, they held it back on one processor
  // (their fonts matched, the mode tabs measured, some 300 elements made).
  const bars = useShownOnceSettled();
  const [panel, setPanel] = useState<PanelId | null>(() => initialPanel(pageCount));
  const [railTool, setRailTool] = useState<RailTool>('select');
  const [railPopover, setRailPopover] = useState(false);
  const [sidebar, setSidebar] = useState(() => readStoredFlag(STORAGE_KEYS.viewerThumbs));
  const [sidebarTab, setSidebarTab] = useState<'pages' | 'bookmarks'>('pages');
  const [dialog, setDialog] = useState<'privacy' | 'author' | 'native' | null>(null);
  const [allTools, setAllTools] = useState(false);
  const [capabilities, setCapabilities] = useState<NativeCapabilities | null>(null);
  const [aboutOpen, setAboutOpen] = useState(false);
  const { toast, showToast } = useToast();
  const column = useRef<HTMLElement | null>(null);
  const toastStyle = useToastPlace(column, toast !== null && hasDocument);
  const [flattening, setFlattening] = useState(false);
  const flattenForm = async () => {
    if (!props.onFlattenForm || flattening) return;
    setFlattening(true);
    const failure = await props.onFlattenForm();
    setFlattening(false);
    // A refusal is its own sentence, in words; a change the user declined says nothing.
    if (failure === null) showToast(t('editorV3.tools.flattenFormDone'));
    else if (failure !== '') showToast(failure);
  };
  const tasks = useTaskQueueContext();
  const latest = useRef(props);
  latest.current = props;

  const applyPanelState = useCallback((next: { panel: PanelId | null; mode: Mode }) => {
    setPanel(next.panel);
    if (next.mode !== latest.current.mode) latest.current.onModeChange(next.mode);
    // The redaction panel arms its tool whatever opened it: the tools list,
    // the all-tools sheet, a tab or a request from elsewhere.
    if (next.panel === 'redact') latest.current.onAnnotationTool('redaction');
  }, []);
  const open = useCallback((id: PanelId) => applyPanelState(openPanel({ panel: null, mode: latest.current.mode }, id)), [applyPanelState]);

  // Leaving the redaction panel for another one takes its tool with it: a
  // drag must not mark for redaction where the panel no longer says so.
  const shownPanel = useRef(panel);
  useEffect(() => {
    const left = shownPanel.current === 'redact' && panel !== 'redact';
    shownPanel.current = panel;
    if (left && latest.current.annotationTool === 'redaction') latest.current.onAnnotationTool(null);
  }, [panel]);

  // Rule 3: the mode's own panel follows a mode change.
  useEffect(() => setPanel((p) => panelForMode(p, mode)), [mode]);
  // Rule 4: no pages, no panel, no menus.
  const hadPages = useRef(hasDocument);
  useEffect(() => {
    if (hadPages.current && !hasDocument) setPanel(null);
    hadPages.current = hasDocument;
  }, [hasDocument]);
  // Rule 5.
  useEffect(() => setPanel((p) => panelForSelection(p, props.selectedAnnotationType)), [props.selectedAnnotationType]);

  useEffect(() => {
    const id = props.requestedPanel;
    if (id === undefined || id === null) return;
    if (isPanelId(id)) open(id);
    props.onRequestedPanelHandled?.();
  }, [props.requestedPanel]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    writeStored(STORAGE_KEYS.viewerThumbs, sidebar ? 'true' : 'false');
  }, [sidebar]);

  useEffect(() => {
    let gone = false;
    // Read once the opening document's first page is painted: its answer
    // renders the shell again.
    void whenFirstPageSettled()
      .then(getNativeCapabilities)
      .then((caps) => !gone && setCapabilities(caps));
    return () => {
      gone = true;
    };
  }, [isDesktop]);
  const readAloud = useReadAloud(props.readAloudText ?? '', (i) => latest.current.onReadAloudBoundary?.(i), showToast);
  const { stop: stopReading, reading } = readAloud;
  useEffect(() => {
    if (!hasDocument && reading) stopReading();
  }, [hasDocument, reading, stopReading]);

  const saveAs = useCallback(async (): Promise<boolean> => {
    await settleFormEdits();
    if (latest.current.saveDocumentAs) return latest.current.saveDocumentAs();
    const path = await saveAsThroughChooser('save_pdf_as_dialog', latest.current.filePath ?? null);
    if (path === null) return false;
    latest.current.onPathChanged(path);
    latest.current.onSaveCompleted();
    return true;
  }, []);

  const save = useCallback(async () => {
    const p = latest.current;
    // A value still being typed in a field counts as a change to save.
    if (p.pageCount <= 0 || (!p.dirty && !formEditsMayBePending())) return;
    const id = `save-${Date.now()}`;
    const saving = () => tasks.push({ id, label: phrase('editorV3.toasts.saving'), progress: null, status: 'running' });
    saving();
    try {
      if (!(await settleFormEdits()) && !p.dirty) {
        tasks.dismiss(id);
        return;
      }
      if (p.saveDocument) {
        // The save that stops to ask about another program's change is not
        // running meanwhile: its task ends, and comes back if it goes on.
        if (!(await p.saveDocument({ asking: () => tasks.dismiss(id), resumed: saving }))) {
          tasks.dismiss(id);
          return;
        }
      } else if (p.isDesktop && p.filePath) {
        await invokeCommand('save_pdf', { path: p.filePath });
        p.onSaveCompleted();
      } else if (!(await saveAs())) {
        tasks.dismiss(id);
        return;
      }
      tasks.update(id, { status: 'done', label: phrase('editorV3.toasts.saved') });
      showToast(t('editorV3.toasts.savedOnDevice'));
    } catch (reason) {
      // A signed document refused for a full rewrite goes on in the
      // signed-copy dialog; the save was not attempted, so it did not fail.
      if (isSignedSaveRefusal(reason)) {
        tasks.dismiss(id);
        return;
      }
      // Why is told once, in the notice of the failed command; the task
      // says what failed.
      tasks.update(id, { status: 'error', label: phrase('tasks.saveFailed') });
    }
  }, [tasks, t, showToast, saveAs]);

  const runSaveAs = useCallback(async () => {
    try {
      if (await saveAs()) showToast(t('editorV3.toasts.savedOnDevice'));
    } catch (reason) {
      // Told once, in the notice of the failed command.
      console.warn(`save as failed (already reported): ${describeError(reason)}`);
    }
  }, [saveAs, showToast, t]);

  // Ctrl/Cmd+S while the shell is shown.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [save]);

  const addAttachment = useCallback(async () => {
    try {
      const list = await addAttachmentFile();
      if (Array.isArray(list)) {
        latest.current.onAttachments(list);
        latest.current.onDocumentEdited();
      }
    } catch {
      // Reported by the command bridge.
    }
  }, []);

  const chooseRail = (button: RailButton) => {
    if (button === 'more') {
      setRailPopover((o) => !o);
      return;
    }
    setRailPopover(false);
    const choice = chooseRailButton(button, mode, railTool);
    props.onAnnotationTool(choice.annotationTool);
    setRailTool(choice.railTool);
    if (choice.panel) open(choice.panel);
    else if (choice.mode !== mode) props.onModeChange(choice.mode);
    if (choice.toastKey) showToast(t(choice.toastKey));
  };

  const popoverTool = (tool: 'strikeout' | 'underline' | 'rectangle' | 'attachment') => {
    setRailPopover(false);
    if (tool === 'attachment') {
      void addAttachment();
      return;
    }
    props.onAnnotationTool(tool);
    setRailTool('select');
    if (mode !== 'review') props.onModeChange('review');
    showToast(t(`editorV3.railToasts.${tool}`));
  };

  const print = () => {
    if (isDesktop) invokeCommand('print_document', { currentPage: props.pageIndex }).catch(() => undefined);
    else window.print();
  };

  const website = async () => {
    const url = await websiteAddress();
    if (!url) return;
    if (isDesktop) invokeCommand('open_external_url', { url }).catch(() => undefined);
    else window.open(url, '_blank', 'noopener');
  };

  // The tiles that act by themselves; the rest open their panel or mode.
  const actOnTile = (key: string): boolean => {
    const p = latest.current;
    switch (key) {
      case 'select':
      case 'pan':
        chooseRail(key === 'pan' ? 'hand' : 'select');
        if (key === 'select') setRailTool('select');
        return true;
      case 'zoomIn':
      case 'zoomOut':
        p.onZoom(stepZoom(p.zoom, key === 'zoomIn' ? 1 : -1));
        return true;
      case 'fullscreen':
        toggleFullscreen(p.onFit);
        return true;
      case 'searchText':
        if (p.search) p.search.setIsSearchOpen(true);
        else p.onOpenSearch?.();
        return true;
      case 'bookmarks':
        setSidebar(true);
        setSidebarTab('bookmarks');
        if (p.outline.length === 0) showToast(t('leftNav.noBookmarks'));
        return true;
      case 'readAloud':
        if (!readAloud.reading) readAloud.toggle();
        return true;
      case 'highlight':
      case 'underline':
      case 'strikethrough':
      case 'freeDraw':
        p.onAnnotationTool(key === 'strikethrough' ? 'strikeout' : key === 'freeDraw' ? 'ink' : key);
        setRailTool('select');
        if (p.mode !== 'review') p.onModeChange('review');
        return true;
      case 'note':
      case 'comment':
        chooseRail('comment');
        return true;
      case 'deletePage':
        p.onPageCommand?.('delete_pages');
        return true;
      case 'insertPage':
        p.onInsertPage?.();
        return true;
      case 'stamp':
      case 'addText':
      case 'image': {
        // The tile starts placing: the next click on a page puts it there.
        open('edit');
        const placement = p.placement;
        if (!placement) return true;
        const wanted = key === 'stamp' ? ({ kind: 'stamp', name: placement.stampName } as const) : ({ kind: key === 'addText' ? 'text' : 'image' } as const);
        const already = placement.armed && placement.armed.kind === wanted.kind && (wanted.kind !== 'stamp' || (placement.armed.kind === 'stamp' && placement.armed.name === wanted.name));
        const now = already ? placement.armed : placement.arm(wanted);
        if (now) showToast(t(ARM_TOASTS[now.kind]));
        return true;
      }
      case 'initials':
        open('esign');
        requestEsignDialog('initials');
        return true;
      case 'rotateLeft':
        p.onPageCommand?.('rotate_page_left');
        return true;
      case 'rotateRight':
        p.onPageCommand?.('rotate_page_right');
        return true;
      case 'exportPdf':
        p.onOpenExport?.('pdf');
        return true;
      default:
        return false;
    }
  };

  // Clicks on the pages: in note mode a new note; otherwise a pending
  // signature, an armed stamp, text box or image, first come first served.
  // What a click uses is disarmed before it is placed.
  const onCanvasClick = (e: ReactMouseEvent) => {
    const p = latest.current;
    const placement = p.placement;
    const actions = p.annotationActions;
    if (!placement || !actions) return;
    const target = e.target as Element;
    const pageEl = target.closest?.('.page-box[data-page-index]') as HTMLElement | null;
    const noteMode = p.mode === 'review' && railTool === 'comment' && p.annotationTool === null;
    if (!pageEl || (!noteMode && !placement.placing)) return;
    const pageIndex = Number(pageEl.dataset.pageIndex ?? 0) || 0;
    const size = p.pageSize?.(pageIndex);
    if (!size) return;
    const box = pageEl.getBoundingClientRect();
    const point = clickPagePoint(e.clientX, e.clientY, box, p.zoom, size.height);
    if (noteMode) {
      if (target.closest(OWN_CLICKS)) return;
      const selected = window.getSelection()?.toString() ?? '';
      if (selected.trim() !== '') return;
      setRailTool('select');
      p.onModeChange('read');
      placement.setNote({ id: null, pageIndex, x: point.x, y: point.y, value: '' });
      return;
    }
    const pending = placement.takePendingSignature();
    if (pending) {
      const request: PlacementRequest = {
        kind: 'signature',
        role: pending.type,
        signerName: pending.signerName,
        date: localDate(),
        text: pending.content,
        fontId: pending.fontId,
        strokes: pending.strokes ?? undefined,
        padWidth: 400,
        padHeight: 160,
      };
      void actions.place(request, pageIndex, point, size).then((ok) => ok && showToast(t(pending.type === 'initials' ? 'editorV3.overlay.initialsPlaced' : 'editorV3.overlay.signaturePlaced')));
      return;
    }
    const armed = placement.takeArmed();
    if (!armed) return;
    if (armed.kind === 'stamp') {
      void actions.place({ kind: 'stamp', name: armed.name }, pageIndex, point, size).then((ok) => ok && showToast(t('editorV3.edit.stampPlaced')));
    } else if (armed.kind === 'text') {
      placement.setTextBox({ id: null, pageIndex, x: point.x, y: point.y, value: '' });
    } else {
      void pickImage().then((dataUrl) => {
        if (!dataUrl) return;
        void actions.place({ kind: 'image', dataUrl }, pageIndex, point, size).then((ok) => ok && showToast(t('editorV3.overlay.imagePlaced')));
      });
    }
  };

  const saveTextBox = (text: string) => {
    const placement = props.placement;
    const actions = props.annotationActions;
    const entry = placement?.textBox;
    if (!placement || !actions || !entry) return;
    placement.setTextBox(null);
    if (entry.id && text === '') void actions.deleteAnnotation(entry.id).then((ok) => ok && showToast(t('editorV3.textbox.deleted')));
    else if (entry.id) void actions.updateText(entry.id, text).then((ok) => ok && showToast(t('editorV3.textbox.updated')));
    else if (text !== '') {
      const size = props.pageSize?.(entry.pageIndex);
      if (size) void actions.place({ kind: 'text', text }, entry.pageIndex, { x: entry.x, y: entry.y }, size).then((ok) => ok && showToast(t('editorV3.textbox.added')));
    }
  };
  const deleteTextBox = () => {
    const entry = props.placement?.textBox;
    props.placement?.setTextBox(null);
    if (entry?.id) void props.annotationActions?.deleteAnnotation(entry.id).then((ok) => ok && showToast(t('editorV3.textbox.deleted')));
  };
  const saveNote = (text: string) => {
    const placement = props.placement;
    const entry = placement?.note;
    if (!placement || !entry) return;
    placement.setNote(null);
    // An existing note takes its new text even when empty; a new empty note is dropped.
    if (entry.id) void props.annotationActions?.updateText(entry.id, text);
    else if (text !== '') void props.annotationActions?.addNote(entry.pageIndex, { x: entry.x, y: entry.y }, text);
  };

  const showRails = hasDocument && mode !== 'organize';
  const highlighted = highlightedRailButton(props.annotationTool, mode, railTool, railPopover);
  const readAloudAvailable = capabilities === null ? null : capabilities.tts?.available ?? null;
  const search = props.search;

  return (
    <div className="editor-shell" data-mode={mode} data-document={hasDocument ? 'open' : 'none'} data-testid="editor-shell">
      {!bars ? (
        <div className="top-bar" />
      ) : (
      <TopBar
        fileName={props.fileName}
        hasDocument={hasDocument}
        dirty={props.dirty}
        openPanel={panel}
        mode={mode}
        darkMode={props.darkMode}
        platformName={capabilities?.platform ? platformLabel(capabilities.platform) : null}
        canUndo={props.canUndo}
        canRedo={props.canRedo}
        reading={readAloud.reading}
        searchOpen={search?.isSearchOpen ?? false}
        searchPopover={hasDocument && search?.isSearchOpen ? <SearchPopover search={search} /> : null}
        readAloudAvailable={readAloudAvailable}
        onOpenFile={props.onOpenFile}
        onChooseTab={(id) => applyPanelState(chooseTab({ panel, mode }, id))}
        onAllTools={() => setAllTools(true)}
        onUndo={() => props.onUndo?.()}
        onRedo={() => props.onRedo?.()}
        onSearch={() => (search ? search.setIsSearchOpen(!search.isSearchOpen) : props.onOpenSearch?.())}
        onReadAloud={readAloud.toggle}
        onSave={() => void save()}
        onSaveAs={() => void runSaveAs()}
        onSaveCopy={() => void runSaveAs()}
        onExport={() => props.onOpenExport?.('pdf')}
        onProtectedCopy={() => {
          setAllTools(false);
          props.onModeChange('protect');
        }}
        onPrint={print}
        onCommandPalette={() => props.onOpenCommandPalette?.()}
        onToggleTheme={props.onToggleTheme}
        onNativeFeatures={() => setDialog('native')}
        onCommentName={() => setDialog('author')}
        onPrivacy={() => setDialog('privacy')}
        onAbout={() => (props.onAbout ? props.onAbout() : setAboutOpen(true))}
        onCheckUpdates={() => props.onCheckForUpdates?.()}
        onWebsite={() => void website()}
        onCloseDocument={props.onCloseDocument}
      />
      )}
      {props.tabStrip}
      {hasDocument && readAloud.reading && (
        <ReadAloudBar paused={readAloud.paused} onRestart={readAloud.restart} onPauseOrPlay={readAloud.pauseOrPlay} onStop={readAloud.stop} />
      )}
      {props.banner}
      <div className="shell-body" data-sidebar={hasDocument && sidebar ? 'open' : 'closed'}>
        {hasDocument && sidebar && !bars && <div className="page-sidebar" />}
        {hasDocument && sidebar && bars && (
          <PageSidebar
            pageCount={pageCount}
            pageIndex={props.pageIndex}
            thumbnails={props.thumbnails}
            pageLabels={props.pageLabels}
            outline={props.outline}
            onNavigate={props.onNavigate}
            onNavigatePlace={props.onNavigatePlace}
            viewTops={props.viewTops}
            onReorder={props.onReorder}
            pageSize={props.pageSize}
            onViewPage={props.onThumbnailView}
            tab={sidebarTab}
            onTab={setSidebarTab}
          />
        )}
        {hasDocument && panel !== null && !bars && <div className="tool-panel" />}
        {hasDocument && panel !== null && bars && (
          <ToolPanel
            panel={panel}
            isDesktop={isDesktop}
            comments={props.comments}
            fieldCount={props.fieldCount}
            onFlatten={props.onFlattenForm ? () => void flattenForm() : undefined}
            flattening={flattening}
            attachments={props.attachments}
            layers={props.layers}
            onOpenPanel={open}
            onClose={() => applyPanelState(closePanel({ panel, mode }))}
            onMode={props.onModeChange}
            onRedactTool={() => props.onAnnotationTool('redaction')}
            onAddAttachment={() => void addAttachment()}
            onSaveAttachment={(name) => void saveAttachmentFile(name).catch(() => undefined)}
            onRemoveAttachment={(name) =>
              void invokeCommand('remove_attachment', { name })
                .then(() => {
                  props.onDocumentEdited();
                  props.onReloadAttachments();
                })
                .catch(() => undefined)
            }
            onManageLayers={() => showToast(t('editorV3.tools.layersVisible', { count: props.layers.filter((l) => l.visible).length }))}
            onNavigateComment={(direction) => props.annotationActions?.navigateComment(direction)}
            onOpenComment={(c) => props.annotationActions?.openComment?.(c.id)}
            onEditComment={(c) => props.placement?.setNote({ id: c.id, pageIndex: c.pageIndex, x: 0, y: 0, value: c.contents ?? '' })}
            onDeleteComment={(c) => props.annotationActions?.deleteComment(c)}
            onResolveAll={() => props.annotationActions?.resolveAll()}
          >
            {panel !== 'tools' ? props.panelBody?.(panel, open) : undefined}
          </ToolPanel>
        )}
        <div className="page-area-frame">
          {showRails && !bars && <div className="tool-rail" />}
          {showRails && bars && (
            <ToolRail
              highlighted={highlighted}
              commentCount={props.comments.length}
              popoverOpen={railPopover}
              onChoose={chooseRail}
              onPopoverTool={popoverTool}
              onClosePopover={() => setRailPopover(false)}
            />
          )}
          <main
            ref={column}
            className={props.placement?.placing ? 'canvas-column placing' : 'canvas-column'}
            aria-label={t('editorV3.canvas.document')}
            data-note-mode={mode === 'review' && railTool === 'comment' && props.annotationTool === null ? 'on' : undefined}
            onClick={onCanvasClick}
          >
            {props.children}
            {showRails && bars && (
              <BottomBar
                pageIndex={props.pageIndex}
                pageCount={pageCount}
                viewMode={props.viewMode}
                zoom={props.zoom}
                onNavigate={props.onNavigate}
                onZoom={props.onZoom}
                onFit={props.onFit}
                onGoToPageDialog={props.onOpenGoToPage}
                presetsOpen={props.zoomPresetsOpen}
                setPresetsOpen={props.setZoomPresetsOpen}
              />
            )}
          </main>
          {showRails && !bars && <div className="page-rail" />}
          {showRails && bars && <PageRail pageIndex={props.pageIndex} pageCount={pageCount} viewMode={props.viewMode} onToggleSidebar={() => setSidebar((s) => !s)} onNavigate={props.onNavigate} onFit={props.onFit} />}
        </div>
      </div>
      <TaskBar />
      {toast !== null && (
        <div className={hasDocument ? 'shell-toast in-document' : 'shell-toast'} dir="auto" role="status" data-testid="shell-toast" style={toastStyle}>
          {toast}
        </div>
      )}
      {props.placement?.textBox && (
        <TextBoxDialog entry={props.placement.textBox} onSave={saveTextBox} onDelete={deleteTextBox} onClose={() => props.placement?.setTextBox(null)} />
      )}
      {props.placement?.note && <NoteDialog entry={props.placement.note} onSave={saveNote} onClose={() => props.placement?.setNote(null)} />}
      {dialog === 'privacy' && <PrivacyDialog onClose={() => setDialog(null)} />}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
      {dialog === 'native' && <NativeFeaturesDialog capabilities={capabilities} onClose={() => setDialog(null)} />}
      {dialog === 'author' && (
        <CommentNameDialog
          author={props.author}
          onClose={() => setDialog(null)}
          onSave={(name) => {
            props.onAuthorChange(name);
            setDialog(null);
            showToast(name ? t('editorV3.commentName.saved', { name }) : t('editorV3.commentName.cleared'));
          }}
        />
      )}
      {allTools && (
        <Suspense fallback={null}>
          <AllToolsPanel
            isDesktop={isDesktop}
            onClose={() => setAllTools(false)}
            onPanel={(id) => open(id)}
            onMode={(m) => props.onModeChange(m)}
            onTile={actOnTile}
          />
        </Suspense>
      )}
    </div>
  );
}
