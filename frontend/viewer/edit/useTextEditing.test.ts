import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures, type AppError } from '../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { buildTextStructure, type PageSpan, type TextParagraph } from '../text/structure';
import { spanTarget } from '../text/targeting';
import { changeInterfaceLanguage } from '../../i18n';
import { buildRejection, editability, supportClass } from './editability';
import { useTextEditing } from './useTextEditing';

const measure = (t: string, s: number) => t.length * s * 0.5;
const span = (text: string, x: number, y: number, extra: Partial<PageSpan> = {}): PageSpan => ({
  text,
  rect: { x, y, width: 300, height: 12 },
  fontSize: 12,
  fontName: 'Helvetica',
  color: [0, 0, 0],
  ...extra,
});

const oneLine = () => {
  const s = buildTextStructure([span('Total due', 72, 700)], 0, null, measure);
  return spanTarget(s.lines[0].spans[0], s.lines[0]);
};
const threeLines = () => buildTextStructure([span('first line', 72, 700), span('second line', 72, 686), span('third line', 72, 672)], 0, null, measure).paragraphs[0];
const mixedLine = (): TextParagraph => {
  const s = buildTextStructure([span('plain', 72, 700, { rect: { x: 72, y: 700, width: 30, height: 12 } }), span('bold', 104, 700, { isBold: true, rect: { x: 104, y: 700, width: 30, height: 12 } })], 0, null, measure);
  return { ...s.paragraphs[0] };
};

let fake: FakeIpc;
let notices: AppError[];
let unsubscribe: () => void;
const replaced = { replaced: true, reason: null, detail: null, font_substituted: false, usage_rights_invalidated: false };

beforeEach(() => {
  fake = installFakeIpc({
    begin_edit_group: () => null,
    end_edit_group: () => null,
    replace_text_span: () => replaced,
    replace_text_paragraph: () => replaced,
    set_text_run_style: () => ({ styled: true }),
    format_text_span: () => ({ formatted: true }),
  });
  notices = [];
  unsubscribe = subscribeCommandFailures((e) => notices.push(e));
});
afterEach(() => {
  unsubscribe();
  fake.remove();
});

function setup(mode = 'edit') {
  const onCommitted = vi.fn();
  const hook = renderHook(() => useTextEditing({ documentId: 'd', pageIndex: 0, mode, annotationToolActive: false, requestEditMode: () => undefined, onCommitted }));
  return { hook, onCommitted };
}
const sent = () => fake.calls.filter((c) => c.name !== 'frontend_log' && c.name !== 'perf_mark').map((c) => c.name);

// Bold pressed in an editor that is open on the page; the editor element to
// remove afterwards.
function pressBold(hook: ReturnType<typeof setup>['hook']): HTMLElement {
  const editor = document.createElement('div');
  editor.contentEditable = 'true';
  document.body.append(editor);
  hook.result.current.editorRef.current = editor;
  document.execCommand = vi.fn(() => true);
  document.queryCommandState = vi.fn((c: string) => c === 'bold');
  act(() => hook.result.current.handleFormatCommand('bold'));
  return editor;
}

describe('committing an edit', () => {
  it('a one-line span sends its raw text and rectangle inside one "edit-text" group', async () => {
    const { hook, onCommitted } = setup();
    const target = oneLine();
    act(() => hook.result.current.handleEditEntry(target));
    expect(hook.result.current.editingTextTargetId).toBe(target.id);
    await act(() => hook.result.current.handleDraftCommit('Total paid'));
    expect(sent()).toEqual(['begin_edit_group', 'replace_text_span', 'end_edit_group']);
    expect(fake.calls.find((c) => c.name === 'begin_edit_group')!.args).toEqual({ label: 'edit-text' });
    expect(fake.calls.find((c) => c.name === 'replace_text_span')!.args.request).toEqual({
      page_index: 0,
      original_text: 'Total due',
      replacement_text: 'Total paid',
      anchor: target.rect,
    });
    expect(onCommitted).toHaveBeenCalledWith(0);
    expect(hook.result.current.editingTextTargetId).toBeNull();
  });

  it('a three-line paragraph goes through replace_text_paragraph with three lines', async () => {
    const { hook } = setup();
    const target = threeLines();
    expect(target.lines).toHaveLength(3);
    act(() => hook.result.current.handleEditEntry(target));
    await act(() => hook.result.current.handleDraftCommit('one new text'));
    const request = fake.calls.find((c) => c.name === 'replace_text_paragraph')!.args.request as { lines: { text: string }[] };
    expect(request.lines.map((l) => l.text)).toEqual(['first line', 'second line', 'third line']);
  });

  it('text and bold changed together: the replacement, then the style addressed with the new text', async () => {
    const { hook } = setup();
    act(() => hook.result.current.handleEditEntry(oneLine()));
    const editor = pressBold(hook);
    await act(() => hook.result.current.handleDraftCommit('Total paid'));
    expect(sent()).toEqual(['begin_edit_group', 'replace_text_span', 'set_text_run_style', 'end_edit_group']);
    expect(fake.calls.find((c) => c.name === 'set_text_run_style')!.args.request).toEqual({ page_index: 0, original_text: 'Total paid', bold: true, italic: null });
    editor.remove();
  });

  it('a style refused after the new text went through takes the whole step back and keeps the editor open', async () => {
    fake.remove();
    fake = installFakeIpc({
      begin_edit_group: () => null,
      end_edit_group: () => null,
      replace_text_span: () => replaced,
      set_text_run_style: () => ({ styled: false }),
      undo_document: () => null,
    });
    const { hook, onCommitted } = setup();
    const target = oneLine();
    act(() => hook.result.current.handleEditEntry(target));
    const editor = pressBold(hook);
    await act(() => hook.result.current.handleDraftCommit('Total paid'));
    expect(sent()).toEqual(['begin_edit_group', 'replace_text_span', 'set_text_run_style', 'end_edit_group', 'undo_document']);
    expect(notices.map((n) => n.message)).toEqual(['The style could not be applied. Nothing was changed.']);
    expect(onCommitted).not.toHaveBeenCalled();
    expect(hook.result.current.editingTextTargetId).toBe(target.id);
    editor.remove();
  });

  it.each([
    { name: 'the same text sends nothing', text: 'Total due', calls: [], open: false, notice: null },
    { name: 'empty text is refused and the editor stays', text: '  ', calls: [], open: true, notice: 'The replacement text must not be empty. Use the redaction tool to remove content.' },
  ])('$name', async ({ text, calls, open, notice }) => {
    const { hook } = setup();
    act(() => hook.result.current.handleEditEntry(oneLine()));
    await act(() => hook.result.current.handleDraftCommit(text));
    expect(sent()).toEqual(calls);
    expect(hook.result.current.editingTextTargetId !== null).toBe(open);
    expect(notices.map((n) => n.message)).toEqual(notice ? [notice] : []);
  });

  it.each([
    { answer: { replaced: false, reason: 'document-signed', detail: null }, code: 'document-signed', explanation: "Changing the text would break the document's signature." },
    {
      answer: { replaced: false, reason: 'xyz', detail: null },
      code: 'xyz',
      explanation: 'The text could not be changed because of an internal error. Try again. Reason reported by the PDF engine: xyz',
    },
  ])('a refusal "$code" shows the banner texts, keeps the editor open and still closes the group', async ({ answer, code, explanation }) => {
    fake.handlers.replace_text_span = () => answer;
    const { hook, onCommitted } = setup();
    act(() => hook.result.current.handleEditEntry(oneLine()));
    await act(() => hook.result.current.handleDraftCommit('Total paid'));
    expect(hook.result.current.textMutationRejection).toMatchObject({ code, explanation });
    expect(hook.result.current.editingTextTargetId).not.toBeNull();
    expect(sent()).toEqual(['begin_edit_group', 'replace_text_span', 'end_edit_group']);
    expect(onCommitted).not.toHaveBeenCalled();
    act(() => hook.result.current.dismissTextMutationRejection());
    expect(hook.result.current.textMutationRejection).toBeNull();
  });

  it('a failed command becomes an internal error with its message as detail', async () => {
    fake.handlers.replace_text_span = () => reject('content stream unreadable');
    const { hook } = setup();
    act(() => hook.result.current.handleEditEntry(oneLine()));
    await act(() => hook.result.current.handleDraftCommit('Total paid'));
    expect(hook.result.current.textMutationRejection).toMatchObject({ code: 'internal-error', detail: 'content stream unreadable' });
  });

  it.each([
    // The spans hold right-to-left text as its glyphs are drawn, from the left.
    { name: 'an Arabic span', target: () => { const s = buildTextStructure([span('يبيرجت صن', 72, 700)], 0, null, measure); return spanTarget(s.lines[0].spans[0], s.lines[0]); }, shown: 'نص تجريبي' },
    { name: 'a Hebrew paragraph, line by line', target: () => buildTextStructure([span('ןושאר וק', 72, 700), span('ינש וק', 72, 686), span('ישילש וק', 72, 672)], 0, null, measure).paragraphs[0], shown: 'קו ראשון קו שני קו שלישי' },
  ])('the editor opens $name in reading order; the same text sends nothing', async ({ target, shown }) => {
    const { hook } = setup();
    act(() => hook.result.current.handleEditEntry(target()));
    expect(hook.result.current.textDraft).toBe(shown);
    await act(() => hook.result.current.handleDraftCommit(shown));
    expect(sent()).toEqual([]);
    expect(hook.result.current.editingTextTargetId).toBeNull();
  });

  it('a line of two differently styled spans is refused with the multi-span explanation', () => {
    const { hook } = setup();
    act(() => hook.result.current.handleEditEntry(mixedLine()));
    expect(hook.result.current.editingTextTargetId).toBeNull();
    expect(notices.map((n) => n.message)).toEqual(['This line of text has several segments with different fonts or styles. Only single text segments are editable for now.']);
    expect(notices[0]).toMatchObject({ title: 'Text edit failed', source: 'text_edit', code: 'PERMISSION_DENIED' });
  });
});

describe('editability', () => {
  it.each([
    ['edit', true, 'annotation-tool-active'],
    ['read', false, 'protected-mode'],
    ['edit', false, 'editable'],
  ] as const)('mode %s, tool %s -> %s', (mode, tool, status) => expect(editability(oneLine(), mode, tool)).toBe(status));

  it('classes targets by their lines', () => {
    expect(supportClass(oneLine())).toEqual({ writable: true, kind: 'single-span-digital' });
    expect(supportClass(threeLines())).toEqual({ writable: true, kind: 'multi-line-digital' });
    expect(supportClass(mixedLine())).toMatchObject({ writable: false, reason: 'multi-span-unsupported' });
  });

  it('known codes keep their own texts and actionability', () => {
    expect(buildRejection('replacement-too-long', null, 'x')).toMatchObject({ actionable: true, tooltip: 'The new text is too long', detail: null });
    expect(buildRejection('document-signed', 'signed by A', 'x').explanation).toBe(
      "Changing the text would break the document's signature. Reason reported by the PDF engine: signed by A",
    );
  });

  it("in a right-to-left interface the engine's English reason is isolated from the sentence around it", async () => {
    await changeInterfaceLanguage('ar');
    try {
      const { explanation } = buildRejection('replacement-too-long', 'The replacement is 3 pt wider (up to 15 % more is squeezed in).', 'x');
      expect(explanation).toContain('\u2068The replacement is 3 pt wider (up to 15 % more is squeezed in).\u2069');
      expect(explanation).not.toContain('The new text does not fit');
    } finally {
      await changeInterfaceLanguage('en');
    }
  });
});
