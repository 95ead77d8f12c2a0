import { describe, expect, test } from 'vitest';
import {
  acroTabOrder,
  acroTabStops,
  acroWriteRequest,
  autoFontSize,
  combLayout,
  controlBox,
  controlFontSize,
  daTextColor,
  initialShownValue,
  radioButtonValue,
  stepInTabOrder,
  stepLeavesOrder,
  turnedControlBox,
  wrapLines,
  type AcroFormField,
  type AcroFormKind,
} from './acroForm';
import { acroFormField, acroWidget } from '../testing/formFields';

function field(name: string, kind: AcroFormKind, widgets: Array<[number | null, number[]]>, extra: Partial<AcroFormField> = {}): AcroFormField {
  return acroFormField({
    name,
    kind,
    widgets: widgets.map(([pageIndex, rect]) => acroWidget(rect as [number, number, number, number], { pageIndex })),
    ...extra,
  });
}
const text: AcroFormKind = { type: 'text', multiline: false, comb: false, password: false };

describe('acroTabOrder', () => {
  test('page, then from the top down, then from the left; read-only, buttons and fields without a page placed apart', () => {
    const fields = [
      field('p1-low', text, [[1, [50, 100, 150, 120]]]),
      field('p0-right', text, [[0, [300, 700, 400, 720]]]),
      field('nowhere', text, [[null, [0, 0, 10, 10]]]),
      field('p0-left', text, [[0, [50, 700, 150, 720]]]),
      field('p0-top', { type: 'checkbox', on_state: 'Yes', checked: false }, [[0, [50, 750, 60, 760]]]),
      field('locked', text, [[0, [50, 600, 150, 620]]], { readOnly: true }),
      field('push', { type: 'pushButton' }, [[0, [50, 500, 150, 520]]]),
      field('sig', { type: 'signature' }, [[0, [50, 400, 150, 420]]]),
    ];
    expect(acroTabStops(fields).map((s) => s.name)).toEqual(['p0-top', 'p0-left', 'p0-right', 'p1-low', 'nowhere']);
  });

  test('a field the author hid is not reached; one with a shown widget is reached by that widget', () => {
    const hiddenHelper = field('helper', text, [[0, [50, 750, 150, 770]]]);
    hiddenHelper.widgets[0].hidden = true;
    const second = field('second', text, [[0, [50, 760, 150, 780]], [0, [50, 600, 150, 620]]]);
    second.widgets[0].hidden = true;
    const first = field('first', text, [[0, [50, 700, 150, 720]]]);
    expect(acroTabStops([hiddenHelper, second, first]).map((s) => s.name)).toEqual(['first', 'second']);
  });

  test('a widget other pages list too is stopped at on each of them, once per page', () => {
    // qpdf's shared-fields file: page 2's "Text Box 1" is listed by pages 3
    // and 4 too; r1's three buttons by pages 2 to 4.
    const shared = field('Text Box 1', text, [[1, [72, 470, 190, 485]]]);
    shared.widgets[0].otherPages = [2, 3];
    const r1 = field('r1', { type: 'radioGroup', options: ['1', '2', '3'] }, [
      [0, [72, 300, 82, 310]],
      [0, [72, 280, 82, 290]],
      [0, [72, 260, 82, 270]],
    ]);
    for (const w of r1.widgets) w.otherPages = [1, 2, 3];
    expect(acroTabStops([shared, r1]).map((s) => [s.name, s.page])).toEqual([
      ['r1', 0],
      ['Text Box 1', 1],
      ['r1', 1],
      ['Text Box 1', 2],
      ['r1', 2],
      ['Text Box 1', 3],
      ['r1', 3],
    ]);
  });

  test('on another page that lists a widget, the widget is stopped at where that page draws it', () => {
    // "shared" sits at the top of its own page; the turned page 1 that
    // lists it too draws it low on the left, under page 1's own field.
    const shared = field('shared', text, [[0, [60, 700, 200, 730]]]);
    shared.widgets[0].otherPages = [1];
    shared.widgets[0].otherPlaces = [{ pageIndex: 1, rect: [20, 60, 50, 200], rotation: 270 }];
    const own = field('own', text, [[1, [100, 300, 200, 320]]]);
    expect(acroTabStops([shared, own]).map((s) => [s.name, s.page])).toEqual([
      ['shared', 0],
      ['own', 1],
      ['shared', 1],
    ]);
  });

  test('two fields of one name are two stops, each on its own page; a field on two pages is stopped at on each', () => {
    // As a form whose pages were copied in shows it: "Text Box 1" on page 1
    // and another "Text Box 1" on page 4.
    const fields = [
      field('Text Box 1', text, [[0, [72, 700, 190, 715]]]),
      field('Text Box 2', text, [[0, [72, 600, 190, 615]]]),
      field('Text Box 1', text, [[3, [72, 470, 190, 485]]]),
      field('Text Box 2', text, [[3, [72, 400, 190, 415]]]),
      field('repeated', text, [[2, [72, 300, 190, 315]], [0, [72, 100, 190, 115]], [0, [72, 50, 190, 65]]]),
    ];
    const stops = acroTabStops(fields);
    expect(stops.map((s) => [s.name, s.page])).toEqual([
      ['Text Box 1', 0],
      ['Text Box 2', 0],
      ['repeated', 0],
      ['repeated', 2],
      ['Text Box 1', 3],
      ['Text Box 2', 3],
    ]);
    expect(new Set(stops.map((s) => s.key)).size).toBe(stops.length);
    const order = acroTabOrder(fields);
    // Tab from the first "Text Box 2" goes on on its page, not to the field
    // of that name on the last page.
    expect(stops[order.indexOf(stepInTabOrder(order, order[1], 1)!)]).toMatchObject({ name: 'repeated', page: 0 });
  });

  test.each([
    ['c', 1, 'a'],
    ['a', -1, 'c'],
    ['a', 1, 'b'],
    ['b', -1, 'a'],
    ['zz', 1, 'a'],
    [null, 1, 'a'],
  ])('from %s by %i goes to %s', (from, delta, to) => {
    expect(stepInTabOrder(['a', 'b', 'c'], from, delta)).toBe(to);
  });

  test.each([
    ['c', 1, true],
    ['a', -1, true],
    ['a', 1, false],
    ['c', -1, false],
    ['zz', 1, false],
    [null, -1, false],
  ])('a Tab from %s by %i leaves the fields: %s', (from, delta, leaves) => {
    expect(stepLeavesOrder(['a', 'b', 'c'], from, delta)).toBe(leaves);
  });

  test('an empty order goes nowhere', () => {
    expect(stepInTabOrder([], 'a', 1)).toBeNull();
  });
});

describe('control geometry', () => {
  test.each([
    { rect: [100, 700, 300, 720], zoom: 1, box: { left: 100, top: 72, width: 200, height: 20 } },
    { rect: [300, 720, 100, 700], zoom: 1, box: { left: 100, top: 72, width: 200, height: 20 } },
    { rect: [100, 700, 300, 720], zoom: 2, box: { left: 200, top: 144, width: 400, height: 40 } },
  ])('box of $rect at zoom $zoom', ({ rect, zoom, box }) => {
    expect(controlBox(rect as [number, number, number, number], 792, zoom)).toEqual(box);
  });

  test.each([
    [10, 20, 1, false, 10], // the default appearance's size
    [18, 30, 1.5, false, 27], // scaled with the zoom
    // Automatic: as the page's appearance draws it, the height inside the
    // 2-point margins over 1.35 (16 / 1.35 in a box 20 high) ...
    [0, 20, 1, false, 11.851852],
    [0, 40, 1, false, 26.666667], // ... not held to 12 in a tall box
    [null, 15, 2, false, 16.296296],
    [0, 40, 1, true, 12], // multiline: the inner height, at most 12
    [0, 6, 1, false, 8], // never below 8 pixels
    [4, 30, 1, false, 8],
  ])('DA size %s, height %s, zoom %s, multiline %s gives %s px', (da, h, zoom, multiline, px) => {
    expect(controlFontSize(da, h, zoom, multiline)).toBeCloseTo(px, 5);
  });

  // Half an em per character, as a stand-in for the control's font.
  const halfEm = (text: string) => text.length * 0.5;

  test.each([
    // A single line fits the box's width too: 40 characters, 20 ems, in the
    // 96 points inside a box 100 wide give 4.8 points, not 16 / 1.35.
    ['single line, too wide', 100, 20, false, 'x'.repeat(40), 4.8],
    ['single line, fits', 100, 20, false, 'short', 16 / 1.35],
    ['single line, widest of its lines', 100, 20, false, `a\n${'x'.repeat(40)}`, 4.8],
    ['single line, held to 2', 100, 20, false, 'x'.repeat(400), 2],
    // Multiline: ten 4-letter words in a box 100 by 40. At 12 points three
    // words a line make four lines, too tall; at 10.1 four words a line make
    // three lines 34.34 high; at 10.2 four words no longer fit a line.
    ['multiline, shrunk to fit', 100, 40, true, 'aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj', 10.1],
    ['multiline, fits at 12', 100, 40, true, 'aaaa bbbb', 12],
    ['multiline, one word wider than the box', 100, 40, true, 'x'.repeat(48), 4],
  ])('auto size, %s', (_, width, height, multiline, text, size) => {
    expect(autoFontSize(height, multiline, { widthPt: width, text, measure: halfEm })).toBeCloseTo(size, 5);
  });

  test('the control follows the automatic size, below 8 pixels only to fit the value', () => {
    const fit = { widthPt: 100, text: 'x'.repeat(20), measure: halfEm };
    expect(controlFontSize(0, 20, 2, false, fit)).toBeCloseTo(19.2, 5);
    expect(controlFontSize(10, 20, 2, false, fit)).toBe(20);
    // 9.6 points at half the size: 4.8 pixels, the whole value in the box.
    expect(controlFontSize(0, 20, 0.5, false, fit)).toBeCloseTo(4.8, 5);
    // A short value in a low box: still 8 pixels.
    expect(controlFontSize(0, 8, 1, false, { widthPt: 100, text: 'ab', measure: halfEm })).toBe(8);
  });

  test('multiline text wraps at spaces as the page wraps it', () => {
    expect(wrapLines('aa bb cc\n\n dd', 1, 2, halfEm)).toEqual(['aa', 'bb', 'cc', '', 'dd']);
    expect(wrapLines('aa bb', 1, 2.5, halfEm)).toEqual(['aa bb']);
  });

  test.each([
    [[1, 0, 0], 'rgb(255, 0, 0)'],
    [[0.5], 'rgb(128, 128, 128)'],
    [[0, 1, 1, 0], 'rgb(255, 0, 0)'],
    [[], null],
  ])('the DA colour %j shows as %s', (color, css) => {
    expect(daTextColor(color)).toBe(css);
  });

  test('comb cells: maxLen 5 in 100 px at size 12', () => {
    const l = combLayout(100, 5, 12);
    expect(l.letterSpacing).toBeCloseTo(12.8, 6);
    expect(l.textIndent).toBeCloseTo(6.4, 6);
    expect(l.fontSize).toBe(12);
    // Narrow cells shrink the text to 1.1 cell widths and leave no spacing.
    expect(combLayout(50, 10, 12)).toEqual({ fontSize: 5.5, letterSpacing: 0, textIndent: 0 });
  });
});

describe('values', () => {
  const radio = field('r', { type: 'radioGroup', options: ['A', 'B', 'C'] }, [
    [0, [0, 0, 10, 10]],
    [0, [20, 0, 30, 10]],
    [0, [40, 0, 50, 10]],
  ]);
  radio.widgets[0].onState = 'First';

  test('radio buttons: the on state, else the option at the position, else empty', () => {
    expect([0, 1, 2, 3].map((i) => radioButtonValue(radio, i))).toEqual(['First', 'B', 'C', '']);
  });

  test.each([
    [{ ...radio, value: 'Off' }, ''],
    [{ ...radio, value: 'B' }, 'B'],
    [field('c', { type: 'checkbox', on_state: 'Yes', checked: true }, []), true],
    [field('l', { type: 'listBox', multi_select: true, options: [] }, [], { selectedValues: ['x', 'y'] }), ['x', 'y']],
    [field('l', { type: 'listBox', multi_select: true, options: [] }, []), []],
    [field('t', text, []), ''],
    [field('t', text, [], { value: 'Alice' }), 'Alice'],
  ])('initial value %#', (f, shown) => {
    expect(initialShownValue(f)).toEqual(shown);
  });

  test('write requests by kind', () => {
    expect(acroWriteRequest(field('t', text, []), 'Alice')).toEqual({ kind: 'text', name: 't', value: 'Alice' });
    expect(acroWriteRequest(field('c', { type: 'checkbox', on_state: 'Yes', checked: false }, []), true)).toEqual({ kind: 'checkbox', name: 'c', checked: true });
    expect(acroWriteRequest(radio, 'B')).toEqual({ kind: 'radio', name: 'r', export: 'B' });
    expect(acroWriteRequest(field('m', { type: 'listBox', multi_select: true, options: [] }, []), ['a', 'b'])).toEqual({ kind: 'multiChoice', name: 'm', values: ['a', 'b'] });
    expect(acroWriteRequest(field('s', { type: 'comboBox', editable: true, options: [] }, []), 'x')).toEqual({ kind: 'choice', name: 's', value: 'x' });
  });
});

describe('turnedControlBox', () => {
  const box = { left: 100, top: 50, width: 20, height: 60 };
  test.each([
    [0, box],
    [undefined, box],
    [45, box],
    [90, { left: 80, top: 70, width: 60, height: 20, transform: 'rotate(-90deg)' }],
    [270, { left: 80, top: 70, width: 60, height: 20, transform: 'rotate(-270deg)' }],
    [180, { ...box, transform: 'rotate(-180deg)' }],
  ])('a text turned by %s degrees', (rotation, expected) => {
    expect(turnedControlBox(box, rotation)).toEqual(expected);
  });
});
