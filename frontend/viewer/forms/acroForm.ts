// The AcroForm field model as get_form_model answers it, and the pure rules
// the form overlay lays its controls out and moves between them by: the tab
// order, the control's box and font size, comb cells, the values of radio
// buttons and the values a field shows when the model is loaded.
import type { FormWriteRequest } from '../../engine/nativeDocument';
import { linkBox } from '../links/links';

export interface AcroFormOption {
  export: string;
  display: string;
}

export type AcroFormKind =
  | { type: 'text'; multiline: boolean; comb: boolean; password: boolean }
  | { type: 'checkbox'; on_state: string; checked: boolean }
  | { type: 'radioGroup'; options: string[] }
  | { type: 'comboBox'; editable: boolean; options: AcroFormOption[] }
  | { type: 'listBox'; multi_select: boolean; options: AcroFormOption[] }
  | { type: 'pushButton' }
  | { type: 'signature' };

export interface AcroFormWidget {
  pageIndex: number | null;
  // [x1, y1, x2, y2] in the displayed page's space, points, y upwards.
  rect: [number, number, number, number];
  onState: string | null;
  appearanceState: string | null;
  // The author hid the widget (/F Hidden or NoView): not shown, not reached
  // by Tab. Absent from an older core: shown.
  hidden?: boolean;
  // The turn of the widget's text on the displayed page, degrees
  // counterclockwise (0, 90, 180, 270).
  rotation?: number;
  // /MK /BG: gray, RGB or CMYK in 0..1; none when the widget is left
  // transparent (absent from an older core).
  background?: number[] | null;
  // The other pages that list the widget (pages sharing one annotation
  // array) and draw it too, and so show its control as well. Absent when
  // none.
  otherPages?: number[];
  // Where each of those pages draws the widget, in that page's own displayed
  // space: a page draws the /Rect in its own user space, so one of another
  // /Rotate or crop box shows it elsewhere than `rect`. Absent when none, and
  // from an older core.
  otherPlaces?: AcroWidgetPlace[];
}

export interface AcroWidgetPlace {
  pageIndex: number;
  rect: [number, number, number, number];
  rotation?: number;
}

export interface AcroFormField {
  name: string;
  kind: AcroFormKind;
  value: string | null;
  selectedValues: string[] | null;
  defaultValue: string | null;
  tooltip: string | null;
  readOnly: boolean;
  required: boolean;
  maxLen: number | null;
  quadding: number;
  // baseFont: the /BaseFont of the form's resource font fontName names
  // (none without one, absent from an older core); "Symbol" or
  // "ZapfDingbats" for any field the core draws in one of those fonts.
  da: { fontName: string | null; fontSize: number | null; color: number[]; baseFont?: string | null };
  widgets: AcroFormWidget[];
}

// What a control shows: a text, a check state or the picked list entries.
export type ShownValue = string | boolean | string[];

const FILLABLE = new Set(['text', 'checkbox', 'radioGroup', 'comboBox', 'listBox']);

// The value a field shows when the model is loaded.
export function initialShownValue(field: AcroFormField): ShownValue {
  switch (field.kind.type) {
    case 'checkbox':
      return field.kind.checked;
    case 'radioGroup':
      return field.value && field.value !== 'Off' ? field.value : '';
    case 'listBox':
      if (field.kind.multi_select) return field.selectedValues ?? [];
      return field.value ?? '';
    default:
      return field.value ?? '';
  }
}

// The key each field's shown value is kept under, in model order: the
// field's name, and for a later field of a name already taken (two distinct
// fields that share a name) the name with the field's place among them. Each
// field shows what it holds: fields of one name may hold different values,
// and one read-only or of another kind keeps its own when the others are
// filled. The widgets of one field share its key, and so its value.
export function acroFieldKeys(fields: readonly AcroFormField[]): string[] {
  const seen = new Map<string, number>();
  return fields.map((f) => {
    const before = seen.get(f.name) ?? 0;
    seen.set(f.name, before + 1);
    return before === 0 ? f.name : `${f.name}\u001f${before}`;
  });
}

// The widgets the user sees, with their positions among all the field's
// widgets.
export function shownWidgets(field: AcroFormField): Array<{ widget: AcroFormWidget; position: number }> {
  const out: Array<{ widget: AcroFormWidget; position: number }> = [];
  field.widgets.forEach((widget, position) => {
    if (!widget.hidden) out.push({ widget, position });
  });
  return out;
}

// Whether the widget is drawn on `page`: its own or one of the other pages
// that list it, each of which shows its control (the user fills it on
// whichever page is in front of them).
export function widgetOnPage(widget: AcroFormWidget, page: number | null): boolean {
  return widget.pageIndex === page || (page !== null && (widget.otherPages ?? []).includes(page));
}

// The widget where `page` draws it: its own rectangle and turn on its own
// page, those of the page's place on another page that lists it (as on its
// own page when the core gave none).
export function widgetPlacedOn(widget: AcroFormWidget, page: number | null): AcroFormWidget {
  if (page === widget.pageIndex) return widget;
  const place = widget.otherPlaces?.find((p) => p.pageIndex === page);
  return place ? { ...widget, rect: place.rect, rotation: place.rotation } : widget;
}

// The pages the widget is drawn on: its own first, then the others that
// list it.
function pagesOfWidget(widget: AcroFormWidget): Array<number | null> {
  return [widget.pageIndex, ...(widget.otherPages ?? []).filter((p) => p !== widget.pageIndex)];
}

// The field's first widget the user sees, if any.
export function firstShownWidget(field: AcroFormField): AcroFormWidget | undefined {
  return field.widgets.find((w) => !w.hidden);
}

// One place Tab stops at: a field on one page. A field whose widgets lie on
// several pages is stopped at on each, and two distinct fields that share a
// name are two stops, so the key names the field by its place in the model,
// not by its name (which would find the other field's widget).
export interface AcroTabStop {
  key: string;
  name: string;
  page: number | null;
}

// The key of the stop of the field at `index` in the model on `page`.
export function acroStopKey(index: number, page: number | null): string {
  return `${index}@${page ?? '-'}`;
}

// Whether the document has a field the form bar is about: a signature field
// is signed through the Sign panel, not filled in, so a document whose only
// fields are signatures (every file signed here) is no form to fill.
export function hasFormToFill(fields: readonly AcroFormField[]): boolean {
  return fields.some((f) => f.kind.type !== 'signature');
}

// The stops Tab moves through: fillable, not read-only fields, one stop on
// each page that draws a widget of the field the user sees (a widget the author
// hid is a helper of the form, not a place to type), placed at the first
// such widget of that page; by page (stops without a page last), then from
// the top of the page down, then from the left.
export function acroTabStops(fields: readonly AcroFormField[]): AcroTabStop[] {
  const entries: Array<AcroTabStop & { i: number; sortPage: number; y: number; x: number }> = [];
  fields.forEach((f, i) => {
    if (f.readOnly || !FILLABLE.has(f.kind.type)) return;
    if (f.widgets.length === 0) {
      entries.push({ key: acroStopKey(i, null), name: f.name, page: null, i, sortPage: Number.POSITIVE_INFINITY, y: 0, x: 0 });
      return;
    }
    const pages = new Set<number | null>();
    for (const w of f.widgets) {
      if (w.hidden) continue;
      for (const page of pagesOfWidget(w)) {
        if (pages.has(page)) continue;
        pages.add(page);
        const [x, y] = widgetPlacedOn(w, page).rect;
        entries.push({
          key: acroStopKey(i, page),
          name: f.name,
          page,
          i,
          sortPage: page ?? Number.POSITIVE_INFINITY,
          y,
          x,
        });
      }
    }
  });
  return entries
    .sort((a, b) => a.sortPage - b.sortPage || b.y - a.y || a.x - b.x || a.i - b.i)
    .map(({ key, name, page }) => ({ key, name, page }));
}

// The keys of the stops, in tab order.
export function acroTabOrder(fields: readonly AcroFormField[]): string[] {
  return acroTabStops(fields).map((s) => s.key);
}

// The stop `delta` steps (+1 or -1) away along the order, wrapping around;
// from a stop not in the order, the first one. None for an empty order.
export function stepInTabOrder(order: readonly string[], from: string | null, delta: number): string | null {
  if (order.length === 0) return null;
  const at = from === null ? -1 : order.indexOf(from);
  if (at < 0) return order[0];
  return order[(((at + delta) % order.length) + order.length) % order.length];
}

// Whether a step of `delta` from `from` goes past either end of the order:
// Tab there leaves the fields for the rest of the window instead.
export function stepLeavesOrder(order: readonly string[], from: string | null, delta: number): boolean {
  const at = from === null ? -1 : order.indexOf(from);
  if (at < 0) return false;
  return at + delta < 0 || at + delta >= order.length;
}

export interface ControlBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The control's box in pixels over a page `pageHeight` points high: the box
// a link area of the same rectangle gets.
export function controlBox(rect: AcroFormWidget['rect'], pageHeight: number, zoom: number): ControlBox {
  return linkBox(rect, pageHeight, zoom);
}

// The control's box for a widget whose text is turned by `rotation` degrees
// counterclockwise: laid out along the text (width and height swapped for a
// quarter turn) about the same centre, and turned back onto the widget, so
// that the text is edited as it reads on the page and never cut to the
// rectangle's short side.
export interface TurnedBox extends ControlBox {
  transform?: string;
}

export function turnedControlBox(box: ControlBox, rotation: number | undefined): TurnedBox {
  const turn = (((rotation ?? 0) % 360) + 360) % 360;
  if (turn === 0 || turn % 90 !== 0) return box;
  const quarter = turn === 90 || turn === 270;
  const width = quarter ? box.height : box.width;
  const height = quarter ? box.width : box.height;
  return {
    left: box.left + (box.width - width) / 2,
    top: box.top + (box.height - height) / 2,
    width,
    height,
    transform: `rotate(${-turn}deg)`,
  };
}

// The width of a text in ems of the control's font (its width at size 1).
export type MeasureEm = (text: string) => number;

// What an automatic size fits besides the box's height: the box's width in
// points and the text the control shows, measured in the control's font.
export interface AutoFit {
  widthPt: number;
  text: string;
  measure: MeasureEm;
}

// The lines a multiline text wraps into at `size` in a box `width` wide:
// each source line broken at spaces, a word going to a new line when it
// does not fit after the words before it (a word wider than the box stands
// alone), as the page's appearance wraps it.
export function wrapLines(text: string, size: number, width: number, measure: MeasureEm): string[] {
  const out: string[] = [];
  for (const source of text.split('\n')) {
    const line = source.endsWith('\r') ? source.slice(0, -1) : source;
    let current = '';
    for (const word of line.split(' ')) {
      if (current !== '' && measure(`${current} ${word}`) * size > width) {
        out.push(current);
        current = '';
      }
      current = current === '' ? word : `${current} ${word}`;
    }
    out.push(current);
  }
  return out;
}

// The automatic size in points, as the page's appearance draws it: a single
// line as tall as the box inside its 2-point margins allows and no wider
// than the box (2 to 144 points); a multiline text at most 12 points, the
// inner height when less, shrunk (to a tenth of a point, down to 2) until
// its wrapped lines fit the box.
export function autoFontSize(heightPt: number, multiline: boolean, fit?: AutoFit): number {
  const innerH = Math.max(heightPt - 4, 1);
  const innerW = fit ? Math.max(fit.widthPt - 4, 1) : Number.POSITIVE_INFINITY;
  if (!multiline) {
    let size = innerH / 1.35;
    if (fit) {
      const widest = Math.max(0, ...fit.text.split('\n').map((l) => fit.measure(l.endsWith('\r') ? l.slice(0, -1) : l)));
      if (widest > 0) size = Math.min(size, innerW / widest);
    }
    return Math.min(Math.max(size, 2), 144);
  }
  const most = Math.min(innerH, 12);
  if (!fit) return most;
  const fits = (size: number) => {
    const lines = wrapLines(fit.text, size, innerW, fit.measure);
    if (size + (lines.length - 1) * size * 1.2 > innerH) return false;
    return lines.every((l) => fit.measure(l) * size <= innerW);
  };
  if (most <= 2 || fits(most)) return most;
  let low = 20;
  let high = Math.ceil(most * 10);
  if (high <= low || !fits(low / 10)) return 2;
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle / 10)) low = middle;
    else high = middle;
  }
  return low / 10;
}

// The text size in pixels: the default appearance's size when above 0, else
// the automatic size the page's appearance draws with (autoFontSize: with
// the box's width and the value shown when given), so the control and the
// page show the value alike; at least 8 pixels, unless the value needs less
// to fit its box (held to 8, a long value ran out of the control again).
export function controlFontSize(daFontSize: number | null, heightPt: number, zoom: number, multiline = false, fit?: AutoFit): number {
  if (daFontSize !== null && daFontSize > 0) return Math.max(8, daFontSize * zoom);
  const byHeight = autoFontSize(heightPt, multiline);
  const size = fit ? autoFontSize(heightPt, multiline, fit) : byHeight;
  return size < byHeight ? size * zoom : Math.max(8, size * zoom);
}

// The CSS colour of the default appearance's text (gray, RGB or CMYK, as
// the page draws it); none without a colour, which leaves the control's own.
export function daTextColor(color: readonly number[] | null | undefined): string | null {
  return widgetBackground(color);
}

// The CSS colour of a widget's background, none for a transparent one. A
// CMYK colour is taken as PDF's plain conversion takes it (each of red,
// green and blue one less the sum of its opposite and black).
export function widgetBackground(background: readonly number[] | null | undefined): string | null {
  if (!background) return null;
  const unit = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);
  const [a, b, c, d] = background.map(unit);
  let rgb: number[];
  if (background.length === 1) rgb = [a, a, a];
  else if (background.length === 3) rgb = [a, b, c];
  else if (background.length === 4) rgb = [a, b, c].map((v) => 1 - Math.min(1, v + d));
  else return null;
  return `rgb(${rgb.map((v) => Math.round(v * 255)).join(', ')})`;
}

export interface CombLayout {
  fontSize: number;
  letterSpacing: number;
  textIndent: number;
}

// One character per cell of a comb field `width` pixels wide.
export function combLayout(width: number, maxLen: number, fontSize: number): CombLayout {
  const cell = width / maxLen;
  const letterSpacing = Math.max(0, cell - 0.6 * fontSize);
  return { fontSize: Math.min(fontSize, 1.1 * cell), letterSpacing, textIndent: letterSpacing / 2 };
}

// The value of the radio button of the field's widget at `position` (among
// all its widgets): its on state, else the group's option there, else empty.
export function radioButtonValue(field: AcroFormField, position: number): string {
  const w = field.widgets[position];
  if (w?.onState) return w.onState;
  if (field.kind.type === 'radioGroup') return field.kind.options[position] ?? '';
  return '';
}

// The pages whose drawing a write changed: those with a widget of a field
// the write set (the field written and those its calculations updated),
// with the other pages that draw the same widget, each once, in order. A
// widget the core placed on no page changes none.
export function pagesOfFields(fields: Iterable<AcroFormField>): number[] {
  const pages = new Set<number>();
  const valid = (p: number | null | undefined): p is number => typeof p === 'number' && Number.isInteger(p) && p >= 0;
  for (const field of fields) {
    for (const w of field.widgets) {
      if (!valid(w.pageIndex)) continue;
      pages.add(w.pageIndex);
      for (const p of w.otherPages ?? []) if (valid(p)) pages.add(p);
    }
  }
  return [...pages].sort((a, b) => a - b);
}

// The request that writes a shown value into the field.
export function acroWriteRequest(field: AcroFormField, value: ShownValue): FormWriteRequest {
  const name = field.name;
  switch (field.kind.type) {
    case 'checkbox':
      return { kind: 'checkbox', name, checked: value === true };
    case 'radioGroup':
      return { kind: 'radio', name, export: String(value) };
    case 'comboBox':
      return { kind: 'choice', name, value: String(value) };
    case 'listBox':
      if (field.kind.multi_select) return { kind: 'multiChoice', name, values: Array.isArray(value) ? value : [] };
      return { kind: 'choice', name, value: String(value) };
    default:
      return { kind: 'text', name, value: String(value) };
  }
}
