// The export dialog's formats, their labels, targets, commands and task labels.
import { derivedFileName } from '../panels/panelModel';

export type ExportFormat = 'pdf' | 'compressed_pdf' | 'png' | 'jpeg' | 'docx' | 'xlsx' | 'pptx' | 'markdown' | 'tables_xlsx';

export const EXPORT_FORMATS: readonly ExportFormat[] = ['pdf', 'compressed_pdf', 'png', 'jpeg', 'docx', 'xlsx', 'pptx', 'markdown', 'tables_xlsx'];

export const IMAGE_FORMATS: ReadonlySet<ExportFormat> = new Set(['png', 'jpeg']);

export const FORMAT_LABEL_KEYS: Record<ExportFormat, string> = {
  pdf: 'exportDialog.formatPdf',
  compressed_pdf: 'exportDialog.formatCompressedPdf',
  png: 'exportDialog.formatPng',
  jpeg: 'exportDialog.formatJpeg',
  docx: 'exportDialog.formatDocx',
  xlsx: 'exportDialog.formatXlsx',
  pptx: 'exportDialog.formatPptx',
  markdown: 'exportDialog.formatMarkdown',
  tables_xlsx: 'exportDialog.formatTablesXlsx',
};

export const isExportFormat = (v: unknown): v is ExportFormat => typeof v === 'string' && (EXPORT_FORMATS as readonly string[]).includes(v);

// The pages the core's conversions take at most (copies of
// pdf_docx::MAX_PAGES, pdf_xlsx::MAX_PAGES and pdf_pptx::MAX_PAGES). Word and
// Excel write a longer document with only its first pages, and the export
// itself answers nothing that says so; PowerPoint refuses it whole, so the
// dialog says so before the user has chosen a file name.
const PAGE_LIMITS: Partial<Record<ExportFormat, { pages: number; longer: 'cut' | 'refused' }>> = {
  docx: { pages: 1000, longer: 'cut' },
  xlsx: { pages: 500, longer: 'cut' },
  pptx: { pages: 500, longer: 'refused' },
};

function overLimit(format: ExportFormat, pageCount: number, longer: 'cut' | 'refused'): { limit: number; count: number } | null {
  const limit = PAGE_LIMITS[format];
  return limit !== undefined && limit.longer === longer && pageCount > limit.pages ? { limit: limit.pages, count: pageCount } : null;
}

// The pages of a document of `pageCount` pages that `format` leaves out of
// its file: none, or { limit, count }.
export const pagesLeftOut = (format: ExportFormat, pageCount: number) => overLimit(format, pageCount, 'cut');

// Why `format` cannot be written for a document of `pageCount` pages: none,
// or { limit, count }.
export const pagesRefused = (format: ExportFormat, pageCount: number) => overLimit(format, pageCount, 'refused');

// The save dialog's filter of each file format.
export const SAVE_FILTERS: Record<Exclude<ExportFormat, 'pdf'>, { name: string; extensions: string[] }> = {
  compressed_pdf: { name: 'PDF', extensions: ['pdf'] },
  png: { name: 'PNG', extensions: ['png'] },
  jpeg: { name: 'JPEG', extensions: ['jpg'] },
  docx: { name: 'Word', extensions: ['docx'] },
  xlsx: { name: 'Excel', extensions: ['xlsx'] },
  pptx: { name: 'PowerPoint', extensions: ['pptx'] },
  markdown: { name: 'Markdown', extensions: ['md'] },
  tables_xlsx: { name: 'Excel', extensions: ['xlsx'] },
};

// What each format's save dialog proposes: the document's name with the
// format's extension in the document's folder ("/d/report.pdf" ->
// "/d/report.docx"; the compressed copy "/d/report-compressed.pdf", as the
// compression panel proposes). A document known only by its name proposes
// that name; one without either, "document" and the extension.
export function proposedExportPath(format: Exclude<ExportFormat, 'pdf'>, filePath: string | null, fileName?: string | null): string {
  const suffix = format === 'compressed_pdf' ? '-compressed' : '';
  const extension = SAVE_FILTERS[format].extensions[0];
  return derivedFileName(filePath || fileName || null, suffix, `document${suffix}.${extension}`, extension);
}

// The commands that take {outputPath} and answer nothing the dialog reads.
export const PATH_COMMANDS: Partial<Record<ExportFormat, string>> = {
  compressed_pdf: 'compress_pdf',
  docx: 'convert_to_docx',
  xlsx: 'convert_to_xlsx',
  pptx: 'convert_to_pptx',
  markdown: 'export_as_markdown',
};

export const TASK_KEYS: Record<Exclude<ExportFormat, 'png' | 'jpeg'>, { running: string; done: string }> = {
  pdf: { running: 'tasks.exportRunning', done: 'tasks.exportDone' },
  compressed_pdf: { running: 'tasks.compressRunning', done: 'tasks.compressDone' },
  docx: { running: 'tasks.exportWordRunning', done: 'tasks.exportWordDone' },
  xlsx: { running: 'tasks.exportExcelRunning', done: 'tasks.exportExcelDone' },
  pptx: { running: 'tasks.exportPowerpointRunning', done: 'tasks.exportPowerpointDone' },
  markdown: { running: 'tasks.exportMarkdownRunning', done: 'tasks.exportMarkdownDone' },
  tables_xlsx: { running: 'tasks.exportTablesRunning', done: 'tasks.exportTablesDone' },
};

// "page-0007.jpg" under the chosen folder.
export function imagePagePath(folder: string, pageIndex: number, format: 'png' | 'jpeg'): string {
  return `${folder}/page-${String(pageIndex + 1).padStart(4, '0')}.${format === 'jpeg' ? 'jpg' : 'png'}`;
}

export const imageProgress = (index: number, count: number): number => Math.round(((index + 1) / count) * 100);

export const NO_TABLES = 'no-tables-found';

// The failure text of the task label; the table export's marker becomes words.
export function exportFailureText(message: string, noTablesText: string): string {
  return message.startsWith(NO_TABLES) ? noTablesText : message;
}

// The formats the export dialog lets the user write: in a plain browser only
// PDF (the page saves it itself), else those whose commands the core has.
export function offeredExportFormats(desktop: boolean, coreHas: (format: ExportFormat) => boolean): ExportFormat[] {
  return desktop ? EXPORT_FORMATS.filter(coreHas) : ['pdf'];
}

// The Share menu's hint after "Export as…": of PDF, Word and JPG, the ones
// that can be written now ("PDF / Word / JPG" when all three can), so the
// menu never promises a format the dialog shows as not available.
const SHARE_HINT_FORMATS: readonly [ExportFormat, string][] = [
  ['pdf', 'PDF'],
  ['docx', 'Word'],
  ['jpeg', 'JPG'],
];
export function exportHint(formats: readonly ExportFormat[]): string {
  return SHARE_HINT_FORMATS.filter(([f]) => formats.includes(f))
    .map(([, name]) => name)
    .join(' / ');
}

// The convert panel's rows: name, tag and the format each opens (PDF/A opens its panel).
export const CONVERT_ROWS: { nameKey: string; tag: string; format: ExportFormat | null }[] = [
  { nameKey: 'editorV3.convert.word', tag: 'DOCX', format: 'docx' },
  { nameKey: 'editorV3.convert.excel', tag: 'XLSX', format: 'xlsx' },
  { nameKey: 'editorV3.convert.powerpoint', tag: 'PPTX', format: 'pptx' },
  { nameKey: 'editorV3.convert.image', tag: 'JPG', format: 'jpeg' },
  { nameKey: 'editorV3.convert.markdown', tag: 'MD', format: 'markdown' },
  { nameKey: 'editorV3.convert.tablesToExcel', tag: 'XLSX', format: 'tables_xlsx' },
  { nameKey: 'editorV3.convert.archive', tag: 'PDF/A-2b', format: null },
];

// The tools panel's line under "Export / convert": its own words while Word,
// Excel and JPG can all be written, else the tags of the rows that can, so
// it never names a format shown as not available.
export function convertHint(canWrite: (format: ExportFormat) => boolean, allThree: string): string | undefined {
  if (canWrite('docx') && canWrite('xlsx') && canWrite('jpeg')) return allThree;
  const tags = [...new Set(CONVERT_ROWS.filter((r) => r.format && canWrite(r.format)).map((r) => r.tag))];
  return tags.length > 0 ? `${tags.join(', ')}…` : undefined;
}

