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
  da: { fontName: string | null; fontSize: number | null; color: number[] };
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

// The fields Tab moves through, by name: fillable and not read-only, by the
// first widget's page (fields without one last), then from the top of the
// page down, then from the left.
export function acroTabOrder(fields: readonly AcroFormField[]): string[] {
  const key = (f: AcroFormField) => {
    const w = f.widgets[0];
    return {
      page: w && w.pageIndex !== null ? w.pageIndex : Number.POSITIVE_INFINITY,
      y: w ? w.rect[1] : 0,
      x: w ? w.rect[0] : 0,
    };
  };
  return fields
    .filter((f) => !f.readOnly && FILLABLE.has(f.kind.type))
    .map((f, i) => ({ name: f.name, i, ...key(f) }))
    .sort((a, b) => a.page - b.page || b.y - a.y || a.x - b.x || a.i - b.i)
    .map((e) => e.name);
}

// The field `delta` steps (+1 or -1) away along the order, wrapping around;
// from a field not in the order, the first one. None for an empty order.
export function stepInTabOrder(order: readonly string[], from: string | null, delta: number): string | null {
  if (order.length === 0) return null;
  const at = from === null ? -1 : order.indexOf(from);
  if (at < 0) return order[0];
  return order[(((at + delta) % order.length) + order.length) % order.length];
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

// The text size in pixels: the default appearance's size when above 0, else
// two thirds of the widget's height up to 12 points; at least 8 pixels.
export function controlFontSize(daFontSize: number | null, heightPt: number, zoom: number): number {
  const size = daFontSize !== null && daFontSize > 0 ? daFontSize : Math.min(0.66 * heightPt, 12);
  return Math.max(8, size * zoom);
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
