// Collects crashes of the view and of the core and offers each as a crash
// report: sent at once when the user chose automatic sending, else shown in
// the dialog with exactly what would be sent. Crashes that arrive before the
// environment is known wait for it instead of being lost.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { invokeQuietly } from '../../engine/bridge';
import { crashBus, type CrashRecord } from '../crashChannel';
import { useSettings } from '../SettingsContext';
import { buildCrashReport, sendCrashReport, type CrashReport, type SendResult } from './crashReports';
import { fetchEnvironment, fetchSessionCounts, type ReportEnvironment, type SessionCounts } from './environment';

const CrashReportDialog = lazy(() => import('./CrashReportDialog'));

export function CrashReporterHost() {
  const { settings, update } = useSettings();
  const latestSettings = useRef(settings);
  latestSettings.current = settings;
  const [env, setEnv] = useState<ReportEnvironment | null>(null);
  const envRef = useRef<ReportEnvironment | null>(null);
  const counts = useRef<SessionCounts | null>(null);
  const held = useRef<CrashRecord[]>([]);
  const [shown, setShown] = useState<{ record: CrashRecord; preview: CrashReport } | null>(null);
  const dialogOpen = useRef(false);

  const offer = useCallback((record: CrashRecord) => {
    if (dialogOpen.current) return;
    const environment = envRef.current;
    if (!environment) {
      held.current.push(record);
      return;
    }
    const s = latestSettings.current;
    if (s.crashReportingEnabled && s.crashReportAutoSend) {
      void sendCrashReport(buildCrashReport(record, environment, counts.current)).catch(() => undefined);
      return;
    }
    dialogOpen.current = true;
    setShown({ record, preview: buildCrashReport(record, environment, counts.current) });
  }, []);

  useEffect(() => {
    let gone = false;
    const previous = window.onerror;
    window.onerror = (message, source, line, column, error) => {
      crashBus.publish({
        message: error instanceof Error && error.message ? error.message : String(message ?? ''),
        stack: error instanceof Error && error.stack ? error.stack : null,
        source: 'window.onerror',
      });
      return typeof previous === 'function' ? previous.call(window, message, source, line, column, error) : false;
    };
    const onRejection = (e: PromiseRejectionEvent) => {
      const reason = e.reason;
      crashBus.publish({
        message: reason instanceof Error ? reason.message : reason === undefined || reason === null ? 'unhandled rejection' : String(reason),
        stack: reason instanceof Error && reason.stack ? reason.stack : null,
        source: 'unhandledrejection',
      });
    };
    window.addEventListener('unhandledrejection', onRejection);
    const stop = crashBus.subscribe(offer);
    void Promise.all([fetchEnvironment(), fetchSessionCounts()]).then(async ([environment, sessionCounts]) => {
      if (gone) return;
      counts.current = sessionCounts;
      envRef.current = environment;
      setEnv(environment);
      for (const record of held.current.splice(0)) offer(record);
      try {
        const pending = await invokeQuietly<unknown>('take_pending_crashes');
        if (!gone && Array.isArray(pending)) {
          for (const p of pending) {
            if (!p || typeof p !== 'object') continue;
            const { message, stack } = p as { message?: unknown; stack?: unknown };
            crashBus.publish({ message: typeof message === 'string' ? message : '', stack: typeof stack === 'string' && stack ? stack : null, source: 'native' });
          }
        }
      } catch {
        // A core without native crash records has nothing to offer.
      }
    });
    return () => {
      gone = true;
      window.onerror = previous;
      window.removeEventListener('unhandledrejection', onRejection);
      stop();
    };
  }, [offer]);

  const close = useCallback(() => {
    dialogOpen.current = false;
    setShown(null);
  }, []);

  const send = useCallback(
    async (note: string, autoSend: boolean): Promise<SendResult> => {
      const environment = envRef.current;
      if (!environment || !shown) return { ok: false, failure: 'no environment' };
      update(autoSend ? { crashReportConsentAsked: true, crashReportingEnabled: true, crashReportAutoSend: true } : { crashReportConsentAsked: true });
      return sendCrashReport(buildCrashReport(shown.record, environment, counts.current, note));
    },
    [shown, update],
  );

  if (!shown || !env) return null;
  return (
    <Suspense fallback={null}>
      <CrashReportDialog report={shown.preview} onSend={send} onClose={close} />
    </Suspense>
  );
}
