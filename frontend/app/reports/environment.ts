// What crash reports and feedback say about the running program: the
// environment from the core and the one-line session reliability summary.
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { readStored, STORAGE_KEYS } from '../storage';

export interface ReportEnvironment {
  appVersion: string;
  os: string;
  osVersion: string | null;
  arch: string | null;
  locale: string;
}

export interface SessionCounts {
  finished: number;
  cleanQuits: number;
  crashFreePercent: number | null;
}

export function reportLocale(): string {
  const stored = readStored(STORAGE_KEYS.language);
  if (stored) return stored;
  const browser = typeof navigator !== 'undefined' ? navigator.language : '';
  const primary = browser ? browser.split('-')[0] : '';
  return primary || 'en';
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export async function fetchEnvironment(): Promise<ReportEnvironment> {
  const locale = reportLocale();
  try {
    const answer = (await invokeQuietly<Record<string, unknown>>('get_environment')) ?? {};
    return {
      appVersion: text(answer.app_version) ?? 'unknown',
      os: text(answer.os) ?? 'unknown',
      osVersion: text(answer.os_version),
      arch: text(answer.arch),
      locale,
    };
  } catch {
    return { appVersion: 'unknown', os: 'unknown', osVersion: null, arch: null, locale };
  }
}

export async function fetchSessionCounts(): Promise<SessionCounts | null> {
  if (!inNativeShell()) return null;
  try {
    const answer = (await invokeCommand<Record<string, unknown>>('session_reliability')) ?? {};
    const finished = Number(answer.finished ?? 0);
    const cleanQuits = Number(answer.clean_quits ?? 0);
    const percent = answer.crash_free_percent;
    return {
      finished: Number.isFinite(finished) ? finished : 0,
      cleanQuits: Number.isFinite(cleanQuits) ? cleanQuits : 0,
      crashFreePercent: typeof percent === 'number' && Number.isFinite(percent) ? percent : null,
    };
  } catch (reason) {
    console.warn(`session reliability unavailable: ${describeError(reason)}`);
    return null;
  }
}

export function reliabilityLine(counts: SessionCounts | null): string | null {
  if (!counts || counts.finished === 0 || counts.crashFreePercent === null) return null;
  return `sessions: ${counts.finished} finished, ${counts.cleanQuits} ended cleanly (${counts.crashFreePercent}% crash-free)`;
}

export function systemText(env: ReportEnvironment, withArch = false): string {
  return [env.os, env.osVersion, withArch ? env.arch : null].filter((p) => p).join(' ');
}
