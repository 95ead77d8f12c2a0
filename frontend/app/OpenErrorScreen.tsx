import { FileWarning, MessageSquare } from 'lucide-react';
import { openErrorAction, openErrorKey, type OpenError } from '../engine/errors';
import { useT } from '../i18n';

export const OPEN_FEEDBACK_EVENT = 'folivane:open-feedback';

interface Props {
  error: OpenError;
  onOpenAnother: () => void;
  onRetry: () => void;
}

export function OpenErrorScreen({ error, onOpenAnother, onRetry }: Props) {
  const t = useT();
  const key = openErrorKey(error.code);
  const action = openErrorAction(error.code);
  const feedback = () =>
    window.dispatchEvent(new CustomEvent(OPEN_FEEDBACK_EVENT, { detail: { action: 'open', code: error.code } }));
  return (
    <section className="open-error" role="alert" data-code={error.code}>
      <div className="open-error-card">
        <div className="open-error-icon" aria-hidden>
          <FileWarning size={36} />
        </div>
        <h1 className="open-error-title">{t(`${key}.title`)}</h1>
        <p className="open-error-body">{t(`${key}.body`)}</p>
        {error.detail && <p className="open-error-detail">{error.detail}</p>}
        <div className="open-error-actions">
          <button type="button" className="button primary" onClick={action === 'retry' ? onRetry : onOpenAnother}>
            {t(`${key}.action`)}
          </button>
          <button type="button" className="button ghost" onClick={feedback}>
            <MessageSquare size={16} aria-hidden />
            {t('openError.feedback')}
          </button>
        </div>
      </div>
    </section>
  );
}
