// The form-script consent of the active document: its script status, the
// check on every change of document or effective mode, and the run.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useFirstPageSettled } from '../../../app/perfTiming';
import { invokeCommand } from '../../../engine/bridge';
import {
  choiceFor,
  decideScripts,
  effectiveMode,
  managedPolicy,
  organisationMode,
  pinnedMode,
  recordChoice,
  type Mode,
  type RunOutcome,
  type RunReport,
  type ScriptStatus,
} from './consent';

// The pinned mode: the administrator's policy (fetched once per run of the
// front end, desktop only), else the organisation setting.
export function usePinnedFormScriptsMode(desktop: boolean): Mode | null {
  const [managed, setManaged] = useState<Mode | null>(null);
  useEffect(() => {
    let live = true;
    void managedPolicy(desktop).then((mode) => live && setManaged(mode));
    return () => {
      live = false;
    };
  }, [desktop]);
  return pinnedMode(managed, organisationMode());
}

export interface ScriptConsentInput {
  // The active document, or none.
  documentId: string | null;
  desktop: boolean;
  // The user's own setting.
  userMode: Mode;
  // The scripts ran and wrote `fieldsChanged` fields: reload what shows them.
  onRan(report: RunReport): void;
  // "Always run scripts": the user's setting becomes "always".
  setUserMode(mode: Mode): void;
}

export interface ScriptConsent {
  status: ScriptStatus | null;
  report: RunReport | null;
  asking: boolean;
  busy: boolean;
  pinned: Mode | null;
  mode: Mode;
  runOnce(): Promise<void>;
  runAlways(): Promise<void>;
  dontRun(): void;
  // Every calculation again, those stopped for running too long too: the
  // scripts are granted afresh.
  runAgain(): Promise<void>;
}

export function useScriptConsent(input: ScriptConsentInput): ScriptConsent {
  const { documentId, desktop, userMode } = input;
  const pinned = usePinnedFormScriptsMode(desktop);
  const mode = effectiveMode(pinned, userMode);
  const [status, setStatus] = useState<ScriptStatus | null>(null);
  const [report, setReport] = useState<RunReport | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const latest = useRef(input);
  latest.current = input;
  const activeDocument = useRef(documentId);
  activeDocument.current = documentId;
  const statusRef = useRef<ScriptStatus | null>(null);
  statusRef.current = status;

  // Runs the scripts; true when the core ran them.
  const run = useCallback(async (): Promise<boolean> => {
    const forDocument = activeDocument.current;
    const before = statusRef.current;
    setBusy(true);
    try {
      const outcome = await invokeCommand<RunOutcome>('set_form_scripts_allowed', { allowed: true });
      if (activeDocument.current !== forDocument) return false;
      setStatus(outcome.status);
      setReport(outcome.report);
      setAsking(false);
      latest.current.onRan(outcome.report);
      return true;
    } catch {
      // invokeCommand has shown the notice; the bar stays for another try.
      if (activeDocument.current === forDocument) setStatus(before);
      return false;
    } finally {
      setBusy(false);
    }
  }, []);

  // The check, whenever the document or the effective mode changes, once the
  // opening document's first page is painted.
  const settled = useFirstPageSettled();
  useEffect(() => {
    setStatus(null);
    setReport(null);
    setAsking(false);
    if (!documentId || !desktop || !settled) return;
    let live = true;
    void (async () => {
      const managed = await managedPolicy(desktop);
      let answer: ScriptStatus;
      try {
        answer = await invokeCommand<ScriptStatus>('get_form_scripts');
      } catch {
        return;
      }
      if (!live || activeDocument.current !== documentId || answer.total === 0) return;
      setStatus(answer);
      if (answer.allowed) return;
      // The mode as it stands now that the policy is known.
      const now = effectiveMode(pinnedMode(managed, organisationMode()), latest.current.userMode);
      const decision = decideScripts(answer, now, choiceFor(answer.contentHash));
      if (decision === 'ask') setAsking(true);
      else if (decision === 'run') void run();
    })();
    return () => {
      live = false;
    };
  }, [documentId, desktop, mode, run, settled]);

  const runOnce = useCallback(async () => {
    const hash = statusRef.current?.contentHash ?? '';
    // Recorded only once the run succeeded: a failed run asks again next time.
    if (await run()) recordChoice(hash, 'run');
  }, [run]);
  const runAlways = useCallback(async () => {
    if (await run()) latest.current.setUserMode('always');
  }, [run]);
  const dontRun = useCallback(() => {
    recordChoice(statusRef.current?.contentHash ?? '', 'skip');
    setAsking(false);
  }, []);

  const runAgain = useCallback(async () => {
    try {
      await invokeCommand('set_form_scripts_allowed', { allowed: false });
    } catch {
      return;
    }
    await run();
  }, [run]);

  return { status, report, asking, busy, pinned, mode, runOnce, runAlways, dontRun, runAgain };
}
