// The dialog of initials: at most four characters and the signer's name.
import { useState } from 'react';
import { useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';
import type { InitialsDialogProps } from './SignatureDialog';
import { INITIALS_MAX } from './SignatureDialog';
import { SIGNATURE_INK } from './SignaturePad';

export function InitialsDialog({ name, onNameChange, onApply, onClose }: InitialsDialogProps) {
  const t = useT();
  const [initials, setInitials] = useState('');
  const mark = initials.trim();
  const signer = name.trim();
  const canApply = mark !== '' && signer !== '';
  return (
    <ModalFrame title={t('editorV3.sign.addInitials')} onClose={onClose} className="signature-dialog">
      <p>{t('editorV3.sign.initialsIntro')}</p>
      <label className="field">
        <span>{t('editorV3.sign.initials')}</span>
        <input
          value={initials}
          maxLength={INITIALS_MAX}
          placeholder={t('editorV3.sign.initialsPlaceholder')}
          data-autofocus="true"
          data-testid="initials-text"
          onChange={(e) => setInitials(e.target.value.slice(0, INITIALS_MAX))}
        />
      </label>
      <label className="field">
        <span>{t('editorV3.sign.signatureName')}</span>
        <input value={name} placeholder={t('editorV3.sign.typeName')} data-testid="initials-name" onChange={(e) => onNameChange(e.target.value)} />
      </label>
      {mark !== '' && (
        <div className="signature-preview" data-testid="initials-preview" style={{ fontFamily: 'Helvetica, Arial, sans-serif', fontStyle: 'italic', fontSize: 24, color: SIGNATURE_INK }}>
          {mark}
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose}>
          {t('editorV3.common.cancel')}
        </button>
        <button
          type="button"
          className="button primary"
          disabled={!canApply}
          onClick={() => canApply && onApply({ type: 'initials', signerName: signer, content: mark, fontId: null, strokes: null })}
        >
          {t('editorV3.sign.apply')}
        </button>
      </div>
    </ModalFrame>
  );
}
