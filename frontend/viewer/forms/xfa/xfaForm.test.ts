import { describe, expect, it } from 'vitest';
import {
  initialXfaValue,
  mergeXfaValues,
  NO_XFA_NOTICES,
  parseXfaRefusal,
  typedFieldHiddenBy,
  xfaChosenItems,
  xfaCommitLine,
  xfaCommitNotices,
  xfaControlBox,
  xfaFontSize,
  xfaMarkBox,
  xfaModelFrom,
  xfaScriptErrorDetails,
  xfaTabOrder,
  xfaTurnStyle,
  xfaUprightBox,
  xfaValueOfChosen,
  xfaWriteRequest,
  type XfaField,
  type XfaFormModel,
} from './xfaForm';
import { xfaFormField, xfaWidget } from '../../testing/formFields';

function field(name: string, over: Partial<XfaField> = {}, at: { page?: number; x?: number; y?: number } = {}): XfaField {
  return xfaFormField({ name, somPath: `form1.${name}`, page: at.page ?? 0, widgets: [xfaWidget(at)], ...over });
}

const model = (fields: XfaField[], over: Partial<XfaFormModel> = {}): XfaFormModel => ({ fields, pageCount: 1, unsupportedScripts: 0, scriptErrors: [], ...over });

describe('parseXfaRefusal', () => {
  it.each([
    ['XFA_FIELD_REJECTED: total : must be a number ', { code: 'XFA_FIELD_REJECTED', field: 'total', reason: 'must be a number' }],
    ['XFA_FIELD_REJECTED: total', { code: 'XFA_FIELD_REJECTED', field: 'total', reason: '' }],
    ['XFA_FIELD_READ_ONLY: form1.page.amount', { code: 'XFA_FIELD_READ_ONLY', field: 'form1.page.amount', reason: '' }],
    ['XFA_FIELD_NOT_FOUND:gone', { code: 'XFA_FIELD_NOT_FOUND', field: 'gone', reason: '' }],
    // Only the first colon after the field ends it: the reason keeps its own.
    ['XFA_FIELD_REJECTED: d : expected: a date', { code: 'XFA_FIELD_REJECTED', field: 'd', reason: 'expected: a date' }],
    ['something else', null],
    ["Could not commit XFA field 'a': XFA_FIELD_REJECTED: a", null],
    ['XFA_FIELD_REJECTED without a colon', null],
  ])('%j', (text, expected) => {
    expect(parseXfaRefusal(text)).toEqual(expected);
  });
});

describe('xfaScriptErrorDetails', () => {
  const kind = (k: string) => ({ threw: 'hit an error', timeout: 'ran out of time', refused: 'was refused by the sandbox' })[k] ?? k;
  it.each([
    [[{ scriptId: 'calc:1', kind: 'threw' }], 'calc (hit an error)'],
    [[{ scriptId: 'calc:1', kind: 'threw' }, { scriptId: 'calc:2', kind: 'threw' }], 'calc (hit an error)'],
    [[{ scriptId: 'a:x:y', kind: 'timeout' }, { scriptId: 'b', kind: 'refused' }], 'a (ran out of time), b (was refused by the sandbox)'],
    [['s1', 's2', 's3', 's4', 's5'].map((id) => ({ scriptId: `${id}:0`, kind: 'threw' })), 's1 (hit an error), s2 (hit an error), s3 (hit an error), s4 (hit an error), s5 (hit an error)'],
    [['s1', 's2', 's3', 's4', 's5', 's6'].map((id) => ({ scriptId: `${id}:0`, kind: 'threw' })), 's1 (hit an error), s2 (hit an error), s3 (hit an error), s4 (hit an error), s5 (hit an error), …'],
  ])('%j', (errors, expected) => {
    expect(xfaScriptErrorDetails(errors, kind)).toBe(expected);
  });
});

describe('xfaTabOrder', () => {
  it('keeps fillable, shown, writable fields on a page of the form, by page, then y, then x', () => {
    const fields = [
      field('p1', {}, { page: 1, x: 0, y: 10 }),
      field('right', {}, { x: 300, y: 50 }),
      field('left', {}, { x: 20, y: 50 }),
      field('top', { fieldType: 'numeric' }, { x: 400, y: 10 }),
      field('date', { fieldType: 'dateTime' }, { y: 60 }),
      field('pw', { fieldType: 'password' }, { y: 70 }),
      field('drop', { fieldType: 'dropdown' }, { y: 80 }),
      field('check', { fieldType: 'checkbox' }, { y: 90 }),
      field('radio', { fieldType: 'radioGroup' }, { y: 95 }),
      field('ro', { readOnly: true }, { y: 1 }),
      field('hidden', { hidden: true }, { y: 1 }),
      field('button', { fieldType: 'button' }, { y: 1 }),
      field('sig', { fieldType: 'signature' }, { y: 1 }),
      field('beyond', {}, { page: 2, y: 1 }),
      field('nowhere', { page: null, widgets: [] }),
    ];
    expect(xfaTabOrder(fields, 2)).toEqual(['top', 'left', 'right', 'date', 'pw', 'drop', 'check', 'radio', 'p1']);
  });
});

describe('initial values and requests', () => {
  it.each([
    [{ fieldType: 'checkbox', value: 'yes', onValue: 'yes' }, true],
    [{ fieldType: 'checkbox', value: '1', onValue: 'yes' }, false],
    [{ fieldType: 'checkbox', value: ' Off ', onValue: null }, false],
    [{ fieldType: 'checkbox', value: '0', onValue: null }, false],
    [{ fieldType: 'checkbox', value: '', onValue: null }, false],
    [{ fieldType: 'checkbox', value: '1', onValue: null }, true],
    [{ fieldType: 'radioGroup', value: 'b' }, 'b'],
    [{ fieldType: 'numeric', value: '12.5' }, '12.5'],
  ] as const)('%j shows %j', (over, expected) => {
    expect(initialXfaValue(field('f', over))).toBe(expected);
  });
  it.each([
    ['text', 'abc', { kind: 'text', name: 'f', value: 'abc' }],
    ['dropdown', '2', { kind: 'text', name: 'f', value: '2' }],
    ['checkbox', true, { kind: 'checkbox', name: 'f', checked: true }],
    ['radioGroup', 'east', { kind: 'radio', name: 'f', export: 'east' }],
  ] as const)('%s %j writes %j', (fieldType, value, request) => {
    expect(xfaWriteRequest(field('f', { fieldType }), value)).toEqual(request);
  });
  it('boxes and sizes the control from the widget', () => {
    const rect = { x: 10, y: 20, width: 100, height: 30 };
    expect(xfaControlBox({ rect }, 1.5)).toEqual({ left: 15, top: 30, width: 150, height: 45 });
    // Beside a caption the control takes the value's part only.
    expect(xfaControlBox({ rect, valueRect: { x: 50, y: 20, width: 60, height: 30 } }, 2)).toEqual({
      left: 100,
      top: 40,
      width: 120,
      height: 60,
    });
    // An empty value part (a caption wider than the box) keeps the whole box.
    expect(xfaControlBox({ rect, valueRect: { x: 110, y: 20, width: 0, height: 30 } }, 1)).toEqual({
      left: 10,
      top: 20,
      width: 100,
      height: 30,
    });
    // A check box's control sits on the mark the page draws.
    expect(xfaMarkBox({ left: 100, top: 40, width: 120, height: 40 }, 2)).toEqual({ left: 100, top: 50, width: 20, height: 20 });
    expect(xfaMarkBox({ left: 0, top: 0, width: 6, height: 30 }, 1)).toEqual({ left: 0, top: 12, width: 6, height: 6 });
    expect(xfaFontSize(30, 1)).toBe(12);
    expect(xfaFontSize(15, 2)).toBeCloseTo(19.8);
    expect(xfaFontSize(6, 1)).toBe(8);
  });
  it('lays a turned control out upright on its page box, turned about the box centre', () => {
    // A 100 x 20 field turned a quarter covers 20 x 100 of the page.
    const page = { left: 200, top: 200, width: 20, height: 100 };
    const upright = xfaUprightBox(page, 90);
    expect(upright).toEqual({ left: 160, top: 240, width: 100, height: 20 });
    expect(xfaTurnStyle(upright, upright, 90)).toEqual({ transform: 'rotate(-90deg)', transformOrigin: '50px 10px' });
    expect(xfaUprightBox(page, 180)).toEqual(page);
    expect(xfaUprightBox(page, undefined)).toEqual(page);
    expect(xfaTurnStyle(page, page, 0)).toEqual({});
    // A check box's mark turns about the same centre as its box.
    const mark = xfaMarkBox(upright, 1);
    expect(xfaTurnStyle(mark, upright, 270)).toEqual({ transform: 'rotate(-270deg)', transformOrigin: '50px 5px' });
  });
  it('reads a sparse answer as an empty model', () => {
    expect(xfaModelFrom(null)).toEqual({ fields: [], pageCount: 0, unsupportedScripts: 0, scriptErrors: [] });
  });
});

describe('mergeXfaValues', () => {
  it('takes the answer, except the written field and what the user is typing', () => {
    const fields = [field('written', { value: 'core' }), field('typing', { value: 'script' }), field('calc', { value: '9' }), field('new', { value: 'n' })];
    const shown = { written: 'mine', typing: 'half-typed', calc: '3' };
    const committed = { written: 'mine', typing: 'old', calc: '3' };
    expect(mergeXfaValues(fields, shown, committed, 'written')).toEqual({
      shown: { written: 'mine', typing: 'half-typed', calc: '9', new: 'n' },
      committed: { written: 'mine', typing: 'script', calc: '9', new: 'n' },
    });
  });
});

describe('typedFieldHiddenBy', () => {
  const answer = model([field('a', { hidden: true }), field('b'), field('c', { hidden: true, readOnly: true })]);
  it.each([
    ['a', { a: 'typed' }, { a: '' }, 'a'],
    ['a', { a: 'same' }, { a: 'same' }, null],
    ['b', { b: 'typed' }, { b: '' }, null],
    ['c', { c: 'typed' }, { c: '' }, null],
    [null, { a: 'typed' }, { a: '' }, null],
  ] as const)('focus %s', (focused, shown, committed, expected) => {
    expect(typedFieldHiddenBy(answer, focused, shown, committed)).toBe(expected);
  });
});

describe('xfaCommitNotices', () => {
  const details = () => 'd';
  it('shows the static-write notice once per load', () => {
    const first = xfaCommitNotices({ interactive: false, model: model([]) }, NO_XFA_NOTICES, details);
    expect(first.notices.map((n) => n.code)).toEqual(['XFA_PHASE1_STATIC_WRITE']);
    const second = xfaCommitNotices({ interactive: false, model: model([]) }, first.flags, details);
    expect(second.notices).toEqual([]);
  });
  it('tells of scripts not run and scripts that failed, each once', () => {
    const answer = { interactive: true, model: model([], { unsupportedScripts: 3, scriptErrors: [{ scriptId: 'x', kind: 'threw' }] }) };
    const first = xfaCommitNotices(answer, NO_XFA_NOTICES, details);
    expect(first.notices).toEqual([
      { code: 'XFA_SCRIPTS_NOT_RUN', titleKey: 'fallbacks.xfaScriptsNotRunTitle', messageKey: 'fallbacks.xfaScriptsNotRunMessage', params: { count: 3 } },
      { code: 'XFA_SCRIPTS_FAILED', titleKey: 'fallbacks.xfaScriptsFailedTitle', messageKey: 'fallbacks.xfaScriptsFailedMessage', params: { details: 'd' } },
    ]);
    expect(xfaCommitNotices(answer, first.flags, details).notices).toEqual([]);
    expect(xfaCommitNotices({ interactive: true, model: model([]) }, NO_XFA_NOTICES, details).notices).toEqual([]);
  });
});

describe('xfaCommitLine', () => {
  const answer = { interactive: true, scriptsExecuted: 2, pageCountBefore: 1, pageCountAfter: 1, presenceChanges: [], model: model([]) };
  it('is written only when presence or the page count changed', () => {
    expect(xfaCommitLine('a', answer)).toBeNull();
    expect(xfaCommitLine('a', { ...answer, pageCountAfter: 2, presenceChanges: [{ name: 'b', before: 'visible', after: 'hidden' }] })).toBe(
      '[Folivane] XFA commit a interactive=true scriptsExecuted=2 pages 1 → 2; b: visible → hidden',
    );
  });
});

describe('multiple-selection lists', () => {
  const list = field('colours', {
    fieldType: 'dropdown',
    multiSelect: true,
    options: [
      { display: 'Red', save: 'r' },
      { display: 'Green', save: 'g' },
      { display: 'Blue', save: 'b' },
    ],
  });
  it.each([
    ['two lines', 'r\nb', ['r', 'b']],
    ['empty lines left out', '\ng\n\n', ['g']],
    ['nothing chosen', '', []],
    ['a check box state', true, []],
  ] as const)('the items a value chooses: %s', (_name, value, chosen) => {
    expect(xfaChosenItems(value)).toEqual(chosen);
  });
  it('writes the chosen save texts in the order of the items, each once', () => {
    expect(xfaValueOfChosen(list, ['b', 'r', 'b'])).toBe('r\nb');
    expect(xfaValueOfChosen(list, [])).toBe('');
    expect(xfaValueOfChosen(list, ['x'])).toBe('');
  });
});
