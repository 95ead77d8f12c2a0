// The dialog of a visible signature: a name typed in a signature font (or
// plain italic), or drawn on the pad.
import { useEffect, useRef, useState } from 'react';
import { describeError } from '../../engine/errors/appError';
import { useT } from '../../i18n';
import type { StrokePoint } from '../../viewer/annotations/annotationGeometry';
import type { PendingSignature } from '../edit/usePlacement';
import { ModalFrame } from '../ModalFrame';
import { postShellToast } from '../toast';
import { listSignatureFonts, loadSignatureFont, type SignatureFont } from './signatureFonts';
import { SIGNATURE_INK, SignaturePad } from './SignaturePad';

const PLAIN = '';
const PLAIN_FACE = 'Helvetica, Arial, sans-serif';

export interface SignatureDialogProps {
  isDesktop: boolean;
  name: string;
  onNameChange(name: string): void;
  onApply(pending: PendingSignature): void;
  onClose(): void;
}

export function SignatureDialog({ isDesktop, name, onNameChange, onApply, onClose }: SignatureDialogProps) {
  const t = useT();
  const [tab, setTab] = useState<'type' | 'draw'>('type');
  const [fonts, setFonts] = useState<SignatureFont[]>([]);
  // null: nothing chosen yet; PLAIN: plain italic.
  const [fontId, setFontId] = useState<string | null>(null);
  const [face, setFace] = useState<string | null>(null);
  const [strokes, setStrokes] = useState<StrokePoint[][]>([]);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  useEffect(() => {
    if (!isDesktop) return;
    listSignatureFonts()
      .then((list) => {
        if (!open.current) return;
        setFonts(list);
        setFontId((chosen) => chosen ?? (list[0]?.id ?? null));
      })
      .catch((reason) => postShellToast(describeError(reason)));
  }, [isDesktop]);

  useEffect(() => {
    setFace(null);
    if (!fontId) return;
    let stale = false;
    loadSignatureFont(fontId)
      .then((family) => !stale && setFace(family))
      .catch((reason) => {
        if (stale) return;
        setFace(null);
        postShellToast(describeError(reason));
      });
    return () => {
      stale = true;
    };
  }, [fontId]);

  const trimmed = name.trim();
  const drawn = strokes.some((s) => s.length > 0);
  const canApply = trimmed !== '' && (tab === 'type' || drawn);
  const apply = () => {
    if (!canApply) return;
    onApply({
      type: 'signature',
      signerName: trimmed,
      content: trimmed,
      fontId: tab === 'type' && fontId ? fontId : null,
      strokes: tab === 'draw' ? strokes : null,
    });
  };
  const previewFont = face ? `"${face}", cursive` : PLAIN_FACE;

  return (
    <ModalFrame title={t('editorV3.sign.addSignature')} onClose={onClose} className="signature-dialog">
      <label className="field">
        <span>{t('editorV3.sign.signatureName')}</span>
        <input
          value={name}
          placeholder={t('editorV3.sign.typeName')}
          data-autofocus="true"
          data-testid="signature-name"
          onChange={(e) => onNameChange(e.target.value)}
        />
      </label>
      <div className="signature-tabs" role="tablist">
        {(['type', 'draw'] as const).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className="button ghost small" onClick={() => setTab(id)}>
            {t(id === 'type' ? 'editorV3.sign.type' : 'editorV3.sign.draw')}
          </button>
        ))}
      </div>
      {tab === 'type' ? (
        <>
          {fonts.length > 0 && (
            <label className="panel-select">
              <span>{t('editorV3.sign.signatureFont')}</span>
              <select data-testid="signature-font" value={fontId ?? PLAIN} onChange={(e) => setFontId(e.target.value)}>
                {fonts.map((f) => (
                  <option key={f.id} value={f.id}>
                    {f.family}
                  </option>
                ))}
                <option value={PLAIN}>{t('editorV3.sign.plainItalic')}</option>
              </select>
            </label>
          )}
          <div
            className="signature-preview"
            data-testid="signature-preview"
            data-font={face ?? ''}
            style={{ fontFamily: previewFont, fontStyle: face ? 'normal' : 'italic', fontSize: 28, color: SIGNATURE_INK }}
          >
            {trimmed}
          </div>
        </>
      ) : (
        <SignaturePad strokes={strokes} onChange={setStrokes} />
      )}
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose}>
          {t('editorV3.common.cancel')}
        </button>
        <button type="button" className="button primary" disabled={!canApply} onClick={apply}>
          {t('editorV3.sign.apply')}
        </button>
      </div>
    </ModalFrame>
  );
}

export interface InitialsDialogProps {
  name: string;
  onNameChange(name: string): void;
  onApply(pending: PendingSignature): void;
  onClose(): void;
}

export const INITIALS_MAX = 4;
