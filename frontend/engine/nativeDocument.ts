// Decoding the core's answers into the front end's own model. Kept apart from
// the engine so the decoders can be tested on plain values.
import { randomBase36 } from './errors';
import type { ActiveContent, Annotation, FormField, TextSpan, ViewerDocument, ViewerPage } from './types';

export interface NativePageInfo {
  index: number;
  width_pt: number;
  height_pt: number;
}

export interface NativeDocumentInfo {
  page_count?: number;
  pages: NativePageInfo[];
  title?: string | null;
  author?: string | null;
  session_id?: number;
  access?: { encrypted?: boolean; read_only?: boolean; can_fill_forms?: boolean } | null;
  xfa_detected?: boolean;
  // "acro_form" when the document's form lists fields.
  form_type?: string;
  xfa_notice?: string | null;
  active_content?: Record<string, unknown> | null;
  modified?: boolean;
  signed?: boolean;
  // The /P of the certification of a signed document, when it is certified.
  certification?: number;
  usage_rights?: boolean;
  // The open mended damage of the file: saving writes it whole.
  repaired?: boolean;
}

// The conversion's answer when it would lose words: nothing converted yet.
export interface NativeXfaTextLoss {
  text_loss: { shown_words: number; converted_words: number };
}

export function fileNameOf(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  return parts[parts.length - 1] ?? path;
}

export function newDocumentId(): string {
  return `doc_${Date.now()}_${randomBase36(9)}`;
}

export function viewerPages(pages: NativePageInfo[]): ViewerPage[] {
  return pages.map((p) => ({
    index: p.index,
    size: { width: p.width_pt, height: p.height_pt },
    rotation: 0,
    contentHash: '',
    isRendered: false,
    metadata: { label: String(p.index + 1), inRange: true, hasAnnotations: false, hasForms: false },
  }));
}

function activeContentOf(raw: Record<string, unknown> | null | undefined): ActiveContent | undefined {
  if (!raw) return undefined;
  const flag = (name: string) => raw[name] === true;
  return {
    hasActiveContent: flag('has_active_content'),
    hasJavascript: flag('has_javascript'),
    hasOpenAction: flag('has_open_action'),
    hasAdditionalActions: flag('has_additional_actions'),
    hasLaunchActions: flag('has_launch_actions'),
    hasSubmitForm: flag('has_submit_form'),
    hasUriActions: flag('has_uri_actions'),
    hasXfa: flag('has_xfa'),
    flags: Array.isArray(raw.flags) ? raw.flags.map(String) : [],
  };
}

export function viewerDocumentFrom(info: NativeDocumentInfo, path: string, modified = false): ViewerDocument {
  const fileName = fileNameOf(path);
  const now = new Date();
  const doc: ViewerDocument = {
    id: newDocumentId(),
    fileName,
    fileSize: 0,
    metadata: {
      title: info.title || fileName,
      author: info.author || '',
      subject: '',
      keywords: [],
      creator: 'Folivane',
      producer: 'Folivane',
      creationDate: now,
      modificationDate: now,
      pdfVersion: '1.7',
      isEncrypted: false,
      isLinearized: false,
      isTagged: false,
      hasXfa: false,
      hasAcroForm: info.form_type === 'acro_form',
      incrementalUpdates: 0,
      documentId: '',
      custom: {},
    },
    pages: viewerPages(info.pages ?? []),
    annotations: [],
    formFields: [],
    state: {
      currentPage: 0,
      zoom: 1,
      viewMode: 'single',
      viewRotation: 0,
      locked: false,
      permissions: {
        print: true,
        modify: true,
        copy: true,
        annotate: true,
        fillForms: info.access?.can_fill_forms ?? true,
        extract: true,
        assemble: true,
        printHighQuality: true,
      },
    },
    isModified: modified,
    contentHash: '',
    xfaDetected: info.xfa_detected,
    xfaNotice: info.xfa_notice,
    activeContent: activeContentOf(info.active_content),
  };
  if (typeof info.session_id === 'number') doc.backendSession = info.session_id;
  if (info.access?.encrypted) doc.encrypted = true;
  if (info.signed) doc.signed = true;
  if (info.signed && typeof info.certification === 'number') doc.certification = info.certification;
  if (info.usage_rights) doc.usageRights = true;
  return doc;
}

export { decodeRawPage } from './rawPage';

// What names a document's tab to the core in a read of its pages: a read sent
// before another tab became active is still answered for this document, not
// for the active one, and once the tab is closed it is refused as
// "session-gone", an expected refusal nobody is told about. A document the
// core gave no session is read as the active one.
export function sessionArgs(session: number | undefined): { sessionId?: number } {
  return typeof session === 'number' ? { sessionId: session } : {};
}

// Base64 to bytes, one character per byte.
export function base64Bytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function cssColour(colour: unknown): string {
  if (!Array.isArray(colour) || colour.length < 3) return '#FFD700';
  const [r, g, b] = colour.map((c) => Math.round(Number(c) * 255));
  return `rgb(${r},${g},${b})`;
}

// A colour as the file stores it (grey, RGB or CMYK components from 0 to
// 1) in CSS; none for anything else.
function storedColour(colour: unknown): string | undefined {
  if (!Array.isArray(colour) || !colour.every((c) => typeof c === 'number')) return undefined;
  const byte = (c: number) => Math.round(Math.min(Math.max(c, 0), 1) * 255);
  if (colour.length === 1) return `rgb(${byte(colour[0])},${byte(colour[0])},${byte(colour[0])})`;
  if (colour.length === 3) return `rgb(${byte(colour[0])},${byte(colour[1])},${byte(colour[2])})`;
  if (colour.length === 4) {
    const [c, m, y, k] = colour;
    return `rgb(${byte((1 - c) * (1 - k))},${byte((1 - m) * (1 - k))},${byte((1 - y) * (1 - k))})`;
  }
  return undefined;
}

export function annotationFrom(raw: Record<string, unknown>): Annotation {
  const epoch = new Date(0);
  const out: Annotation = {
    id: String(raw.id),
    pageIndex: Number(raw.page_index),
    type: String(raw.annotation_type),
    rect: raw.rect,
    author: typeof raw.author === 'string' ? raw.author : '',
    color: cssColour(raw.color),
    visible: true,
    locked: false,
    createdAt: epoch,
    modifiedAt: epoch,
    opacity: 1,
    status: 'open',
  };
  if (typeof raw.contents === 'string') out.contents = raw.contents;
  if (typeof raw.name === 'string') out.name = raw.name;
  const outline = storedColour(raw.color);
  if (outline) out.outlineColor = outline;
  const interior = storedColour(raw.interior_color);
  if (interior) out.interiorColor = interior;
  const quads = raw.quad_points;
  if (Array.isArray(quads) && quads.length > 0 && quads.length % 8 === 0 && quads.every((v) => typeof v === 'number' && Number.isFinite(v)))
    out.quads = Array.from({ length: quads.length / 8 }, (_, i) => quads.slice(i * 8, i * 8 + 8) as number[]);
  return out;
}

export type FormWriteRequest =
  | { kind: 'checkbox'; name: string; checked: boolean }
  | { kind: 'radio'; name: string; export: string }
  | { kind: 'choice'; name: string; value: string }
  | { kind: 'multiChoice'; name: string; values: string[] }
  | { kind: 'text'; name: string; value: string };

export function isChecked(value: unknown): boolean {
  if (value === true) return true;
  if (typeof value !== 'string') return false;
  const v = value.trim().toLowerCase();
  return v !== '' && v !== 'off' && v !== 'false' && v !== '0';
}

export function formWriteRequest(field: FormField, value: unknown): FormWriteRequest {
  const name = field.name;
  switch (field.type) {
    case 'checkbox':
      return { kind: 'checkbox', name, checked: isChecked(value) };
    case 'radio':
      return { kind: 'radio', name, export: String(value) };
    case 'combo':
      return { kind: 'choice', name, value: String(value) };
    case 'list':
      return Array.isArray(value)
        ? { kind: 'multiChoice', name, values: value.map(String) }
        : { kind: 'choice', name, value: String(value) };
    default:
      return { kind: 'text', name, value: String(value ?? '') };
  }
}

export function textSpanFrom(raw: Record<string, unknown>): TextSpan {
  const present = (key: string) => raw[key] !== undefined && raw[key] !== null;
  const span: TextSpan = {
    text: String(raw.text ?? ''),
    rect: { x: Number(raw.x), y: Number(raw.y), width: Number(raw.width), height: Number(raw.height) },
    fontSize: Number(raw.font_size),
  };
  if (present('fontName')) span.fontName = String(raw.fontName);
  if (present('isBold')) span.isBold = Boolean(raw.isBold);
  if (present('isItalic')) span.isItalic = Boolean(raw.isItalic);
  if (present('color')) span.color = raw.color;
  if (present('widthSource')) span.widthSource = String(raw.widthSource);
  if (present('isMonospace')) span.isMonospace = Boolean(raw.isMonospace);
  const baseline = baselineOf(raw.transform);
  if (baseline !== null) span.baseline = baseline;
  const metrics = fontMetricsOf(raw.fontMetrics);
  if (metrics) span.fontMetrics = metrics;
  if (Array.isArray(raw.charBounds)) {
    span.charBounds = (raw.charBounds as number[][]).map((b) => ({ x: b[0], width: b[2] - b[0] }));
    const slant = slantOf(raw.transform);
    if (slant !== null) span.slant = { angle: slant, glyphs: (raw.charBounds as number[][]).map((b) => ({ x: b[0], y: b[1], width: b[2] - b[0] })) };
  }
  return span;
}

// The core's ascent and descent of a span's font, in thousandths of its
// size, as parts of the size. A font file or descriptor may declare
// nothing useful (a zero, a descent written as a positive depth, numbers of
// another unit): such values would size a redaction box wrongly, so they
// count as absent and the caller keeps its own estimate.
function fontMetricsOf(raw: unknown): { ascent: number; descent: number } | null {
  const m = raw as { ascent?: unknown; descent?: unknown } | null;
  if (!m || typeof m.ascent !== 'number' || typeof m.descent !== 'number') return null;
  const ascent = m.ascent / 1000;
  const descent = m.descent / 1000;
  if (!(ascent >= 0.3 && ascent <= 1.5 && descent < 0 && descent >= -0.8)) return null;
  return { ascent, descent };
}

// The angle in degrees of a span's baseline from its glyph matrix, when it
// is more than a hundredth of a degree off level left to right; null
// otherwise.
function baselineOf(transform: unknown): number | null {
  if (!Array.isArray(transform) || transform.length !== 6 || !transform.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  const [a, b] = transform as number[];
  if (a === 0 && b === 0) return null;
  const angle = (Math.atan2(b, a) * 180) / Math.PI;
  return Math.abs(angle) > 0.01 ? angle : null;
}

// The angle in degrees of a span's baseline from its glyph matrix, when it
// is more than a hundredth of a degree off every axis (as the core counts a
// mark upright); null otherwise.
function slantOf(transform: unknown): number | null {
  if (!Array.isArray(transform) || transform.length !== 6 || !transform.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  const [a, b] = transform as number[];
  if (a === 0 && b === 0) return null;
  const angle = (Math.atan2(b, a) * 180) / Math.PI;
  const turn = Math.abs(angle) % 90;
  return Math.min(turn, 90 - turn) > 0.01 ? angle : null;
}
