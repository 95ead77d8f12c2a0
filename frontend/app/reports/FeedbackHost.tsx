// Opens the feedback form (the window event "folivane:open-feedback" or the
// menu's "help_improve") and shows the "fixed" notices.
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { useCoreEvent } from '../save/useCoreEvent';
import { fetchEnvironment, fetchSessionCounts, reliabilityLine, type ReportEnvironment } from './environment';
import { FIXED_FEEDBACK_EVENT, takeFixedNoticeAfterUpdate, type FixedNotice } from './feedback';
import { FixedFeedbackNotice } from './FixedFeedbackNotice';

const FeedbackDialog = lazy(() => import('./FeedbackDialog'));

export const OPEN_FEEDBACK_EVENT = 'folivane:open-feedback';

export interface DocumentInfo {
  name: string;
  size: number;
  shareable: boolean;
}

export interface FeedbackOpening {
  action: string | null;
  errorCode: string | null;
  pageCount: number | null;
  env: ReportEnvironment;
  sessionsNote: string | null;
  documentInfo: DocumentInfo | null;
}

async function documentInfo(): Promise<DocumentInfo | null> {
  if (!inNativeShell()) return null;
  try {
    const answer = await invokeCommand<Record<string, unknown> | null>('feedback_document_info');
    if (!answer || typeof answer.name !== 'string') return null;
    return { name: answer.name, size: Number(answer.size) || 0, shareable: answer.shareable === true };
  } catch (reason) {
    console.warn(`feedback: document info unavailable: ${describeError(reason)}`);
    return null;
  }
}

export function FeedbackHost() {
  const [opening, setOpening] = useState<FeedbackOpening | null>(null);
  const [fixed, setFixed] = useState<{ notice: FixedNotice; kind: 'offered' | 'after-update' } | null>(null);

  const open = useCallback(async (detail: { action?: unknown; errorCode?: unknown; code?: unknown; pageCount?: unknown }) => {
    const [env, counts, info] = await Promise.all([fetchEnvironment(), fetchSessionCounts(), documentInfo()]);
    const code = typeof detail.errorCode === 'string' ? detail.errorCode : typeof detail.code === 'string' ? detail.code : null;
    setOpening({
      action: typeof detail.action === 'string' ? detail.action : null,
      errorCode: code,
      pageCount: typeof detail.pageCount === 'number' && Number.isInteger(detail.pageCount) && detail.pageCount >= 0 ? detail.pageCount : null,
      env,
      sessionsNote: reliabilityLine(counts),
      documentInfo: info,
    });
  }, []);

  useEffect(() => {
    const onOpen = (e: Event) => void open(((e as CustomEvent).detail ?? {}) as Record<string, unknown>);
    const onFixed = (e: Event) => {
      const notice = (e as CustomEvent).detail as FixedNotice | undefined;
      if (notice && Array.isArray(notice.ids)) setFixed({ notice, kind: 'offered' });
    };
    window.addEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    window.addEventListener(FIXED_FEEDBACK_EVENT, onFixed);
    return () => {
      window.removeEventListener(OPEN_FEEDBACK_EVENT, onOpen);
      window.removeEventListener(FIXED_FEEDBACK_EVENT, onFixed);
    };
  }, [open]);

  useCoreEvent<unknown>('menu-event', (id) => {
    if (id === 'help_improve') void open({});
  });

  // After an update, once the running version is known.
  useEffect(() => {
    let stale = false;
    void fetchEnvironment().then((env) => {
      if (stale) return;
      const notice = takeFixedNoticeAfterUpdate(env.appVersion);
      if (notice) setFixed({ notice, kind: 'after-update' });
    });
    return () => {
      stale = true;
    };
  }, []);

  return (
    <>
      {opening && (
        <Suspense fallback={null}>
          <FeedbackDialog opening={opening} onClose={() => setOpening(null)} />
        </Suspense>
      )}
      {fixed && <FixedFeedbackNotice notice={fixed.notice} kind={fixed.kind} onDismiss={() => setFixed(null)} />}
    </>
  );
}
