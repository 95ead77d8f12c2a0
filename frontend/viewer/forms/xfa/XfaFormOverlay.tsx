// Real input controls over the widgets of an XFA form on one page: text
// fields (numbers, dates and passwords among them), dropdowns, check boxes
// and radio buttons, each committing through the XFA fill state and moving
// along its tab order with Tab and Shift+Tab.
import type { CSSProperties } from 'react';
import { widgetBackground } from '../acroForm';
import { ChoiceSelect } from '../ChoiceSelect';
import { fieldKeyDown } from '../fillPieces';
import '../forms.css';
import './xfa.css';
import type { XfaFill } from './useXfaFill';
import { isXfaTextType, xfaChosenItems, xfaControlBox, xfaFontSize, xfaMarkBox, xfaTurnStyle, xfaUprightBox, xfaValueOfChosen, type XfaField } from './xfaForm';

interface Props {
  fill: XfaFill;
  pageIndex: number;
  zoom: number;
  highlight: boolean;
  // Shown, not filled: see the AcroForm overlay.
  inert?: boolean;
}

export function XfaFormOverlay({ fill, pageIndex, zoom, highlight, inert = false }: Props) {
  const placed: Array<{ field: XfaField; position: number }> = [];
  for (const field of fill.fields) {
    if (field.hidden) continue;
    field.widgets.forEach((w, position) => {
      if (w.page === pageIndex) placed.push({ field, position });
    });
  }
  if (placed.length === 0) return null;
  return (
    <div className={highlight ? 'acroform-overlay xfa-overlay highlighted' : 'acroform-overlay xfa-overlay'} data-testid="xfa-overlay" inert={inert}>
      {placed.map(({ field, position }) => (
        <XfaControl key={`${field.name}#${position}`} fill={fill} field={field} position={position} zoom={zoom} />
      ))}
    </div>
  );
}

function XfaControl({ fill, field, position, zoom }: { fill: XfaFill; field: XfaField; position: number; zoom: number }) {
  const widget = field.widgets[position];
  // A turned field is typed in turned, as the page draws it.
  const valueBox = xfaUprightBox(xfaControlBox(widget, zoom), widget.rotation);
  const marked = field.fieldType === 'checkbox' || field.fieldType === 'radioGroup';
  const box = marked ? xfaMarkBox(valueBox, zoom) : valueBox;
  const fontSize = xfaFontSize(valueBox.height / zoom, zoom);
  const value = fill.shown[field.name];
  const name = field.name;
  // Typed in as the form shows the value: right- and centre-aligned fields
  // stay aligned while the user types.
  const textAlign = field.hAlign === 'center' || field.hAlign === 'right' || field.hAlign === 'justify' ? field.hAlign : undefined;
  // Opaque, in the colour the page paints under the field, as over an
  // AcroForm widget: the page draws the value too, in the form's font, and
  // any of it that showed through read as a second, faint copy.
  const background = field.readOnly ? null : widgetBackground(widget.background);
  const style: CSSProperties = {
    left: box.left,
    top: box.top,
    width: box.width,
    height: box.height,
    fontSize,
    textAlign,
    ...xfaTurnStyle(box, valueBox, widget.rotation),
    ...(background ? { backgroundColor: background } : {}),
  };
  const first = field.widgets.findIndex((w) => w.page === widget.page) === position;
  const common = {
    className: field.readOnly ? 'acroform-control xfa-control read-only' : 'acroform-control xfa-control',
    style,
    title: field.somPath || undefined,
    'data-form-field': first ? name : undefined,
    'data-form-name': name,
    // The field's stop in the tab order is its first widget.
    'data-form-stop': position === 0 ? name : undefined,
    onKeyDown: fieldKeyDown(fill.move, name),
  };
  if (field.fieldType === 'checkbox') {
    return (
      <input {...common} type="checkbox" aria-label={name} checked={value === true} disabled={field.readOnly} onChange={(e) => fill.commit(name, e.currentTarget.checked)} />
    );
  }
  if (field.fieldType === 'radioGroup') {
    const own = widget.onValue ?? '';
    return (
      <input
        {...common}
        type="radio"
        name={`xfa:${name}`}
        aria-label={`${name} ${own}`}
        value={own}
        checked={own !== '' && value === own}
        disabled={field.readOnly}
        onChange={() => fill.commit(name, own)}
      />
    );
  }
  if (field.fieldType === 'dropdown') {
    // A list of which any number of items are chosen shows every chosen item
    // chosen, as the form draws the list; a change of the choice is written
    // at once, as a dropdown's is. A held value that is none of the items
    // (a list the form's scripts fill in, not run) is shown as it is: the
    // control hides the page's drawing of it.
    const multiple = field.multiSelect === true;
    const held = multiple ? xfaChosenItems(value) : typeof value === 'string' ? [value] : [];
    const saves = new Set(field.options.map((o) => o.save));
    // Chosen held values that are none of the items stay, before the items.
    const multipleValue = (values: string[]) => [...values.filter((v) => !saves.has(v)), ...xfaChosenItems(xfaValueOfChosen(field, values))].join('\n');
    return (
      <ChoiceSelect
        common={common}
        label={name}
        shape={multiple ? 'multiple' : 'dropdown'}
        items={field.options.map((o) => ({ value: o.save, label: o.display }))}
        held={held}
        labelOf={(v) => v}
        readOnly={field.readOnly}
        onPick={(values) => fill.commit(name, multiple ? multipleValue(values) : (values[0] ?? ''))}
      />
    );
  }
  if (!isXfaTextType(field.fieldType)) return null;
  const props = {
    ...common,
    'aria-label': name,
    value: typeof value === 'string' ? value : '',
    readOnly: field.readOnly,
    onChange: (e: { currentTarget: { value: string } }) => fill.setShown(name, e.currentTarget.value),
    onBlur: (e: { currentTarget: { value: string } }) => commitText(fill, field, e.currentTarget.value),
  };
  if (field.multiline) return <textarea {...props} />;
  return (
    <input
      {...props}
      type={field.fieldType === 'password' ? 'password' : 'text'}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commitText(fill, field, e.currentTarget.value);
          fill.move(name, 1);
          return;
        }
        common.onKeyDown(e);
      }}
    />
  );
}

// A text is written when it differs from the value last written.
function commitText(fill: XfaFill, field: XfaField, text: string) {
  if (field.readOnly || text === fill.committedOf(field.name)) return;
  fill.commit(field.name, text);
}
