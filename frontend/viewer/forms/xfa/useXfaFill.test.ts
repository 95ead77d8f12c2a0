import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures, type AppError } from '../../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../../engine/testing/fakeIpc';
import { useXfaFill } from './useXfaFill';
import type { XfaField, XfaFormModel } from './xfaForm';
import { xfaFormField } from '../../testing/formFields';

let fake: FakeIpc | null = null;
let unsubscribe: (() => void) | null = null;
afterEach(() => {
  fake?.remove();
  fake = null;
  unsubscribe?.();
  document.body.innerHTML = '';
});

const field = (name: string, value: string, over: Partial<XfaField> = {}): XfaField => xfaFormField({ name, somPath: name, value, ...over });
const model = (fields: XfaField[], pageCount = 1): XfaFormModel => ({ fields, pageCount, unsupportedScripts: 0, scriptErrors: [] });
const answer = (m: XfaFormModel, over: Record<string, unknown> = {}) => ({ interactive: false, scriptsExecuted: 0, pageCountBefore: 1, pageCountAfter: 1, presenceChanges: [], model: m, ...over });

function setup(handlers: Parameters<typeof installFakeIpc>[0]) {
  fake = installFakeIpc(handlers);
  const notices: AppError[] = [];
  unsubscribe = subscribeCommandFailures((e) => notices.push(e));
  const input = { onEdited: vi.fn(), goToPage: vi.fn(), refreshPages: vi.fn(), onPageCountChanged: vi.fn() };
  const hook = renderHook(() => useXfaFill({ documentId: 'd1', enabled: true, ...input }));
  const calls = (name: string) => fake!.calls.filter((c) => c.name === name);
  return { hook, notices, input, calls };
}

describe('useXfaFill', () => {
  it('drops a load that started while a write was in flight, and takes the write answer', async () => {
    let release: (() => void) | null = null;
    let loads = 0;
    const { hook, calls } = setup({
      xfa_form_model: () => (++loads === 1 ? model([field('a', 'stored'), field('b', 'b0')]) : model([field('a', 'stale'), field('b', 'stale')])),
      commit_xfa_field_value: () => new Promise((resolve) => (release = () => resolve(answer(model([field('a', 'typed'), field('b', 'script')]))))),
    });
    await waitFor(() => expect(hook.result.current.shown).toEqual({ a: 'stored', b: 'b0' }));
    act(() => hook.result.current.commit('a', 'typed'));
    act(() => hook.result.current.reload());
    await waitFor(() => expect(calls('xfa_form_model')).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(hook.result.current.shown).toEqual({ a: 'typed', b: 'b0' });
    await act(async () => release!());
    await waitFor(() => expect(hook.result.current.shown).toEqual({ a: 'typed', b: 'script' }));
    expect(calls('commit_xfa_field_value').map((c) => c.args)).toEqual([{ request: { kind: 'text', name: 'a', value: 'typed' } }]);
  });

  // The earlier write answered with the form as the core held it then (the
  // radio group as it was), or refused and the form read again before the
  // later write reached the core.
  it.each(['answered', 'refused'] as const)('keeps a value chosen while an earlier write is %s', async (outcome) => {
    const held: Record<string, string> = { a: '', pay: 'cash' };
    const now = () => model([field('a', held.a), field('pay', held.pay)]);
    const releases: Array<() => void> = [];
    const { hook } = setup({
      xfa_form_model: now,
      commit_xfa_field_value: (args) => {
        const r = args.request as { name: string; value?: string; export?: string };
        const refuse = outcome === 'refused' && r.name === 'a';
        if (!refuse) held[r.name] = r.value ?? r.export ?? '';
        const told = now();
        return new Promise((resolve, fail) => releases.push(() => (refuse ? fail('XFA_FIELD_REJECTED: a : no ') : resolve(answer(told)))));
      },
    });
    await waitFor(() => expect(hook.result.current.shown).toEqual({ a: '', pay: 'cash' }));
    act(() => hook.result.current.commit('a', 'typed'));
    await waitFor(() => expect(releases).toHaveLength(1));
    act(() => hook.result.current.commit('pay', 'card'));
    await act(async () => releases[0]());
    await waitFor(() => expect(releases).toHaveLength(2));
    const a = outcome === 'answered' ? 'typed' : '';
    expect(hook.result.current.shown).toEqual({ a, pay: 'card' });
    expect(hook.result.current.committedOf('pay')).toBe('card');
    await act(async () => releases[1]());
    await waitFor(() => expect(hook.result.current.shown).toEqual({ a, pay: 'card' }));
    expect(hook.result.current.committedOf('pay')).toBe('card');
  });

  it('empties the model and says so on the console when the load fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { hook } = setup({ xfa_form_model: () => reject('no XFA session') });
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[Folivane] xfa_form_model failed'));
    expect(hook.result.current.fields).toEqual([]);
    warn.mockRestore();
  });

  it('tells of a write without recalculation once per load, refreshes the pages and follows a page count change', async () => {
    const m = model([field('a', '')]);
    const { hook, notices, input } = setup({
      xfa_form_model: () => m,
      commit_xfa_field_value: (args) => {
        const value = (args.request as { value: string }).value;
        return answer(model([field('a', value)], value === 'grow' ? 2 : 1), value === 'grow' ? { pageCountAfter: 2 } : {});
      },
    });
    await waitFor(() => expect(hook.result.current.fields).toHaveLength(1));
    act(() => hook.result.current.commit('a', 'one'));
    act(() => hook.result.current.commit('a', 'two'));
    await waitFor(() => expect(input.refreshPages).toHaveBeenCalledTimes(2));
    expect(notices.map((n) => [n.code, n.source, n.severity, n.title])).toEqual([['XFA_PHASE1_STATIC_WRITE', 'xfa', 'warning', 'Form filled without recalculation']]);
    expect(input.onEdited).toHaveBeenCalledTimes(2);
    expect(input.onPageCountChanged).not.toHaveBeenCalled();
    act(() => hook.result.current.commit('a', 'grow'));
    await waitFor(() => expect(input.onPageCountChanged).toHaveBeenCalledTimes(1));
    expect(hook.result.current.pageCount).toBe(2);
    // A new load may tell again.
    act(() => hook.result.current.reload());
    await new Promise((r) => setTimeout(r, 20));
    act(() => hook.result.current.commit('a', 'three'));
    await waitFor(() => expect(notices).toHaveLength(2));
  });

  it('writes the text of the focused field before an answer hides it', async () => {
    const { hook, calls } = setup({
      xfa_form_model: () => model([field('a', ''), field('b', '')]),
      commit_xfa_field_value: (args) => {
        const r = args.request as { name: string; value: string };
        return answer(model([field('a', r.name === 'a' ? r.value : 'yes'), field('b', r.name === 'b' ? r.value : '', { hidden: r.name === 'a' })]));
      },
    });
    await waitFor(() => expect(hook.result.current.fields).toHaveLength(2));
    const control = document.createElement('input');
    control.setAttribute('data-form-name', 'b');
    document.body.append(control);
    control.focus();
    act(() => {
      hook.result.current.commit('a', 'yes');
      hook.result.current.setShown('b', 'half typed');
    });
    await waitFor(() => expect(calls('commit_xfa_field_value')).toHaveLength(2));
    expect(calls('commit_xfa_field_value')[1].args).toEqual({ request: { kind: 'text', name: 'b', value: 'half typed' } });
    await waitFor(() => expect(hook.result.current.committedOf('b')).toBe('half typed'));
  });

  it('shows one notice for a refused value and reads the form again', async () => {
    let loads = 0;
    const { hook, notices, calls } = setup({
      xfa_form_model: () => model([field('total', String(++loads))]),
      commit_xfa_field_value: () => reject('XFA_FIELD_REJECTED: total : must be a number '),
    });
    await waitFor(() => expect(hook.result.current.shown).toEqual({ total: '1' }));
    act(() => hook.result.current.commit('total', 'abc'));
    await waitFor(() => expect(hook.result.current.shown).toEqual({ total: '2' }));
    expect(calls('xfa_form_model')).toHaveLength(2);
    expect(notices.map((n) => [n.code, n.source, n.severity, n.title, n.message])).toEqual([
      ['XFA_FIELD_REJECTED', 'xfa', 'error', 'The form did not accept the value', 'The field “total” does not accept that value: must be a number'],
    ]);
  });

  it('shows the ordinary failure notice once for any other failure', async () => {
    const { hook, notices, calls } = setup({
      xfa_form_model: () => model([field('a', 'x')]),
      commit_xfa_field_value: () => reject('something else'),
    });
    await waitFor(() => expect(hook.result.current.fields).toHaveLength(1));
    act(() => hook.result.current.commit('a', 'y'));
    await waitFor(() => expect(calls('xfa_form_model')).toHaveLength(2));
    expect(notices.map((n) => [n.code, n.message])).toEqual([['COMMAND_FAILED', 'something else']]);
  });
});
