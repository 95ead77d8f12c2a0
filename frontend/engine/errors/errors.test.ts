import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeCommand } from '../bridge';
import { installFakeIpc, reject, type FakeIpc } from '../testing/fakeIpc';
import {
  classifyCommandError,
  debugLog,
  DEBUG_LOG_KEY,
  localizeErrorCode,
  openErrorFromRejection,
  plainMessage,
  subscribeActionSuccess,
  publishAppError,
  createAppError,
  subscribeCommandFailures,
  type AppError,
} from './index';

let fake: FakeIpc | null = null;
afterEach(() => {
  fake?.remove();
  localStorage.clear();
});

function watch() {
  const list: AppError[] = [];
  return { list, stop: subscribeCommandFailures((n) => list.push(n)) };
}

const logged = () => fake!.calls.filter((c) => c.name === 'frontend_log').map((c) => c.args.message);

describe('failures in words', () => {
  it.each([
    [
      'Failed to load PKCS#12 certificate: PKCS#12 load error: error:0688010A:asn1 encoding routines::nested asn1 error',
      {},
      'This certificate file is damaged or the password is wrong: choose the file again or ask for a new copy.',
    ],
    ['Failed to load PKCS#12 certificate: PKCS#12 load error: MAC verification failed (wrong password?)', {}, 'The password does not open this certificate file: check it and type it again.'],
    ['Failed to read certificate file: No such file or directory (os error 2)', {}, 'The certificate file could not be read: choose it again.'],
    ['Cannot access output directory: No such file or directory (os error 2)', { path: '/home/u/Documents/gone/a.pdf' }, 'The folder /home/u/Documents/gone does not exist: choose another folder.'],
    ['Cannot access output directory: No such file or directory (os error 2)', {}, 'That folder does not exist: choose another folder.'],
    ['Failed to write: No space left on device (os error 28)', {}, 'The disk is full: make room or choose another place, then try again.'],
    ['Could not read the page (os error 5)', {}, 'Could not read the page'],
    ['Could not fill field \'x\': form field \'x\' is read-only', {}, "Could not fill field 'x': form field 'x' is read-only"],
  ])('%s', (raw, context, words) => {
    expect(plainMessage(raw, context)).toBe(words);
  });

  it('the next action that goes through takes the failures off the screen', async () => {
    fake = installFakeIpc({ save_pdf: () => reject('Cannot access output directory: Permission denied (os error 13)'), undo_document: () => ({ applied: true }), get_page_text_spans: () => [] });
    let cleared = 0;
    const stop = subscribeActionSuccess(() => cleared++);
    const w = watch();
    await expect(invokeCommand('save_pdf', { path: '/home/u/Documents/a.pdf' })).rejects.toBeDefined();
    expect(w.list[0].title).toBe('Folivane may not write to the folder /home/u/Documents: choose another folder.');
    await invokeCommand('get_page_text_spans', { pageIndex: 0 });
    expect(cleared).toBe(0);
    await invokeCommand('undo_document');
    expect(cleared).toBe(1);
    stop();
    w.stop();
  });
});

describe('failed commands', () => {
  it('become a notice and a log line', async () => {
    fake = installFakeIpc({ export_docx: () => reject('disk quota exceeded') });
    const w = watch();
    await expect(invokeCommand('export_docx', {})).rejects.toBe('disk quota exceeded');
    w.stop();
    expect(w.list).toHaveLength(1);
    // One sentence, the failure's own (shown once: the title); the command's
    // name only in the log.
    expect(w.list[0]).toMatchObject({
      severity: 'error',
      title: 'disk quota exceeded',
      message: 'disk quota exceeded',
      source: 'export_docx',
      recoverable: true,
      code: 'COMMAND_FAILED',
      taxonomy: 'native_runtime_failure.plugin_crash',
    });
    expect(w.list[0].id).toMatch(/^err-\d+-[0-9a-z]{5}$/);
    await vi.waitFor(() => expect(logged()).toEqual(['command export_docx failed: disk quota exceeded']));
  });

  it('names a feature missing from the build', async () => {
    fake = installFakeIpc({ convert_to_pdfa: () => reject('PDF/A support not compiled in') });
    const w = watch();
    await expect(invokeCommand('convert_to_pdfa')).rejects.toBeDefined();
    w.stop();
    expect(w.list[0].title).toBe('This feature is not available in this version');
    expect(w.list[0].taxonomy).toBe('unsupported_feature.not_compiled');
  });

  it('tells a refused file in the core\'s words, though its class is that of a missing feature', async () => {
    fake = installFakeIpc({ convert_to_docx: () => reject("Unsupported file extension '.pdf'. Allowed: docx") });
    const w = watch();
    await expect(invokeCommand('convert_to_docx', { outputPath: '/d/x.pdf' })).rejects.toBeDefined();
    w.stop();
    expect(w.list[0]).toMatchObject({ title: "Unsupported file extension '.pdf'. Allowed: docx", taxonomy: 'unsupported_feature.not_compiled' });
  });

  it.each([
    ['password-required: enter it'],
    ['password-incorrect'],
    ['session-gone: 4'],
    ['This file is damaged; it has to be saved repaired before it can be signed.'],
    [{ code: 'open.not_found', detail: 'gone' }],
  ])('stay quiet for the expected refusal %j', async (refusal) => {
    fake = installFakeIpc({ open_pdf: () => reject(refusal) });
    const w = watch();
    await expect(invokeCommand('open_pdf', { path: '/a.pdf' })).rejects.toEqual(refusal);
    w.stop();
    expect(w.list).toEqual([]);
    expect(logged()).toEqual([]);
  });

  it('keep going when one listener throws', () => {
    const seen: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const offA = subscribeCommandFailures(() => {
      throw new Error('bad listener');
    });
    const offB = subscribeCommandFailures((n) => seen.push(n.title));
    publishAppError(createAppError({ title: 'x', message: 'y' }));
    offA();
    offB();
    expect(seen).toEqual(['x']);
    expect(error).toHaveBeenCalledWith('error listener threw', expect.any(Error));
    error.mockRestore();
  });
});

describe('classification', () => {
  it.each([
    ['sign_pdf', 'permission denied', 'native_runtime_failure.fs_permission'],
    ['run_ocr', 'sandbox refused', 'native_runtime_failure.fs_permission'],
    ['save_pdf', 'unsupported filter', 'unsupported_feature.not_compiled'],
    ['save_pdf', 'No space left on device', 'environment_failure.disk_full'],
    ['run_ocr', 'boom', 'environment_failure.ocr_model_missing'],
    ['sign_pdf', 'boom', 'validation_failure.signature_invalid'],
    ['open_pdf', 'boom', 'parser_crash.invalid_object'],
    ['render_page', 'boom', 'render_crash.invalid_geometry'],
    ['save_pdf', 'boom', 'native_runtime_failure.plugin_crash'],
  ])('%s failing with %j is %s', (command, message, taxonomy) => {
    expect(classifyCommandError(command, message)).toBe(taxonomy);
  });

  it('translates OCR codes and leaves the rest alone', () => {
    expect(localizeErrorCode('OCR_LANGUAGE_MISSING: deu')).toBe('A language pack for OCR is not installed. (deu)');
    expect(localizeErrorCode('OCR_ENGINE_FAILED')).toBe('OCR stopped with an error.');
    expect(localizeErrorCode('OCR_NO_SUCH_THING: x')).toBe('OCR_NO_SUCH_THING: x');
    expect(localizeErrorCode('plain failure')).toBe('plain failure');
  });
});

describe('open failures from rejections', () => {
  it.each([
    [{ code: 'open.corrupt', detail: 'bad xref' }, { code: 'open.corrupt', detail: 'bad xref' }],
    [{ code: 'open.not_pdf', detail: 7 }, { code: 'open.not_pdf', detail: '' }],
    [{ code: 'open.sideways', detail: 'odd' }, { code: 'open.unknown', detail: 'open.sideways: odd' }],
    ['password-required', { code: 'open.encrypted_needs_password', detail: 'password-required' }],
    ['password-incorrect: try', { code: 'open.wrong_password', detail: 'password-incorrect: try' }],
    ['task failed', { code: 'open.unknown', detail: 'task failed' }],
  ])('%j gives %j', (rejection, expected) => {
    expect(openErrorFromRejection(rejection)).toEqual(expected);
  });
});

describe('debug log', () => {
  it('keeps the last 4000 entries, each tagged with the session', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    localStorage.setItem(DEBUG_LOG_KEY, JSON.stringify(Array.from({ length: 4000 }, (_, i) => ({ id: `old${i}` }))));
    const entry = debugLog('error', 'react_error_boundary_caught', { message: 'm', big: 10n });
    debugLog('info', 'plain', 'text');
    const stored = JSON.parse(localStorage.getItem(DEBUG_LOG_KEY)!);
    expect(stored).toHaveLength(4000);
    expect(stored[0].id).toBe('old2');
    expect(stored[3998]).toEqual(JSON.parse(JSON.stringify(entry)));
    expect(entry.details).toMatchObject({ message: 'm', big: '10', _sessionId: expect.stringMatching(/^dbg_session_[0-9a-z]+_[0-9a-z]{8}$/) });
    expect(stored[3999].details).toMatchObject({ value: 'text' });
    vi.restoreAllMocks();
  });
});
