// The banner over an XFA form: what the document is, that filling it here is
// experimental, and the way to a standard PDF, which the rest of the editor
// fills, edits and searches like any other.
import { FileCog, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n';
import './xfa.css';

interface Props {
  // The closed flag and the last error belong to this document.
  documentId: string;
  // Converts the form; the error's text on failure, else none.
  onConvert(): Promise<string | null>;
}

export function XfaBanner({ documentId, onConvert }: Props) {
  const t = useT();
  const [closed, setClosed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  useEffect(() => {
    setClosed(false);
    setError(null);
  }, [documentId]);
  if (closed) return null;
  const convert = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const failure = await onConvert();
      if (failure !== null) setError(t('xfa.convertFailed', { message: failure }));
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
        <button type="button" className="button primary small" disabled={busy} onClick={() => void convert()} data-testid="xfa-convert">
          {busy ? t('common.busy') : t('xfa.convertToStandard')}
        </button>
        <button type="button" className="button ghost small" onClick={() => setClosed(true)}>
          <X size={14} aria-hidden /> {t('common.close')}
        </button>
      </div>
    </div>
  );
}
