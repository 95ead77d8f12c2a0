// The banner over an XFA form: what the document is, that filling it here is
// experimental, and the way to a standard PDF, which the rest of the editor
// fills, edits and searches like any other.
import { FileCog, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n';
import { ConfirmDialog } from '../../../tools/ShellDialogs';
import './xfa.css';

// What a conversion came to: done (null), the error's text, or nothing done
// because the standard PDF would hold fewer words than the form shows.
export type XfaConvertOutcome = null | string | { shown: number; converted: number };

interface Props {
  // The closed flag, the last error and an open question belong to this document.
  documentId: string;
  // Converts the form; with acceptTextLoss false a loss of words is answered
  // instead of converted.
  onConvert(acceptTextLoss: boolean): Promise<XfaConvertOutcome>;
}

export function XfaBanner({ documentId, onConvert }: Props) {
  const t = useT();
  const [closed, setClosed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [lossAsk, setLossAsk] = useState<{ shown: number; converted: number } | null>(null);
  const running = useRef(false);
  useEffect(() => {
    setClosed(false);
    setError(null);
    setLossAsk(null);
  }, [documentId]);
  if (closed) return null;
  const convert = async (acceptTextLoss: boolean) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const outcome = await onConvert(acceptTextLoss);
      if (typeof outcome === 'string') setError(t('xfa.convertFailed', { message: outcome }));
      else if (outcome !== null) setLossAsk(outcome);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return (
    <div className="xfa-banner" role="region" aria-label={t('xfa.bannerTitle')} data-testid="xfa-banner">
      <FileCog size={16} aria-hidden />
      <span className="xfa-badge">{t('xfa.experimentalBadge')}</span>
      <div className="xfa-banner-text">
        <strong>{t('xfa.bannerTitle')}</strong>
        <span>{t('xfa.bannerBodyExperimental')}</span>
        {error && (
          <span className="xfa-banner-error" role="alert" data-testid="xfa-banner-error">
            {error}
          </span>
        )}
      </div>
      <div className="xfa-banner-actions">
        <button type="button" className="button primary small" disabled={busy} onClick={() => void convert(false)} data-testid="xfa-convert">
          {busy ? t('common.busy') : t('xfa.convertToStandard')}
        </button>
        <button type="button" className="button ghost small" onClick={() => setClosed(true)}>
          <X size={14} aria-hidden /> {t('common.close')}
        </button>
      </div>
      {lossAsk && (
        <ConfirmDialog
          title={t('xfa.convertLossQuestion')}
          detail={t('xfa.convertLossDetail', { count: lossAsk.converted, shown: lossAsk.shown })}
          confirmLabel={t('xfa.convertAnyway')}
          onClose={() => setLossAsk(null)}
          onConfirm={() => void convert(true)}
        />
      )}
    </div>
  );
}
