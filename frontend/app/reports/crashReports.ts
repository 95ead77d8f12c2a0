// Building and sending crash reports.
import { reliabilityLine, type ReportEnvironment, type SessionCounts } from './environment';
import { readJson, serviceRequest } from './reportService';
import { scrubOptional, scrubText } from './scrub';
import { rememberSentCrashReport } from './sentStore';

export interface CrashReport {
  type: 'crash';
  app_version: string;
  os: string;
  os_version: string | null;
  locale: string;
  message: string;
  stack: string | null;
  client_ts: string;
}

export type SendResult = { ok: true; id: string; deleteToken: string | null; remembered: boolean } | { ok: false; failure: string };

export const USER_NOTE_MARK = '--- user note ---';

// The message as sent: the reliability line after a blank line (once), and
// the user's note under its mark.
export function crashMessage(message: string, counts: SessionCounts | null, note = ''): string {
  let out = message;
  const line = reliabilityLine(counts);
  if (line && out !== '' && !out.includes(line)) out = `${out}\n\n${line}`;
  if (note.trim() !== '') out = `${out}\n\n${USER_NOTE_MARK}\n${note.trim()}`;
  return out;
}

export function buildCrashReport(
  crash: { message: string; stack?: string | null },
  env: ReportEnvironment,
  counts: SessionCounts | null,
  note = '',
  now = new Date(),
): CrashReport {
  return {
    type: 'crash',
    app_version: env.appVersion,
    os: env.os,
    os_version: env.osVersion,
    locale: env.locale,
    message: scrubText(crashMessage(crash.message, counts, note)),
    stack: scrubOptional(crash.stack),
    client_ts: now.toISOString(),
  };
}

// Two attempts at most: a 4xx answer ends at once, anything else is tried again.
export async function sendCrashReport(report: CrashReport): Promise<SendResult> {
  let failure = 'network error';
  for (let attempt = 0; attempt < 2; attempt += 1) {
    let answer: Response;
    try {
      answer = await serviceRequest('/v1/report', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(report),
      });
    } catch (reason) {
      failure = reason instanceof Error && reason.message ? reason.message : 'network error';
      continue;
    }
    if (answer.ok) {
      const body = await readJson(answer);
      const id = typeof body?.id === 'string' ? body.id : '';
      const token = typeof body?.delete_token === 'string' ? body.delete_token : null;
      let remembered = false;
      if (id && token) remembered = rememberSentCrashReport({ id, deleteToken: token, sentAt: new Date().toISOString() });
      return { ok: true, id, deleteToken: token, remembered };
    }
    if (answer.status >= 400 && answer.status <= 499) return { ok: false, failure: `rejected (${answer.status})` };
    failure = `server error (${answer.status})`;
  }
  return { ok: false, failure };
}
