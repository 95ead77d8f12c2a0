import { cleanup, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import type { AcroFormField, AcroFormKind, ShownValue } from './acroForm';
import type { AcroFormFill } from './useAcroFormFill';
import { XfaFormOverlay } from './xfa/XfaFormOverlay';
import type { XfaFill } from './xfa/useXfaFill';
import type { XfaField } from './xfa/xfaForm';
import { acroFormField, acroWidget, xfaFormField, xfaWidget } from '../testing/formFields';

afterEach(cleanup);

type Writes = Array<[string, ShownValue]>;

// A fill state of one field that records its writes and takes them.
function useRecordingFill(name: string, initial: ShownValue, writes: Writes) {
  const [shown, setShown] = useState<Record<string, ShownValue>>({ [name]: initial });
  return {
    shown,
    committedOf: () => initial,
    setShown: (n: string, v: ShownValue) => setShown((s) => ({ ...s, [n]: v })),
    commit: (n: string, v: ShownValue) => {
      writes.push([n, v]);
      setShown((s) => ({ ...s, [n]: v }));
    },
    move: () => undefined,
  };
}

const options = [
  { export: 'm', display: 'Man' },
  { export: 'w', display: 'Woman' },
  { export: 'x', display: 'Other' },
];

function acroField(kind: AcroFormKind, value: string | null, selectedValues: string[] | null = null): AcroFormField {
  return acroFormField({
    name: 'pick',
    kind,
    value,
    selectedValues,
    da: { fontName: 'Helv', fontSize: 12, color: [0], baseFont: 'Helvetica' },
    widgets: [acroWidget([10, 10, 110, 60], { background: [1, 1, 0.8] })],
  });
}

function AcroOverlay({ field, initial, writes }: { field: AcroFormField; initial: ShownValue; writes: Writes }) {
  const fill = { fields: [field], loaded: true, order: [field.name], ...useRecordingFill(field.name, initial, writes) } as unknown as AcroFormFill;
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={100} zoom={1} highlight={false} />;
}

function xfaField(value: string, multiSelect: boolean): XfaField {
  return xfaFormField({
    name: 'pick',
    somPath: 'pick[0]',
    fieldType: 'dropdown',
    value,
    multiSelect,
    options: options.map((o) => ({ save: o.export, display: o.display })),
    widgets: [xfaWidget({ x: 10, y: 10, height: 50 })],
  });
}

function XfaOverlay({ field, writes }: { field: XfaField; writes: Writes }) {
  const fill = { fields: [field], ...useRecordingFill(field.name, field.value, writes) } as unknown as XfaFill;
  return <XfaFormOverlay fill={fill} pageIndex={0} zoom={1} highlight={false} />;
}

type Case = { form: 'acro' | 'xfa'; shape: 'dropdown' | 'list' | 'multiple'; held: string | string[] };

function renderCase({ form, shape, held }: Case, writes: Writes) {
  const heldList = Array.isArray(held) ? held : [held];
  const ui =
    form === 'acro' ? (
      <AcroOverlay
        field={acroField(
          shape === 'dropdown' ? { type: 'comboBox', editable: false, options } : { type: 'listBox', multi_select: shape === 'multiple', options },
          shape === 'multiple' ? null : heldList[0],
          shape === 'multiple' ? heldList : null,
        )}
        initial={shape === 'multiple' ? heldList : heldList[0]}
        writes={writes}
      />
    ) : (
      <XfaOverlay field={xfaField(heldList.join('\n'), shape === 'multiple')} writes={writes} />
    );
  const view = render(ui);
  return { ...view, ui, control: () => view.getByLabelText('pick') as HTMLSelectElement };
}

const texts = (control: HTMLSelectElement) => Array.from(control.options, (o) => o.textContent);
const chosen = (control: HTMLSelectElement) => Array.from(control.selectedOptions, (o) => o.textContent);

describe('a drop-down or list box shows the value it holds, and only that', () => {
  test.each([
    // [form, shape, held, the rows shown, the rows chosen]
    // A value that is an item: that item.
    ['acro', 'list', 'w', ['Man', 'Woman', 'Other'], ['Woman']],
    // Nothing held: no row chosen (React's rule chose the first item).
    ['acro', 'list', '', ['Man', 'Woman', 'Other'], []],
    // A value that is none of the items: shown as it is, in a row of its own, as a drop-down shows it.
    ['acro', 'list', 'Female', ['Female', 'Man', 'Woman', 'Other'], ['Female']],
    ['acro', 'dropdown', 'Female', ['', 'Female', 'Man', 'Woman', 'Other'], ['Female']],
    ['acro', 'dropdown', '', ['', 'Man', 'Woman', 'Other'], ['']],
    ['acro', 'dropdown', 'x', ['', 'Man', 'Woman', 'Other'], ['Other']],
    ['acro', 'multiple', [], ['Man', 'Woman', 'Other'], []],
    ['acro', 'multiple', ['x', 'old', 'm'], ['old', 'Man', 'Woman', 'Other'], ['old', 'Man', 'Other']],
    ['xfa', 'dropdown', 'Female', ['', 'Female', 'Man', 'Woman', 'Other'], ['Female']],
    ['xfa', 'dropdown', '', ['', 'Man', 'Woman', 'Other'], ['']],
    ['xfa', 'multiple', [], ['Man', 'Woman', 'Other'], []],
    ['xfa', 'multiple', ['024'], ['024', 'Man', 'Woman', 'Other'], ['024']],
    ['xfa', 'multiple', ['w'], ['Man', 'Woman', 'Other'], ['Woman']],
  ] as const)('%s %s holding %j shows %j, %j chosen, and writes nothing', (form, shape, held, rows, picked) => {
    const writes: Writes = [];
    const { control, rerender, ui } = renderCase({ form, shape, held: held as string | string[] }, writes);
    expect(texts(control())).toEqual(rows);
    expect(chosen(control())).toEqual(picked);
    // Focused, left and drawn again: still the value, nothing written.
    control().focus();
    fireEvent.blur(control());
    rerender(ui);
    expect(chosen(control())).toEqual(picked);
    expect(writes).toEqual([]);
  });

  test('a list holding none of its items writes the first item when the user picks it', () => {
    const writes: Writes = [];
    const { control } = renderCase({ form: 'acro', shape: 'list', held: 'Female' }, writes);
    control().options[1].selected = true;
    fireEvent.change(control());
    expect(writes).toEqual([['pick', 'm']]);
    // The held value's row goes once the field holds an item.
    expect(texts(control())).toEqual(['Man', 'Woman', 'Other']);
    expect(chosen(control())).toEqual(['Man']);
  });

  test.each([
    // A held value none of the items stays chosen beside an item the user adds.
    ['acro', ['pick', ['old', 'w']]],
    ['xfa', ['pick', 'old\nw']],
  ] as const)('a %s list of many keeps a held value beside an added item', (form, write) => {
    const writes: Writes = [];
    const { control } = renderCase({ form, shape: 'multiple', held: ['old'] }, writes);
    control().options[2].selected = true;
    fireEvent.change(control());
    expect(writes).toEqual([write]);
    expect(chosen(control())).toEqual(['old', 'Woman']);
  });

  test('a read-only list shows the value it holds and cannot be changed', () => {
    const writes: Writes = [];
    const field = { ...acroField({ type: 'listBox', multi_select: false, options }, ''), readOnly: true };
    const { getByLabelText } = render(<AcroOverlay field={field} initial="" writes={writes} />);
    const control = getByLabelText('pick') as HTMLSelectElement;
    expect(control.disabled).toBe(true);
    expect(chosen(control)).toEqual([]);
  });
});
