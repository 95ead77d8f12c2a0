// Real input controls over the AcroForm widgets of one page: text fields,
// check boxes, radio buttons, combo and list boxes, each committing through
// the fill state and moving along the tab order with Tab and Shift+Tab.
import { useLayoutEffect, useMemo, useRef, type CSSProperties, type KeyboardEvent } from 'react';
import { acroFieldKeys, acroStopKey, combLayout, controlBox, controlFontSize, daTextColor, radioButtonValue, shownWidgets, turnedControlBox, widgetBackground, widgetOnPage, widgetPlacedOn, type AcroFormField, type AutoFit, type ShownValue } from './acroForm';
import { ChoiceSelect, type ChoiceShape } from './ChoiceSelect';
import { controlFontOf, controlTextMeasure, type ControlFont } from './controlText';
import { fieldKeyDown } from './fillPieces';
import { editedSymbolValue, shownSymbolText, symbolFontOf, type SymbolFont } from './symbolFonts';
import type { AcroFormFill } from './useAcroFormFill';
import './forms.css';

interface Props {
  fill: AcroFormFill;
  pageIndex: number;
  pageHeight: number;
  zoom: number;
  highlight: boolean;
  // The document's permissions forbid filling: every control read-only.
  locked?: boolean;
  // Shown, not filled (the Sign mode): the values drawn as everywhere else,
  // but no control takes a click or a key, so what lies under a field (a
  // signature being placed) still gets it.
  inert?: boolean;
}

const ALIGN = ['left', 'center', 'right'] as const;
// What a control's edges take of its width: the padding and border
// (forms.css: 2 px and 1 px on each side) and the pixel WebKitGTK's text
// field keeps inside them on each side, where a value fitted to the rest
// still lost its last letter.
const CONTROL_EDGES_PX = 8;

export function AcroFormOverlay({ fill, pageIndex, pageHeight, zoom, highlight, locked = false, inert = false }: Props) {
  const keys = useMemo(() => acroFieldKeys(fill.fields), [fill.fields]);
  const placed: Array<{ field: AcroFormField; position: number; stop: string; valueKey: string }> = [];
  // A widget the author hid is neither drawn by the page nor given a control;
  // one the page lists though it belongs to another page gets one here too.
  fill.fields.forEach((field, index) => {
    const stop = acroStopKey(index, pageIndex);
    for (const { widget, position } of shownWidgets(field)) if (widgetOnPage(widget, pageIndex)) placed.push({ field, position, stop, valueKey: keys[index] });
  });
  if (placed.length === 0) return null;
  return (
    <div className={highlight ? 'acroform-overlay highlighted' : 'acroform-overlay'} data-testid="acroform-overlay" inert={inert}>
      {placed.map(({ field, position, stop, valueKey }) => (
        <FieldControl
          key={`${stop}#${position}`}
          stop={stop}
          valueKey={valueKey}
          fill={fill}
          field={locked && !field.readOnly ? { ...field, readOnly: true } : field}
          position={position}
          pageIndex={pageIndex}
          pageHeight={pageHeight}
          zoom={zoom}
        />
      ))}
    </div>
  );
}

// `valueKey` is the key of the field's value in the fill state: its widgets
// show one value, a namesake field its own.
function FieldControl({ fill, field, stop, valueKey, position, pageIndex, pageHeight, zoom }: { fill: AcroFormFill; field: AcroFormField; stop: string; valueKey: string; position: number; pageIndex: number; pageHeight: number; zoom: number }) {
  // Each page that lists the widget draws it in its own space.
  const widget = widgetPlacedOn(field.widgets[position], pageIndex);
  const box = turnedControlBox(controlBox(widget.rect, pageHeight, zoom), widget.rotation);
  const quarter = widget.rotation === 90 || widget.rotation === 270;
  const heightPt = Math.abs(quarter ? widget.rect[2] - widget.rect[0] : widget.rect[3] - widget.rect[1]);
  const value = fill.shown[valueKey];
  const font = symbolFontOf(field.da);
  // The text is edited in the kind of face the page draws it in.
  const face = controlFontOf(field.da, font !== null);
  const fontSize = controlFontSize(field.da.fontSize, heightPt, zoom, field.kind.type === 'text' && field.kind.multiline, textFit(field, widget, zoom, value, font, face));
  // The value in the colour the page draws it in.
  const color = daTextColor(field.da.color);
  const name = field.name;
  // The control covers the widget wholly, in the widget's own background
  // where it has one: the page under it draws the value too, in the form's
  // font, and any of it that showed through (a value drawn wider than the
  // control's) read as a second, faint copy.
  const background = field.readOnly ? null : widgetBackground(widget.background);
  const style: CSSProperties = { left: box.left, top: box.top, width: box.width, height: box.height, fontSize, fontFamily: face.family, fontWeight: face.weight, fontStyle: face.style, transform: box.transform, ...(background ? { backgroundColor: background } : {}), ...(color ? { color } : {}) };
  // Where a typed character shows as another (a symbol font's code), the
  // control's text is set anew and the caret is put back where it was.
  const caret = useRef<{ element: HTMLInputElement | HTMLTextAreaElement; start: number | null; end: number | null } | null>(null);
  useLayoutEffect(() => {
    const kept = caret.current;
    caret.current = null;
    if (kept && document.activeElement === kept.element) kept.element.setSelectionRange(kept.start, kept.end);
  });
  const className = field.readOnly ? 'acroform-control read-only' : 'acroform-control';
  const common = {
    className,
    style,
    title: field.tooltip ?? undefined,
    'data-form-field': position === firstOnPage(field, pageIndex) ? name : undefined,
    'data-form-name': name,
    // Every control of the field on this page is the one stop of the tab
    // order; the first of them takes the focus.
    'data-form-stop': stop,
    onKeyDown: fieldKeyDown(fill.move, stop) as (e: KeyboardEvent<HTMLElement>) => void,
  };
  // A text the user edits shows the field's value as the page draws it (in
  // a symbol font, the font's glyphs); what the user changes goes back into
  // the value the field holds.
  const held = typeof value === 'string' ? value : '';
  // A field that holds no text lets the page's drawing of it show (after a
  // redaction its appearance keeps the box and the words beside it, which
  // every reader draws) until it is clicked in to type.
  const editing = (toValue: (edited: string) => string) => ({
    className: held === '' ? `${className} empty` : className,
    value: shownSymbolText(held, font),
    onChange: (e: { currentTarget: HTMLInputElement | HTMLTextAreaElement }) => {
      const element = e.currentTarget;
      const next = toValue(element.value);
      if (shownSymbolText(next, font) !== element.value) caret.current = { element, start: element.selectionStart, end: element.selectionEnd };
      fill.setShown(valueKey, next);
    },
    onBlur: (e: { currentTarget: { value: string } }) => commitText(fill, field, valueKey, toValue(e.currentTarget.value)),
  });
  const kind = field.kind;
  switch (kind.type) {
    case 'checkbox':
      return (
        <input
          {...common}
          type="checkbox"
          aria-label={name}
          checked={value === true}
          disabled={field.readOnly}
          onChange={(e) => fill.commit(valueKey, e.currentTarget.checked)}
        />
      );
    case 'radioGroup': {
      const own = radioButtonValue(field, position);
      return (
        <input
          {...common}
          type="radio"
          // One group per field and page: the pages that list the same
          // buttons each show the one that is on, which a group across
          // pages would turn off on all but the last.
          name={`acroform:${valueKey}@${pageIndex}`}
          aria-label={`${name} ${own}`}
          value={own}
          checked={own !== '' && value === own}
          disabled={field.readOnly}
          onChange={() => fill.commit(valueKey, own)}
        />
      );
    }
    case 'comboBox':
      if (kind.editable) {
        const list = `acroform-list:${valueKey}`;
        // An item picked from the list is the item's own text, not the
        // characters it shows as.
        const toValue = (edited: string) => {
          const next = editedSymbolValue(held, edited, font);
          if (!font || next === held) return next;
          return kind.options.find((o) => shownSymbolText(o.display, font) === edited)?.display ?? next;
        };
        return (
          <>
            <input {...common} type="text" list={list} aria-label={name} readOnly={field.readOnly} {...editing(toValue)} />
            <datalist id={list}>
              {kind.options.map((o) => (
                <option key={o.export} value={shownSymbolText(o.display, font)} />
              ))}
            </datalist>
          </>
        );
      }
      return <Choice common={common} fill={fill} field={field} valueKey={valueKey} options={kind.options} value={value} font={font} shape="dropdown" />;
    case 'listBox':
      // A list box is a list with its selection, as the page draws it, not a
      // drop-down over it.
      if (kind.multi_select) {
        return <Choice common={common} fill={fill} field={field} valueKey={valueKey} options={kind.options} value={value} font={font} shape="multiple" />;
      }
      return <Choice common={common} fill={fill} field={field} valueKey={valueKey} options={kind.options} value={value} font={font} shape="list" />;
    case 'text': {
      const toValue = (edited: string) => editedSymbolValue(held, edited, font);
      const textStyle: CSSProperties = { ...style, textAlign: ALIGN[field.quadding] ?? 'left' };
      const props = {
        ...common,
        style: textStyle,
        'aria-label': name,
        readOnly: field.readOnly,
        maxLength: field.maxLen ?? undefined,
        ...editing(toValue),
      };
      if (kind.multiline) return <textarea {...props} />;
      if (kind.comb && field.maxLen) {
        const comb = combLayout(box.width, field.maxLen, fontSize);
        // Comb cells are laid out for a fixed-width face's 0.6 em letters:
        // the .comb class's family, whatever the field's.
        props.style = { ...textStyle, fontFamily: undefined, fontSize: comb.fontSize, letterSpacing: comb.letterSpacing, textIndent: comb.textIndent, textAlign: 'left' };
        props.className = `${props.className} comb`;
      }
      return (
        <input
          {...props}
          type={kind.password ? 'password' : 'text'}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commitText(fill, field, valueKey, toValue(e.currentTarget.value));
              fill.move(stop, 1);
              return;
            }
            common.onKeyDown(e);
          }}
        />
      );
    }
    default:
      return null;
  }
}

// What an automatic size of a text field fits besides the height: the text
// the control shows (a password's as the page masks it) inside the box's
// width, less the control's padding and border where they take more than
// the page's 2-point margins. None for other kinds, or without a canvas.
function textFit(field: AcroFormField, widget: AcroFormField['widgets'][number], zoom: number, value: ShownValue | undefined, font: SymbolFont | null, face: ControlFont): AutoFit | undefined {
  const measure = controlTextMeasure(face);
  if (field.kind.type !== 'text' || !measure || typeof value !== 'string') return undefined;
  const quarter = widget.rotation === 90 || widget.rotation === 270;
  const widthPt = Math.abs(quarter ? widget.rect[3] - widget.rect[1] : widget.rect[2] - widget.rect[0]);
  const text = field.kind.password ? '*'.repeat([...value].length) : shownSymbolText(value, font);
  return { widthPt: Math.min(widthPt, widthPt + 4 - CONTROL_EDGES_PX / zoom), text, measure };
}

// The items show as the field's font draws them (a symbol font's glyphs),
// and so does a held value that is none of them.
function Choice({ common, fill, field, valueKey, options, value, font, shape }: { common: Record<string, unknown> & { className: string }; fill: AcroFormFill; field: AcroFormField; valueKey: string; options: Array<{ export: string; display: string }>; value: ShownValue | undefined; font: SymbolFont | null; shape: ChoiceShape }) {
  const held = Array.isArray(value) ? value : typeof value === 'string' ? [value] : [];
  return (
    <ChoiceSelect
      common={common}
      label={field.name}
      shape={shape}
      items={options.map((o) => ({ value: o.export, label: shownSymbolText(o.display, font) }))}
      held={held}
      labelOf={(v) => shownSymbolText(v, font)}
      readOnly={field.readOnly}
      onPick={(values) => fill.commit(valueKey, shape === 'multiple' ? values : (values[0] ?? ''))}
    />
  );
}

// A text is written when it differs from the value last written.
function commitText(fill: AcroFormFill, field: AcroFormField, key: string, text: string) {
  if (field.readOnly || text === fill.committedOf(key)) return;
  fill.commit(key, text);
}

// The first shown widget of the field drawn on the page: the one focus goes to.
function firstOnPage(field: AcroFormField, page: number): number {
  return field.widgets.findIndex((w) => widgetOnPage(w, page) && !w.hidden);
}
