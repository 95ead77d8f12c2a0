import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import type { XfaFill } from './useXfaFill';
import { XfaFormOverlay } from './XfaFormOverlay';
import type { XfaField } from './xfaForm';
import { xfaFormField, xfaWidget } from '../../testing/formFields';

afterEach(cleanup);

function field(extra: Partial<XfaField>): XfaField {
  return xfaFormField({ widgets: [xfaWidget({ x: 10, y: 10 })], ...extra });
}

function overlay(fields: XfaField[]) {
  const shown = Object.fromEntries(fields.map((f) => [f.name, f.value]));
  const fill = { fields, shown, committedOf: () => undefined, setShown: () => undefined, commit: () => undefined, move: () => undefined } as unknown as XfaFill;
  return render(<XfaFormOverlay fill={fill} pageIndex={0} zoom={1} highlight={false} />);
}

test.each([
  // The colour the page paints under the field; without one the stylesheet's opaque white, read-only its grey.
  [{ background: [1, 1, 0.8] }, {}, 'rgb(255, 255, 204)'],
  [{ background: null }, {}, ''],
  [{}, {}, ''],
  [{ background: [0, 0.5, 1] }, { readOnly: true }, ''],
])('a control over a widget %j (%j) is set on %j', (widget, own, css) => {
  const w = { page: 0, rect: { x: 10, y: 10, width: 100, height: 20 }, onValue: null, ...widget };
  const { getByLabelText } = overlay([field({ name: 'n', value: 'x', widgets: [w], ...own })]);
  expect((getByLabelText('n') as HTMLInputElement).style.backgroundColor).toBe(css);
});

test('a dropdown shows a value that is none of its items as it is, and an item by its display text', () => {
  const options = [{ save: 'f', display: 'Female' }];
  const { getByLabelText } = overlay([
    field({ name: 'a', fieldType: 'dropdown', value: 'Male', options }),
    field({ name: 'b', fieldType: 'dropdown', value: 'f', options }),
    field({ name: 'c', fieldType: 'dropdown', value: '', options }),
  ]);
  const shown = (name: string) => (getByLabelText(name) as HTMLSelectElement).selectedOptions[0]?.textContent;
  expect(shown('a')).toBe('Male');
  expect(shown('b')).toBe('Female');
  expect(shown('c')).toBe('');
  expect((getByLabelText('b') as HTMLSelectElement).options.length).toBe(2);
});
