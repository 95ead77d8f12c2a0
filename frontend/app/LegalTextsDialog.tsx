// Help → License & Terms and Help → Open Source Notices: the texts in the
// application's own window, one tab each, the notices as the build wrote
// them (the packages and their licences).
import { useEffect, useState } from 'react';
import { invokeQuietly } from '../engine/bridge';
import { describeError } from '../engine/errors';
import { useT } from '../i18n';
import { ModalFrame } from '../tools/ModalFrame';

export type LegalTab = 'terms' | 'notices';

export function LegalTextsDialog({ tab, onTab, onClose }: { tab: LegalTab; onTab(tab: LegalTab): void; onClose(): void }) {
  const t = useT();
  const [notices, setNotices] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    if (tab !== 'notices' || notices !== null) return;
    let live = true;
    invokeQuietly<string>('read_open_source_notices')
      .then((text) => live && setNotices(typeof text === 'string' ? text : ''))
      .catch((reason) => live && setFailure(describeError(reason)));
    return () => {
      live = false;
    };
  }, [tab, notices]);
  return (
    <ModalFrame title={t(tab === 'terms' ? 'legal.termsTitle' : 'legal.noticesTitle')} onClose={onClose} className="legal-texts-dialog">
      <div className="signature-tabs" role="tablist">
        {(['terms', 'notices'] as const).map((which) => (
          <button key={which} type="button" role="tab" className="button ghost small" aria-selected={tab === which} data-testid={`legal-tab-${which}`} onClick={() => onTab(which)}>
            {t(which === 'terms' ? 'legal.termsTitle' : 'legal.noticesTitle')}
          </button>
        ))}
      </div>
      {tab === 'terms' ? (
        <div className="legal-text" data-testid="legal-terms">
          <p>{t('legal.termsText')}</p>
          <p>{t('legal.termsComponents')}</p>
        </div>
      ) : failure ? (
        <p className="panel-error" role="alert">
          {failure}
        </p>
      ) : (
        <pre className="legal-text" data-testid="legal-notices" aria-busy={notices === null}>
          {notices ?? t('common.loading')}
        </pre>
      )}
      <div className="dialog-actions">
        <button type="button" className="button primary" data-autofocus="true" onClick={onClose}>
          {t('common.close')}
        </button>
      </div>
    </ModalFrame>
  );
}
