// The OCR state of the application: the component's status, the running
// flag, the progress of a run and the last report.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { listen } from '../../engine/bindings/event';
import { createAppError, describeError, logToApp, publishAppError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { currentLanguage, t } from '../../i18n';
import { asOcrStatus, chooseOcrLanguages, ocrReadiness, type OcrComponentStatus, type OcrProgress, type OcrReport } from './ocrModel';

export interface OcrState {
  status: OcrComponentStatus | null;
  running: boolean;
  progress: OcrProgress | null;
  lastReport: OcrReport | null;
}

export interface OcrRunContext {
  pageCount: number;
  scannedPages: readonly number[];
  languageSetting: string;
  onDocumentChanged(): void;
}

async function probe(): Promise<OcrComponentStatus | null> {
  try {
    return asOcrStatus(await invokeQuietly('ocr_component_status'));
  } catch (reason) {
    void logToApp(`ocr: status probe failed (not shown as a toast): ${describeError(reason)}`);
    return null;
  }
}

export function useOcr() {
  const [state, setState] = useState<OcrState>({ status: null, running: false, progress: null, lastReport: null });
  const running = useRef(false);

  useEffect(() => {
    if (!inNativeShell()) return;
    let gone = false;
    void probe().then((status) => {
      if (!gone && status) setState((s) => ({ ...s, status }));
    });
    return () => {
      gone = true;
    };
  }, []);

  const run = useCallback(async (scope: 'scanned' | 'all', context: OcrRunContext) => {
    if (!inNativeShell() || context.pageCount <= 0 || running.current) return;
    running.current = true;
    let stopListening: (() => void) | null = null;
    try {
      const status = await probe();
      if (!status) return;
      setState((s) => ({ ...s, status }));
      const readiness = ocrReadiness(status, chooseOcrLanguages(context.languageSetting, currentLanguage(), status));
      if (!readiness.ready) {
        publishAppError(
          createAppError({
            source: 'ocr',
            code: 'OCR_RUNTIME_UNAVAILABLE',
            severity: 'error',
            taxonomy: 'environment_failure.ocr_model_missing',
            title: t('fallbacks.ocrUnavailableTitle'),
            message: t('fallbacks.ocrUnavailableMessage', { reason: t(`ocr.unavailable.${readiness.reason}`) }),
          }),
        );
        return;
      }
      const pageIndices =
        scope === 'scanned' ? [...new Set(context.scannedPages)].sort((a, b) => a - b) : Array.from({ length: context.pageCount }, (_, i) => i);
      if (pageIndices.length === 0) {
        publishAppError(
          createAppError({ source: 'ocr', code: 'OCR_NO_SCANNED_PAGES', severity: 'info', title: t('ocr.noScannedPagesTitle'), message: t('ocr.noScannedDetected') }),
        );
        return;
      }
      setState((s) => ({ ...s, running: true, progress: { done: 0, total: pageIndices.length } }));
      stopListening = await listen<OcrProgress>('ocr-progress', (e) => {
        const p = e.payload;
        if (p && typeof p.done === 'number' && typeof p.total === 'number') setState((s) => (s.running ? { ...s, progress: { done: p.done, total: p.total } } : s));
      });
      try {
        const answer = (await invokeCommand<Record<string, unknown>>('run_ocr', { languages: readiness.languages, pageIndices })) ?? {};
        const report = { pages_recognised: Number(answer.pages_recognised) || 0, words: Number(answer.words) || 0 };
        setState((s) => ({ ...s, lastReport: report }));
        if (report.pages_recognised > 0) context.onDocumentChanged();
      } catch (reason) {
        void logToApp(`ocr: run failed (already reported): ${describeError(reason)}`);
      }
    } finally {
      stopListening?.();
      running.current = false;
      setState((s) => ({ ...s, running: false, progress: null }));
    }
  }, []);

  return { ...state, run };
}
