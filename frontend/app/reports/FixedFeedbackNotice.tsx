import { useT } from '../../i18n';
import type { FixedNotice } from './feedback';
import './reports.css';

export function FixedFeedbackNotice({ notice, kind, onDismiss }: { notice: FixedNotice; kind: 'offered' | 'after-update'; onDismiss(): void }) {
  const t = useT();
  const ids = notice.ids.join(', ');
  return (
    <div className="fixed-notice" role="status" data-testid="fixed-feedback-notice">
      <strong>{t('feedback.fixedTitle')}</strong>
      <p>{kind === 'offered' ? t('feedback.fixedOffered', { version: notice.version, ids, count: notice.ids.length }) : t('feedback.fixedAfterUpdate', { ids, count: notice.ids.length })}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onDismiss}>
          {t('feedback.dismiss')}
        </button>
      </div>
    </div>
  );
}
