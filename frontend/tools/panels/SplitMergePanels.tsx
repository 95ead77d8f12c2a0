// The "split" and "merge" panels: new files from whole documents; the open
// document is not changed.
import { Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { open as openDialog, save as saveDialog } from '../../engine/bindings/dialog';
import { useTranslation } from 'react-i18next';
import { phrase, useT } from '../../i18n';
import { useTaskQueueContext } from '../tasks';
import { postShellToast } from '../toast';
import type { PanelId } from '../shellModel';
import { addMergePaths, fileNameOf, folderDialogOptions, inFolderOf, pickedFolder, splitRangeFault, splitRangeParts, type MergeEntry } from './panelModel';

const PDF_FILTER = [{ name: 'PDF', extensions: ['pdf'] }];

function BackToTools({ onOpenPanel, labelKey }: { onOpenPanel(id: PanelId): void; labelKey: string }) {
  const t = useT();
  return (
    <button type="button" className="button ghost panel-foot" onClick={() => onOpenPanel('tools')}>
      {t(labelKey)}
    </button>
  );
}

export interface SplitPanelProps {
  isDesktop: boolean;
  // The open document's file: the folder dialog opens in its folder.
  filePath?: string | null;
  // The open document's pages: ranges past its end are refused before the
  // folder is asked for; 0 when not known.
  pageCount?: number;
  onOpenPanel(id: PanelId): void;
}

export function SplitPanel({ isDesktop, filePath = null, pageCount = 0, onOpenPanel }: SplitPanelProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [method, setMethod] = useState<'page' | 'range'>('page');
  const [ranges, setRanges] = useState('1-2, 3-4');
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const split = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      // The ranges are checked first, so that a folder is never chosen for a
      // split that cannot run.
      const parts = splitRangeParts(ranges);
      if (method === 'range') {
        if (parts.length === 0) {
          postShellToast(t('editorV3.toasts.splitRangeRequired'));
          return;
        }
        const fault = splitRangeFault(parts, pageCount);
        if (fault) {
          postShellToast(fault.kind === 'beyond' ? t('editorV3.toasts.splitRangeBeyond', { page: fault.page }) : t('editorV3.toasts.splitRangeUnreadable', { range: fault.part }));
          return;
        }
      }
      const folder = pickedFolder(await openDialog(folderDialogOptions(t('editorV3.toasts.splitFolder'), filePath)));
      if (!folder) return;
      const id = `split-${Date.now()}`;
      tasks.push({ id, label: phrase('editorV3.toasts.splittingPdf'), progress: null, status: 'running' });
      try {
        const files =
          method === 'page'
            ? await invokeCommand<unknown[]>('split_into_pages', { outputDir: folder })
            : await invokeCommand<unknown[]>('split_pdf', { ranges: parts, outputDir: folder });
        const count = Array.isArray(files) ? files.length : 0;
        tasks.update(id, { status: 'done', label: phrase('editorV3.toasts.splitFilesCreated', { count }) });
        postShellToast(t('editorV3.toasts.splitFilesSaved', { count }));
        onOpenPanel('tools');
      } catch {
        // Why is told once, in the notice of the failed command; the task
        // says what failed.
        tasks.update(id, { status: 'error', label: phrase('errors.splitFailed') });
      }
    } catch {
      // A dialog that could not open: reported by the command bridge.
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="doc-panel" data-testid="split-panel">
      <p className="panel-lede">{t('editorV3.split.lede')}</p>
      <div className="panel-section">{t('editorV3.split.method')}</div>
      <div className="choice-list" role="radiogroup" aria-label={t('editorV3.split.method')}>
        {(['page', 'range'] as const).map((m) => (
          <label key={m} className="choice" data-checked={method === m ? 'true' : 'false'}>
            <input type="radio" name="split-method" value={m} checked={method === m} onChange={() => setMethod(m)} />
            <span className="choice-title">{t(m === 'page' ? 'editorV3.split.perPageTitle' : 'editorV3.split.rangeTitle')}</span>
            <span className="choice-sub">{t(m === 'page' ? 'editorV3.split.perPageDesc' : 'editorV3.split.rangeDesc')}</span>
          </label>
        ))}
      </div>
      {/* Page ranges read left to right in every language: laid right to
          left, "1-2, 3-4" showed as "3-4 ,1-2". */}
      {method === 'range' && (
        <label className="field">
          <span>{t('editorV3.split.rangesLabel')}</span>
          <input type="text" dir="ltr" value={ranges} placeholder={t('editorV3.split.rangesPlaceholder')} onChange={(e) => setRanges(e.target.value)} />
        </label>
      )}
      {busy ? (
        <div className="panel-busy" role="status">
          <Loader2 className="spinner" size={16} aria-hidden />
          {t('editorV3.split.splitting')}
        </div>
      ) : (
        <button type="button" className="button primary" disabled={!isDesktop} onClick={() => void split()}>
          {t('editorV3.split.splitPdf')}
        </button>
      )}
      <BackToTools onOpenPanel={onOpenPanel} labelKey="editorV3.split.backToTools" />
    </div>
  );
}

export interface MergePanelProps {
  isDesktop: boolean;
  filePath: string | null;
  dirty: boolean;
  onOpenPanel(id: PanelId): void;
  // Asked before merging a document whose changes are not saved: true when
  // the merge may go on (the changes were saved or discarded).
  resolveUnsavedChanges?(): Promise<boolean>;
}

function initialMergeList(filePath: string | null, currentLabel: string): MergeEntry[] {
  return filePath ? [{ name: fileNameOf(filePath), sizeLabel: currentLabel, path: filePath, locked: true }] : [];
}

export function MergePanel({ isDesktop, filePath, dirty, onOpenPanel, resolveUnsavedChanges }: MergePanelProps) {
  const t = useT();
  const { i18n } = useTranslation();
  const language = i18n.language;
  const tasks = useTaskQueueContext();
  const [list, setList] = useState<MergeEntry[]>(() => initialMergeList(filePath, t('editorV3.merge.currentDocument')));
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  useEffect(() => {
    setList(initialMergeList(filePath, t('editorV3.merge.currentDocument')));
  }, [filePath, language]); // eslint-disable-line react-hooks/exhaustive-deps

  const addFiles = async () => {
    let picked: string | string[] | null;
    try {
      picked = await openDialog({ filters: PDF_FILTER, multiple: true, title: t('editorV3.toasts.addPdfFiles') });
    } catch {
      return;
    }
    if (picked === null || picked === undefined) return;
    const paths = (Array.isArray(picked) ? picked : [picked]).filter((p): p is string => typeof p === 'string' && p !== '');
    if (paths.length === 0) return;
    setList((l) => addMergePaths(l, paths, 'PDF'));
    postShellToast(t('editorV3.toasts.filesAddedToMerge', { count: paths.length }));
  };

  const merge = async () => {
    if (running.current) return;
    if (list.length <= 1) {
      postShellToast(t('editorV3.toasts.mergeAddMore'));
      return;
    }
    running.current = true;
    setBusy(true);
    try {
      // The current document is merged from its file: unsaved changes would
      // silently be left out, so they are saved or knowingly discarded first.
      if (dirty && list.some((e) => e.locked) && resolveUnsavedChanges && !(await resolveUnsavedChanges())) return;
      let outputPath: string | null;
      try {
        outputPath = await saveDialog({ title: t('editorV3.toasts.saveMergedPdf'), defaultPath: inFolderOf(filePath, t('editorV3.toasts.mergedFilename')), filters: PDF_FILTER });
      } catch {
        return;
      }
      if (!outputPath) return;
      const id = `merge-${Date.now()}`;
      tasks.push({ id, label: phrase('editorV3.toasts.mergingPdfs', { count: list.length }), progress: null, status: 'running' });
      try {
        await invokeCommand('merge_pdfs', { paths: list.map((e) => e.path), outputPath });
        tasks.update(id, { status: 'done', label: phrase('editorV3.toasts.pdfsMerged', { count: list.length }) });
        postShellToast(t('editorV3.toasts.mergedSaved', { name: fileNameOf(outputPath) }));
        onOpenPanel('tools');
      } catch {
        // Why is told once, in the notice of the failed command; the task
        // says what failed.
        tasks.update(id, { status: 'error', label: phrase('tasks.mergeFailed') });
      }
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="doc-panel" data-testid="merge-panel">
      <p className="panel-lede">{t('editorV3.merge.lede')}</p>
      <div className="panel-section">{t('editorV3.merge.filesToMerge')}</div>
      <ul className="merge-list">
        {list.map((entry) => (
          <li key={entry.path} data-path={entry.path}>
            <span className="merge-name" title={entry.path}>
              {entry.name}
            </span>
            <span className="merge-size">{entry.sizeLabel}</span>
            {!entry.locked && (
              <button
                type="button"
                className="icon-button small"
                aria-label={t('editorV3.merge.removeFile', { name: entry.name })}
                onClick={() => setList((l) => l.filter((e) => e.path !== entry.path))}
              >
                <X size={14} aria-hidden />
              </button>
            )}
          </li>
        ))}
      </ul>
      <button type="button" className="button ghost" disabled={!isDesktop} onClick={() => void addFiles()}>
        {isDesktop ? t('editorV3.merge.addFile') : t('editorV3.merge.desktopOnly')}
      </button>
      {busy ? (
        <div className="panel-busy" role="status">
          <Loader2 className="spinner" size={16} aria-hidden />
          {t('editorV3.merge.merging')}
        </div>
      ) : (
        <button type="button" className="button primary" disabled={!isDesktop || list.length <= 1} onClick={() => void merge()}>
          {t('editorV3.merge.mergeFiles')}
        </button>
      )}
      <BackToTools onOpenPanel={onOpenPanel} labelKey="editorV3.merge.backToTools" />
    </div>
  );
}
