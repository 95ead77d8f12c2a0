// The reports sent from this computer, kept so the user can have them
// deleted later (settings panel) and so a fixed report can be announced.
import { readStored, STORAGE_KEYS, writeStored } from '../storage';
import { serviceRequest } from './reportService';

export interface SentReportRecord {
  id: string;
  deleteToken: string;
  sentAt: string;
  appVersion?: string;
  fixedNoticeShownFor?: string;
}

export const SENT_LIMIT = 50;
export const CRASH_RETENTION_DAYS = 90;
export const FEEDBACK_RETENTION_DAYS = 365;
const DAY_MS = 86_400_000;

export interface DeleteOutcome {
  removed: number;
  failed: number;
}

function wellFormed(entry: unknown): entry is SentReportRecord {
  if (!entry || typeof entry !== 'object') return false;
  const e = entry as Record<string, unknown>;
  return typeof e.id === 'string' && typeof e.deleteToken === 'string';
}

function readList(key: string): SentReportRecord[] {
  const text = readStored(key);
  if (text === null) return [];
  try {
    const value = JSON.parse(text) as unknown;
    return Array.isArray(value) ? value.filter(wellFormed) : [];
  } catch {
    return [];
  }
}

// False when nothing could be remembered.
function writeList(key: string, list: SentReportRecord[]): boolean {
  const ok = writeStored(key, JSON.stringify(list.slice(-SENT_LIMIT)));
  if (!ok) console.warn('[telemetry] local storage unavailable');
  return ok;
}

function addTo(key: string, record: SentReportRecord): boolean {
  const list = readList(key).filter((r) => r.id !== record.id);
  list.push(record);
  return writeList(key, list);
}

function recentEnough(record: SentReportRecord, now: number): boolean {
  const at = Date.parse(record.sentAt);
  if (Number.isNaN(at)) return true;
  return now - at < CRASH_RETENTION_DAYS * DAY_MS;
}

export function readSentCrashReports(now = Date.now()): SentReportRecord[] {
  return readList(STORAGE_KEYS.crashSent).filter((r) => recentEnough(r, now));
}

export function rememberSentCrashReport(record: SentReportRecord): boolean {
  return addTo(STORAGE_KEYS.crashSent, record);
}

export function readSentFeedbackReports(): SentReportRecord[] {
  return readList(STORAGE_KEYS.feedbackSent);
}

export function rememberSentFeedbackReport(record: SentReportRecord): boolean {
  return addTo(STORAGE_KEYS.feedbackSent, record);
}

export function writeSentFeedbackReports(list: SentReportRecord[]): boolean {
  return writeList(STORAGE_KEYS.feedbackSent, list);
}

// One DELETE per stored entry, in order; the deleted ones leave the store.
async function deleteAll(key: string, list: SentReportRecord[], path: (id: string) => string): Promise<DeleteOutcome> {
  const gone = new Set<string>();
  let failed = 0;
  for (const record of list) {
    try {
      const answer = await serviceRequest(path(record.id), { method: 'DELETE', headers: { 'X-Delete-Token': record.deleteToken } });
      if (answer.status === 204 || answer.status === 404) gone.add(record.id);
      else failed += 1;
    } catch {
      console.warn('[telemetry] delete request failed');
      failed += 1;
    }
  }
  if (gone.size > 0) writeList(key, readList(key).filter((r) => !gone.has(r.id)));
  return { removed: gone.size, failed };
}

export function deleteAllSentCrashReports(): Promise<DeleteOutcome> {
  return deleteAll(STORAGE_KEYS.crashSent, readSentCrashReports(), (id) => `/v1/report/${encodeURIComponent(id)}`);
}

export function deleteAllSentFeedbackReports(): Promise<DeleteOutcome> {
  return deleteAll(STORAGE_KEYS.feedbackSent, readSentFeedbackReports(), (id) => `/v1/feedback/${encodeURIComponent(id)}`);
}
