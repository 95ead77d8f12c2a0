// Form-script consent: when the scripts of the open document run, are asked
// about, or stay blocked, from the administrator's managed policy, the
// organisation setting and the user's own setting; and the calculation line
// the form bar shows.
import { invokeQuietly } from '../../../engine/bridge';
import type { FormScriptsMode } from '../../../app/settings';
import type { FillWarning } from '../fillWarnings';

export type Mode = FormScriptsMode;
const MODES: readonly string[] = ['ask', 'always', 'never'];

// get_form_scripts, and the status inside set_form_scripts_allowed's answer.
export interface ScriptStatus {
  total: number;
  javascript: number;
  acroform: number;
  formcalc: number;
  allowed: boolean;
  contentHash: string;
}

export interface RunReport {
  ran: boolean;
  fieldsChanged: number;
  failed: Array<{ name: string; message: string }>;
  // The fields whose calculation ran too long and is not run again until
  // the user asks (absent from an older core).
  stopped?: string[];
  // The fields the run's calculations drew in a stand-in for their font
  // (absent when there is none, and from an older core).
  warnings?: FillWarning[];
}

export interface RunOutcome {
  status: ScriptStatus;
  report: RunReport;
}

export type Choice = 'run' | 'skip';
export type Decision = 'none' | 'blocked' | 'run' | 'ask';

// What to do with the scripts of a document whose status was just read.
export function decideScripts(status: ScriptStatus | null, effectiveMode: Mode, choice: Choice | null): Decision {
  if (!status || status.total === 0 || status.allowed) return 'none';
  if (effectiveMode === 'never') return 'blocked';
  if (effectiveMode === 'always') return 'run';
  if (choice === 'run') return 'run';
  if (choice === 'skip') return 'blocked';
  return 'ask';
}

export type CalculationState =
  | { kind: 'none' }
  | { kind: 'blocked' }
  | { kind: 'stopped'; names: string[] }
  | { kind: 'failed'; count: number }
  | { kind: 'unsupported' }
  | { kind: 'running' };

// The form bar's calculation line; the first rule that matches wins. A
// calculation stopped for running too long is named (the user may run it
// again), ahead of the count of other failures.
export function calculationState(status: ScriptStatus | null, report: RunReport | null, acroFailures: number, stopped: readonly string[] = []): CalculationState {
  if (!status || status.total === 0) return { kind: 'none' };
  if (!status.allowed) return { kind: 'blocked' };
  if (stopped.length > 0) return { kind: 'stopped', names: [...stopped] };
  const count = (report?.failed.length ?? 0) + acroFailures;
  if (count > 0) return { kind: 'failed', count };
  if (report && !report.ran) return { kind: 'unsupported' };
  return { kind: 'running' };
}

// "Scripts found: 3. JavaScript 2, FormCalc 1": the counted text, then the
// languages with a count above zero (their names are not translated).
export function detailText(barDetail: string, status: ScriptStatus): string {
  const parts: string[] = [];
  const javascript = status.javascript + status.acroform;
  if (javascript > 0) parts.push(`JavaScript ${javascript}`);
  if (status.formcalc > 0) parts.push(`FormCalc ${status.formcalc}`);
  return parts.length ? `${barDetail} ${parts.join(', ')}` : barDetail;
}

function asMode(value: unknown): Mode | null {
  return typeof value === 'string' && MODES.includes(value) ? (value as Mode) : null;
}

export const ORGANISATION_KEY = 'folivane:enterprise-settings';

// The organisation's `policies.formScripts`, read (never written) from local
// storage; anything unreadable counts as no setting.
export function organisationMode(): Mode | null {
  try {
    const raw = localStorage.getItem(ORGANISATION_KEY);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
    const policies = (parsed as { policies?: unknown }).policies;
    if (policies === null || typeof policies !== 'object' || Array.isArray(policies)) return null;
    return asMode((policies as { formScripts?: unknown }).formScripts);
  } catch {
    return null;
  }
}

// The administrator's policy, asked once per run of the front end.
let policyFetch: Promise<Mode | null> | null = null;
export function managedPolicy(desktop: boolean): Promise<Mode | null> {
  if (!desktop) return Promise.resolve(null);
  policyFetch ??= invokeQuietly<unknown>('get_form_scripts_policy').then(asMode, () => {
    console.warn('[Folivane] form scripts policy unreadable');
    return null;
  });
  return policyFetch;
}

export function pinnedMode(managed: Mode | null, organisation: Mode | null): Mode | null {
  return managed ?? organisation;
}

export function effectiveMode(pinned: Mode | null, user: Mode): Mode {
  return pinned ?? user;
}

// The user's answers by content hash, for this run of the front end only. An
// empty hash names no content: nothing is recorded or found under it, so such
// a document is always asked about.
const choices = new Map<string, Choice>();
export function choiceFor(contentHash: string): Choice | null {
  return contentHash ? (choices.get(contentHash) ?? null) : null;
}
export function recordChoice(contentHash: string, choice: Choice): void {
  if (contentHash) choices.set(contentHash, choice);
}

// For the unit tests: a fresh run of the front end.
export function resetConsentForTests(): void {
  choices.clear();
  policyFetch = null;
}
