// The question before the first change of a signed document, or of one
// with usage rights: what the change does to them, and the user's yes or no.
import { useCallback, useEffect, useRef, useState } from 'react';
import { setChangeGuard, setChangeGuardHost, type GuardKind } from '../../engine/changeGuard';
import { useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';

interface Props {
  documentId: string;
  signed: boolean;
  usageRights: boolean;
}

export function ChangeGuardDialog({ documentId, signed, usageRights }: Props) {
  const t = useT();
  const [asking, setAsking] = useState<GuardKind | null>(null);
  const answer = useRef<((yes: boolean) => void) | null>(null);

  useEffect(() => {
    setChangeGuard(documentId, { signed, usageRights });
    return () => setChangeGuard(null, null);
  }, [documentId, signed, usageRights]);
  useEffect(() => {
    setChangeGuardHost(
      (kind) =>
        new Promise<boolean>((resolve) => {
          answer.current = resolve;
          setAsking(kind);
        }),
    );
    return () => {
      setChangeGuardHost(null);
      answer.current?.(false);
      answer.current = null;
    };
  }, []);

  const close = useCallback((yes: boolean) => {
    setAsking(null);
    answer.current?.(yes);
    answer.current = null;
  }, []);

  if (!asking) return null;
  const signedDocument = asking === 'signed';
  return (
    <ModalFrame title={t(signedDocument ? 'changeGuard.signedTitle' : 'changeGuard.usageRightsTitle')} onClose={() => close(false)} className="change-guard-dialog">
      <p data-testid="change-guard-message">{t(signedDocument ? 'changeGuard.signedMessage' : 'changeGuard.usageRightsMessage')}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={() => close(false)}>
          {t('editorV3.common.cancel')}
        </button>
        <button type="button" className="button primary" data-autofocus="true" data-testid="change-guard-continue" onClick={() => close(true)}>
          {t('changeGuard.continue')}
        </button>
      </div>
    </ModalFrame>
  );
}
