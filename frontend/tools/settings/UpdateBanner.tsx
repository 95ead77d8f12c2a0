// The banner under the top bar that offers a found update.
import { CheckCircle2, Download, X } from 'lucide-react';
import { useT } from '../../i18n';
import type { UpdateNotice, UpdateState } from './useUpdates';
import './settings.css';

const NOTICE_KEYS: Record<UpdateNotice, string> = {
  uptodate: 'update.upToDate',
  failed: 'update.checkFailed',
  packageManager: 'update.packageManager',
};

export interface UpdateBannerProps {
  state: UpdateState;
  onInstall(): void;
  onRestart(): void;
  onDismiss(): void;
}

export function UpdateBanner({ state, onInstall, onRestart, onDismiss }: UpdateBannerProps) {
  const t = useT();
  return (
    <>
      {state.bannerVisible && (
        <div className="update-banner" role="status" data-testid="update-banner">
          {state.installed ? (
            <>
              <CheckCircle2 size={16} aria-hidden />
              <strong>{t('update.installed')}</strong>
              <span>{state.restartHint === 'unsaved' ? t('update.restartUnsaved') : t('update.restartManual')}</span>
              <button type="button" className="button primary small" onClick={onRestart}>
                {t('update.restartNow')}
              </button>
            </>
          ) : (
            <>
              <Download size={16} aria-hidden />
              <strong>{t('update.available')}</strong>
              {state.version && <span>{t('update.version', { version: state.version })}</span>}
              <button type="button" className="button primary small" disabled={state.installing} onClick={onInstall}>
                {state.installing ? t('update.installing') : t('update.install')}
              </button>
            </>
          )}
          <button type="button" className="icon-button small" aria-label={t('update.dismiss')} title={t('update.dismiss')} onClick={onDismiss}>
            <X size={14} aria-hidden />
          </button>
        </div>
      )}
      {state.notice && (
        <div className="update-notice" role="status" data-testid="update-notice">
          {t(NOTICE_KEYS[state.notice])}
        </div>
      )}
    </>
  );
}
