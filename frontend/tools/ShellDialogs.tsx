// The shell's small dialogs: privacy, the comment name and native features.
import { useEffect, useState } from 'react';
import { useT } from '../i18n';
import { ModalFrame } from './ModalFrame';
import { CapabilityList } from '../viewer/read/AboutDialog';
import type { NativeCapabilities } from '../viewer/read/readAloud';

export function PrivacyDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  const rows: [string, string][] = [
    ['editorV3.privacy.documentDataTitle', 'editorV3.privacy.documentDataDetail'],
    ['editorV3.privacy.crashTitle', 'editorV3.privacy.crashDetail'],
    ['editorV3.privacy.osTitle', 'editorV3.privacy.osDetail'],
  ];
  return (
    <ModalFrame title={t('editorV3.privacy.title')} onClose={onClose}>
      <div className="kicker">{t('editorV3.privacy.localFirst')}</div>
      <p>{t('editorV3.privacy.intro')}</p>
      <dl className="privacy-rows">
        {rows.map(([title, detail]) => (
          <div key={title}>
            <dt>{t(title)}</dt>
            <dd>{t(detail)}</dd>
          </div>
        ))}
      </dl>
    </ModalFrame>
  );
}

export function CommentNameDialog({ author, onSave, onClose }: { author: string; onSave(name: string): void; onClose(): void }) {
  const t = useT();
  const [name, setName] = useState(author);
  useEffect(() => setName(author), [author]);
  return (
    <ModalFrame title={t('editorV3.commentName.title')} onClose={onClose}>
      <p>{t('editorV3.commentName.intro')}</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave(name.trim());
        }}
      >
        <label className="field">
          <span>{t('editorV3.commentName.nameLabel')}</span>
          <input value={name} placeholder={t('editorV3.commentName.placeholder')} data-autofocus="true" onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="dialog-actions">
          <button type="button" className="button ghost" onClick={onClose}>
            {t('editorV3.common.cancel')}
          </button>
          <button type="submit" className="button primary">
            {t('editorV3.common.save')}
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}

export function NativeFeaturesDialog({ capabilities, onClose }: { capabilities: NativeCapabilities | null; onClose(): void }) {
  const t = useT();
  return (
    <ModalFrame title={t('editorV3.native.title')} onClose={onClose}>
      <p>{t('editorV3.native.intro')}</p>
      <CapabilityList capabilities={capabilities} />
    </ModalFrame>
  );
}

// A question before an action that changes the document: the title asks
// it, the primary button does it, Cancel and Escape leave everything as it was.
export function ConfirmDialog({ title, detail, confirmLabel, onConfirm, onClose }: { title: string; detail?: string; confirmLabel: string; onConfirm(): void; onClose(): void }) {
  const t = useT();
  return (
    <ModalFrame title={title} onClose={onClose} className="confirm-dialog">
      {detail && <p className="dialog-text">{detail}</p>}
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose}>
          {t('editorV3.common.cancel')}
        </button>
        <button
          type="button"
          className="button primary danger"
          data-autofocus="true"
          data-testid="confirm-action"
          onClick={() => {
            onClose();
            onConfirm();
          }}
        >
          {confirmLabel}
        </button>
      </div>
    </ModalFrame>
  );
}
