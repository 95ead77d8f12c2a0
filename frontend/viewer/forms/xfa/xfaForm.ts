// The XFA form model as xfa_form_model answers it, the answer of a commit,
// and the pure rules the XFA overlay and its fill state go by: the values a
// field shows, the tab order, the control's box and text size, the request
// a value is written with, how an answer's values meet what the user is
// typing, the notices an answer calls for and how a refusal reads.
import type { ControlBox } from '../acroForm';

export interface XfaRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface XfaWidget {
  // 0-based page of the laid-out form.
  page: number;
  // Points from the page's top-left corner, y downwards: the whole box,
  // caption included.
  rect: XfaRect;
  // The part of the box the value takes, beside or below the caption (older
  // cores send none).
  valueRect?: XfaRect;
  onValue: string | null;
  // A turned field's turn in degrees counter-clockwise (0, 90, 180 or 270);
  // both rectangles are then the page boxes the turned field covers.
  rotation?: number;
  // The colour the page paints under the field, red, green and blue from 0
  // to 1 (none on bare paper, or from older cores).
  background?: number[] | null;
}

export interface XfaOption {
  save: string;
  display: string;
}

export interface XfaField {
  name: string;
  somPath: string;
  fieldType: string;
  value: string;
  readOnly: boolean;
  hidden: boolean;
  multiline: boolean;
  // A list of which any number of items are chosen: the value holds their
  // save texts, one a line (older cores send none).
  multiSelect?: boolean;
  // How the value sits in its box: "left", "center", "right" or "justify".
  hAlign?: string;
  options: XfaOption[];
  onValue: string | null;
  page: number | null;
  widgets: XfaWidget[];
}

export interface XfaScriptError {
  scriptId: string;
  kind: string;
}

export interface XfaFormModel {
  fields: XfaField[];
  pageCount: number;
  unsupportedScripts: number;
  scriptErrors: XfaScriptError[];
}

export interface XfaPresenceChange {
  name: string;
  before: string;
  after: string;
}

export interface XfaCommitAnswer {
  interactive: boolean;
  scriptsExecuted: number;
  pageCountBefore: number;
  pageCountAfter: number;
  presenceChanges: XfaPresenceChange[];
  model: XfaFormModel;
}

export type XfaWriteRequest =
  | { kind: 'text'; name: string; value: string }
  | { kind: 'checkbox'; name: string; checked: boolean }
  | { kind: 'radio'; name: string; export: string };

// A text, or a check box's state.
export type XfaValue = string | boolean;
export type XfaValues = Record<string, XfaValue>;

// The field types the overlay fills; any other (buttons, signatures,
// barcodes, images) is drawn by the core and left alone.
export const XFA_FILLABLE_TYPES: ReadonlySet<string> = new Set(['text', 'numeric', 'dateTime', 'password', 'dropdown', 'checkbox', 'radioGroup']);
const XFA_TEXT_TYPES: ReadonlySet<string> = new Set(['text', 'numeric', 'dateTime', 'password']);

export function isXfaTextType(fieldType: string): boolean {
  return XFA_TEXT_TYPES.has(fieldType);
}

// A model answer made safe to read: lists where lists belong.
export function xfaModelFrom(raw: unknown): XfaFormModel {
  const m = (raw ?? {}) as Partial<XfaFormModel>;
  return {
    fields: Array.isArray(m.fields) ? m.fields.map((f) => ({ ...f, options: Array.isArray(f.options) ? f.options : [], widgets: Array.isArray(f.widgets) ? f.widgets : [] })) : [],
    pageCount: typeof m.pageCount === 'number' ? m.pageCount : 0,
    unsupportedScripts: typeof m.unsupportedScripts === 'number' ? m.unsupportedScripts : 0,
    scriptErrors: Array.isArray(m.scriptErrors) ? m.scriptErrors : [],
  };
}

// The value a field shows as it comes from the core: a check box is on when
// its value is the on value (or, without one, anything but "", "0", "off").
export function initialXfaValue(field: XfaField): XfaValue {
  if (field.fieldType === 'checkbox') {
    const value = field.value ?? '';
    if (field.onValue !== null && field.onValue !== undefined) return value === field.onValue;
    return !['', '0', 'off'].includes(value.trim().toLowerCase());
  }
  return field.value ?? '';
}

export function initialXfaValues(fields: readonly XfaField[]): XfaValues {
  const out: XfaValues = {};
  for (const f of fields) out[f.name] = initialXfaValue(f);
  return out;
}

// The fields Tab moves through, by name: neither read-only nor hidden, of a
// fillable type, on a page of the form; by page, then from the top of the
// page down, then from the left.
export function xfaTabOrder(fields: readonly XfaField[], pageCount: number): string[] {
  return fields
    .map((f, i) => ({ f, i, w: f.widgets[0] }))
    .filter(({ f, w }) => {
      if (f.readOnly || f.hidden || !XFA_FILLABLE_TYPES.has(f.fieldType)) return false;
      const page = w?.page ?? f.page;
      return typeof page === 'number' && page >= 0 && page < pageCount;
    })
    .map(({ f, i, w }) => ({ name: f.name, i, page: (w?.page ?? f.page) as number, y: w?.rect.y ?? 0, x: w?.rect.x ?? 0 }))
    .sort((a, b) => a.page - b.page || a.y - b.y || a.x - b.x || a.i - b.i)
    .map((e) => e.name);
}

// The control's box in pixels: the part of the widget its value takes
// (already measured from the page's top-left corner) times the zoom, so the
// caption the page draws beside it stays in view.
export function xfaControlBox(widget: Pick<XfaWidget, 'rect' | 'valueRect'>, zoom: number): ControlBox {
  const rect = widget.valueRect && widget.valueRect.width > 0 && widget.valueRect.height > 0 ? widget.valueRect : widget.rect;
  return { left: rect.x * zoom, top: rect.y * zoom, width: rect.width * zoom, height: rect.height * zoom };
}

// A turned widget's control is laid out upright in the box it has before
// the turn: its page box, with width and height swapped for a quarter turn,
// centred on it.
export function xfaUprightBox(box: ControlBox, rotation: number | undefined): ControlBox {
  const quarter = (rotation ?? 0) % 180 === 90;
  const width = quarter ? box.height : box.width;
  const height = quarter ? box.width : box.height;
  return { left: box.left + (box.width - width) / 2, top: box.top + (box.height - height) / 2, width, height };
}

// Then turned as the page shows it (counter-clockwise) about the centre of
// that upright box; `control` is the part of it the control takes.
export function xfaTurnStyle(control: ControlBox, upright: ControlBox, rotation: number | undefined): { transform?: string; transformOrigin?: string } {
  if (!rotation || rotation % 360 === 0) return {};
  const x = upright.left + upright.width / 2 - control.left;
  const y = upright.top + upright.height / 2 - control.top;
  return { transform: `rotate(${-rotation}deg)`, transformOrigin: `${x}px ${y}px` };
}

// Where the page draws a check box's or radio button's mark: a square of up
// to 10 points at the left of the value's part, centred in its height. The
// control sits on the drawn mark instead of beside it.
export const XFA_MARK_SIZE_PT = 10;
export function xfaMarkBox(box: ControlBox, zoom: number): ControlBox {
  const size = Math.max(0, Math.min(XFA_MARK_SIZE_PT * zoom, box.width, box.height));
  return { left: box.left, top: box.top + (box.height - size) / 2, width: size, height: size };
}

// Two thirds of the widget's height up to 12 points, at least 8 pixels.
export function xfaFontSize(heightPt: number, zoom: number): number {
  return Math.max(8, Math.min(0.66 * heightPt, 12) * zoom);
}

// The save texts a multiple-selection list's value chooses, one a line.
export function xfaChosenItems(value: XfaValue | undefined): string[] {
  return typeof value === 'string' ? value.split('\n').filter((line) => line !== '') : [];
}

// The value a multiple-selection list holds for the chosen save texts, in
// the order of its items.
export function xfaValueOfChosen(field: Pick<XfaField, 'options'>, chosen: readonly string[]): string {
  return field.options
    .map((o) => o.save)
    .filter((save, i, all) => chosen.includes(save) && all.indexOf(save) === i)
    .join('\n');
}

// The request that writes a shown value into the field.
export function xfaWriteRequest(field: XfaField, value: XfaValue): XfaWriteRequest {
  const name = field.name;
  if (field.fieldType === 'checkbox') return { kind: 'checkbox', name, checked: value === true };
  if (field.fieldType === 'radioGroup') return { kind: 'radio', name, export: String(value) };
  return { kind: 'text', name, value: String(value) };
}

// The values after an answer's model: each field takes the model's value,
// except the field just written and those with a write of their own still
// queued (`waiting`), which keep their committed value, and any field the
// user has changed without committing, which keeps what it shows. An answer
// to an earlier write holds a queued field's value from before its write:
// taken, it showed the old choice, and the field's own answer then kept
// that old choice as the one written while the core held the new one.
export function mergeXfaValues(
  fields: readonly XfaField[],
  shown: XfaValues,
  committed: XfaValues,
  written: string | null,
  waiting: ReadonlySet<string> = new Set(),
): { shown: XfaValues; committed: XfaValues } {
  const nextShown: XfaValues = {};
  const nextCommitted: XfaValues = {};
  for (const f of fields) {
    const holds = f.name === written || waiting.has(f.name);
    const own = holds && committed[f.name] !== undefined ? committed[f.name] : initialXfaValue(f);
    nextCommitted[f.name] = own;
    const typing = shown[f.name] !== undefined && shown[f.name] !== committed[f.name];
    nextShown[f.name] = typing ? shown[f.name] : own;
  }
  return { shown: nextShown, committed: nextCommitted };
}

// The field being typed in that the answer's model hides, when it holds
// text the user has not committed: that text is written before the control
// goes away with the field.
export function typedFieldHiddenBy(model: XfaFormModel, focused: string | null, shown: XfaValues, committed: XfaValues): string | null {
  if (focused === null) return null;
  const field = model.fields.find((f) => f.name === focused);
  if (!field || !field.hidden || field.readOnly) return null;
  return shown[focused] !== undefined && shown[focused] !== committed[focused] ? focused : null;
}

// The once-per-load notices, as flags of the ones already shown.
export interface XfaNoticeFlags {
  staticWrite: boolean;
  scriptsNotRun: boolean;
  scriptsFailed: boolean;
}

export const NO_XFA_NOTICES: XfaNoticeFlags = { staticWrite: false, scriptsNotRun: false, scriptsFailed: false };

export type XfaNoticeCode = 'XFA_PHASE1_STATIC_WRITE' | 'XFA_SCRIPTS_NOT_RUN' | 'XFA_SCRIPTS_FAILED';

export interface XfaNotice {
  code: XfaNoticeCode;
  titleKey: string;
  messageKey: string;
  params: Record<string, string | number>;
}

// The notices an answer calls for that this load has not shown yet, and the
// flags after them. `details` builds the failed scripts' line.
export function xfaCommitNotices(answer: Pick<XfaCommitAnswer, 'interactive' | 'model'>, flags: XfaNoticeFlags, details: (errors: readonly XfaScriptError[]) => string): { notices: XfaNotice[]; flags: XfaNoticeFlags } {
  const notices: XfaNotice[] = [];
  const next = { ...flags };
  if (!answer.interactive) {
    if (!next.staticWrite) {
      next.staticWrite = true;
      notices.push({ code: 'XFA_PHASE1_STATIC_WRITE', titleKey: 'fallbacks.xfaStaticTitle', messageKey: 'fallbacks.xfaStaticMessage', params: {} });
    }
    return { notices, flags: next };
  }
  if (answer.model.unsupportedScripts > 0 && !next.scriptsNotRun) {
    next.scriptsNotRun = true;
    notices.push({ code: 'XFA_SCRIPTS_NOT_RUN', titleKey: 'fallbacks.xfaScriptsNotRunTitle', messageKey: 'fallbacks.xfaScriptsNotRunMessage', params: { count: answer.model.unsupportedScripts } });
  }
  if (answer.model.scriptErrors.length > 0 && !next.scriptsFailed) {
    next.scriptsFailed = true;
    notices.push({ code: 'XFA_SCRIPTS_FAILED', titleKey: 'fallbacks.xfaScriptsFailedTitle', messageKey: 'fallbacks.xfaScriptsFailedMessage', params: { details: details(answer.model.scriptErrors) } });
  }
  return { notices, flags: next };
}

const SHOWN_SCRIPT_ERRORS = 5;

// "calc (hit an error), total (ran out of time), …": each failed script by
// the part of its id before the first colon and what went wrong, each once,
// at most five.
export function xfaScriptErrorDetails(errors: readonly XfaScriptError[], kindText: (kind: string) => string): string {
  const entries: string[] = [];
  for (const e of errors) {
    const id = e.scriptId.split(':')[0];
    const entry = `${id} (${kindText(e.kind)})`;
    if (!entries.includes(entry)) entries.push(entry);
  }
  const shown = entries.slice(0, SHOWN_SCRIPT_ERRORS).join(', ');
  return entries.length > SHOWN_SCRIPT_ERRORS ? `${shown}, …` : shown;
}

export type XfaRefusalCode = 'XFA_FIELD_READ_ONLY' | 'XFA_FIELD_REJECTED' | 'XFA_FIELD_NOT_FOUND';

export interface XfaRefusal {
  code: XfaRefusalCode;
  field: string;
  reason: string;
}

const REFUSAL = /^(XFA_FIELD_READ_ONLY|XFA_FIELD_REJECTED|XFA_FIELD_NOT_FOUND):(.*)$/s;

// "XFA_FIELD_REJECTED: total : must be a number" as the form's refusal of a
// value; none for any other failure text.
export function parseXfaRefusal(text: string): XfaRefusal | null {
  const match = REFUSAL.exec(text);
  if (!match) return null;
  const rest = match[2];
  const colon = rest.indexOf(':');
  const field = (colon < 0 ? rest : rest.slice(0, colon)).trim();
  const reason = colon < 0 ? '' : rest.slice(colon + 1).trim();
  return { code: match[1] as XfaRefusalCode, field, reason };
}

export const XFA_REFUSAL_MESSAGE_KEYS: Record<XfaRefusalCode, string> = {
  XFA_FIELD_READ_ONLY: 'fallbacks.xfaFieldReadOnly',
  XFA_FIELD_REJECTED: 'fallbacks.xfaFieldRejected',
  XFA_FIELD_NOT_FOUND: 'fallbacks.xfaFieldNotFound',
};

// The console line of an answer that changed what the form shows.
export function xfaCommitLine(name: string, answer: XfaCommitAnswer): string | null {
  if (answer.presenceChanges.length === 0 && answer.pageCountBefore === answer.pageCountAfter) return null;
  const changes = answer.presenceChanges.map((c) => `${c.name}: ${c.before} → ${c.after}`).join(', ');
  return (
    `[Folivane] XFA commit ${name} interactive=${answer.interactive} scriptsExecuted=${answer.scriptsExecuted} ` +
    `pages ${answer.pageCountBefore} → ${answer.pageCountAfter}${changes ? `; ${changes}` : ''}`
  );
}
