// The small dialogs of adding content: the text of a text box, and a note.
import { useState } from 'react';
import { useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';
import type { DialogEntry } from './usePlacement';

export function TextBoxDialog({ entry, onSave, onDelete, onClose }: { entry: DialogEntry; onSave(text: string): void; onDelete(): void; onClose(): void }) {
  const t = useT();
  const [value, setValue] = useState(entry.value);
  return (
    <ModalFrame title={t(entry.id ? 'editorV3.textbox.editTitle' : 'editorV3.textbox.newTitle')} onClose={onClose} className="placement-dialog">
      <p>{t('editorV3.textbox.introPdf')}</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave(value.trim());
        }}
      >
        <label className="field">
          <span>{t('editorV3.textbox.label')}</span>
          <textarea
            value={value}
            rows={4}
            className="placement-text"
            placeholder={t('editorV3.textbox.placeholder')}
            data-autofocus="true"
            data-testid="textbox-text"
            onChange={(e) => setValue(e.target.value)}
          />
        </label>
        <div className="dialog-actions">
          {entry.id && (
            <button type="button" className="button ghost danger" onClick={onDelete}>
              {t('editorV3.textbox.delete')}
            </button>
          )}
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

export function NoteDialog({ entry, onSave, onClose }: { entry: DialogEntry; onSave(text: string): void; onClose(): void }) {
  const t = useT();
  const [value, setValue] = useState(entry.value);
  return (
    <ModalFrame title={t(entry.id ? 'review.editCommentAriaLabel' : 'review.addComment')} onClose={onClose} className="placement-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave(value.trim());
        }}
      >
        <label className="field">
          <span>{t('review.addComment')}</span>
          <textarea value={value} rows={4} className="placement-text" data-autofocus="true" data-testid="note-text" onChange={(e) => setValue(e.target.value)} />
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
