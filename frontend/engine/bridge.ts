import { CHANGE_DECLINED, CHANGING_COMMANDS as CHANGING, mayChange } from './changeGuard';
import { describeError, isExpectedRefusal, isOpenErrorObject, logToApp, noteActionSucceeded, reportCommandFailure } from './errors';
import { inNativeShell, ipcInvoke } from './ipc';

import type { CommandArgs } from './invokeQuietly';

export { invokeQuietly, type CommandArgs } from './invokeQuietly';

// What the user does, as opposed to what the page reads and draws: when one
// of these goes through, the notices of earlier failures go.
const ACTION = /^(open_pdf|save_pdf|sign_pdf|check_signing_certificate|trust_signer|encrypt_pdf|decrypt_pdf|compress_pdf|merge_pdfs|split_\w+|extract_pages_to_file|export_\w+|convert_\w+|undo_document|redo_document)$/;

// The file a command names, for the words of its failure.
function pathOf(args: CommandArgs): string | undefined {
  if (args instanceof ArrayBuffer || args instanceof Uint8Array) return undefined;
  for (const key of ['outputPath', 'path', 'certPath']) {
    const value = (args as Record<string, unknown>)[key];
    if (typeof value === 'string' && value !== '') return value;
  }
  return undefined;
}

// A failure's own text, for the log (not the words the user reads).
function rawText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  const message = (reason as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : JSON.stringify(reason) ?? String(reason);
}

// Changes of the document sent to the core: a read asked while one was
// under way, or before one began, may fail for a page that is no longer
// there, and that failure is no news (the reader asks again for the
// document as it is now).
const CHANGES_PAGES = /^(undo|redo)_document$/;
let changesStarted = 0;
let changesUnderWay = 0;

// A mark to take before a read, for `documentChangedSince`.
export function markDocumentChanges(): number {
  return changesUnderWay > 0 ? -1 : changesStarted;
}

export function documentChangedSince(mark: number): boolean {
  return mark < 0 || changesUnderWay > 0 || changesStarted !== mark;
}

// The core's answer to a read of the open document when none is open. A
// view that still shows a document asks its reads as its first page is
// painted: when its tab was closed meanwhile (Ctrl+W pressed while it still
// loaded), they arrive after the close and belong to a document no longer
// open, so there is no one to tell.
const NO_DOCUMENT = 'No PDF file open';

export interface InvokeOptions {
  // The caller shows the failure's words in its own place (a panel's error
  // line): the failure goes to the log only, so it is not told twice.
  toldByCaller?: boolean;
  // A read that stands in for an earlier one which failed (a page's PNG
  // after its raw render): the mark taken before that first ask, so a
  // change of the document made while the first was on its way still
  // explains this failure.
  changeMark?: number;
}

// Like invokeQuietly, but a failure the user should hear about becomes a
// notice and a line in the application log before it is passed on. A
// change of a signed document (or one with usage rights) waits for the
// user's answer to the question about it.
export async function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}, options: InvokeOptions = {}): Promise<T> {
  // Only a change waits for the question (other commands go out at once).
  if (CHANGING.has(command) && !(await mayChange(command))) throw CHANGE_DECLINED;
  const changes = CHANGING.has(command) || CHANGES_PAGES.test(command);
  const read = !changes && !ACTION.test(command);
  const mark = options.changeMark ?? markDocumentChanges();
  if (changes) {
    changesStarted++;
    changesUnderWay++;
  }
  try {
    const answer = await ipcInvoke<T>(command, args);
    if (ACTION.test(command) || CHANGING.has(command)) noteActionSucceeded();
    return answer;
  } catch (reason) {
    if (options.toldByCaller) void logToApp(`command ${command} failed: ${rawText(reason)}`);
    // A read that met a change of the document (a page deleted while its
    // text was on the way) is asked again for the document as it is now.
    else if (read && documentChangedSince(mark)) void logToApp(`command ${command} failed beside a change of the document: ${rawText(reason)}`);
    else if (read && rawText(reason) === NO_DOCUMENT) void logToApp(`command ${command} dropped: its document was closed`);
    else if (!isOpenErrorObject(reason) && !isExpectedRefusal(describeError(reason))) {
      reportCommandFailure(command, reason, { path: pathOf(args) });
    }
    throw reason;
  } finally {
    if (changes) changesUnderWay--;
  }
}

function flatten(detail: Record<string, unknown> | undefined): string | null {
  if (!detail) return null;
  const pairs = Object.entries(detail).map(([key, value]) => `${key}=${String(value)}`);
  return pairs.length ? pairs.join(' ') : null;
}

export function perfMark(name: string, detail?: Record<string, unknown>): void {
  try {
    performance.mark(`folivane:${name}`, { detail });
  } catch {
    console.warn('[perf] performance.mark refused');
  }
  if (!inNativeShell()) return;
  invokeCommand('perf_mark', { name, detail: flatten(detail) }).catch(() => {
    console.warn('[perf] mark not recorded in the app log');
  });
}
