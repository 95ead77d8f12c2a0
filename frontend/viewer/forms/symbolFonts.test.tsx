import { cleanup, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { AcroFormOverlay } from './AcroFormOverlay';
import { widgetBackground, type AcroFormField, type ShownValue } from './acroForm';
import { editedSymbolValue, shownSymbolText, symbolFontOf } from './symbolFonts';
import type { AcroFormFill } from './useAcroFormFill';
import { acroFormField, acroWidget } from '../testing/formFields';

afterEach(cleanup);

describe('the symbol font a field is drawn in', () => {
  test.each([
    [{ fontName: 'ZaDb', baseFont: 'ZapfDingbats' }, 'ZapfDingbats'],
    [{ fontName: 'F3', baseFont: 'ZapfDingbats' }, 'ZapfDingbats'],
    [{ fontName: 'F4', baseFont: 'Symbol' }, 'Symbol'],
    // A /DR font of another base font under a symbol font's abbreviation is drawn as that font.
    [{ fontName: 'ZaDb', baseFont: 'Helvetica' }, null],
    [{ fontName: 'F3', baseFont: 'ABCDEF+ZapfDingbats' }, null],
    // Without a /DR font (or from an older core), the abbreviation or the name.
    [{ fontName: 'ZaDb', baseFont: null }, 'ZapfDingbats'],
    [{ fontName: 'Symb' }, 'Symbol'],
    [{ fontName: 'Helv', baseFont: null }, null],
    [{ fontName: null, baseFont: null }, null],
  ])('%j is %s', (da, font) => {
    expect(symbolFontOf({ fontSize: 12, color: [0], ...da })).toBe(font);
  });
});

describe('a value as a symbol font draws it', () => {
  test.each([
    ['4', 'ZapfDingbats', '✔'],
    ['4n8 ', 'ZapfDingbats', '✔■✘ '],
    // A character that is a glyph of the font is drawn as itself; one above 255 without a glyph too.
    ['✔ é', 'ZapfDingbats', '✔ ➩'],
    ['日本😀', 'ZapfDingbats', '日本😀'],
    ['abg4', 'Symbol', 'αβγ4'],
    ['α∀', 'Symbol', 'α∀'],
    // Private-use glyph values are shown as the nearest common character.
    ['\u00d2\uf8e5', 'Symbol', '®‾'],
    ['4', null, '4'],
  ])('%j in %s shows %j', (value, font, shown) => {
    expect(shownSymbolText(value, font as 'Symbol' | 'ZapfDingbats' | null)).toBe(shown);
  });

  test('every shown text is as long as the value, so positions carry over', () => {
    let all = '';
    for (let c = 0; c < 0x3000; c++) all += String.fromCharCode(c);
    for (const font of ['ZapfDingbats', 'Symbol'] as const) expect(shownSymbolText(all, font).length).toBe(all.length);
  });
});

describe('the value after an edit of its shown text', () => {
  test.each([
    // Nothing changed: the value the field holds, even where it spells a glyph otherwise.
    ['4✔', '✔✔', '4✔'],
    // Typed characters are kept as typed, the untouched ones as held.
    ['4✔', '✔✔x', '4✔x'],
    ['4✔', '✔a✔', '4a✔'],
    ['4✔', '✔', '4'],
    ['4n', '', ''],
    ['', '4', '4'],
    ['4n8', '✔✔pasted✘', '4✔pasted8'],
  ])('%j edited into %j holds %j', (value, edited, held) => {
    expect(editedSymbolValue(value, edited, 'ZapfDingbats')).toBe(held);
  });

  test('outside a symbol font the edited text is the value', () => {
    expect(editedSymbolValue('4', '45', null)).toBe('45');
  });
});

test.each([
  [[0.5], 'rgb(128, 128, 128)'],
  [[1, 1, 0.8], 'rgb(255, 255, 204)'],
  [[0, 0, 0, 0.2], 'rgb(204, 204, 204)'],
  [[2, -1, Number.NaN], 'rgb(255, 0, 0)'],
  [[1, 0], null],
  [null, null],
  [undefined, null],
])('the widget background %j is %s', (background, css) => {
  expect(widgetBackground(background)).toBe(css);
});

function dingbatField(extra: Partial<AcroFormField> = {}): AcroFormField {
  return acroFormField({
    name: 'tick',
    value: '4',
    da: { fontName: 'F3', fontSize: 12, color: [0], baseFont: 'ZapfDingbats' },
    widgets: [acroWidget([10, 10, 110, 30], { background: [1, 1, 0.8] })],
    ...extra,
  });
}

// The overlay over one page with a fill state that records its writes.
function Overlay({ field, writes }: { field: AcroFormField; writes: Array<[string, ShownValue]> }) {
  const [shown, setShown] = useState<Record<string, ShownValue>>({ [field.name]: field.value ?? '' });
  const [committed, setCommitted] = useState<Record<string, ShownValue>>({ [field.name]: field.value ?? '' });
  const fill = {
    fields: [field],
    loaded: true,
    shown,
    order: [field.name],
    committedOf: (name: string) => committed[name],
    setShown: (name: string, value: ShownValue) => setShown((s) => ({ ...s, [name]: value })),
    commit: (name: string, value: ShownValue) => {
      writes.push([name, value]);
      setCommitted((c) => ({ ...c, [name]: value }));
      setShown((s) => ({ ...s, [name]: value }));
    },
    move: () => undefined,
  } as unknown as AcroFormFill;
  return <AcroFormOverlay fill={fill} pageIndex={0} pageHeight={100} zoom={1} highlight={false} />;
}

describe('a ZapfDingbats text field in the overlay', () => {
  test('shows the check mark, writes nothing when left unchanged and the typed text when edited', () => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText } = render(<Overlay field={dingbatField()} writes={writes} />);
    const control = getByLabelText('tick') as HTMLInputElement;
    expect(control.value).toBe('✔');
    // Covered in the widget's own background.
    expect(control.style.backgroundColor).toBe('rgb(255, 255, 204)');
    control.focus();
    fireEvent.blur(control);
    expect(writes).toEqual([]);

    fireEvent.change(control, { target: { value: '✔n' } });
    expect(control.value).toBe('✔■');
    fireEvent.blur(control);
    expect(writes).toEqual([['tick', '4n']]);
  });

  test('a character typed before the end shows as the font draws it and keeps the caret after it', () => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText } = render(<Overlay field={dingbatField({ value: '44' })} writes={writes} />);
    const control = getByLabelText('tick') as HTMLInputElement;
    control.focus();
    fireEvent.change(control, { target: { value: '✔8✔', selectionStart: 2, selectionEnd: 2 } });
    expect(control.value).toBe('✔✘✔');
    expect([control.selectionStart, control.selectionEnd]).toEqual([2, 2]);
    fireEvent.keyDown(control, { key: 'Enter' });
    expect(writes).toEqual([['tick', '484']]);
  });

  test('a read-only field keeps the read-only grey, a field of another font its text', () => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText } = render(
      <Overlay field={dingbatField({ readOnly: true, da: { fontName: 'Helv', fontSize: 12, color: [0], baseFont: 'Helvetica' } })} writes={writes} />,
    );
    const control = getByLabelText('tick') as HTMLInputElement;
    expect(control.value).toBe('4');
    expect(control.style.backgroundColor).toBe('');
  });
});

describe('an editable ZapfDingbats combo box in the overlay', () => {
  const combo = (value: string) =>
    dingbatField({
      name: 'mark',
      value,
      kind: { type: 'comboBox', editable: true, options: [{ export: 'yes', display: '4' }, { export: 'box', display: 'n' }] },
    });

  test('shows its value and its items as the font draws them and writes nothing when left unchanged', () => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText, container } = render(<Overlay field={combo('4')} writes={writes} />);
    const control = getByLabelText('mark') as HTMLInputElement;
    expect(control.value).toBe('✔');
    expect(Array.from(container.querySelectorAll('datalist option'), (o) => o.getAttribute('value'))).toEqual(['✔', '■']);
    control.focus();
    fireEvent.blur(control);
    expect(writes).toEqual([]);
  });

  test.each([
    // An item picked from the list is written as the item's text.
    ['■', '■', 'n'],
    // Typed text is kept as typed, the held characters as held, the caret where it was.
    ['✔8', '✔✘', '48'],
    ['✔✔', '✔✔', '4✔'],
  ])('edited into %j shows %j and writes %j', (edited, shown, held) => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText } = render(<Overlay field={combo('4')} writes={writes} />);
    const control = getByLabelText('mark') as HTMLInputElement;
    control.focus();
    fireEvent.change(control, { target: { value: edited, selectionStart: 1, selectionEnd: 1 } });
    expect(control.value).toBe(shown);
    expect([control.selectionStart, control.selectionEnd]).toEqual([1, 1]);
    fireEvent.blur(control);
    expect(writes).toEqual([['mark', held]]);
  });

  test('in another font the combo box shows and writes its text as it is', () => {
    const writes: Array<[string, ShownValue]> = [];
    const { getByLabelText } = render(<Overlay field={{ ...combo('4'), da: { fontName: 'Helv', fontSize: 12, color: [0], baseFont: 'Helvetica' } }} writes={writes} />);
    const control = getByLabelText('mark') as HTMLInputElement;
    expect(control.value).toBe('4');
    fireEvent.change(control, { target: { value: 'n' } });
    fireEvent.blur(control);
    expect(writes).toEqual([['mark', 'n']]);
  });
});

describe('a drop-down or list box in the overlay', () => {
  const options = [
    { export: 'yes', display: '4' },
    { export: 'box', display: 'n' },
  ];
  const helvetica = { fontName: 'Helv', fontSize: 12, color: [0], baseFont: 'Helvetica' };
  test.each([
    // [kind, font, value, the option texts shown, the one selected]
    ['drop-down', 'ZapfDingbats', 'yes', ['', '✔', '■'], '✔'],
    // A value none of the items holds (a script's, or the producer's) shows as it is.
    ['drop-down', 'ZapfDingbats', '8', ['', '✘', '✔', '■'], '✘'],
    ['drop-down', 'Helvetica', 'Male', ['', 'Male', '4', 'n'], 'Male'],
    ['drop-down', 'Helvetica', '', ['', '4', 'n'], ''],
    // A list box shows its items, as the page does.
    ['list', 'ZapfDingbats', 'box', ['✔', '■'], '■'],
  ] as const)('a %s in %s holding %j shows %j', (kind, font, value, texts, selected) => {
    const writes: Array<[string, ShownValue]> = [];
    const field = dingbatField({
      name: 'pick',
      value,
      kind: kind === 'list' ? { type: 'listBox', multi_select: false, options } : { type: 'comboBox', editable: false, options },
      ...(font === 'Helvetica' ? { da: helvetica } : {}),
    });
    const { getByLabelText } = render(<Overlay field={field} writes={writes} />);
    const control = getByLabelText('pick') as HTMLSelectElement;
    expect(Array.from(control.options, (o) => o.textContent)).toEqual(texts);
    expect(Array.from(control.options).find((o) => o.value === control.value)?.textContent).toBe(selected);
    expect(writes).toEqual([]);
  });
});
