import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { setRegisteredCommands } from '../../engine/commandSet';
import { subscribeCommandFailures } from '../../engine/errors';
import { say } from '../../i18n';
import type { ViewerDocument } from '../../engine/types';
import { TaskQueueProvider, useTaskQueueContext, type Task } from '../tasks';
import { ExportDialog, type ExportDialogProps } from './ExportDialog';
import type { ExportFormat } from './exportFormats';

let fake: FakeIpc | null = null;
// What the notices in the corner show (the message only when it says more
// than the title), as the notice stack draws them.
const notices: string[] = [];
subscribeCommandFailures((n) => notices.push(n.message && n.message !== n.title ? `${n.title} ${n.message}` : n.title));
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  notices.length = 0;
});

// Every state a task went through, so progress steps can be read afterwards.
const history: Task[][] = [];
function Recorder() {
  history.push(useTaskQueueContext().tasks);
  return null;
}
// The last task with its line in words, as the task bar shows it.
const lastTask = () => {
  const task = history[history.length - 1]?.[0];
  return task && { ...task, label: say(task.label) };
};

function renderDialog(over: Partial<ExportDialogProps> = {}) {
  history.length = 0;
  const props: ExportDialogProps = {
    open: true,
    onClose: vi.fn(),
    onExportComplete: vi.fn(),
    pageIndex: 2,
    pageCount: 12,
    document: { id: 'd' } as ViewerDocument,
    engine: null,
    format: 'pdf',
    ...over,
  };
  const view = render(
    <TaskQueueProvider>
      <ExportDialog {...props} />
      <Recorder />
    </TaskQueueProvider>,
  );
  return { props, view };
}

const exportButton = () => screen.getByRole('button', { name: 'Export' });

describe('ExportDialog', () => {
  it('writes all 12 pages as page-0001.jpg … with progress steps of round(100/12 × n)', async () => {
    // Each page answers only once the previous step is on screen: on a
    // loaded machine two quick answers could otherwise share one render.
    let answered = 0;
    const exportPage = async () => {
      const shown = answered === 0 ? 0 : Math.round((100 / 12) * answered);
      while (!history.flat().some((t) => t.progress === shown)) await new Promise((r) => setTimeout(r, 2));
      answered += 1;
      return null;
    };
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/out', export_page_as_image: exportPage });
    const { props } = renderDialog({ format: 'jpeg' });
    fireEvent.click(screen.getByRole('radio', { name: 'All pages (12)' }));
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('done'));
    expect(props.onClose).toHaveBeenCalled();
    const paths = fake.calls.filter((c) => c.name === 'export_page_as_image').map((c) => c.args.outputPath);
    expect(paths).toEqual(Array.from({ length: 12 }, (_, i) => `/out/page-${String(i + 1).padStart(4, '0')}.jpg`));
    const steps = [...new Set(history.flat().map((t) => t.progress).filter((p) => typeof p === 'number'))];
    expect(steps).toEqual([0, ...Array.from({ length: 12 }, (_, n) => Math.round((100 / 12) * (n + 1)))]);
    expect(lastTask()?.label).toBe('12 pages exported as JPEG');
    expect(fake.calls.find((c) => c.name === 'plugin:dialog|open')?.args).toMatchObject({ directory: true, title: 'Choose output folder' });
  });

  it('a cancelled Save As keeps the dialog open and the document dirty', async () => {
    fake = installFakeIpc({ save_pdf_as_dialog: () => null });
    const { props } = renderDialog();
    fireEvent.click(exportButton());
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'save_pdf_as_dialog')).toBe(true));
    await waitFor(() => expect((exportButton() as HTMLButtonElement).disabled).toBe(false));
    expect(props.onClose).not.toHaveBeenCalled();
    expect(props.onExportComplete).not.toHaveBeenCalled();
  });

  it.each<[ExportFormat, string, string]>([
    ['docx', 'convert_to_docx', 'Word document (.docx)'],
    ['xlsx', 'convert_to_xlsx', 'Excel spreadsheet (.xlsx)'],
    ['pptx', 'convert_to_pptx', 'PowerPoint presentation (.pptx)'],
    ['markdown', 'export_as_markdown', 'Markdown (.md) - Preview'],
  ])('%s ends in the error task while %s is not registered, its name only in the log', async (format, command, label) => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/out/x' });
    renderDialog({ format });
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('error'));
    // Told once: the task names the export, the notice says why.
    expect(lastTask()?.label).toBe(`Export error: ${label}`);
    expect(notices).toEqual(['This feature is not available in this version']);
    expect(document.body.textContent).not.toContain(command);
    await waitFor(() =>
      expect(fake!.calls.some((c) => c.name === 'frontend_log' && String((c.args as { message?: string }).message).includes(`Command ${command} not found`))).toBe(true),
    );
  });

  it('offers a format whose command the core lacks as not available, and exports nothing for it', () => {
    fake = installFakeIpc();
    setRegisteredCommands(['save_pdf_as_dialog', 'export_page_as_image', 'export_as_markdown']);
    try {
      renderDialog({ format: 'docx' });
      const docx = document.querySelector<HTMLOptionElement>('option[value="docx"]')!;
      expect(docx.disabled).toBe(true);
      expect(docx.textContent).toContain('Not available in this version');
      expect(document.querySelector<HTMLOptionElement>('option[value="markdown"]')!.disabled).toBe(false);
      expect((exportButton() as HTMLButtonElement).disabled).toBe(true);
      expect(exportButton().title).toBe('Not available in this version');
    } finally {
      setRegisteredCommands(null);
    }
  });

  it('tables: no tables fails before any dialog with the words for it, the dialog open', async () => {
    fake = installFakeIpc({ count_document_tables: () => 0 });
    const { props } = renderDialog({ format: 'tables_xlsx' });
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('error'));
    expect(lastTask()?.label).toBe('Export error: Tables to Excel (.xlsx) - Preview');
    expect(notices).toEqual(['No tables were recognised in this document.']);
    expect(fake.calls.some((c) => c.name === 'plugin:dialog|save')).toBe(false);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('tables: the count comes first and the written count shows in the done label', async () => {
    fake = installFakeIpc({ count_document_tables: () => 3, 'plugin:dialog|save': () => '/out/t.xlsx', export_tables_to_xlsx: () => 3 });
    renderDialog({ format: 'tables_xlsx' });
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.label).toBe('Tables exported to Excel (3)'));
    expect(fake.calls.map((c) => c.name).filter((n) => !n.startsWith('frontend'))).toEqual(['count_document_tables', 'plugin:dialog|save', 'export_tables_to_xlsx']);
  });

  // The core writes a Word file of the first 1000 pages and a workbook of
  // the first 500, and answers null either way: the dialog and the done label
  // say which pages are in the file; below the limit and in other formats nothing.
  it.each([
    ['docx' as const, 1321, 'convert_to_docx', 'Word document exported. Only the first 1000 of 1321 pages go into this format.'],
    ['xlsx' as const, 501, 'convert_to_xlsx', 'Excel spreadsheet exported. Only the first 500 of 501 pages go into this format.'],
    ['docx' as const, 1000, 'convert_to_docx', 'Word document exported'],
    ['markdown' as const, 1321, 'export_as_markdown', 'Markdown exported'],
  ])('%s of %i pages: the pages left out are said before and after', async (format, pageCount, command, done) => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => `/out/x.${format}`, [command]: () => null });
    renderDialog({ format, pageCount });
    const note = screen.queryByTestId('export-page-limit');
    if (done.includes('Only')) expect(note?.textContent).toBe(done.slice(done.indexOf('Only')));
    else expect(note).toBeNull();
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('done'));
    expect(lastTask()?.label).toBe(done);
  });

  // The core refuses a presentation of more than 500 pages whole: the dialog
  // says PowerPoint is not available for such a document, and why, before
  // any save dialog; at the limit it exports as before.
  it.each([
    [1321, 'Not available for this document: it has 1321 pages, and this format takes at most 500.'],
    [500, null],
  ])('pptx of %i pages: refused before the save dialog when over the limit', async (pageCount, refusal) => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/out/x.pptx', convert_to_pptx: () => null });
    const { props } = renderDialog({ format: 'pptx', pageCount });
    const option = document.querySelector<HTMLOptionElement>('option[value="pptx"]')!;
    const note = screen.queryByTestId('export-too-many-pages');
    fireEvent.click(exportButton());
    if (refusal) {
      expect(note?.textContent).toBe(refusal);
      expect(option.disabled).toBe(true);
      expect(option.textContent).toBe('PowerPoint presentation (.pptx) (Not available for this document)');
      expect(option.title).toBe(refusal);
      expect((exportButton() as HTMLButtonElement).disabled).toBe(true);
      expect(exportButton().title).toBe(refusal);
      // Other formats stay available for the same document.
      expect(document.querySelector<HTMLOptionElement>('option[value="docx"]')!.disabled).toBe(false);
      await new Promise((r) => setTimeout(r, 20));
      expect(fake.calls.some((c) => c.name === 'plugin:dialog|save' || c.name === 'convert_to_pptx')).toBe(false);
      expect(lastTask()).toBeUndefined();
      expect(props.onClose).not.toHaveBeenCalled();
    } else {
      expect(note).toBeNull();
      expect(option.disabled).toBe(false);
      await waitFor(() => expect(lastTask()?.label).toBe('PowerPoint presentation exported'));
      expect(fake.calls.find((c) => c.name === 'convert_to_pptx')?.args).toEqual({ outputPath: '/out/x.pptx' });
    }
  });

  it('exports the current page as PNG; reopening shows "current" again', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/out/p.png', export_page_as_image: () => null });
    const { props, view } = renderDialog({ format: 'png' });
    fireEvent.click(screen.getByRole('radio', { name: 'All pages (12)' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Current page (page 3)' }));
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.label).toBe('Page 3 exported as PNG'));
    expect(fake.calls.find((c) => c.name === 'export_page_as_image')?.args).toEqual({ pageIndex: 2, format: 'png', outputPath: '/out/p.png' });
    fireEvent.click(screen.getByRole('radio', { name: 'All pages (12)' }));
    view.rerender(
      <TaskQueueProvider>
        <ExportDialog {...props} open={false} />
      </TaskQueueProvider>,
    );
    view.rerender(
      <TaskQueueProvider>
        <ExportDialog {...props} open />
      </TaskQueueProvider>,
    );
    expect((screen.getByRole('radio', { name: 'Current page (page 3)' }) as HTMLInputElement).checked).toBe(true);
  });

  it.each<[ExportFormat, Record<string, () => unknown>, string]>([
    ['compressed_pdf', { compress_pdf: () => reject('disk full') }, 'The disk is full: make room or choose another place, then try again.'],
    ['docx', { convert_to_docx: () => reject("This document's permissions do not allow copying its content") }, "This document's permissions do not allow copying its content"],
    ['png', { export_page_as_image: () => reject('Failed to write image') }, 'Failed to write image'],
    ['tables_xlsx', { count_document_tables: () => 2, export_tables_to_xlsx: () => 'two' }, 'export_tables_to_xlsx returned no table count'],
  ])('a failed %s export tells why once, in the notice; the task names the export', async (format, answers, why) => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/out/c', ...answers });
    renderDialog({ format });
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('error'));
    expect(lastTask()?.label).toMatch(/^Export error: [^:]+$/);
    expect(notices).toEqual([why]);
  });

  it('a save dialog that cannot open is told once too', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => reject('no portal') });
    renderDialog({ format: 'markdown' });
    fireEvent.click(exportButton());
    await waitFor(() => expect(lastTask()?.status).toBe('error'));
    expect(lastTask()?.label).toBe('Export error: Markdown (.md) - Preview');
    expect(notices).toEqual(['no portal']);
  });

  it.each<[ExportFormat, string | null, string]>([
    ['docx', '/home/u/Reports/report.pdf', '/home/u/Reports/report.docx'],
    ['xlsx', '/home/u/Reports/report.pdf', '/home/u/Reports/report.xlsx'],
    ['pptx', '/home/u/Reports/Report.PDF', '/home/u/Reports/Report.pptx'],
    ['markdown', '/home/u/Reports/report.pdf', '/home/u/Reports/report.md'],
    ['png', '/home/u/Reports/report.pdf', '/home/u/Reports/report.png'],
    ['jpeg', '/home/u/Reports/report.pdf', '/home/u/Reports/report.jpg'],
    ['compressed_pdf', '/home/u/Reports/report.pdf', '/home/u/Reports/report-compressed.pdf'],
    ['tables_xlsx', '/home/u/Reports/report.pdf', '/home/u/Reports/report.xlsx'],
    // Known by its name only: the name, in the dialog's own folder.
    ['docx', null, 'scan.docx'],
  ])('the %s save dialog for %s proposes %s', async (format, filePath, proposed) => {
    fake = installFakeIpc({ count_document_tables: () => 1, 'plugin:dialog|save': () => null });
    renderDialog({ format, filePath, document: { id: 'd', fileName: 'scan.pdf' } as ViewerDocument });
    fireEvent.click(exportButton());
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'plugin:dialog|save')).toBe(true));
    expect(fake.calls.find((c) => c.name === 'plugin:dialog|save')?.args).toMatchObject({ defaultPath: proposed });
  });

  it.each<[string | null, string | undefined]>([
    ['/home/u/Reports/report.pdf', '/home/u/Reports'],
    // A document without a file: the dialog's own folder.
    [null, undefined],
  ])('the all-pages folder dialog for %s opens in %s', async (filePath, folder) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => null });
    renderDialog({ format: 'png', filePath });
    fireEvent.click(screen.getByRole('radio', { name: 'All pages (12)' }));
    fireEvent.click(exportButton());
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'plugin:dialog|open')).toBe(true));
    expect(fake.calls.find((c) => c.name === 'plugin:dialog|open')?.args.defaultPath).toBe(folder);
  });

  it('in a plain browser offers PDF only', () => {
    renderDialog({ format: 'docx' });
    const options = [...document.querySelectorAll('option')].map((o) => o.textContent);
    expect(options).toEqual(['PDF']);
  });
});

describe('convert panel', () => {
  it('opens the export dialog with each row\'s format and the pdfa panel for "Archive"', async () => {
    const { ConvertPanel } = await import('./ConvertPanel');
    const onOpenExport = vi.fn();
    const onOpenPanel = vi.fn();
    const onRunOcr = vi.fn();
    render(
      <ConvertPanel
        isDesktop
        scannedPageCount={2}
        ocr={{ status: null, running: true, progress: { done: 1, total: 2 }, lastReport: { pages_recognised: 2, words: 17 } }}
        onOpenExport={onOpenExport}
        onOpenPanel={onOpenPanel}
        onRunOcr={onRunOcr}
      />,
    );
    const selected = () => [...document.querySelectorAll<HTMLElement>('.format-row[data-selected="true"]')].map((row) => row.dataset.format);
    // Word until a row is chosen.
    expect(selected()).toEqual(['docx']);
    fireEvent.click(screen.getByRole('button', { name: 'Convert to DOCX' }));
    expect(onOpenExport).toHaveBeenLastCalledWith('docx');
    for (const row of document.querySelectorAll('.format-row')) fireEvent.click(row);
    expect(onOpenExport.mock.calls.map((c) => c[0])).toEqual(['docx', 'docx', 'xlsx', 'pptx', 'jpeg', 'markdown', 'tables_xlsx']);
    expect(onOpenPanel).toHaveBeenCalledWith('pdfa');
    // The row chosen is drawn as selected and is what the button converts to
    // ("Archive" leads to a panel of its own and chooses nothing here).
    expect(selected()).toEqual(['tables_xlsx']);
    fireEvent.click(document.querySelector('.format-row[data-format="pptx"]')!);
    expect(selected()).toEqual(['pptx']);
    fireEvent.click(screen.getByRole('button', { name: 'Convert to PPTX' }));
    expect(onOpenExport).toHaveBeenLastCalledWith('pptx');
    expect(screen.getByText('2 possible scan pages')).toBeTruthy();
    expect(screen.getByText('OCR component: checking…')).toBeTruthy();
    expect(screen.getByText('Last run: 2 pages, 17 words added as searchable text')).toBeTruthy();
    expect(screen.getByText('Recognising page 1 of 2…')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Run OCR/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});
