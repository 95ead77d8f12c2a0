import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { acroFormField, acroWidget } from '../testing/formFields';
import type { AcroFormField } from './acroForm';
import { useAcroFormFill } from './useAcroFormFill';
import { fillWarningText } from './fillWarnings';

// Each write waits for the test to answer it, as a write waits for the core.
const core = vi.hoisted(() => ({
  model: [] as unknown[],
  writes: [] as Array<{ request: { name: string }; answer(report: unknown): void; fail(): void }>,
}));
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn((command: string, args: { request: { name: string } }) => {
    if (command === 'get_form_model') return Promise.resolve(core.model);
    return new Promise((resolve, reject) => core.writes.push({ request: args.request, answer: resolve, fail: () => reject(new Error('refused')) }));
  }),
}));

const box = (page: number | null) => acroWidget([10, 10, 110, 30], { pageIndex: page });
const check = (name: string, pages: Array<number | null>): AcroFormField =>
  acroFormField({ name, kind: { type: 'checkbox', on_state: 'Yes', checked: false }, widgets: pages.map(box) });
// "copy" is shown on pages 1 and 3, "total" (a calculation of the others) on
// page 4, "other" on page 6; "loose" has a widget the core placed on no page;
// "shared" is filled on page 7 and drawn on pages 8 and 9 too (pages that
// share one annotation array).
const fields = [
  check('copy', [3, 1]),
  acroFormField({ name: 'total', widgets: [box(4)] }),
  check('other', [6]),
  check('loose', [null]),
  acroFormField({ name: 'shared', kind: { type: 'checkbox', on_state: 'Yes', checked: false }, widgets: [acroWidget([10, 10, 110, 30], { pageIndex: 7, otherPages: [9, 8] })] }),
];
const updated = (...names: string[]) => ({ updated: names.map((name) => ({ name, value: '1' })), failed: [] });

async function formFill() {
  const onPagesChanged = vi.fn();
  const hook = renderHook(() => useAcroFormFill({ documentId: 'doc_1', enabled: true, revision: 0, onEdited: () => undefined, onPagesChanged, goToPage: () => undefined }));
  await waitFor(() => expect(hook.result.current.loaded).toBe(true));
  return { hook, onPagesChanged };
}

const answered = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
// The write the core got `i`-th (a queued write goes out once the one before it is answered).
async function write(i: number) {
  await waitFor(() => expect(core.writes.length).toBeGreaterThan(i));
  return core.writes[i];
}

beforeEach(() => {
  core.model = fields;
  core.writes = [];
});

describe('the pages a fill draws anew', () => {
  test.each([
    { what: 'a box shown on two pages: both', name: 'copy', report: updated(), pages: [1, 3] },
    { what: 'with a calculated total elsewhere: its page too', name: 'copy', report: updated('total'), pages: [1, 3, 4] },
    { what: 'a calculation of a field on the same page: that page once', name: 'other', report: updated('other'), pages: [6] },
    { what: 'a report naming no known field: the written one only', name: 'other', report: updated('gone'), pages: [6] },
    { what: 'a widget other pages draw too: those pages as well', name: 'shared', report: updated(), pages: [7, 8, 9] },
  ])('$what', async ({ name, report, pages }) => {
    const { hook, onPagesChanged } = await formFill();
    act(() => hook.result.current.commit(name, true));
    expect(onPagesChanged).not.toHaveBeenCalled();
    (await write(0)).answer(report);
    await answered();
    expect(onPagesChanged.mock.calls).toEqual([[pages]]);
  });

  test('typing tells nothing until the text is committed', async () => {
    const { hook, onPagesChanged } = await formFill();
    act(() => hook.result.current.setShown('total', 'A'));
    act(() => hook.result.current.setShown('total', 'Ab'));
    await answered();
    expect(core.writes).toHaveLength(0);
    expect(onPagesChanged).not.toHaveBeenCalled();
    act(() => hook.result.current.commit('total', 'Ab'));
    (await write(0)).answer(updated());
    await answered();
    expect(onPagesChanged.mock.calls).toEqual([[[4]]]);
  });

  test('writes queued one behind another are told once, when the last is answered, a refused one included', async () => {
    const { hook, onPagesChanged } = await formFill();
    act(() => {
      hook.result.current.commit('copy', true);
      hook.result.current.commit('other', true);
      hook.result.current.commit('copy', false);
    });
    (await write(0)).answer(updated());
    await answered();
    (await write(1)).answer(updated('total'));
    await answered();
    expect(onPagesChanged).not.toHaveBeenCalled();
    (await write(2)).fail();
    await answered();
    expect(onPagesChanged.mock.calls).toEqual([[[1, 3, 4, 6]]]);
  });

  test('a refused write, or one of a field on no page, redraws no page (nor every page)', async () => {
    const { hook, onPagesChanged } = await formFill();
    act(() => hook.result.current.commit('copy', true));
    (await write(0)).fail();
    await answered();
    act(() => hook.result.current.commit('loose', true));
    (await write(1)).answer(updated());
    await answered();
    expect(onPagesChanged).not.toHaveBeenCalled();
  });
});

// A fill drawn in a stand-in for the field's font says so once per field and
// code, in the interface's words, however often the field is filled again.
describe('what a fill tells beside its success', () => {
  const standIn = (field: string) => ({
    ...updated(),
    warnings: [{ code: 'form-font-unusable', message: 'The font X of field ...', params: { field, font: 'ABCDEF+ArialMT', face: 'Helvetica' } }],
  });

  // The shell toasts shown while `run` goes on.
  const toastsDuring = async (run: () => Promise<void>) => {
    const toasts: string[] = [];
    const onToast = (e: Event) => toasts.push((e as CustomEvent<string>).detail);
    window.addEventListener('folivane:shell-toast', onToast);
    try {
      await run();
    } finally {
      window.removeEventListener('folivane:shell-toast', onToast);
    }
    return toasts;
  };

  test('a stand-in is told once per field, and a field of its own again', async () => {
    const toasts = await toastsDuring(async () => {
      const { hook } = await formFill();
      act(() => hook.result.current.commit('total', 'a'));
      (await write(0)).answer(standIn('total'));
      await answered();
      act(() => hook.result.current.commit('total', 'ab'));
      (await write(1)).answer(standIn('total'));
      await answered();
      act(() => hook.result.current.commit('copy', true));
      (await write(2)).answer(updated());
      await answered();
      act(() => hook.result.current.commit('other', true));
      (await write(3)).answer(standIn('other'));
      await answered();
    });
    expect(toasts).toEqual([
      'The font ABCDEF+ArialMT of the field total cannot draw new text: the value is drawn in Helvetica.',
      'The font ABCDEF+ArialMT of the field other cannot draw new text: the value is drawn in Helvetica.',
    ]);
  });

  test('a calculated field drawn in a stand-in is told once for that field, whichever fill sets it off', async () => {
    const toasts = await toastsDuring(async () => {
      const { hook } = await formFill();
      const fills: Array<[string, boolean | string]> = [
        ['copy', true],
        ['other', true],
        ['total', 'x'],
      ];
      for (const [i, [name, value]] of fills.entries()) {
        act(() => hook.result.current.commit(name, value));
        // Each fill's calculation writes "total" anew; the fill of "other" tells its own word too.
        const report = standIn('total');
        if (name === 'other') report.warnings.push({ ...standIn('other').warnings[0] });
        (await write(i)).answer({ ...report, updated: [{ name: 'total', value: '1' }] });
        await answered();
      }
    });
    expect(toasts).toEqual([
      'The font ABCDEF+ArialMT of the field total cannot draw new text: the value is drawn in Helvetica.',
      'The font ABCDEF+ArialMT of the field other cannot draw new text: the value is drawn in Helvetica.',
    ]);
  });

  test("a grant's run tells its calculated fields' stand-ins once, and a later fill of them tells them no more", async () => {
    const toasts = await toastsDuring(async () => {
      const { hook } = await formFill();
      act(() => hook.result.current.tellRunWarnings([...standIn('total').warnings, ...standIn('other').warnings]));
      // A run again (the scripts granted afresh) tells the same.
      act(() => hook.result.current.tellRunWarnings(standIn('total').warnings));
      act(() => hook.result.current.commit('total', 'x'));
      (await write(0)).answer(standIn('total'));
      await answered();
      act(() => hook.result.current.commit('copy', true));
      (await write(1)).answer({ ...standIn('other'), updated: [{ name: 'other', value: '1' }] });
      await answered();
    });
    expect(toasts).toEqual([
      'The font ABCDEF+ArialMT of the field total cannot draw new text: the value is drawn in Helvetica.',
      'The font ABCDEF+ArialMT of the field other cannot draw new text: the value is drawn in Helvetica.',
    ]);
  });

  test('a symbol font showing typed characters as its own symbols is told in the interface words', () => {
    const told = { code: 'form-font-draws-symbols', message: 'The font Symbol of field ...', params: { field: 'sym', font: 'Symbol', face: 'Symbol' } };
    expect(fillWarningText(told)).toBe('The font Symbol of the field sym does not have some of the characters typed: it shows them as its own symbols.');
    // A code the front end does not know keeps the core's English message.
    expect(fillWarningText({ ...told, code: 'form-font-other' })).toBe('The font Symbol of field ...');
  });
});
