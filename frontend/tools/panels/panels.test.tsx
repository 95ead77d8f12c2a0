import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures } from '../../engine/errors';
import { answerDiskChange, DISK_CHANGED } from '../../app/save/testing/diskChange';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { changeInterfaceLanguage, t } from '../../i18n';
import { TaskBar, TaskQueueProvider } from '../tasks';
import { SHELL_TOAST_EVENT } from '../toast';
import { CompressPanel, conversionLines, findingWords, InvoicePanel, MetadataPanel, PdfaPanel, placeWords, PROGRESS_RESET_MS } from './DocumentToolPanels';
import { asIssues, compressionSize, derivedFileName, folderOf, growthKb, reportSize, splitRangeFault, splitRangeParts } from './panelModel';
import { MergePanel, SplitPanel } from './SplitMergePanels';

let fake: FakeIpc | null = null;
const toasts: string[] = [];
const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
window.addEventListener(SHELL_TOAST_EVENT, onToast);
// What the notices in the corner show (the message only when it says more than the title).
const notices: string[] = [];
subscribeCommandFailures((n) => notices.push(n.message && n.message !== n.title ? `${n.title} ${n.message}` : n.title));
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  toasts.length = 0;
  notices.length = 0;
  vi.useRealTimers();
});

const withTasks = (node: React.ReactNode) =>
  render(
    <TaskQueueProvider>
      {node}
      <TaskBar />
    </TaskQueueProvider>,
  );
const taskLabels = () => [...document.querySelectorAll('.task-label')].map((l) => l.textContent);
const calls = (name: string) => fake!.calls.filter((c) => c.name === name);

describe('panel helpers', () => {
  it.each([
    [' 1-2, , 3 ', ['1-2', '3']],
    [',', []],
    ['4', ['4']],
  ])('range text %j gives %j', (text, parts) => expect(splitRangeParts(text)).toEqual(parts));

  it.each([
    [['1-2', '3'], 3, null],
    [['+01-3'], 3, null],
    [['1-2', '3-4'], 1, { kind: 'beyond', page: 2 }],
    [['1-9'], 5, { kind: 'beyond', page: 6 }],
    [['4-999'], 3, { kind: 'beyond', page: 4 }],
    [['7'], 5, { kind: 'beyond', page: 7 }],
    [['1-9'], 0, null],
    [['9', 'x'], 5, { kind: 'unreadable', part: 'x' }],
    [['3-1'], 5, { kind: 'unreadable', part: '3-1' }],
    [['0'], 5, { kind: 'unreadable', part: '0' }],
    [['1-2-3'], 5, { kind: 'unreadable', part: '1-2-3' }],
    [['-2'], 5, { kind: 'unreadable', part: '-2' }],
    [['4294967296'], 5, { kind: 'unreadable', part: '4294967296' }],
  ])('range parts %j on %i pages: fault %j', (parts, pageCount, fault) => expect(splitRangeFault(parts, pageCount)).toEqual(fault));

  it.each([
    [1_500_000, '1.4 MB'],
    [900_000, '878.9 KB'],
    [1023.6, '1024 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [5 * 1024 ** 4, '5120.0 GB'],
  ])('compression size %d is %s', (bytes, text) => expect(compressionSize(bytes)).toBe(text));

  it.each([
    [2048, '2.0 KB'],
    [312, '0.3 KB'],
    [40, '0.1 KB'],
    [1, '0.1 KB'],
    [3_500_000, '3418.0 KB'],
    [0, '0.0 KB'],
    [Number.NaN, '0.0 KB'],
  ])('a copy %d bytes larger reads %s', (bytes, text) => expect(growthKb(bytes)).toBe(text));

  it.each([
    ['/home/u/X.PDF', '-compressed', 'pdf', '/home/u/X-compressed.pdf'],
    ['/home/u/report.pdf', '-compressed', 'pdf', '/home/u/report-compressed.pdf'],
    ['/home/u/report.pdf', '-pdfa', 'pdf', '/home/u/report-pdfa.pdf'],
    ['/home/u/report.pdf', '', 'docx', '/home/u/report.docx'],
    ['/home/u/v1.2 notes', '', 'md', '/home/u/v1.2 notes.md'],
    ['report.pdf', '', 'xlsx', 'report.xlsx'],
    [null, '-compressed', 'pdf', 'compressed.pdf'],
  ])('%s with %j proposes the .%s file %s', (path, suffix, extension, name) => expect(derivedFileName(path, suffix, 'compressed.pdf', extension)).toBe(name));

  it.each([
    ['/home/u/report.pdf', '/home/u'],
    ['/report.pdf', '/'],
    ['/home/u/', '/home/u'],
    ['report.pdf', undefined],
    [null, undefined],
  ])('the folder dialogs for %j open in %j', (path, folder) => expect(folderOf(path)).toBe(folder));

  it('writes report sizes in B, KB and MB', () => {
    expect([reportSize(900), reportSize(2048), reportSize(3 * 1024 * 1024)]).toEqual(['900 B', '2.0 KB', '3.0 MB']);
  });
});

describe('split panel', () => {
  it('sends the trimmed parts and says how many files were made', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => ['/out'], split_pdf: () => ['/out/split_1.pdf', '/out/split_2.pdf'] });
    const onOpenPanel = vi.fn();
    withTasks(<SplitPanel isDesktop onOpenPanel={onOpenPanel} />);
    fireEvent.click(screen.getByRole('radio', { name: /Split by page range/ }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: ' 1-2, , 3 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(onOpenPanel).toHaveBeenCalledWith('tools'));
    expect(calls('split_pdf')[0].args).toEqual({ ranges: ['1-2', '3'], outputDir: '/out' });
    expect(taskLabels()).toContain('2 PDF files created');
    expect(toasts).toContain('2 PDF files saved.');
  });

  it.each([
    ['/home/u/Reports/report.pdf', '/home/u/Reports'],
    [null, undefined],
  ])('opens the folder dialog in the document\'s folder (%s)', async (filePath, start) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => null });
    withTasks(<SplitPanel isDesktop filePath={filePath} onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(calls('plugin:dialog|open')).toHaveLength(1));
    expect(calls('plugin:dialog|open')[0].args).toMatchObject({ directory: true, multiple: false, title: 'Folder for split PDF files' });
    expect(calls('plugin:dialog|open')[0].args.defaultPath).toBe(start);
  });

  it('with only a comma shows the hint before any folder is asked for, and sends nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/out' });
    withTasks(<SplitPanel isDesktop onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('radio', { name: /Split by page range/ }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: ',' } });
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(toasts).toContain('Enter at least one page range, for example 1-3.'));
    expect(calls('plugin:dialog|open')).toEqual([]);
    expect(calls('split_pdf')).toEqual([]);
    expect(calls('plugin:dialog|open')).toEqual([]);
  });

  it.each([
    // The field's first text on a one-page document.
    [1, null, 'This document has no page 2.'],
    [5, '1-3, 4-9', 'This document has no page 6.'],
    [5, '1-2, 3-1', 'Cannot read the page range “3-1”; write it like 3 or 1-3.'],
  ])('on %i pages refuses %j (null: the field\'s first text) in the interface\'s words before any folder is asked for', async (pageCount, text, message) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/out', split_pdf: () => ['/out/split_1.pdf'] });
    withTasks(<SplitPanel isDesktop pageCount={pageCount} onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('radio', { name: /Split by page range/ }));
    if (text !== null) fireEvent.change(screen.getByRole('textbox'), { target: { value: text } });
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(toasts).toEqual([message]));
    expect(calls('plugin:dialog|open')).toEqual([]);
    expect(calls('split_pdf')).toEqual([]);
    expect(taskLabels()).toEqual([]);
  });

  it('splits ranges that fit the document', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/out', split_pdf: () => ['/out/split_1.pdf', '/out/split_2.pdf'] });
    const onOpenPanel = vi.fn();
    withTasks(<SplitPanel isDesktop pageCount={4} onOpenPanel={onOpenPanel} />);
    fireEvent.click(screen.getByRole('radio', { name: /Split by page range/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(onOpenPanel).toHaveBeenCalledWith('tools'));
    expect(calls('split_pdf')[0].args).toEqual({ ranges: ['1-2', '3-4'], outputDir: '/out' });
  });

  it('tells a refused folder once: the task says the split failed, the notice why', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/etc', split_into_pages: () => reject('output folder /etc is not allowed') });
    withTasks(<SplitPanel isDesktop onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(taskLabels()).toContain('Split failed'));
    expect(notices).toEqual(['output folder /etc is not allowed']);
    expect(toasts).toEqual([]);
  });

  // A failed task stays in the bar until dismissed: it reads in the language
  // chosen since, not in the one it was made in.
  it('words a failed split in the language chosen after it', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/etc', split_into_pages: () => reject('output folder /etc is not allowed') });
    withTasks(<SplitPanel isDesktop onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Split PDF' }));
    await waitFor(() => expect(taskLabels()).toEqual(['Split failed']));
    try {
      await act(() => changeInterfaceLanguage('ar'));
      expect(taskLabels()).toEqual(['فشل التقسيم']);
      await act(() => changeInterfaceLanguage('de'));
      expect(taskLabels()).toEqual(['Teilen fehlgeschlagen']);
    } finally {
      await act(() => changeInterfaceLanguage('en'));
    }
    expect(taskLabels()).toEqual(['Split failed']);
  });
});

describe('merge panel', () => {
  it('keeps the current document first, skips duplicates but counts them, and merges in order', async () => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => ['/d/a.pdf', '/d/report.pdf', '/d/b.pdf'],
      'plugin:dialog|save': () => '/d/merged.pdf',
      merge_pdfs: () => null,
    });
    withTasks(<MergePanel isDesktop filePath="/d/report.pdf" dirty={false} onOpenPanel={vi.fn()} />);
    expect(screen.getByText('Current document')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove report.pdf' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(toasts).toContain('3 files added to the merge list.'));
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    await waitFor(() => expect(toasts).toContain('Merged PDF saved as merged.pdf.'));
    expect(calls('plugin:dialog|save')[0].args).toMatchObject({ defaultPath: '/d/merged.pdf', title: 'Save merged PDF' });
    expect(calls('merge_pdfs')[0].args).toEqual({ paths: ['/d/report.pdf', '/d/a.pdf', '/d/b.pdf'], outputPath: '/d/merged.pdf' });
    expect(taskLabels()).toContain('3 PDF files merged');
  });

  it('tells a failed merge once: the task says the merge failed, the notice why', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => ['/d/a.pdf'], 'plugin:dialog|save': () => '/d/merged.pdf', merge_pdfs: () => reject('Failed to read /d/a.pdf: not a PDF') });
    withTasks(<MergePanel isDesktop filePath="/d/report.pdf" dirty={false} onOpenPanel={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(toasts).toContain('1 file added to the merge list.'));
    toasts.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    await waitFor(() => expect(taskLabels()).toContain('Merge failed'));
    expect(notices).toEqual(['Failed to read /d/a.pdf: not a PDF']);
    expect(toasts).toEqual([]);
  });

  it('an unsaved document without a path starts empty', () => {
    fake = installFakeIpc();
    withTasks(<MergePanel isDesktop filePath={null} dirty onOpenPanel={vi.fn()} />);
    expect(document.querySelectorAll('.merge-list li').length).toBe(0);
    expect((screen.getByRole('button', { name: 'Merge files' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('asks about unsaved changes before merging the current file; cancel merges nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => ['/d/a.pdf'], 'plugin:dialog|save': () => '/d/m.pdf', merge_pdfs: () => null });
    const resolve = vi.fn().mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    withTasks(<MergePanel isDesktop filePath="/d/report.pdf" dirty onOpenPanel={vi.fn()} resolveUnsavedChanges={resolve} />);
    fireEvent.click(screen.getByRole('button', { name: 'Add file' }));
    await waitFor(() => expect(document.querySelectorAll('.merge-list li').length).toBe(2));
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    await waitFor(() => expect(resolve).toHaveBeenCalledTimes(1));
    await act(async () => undefined);
    expect(calls('plugin:dialog|save')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    await waitFor(() => expect(calls('merge_pdfs').length).toBe(1));
  });
});

describe('compress panel', () => {
  it('replaces the open document\'s own file without asking for a path, toasts the sizes and resets the progress', async () => {
    fake = installFakeIpc({
      'plugin:dialog|save': () => '/d/X-compressed.pdf',
      compress_pdf: () => ({ streams_compressed: 7, bytes_before: 1_500_000, bytes_after: 900_000 }),
    });
    const mutated = vi.fn();
    const onOpenPanel = vi.fn();
    withTasks(<CompressPanel isDesktop filePath="/d/X.PDF" onOpenPanel={onOpenPanel} onDocumentMutated={mutated} />);
    fireEvent.click(screen.getByRole('button', { name: 'Compress and replace the open document' }));
    await waitFor(() => expect(mutated).toHaveBeenCalled());
    expect(calls('plugin:dialog|save')).toEqual([]);
    expect(calls('compress_pdf')[0].args).toEqual({ outputPath: '/d/X.PDF', replaceOpen: true });
    expect(toasts).toContain(t('editorV3.toasts.pdfCompressedToast', { before: '1.4 MB', after: '878.9 KB' }));
    expect(taskLabels()).toContain('PDF compressed: 7 streams optimized');
    expect(onOpenPanel).toHaveBeenCalledWith('tools');
    expect(screen.getByTestId('compress-panel').dataset.progress).toBe('100');
    await waitFor(() => expect(screen.getByTestId('compress-panel').dataset.progress).toBe('0'), { timeout: PROGRESS_RESET_MS + 1000 });
  });

  it('compress and replace over a file another program changed asks as Save does: Cancel writes nothing, Overwrite replaces', async () => {
    const { asked, stop } = answerDiskChange('cancel', 'overwrite');
    try {
      fake = installFakeIpc({
        compress_pdf: (args: { overwriteChanged?: boolean }) =>
          args.overwriteChanged ? { streams_compressed: 7, bytes_before: 1_500_000, bytes_after: 900_000 } : reject(DISK_CHANGED),
      });
      const mutated = vi.fn();
      withTasks(<CompressPanel isDesktop filePath="/d/X.pdf" onOpenPanel={vi.fn()} onDocumentMutated={mutated} />);
      fireEvent.click(screen.getByRole('button', { name: 'Compress and replace the open document' }));
      await waitFor(() => expect(asked).toEqual([{ saveAs: false }]));
      // Nothing runs while it asks: no task, no progress in the panel.
      expect(taskLabels()).toEqual([]);
      expect(screen.queryByRole('status')).toBeNull();
      await waitFor(() => expect(screen.getByRole('button', { name: 'Compress and replace the open document' })).toBeTruthy());
      expect(notices).toEqual([]);
      expect(toasts).toEqual([]);
      expect(mutated).not.toHaveBeenCalled();

      fireEvent.click(screen.getByRole('button', { name: 'Compress and replace the open document' }));
      await waitFor(() => expect(mutated).toHaveBeenCalled());
      expect(calls('compress_pdf').map((c) => c.args)).toEqual([
        { outputPath: '/d/X.pdf', replaceOpen: true },
        { outputPath: '/d/X.pdf', replaceOpen: true },
        { outputPath: '/d/X.pdf', replaceOpen: true, overwriteChanged: true },
      ]);
      expect(taskLabels()).toContain('PDF compressed: 7 streams optimized');
    } finally {
      stop();
    }
  });

  it('a document that cannot shrink is reported as already compact, not as a failure or a success', async () => {
    fake = installFakeIpc({
      'plugin:dialog|save': () => '/d/c.pdf',
      compress_pdf: () => reject('document-already-compact: 2048 bytes larger; the copy was not written'),
    });
    const mutated = vi.fn();
    withTasks(<CompressPanel isDesktop filePath="/d/X.pdf" onOpenPanel={vi.fn()} onDocumentMutated={mutated} />);
    fireEvent.click(screen.getByRole('button', { name: 'Compress and replace the open document' }));
    const text = 'This document is already compact: the copy would be 2.0 KB larger';
    await waitFor(() => expect(toasts).toContain(text));
    expect(taskLabels()).toContain(text);
    expect(taskLabels().some((l) => /streams optimized/.test(l))).toBe(false);
    expect(mutated).not.toHaveBeenCalled();
    expect(fake.calls.some((c) => c.name === 'frontend_log' && String(c.args.message).includes('already-compact'))).toBe(false);
  });

  it('a failed copy says why once, in the notice, the task what failed, the document untouched', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/d/c.pdf', compress_pdf: () => reject('disk full') });
    const mutated = vi.fn();
    withTasks(<CompressPanel isDesktop filePath={null} onOpenPanel={vi.fn()} onDocumentMutated={mutated} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save compressed copy as…' }));
    await waitFor(() => expect(taskLabels()).toContain('Compression failed'));
    expect(calls('plugin:dialog|save')[0].args).toMatchObject({ defaultPath: 'compressed.pdf' });
    expect(notices).toEqual(['The disk is full: make room or choose another place, then try again.']);
    expect(toasts).toEqual([]);
    expect(mutated).not.toHaveBeenCalled();
  });

  // A save dialog that could not open read as a cancel: the button did
  // nothing and said nothing.
  it('says why when the save dialog cannot open, and compresses nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => reject('The file chooser could not be shown'), compress_pdf: () => ({}) });
    withTasks(<CompressPanel isDesktop filePath="/d/X.pdf" onOpenPanel={vi.fn()} onDocumentMutated={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save compressed copy as…' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('The file chooser could not be shown'));
    expect(calls('compress_pdf')).toEqual([]);
    expect(taskLabels()).toEqual([]);
    expect(toasts).toEqual([]);
    expect(notices).toEqual([]);
    expect(screen.getByRole('button', { name: 'Save compressed copy as…' }).hasAttribute('disabled')).toBe(false);
  });

  it('a cancelled save dialog starts nothing and says nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => null, compress_pdf: () => ({}) });
    withTasks(<CompressPanel isDesktop filePath="/d/X.pdf" onOpenPanel={vi.fn()} onDocumentMutated={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save compressed copy as…' }));
    await waitFor(() => expect(calls('plugin:dialog|save')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save compressed copy as…' })).toBeTruthy());
    expect(screen.queryByRole('alert')).toBeNull();
    expect(calls('compress_pdf')).toEqual([]);
    expect(taskLabels()).toEqual([]);
  });
});

describe('metadata panel', () => {
  it('sends a null title when only the author is given', async () => {
    fake = installFakeIpc({ set_metadata: () => null });
    const edited = vi.fn();
    withTasks(<MetadataPanel isDesktop onDocumentMutated={vi.fn()} onDocumentEdited={edited} />);
    const save = screen.getByRole('button', { name: 'Save properties' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'Author' }), { target: { value: '  Ada  ' } });
    fireEvent.click(save);
    await waitFor(() => expect(edited).toHaveBeenCalled());
    expect(calls('set_metadata')[0].args).toEqual({ title: null, author: 'Ada' });
    expect(taskLabels()).toContain('Properties saved');
  });
});

const issues = (n: number) => Array.from({ length: n }, (_, i) => ({ rule: `6.${i + 1}`, message: `issue ${i + 1}` }));

describe('PDF/A panel', () => {
  it('lists five of seven issues and "2 more"', async () => {
    fake = installFakeIpc({ validate_pdfa: () => ({ compliant: false, conformance_level: null, error_count: 7, warning_count: 1, issues: issues(7) }) });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByText('Does not conform: 7 errors, 1 warning')).toBeTruthy());
    expect(document.querySelectorAll('[data-testid="pdfa-validation"] li').length).toBe(5);
    expect(screen.getByText('2 more')).toBeTruthy();
  });

  it('shows each kind of finding once with its count and places, and "N more" opens the next kinds', async () => {
    // As on a long manual: one link fault on every page, then many kinds that
    // the first five lines used to hide.
    const links = Array.from({ length: 20_000 }, (_, i) => ({ rule: '6.3.2', severity: 'error', message: 'Link annotation missing required /F key', location: `page ${(i % 1300) + 1}` }));
    const kinds = Array.from({ length: 80 }, (_, i) => ({ rule: `6.${i + 10}`, severity: 'error', message: `kind ${i + 1}` }));
    const found = [{ rule: '6.6.2.1', severity: 'error', message: 'No XMP metadata stream in catalog' }, ...links, ...kinds, ...links.slice(0, 3)];
    fake = installFakeIpc({ validate_pdfa: () => ({ compliant: false, conformance_level: null, error_count: found.length, warning_count: 0, issues: found }) });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByTestId('pdfa-issue-groups')).toBeTruthy());
    const items = () => [...screen.getByTestId('pdfa-issue-groups').querySelectorAll(':scope > li')] as HTMLElement[];
    expect(items().map((li) => li.textContent)).toEqual([
      '6.6.2.1 — No XMP metadata stream in catalog',
      '6.3.2 — Link annotation missing required /F key ×20003page 1, page 2, page 3, 1297 more',
      '6.10 — kind 1',
      '6.11 — kind 2',
      '6.12 — kind 3',
    ]);
    // 82 kinds in all: five shown, the rest behind a button, opened in steps.
    const more = screen.getByRole('button', { name: '77 more' });
    more.focus();
    fireEvent.click(more);
    expect(items()).toHaveLength(55);
    expect(document.activeElement).toBe(items()[5]);
    expect(items()[5].textContent).toBe('6.13 — kind 4');
    fireEvent.click(screen.getByRole('button', { name: '27 more' }));
    expect(items()).toHaveLength(82);
    expect(items()[81].textContent).toBe('6.89 — kind 80');
    expect(document.activeElement).toBe(items()[55]);
    expect(screen.queryByRole('button', { name: /more$/ })).toBeNull();
  });

  it('shows the command failure in the error line, and not also as a notice', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/d/a.pdf', convert_to_pdfa: () => reject('Failed to convert to PDF/A: broken') });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('This feature is not available in this version'));
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Failed to convert to PDF/A: broken'));
    expect(taskLabels()).toContain('PDF/A conversion failed');
    expect(notices).toEqual([]);
    // The log still has both, in the core's words.
    const logged = calls('frontend_log').map((c) => String((c.args as { message?: string }).message));
    expect(logged).toEqual(['command validate_pdfa failed: Command validate_pdfa not found', 'command convert_to_pdfa failed: Failed to convert to PDF/A: broken']);
  });

  // A save dialog that could not open read as a cancel: the button did
  // nothing and said nothing.
  it('says why when the save dialog cannot open, and converts nothing', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => reject('The file chooser could not be shown'), convert_to_pdfa: () => ({}) });
    withTasks(<PdfaPanel isDesktop filePath="/d/Report.pdf" />);
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('The file chooser could not be shown'));
    expect(calls('convert_to_pdfa')).toEqual([]);
    expect(taskLabels()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Save as PDF/A…' }).hasAttribute('disabled')).toBe(false);
  });

  it('converts at the chosen level and shows the report lines', async () => {
    fake = installFakeIpc({
      'plugin:dialog|save': () => '/d/a.pdf',
      convert_to_pdfa: () => ({
        validation: { compliant: true, conformance_level: 'PDF/A-2b', error_count: 0, warning_count: 0, issues: [] },
        output_path: '/d/a.pdf',
        output_bytes: 2048,
        input_bytes: 1024,
        size_ratio: 2,
        elapsed_ms: 1500,
        report: { page_count: 3, fonts_embedded: 1, fonts_non_embedded: 4, fonts_failed: ['A', 'B', 'C', 'D'], js_actions_removed: 0, embedded_files_removed: 0, file_attachment_annotations_removed: 0, long_string_fixes: 0, programs_subsetted: 0, subset_bytes_saved: 0, output_intent_added: true, warnings: [] },
      }),
    });
    withTasks(<PdfaPanel isDesktop filePath="/d/Report.PDF" />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '3b' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(screen.getByTestId('pdfa-conversion')).toBeTruthy());
    // The save dialog opens beside the document on its name, as compression's does.
    expect(calls('plugin:dialog|save')[0].args).toEqual({ defaultPath: '/d/Report-pdfa.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(calls('convert_to_pdfa')[0].args).toEqual({ level: '3b', outputPath: '/d/a.pdf' });
    const lines = [...screen.getByTestId('pdfa-conversion').querySelectorAll('.card-line')].map((l) => l.textContent);
    expect(lines).toEqual([
      'Written to /d/a.pdf',
      '2.0 KB out of 1.0 KB (2.00×), in 1.5 s',
      '3 pages',
      '1 of 4 unembedded fonts embedded',
      'Could not embed: A, B, C',
      'Output intent added',
      'The open document was not changed.',
    ]);
    expect(screen.getByText('Conforms to PDF/A-2b')).toBeTruthy();
    expect(taskLabels()).toContain('PDF/A written');
  });

  it('a copy that does not conform ends its task with the verdict, not as written PDF/A', async () => {
    // What the core answers for a page with transparency converted at 1b:
    // the file is written, the check of it fails.
    fake = installFakeIpc({
      'plugin:dialog|save': () => '/d/a.pdf',
      convert_to_pdfa: () => ({
        validation: {
          compliant: false,
          conformance_level: null,
          error_count: 2,
          warning_count: 0,
          issues: [
            { rule: '6.4', message: 'ExtGState GS1 has CA=0.5 (must be 1.0 in PDF/A-1)' },
            { rule: '6.4', message: 'ExtGState GS1 has ca=0.5 (must be 1.0 in PDF/A-1)' },
          ],
        },
        output_path: '/d/a.pdf',
        report: { page_count: 1, warnings: ['page 1 uses transparency, which PDF/A-1 does not allow; it was kept'] },
      }),
    });
    withTasks(<PdfaPanel isDesktop filePath="/d/Report.pdf" />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '1b' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(screen.getByTestId('pdfa-conversion')).toBeTruthy());
    const verdict = 'Does not conform: 2 errors, 0 warnings';
    expect(screen.getByTestId('pdfa-validation').textContent).toContain(verdict);
    expect(taskLabels()).toEqual([verdict]);
    expect(document.querySelector('.task-error .task-label')?.textContent).toBe(verdict);
  });

  it('a new check or conversion takes the old verdict away', async () => {
    let fail: (reason: unknown) => void = () => {};
    let checks = 0;
    fake = installFakeIpc({
      validate_pdfa: () => {
        checks += 1;
        if (checks === 3) throw 'Failed to read the document';
        return { compliant: true, conformance_level: 'PDF/A-2b', error_count: 0, warning_count: 0, issues: [] };
      },
      'plugin:dialog|save': () => '/d/a.pdf',
      convert_to_pdfa: () => new Promise((_resolve, reject) => (fail = reject)),
    });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByText('Conforms to PDF/A-2b')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(calls('convert_to_pdfa')).toHaveLength(1));
    // While the conversion runs and after it fails, no verdict of an earlier run shows.
    expect(screen.queryByTestId('pdfa-validation')).toBeNull();
    fail('Failed to convert to PDF/A: broken');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Failed to convert to PDF/A: broken'));
    expect(screen.queryByTestId('pdfa-validation')).toBeNull();
    // A failed check after a good one does not keep the good one.
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByText('Conforms to PDF/A-2b')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Check this document' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Failed to read the document'));
    expect(screen.queryByTestId('pdfa-validation')).toBeNull();
  });

  it('a report that removed and reduced something says so', () => {
    const lines = conversionLines({ report: { js_actions_removed: 1, long_string_fixes: 2, programs_subsetted: 2, subset_bytes_saved: 4096 } }, t);
    expect(lines).toContain('Removed: 3 items that PDF/A does not allow');
    expect(lines).toContain('2 font programs reduced, 4 kB saved');
  });

  it.each([
    [{ page_count: 1, fonts_embedded: 1, fonts_non_embedded: 1, js_actions_removed: 1, programs_subsetted: 1, subset_bytes_saved: 2048 }, ['1 page', '1 of 1 unembedded font embedded', 'Removed: 1 item that PDF/A does not allow', '1 font program reduced, 2 kB saved']],
    [{ page_count: 3, fonts_embedded: 2, fonts_non_embedded: 3 }, ['3 pages', '2 of 3 unembedded fonts embedded']],
  ])('words the conversion report for one and for several: %j', (report, expected) => {
    expect(conversionLines({ report }, t)).toEqual(expected);
  });

  it('lists the conversion warnings by kind, and "N more" opens the rest from the keyboard', async () => {
    // A warning repeated for every font shows once with its count.
    const warnings = [...Array.from({ length: 8 }, (_, i) => `font F${i + 1}: 3 glyph names guessed`), 'font F1: 3 glyph names guessed', 'font F1: 3 glyph names guessed'];
    fake = installFakeIpc({
      'plugin:dialog|save': () => '/d/a.pdf',
      convert_to_pdfa: () => ({ validation: { compliant: true, conformance_level: 'PDF/A-2b', error_count: 0, warning_count: 0, issues: [] }, report: { warnings } }),
    });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF/A…' }));
    await waitFor(() => expect(screen.getByTestId('pdfa-warning-groups')).toBeTruthy());
    const items = () => [...screen.getByTestId('pdfa-warning-groups').querySelectorAll(':scope > li')] as HTMLElement[];
    expect(items().map((li) => li.textContent)).toEqual([
      'font F1: 3 glyph names guessed ×3',
      'font F2: 3 glyph names guessed',
      'font F3: 3 glyph names guessed',
      'font F4: 3 glyph names guessed',
      'font F5: 3 glyph names guessed',
    ]);
    const more = screen.getByRole('button', { name: '3 more' });
    more.focus();
    fireEvent.click(more);
    expect(items()).toHaveLength(8);
    expect(document.activeElement).toBe(items()[5]);
    // A later render of the panel (the level changed) keeps the list open.
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '3b' } });
    expect(items()).toHaveLength(8);
    expect(screen.queryByRole('button', { name: /more$/ })).toBeNull();
    const card = [...screen.getByTestId('pdfa-conversion').children].map((c) => c.textContent);
    expect(card[card.length - 1]).toBe('The open document was not changed.');
  });
});

describe('left-to-right runs in a right-to-left interface', () => {
  afterEach(() => changeInterfaceLanguage('en'));
  // A path and an ISO date keep their own order inside Arabic text: each is
  // isolated as left-to-right there, and left as it is in English.
  it.each([
    ['en', '/home/u/a-pdfa.pdf', '2024-05-27'],
    ['ar', '\u2066/home/u/a-pdfa.pdf\u2069', '\u20662024-05-27\u2069'],
  ])('%s', async (language, path, date) => {
    await changeInterfaceLanguage(language);
    expect(conversionLines({ output_path: '/home/u/a-pdfa.pdf' }, t)[0]).toBe(t('editorV3.pdfa.report.written', { path }));
    fake = installFakeIpc({
      extract_invoice_data: () => ({ profile: 'EN 16931', invoice_number: 'R-1', issue_date: '2024-05-27', line_items: [] }),
      validate_invoice: () => null,
    });
    render(<InvoicePanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: t('editorV3.invoice.read') }));
    const issued = t('editorV3.invoice.issued', { date });
    await waitFor(() => expect([...document.querySelectorAll('.card-line')].map((l) => l.textContent)).toContain(issued));
  });
});

describe('invoice panel', () => {
  it.each([
    [
      'with an invoice',
      {
        extract_invoice_data: () => ({ profile: 'EN 16931', invoice_number: 'R-1', issue_date: '2026-01-02', seller_name: 'S', buyer_name: 'B', grand_total: '12.50', currency: 'EUR', line_items: [{}, {}] }),
        validate_invoice: () => ({ valid: false, profile: 'EN 16931', error_count: 6, warning_count: 0, issues: issues(6) }),
      },
      ['Number: R-1', 'Total: 12.50 EUR', 'Line items: 2', 'Not valid: 6 errors, 0 warnings'],
    ],
    ['without an invoice', { extract_invoice_data: () => null, validate_invoice: () => null }, ['This document carries no e-invoice.']],
  ] as [string, Record<string, () => unknown>, string[]][])('reads %s', async (_name, handlers, texts) => {
    fake = installFakeIpc(handlers);
    withTasks(<InvoicePanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Read invoice' }));
    for (const text of texts) await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });

  it('lists the check\'s issues by kind, and "N more" opens the rest from the keyboard', async () => {
    // One rule broken on many lines is one line with its count.
    const lineFault = { rule: 'BR-24', severity: 'error', message: 'Each invoice line shall have an invoice line net amount' };
    const found = [...issues(7), lineFault, lineFault, lineFault];
    fake = installFakeIpc({
      extract_invoice_data: () => ({ profile: 'EN 16931', invoice_number: 'R-1', line_items: [] }),
      validate_invoice: () => ({ valid: false, profile: 'EN 16931', error_count: found.length, warning_count: 0, issues: found }),
    });
    withTasks(<InvoicePanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: 'Read invoice' }));
    await waitFor(() => expect(screen.getByTestId('invoice-issue-groups')).toBeTruthy());
    const items = () => [...screen.getByTestId('invoice-issue-groups').querySelectorAll(':scope > li')] as HTMLElement[];
    expect(items().map((li) => li.textContent)).toEqual(['6.1 — issue 1', '6.2 — issue 2', '6.3 — issue 3', '6.4 — issue 4', '6.5 — issue 5']);
    const more = screen.getByRole('button', { name: '3 more' });
    more.focus();
    fireEvent.click(more);
    expect(items().map((li) => li.textContent).slice(5)).toEqual(['6.6 — issue 6', '6.7 — issue 7', 'BR-24 — Each invoice line shall have an invoice line net amount ×3']);
    expect(document.activeElement).toBe(items()[5]);
    expect(screen.queryByRole('button', { name: /more$/ })).toBeNull();
  });
});

// Location parts as the core sends them beside each location.
const placeParts: Record<string, { code: string; params: Record<string, string> }[]> = {
  'page 1': [{ code: 'page', params: { page: '1' } }],
  'page 2 XObject Fm0': [
    { code: 'page', params: { page: '2' } },
    { code: 'xobject', params: { name: 'Fm0' } },
  ],
  'page 3 AP/N XObject R12': [
    { code: 'page', params: { page: '3' } },
    { code: 'ap', params: { key: 'N' } },
    { code: 'xobject', params: { name: 'R12' } },
  ],
  'form field 2 AA/K': [
    { code: 'form-field', params: { number: '2' } },
    { code: 'aa', params: { key: 'K' } },
  ],
  'page 3 Pattern P1': [
    { code: 'page', params: { page: '3' } },
    { code: 'pattern-resource', params: { name: 'P1' } },
  ],
};

describe("the core's coded findings in the interface's language", () => {
  afterEach(() => changeInterfaceLanguage('en'));

  // Issues and warnings as the core sends them: the English text, and its
  // code and values. English words them exactly as the core does.
  it.each([
    ['pdfaFindings', 'no-xmp-metadata', {}, 'No XMP metadata stream in catalog'],
    ['pdfaFindings', 'stream-length-mismatch', { declared: '740', actual: '739' }, 'Stream Length mismatch: declared 740, actual 739'],
    ['pdfaFindings', 'annotation-flags-missing', { type: 'Link' }, 'Link annotation missing required /F key'],
    ['pdfaFindings', 'font-not-embedded-no-descriptor', { font: 'Cour' }, 'Font Cour is not embedded (no FontDescriptor)'],
    ['pdfaFindings', 'xmp-property-not-predefined', { property: 'pdf:Trapped', schema: 'pdf:' }, "XMP property 'pdf:Trapped' is not defined in the predefined pdf: schema"],
    ['pdfaWarnings', 'signatures-removed', { count: '1' }, '1 signature was removed: the conversion changes the bytes it signed; sign the converted file'],
    ['pdfaWarnings', 'signatures-removed', { count: '2' }, '2 signatures were removed: the conversion changes the bytes they signed; sign the converted file'],
    ['pdfaWarnings', 'transparency-groups-removed', { count: '3' }, 'the transparency group of 3 pages was removed: nothing on them is transparent, and PDF/A-1 allows no group'],
    ['pdfaWarnings', 'fonts-embedded-in-conversion', { fonts: '1 font', count: '1' }, '1 font required embedding during conversion (including generated resources); resolved or fallback fonts may change glyph shapes and text geometry'],
    ['pdfaWarnings', 'structure-missing', { part: '2' }, 'the document has no logical structure, which PDF/A-2a requires; convert it at level 2b, or tag it first'],
    ['pdfaWarnings', 'font-program-left-whole', { object: '86 0 R', reason: 'no net storage saving' }, 'font program 86 0 R left whole: no net storage saving'],
    ['pdfaFindings', 'extgstate-alpha', { state: 'Tr1', key: 'ca', value: '0.5' }, 'ExtGState Tr1 has ca=0.5 (must be 1.0 in PDF/A-1)'],
    ['pdfaFindings', 'annotation-colour-no-output-intent', { type: 'Link', key: 'C', size: '3' }, 'Link annotation /C has 3-component color array incompatible with OutputIntent (none components)'],
    ['pdfaWarnings', 'font-placeholder-characters', { font: 'CMR10', count: '1' }, 'font CMR10: 1 code has no known character; placeholder values were written'],
    ['pdfaWarnings', 'font-placeholder-characters', { font: 'CMR10', count: '4' }, 'font CMR10: 4 codes have no known character; placeholder values were written'],
    // A value that is a coded text itself reads the same in English.
    [
      'pdfaWarnings',
      'font-program-left-whole',
      { object: '86 0 R', reason: 'no net storage saving', reason_code: 'no-storage-saving' },
      'font program 86 0 R left whole: no net storage saving',
    ],
    [
      'pdfaWarnings',
      'font-embedded-from',
      { font: 'Helvetica', source: '<bundled Helvetica>', source_code: 'bundled-font', name: 'Helvetica' },
      'font Helvetica embedded from <bundled Helvetica>',
    ],
  ])('%s.%s %j', (namespace, code, params, message) => {
    expect(findingWords({ textKey: `${namespace}.${code}`, params })).toBe(message);
  });

  it.each([
    ['en', 'page 3 AP/N XObject R12', 'page 3 AP/N XObject R12'],
    ['fr', 'page 3 AP/N XObject R12', 'page 3 apparence AP/N XObject R12'],
    ['fr', 'form field 2 AA/K', 'champ de formulaire 2 action AA/K'],
    ['ar', 'page 3 Pattern P1', 'الصفحة \u20683\u2069 النقش \u2068P1\u2069'],
  ])('words the parts of a place in %s: %s', async (language, _place, words) => {
    await changeInterfaceLanguage(language);
    const parts = asIssues(
      [{ rule: '6.1', message: 'm', location: _place, location_parts: placeParts[_place] }],
      'pdfaFindings',
    )[0].locationParts;
    expect(placeWords(parts)).toBe(words);
  });

  it('keeps a place whose parts the catalogue does not know as the core wrote it', () => {
    const [known, unknown, none] = asIssues(
      [
        { rule: '6.1', message: 'm', location: 'page 3', location_parts: [{ code: 'page', params: { page: '3' } }] },
        { rule: '6.1', message: 'm', location: 'page 3 X', location_parts: [{ code: 'page', params: { page: '3' } }, { code: 'no-such-part', params: {} }] },
        { rule: '6.1', message: 'm', location: 'page 3 Y' },
      ],
      'pdfaFindings',
    );
    expect(placeWords(known.locationParts)).toBe('page 3');
    expect(placeWords(unknown.locationParts)).toBeNull();
    expect(none.locationParts).toBeUndefined();
  });

  it('words a reason and a source inside a warning in French, and keeps an unknown one in English', async () => {
    await changeInterfaceLanguage('fr');
    expect(
      findingWords({
        textKey: 'pdfaWarnings.font-embedding-failed',
        params: {
          font: 'Shop',
          reason: 'font /f/Shop.ttf does not permit embedding',
          reason_code: 'embedding-not-permitted',
          source: '/f/Shop.ttf',
          source_code: 'system-font',
          path: '/f/Shop.ttf',
        },
      }),
    ).toBe("échec de l’incorporation de la police Shop : la police /f/Shop.ttf n’autorise pas l’incorporation");
    expect(
      findingWords({ textKey: 'pdfaWarnings.font-embedding-failed', params: { font: 'Shop', reason: 'some new reason', reason_code: 'no-such-reason' } }),
    ).toBe('échec de l’incorporation de la police Shop : some new reason');
  });

  it('shows the places of a finding in French and Arabic in the interface direction', async () => {
    const answer = {
      validation: {
        compliant: false,
        conformance_level: null,
        error_count: 2,
        warning_count: 0,
        issues: [
          { rule: '6.2.4.3', severity: 'error', message: 'DeviceRGB used without DefaultRGB or matching OutputIntent', location: 'page 1', code: 'device-rgb-used-unqualified', params: {}, location_parts: placeParts['page 1'] },
          { rule: '6.2.4.3', severity: 'error', message: 'DeviceRGB used without DefaultRGB or matching OutputIntent', location: 'page 2 XObject Fm0', code: 'device-rgb-used-unqualified', params: {}, location_parts: placeParts['page 2 XObject Fm0'] },
          { rule: '6.1.3', severity: 'error', message: 'Some check without a code', location: 'somewhere new' },
          // The core sends a place's parts with its first finding only.
          { rule: '6.2.4.3', severity: 'error', message: 'DeviceGray used without DefaultGray or OutputIntent', location: 'page 1', code: 'device-gray-used-unqualified', params: {} },
        ],
      },
      output_path: '/d/a.pdf',
      report: { page_count: 2, warnings: [], warning_codes: [] },
    };
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/d/a.pdf', convert_to_pdfa: () => answer });
    const places = () => [...screen.getByTestId('pdfa-issue-groups').querySelectorAll('.issue-places')].map((s) => [s.textContent, s.getAttribute('dir')]);
    for (const [language, first, other, again] of [
      ['fr', 'page 1, page 2 XObject Fm0', 'somewhere new', 'page 1'],
      ['ar', 'الصفحة \u20681\u2069, الصفحة \u20682\u2069 الكائن XObject \u2068Fm0\u2069', 'somewhere new', 'الصفحة \u20681\u2069'],
    ]) {
      await changeInterfaceLanguage(language);
      const { unmount } = withTasks(<PdfaPanel isDesktop />);
      fireEvent.click(screen.getByRole('button', { name: t('editorV3.pdfa.convert') }));
      await waitFor(() => expect(screen.getByTestId('pdfa-conversion')).toBeTruthy());
      expect(places()).toEqual([
        [first, null],
        [other, 'auto'],
        [again, null],
      ]);
      unmount();
    }
  });

  it('shows a coded finding and warning in French and Arabic, and an uncoded one as the core sent it', async () => {
    const answer = {
      validation: {
        compliant: false,
        conformance_level: null,
        error_count: 2,
        warning_count: 0,
        issues: [
          { rule: '6.2.11.4.1', severity: 'error', message: 'Font F1 is not embedded', location: 'page 1', code: 'font-not-embedded', params: { font: '/F1' } },
          { rule: '6.1.3', severity: 'error', message: 'Some check without a code' },
        ],
      },
      output_path: '/d/a.pdf',
      report: {
        page_count: 1,
        warnings: ['2 signatures were removed: the conversion changes the bytes they signed; sign the converted file', 'a step failed: why'],
        warning_codes: [{ code: 'signatures-removed', params: { count: '2' } }, null],
      },
    };
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/d/a.pdf', convert_to_pdfa: () => answer });
    const words = (testId: string) => [...screen.getByTestId(testId).querySelectorAll(':scope > li > span:first-child')].map((s) => [s.textContent, s.getAttribute('dir')]);
    for (const [language, finding, warning, name] of [
      ['fr', '6.2.11.4.1 — La police /F1 n\'est pas incorporée', '2 signatures ont été retirées : la conversion modifie les octets qu\'elles signaient ; signez le fichier converti', '/F1'],
      ['ar', '6.2.11.4.1 — الخط \u2068/F1\u2069 غير مضمَّن', 'التواقيع المُزالة: 2؛ التحويل يغيّر البايتات التي وقّعتها؛ وقّع الملف المحوَّل', '\u2068/F1\u2069'],
    ]) {
      await changeInterfaceLanguage(language);
      const { unmount } = withTasks(<PdfaPanel isDesktop />);
      fireEvent.click(screen.getByRole('button', { name: t('editorV3.pdfa.convert') }));
      await waitFor(() => expect(screen.getByTestId('pdfa-conversion')).toBeTruthy());
      // The interface's words take its direction; the core's English, its own.
      expect(words('pdfa-issue-groups')).toEqual([
        [finding, null],
        ['6.1.3 — Some check without a code', 'auto'],
      ]);
      expect(words('pdfa-warning-groups')).toEqual([
        [warning, null],
        ['a step failed: why', 'auto'],
      ]);
      expect(finding).toContain(name);
      unmount();
    }
  });

  it.each([
    ['fr', "Failed to convert to PDF/A: the output is the open document's own file; choose another name for the PDF/A copy", 'Échec de la conversion en PDF/A : la sortie est le fichier même du document ouvert ; choisissez un autre nom pour la copie PDF/A'],
    ['de', "PDF/A conversion would remove this document's protection; open it with its owner password to convert it", 'Die Umwandlung in PDF/A würde den Schutz dieses Dokuments entfernen; öffnen Sie es mit dem Eigentümerkennwort, um es umzuwandeln'],
  ])('words the refusal of a conversion in %s', async (language, refusal, words) => {
    await changeInterfaceLanguage(language);
    fake = installFakeIpc({ 'plugin:dialog|save': () => '/d/a.pdf', convert_to_pdfa: () => reject(refusal) });
    withTasks(<PdfaPanel isDesktop />);
    fireEvent.click(screen.getByRole('button', { name: t('editorV3.pdfa.convert') }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(words));
  });
});
