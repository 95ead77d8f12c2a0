// The export dialog: the open document, or something made from it, written to
// a file the user picks. The dialog closes as soon as the work starts; the
// task list reports progress and the result.
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { reportCommandFailure } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { open as openDialog, save as saveDialog } from '../../engine/bindings/dialog';
import { NEEDS_FILE_CHOOSER } from '../../engine/fileDialogs';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { phrase, useT, type Phrase } from '../../i18n';
import { ModalFrame } from '../ModalFrame';
import { useTaskQueueContext } from '../tasks';
import { saveAsThroughChooser } from '../../app/save/diskChangeQuestion';
import {
  EXPORT_FORMATS,
  exportFailureText,
  FORMAT_LABEL_KEYS,
  IMAGE_FORMATS,
  imagePagePath,
  imageProgress,
  NO_TABLES,
  PATH_COMMANDS,
  pagesLeftOut,
  pagesRefused,
  proposedExportPath,
  SAVE_FILTERS,
  TASK_KEYS,
  type ExportFormat,
} from './exportFormats';
import { EXPORT_COMMANDS, useAvailability } from '../featureCommands';
import { folderDialogOptions, pickedFolder } from '../panels/panelModel';
import '../panels/panels.css';

export interface ExportDialogProps {
  open: boolean;
  onClose(): void;
  onExportComplete(): void;
  pageIndex: number;
  pageCount: number;
  document: ViewerDocument | null;
  engine: PdfEngine | null;
  format?: ExportFormat;
  // The open document's file, whose name and folder the save dialog proposes.
  filePath?: string | null;
}

// A failure found here rather than by the core, with the command it concerns.
class ExportFailure extends Error {
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
  }
}

// The native dialogs answer over the bridge, not through invokeCommand: a
// dialog that cannot open is a failure found here.
async function dialogAnswer<T>(command: string, answer: Promise<T>): Promise<T> {
  try {
    return await answer;
  } catch (reason) {
    throw new ExportFailure(command, reason instanceof Error ? reason.message : String((reason as { message?: unknown } | null)?.message ?? reason));
  }
}

export function ExportDialog(props: ExportDialogProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const availability = useAvailability();
  const desktop = inNativeShell();
  const [format, setFormat] = useState<ExportFormat>(props.format ?? 'pdf');
  const [range, setRange] = useState<'current' | 'all'>('current');
  const [busy, setBusy] = useState(false);
  const latest = useRef(props);
  latest.current = props;

  // Every opening starts from the requested format, the current page and idle.
  useEffect(() => {
    if (!props.open) return;
    setFormat(desktop ? props.format ?? 'pdf' : 'pdf');
    setRange('current');
    setBusy(false);
  }, [props.open, props.format, desktop]);

  if (!props.open) return null;

  const formats = desktop ? EXPORT_FORMATS : (['pdf'] as const);
  const isImage = IMAGE_FORMATS.has(format);
  // A format the core refuses for this document's length is not available
  // for it, said with the reason; a format missing from this version stays
  // said as such.
  const formatAvailability = (f: ExportFormat) => {
    const missing = availability(EXPORT_COMMANDS[f]);
    if (missing.disabled) return missing;
    const refused = desktop ? pagesRefused(f, props.pageCount) : null;
    return refused ? { disabled: true, title: t('exportDialog.tooManyPages', refused), 'data-unavailable': 'true' } : missing;
  };
  const chosenAvailability = formatAvailability(format);
  const noChooser = t(NEEDS_FILE_CHOOSER);
  const canExport = desktop ? props.pageCount > 0 && !busy && !chosenAvailability.disabled : format === 'pdf' && props.document !== null && props.engine !== null && !busy;
  const label = (f: ExportFormat) => t(FORMAT_LABEL_KEYS[f]);
  const chosenRefused = desktop ? pagesRefused(format, props.pageCount) : null;

  const askTarget = (chosen: Exclude<ExportFormat, 'pdf'>) =>
    dialogAnswer(
      'plugin:dialog|save',
      saveDialog({ defaultPath: proposedExportPath(chosen, latest.current.filePath ?? null, latest.current.document?.fileName), filters: [SAVE_FILTERS[chosen]] }),
    );

  const exportNow = async () => {
    const p = latest.current;
    const chosen = format;
    if (desktop && pagesRefused(chosen, p.pageCount)) return;
    const id = `export-${Date.now()}`;
    let pushed = false;
    const push = (text: Phrase, progress: number | null = null) => {
      tasks.push({ id, label: text, progress, status: 'running' });
      pushed = true;
    };
    setBusy(true);
    try {
      if (!desktop) {
        if (!p.engine || !p.document) {
          setBusy(false);
          return;
        }
        const saved = await p.engine.document.saveDocument(p.document);
        if (!saved.success) throw new ExportFailure('save_pdf', saved.error.message);
        push(phrase(TASK_KEYS.pdf.running));
        p.onClose();
        tasks.update(id, { status: 'done', label: phrase(TASK_KEYS.pdf.done) });
        p.onExportComplete();
        return;
      }
      if (chosen === 'pdf') {
        const path = await saveAsThroughChooser('save_pdf_as_dialog', p.filePath ?? null);
        if (path === null) {
          setBusy(false);
          return;
        }
        push(phrase(TASK_KEYS.pdf.running));
        p.onClose();
        tasks.update(id, { status: 'done', label: phrase(TASK_KEYS.pdf.done) });
        p.onExportComplete();
        return;
      }
      if (chosen === 'png' || chosen === 'jpeg') {
        const ext = chosen === 'png' ? 'PNG' : 'JPEG';
        if (range === 'all') {
          const folder = pickedFolder(await dialogAnswer('plugin:dialog|open', openDialog(folderDialogOptions(t('exportDialog.chooseOutputDir'), p.filePath))));
          if (!folder) {
            setBusy(false);
            return;
          }
          const count = p.pageCount;
          push(phrase('tasks.exportAllImagesRunning', { ext, count }), 0);
          p.onClose();
          for (let i = 0; i < count; i++) {
            await invokeCommand('export_page_as_image', { pageIndex: i, format: chosen, outputPath: imagePagePath(folder, i, chosen) });
            tasks.update(id, { progress: imageProgress(i, count) });
          }
          tasks.update(id, { status: 'done', label: phrase('tasks.exportAllImagesDone', { ext, count }) });
          return;
        }
        const outputPath = await askTarget(chosen);
        if (!outputPath) {
          setBusy(false);
          return;
        }
        push(phrase('tasks.exportImageRunning', { ext }));
        p.onClose();
        await invokeCommand('export_page_as_image', { pageIndex: p.pageIndex, format: chosen, outputPath });
        tasks.update(id, { status: 'done', label: phrase('tasks.exportImageDone', { ext, page: p.pageIndex + 1 }) });
        return;
      }
      if (chosen === 'tables_xlsx') {
        const found = await invokeCommand<unknown>('count_document_tables', {});
        if (typeof found !== 'number') throw new ExportFailure('count_document_tables', 'count_document_tables returned no table count');
        if (found === 0) throw new ExportFailure('count_document_tables', `${NO_TABLES}: no tables were recognised in this document.`);
      }
      const outputPath = await askTarget(chosen);
      if (!outputPath) {
        setBusy(false);
        return;
      }
      push(phrase(TASK_KEYS[chosen].running));
      p.onClose();
      if (chosen === 'tables_xlsx') {
        const written = await invokeCommand<unknown>('export_tables_to_xlsx', { outputPath });
        if (typeof written !== 'number') throw new ExportFailure('export_tables_to_xlsx', 'export_tables_to_xlsx returned no table count');
        tasks.update(id, { status: 'done', label: phrase(TASK_KEYS.tables_xlsx.done, { count: written }) });
        return;
      }
      await invokeCommand(PATH_COMMANDS[chosen] as string, { outputPath });
      const cut = pagesLeftOut(chosen, p.pageCount);
      tasks.update(id, { status: 'done', label: cut ? [phrase(TASK_KEYS[chosen].done), phrase('exportDialog.pageLimit', cut)] : phrase(TASK_KEYS[chosen].done) });
    } catch (reason) {
      // Why it failed is told once, in the notice of the failed command, as
      // for every other command (the bridge publishes the core's refusals, a
      // failure found here is published the same way); the task says which
      // export failed.
      if (reason instanceof ExportFailure) reportCommandFailure(reason.command, exportFailureText(reason.message, t('exportDialog.noTablesFound')));
      const failed = phrase('tasks.exportError', { format: phrase(FORMAT_LABEL_KEYS[chosen]) });
      if (!pushed) tasks.push({ id, label: failed, progress: null, status: 'error' });
      tasks.update(id, { status: 'error', label: failed });
      setBusy(false);
    }
  };

  return (
    <ModalFrame title={t('exportDialog.title')} onClose={props.onClose} closeLabel={t('exportDialog.closeAriaLabel')} className="export-dialog">
      <div className="doc-panel" data-testid="export-dialog">
        <label className="field">
          <span>{t('exportDialog.format')}</span>
          <select value={format} onChange={(e) => setFormat(e.target.value as ExportFormat)} data-autofocus="true">
            {formats.map((f) => {
              const unavailable = formatAvailability(f);
              // The length's reason is a sentence: the list says only that
              // the format is not for this document, its title says why.
              // Nor does it repeat the chooser's absence, told once below.
              const suffix = desktop && pagesRefused(f, props.pageCount) ? t('exportDialog.notForThisDocument') : unavailable.title === noChooser ? undefined : unavailable.title;
              return (
                <option key={f} value={f} {...unavailable}>
                  {suffix ? `${label(f)} (${suffix})` : label(f)}
                </option>
              );
            })}
          </select>
        </label>
        {chosenAvailability.title === noChooser && (
          <p className="panel-note" role="status" data-testid="export-no-chooser">
            {noChooser}
          </p>
        )}
        {chosenRefused && (
          <p className="panel-note" role="status" data-testid="export-too-many-pages">
            {t('exportDialog.tooManyPages', chosenRefused)}
          </p>
        )}
        {(() => {
          const cut = desktop ? pagesLeftOut(format, props.pageCount) : null;
          return cut && (
            <p className="panel-note" data-testid="export-page-limit">
              {t('exportDialog.pageLimit', cut)}
            </p>
          );
        })()}
        {isImage && (
          <fieldset className="field">
            <legend>{t('exportDialog.pageRange')}</legend>
            <label className="choice-inline">
              <input type="radio" name="export-range" checked={range === 'current'} onChange={() => setRange('current')} />{' '}
              {t('exportDialog.currentPage', { page: props.pageIndex + 1 })}
            </label>
            <label className="choice-inline">
              <input type="radio" name="export-range" checked={range === 'all'} onChange={() => setRange('all')} /> {t('exportDialog.allPages', { count: props.pageCount })}
            </label>
          </fieldset>
        )}
        <div className="modal-actions">
          <button type="button" className="button ghost" onClick={props.onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button primary" disabled={!canExport} title={chosenAvailability.title} onClick={() => void exportNow()}>
            {busy ? t('exportDialog.busy') : t('common.export')}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}

export default ExportDialog;
