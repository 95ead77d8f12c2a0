import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls: [string, Record<string, unknown>][] = [];
let policy: unknown = null;
let status = { total: 1, javascript: 0, acroform: 1, formcalc: 0, allowed: false, contentHash: 'h1' };
let grantFails = false;

vi.mock('../../../engine/bridge', () => {
  const answer = async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    if (name === 'get_form_scripts_policy') {
      if (policy instanceof Error) throw policy;
      return policy;
    }
    if (name === 'get_form_scripts') return status;
    if (name === 'set_form_scripts_allowed') {
      if (grantFails) throw new Error('grant failed');
      status = { ...status, allowed: true };
      return { status, report: { ran: true, fieldsChanged: 1, failed: [] } };
    }
    return null;
  };
  return { invokeCommand: vi.fn(answer), invokeQuietly: vi.fn(answer) };
});

const consent = await import('./consent');
const { useScriptConsent } = await import('./useScriptConsent');
const { calculationState, choiceFor, decideScripts, detailText, organisationMode, recordChoice, resetConsentForTests } = consent;

const s = (total: number, javascript: number, acroform: number, formcalc: number, allowed = false, contentHash = 'h') => ({
  total,
  javascript,
  acroform,
  formcalc,
  allowed,
  contentHash,
});

describe('the pure rules', () => {
  test('the detail text names the languages with a count', () => {
    const cases: [ReturnType<typeof s>, string][] = [
      [s(3, 1, 1, 1), 'Scripts found: 3. JavaScript 2, FormCalc 1'],
      [s(2, 1, 1, 0), 'Scripts found: 2. JavaScript 2'],
      [s(1, 0, 0, 1), 'Scripts found: 1. FormCalc 1'],
    ];
    for (const [status, text] of cases) expect(detailText(`Scripts found: ${status.total}.`, status)).toBe(text);
  });

  test('decideScripts', () => {
    const cases: [ReturnType<typeof s> | null, 'ask' | 'always' | 'never', 'run' | 'skip' | null, string][] = [
      [null, 'always', null, 'none'],
      [s(0, 0, 0, 0), 'always', null, 'none'],
      [s(1, 0, 1, 0, true), 'ask', null, 'none'],
      [s(1, 0, 1, 0), 'never', 'run', 'blocked'],
      [s(1, 0, 1, 0), 'always', 'skip', 'run'],
      [s(1, 0, 1, 0), 'ask', 'run', 'run'],
      [s(1, 0, 1, 0), 'ask', 'skip', 'blocked'],
      [s(1, 0, 1, 0), 'ask', null, 'ask'],
    ];
    for (const [status, mode, choice, decision] of cases) expect(decideScripts(status, mode, choice)).toBe(decision);
  });

  test('calculationState: the first rule that matches wins', () => {
    const ran = { ran: true, fieldsChanged: 1, failed: [] };
    const cases: [Parameters<typeof calculationState>, ReturnType<typeof calculationState>][] = [
      [[null, null, 3], { kind: 'none' }],
      [[s(0, 0, 0, 0, true), ran, 3], { kind: 'none' }],
      [[s(1, 0, 1, 0, false), ran, 3], { kind: 'blocked' }],
      [[s(1, 0, 1, 0, true), { ran: true, fieldsChanged: 0, failed: [{ name: 'T', message: 'm' }] }, 2], { kind: 'failed', count: 3 }],
      [[s(1, 0, 1, 0, true), { ran: false, fieldsChanged: 0, failed: [] }, 0], { kind: 'unsupported' }],
      [[s(1, 0, 1, 0, true), ran, 0], { kind: 'running' }],
      [[s(1, 0, 1, 0, true), null, 0], { kind: 'running' }],
      // A calculation stopped for running too long is named before the count.
      [[s(1, 0, 1, 0, true), ran, 2, ['Total']], { kind: 'stopped', names: ['Total'] }],
      [[s(1, 0, 1, 0, false), ran, 0, ['Total']], { kind: 'blocked' }],
    ];
    for (const [args, state] of cases) expect(calculationState(...args)).toEqual(state);
  });

  test('the organisation setting pins only a mode, and is never written', () => {
    const cases: [string | null, string | null][] = [
      ['{"policies":{"formScripts":"always"}}', 'always'],
      ['{"policies":{"formScripts":"never"}}', 'never'],
      ['not json', null],
      ['{"policies":7}', null],
      ['{"policies":{"formScripts":"sometimes"}}', null],
      ['[1]', null],
      [null, null],
    ];
    for (const [raw, mode] of cases) {
      if (raw === null) localStorage.removeItem(consent.ORGANISATION_KEY);
      else localStorage.setItem(consent.ORGANISATION_KEY, raw);
      const before = localStorage.getItem(consent.ORGANISATION_KEY);
      expect(organisationMode()).toBe(mode);
      expect(localStorage.getItem(consent.ORGANISATION_KEY)).toBe(before);
    }
    localStorage.removeItem(consent.ORGANISATION_KEY);
  });

  test('an empty content hash is never recorded nor matched', () => {
    resetConsentForTests();
    recordChoice('', 'run');
    expect(choiceFor('')).toBeNull();
    recordChoice('abc', 'skip');
    expect(choiceFor('abc')).toBe('skip');
  });
});

describe('useScriptConsent', () => {
  beforeEach(() => {
    calls.length = 0;
    policy = null;
    grantFails = false;
    status = { total: 1, javascript: 0, acroform: 1, formcalc: 0, allowed: false, contentHash: 'h1' };
    resetConsentForTests();
  });
  afterEach(() => vi.restoreAllMocks());

  const setup = (userMode: 'ask' | 'always' | 'never' = 'ask', documentId = 'doc') => {
    const ran = vi.fn();
    const setUserMode = vi.fn();
    const hook = renderHook(
      (props: { documentId: string | null; userMode: 'ask' | 'always' | 'never' }) =>
        useScriptConsent({ documentId: props.documentId, desktop: true, userMode: props.userMode, onRan: ran, setUserMode }),
      { initialProps: { documentId, userMode } },
    );
    return { ...hook, ran, setUserMode };
  };
  const granted = () => calls.filter(([name]) => name === 'set_form_scripts_allowed').length;

  test('asks, and a run records the choice only once it succeeded', async () => {
    const { result, ran } = setup();
    await waitFor(() => expect(result.current.asking).toBe(true));
    grantFails = true;
    await act(() => result.current.runOnce());
    expect(result.current.asking).toBe(true);
    expect(result.current.status?.allowed).toBe(false);
    expect(choiceFor('h1')).toBeNull();
    grantFails = false;
    await act(() => result.current.runOnce());
    expect(result.current.asking).toBe(false);
    expect(ran).toHaveBeenCalledTimes(1);
    expect(choiceFor('h1')).toBe('run');
  });

  test('"Always run scripts" sets the user setting once the run is done, not after a failed one', async () => {
    const { result, setUserMode } = setup();
    await waitFor(() => expect(result.current.asking).toBe(true));
    grantFails = true;
    await act(() => result.current.runAlways());
    expect(setUserMode).not.toHaveBeenCalled();
    grantFails = false;
    await act(() => result.current.runAlways());
    expect(setUserMode).toHaveBeenCalledWith('always');
    expect(choiceFor('h1')).toBeNull();
  });

  test('"Don\'t run" keeps the document blocked when it is opened again', async () => {
    const first = setup();
    await waitFor(() => expect(first.result.current.asking).toBe(true));
    act(() => first.result.current.dontRun());
    expect(first.result.current.asking).toBe(false);
    first.rerender({ documentId: 'doc-again', userMode: 'ask' });
    await waitFor(() => expect(first.result.current.status).not.toBeNull());
    expect(first.result.current.asking).toBe(false);
    expect(granted()).toBe(0);
  });

  test('"always" runs without asking; the managed "never" blocks and is read once', async () => {
    const { result } = setup('always');
    await waitFor(() => expect(granted()).toBe(1));
    expect(result.current.asking).toBe(false);

    resetConsentForTests();
    calls.length = 0;
    policy = 'never';
    status = { ...status, allowed: false, contentHash: 'h2' };
    const pinned = setup('always', 'other');
    await waitFor(() => expect(pinned.result.current.pinned).toBe('never'));
    await waitFor(() => expect(pinned.result.current.status).not.toBeNull());
    expect(granted()).toBe(0);
    expect(pinned.result.current.asking).toBe(false);
    pinned.rerender({ documentId: 'third', userMode: 'ask' });
    await waitFor(() => expect(calls.filter(([n]) => n === 'get_form_scripts').length).toBeGreaterThan(1));
    expect(calls.filter(([n]) => n === 'get_form_scripts_policy').length).toBe(1);
  });

  test('an unreadable policy is logged and pins nothing', async () => {
    policy = new Error('no');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { result } = setup();
    await waitFor(() => expect(result.current.asking).toBe(true));
    expect(warn).toHaveBeenCalledWith('[Folivane] form scripts policy unreadable');
    expect(result.current.pinned).toBeNull();
  });

  test('a document without scripts keeps no status', async () => {
    status = { ...status, total: 0, acroform: 0 };
    const { result } = setup();
    await waitFor(() => expect(calls.some(([n]) => n === 'get_form_scripts')).toBe(true));
    expect(result.current.status).toBeNull();
    expect(result.current.asking).toBe(false);
  });
});
