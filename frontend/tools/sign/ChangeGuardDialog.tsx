// The question before the first change of a signed document, or of one
// with usage rights: what the change does to them, and the user's yes or no.
import { useCallback, useEffect, useRef, useState } from 'react';
import { certificationAllows, setChangeGuard, setChangeGuardHost, type GuardKind } from '../../engine/changeGuard';
import { useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';

interface Props {
  documentId: string;
  signed: boolean;
  usageRights: boolean;
  // The signed document's certification level, when it is certified.
  certification?: number;
}

// What the question says of a signed document: a certification holds only
// through the changes it allows, so for any other first change the
// signatures' promise would be false; for an allowed one it says which
// changes keep it.
export function signedMessageKey(certification: number | undefined, command: string): string {
  if (certification === undefined) return 'changeGuard.signedMessage';
  if (!certificationAllows(certification, command)) return 'changeGuard.certifiedEndsMessage';
  return certification >= 3 ? 'changeGuard.certifiedCommentsMessage' : 'changeGuard.certifiedFormsMessage';
}

export function ChangeGuardDialog({ documentId, signed, usageRights, certification }: Props) {
  const t = useT();
  const [asking, setAsking] = useState<{ kind: GuardKind; command: string } | null>(null);
  const answer = useRef<((yes: boolean) => void) | null>(null);

  useEffect(() => {
    setChangeGuard(documentId, { signed, usageRights });
    return () => setChangeGuard(null, null);
  }, [documentId, signed, usageRights]);
  useEffect(() => {
    setChangeGuardHost(
      (kind, command) =>
        new Promise<boolean>((resolve) => {
          answer.current = resolve;
          setAsking({ kind, command });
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
  const signedDocument = asking.kind === 'signed';
  return (
    <ModalFrame title={t(signedDocument ? 'changeGuard.signedTitle' : 'changeGuard.usageRightsTitle')} onClose={() => close(false)} className="change-guard-dialog">
      <p data-testid="change-guard-message">{t(signedDocument ? signedMessageKey(certification, asking.command) : 'changeGuard.usageRightsMessage')}</p>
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
