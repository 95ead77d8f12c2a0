// Feedback reports: the form's rules, the report body, sending with one
// retry, the document upload, removal, and the "fixed" notices.
import { STORAGE_KEYS, readStoredJson, writeStored, writeStoredJson } from '../storage';
import type { ReportEnvironment } from './environment';
import { readJson, serviceRequest } from './reportService';
import { scrubOptional, scrubText } from './scrub';
import { readSentFeedbackReports, rememberSentFeedbackReport, writeSentFeedbackReports } from './sentStore';

export const FEEDBACK_AREAS = [
  'open-view',
  'search-copy',
  'print',
  'edit-text',
  'annotate',
  'forms',
  'sign',
  'redact',
  'pages-organize',
  'convert-export',
  'ocr',
  'pdfa-compliance',
  'protect',
  'save',
  'install-update',
  'other',
] as const;
export type FeedbackArea = (typeof FEEDBACK_AREAS)[number];

export const DOC_TYPES = ['form', 'scanned', 'signed', 'protected', 'large', 'xfa', 'other', 'none'] as const;

export const MAX_SHARED_BYTES = 20 * 1024 * 1024;
export const REPORT_NUMBER = /^FB-[0-9A-HJKMNP-TV-Z]{8}$/;
const EMAIL = /^[^\s@]{1,64}@[^\s@]{1,255}\.[A-Za-z]{2,}$/;

export function areaForAction(action: string | null | undefined): FeedbackArea {
  switch (action) {
    case 'open':
      return 'open-view';
    case 'save':
    case 'save-as':
      return 'save';
    case 'print':
      return 'print';
    case 'ocr':
      return 'ocr';
    case 'export':
    case 'convert':
      return 'convert-export';
    case 'sign':
      return 'sign';
    case 'edit-text':
      return 'edit-text';
    default:
      return 'other';
  }
}

export interface FeedbackForm {
  area: FeedbackArea;
  tryingTo: string;
  whatHappened: string;
  expected: string;
  docType: string | null;
  pageCount: number | null;
  includeContext: boolean;
  shareDocument: boolean;
  documentSize: number | null;
  email: string;
  consentContact: boolean;
  consentFixed: boolean;
}

export interface FeedbackOrigin {
  action: string | null;
  errorCode: string | null;
}

// The first problem that blocks sending, as a catalogue key.
export function validateFeedback(form: FeedbackForm): string | null {
  if (form.whatHappened.trim() === '') return 'feedback.whatHappenedRequired';
  if ((form.consentContact || form.consentFixed) && !EMAIL.test(form.email.trim())) return 'feedback.emailInvalid';
  return null;
}

export function pageCountFrom(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isInteger(n) && n >= 0 ? n : null;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function attachmentAllowed(size: number | null): boolean {
  return size !== null && size > 0 && size <= MAX_SHARED_BYTES;
}

export function buildFeedbackReport(form: FeedbackForm, env: ReportEnvironment, origin: FeedbackOrigin, sessionsNote: string | null) {
  const context: Record<string, unknown> = { app_version: env.appVersion };
  if (form.includeContext) {
    Object.assign(context, {
      os: env.os,
      os_version: env.osVersion,
      arch: env.arch,
      locale: env.locale,
      error_code: origin.errorCode,
      error_action: origin.action,
      sessions_note: sessionsNote,
    });
  }
  return {
    source: 'app',
    area: form.area,
    trying_to: scrubOptional(form.tryingTo.trim()),
    what_happened: scrubText(form.whatHappened.trim()),
    expected: scrubOptional(form.expected.trim()),
    doc_type: form.docType,
    page_count: form.pageCount,
    context_included: form.includeContext,
    context,
    attachment:
      form.shareDocument && attachmentAllowed(form.documentSize)
        ? { consent: true, consent_text_version: 'fb-attach-1', size: form.documentSize }
        : null,
    contact:
      form.consentContact || form.consentFixed
        ? { email: form.email.trim(), consent_contact: form.consentContact, consent_fixed: form.consentFixed, consent_text_version: 'fb-contact-1' }
        : null,
  };
}

export type FeedbackReport = ReturnType<typeof buildFeedbackReport>;

export interface Receipt {
  id: string;
  deleteToken: string;
  uploadToken: string | null;
}

export type FeedbackFailure = 'network' | 'rate-limited' | 'rejected' | 'server';
export type FeedbackResult = { ok: true; receipt: Receipt } | { ok: false; reason: FeedbackFailure };

export async function sendFeedback(report: FeedbackReport): Promise<FeedbackResult> {
  let reason: FeedbackFailure = 'network';
  for (let attempt = 0; attempt < 2; attempt += 1) {
    let answer: Response;
    try {
      answer = await serviceRequest('/v1/feedback', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(report),
      });
    } catch {
      console.warn('[feedback] request failed');
      reason = 'network';
      continue;
    }
    if (answer.status === 201) {
      const body = await readJson(answer);
      if (body === null) console.warn('[feedback] unreadable answer from the server');
      if (body && typeof body.id === 'string' && typeof body.delete_token === 'string') {
        return {
          ok: true,
          receipt: { id: body.id, deleteToken: body.delete_token, uploadToken: typeof body.upload_token === 'string' ? body.upload_token : null },
        };
      }
      reason = 'server';
      continue;
    }
    if (answer.status === 429) return { ok: false, reason: 'rate-limited' };
    if (answer.status >= 400 && answer.status <= 499) return { ok: false, reason: 'rejected' };
    reason = 'server';
  }
  return { ok: false, reason };
}

export function rememberFeedback(receipt: Receipt, appVersion: string): boolean {
  return rememberSentFeedbackReport({ id: receipt.id, deleteToken: receipt.deleteToken, sentAt: new Date().toISOString(), appVersion });
}

export async function uploadDocument(receipt: Receipt, bytes: ArrayBuffer | Uint8Array): Promise<boolean> {
  if (!receipt.uploadToken) return false;
  try {
    const answer = await serviceRequest(`/v1/feedback/${encodeURIComponent(receipt.id)}/attachment`, {
      method: 'PUT',
      headers: { 'X-Upload-Token': receipt.uploadToken, 'Content-Type': 'application/octet-stream' },
      body: bytes instanceof Uint8Array ? (bytes as Uint8Array<ArrayBuffer>) : new Uint8Array(bytes),
    });
    return answer.status === 204;
  } catch {
    return false;
  }
}

// Only a removal the user asked for reaches the service.
export async function deleteFeedbackReport(id: string, deleteToken: string, request: { userRequested: boolean }): Promise<boolean> {
  if (!request.userRequested) return false;
  try {
    const answer = await serviceRequest(`/v1/feedback/${encodeURIComponent(id)}`, { method: 'DELETE', headers: { 'X-Delete-Token': deleteToken } });
    return answer.status === 204 || answer.status === 404;
  } catch {
    return false;
  }
}

// Versions compared part by part, split at "." and "-"; equal counts as at least.
export function versionAtLeast(running: string, wanted: string): boolean {
  const parts = (v: string) => v.split(/[.-]/).map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const a = parts(running);
  const b = parts(wanted);
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return true;
}

export const FIXED_FEEDBACK_EVENT = 'folivane:fixed-feedback';

export interface FixedNotice {
  version: string;
  ids: string[];
}

// Called by the update check with a newer version's release description.
export function offerFixedFeedback(version: string, release: unknown): FixedNotice | null {
  const list = release && typeof release === 'object' ? (release as { fixed_feedback?: unknown }).fixed_feedback : null;
  if (!Array.isArray(list)) return null;
  const named = [...new Set(list.filter((id): id is string => typeof id === 'string' && REPORT_NUMBER.test(id)))];
  const stored = readSentFeedbackReports();
  const ids = named.filter((id) => stored.some((r) => r.id === id && r.fixedNoticeShownFor !== version));
  if (ids.length === 0) return null;
  const notice = { version, ids };
  writeStoredJson(STORAGE_KEYS.feedbackFixedPending, notice);
  window.dispatchEvent(new CustomEvent(FIXED_FEEDBACK_EVENT, { detail: notice }));
  return notice;
}

// At start: the pending notice once the running version has it; shown once.
export function takeFixedNoticeAfterUpdate(runningVersion: string): FixedNotice | null {
  const pending = readStoredJson<unknown>(STORAGE_KEYS.feedbackFixedPending, null);
  if (!pending || typeof pending !== 'object') return null;
  const { version, ids } = pending as { version?: unknown; ids?: unknown };
  if (typeof version !== 'string' || !Array.isArray(ids) || !versionAtLeast(runningVersion, version)) return null;
  const listed = ids.filter((id): id is string => typeof id === 'string');
  writeStored(STORAGE_KEYS.feedbackFixedPending, '');
  writeSentFeedbackReports(readSentFeedbackReports().map((r) => (listed.includes(r.id) ? { ...r, fixedNoticeShownFor: version } : r)));
  return { version, ids: listed };
}
