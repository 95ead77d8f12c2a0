import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import type { AcroFormField } from './acroForm';
import type { AcroFormFill } from './useAcroFormFill';
import { acroFormField, acroWidget } from '../testing/formFields';

afterEach(cleanup);

function overlay(field: AcroFormField, zoom: number, pageIndex = 0) {
  const fill = {
    fields: [field],
    loaded: true,
    shown: { [field.name]: field.value ?? '' },
    order: [field.name],
    committedOf: () => field.value ?? '',
    setShown: () => undefined,
    commit: () => undefined,
    move: () => undefined,
  } as unknown as AcroFormFill;
  return render(<AcroFormOverlay fill={fill} pageIndex={pageIndex} pageHeight={100} zoom={zoom} highlight={false} />);
}

// The page draws /DA (/Helv 18 Tf 1 0 0 rg) as large red text: the control
// over it shows the value the same, at every zoom.
test.each([1, 2])('the control shows the value in the size and colour of its /DA at zoom %s', (zoom) => {
  const field = acroFormField({
    name: 'big',
    value: 'Red',
    da: { fontName: 'Helv', fontSize: 18, color: [1, 0, 0] },
    widgets: [acroWidget([10, 10, 170, 40])],
  });
  const control = overlay(field, zoom).getByLabelText('big') as HTMLInputElement;
  expect(control.style.fontSize).toBe(`${18 * zoom}px`);
  expect(control.style.color).toBe('rgb(255, 0, 0)');
});

test('an automatic size fills the box as the page does; no colour keeps the control its own', () => {
  const field = acroFormField({ name: 'auto', value: 'x', widgets: [acroWidget([10, 10, 170, 50])] });
  const control = overlay(field, 1).getByLabelText('auto') as HTMLInputElement;
  expect(parseFloat(control.style.fontSize)).toBeCloseTo(36 / 1.35, 3);
  expect(control.style.color).toBe('');
});

// A widget that other pages list too (pages sharing one /Annots array) is
// drawn on each of them, and each gives the user its control, the page's
// own tab stop; a page that does not list it shows none.
test.each([
  [0, true],
  [1, false],
  [2, true],
  [3, true],
])('a widget listed by other pages has its control on page %s: %s', (pageIndex, shown) => {
  const field = acroFormField({ name: 'shared', value: 'Formy field', widgets: [acroWidget([10, 10, 110, 30], { otherPages: [2, 3] })] });
  const controls = overlay(field, 1, pageIndex).queryAllByLabelText('shared') as HTMLInputElement[];
  expect(controls.length).toBe(shown ? 1 : 0);
  if (!shown) return;
  expect(controls[0].value).toBe('Formy field');
  expect(controls[0].dataset.formField).toBe('shared');
  expect(controls[0].dataset.formStop).toBe(`0@${pageIndex}`);
});
