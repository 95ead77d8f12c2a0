import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import type { AcroFormField } from './acroForm';
import type { AcroFormFill } from './useAcroFormFill';
import { acroFormField, acroWidget } from '../testing/formFields';
import { MONO_FAMILY, SERIF_FAMILY } from './controlText';

afterEach(cleanup);

function overlay(field: AcroFormField, zoom: number, pageIndex = 0, pageHeight = 100) {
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
  return render(<AcroFormOverlay fill={fill} pageIndex={pageIndex} pageHeight={pageHeight} zoom={zoom} highlight={false} />);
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

// A Courier field is edited in a fixed-width face, a bold Times one in a
// bold serif, text and choice controls alike; a comb keeps the fixed-width
// face its cells are laid out for.
test.each<[string, AcroFormField['da'], string, string]>([
  ['text', { fontName: 'F1', fontSize: 12, color: [0], baseFont: 'Courier' }, MONO_FAMILY, 'normal'],
  ['text', { fontName: 'TiBo', fontSize: 12, color: [0] }, SERIF_FAMILY, 'bold'],
  ['list', { fontName: 'F1', fontSize: 12, color: [0], baseFont: 'Courier' }, MONO_FAMILY, 'normal'],
  ['combo', { fontName: 'F1', fontSize: 12, color: [0], baseFont: 'Times-Bold' }, SERIF_FAMILY, 'bold'],
  ['comb', { fontName: 'F1', fontSize: 12, color: [0], baseFont: 'Times-Bold' }, '', 'bold'],
])('a %s control in %j takes the field\'s face', (type, da, family, weight) => {
  const options = [{ export: 'a', display: 'Ada' }];
  const kind =
    type === 'list'
      ? { type: 'listBox' as const, options, multi_select: false }
      : type === 'combo'
        ? { type: 'comboBox' as const, options, editable: false }
        : { type: 'text' as const, multiline: false, password: false, comb: type === 'comb' };
  const field = acroFormField({ name: 'faced', value: 'a', da, kind, maxLen: type === 'comb' ? 4 : null, widgets: [acroWidget([10, 10, 170, 40])] });
  const control = overlay(field, 1).container.querySelector('.acroform-control') as HTMLElement;
  expect(control.style.fontFamily).toBe(family);
  expect(control.style.fontWeight).toBe(weight);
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

// Each page that lists a widget draws its /Rect in that page's own space:
// the control sits where each page draws it, turned as the page turns it.
// The widget of two pages of different geometry as the core places it (a
// turned page of 400 × 300, a plain one of 300 × 400, one turned clockwise
// and cropped to 360 × 240); a core that gave page 3 no place puts it
// there as on its own page.
test.each([
  [0, 300, { left: 45, top: 155, width: 140, height: 30, transform: 'rotate(-90deg)' }],
  [1, 400, { left: 60, top: 70, width: 140, height: 30, transform: '' }],
  [2, 240, { left: 225, top: 75, width: 140, height: 30, transform: 'rotate(-270deg)' }],
  [3, 300, { left: 45, top: 155, width: 140, height: 30, transform: 'rotate(-90deg)' }],
])('on page %s (%s high) the shared control lies where the page draws the widget', (pageIndex, pageHeight, want) => {
  const widget = acroWidget([100, 60, 130, 200], {
    rotation: 90,
    otherPages: [1, 2, 3],
    otherPlaces: [
      { pageIndex: 1, rect: [60, 300, 200, 330], rotation: 0 },
      { pageIndex: 2, rect: [280, 80, 310, 220], rotation: 270 },
    ],
  });
  const field = acroFormField({ name: 'shared', value: 'Shared', widgets: [widget] });
  const control = overlay(field, 1, pageIndex, pageHeight).getByLabelText('shared') as HTMLInputElement;
  const { left, top, width, height, transform } = control.style;
  expect({ left, top, width, height, transform }).toEqual({
    left: `${want.left}px`,
    top: `${want.top}px`,
    width: `${want.width}px`,
    height: `${want.height}px`,
    transform: want.transform,
  });
});
