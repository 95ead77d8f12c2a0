// Form fields as the core's form models describe them, for the form tests:
// a plain field of each kind, whose parts each test sets for itself.
import type { AcroFormField, AcroFormWidget } from '../forms/acroForm';
import type { XfaField, XfaWidget } from '../forms/xfa/xfaForm';

// A one-line text field with no value, no widget and an empty /DA.
export function acroFormField(over: Partial<AcroFormField> = {}): AcroFormField {
  return {
    name: 'field',
    kind: { type: 'text', multiline: false, comb: false, password: false },
    value: null,
    selectedValues: null,
    defaultValue: null,
    tooltip: null,
    readOnly: false,
    required: false,
    maxLen: null,
    quadding: 0,
    da: { fontName: null, fontSize: 0, color: [] },
    widgets: [],
    ...over,
  };
}

// A widget on the first page over the rectangle, with no on state and no
// appearance state.
export function acroWidget(rect: [number, number, number, number], over: Partial<AcroFormWidget> = {}): AcroFormWidget {
  return { pageIndex: 0, rect, onState: null, appearanceState: null, ...over };
}

// An empty text field on the first page with one widget of 100 × 20 at the
// page's origin.
export function xfaFormField(over: Partial<XfaField> = {}): XfaField {
  return {
    name: 'f',
    somPath: 'f[0]',
    fieldType: 'text',
    value: '',
    readOnly: false,
    hidden: false,
    multiline: false,
    options: [],
    onValue: null,
    page: 0,
    widgets: [xfaWidget()],
    ...over,
  };
}

// A widget of 100 × 20 at the page's origin unless told otherwise.
export function xfaWidget(over: { page?: number; x?: number; y?: number; width?: number; height?: number } = {}): XfaWidget {
  return {
    page: over.page ?? 0,
    rect: { x: over.x ?? 0, y: over.y ?? 0, width: over.width ?? 100, height: over.height ?? 20 },
    onValue: null,
  };
}
