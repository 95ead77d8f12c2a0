// The page organiser: a grid of thumbnails on which pages are selected,
// reordered, rotated, deleted, inserted, exported and split. Every change is
// one page command of the core that answers the document's new pages.
import { FileText, RotateCcw, RotateCw, Trash2, X } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent, type FocusEvent, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { open as openDialog, save as saveDialog } from '../../engine/bindings/dialog';
import { currentLanguage, phrase, useT, type Phrase } from '../../i18n';
import { directionOf } from '../../i18n/languages';
import { registerKeyRow, type OrganizeKey } from '../../viewer/keys/keyRows';
import { ORGANIZE_FILE_COMMANDS, useAvailability } from '../featureCommands';
import { flowTarget } from '../rovingFocus';
import { useTaskQueueContext } from '../tasks';
import { derivedFileName, folderDialogOptions, pickedFolder } from '../panels/panelModel';
import {
  canDeleteSelection,
  clickPage,
  EMPTY_SELECTION,
  fileNameOfPath,
  followOrder,
  keepPagesBelow,
  moveTile,
  pageRanges,
  plainOrder,
  sortedPages,
  type Selection,
} from './organizeModel';
import './organize.css';

const PDF_FILTER = [{ name: 'PDF', extensions: ['pdf'] }];

export interface OrganizeViewProps {
  isDesktop: boolean;
  // The open document's file, when it has one: the export proposes a name beside it.
  filePath?: string | null;
  pageCount: number;
  thumbnails: Record<number, string>;
  onBack(): void;
  // The page mutation: the command's answer (a document info with its pages)
  // and, optionally, the page to show.
  onPageMutation(answer: unknown, showPage?: number): void;
  onDocumentEdited(): void;
}

// What the window key layer calls while the organiser is shown.
export interface OrganizeKeyHandlers {
  deleteSelection(): void;
  rotateSelectionRight(): void;
  clearSelection(): void;
  selectAll(): void;
}

export function organizeKeyAction(key: OrganizeKey, handlers: OrganizeKeyHandlers): void {
  if (key === 'delete') handlers.deleteSelection();
  else if (key === 'rotate') handlers.rotateSelectionRight();
  else if (key === 'escape') handlers.clearSelection();
  else handlers.selectAll();
}

let taskCounter = 0;
const taskId = () => `organize-${Date.now()}-${++taskCounter}`;

export function OrganizeView(props: OrganizeViewProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const { pageCount, isDesktop } = props;
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  const [pending, setPending] = useState<number[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const rangeMode = useRef(false);
  const busyRef = useRef(false);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => setPending(null), [pageCount]);
  // Pages that are gone (an add or insert undone) cannot stay selected: the
  // batch bar would count them and act on pages that do not exist.
  useEffect(() => setSelection((s) => keepPagesBelow(s, pageCount)), [pageCount]);
  // Where the focus goes once the next render is on screen: the mark of this
  // page, when the control that had the focus went with the change.
  const focusAfter = useRef<number | null>(null);
  const grid = useRef<HTMLDivElement | null>(null);
  // The element the focus was last on in the grid. A tile drawn anew (its row
  // changed with the order, or the document was read again after a change)
  // takes the focus with it to the page's body; the render that removed it
  // puts the focus back on the same page. A focus the user moved elsewhere
  // leaves its element in place, and stays where it went.
  const focusedIn = useRef<{ page: number; el: Element } | null>(null);
  useEffect(() => {
    const page = focusAfter.current;
    if (page !== null) {
      focusAfter.current = null;
      (tileOf(grid.current, page) ?? grid.current?.querySelector<HTMLElement>('.organize-tile'))?.focus();
      return;
    }
    const last = focusedIn.current;
    if (!last || last.el.isConnected) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    focusedIn.current = null;
    tileOf(grid.current, last.page)?.focus();
  });
  // The grid is one Tab stop: the page the focus was last on in it, else the
  // first selected page, else the first. With every page's mark and buttons a
  // stop, a keyboard user pressed Tab four times a page to get past the grid.
  const [focusedPage, setFocusedPage] = useState<number | null>(null);
  // As many pages to a row as the width takes: the rows the arrows go by.
  const [cols, setCols] = useState(1);
  const measureCols = useCallback(() => {
    const el = grid.current;
    if (!el) return 1;
    const n = columnsOf(el);
    setCols((c) => {
      // The rows are new elements: the focused page's tile is put back in focus.
      if (c !== n && el.contains(document.activeElement)) focusAfter.current = pageOfTile(document.activeElement);
      return n;
    });
    return n;
  }, []);
  useLayoutEffect(() => {
    measureCols();
    const el = grid.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => measureCols());
    observer.observe(el);
    return () => observer.disconnect();
  }, [measureCols]);
  const focusLeaving = (root: string) => document.activeElement instanceof HTMLElement && document.activeElement.closest(root) !== null;

  const shown = pending ?? plainOrder(pageCount);
  const selected = sortedPages(selection);
  const disabledTitle = (title: string) => (isDesktop ? title : `${title} (${t('common.notYetAvailable')})`);

  // Runs one page command as a task; the answer goes to the page mutation.
  // A failure's task names what failed (`failure`); why is told once, in the
  // notice the command bridge shows for every failed command.
  const runTask = useCallback(
    async (running: Phrase, work: () => Promise<{ label: Phrase; answer?: unknown; show?: number } | null>, failure: Phrase) => {
      const id = taskId();
      tasks.push({ id, label: running, progress: null, status: 'running' });
      try {
        const done = await work();
        if (!done) {
          tasks.dismiss(id);
          return false;
        }
        if (done.answer !== undefined) latest.current.onPageMutation(done.answer, done.show);
        tasks.update(id, { status: 'done', label: done.label });
        return true;
      } catch {
        tasks.update(id, { status: 'error', label: failure });
        return false;
      }
    },
    [tasks],
  );

  // Busy guards the actions that take files: one at a time.
  const exclusive = async (action: () => Promise<unknown>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await action();
    } catch {
      // A native dialog that could not be shown; nothing was changed.
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const deleteOne = (page: number) => {
    if (!isDesktop || latest.current.pageCount <= 1) return;
    const fromTile = focusLeaving(`.organize-tile[data-page="${page}"]`);
    void runTask(
      phrase('tasks.deletePageRunning', { page: page + 1 }),
      async () => {
        const count = latest.current.pageCount;
        const answer = await invokeCommand('delete_pages', { pageIndices: [page] });
        // The pages after it move up one: a selected page stays selected in
        // its new place, or the batch bar would act on its neighbour.
        setSelection((s) => followOrder(s, plainOrder(count).filter((p) => p !== page)));
        // The button went with its page: the focus goes on to the page now in its place.
        if (fromTile) focusAfter.current = Math.min(page, count - 2);
        return { label: phrase('tasks.deletePageDone', { page: page + 1 }), answer };
      },
      phrase('tasks.deleteFailed'),
    );
  };

  const rotateOne = (page: number, rotation: 90 | 270) => {
    if (!isDesktop) return;
    void runTask(
      phrase('tasks.rotatePageRunning', { page: page + 1 }),
      async () => ({ label: phrase('tasks.rotatePageDone', { page: page + 1 }), answer: await invokeCommand('rotate_pages', { pageIndices: [page], rotation }) }),
      phrase('tasks.rotateFailed'),
    );
  };

  const deleteSelection = () => {
    const pages = sortedPages(selectionRef.current);
    if (!isDesktop || !canDeleteSelection(pages.length, latest.current.pageCount)) return;
    void runTask(
      phrase('tasks.deleteManyRunning', { count: pages.length }),
      async () => {
        const answer = await invokeCommand('delete_pages', { pageIndices: pages });
        setSelection(EMPTY_SELECTION);
        return { label: phrase('tasks.deleteManyDone', { count: pages.length }), answer };
      },
      phrase('tasks.deleteFailed'),
    );
  };

  const rotateSelection = (rotation: 90 | 270) => {
    const pages = sortedPages(selectionRef.current);
    if (!isDesktop || pages.length === 0) return;
    void runTask(
      phrase('tasks.batchRotateRunning', { count: pages.length }),
      async () => {
        const answer = await invokeCommand('rotate_pages', { pageIndices: pages, rotation });
        setSelection(EMPTY_SELECTION);
        return { label: phrase('tasks.batchRotateDone', { count: pages.length }), answer };
      },
      phrase('tasks.rotateFailed'),
    );
  };

  const pickPdfs = async (multiple: boolean): Promise<string[]> => {
    const picked = await openDialog({ filters: PDF_FILTER, multiple });
    if (picked === null || picked === undefined) return [];
    return (Array.isArray(picked) ? picked : [picked]).filter((p) => typeof p === 'string' && p !== '');
  };

  const addPdf = () =>
    exclusive(async () => {
      const [path] = await pickPdfs(false);
      if (!path) return;
      const first = latest.current.pageCount;
      await runTask(
        phrase('organize.addingPdf'),
        async () => {
          const answer = await invokeCommand('append_pdf', { sourcePath: path });
          latest.current.onDocumentEdited();
          return { label: phrase('organize.pdfAdded'), answer, show: first };
        },
        phrase('organize.addFailed'),
      );
    });

  const combine = () =>
    exclusive(async () => {
      const paths = await pickPdfs(true);
      if (paths.length === 0) return;
      const first = latest.current.pageCount;
      const id = taskId();
      tasks.push({ id, label: phrase('organize.combiningFiles', { count: paths.length }), progress: null, status: 'running' });
      let last: unknown;
      try {
        for (const sourcePath of paths) last = await invokeCommand('append_pdf', { sourcePath });
        latest.current.onDocumentEdited();
        latest.current.onPageMutation(last, first);
        tasks.update(id, { status: 'done', label: phrase('organize.filesCombined', { count: paths.length }) });
      } catch {
        // Files appended before the failure stay in the document.
        if (last !== undefined) {
          latest.current.onDocumentEdited();
          latest.current.onPageMutation(last, first);
        }
        tasks.update(id, { status: 'error', label: phrase('organize.addFailed') });
      }
    });

  const insertBefore = () =>
    exclusive(async () => {
      const pages = sortedPages(selectionRef.current);
      const at = pages.length > 0 ? pages[0] : 0;
      const [path] = await pickPdfs(false);
      if (!path) return;
      await runTask(
        phrase('organize.insertingPdf', { page: at + 1 }),
        async () => {
          const answer = await invokeCommand('insert_pdf_at', { sourcePath: path, atIndex: at });
          setSelection(EMPTY_SELECTION);
          latest.current.onDocumentEdited();
          return { label: phrase('organize.pdfInserted'), answer, show: at };
        },
        phrase('organize.insertFailed'),
      );
    });

  const exportSelection = () =>
    exclusive(async () => {
      const pages = sortedPages(selectionRef.current);
      if (pages.length === 0) return;
      // "/d/report.pdf" proposes "/d/report-pages.pdf", as the other
      // files made from the document are proposed beside it.
      const outputPath = await saveDialog({ defaultPath: derivedFileName(latest.current.filePath ?? null, '-pages', 'pages.pdf'), filters: PDF_FILTER });
      if (!outputPath) return;
      await runTask(
        phrase('organize.exportingPages', { count: pages.length }),
        async () => {
          await invokeCommand('extract_pages_to_file', { pageIndices: pages, outputPath });
          return { label: phrase('organize.selectionExported', { name: fileNameOfPath(outputPath) }) };
        },
        phrase('organize.exportFailed'),
      );
    });

  const pickFolder = async (): Promise<string | null> =>
    pickedFolder(await openDialog(folderDialogOptions(t('editorV3.toasts.splitFolder'), latest.current.filePath)));

  const splitPages = () =>
    exclusive(async () => {
      const outputDir = await pickFolder();
      if (!outputDir) return;
      await runTask(
        phrase('organize.splittingPages'),
        async () => {
          const files = await invokeCommand<unknown[]>('split_into_pages', { outputDir });
          return { label: phrase('organize.pagesSaved', { count: Array.isArray(files) ? files.length : 0 }) };
        },
        phrase('organize.splitFailed'),
      );
    });

  const splitRanges = () =>
    exclusive(async () => {
      const ranges = pageRanges(selectionRef.current.pages);
      if (ranges.length === 0) return;
      const outputDir = await pickFolder();
      if (!outputDir) return;
      await runTask(
        phrase('organize.splittingRanges', { count: ranges.length }),
        async () => {
          const files = await invokeCommand<unknown[]>('split_pdf', { ranges, outputDir });
          return { label: phrase('organize.filesSaved', { count: Array.isArray(files) ? files.length : 0 }) };
        },
        phrase('organize.splitFailed'),
      );
    });

  const applyOrder = () => {
    const order = pending;
    if (!order || !isDesktop) return;
    const fromBar = focusLeaving('.organize-pending');
    void runTask(
      phrase('organize.applyingOrder'),
      async () => {
        const answer = await invokeCommand('reorder_pages', { newOrder: order });
        setPending(null);
        // The selected pages moved with the order: the selection follows
        // them, or "Left" pressed again would move the page now in their place.
        const moved = followOrder(selectionRef.current, order);
        setSelection(moved);
        if (fromBar) focusAfter.current = sortedPages(moved)[0] ?? 0;
        return { label: phrase('organize.orderApplied'), answer };
      },
      phrase('organize.orderFailed'),
    );
  };

  const cancelOrder = () => {
    if (focusLeaving('.organize-pending')) focusAfter.current = sortedPages(selectionRef.current)[0] ?? 0;
    setPending(null);
  };

  // With one page selected, Left and Right move it one place in the shown order.
  const moveSelected = (delta: -1 | 1) => {
    if (selected.length !== 1 || busy) return;
    const at = shown.indexOf(selected[0]);
    const to = at + delta;
    if (at < 0 || to < 0 || to >= shown.length) return;
    setPending(moveTile(shown, at, to));
  };

  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const handlers: OrganizeKeyHandlers = {
    deleteSelection,
    rotateSelectionRight: () => rotateSelection(90),
    clearSelection: () => setSelection(EMPTY_SELECTION),
    selectAll: () => setSelection({ pages: new Set(plainOrder(latest.current.pageCount)), anchor: selectionRef.current.anchor }),
  };
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;
  const rotateSelectionRef = useRef(rotateSelection);
  rotateSelectionRef.current = rotateSelection;

  // Delete, Backspace, R, Escape and Ctrl+A reach the view through the window key layer.
  useEffect(() => registerKeyRow('organize', (key: OrganizeKey) => organizeKeyAction(key, handlersRef.current)), []);
  // The all-tools sheet's Delete page and Rotate act on the selection while there is one.
  useEffect(
    () =>
      registerKeyRow('pageSelection', {
        count: () => selectionRef.current.pages.size,
        deleteSelection: () => handlersRef.current.deleteSelection(),
        rotateSelection: (rotation) => (rotation === 90 ? handlersRef.current.rotateSelectionRight() : rotateSelectionRef.current(270)),
      }),
    [],
  );

  const rtl = directionOf(currentLanguage()) === 'rtl';
  const stop = focusedPage !== null && focusedPage < pageCount ? focusedPage : (selected[0] ?? shown[0] ?? null);
  const onGridKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = grid.current;
    const tile = e.target instanceof Element ? e.target.closest<HTMLElement>('.organize-tile') : null;
    const page = pageOfTile(tile);
    if (!el || !tile || page === null) return;
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    if (e.target !== tile) {
      // In the page's buttons: Tab and the arrows go among them, Escape back to the page.
      const buttons = [...tile.querySelectorAll<HTMLButtonElement>('.organize-hover button:not(:disabled)')];
      const at = buttons.indexOf(e.target as HTMLButtonElement);
      if (e.key === 'Escape') {
        e.preventDefault();
        tile.focus();
      } else if (plain && !e.shiftKey && (e.key === 'Delete' || e.key === 'Backspace') && (e.target as HTMLElement).dataset.tileAction === 'delete') {
        // On a page's own delete button the key does what the button says,
        // to that page: the window's Delete would take the whole selection,
        // which need not hold this page at all.
        e.preventDefault();
        deleteOne(page);
      } else if (at >= 0 && plain && (e.key === 'Tab' || ((e.key === 'ArrowRight' || e.key === 'ArrowLeft') && !e.shiftKey))) {
        e.preventDefault();
        const step = e.key === 'Tab' ? (e.shiftKey ? -1 : 1) : (e.key === 'ArrowRight') !== rtl ? 1 : -1;
        buttons[(at + step + buttons.length) % buttons.length].focus();
      }
      return;
    }
    if (plain && !e.shiftKey && (e.key === ' ' || e.key === 'Enter' || e.key === 'F2')) {
      e.preventDefault();
      if (e.key === ' ') setSelection((s) => clickPage(s, page, false));
      else tile.querySelector<HTMLButtonElement>('.organize-hover button:not(:disabled)')?.focus();
      return;
    }
    const from = shown.indexOf(page);
    const n = measureCols();
    const first = el.querySelector<HTMLElement>('.organize-tile');
    const rowHeight = (first?.getBoundingClientRect().height ?? 0) + (parseFloat(getComputedStyle(el).rowGap) || 0);
    const view = el.closest<HTMLElement>('.organize-view');
    const perView = rowHeight > 0 && view ? Math.max(1, Math.floor(view.clientHeight / rowHeight)) : 1;
    const to = flowTarget(e, from, shown.length, n, perView, rtl);
    if (to === null || from < 0) return;
    // The window's page keys are not also applied: the focus moves, the page shown stays.
    e.preventDefault();
    const target = shown[to];
    // Shift with a move selects from the anchor on, as a Shift click does.
    if (e.shiftKey) setSelection((s) => clickPage(s.anchor === null ? clickPage(s, page, false) : s, target, true));
    setFocusedPage(target);
    tileOf(el, target)?.focus();
  };
  const onGridFocus = (e: FocusEvent<HTMLDivElement>) => {
    const page = pageOfTile(e.target);
    if (page !== null) {
      setFocusedPage(page);
      focusedIn.current = { page, el: e.target };
    }
  };
  // Tab or a click that takes the focus out of the grid ends what it keeps.
  const onGridBlur = (e: FocusEvent<HTMLDivElement>) => {
    if (e.relatedTarget instanceof Node && !e.currentTarget.contains(e.relatedTarget)) focusedIn.current = null;
  };

  const onTileMouseDown = (e: MouseEvent) => {
    rangeMode.current = e.shiftKey && selectionRef.current.anchor !== null;
  };
  const onTileClick = (page: number) => {
    const range = rangeMode.current;
    rangeMode.current = false;
    setSelection((s) => clickPage(s, page, range));
  };

  const onDrop = (e: DragEvent, targetPosition: number) => {
    e.preventDefault();
    const from = dragFrom ?? Number(e.dataTransfer.getData('text/plain'));
    setDragFrom(null);
    if (!Number.isInteger(from) || from === targetPosition) return;
    setPending(moveTile(shown, from, targetPosition));
  };

  // What the tiles call, through one object that stays the same: a tile
  // renders again only when its own page changes, not at each move of the
  // focus or the selection among a thousand pages.
  const tileActions = useRef<TileActions>(null as unknown as TileActions);
  tileActions.current = {
    dragStart: (e, position) => {
      setDragFrom(position);
      e.dataTransfer.setData('text/plain', String(position));
      e.dataTransfer.effectAllowed = 'move';
    },
    drop: onDrop,
    dragEnd: () => setDragFrom(null),
    mouseDown: onTileMouseDown,
    click: onTileClick,
    rotate: rotateOne,
    remove: deleteOne,
  };
  const moveAt = selected.length === 1 ? shown.indexOf(selected[0]) : -1;
  // The grid runs from right to left in a right-to-left interface: "Left"
  // then moves the page towards the end, as the eye sees it go.
  const leftStep: -1 | 1 = rtl ? 1 : -1;
  const rightStep: -1 | 1 = leftStep === 1 ? -1 : 1;
  const cannotMove = (step: number) => moveAt < 0 || moveAt + step < 0 || moveAt + step > shown.length - 1 || busy;
  const fileActionsOff = !isDesktop || busy || pageCount === 0;
  // An action the host cannot pick a file for (the browser page has no
  // chooser) is not available, saying why; else its own title.
  const availability = useAvailability();
  const fileAction = (action: keyof typeof ORGANIZE_FILE_COMMANDS, title: string) => {
    const offered = availability(ORGANIZE_FILE_COMMANDS[action]);
    return { disabled: fileActionsOff || offered.disabled, title: offered.title ?? disabledTitle(title), 'data-unavailable': offered['data-unavailable'] };
  };
  const splitRangeOffered = availability(ORGANIZE_FILE_COMMANDS.splitRange);

  return (
    <div className="organize-view" data-testid="organize-view">
      <div className="organize-back">
        <button type="button" className="button ghost" onClick={props.onBack}>
          <span aria-hidden className="mirror-rtl">← </span>
          {t('welcome.backToDocument')}
        </button>
      </div>
      {selected.length === 0 ? (
        <div className="organize-bar" data-testid="organize-header">
          <span className="organize-heading">{t('organize.thumbnails')}</span>
          <button type="button" className="button ghost small" onClick={() => handlers.selectAll()}>
            {t('organize.selectAll')}
          </button>
          <button type="button" className="button ghost small" {...fileAction('addPdf', t('organize.addPdf'))} onClick={() => void addPdf()}>
            {t('organize.addPdf')}
          </button>
          <button type="button" className="button ghost small" {...fileAction('combine', t('organize.combine'))} onClick={() => void combine()}>
            {t('organize.combine')}
          </button>
          {pageCount > 1 && (
            <>
              <button type="button" className="button ghost small" {...fileAction('splitPages', t('organize.splitPages'))} onClick={() => void splitPages()}>
                {t('organize.splitPages')}
              </button>
              <button type="button" className="button ghost small" disabled title={splitRangeOffered.title ?? t('organize.selectPagesFirst')} data-unavailable={splitRangeOffered['data-unavailable']}>
                {t('organize.splitRange')}
              </button>
            </>
          )}
        </div>
      ) : (
        <div className="organize-bar batch" data-testid="organize-batch">
          <div className="organize-actions">
          <span className="organize-heading">{t('organize.selectedCount', { count: selected.length })}</span>
          <button
            type="button"
            className="button ghost small"
            {...fileAction('insertBefore', t('organize.insertBeforePage', { page: selected[0] + 1 }))}
            onClick={() => void insertBefore()}
          >
            {t('organize.insertBefore')}
          </button>
          <button type="button" className="button ghost small" {...fileAction('exportSelection', t('organize.exportSelection'))} onClick={() => void exportSelection()}>
            {t('organize.exportSelection')}
          </button>
          {pageCount > 1 && (
            <button type="button" className="button ghost small" {...fileAction('splitRange', t('organize.splitRange'))} onClick={() => void splitRanges()}>
              {t('organize.splitRange')}
            </button>
          )}
          <button type="button" className="button ghost small" disabled={cannotMove(leftStep)} onClick={() => moveSelected(leftStep)}>
            {t('organize.moveLeft')}
          </button>
          <button type="button" className="button ghost small" disabled={cannotMove(rightStep)} onClick={() => moveSelected(rightStep)}>
            {t('organize.moveRight')}
          </button>
          <button type="button" className="icon-button small" aria-label={t('organize.rotateLeft')} title={disabledTitle(t('organize.rotateLeft'))} disabled={!isDesktop} onClick={() => rotateSelection(270)}>
            <RotateCcw size={15} aria-hidden />
          </button>
          <button type="button" className="icon-button small" aria-label={t('organize.rotateRight')} title={disabledTitle(t('organize.rotateRight'))} disabled={!isDesktop} onClick={() => rotateSelection(90)}>
            <RotateCw size={15} aria-hidden />
          </button>
          <button
            type="button"
            className="button ghost small danger"
            disabled={!isDesktop || !canDeleteSelection(selected.length, pageCount)}
            title={disabledTitle(t('organize.deleteSelected'))}
            onClick={deleteSelection}
          >
            {t('organize.deleteSelected')}
          </button>
          </div>
          <button type="button" className="icon-button small organize-clear" aria-label={t('organize.clearSelection')} title={t('organize.clearSelection')} onClick={() => setSelection(EMPTY_SELECTION)}>
            <X size={15} aria-hidden />
          </button>
        </div>
      )}
      {pending && (
        <div className="organize-pending" role="status" data-testid="organize-pending">
          <span>{t('organize.orderChanged')}</span>
          <button type="button" className="button ghost small" onClick={cancelOrder}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button primary small" disabled={!isDesktop} title={disabledTitle(t('common.apply'))} onClick={applyOrder}>
            {t('common.apply')}
          </button>
        </div>
      )}
      <div
        className="organize-grid"
        role="grid"
        aria-multiselectable="true"
        aria-label={t('organize.thumbnails')}
        ref={grid}
        onKeyDown={onGridKey}
        onFocus={onGridFocus}
        onBlur={onGridBlur}
      >
        {rowsOf(shown, cols).map((row, r) => (
          <div key={r} role="row" className="organize-row">
            {row.map((page, c) => (
              <PageTile
                key={page}
                page={page}
                position={r * cols + c}
                selected={selection.pages.has(page)}
                stop={page === stop}
                thumbnail={props.thumbnails[page]}
                isDesktop={isDesktop}
                onlyPage={pageCount <= 1}
                actions={tileActions}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

export default OrganizeView;

interface TileActions {
  dragStart(e: DragEvent, position: number): void;
  drop(e: DragEvent, position: number): void;
  dragEnd(): void;
  mouseDown(e: MouseEvent): void;
  click(page: number): void;
  rotate(page: number, rotation: 90 | 270): void;
  remove(page: number): void;
}

interface PageTileProps {
  page: number;
  position: number;
  selected: boolean;
  // The grid's one Tab stop.
  stop: boolean;
  thumbnail?: string;
  isDesktop: boolean;
  onlyPage: boolean;
  actions: RefObject<TileActions>;
}

const PageTile = memo(function PageTile({ page, position, selected, stop, thumbnail, isDesktop, onlyPage, actions }: PageTileProps) {
  const t = useT();
  const title = (key: string, vars?: Record<string, unknown>) => (isDesktop ? t(key, vars) : `${t(key, vars)} (${t('common.notYetAvailable')})`);
  const label = t('organize.pageAlt', { page: page + 1 });
  return (
    <div
      role="gridcell"
      aria-selected={selected}
      aria-label={label}
      tabIndex={stop ? 0 : -1}
      className="organize-tile"
      data-page={page}
      data-selected={selected ? 'true' : 'false'}
      draggable
      onDragStart={(e) => actions.current.dragStart(e, position)}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => actions.current.drop(e, position)}
      onDragEnd={() => actions.current.dragEnd()}
      onMouseDown={(e) => actions.current.mouseDown(e)}
      onClick={() => actions.current.click(page)}
    >
      {/* The page itself takes the focus: Space selects it, Enter or F2 goes
          into its buttons (Tab among them, Escape back). */}
      <span className="organize-mark" aria-hidden>
        {selected ? '✓' : ''}
      </span>
      <div className="organize-thumb">{thumbnail ? <img src={thumbnail} alt="" draggable={false} /> : <FileText size={36} aria-hidden />}</div>
      <span className="organize-number" aria-hidden>
        {page + 1}
      </span>
      <div className="organize-hover" onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()}>
        <button type="button" tabIndex={-1} className="icon-button small" aria-label={t('organize.rotateLeft')} title={title('organize.rotateLeft')} disabled={!isDesktop} onClick={() => actions.current.rotate(page, 270)}>
          <RotateCcw size={14} aria-hidden />
        </button>
        <button type="button" tabIndex={-1} className="icon-button small" aria-label={t('organize.rotateRight')} title={title('organize.rotateRight')} disabled={!isDesktop} onClick={() => actions.current.rotate(page, 90)}>
          <RotateCw size={14} aria-hidden />
        </button>
        <button
          type="button"
          tabIndex={-1}
          className="icon-button small"
          data-tile-action="delete"
          aria-label={t('organize.deletePage', { page: page + 1 })}
          title={onlyPage ? t('errors.cannotDeleteLastPage') : title('organize.deletePage', { page: page + 1 })}
          disabled={!isDesktop || onlyPage}
          onClick={() => actions.current.remove(page)}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
    </div>
  );
});

const pageOfTile = (target: EventTarget | null): number | null => {
  const at = target instanceof Element ? target.closest('.organize-tile')?.getAttribute('data-page') : null;
  const page = at === null || at === undefined ? NaN : Number(at);
  return Number.isInteger(page) ? page : null;
};

const tileOf = (grid: HTMLElement | null, page: number) => grid?.querySelector<HTMLElement>(`.organize-tile[data-page="${page}"]`) ?? null;

// The pages in rows of `cols`, as the grid lays them out.
function rowsOf(pages: readonly number[], cols: number): number[][] {
  const rows: number[][] = [];
  for (let i = 0; i < pages.length; i += cols) rows.push(pages.slice(i, i + cols));
  return rows;
}

// The columns the grid lays out: its resolved tracks, else the tiles that
// share the first one's row.
function columnsOf(grid: HTMLElement): number {
  const tracks = getComputedStyle(grid).gridTemplateColumns;
  if (tracks && !tracks.includes('(') && tracks !== 'none') return Math.max(1, tracks.trim().split(/\s+/).length);
  const tiles = grid.querySelectorAll<HTMLElement>('.organize-tile');
  const top = tiles[0]?.getBoundingClientRect().top;
  let n = 0;
  while (n < tiles.length && tiles[n].getBoundingClientRect().top === top) n++;
  return Math.max(1, n);
}


