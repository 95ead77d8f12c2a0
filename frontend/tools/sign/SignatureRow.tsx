// One signature of the list in words (valid; valid, later changes permitted
// by the certification; valid, document changed after signing; valid,
// signer not trusted; not valid, and why), signed when in
// the user's calendar and time zone; and the dialog that trusts its signer
// once the user has seen the certificate's fingerprint and agreed.
import { useState } from 'react';
import { invokeQuietly } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { currentLanguage, useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';
import { entryTitle, reasonKey, signingTimeText, spacedFingerprint, verdictOf, VERDICT_TONE, type SignatureEntry, type Verdict } from './signatureFonts';

const MARK: Record<Verdict, string> = {
  valid: '✓',
  permitted: '✓',
  changed: '!',
  untrusted: '!',
  untrustedPermitted: '!',
  untrustedChanged: '!',
  invalid: '✗',
  unknown: '?',
};

// The user's own locale when it is of the interface language (its region
// decides the date's order), else the interface language.
export function dateLocale(): string {
  const language = currentLanguage();
  const own = typeof navigator !== 'undefined' ? navigator.language : '';
  return own && own.toLowerCase().startsWith(language.toLowerCase().split('-')[0]) ? own : language;
}

export function SignatureRow({ entry, edited, onTrust }: { entry: SignatureEntry; edited: boolean; onTrust(): void }) {
  const t = useT();
  const verdict = verdictOf(entry);
  const when = signingTimeText(entry, dateLocale());
  let words: string;
  if (entry.usageRights) {
    words = edited ? t('editorV3.esign.usageRightsInvalidated') : t('signature.usageRightsIntact');
  } else if (verdict === 'invalid') {
    words = t('signature.verdictInvalid', { reason: t(reasonKey(entry)) });
  } else if (verdict === 'unknown') {
    words = t('signature.verdictUnknown', { reason: t(reasonKey(entry)) });
  } else {
    words = t(`signature.verdict_${verdict}`);
  }
  return (
    <div className={`signature-entry tone-${VERDICT_TONE[verdict]}`} data-testid="signature-entry" data-valid={entry.valid ? 'true' : 'false'} data-verdict={verdict} title={entry.status}>
      <span className="signature-mark" aria-hidden>
        {MARK[verdict]}
      </span>
      <div>
        <div className="card-head">{entryTitle(entry, t('editorV3.esign.usageRights'))}</div>
        <p className="card-line" data-testid="signature-verdict">
          {words}
        </p>
        {when && (
          <p className="card-line" data-testid="signature-time">
            {t('signature.signedWhen', { when })}
          </p>
        )}
        {!entry.usageRights && entry.intact && !entry.trusted && entry.fingerprint && (
          <button type="button" className="button ghost small" data-testid="trust-signer" onClick={onTrust}>
            {t('signature.trustSigner')}
          </button>
        )}
      </div>
    </div>
  );
}

export function TrustSignerDialog({ entry, onClose, onTrusted }: { entry: SignatureEntry; onClose(): void; onTrusted(): void }) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const fingerprint = entry.fingerprint ?? '';
  const trust = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await invokeQuietly('trust_signer', { fieldName: entry.fieldName, fingerprint });
      onTrusted();
    } catch (reason) {
      setFailure(describeError(reason));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalFrame title={t('signature.trustTitle', { name: entry.signer ?? entry.fieldName })} onClose={onClose} className="trust-signer-dialog">
      <p>{t('signature.trustIntro')}</p>
      <p className="card-head">{t('signature.fingerprintLabel')}</p>
      <code className="fingerprint" data-testid="trust-fingerprint">
        {spacedFingerprint(fingerprint)}
      </code>
      {failure && (
        <p className="panel-error" role="alert">
          {failure}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="button ghost" data-autofocus="true" onClick={onClose}>
          {t('editorV3.common.cancel')}
        </button>
        <button type="button" className="button primary" disabled={busy} data-testid="trust-confirm" onClick={() => void trust()}>
          {t('signature.trustConfirm')}
        </button>
      </div>
    </ModalFrame>
  );
}
