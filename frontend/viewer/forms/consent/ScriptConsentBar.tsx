// The bar above the pages that asks whether the form's scripts may run.
import { ScrollText } from 'lucide-react';
import { useT } from '../../../i18n';
import { detailText, type ScriptStatus } from './consent';
import './consent.css';

interface Props {
  status: ScriptStatus;
  busy: boolean;
  // "Always run scripts" is offered only while no mode is pinned.
  offerAlways: boolean;
  onRunOnce(): void;
  onRunAlways(): void;
  onDontRun(): void;
}

export function ScriptConsentBar({ status, busy, offerAlways, onRunOnce, onRunAlways, onDontRun }: Props) {
  const t = useT();
  return (
    <div className="script-consent-bar" role="region" aria-label={t('formScripts.barLabel')} data-testid="script-consent-bar">
      <ScrollText size={16} aria-hidden />
      <div className="script-consent-text">
        <strong>{t('formScripts.barMessage')}</strong>
        <span data-testid="script-consent-detail">{detailText(t('formScripts.barDetail', { count: status.total }), status)}</span>
      </div>
      <div className="script-consent-actions">
        <button type="button" className="button primary small" disabled={busy} onClick={onRunOnce}>
          {t('formScripts.runOnce')}
        </button>
        {offerAlways && (
          <button type="button" className="button ghost small" disabled={busy} onClick={onRunAlways}>
            {t('formScripts.runAlways')}
          </button>
        )}
        <button type="button" className="button ghost small" disabled={busy} onClick={onDontRun}>
          {t('formScripts.dontRun')}
        </button>
      </div>
    </div>
  );
}
