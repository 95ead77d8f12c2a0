// The core commands each entry of the shell needs. An entry whose commands
// are not all registered is shown disabled with "Not available in this
// version", or, when what it lacks is the host's file chooser, with that
// reason; an entry with no commands is the front end's own.
import { useRegisteredCommands } from '../engine/commandSet';
import { FILE_CHOOSER, FILE_DIALOG_COMMANDS, NEEDS_FILE_CHOOSER, useHasFileChooser } from '../engine/fileDialogs';
import { useT } from '../i18n';
import type { ExportFormat } from './export/exportFormats';
import type { PanelId, RailButton } from './shellModel';

type Commands = readonly string[];

// Entries that also need a piece of the front end name it as "ui:…": such an
// entry stays unavailable until its piece is listed here, even when the core
// has its commands.
const UI_PIECES_BUILT: ReadonlySet<string> = new Set<string>(['ui:annotation-tools']);
const ANNOTATION_TOOLS = 'ui:annotation-tools';

// The all-tools sheet, by tile key.
export const TILE_COMMANDS: Record<string, Commands> = {
  select: [],
  pan: [],
  zoomIn: [],
  zoomOut: [],
  fullscreen: [],
  searchText: ['search_text'],
  bookmarks: ['get_outline'],
  readAloud: ['native_tts_speak', 'native_tts_stop'],
  highlight: ['add_highlight_annotation', ANNOTATION_TOOLS],
  underline: ['add_underline_annotation', ANNOTATION_TOOLS],
  strikethrough: ['add_strikeout_annotation', ANNOTATION_TOOLS],
  note: ['add_comment_annotation', ANNOTATION_TOOLS],
  comment: ['add_comment_annotation', ANNOTATION_TOOLS],
  freeDraw: ['add_ink_annotation', ANNOTATION_TOOLS],
  stamp: ['add_stamp_annotation'],
  editText: ['get_page_text_blocks', 'replace_text_span'],
  addText: ['add_free_text_annotation'],
  image: ['add_image_annotation'],
  watermark: ['add_watermark'],
  metadata: ['set_metadata'],
  signature: ['add_signature_annotation', 'sign_pdf'],
  initials: ['add_signature_annotation'],
  // These ask the host's chooser for the file they read or write.
  insertPage: ['insert_pdf_at', FILE_CHOOSER],
  deletePage: ['delete_pages'],
  rotateLeft: ['rotate_page_left'],
  rotateRight: ['rotate_page_right'],
  split: ['split_pdf', FILE_CHOOSER],
  merge: ['merge_pdfs', FILE_CHOOSER],
  password: ['encrypt_pdf', FILE_CHOOSER],
  redact: ['add_redaction_annotation', 'apply_redactions'],
  exportPdf: ['save_pdf_as_dialog'],
  compress: ['compress_pdf', FILE_CHOOSER],
  ocrScan: ['run_ocr'],
  // The panel's check; its conversion button asks for convert_to_pdfa itself.
  pdfa: ['validate_pdfa'],
  invoice: ['extract_invoice_data'],
};

// The panels the tools panel and the convert panel open.
export const PANEL_COMMANDS: Partial<Record<PanelId, Commands>> = {
  compress: TILE_COMMANDS.compress,
  split: TILE_COMMANDS.split,
  merge: TILE_COMMANDS.merge,
  redact: TILE_COMMANDS.redact,
  protect: TILE_COMMANDS.password,
  watermark: ['add_watermark'],
  pdfa: TILE_COMMANDS.pdfa,
  invoice: TILE_COMMANDS.invoice,
  metadata: ['set_metadata'],
  esign: TILE_COMMANDS.signature,
};

// The tool rail's buttons and its pop-over.
export const RAIL_COMMANDS: Partial<Record<RailButton, Commands>> = {
  comment: ['add_comment_annotation', ANNOTATION_TOOLS],
  highlight: ['add_highlight_annotation', ANNOTATION_TOOLS],
  draw: ['add_ink_annotation', ANNOTATION_TOOLS],
  text: ['add_free_text_annotation'],
  sign: TILE_COMMANDS.signature,
};

export const POPOVER_COMMANDS: Record<'strikeout' | 'underline' | 'rectangle' | 'attachment', Commands> = {
  strikeout: ['add_strikeout_annotation', ANNOTATION_TOOLS],
  underline: ['add_underline_annotation', ANNOTATION_TOOLS],
  rectangle: ['add_shape_annotation', ANNOTATION_TOOLS],
  // The chooser's add where the host has one, else the browser's file
  // input and add_attachment: the entry needs only the latter.
  attachment: ['add_attachment'],
};

// The export dialog's formats and the convert panel's rows.
// Each asks the host's chooser where to write.
export const EXPORT_COMMANDS: Record<ExportFormat, Commands> = {
  pdf: ['save_pdf_as_dialog'],
  compressed_pdf: ['compress_pdf', FILE_CHOOSER],
  png: ['export_page_as_image', FILE_CHOOSER],
  jpeg: ['export_page_as_image', FILE_CHOOSER],
  docx: ['convert_to_docx', FILE_CHOOSER],
  xlsx: ['convert_to_xlsx', FILE_CHOOSER],
  pptx: ['convert_to_pptx', FILE_CHOOSER],
  markdown: ['export_as_markdown', FILE_CHOOSER],
  tables_xlsx: ['count_document_tables', 'export_tables_to_xlsx', FILE_CHOOSER],
};

// A document opens from the path the host's chooser gives (the core takes
// no bytes): the brand button, Open PDF and the tab strip's "+".
export const OPEN_DOCUMENT: Commands = [FILE_CHOOSER];

// The e-sign panel's certificate is the file the host's chooser names.
export const SIGNING_CERTIFICATE: Commands = [FILE_CHOOSER];

// The redaction panel's redacted copy is written where the host's chooser
// says; overwriting the original needs none.
export const REDACTED_COPY: Commands = ['save_pdf', FILE_CHOOSER];

// The organiser's entries that read the files the host's chooser names, or
// write where it says.
export const ORGANIZE_FILE_COMMANDS = {
  addPdf: ['append_pdf', FILE_CHOOSER],
  combine: ['append_pdf', FILE_CHOOSER],
  insertBefore: ['insert_pdf_at', FILE_CHOOSER],
  exportSelection: ['extract_pages_to_file', FILE_CHOOSER],
  splitPages: ['split_into_pages', FILE_CHOOSER],
  splitRange: ['split_pdf', FILE_CHOOSER],
} as const satisfies Record<string, Commands>;

export const NOT_IN_THIS_VERSION = 'common.notInThisVersion';

export interface Availability {
  disabled?: boolean;
  title?: string;
  'data-unavailable'?: 'true';
}

// The attributes of an entry that needs the commands: none when the core has
// them all, else disabled with the reason as its tooltip.
export function useAvailability(): (commands: Commands | undefined) => Availability {
  const has = useRegisteredCommands();
  const chooser = useHasFileChooser();
  const t = useT();
  return (commands) => {
    const pieces = commands?.filter((c) => c.startsWith('ui:')) ?? [];
    const core = commands?.filter((c) => !c.startsWith('ui:') && c !== FILE_CHOOSER) ?? [];
    const built = pieces.every((p) => UI_PIECES_BUILT.has(p));
    // A chooser command the core left out for want of a chooser is not
    // missing from this version.
    const needsChooser = !chooser && !!commands?.some((c) => c === FILE_CHOOSER || FILE_DIALOG_COMMANDS.has(c));
    const lacking = core.filter((c) => !has([c]) && !(needsChooser && FILE_DIALOG_COMMANDS.has(c)));
    if (built && lacking.length === 0 && !needsChooser) return {};
    const reason = built && lacking.length === 0 ? NEEDS_FILE_CHOOSER : NOT_IN_THIS_VERSION;
    return { disabled: true, title: t(reason), 'data-unavailable': 'true' };
  };
}
