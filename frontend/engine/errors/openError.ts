// The eleven ways an open can fail, as the core names them, and how a
// rejection of an open becomes one of them.

export const OPEN_ERROR_CODES = [
  'open.corrupt',
  'open.not_pdf',
  'open.empty',
  'open.encrypted_needs_password',
  'open.wrong_password',
  'open.unsupported_encryption',
  'open.too_large',
  'open.too_many_pages',
  'open.io_denied',
  'open.not_found',
  'open.unknown',
] as const;

export type OpenErrorCode = (typeof OPEN_ERROR_CODES)[number];

export interface OpenError {
  code: OpenErrorCode;
  detail: string;
}

export type OpenErrorAction = 'open-another' | 'retry';

const RETRY_CODES: ReadonlySet<string> = new Set([
  'open.encrypted_needs_password',
  'open.wrong_password',
  'open.io_denied',
  'open.unknown',
]);

export function isOpenErrorCode(code: unknown): code is OpenErrorCode {
  return typeof code === 'string' && (OPEN_ERROR_CODES as readonly string[]).includes(code);
}

// An object whose "code" is a text beginning "open.".
export function isOpenErrorObject(value: unknown): value is { code: string; detail?: unknown } {
  return (
    !!value &&
    typeof value === 'object' &&
    typeof (value as { code?: unknown }).code === 'string' &&
    (value as { code: string }).code.startsWith('open.')
  );
}

export function openErrorAction(code: string): OpenErrorAction {
  return RETRY_CODES.has(code) ? 'retry' : 'open-another';
}

// The catalogue key stem: "openError." and the code without "open.".
export function openErrorKey(code: string): string {
  const known = isOpenErrorCode(code) ? code : 'open.unknown';
  return `openError.${known.slice('open.'.length)}`;
}

export function openErrorFromRejection(reason: unknown): OpenError {
  if (isOpenErrorObject(reason)) {
    const detail = typeof reason.detail === 'string' ? reason.detail : '';
    if (isOpenErrorCode(reason.code)) return { code: reason.code, detail };
    return { code: 'open.unknown', detail: `${reason.code}: ${detail}` };
  }
  const message =
    typeof reason === 'string'
      ? reason
      : reason instanceof Error
        ? reason.message
        : reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string'
          ? (reason as { message: string }).message
          : String(reason);
  if (message.startsWith('password-required')) return { code: 'open.encrypted_needs_password', detail: message };
  if (message.startsWith('password-incorrect')) return { code: 'open.wrong_password', detail: message };
  return { code: 'open.unknown', detail: message };
}
