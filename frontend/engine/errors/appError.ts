import { exists, t } from '../../i18n';
import { missingCommand } from '../commandSet';
import { ipcInvoke } from '../ipc';
import { plainMessage, type FailureContext } from './plainWords';

export type Severity = 'error' | 'warning' | 'info';

export type Taxonomy =
  | 'native_runtime_failure.fs_permission'
  | 'native_runtime_failure.plugin_crash'
  | 'unsupported_feature.not_compiled'
  | 'environment_failure.disk_full'
  | 'environment_failure.ocr_model_missing'
  | 'environment_failure.memory_exhausted'
  | 'validation_failure.signature_invalid'
  | 'parser_crash.invalid_object'
  | 'render_crash.invalid_geometry'
  | 'unknown';

export interface AppError {
  id: string;
  severity: Severity;
  title: string;
  message: string;
  timestamp: Date;
  source: string;
  taxonomy: Taxonomy;
  recoverable: boolean;
  code: string;
}

export function randomBase36(length: number): string {
  let out = '';
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

export function createAppError(fields: Partial<AppError> & Pick<AppError, 'title' | 'message'>): AppError {
  const now = Date.now();
  return {
    id: `err-${now}-${randomBase36(5)}`,
    severity: 'error',
    timestamp: new Date(now),
    source: 'unknown',
    taxonomy: 'unknown',
    recoverable: false,
    code: 'UNKNOWN',
    ...fields,
  };
}

function rawMessage(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (value && typeof value === 'object') {
    const message = (value as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return t('errors.unknownError');
}

// The command a "Command … not found" refusal names, else null.
export function missingCommandOf(reason: unknown): string | null {
  return missingCommand(rawMessage(reason));
}

// What the user reads of a failure. The core's "Command … not found" is a
// developer's text: the user learns the feature is missing, the log keeps
// the command's name (reportCommandFailure).
export function describeError(value: unknown, context: FailureContext = {}): string {
  const message = rawMessage(value);
  return missingCommand(message) === null ? plainMessage(message, context) : t('errors.featureNotInThisVersion');
}

// The core refuses to save a signed document in place when an edit needs a
// full rewrite (a redaction, or the password removed); that refusal opens the
// signed-copy dialog and is no failure.
export function isSignedSaveRefusal(value: unknown): boolean {
  return signedSaveReason(value) !== null;
}

export type SignedSaveReason = 'redaction' | 'passwordRemoved';

// Why the core wants the signed document saved as a copy, else null.
export function signedSaveReason(value: unknown): SignedSaveReason | null {
  const message = rawMessage(value);
  if (message.includes('signed-document-password-removed')) return 'passwordRemoved';
  if (message.includes('signed-document-needs-full-rewrite')) return 'redaction';
  return null;
}

// The core's refusal to save over the document's file when another program
// changed it since it was opened or saved here: the save asks the user.
export const DISK_CHANGE_REFUSAL = 'file-changed-on-disk';

export function isDiskChangeRefusal(value: unknown): boolean {
  return rawMessage(value).startsWith(DISK_CHANGE_REFUSAL);
}

// The core's refusal to sign a damaged file as it lies: the signing panel
// asks whether its repaired copy (a full rewrite) may be signed instead.
export const DAMAGED_FILE_REFUSAL = 'This file is damaged; it has to be saved repaired before it can be signed.';

const EXPECTED_REFUSALS = ['password-required', 'password-incorrect', 'session-gone', 'document-already-compact', 'change-declined', DISK_CHANGE_REFUSAL, DAMAGED_FILE_REFUSAL];

export function isExpectedRefusal(message: string): boolean {
  return EXPECTED_REFUSALS.some((prefix) => message.startsWith(prefix));
}

const OCR_CODE = /^(OCR_[A-Z_]+)(?::(.*))?$/s;

export function localizeErrorCode(message: string): string {
  const match = OCR_CODE.exec(message);
  if (!match) return message;
  const key = `ocr.errors.${match[1]}`;
  if (!exists(key)) return message;
  const detail = match[2]?.trim();
  return detail ? `${t(key)} (${detail})` : t(key);
}

export function classifyCommandError(command: string, message: string): Taxonomy {
  const lower = message.toLowerCase();
  if (['permission', 'denied', 'sandbox'].some((w) => lower.includes(w))) return 'native_runtime_failure.fs_permission';
  if (['not compiled', 'feature', 'unsupported'].some((w) => lower.includes(w))) return 'unsupported_feature.not_compiled';
  if (lower.includes('no space') || lower.includes('disk full')) return 'environment_failure.disk_full';
  if (command.includes('ocr')) return 'environment_failure.ocr_model_missing';
  if (command.includes('sign')) return 'validation_failure.signature_invalid';
  if (command.includes('open') || command.includes('parse')) return 'parser_crash.invalid_object';
  if (command.includes('render')) return 'render_crash.invalid_geometry';
  return 'native_runtime_failure.plugin_crash';
}

type Subscriber = (error: AppError) => void;
const subscribers = new Set<Subscriber>();

export function publishAppError(error: AppError): void {
  for (const subscriber of [...subscribers]) {
    try {
      subscriber(error);
    } catch (thrown) {
      console.error('error listener threw', thrown);
    }
  }
}

export function subscribeCommandFailures(subscriber: Subscriber): () => void {
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

// The line reaches Folivane.log; nothing here may fail the caller.
export async function logToApp(text: string): Promise<void> {
  try {
    await ipcInvoke('frontend_log', { message: text });
  } catch {
    console.warn('[applog]', text);
  }
}

// The notice of a failed command: one sentence in the user's words (the
// command's own name goes to the log only).
export function reportCommandFailure(command: string, thrown: unknown, context: FailureContext = {}): AppError {
  const raw = rawMessage(thrown);
  if (missingCommand(raw) !== null) {
    const text = t('errors.featureNotInThisVersion');
    const error = createAppError({ severity: 'warning', title: text, message: '', source: 'shell', taxonomy: 'unsupported_feature.not_compiled', recoverable: true, code: 'NOT_IN_THIS_VERSION' });
    publishAppError(error);
    void logToApp(`command ${command} failed: ${raw}`);
    return error;
  }
  const message = localizeErrorCode(describeError(thrown, context));
  const taxonomy = classifyCommandError(command, message);
  // Only a build without the feature is told as such: "Unsupported file
  // extension '.pdf'" shares its class, but the user's file is what was
  // refused, and the core's words say so.
  const title = taxonomy === 'unsupported_feature.not_compiled' && /not compiled/i.test(message) ? t('errors.featureNotInThisVersion') : message;
  // The notice shows its message only when it says more than the title.
  const error = createAppError({
    severity: 'error',
    title,
    message,
    source: command,
    taxonomy,
    recoverable: true,
    code: 'COMMAND_FAILED',
  });
  publishAppError(error);
  void logToApp(`command ${command} failed: ${rawMessage(thrown)}`);
  return error;
}

// An action of the user's went through: the notices of earlier failures
// have had their say.
type SuccessListener = () => void;
const successListeners = new Set<SuccessListener>();
export function noteActionSucceeded(): void {
  for (const listener of [...successListeners]) listener();
}
export function subscribeActionSuccess(listener: SuccessListener): () => void {
  successListeners.add(listener);
  return () => {
    successListeners.delete(listener);
  };
}

export interface FallbackNotice {
  source: string;
  title: string;
  message: string;
  code: string;
  severity?: Severity;
  taxonomy?: Taxonomy;
}

export function reportFallback(notice: FallbackNotice): AppError {
  const error = createAppError({
    severity: notice.severity ?? 'warning',
    taxonomy: notice.taxonomy ?? 'unsupported_feature.not_compiled',
    recoverable: false,
    title: notice.title,
    message: notice.message,
    source: notice.source,
    code: notice.code,
  });
  publishAppError(error);
  void logToApp(`fallback ${notice.source}/${notice.code}: ${notice.message}`);
  return error;
}
