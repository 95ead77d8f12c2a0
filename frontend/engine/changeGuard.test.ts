import { afterEach, describe, expect, it } from 'vitest';
import { invokeCommand } from './bridge';
import { CHANGE_DECLINED, resetChangeGuardForTests, setChangeGuard, setChangeGuardHost, type GuardKind } from './changeGuard';
import { installFakeIpc, type FakeIpc } from './testing/fakeIpc';

let fake: FakeIpc | null = null;
afterEach(() => {
  fake?.remove();
  resetChangeGuardForTests();
});

describe('the first change of a signed document', () => {
  it('waits for one question, however many changes arrive; reads never ask', async () => {
    fake = installFakeIpc({ set_form_value: () => ({ updated: [], failed: [] }), get_form_model: () => [], add_comment_annotation: () => null });
    const asked: GuardKind[] = [];
    let answer: (yes: boolean) => void = () => undefined;
    setChangeGuardHost((kind) => {
      asked.push(kind);
      return new Promise((resolve) => (answer = resolve));
    });
    setChangeGuard('d1', { signed: true, usageRights: true });
    await invokeCommand('get_form_model');
    const first = invokeCommand('set_form_value', { request: {} });
    const second = invokeCommand('add_comment_annotation', {});
    await Promise.resolve();
    expect(fake.calls.map((c) => c.name)).toEqual(['get_form_model']);
    answer(true);
    await Promise.all([first, second]);
    expect(asked).toEqual(['signed']);
    // Agreed for this document: later changes go ahead without a question.
    await invokeCommand('set_form_value', { request: {} });
    expect(asked).toEqual(['signed']);
  });

  it('a no leaves the document as it is; another document is asked afresh; an ordinary one never', async () => {
    fake = installFakeIpc({ flatten_form: () => ({ pages: [] }) });
    const asked: GuardKind[] = [];
    setChangeGuardHost(async (kind) => (asked.push(kind), false));
    setChangeGuard('d1', { signed: false, usageRights: true });
    await expect(invokeCommand('flatten_form')).rejects.toBe(CHANGE_DECLINED);
    expect(fake.calls.filter((c) => c.name === 'flatten_form')).toEqual([]);
    setChangeGuard('d2', { signed: false, usageRights: false });
    await invokeCommand('flatten_form');
    expect(asked).toEqual(['usageRights']);
  });
});
