import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures, type AppError } from '../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { changeInterfaceLanguage } from '../../i18n';
import { chooseOcrLanguages, ocrReadiness, type OcrComponentStatus } from './ocrModel';
import { useOcr } from './useOcr';

let fake: FakeIpc | null = null;
const notices: AppError[] = [];
const stop = subscribeCommandFailures((e) => notices.push(e));
afterEach(async () => {
  cleanup();
  fake?.remove();
  fake = null;
  notices.length = 0;
  await changeInterfaceLanguage('en');
});
void stop;

const status = (langs: [string, boolean][], over: Partial<OcrComponentStatus> = {}): OcrComponentStatus => ({
  installed: true,
  version: '5.3.0',
  platform_supported: true,
  development_override: false,
  languages: langs.map(([code, installed]) => ({ code, installed })),
  ...over,
});

describe('OCR languages and readiness', () => {
  const both = status([['deu', true], ['eng', true], ['nld', true]]);
  it.each<[string, string | null, OcrComponentStatus, string[]]>([
    ['deu+eng', 'en', both, ['deu', 'eng']],
    [' DEU , eng eng ', 'en', both, ['deu', 'eng']],
    ['', 'nl-BE', both, ['nld', 'eng']],
    ['', 'nl-BE', status([['eng', true]]), ['eng']],
    ['', 'ja', both, ['eng']],
    ['', null, both, ['eng']],
    ['xyz', 'en', both, ['eng']],
    ['xyz', 'en', status([['deu', true]]), []],
  ])('setting %j with interface %j chooses', (setting, ui, s, expected) => {
    expect(chooseOcrLanguages(setting, ui, s)).toEqual(expected);
  });

  it.each<[string, OcrComponentStatus, string[], unknown]>([
    ['all installed', both, ['deu', 'eng'], { ready: true, languages: ['deu', 'eng'] }],
    ['listed, not installed', status([['deu', false], ['eng', true]]), ['deu', 'eng'], { ready: false, reason: 'missing' }],
    ['with the development override', status([['deu', false]], { development_override: true }), ['deu'], { ready: true, languages: ['deu'] }],
    ['no language', both, [], { ready: false, reason: 'missing' }],
    ['unsupported platform', status([], { installed: false, platform_supported: false }), ['eng'], { ready: false, reason: 'platform' }],
  ])('%s', (_name, s, langs, expected) => {
    expect(ocrReadiness(s, langs)).toEqual(expected);
  });
});

const context = (over = {}) => ({ pageCount: 3, scannedPages: [2, 0, 1], languageSetting: 'deu+eng', onDocumentChanged: vi.fn(), ...over });
const statusAnswer = () => status([['deu', true], ['eng', true]]);

describe('useOcr', () => {
  it('runs over the scanned pages, follows the progress and reports the change', async () => {
    let finish: (v: unknown) => void = () => undefined;
    fake = installFakeIpc({ ocr_component_status: statusAnswer, run_ocr: () => new Promise((r) => (finish = r)) });
    const { result } = renderHook(() => useOcr());
    await waitFor(() => expect(result.current.status?.version).toBe('5.3.0'));
    const ctx = context();
    let run!: Promise<void>;
    act(() => {
      run = result.current.run('scanned', ctx);
    });
    await waitFor(() => expect(fake!.listening('ocr-progress')).toBe(true));
    expect(result.current.progress).toEqual({ done: 0, total: 3 });
    act(() => fake!.emit('ocr-progress', { done: 2, total: 3 }));
    expect(result.current.progress).toEqual({ done: 2, total: 3 });
    expect(fake.calls.find((c) => c.name === 'run_ocr')?.args).toEqual({ languages: ['deu', 'eng'], pageIndices: [0, 1, 2] });
    await act(async () => {
      finish({ pages_recognised: 3, words: 41 });
      await run;
    });
    expect(result.current.lastReport).toEqual({ pages_recognised: 3, words: 41 });
    expect(result.current.running).toBe(false);
    expect(result.current.progress).toBeNull();
    expect(fake.listening('ocr-progress')).toBe(false);
    expect(ctx.onDocumentChanged).toHaveBeenCalledTimes(1);
  });

  it('nothing scanned: the info notice and no run', async () => {
    fake = installFakeIpc({ ocr_component_status: statusAnswer });
    const { result } = renderHook(() => useOcr());
    await act(() => result.current.run('scanned', context({ scannedPages: [] })));
    expect(fake.calls.some((c) => c.name === 'run_ocr')).toBe(false);
    expect(notices.map((n) => [n.code, n.severity, n.title, n.message])).toEqual([['OCR_NO_SCANNED_PAGES', 'info', 'Nothing to recognise', 'No scanned pages detected']]);
  });

  it('a missing language makes the tool unavailable with the error notice', async () => {
    fake = installFakeIpc({ ocr_component_status: () => status([['deu', false], ['eng', true]]) });
    const { result } = renderHook(() => useOcr());
    await act(() => result.current.run('all', context()));
    expect(fake.calls.some((c) => c.name === 'run_ocr')).toBe(false);
    expect(notices[0]).toMatchObject({ code: 'OCR_RUNTIME_UNAVAILABLE', severity: 'error', taxonomy: 'environment_failure.ocr_model_missing', title: 'OCR is not available on this computer' });
    expect(notices[0].message).toContain('Reinstall Folivane');
  });

  it('a run recognising 0 pages keeps the document clean; a failure is reported once, localised', async () => {
    fake = installFakeIpc({ ocr_component_status: statusAnswer, run_ocr: () => ({ pages_recognised: 0, words: 0 }) });
    const { result } = renderHook(() => useOcr());
    const ctx = context();
    await act(() => result.current.run('all', ctx));
    expect(result.current.lastReport).toEqual({ pages_recognised: 0, words: 0 });
    expect(ctx.onDocumentChanged).not.toHaveBeenCalled();
    fake.handlers.run_ocr = () => reject('OCR_SIGNED_DOCUMENT');
    await act(() => result.current.run('all', ctx));
    expect(notices.map((n) => n.message)).toEqual(['This document is signed. OCR would change the signed pages, so it is not run.']);
    expect(result.current.lastReport).toEqual({ pages_recognised: 0, words: 0 });
    expect(fake.calls.some((c) => c.name === 'frontend_log' && String(c.args.message).startsWith('ocr: run failed (already reported): '))).toBe(true);
  });

  it('a failed probe is only logged', async () => {
    fake = installFakeIpc({ ocr_component_status: () => reject('boom') });
    const { result } = renderHook(() => useOcr());
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'frontend_log')).toBe(true));
    expect(fake.calls.find((c) => c.name === 'frontend_log')?.args.message).toBe('ocr: status probe failed (not shown as a toast): boom');
    expect(notices).toEqual([]);
    expect(result.current.status).toBeNull();
  });
});
