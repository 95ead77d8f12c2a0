// The dialogs of saving, closing, opening protected files and recovery.
// One module, loaded the first time any of them shows.
import { useEffect, useRef, useState } from 'react';
import type { SignedSaveReason } from '../../engine/errors';
import { currentLanguage, useT } from '../../i18n';
import { lastSegment } from '../tabs/tabModel';
import { DialogFrame } from './DialogFrame';
import type { PendingRecovery } from './recovery';

export function UnsavedChangesDialog(props: {
  documentName: string | null;
  manyTabs: boolean;
  canSave: boolean;
  saving: boolean;
  onSave(): void;
  onDiscard(): void;
  onCancel(): void;
}) {
  const t = useT();
  const message = props.manyTabs && props.documentName ? t('unsavedChanges.messageNamed', { name: props.documentName }) : t('unsavedChanges.message');
  return (
    <DialogFrame title={t('unsavedChanges.title')} onEscape={props.onCancel} onBackdrop={props.onCancel} role="alertdialog" testId="unsaved-changes-dialog">
      <p>{message}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={props.onCancel} disabled={props.saving}>
          {t('unsavedChanges.cancel')}
        </button>
        <button type="button" className="button ghost danger" onClick={props.onDiscard} disabled={props.saving}>
          {t('unsavedChanges.discard')}
        </button>
        <button type="button" className="button primary" onClick={props.onSave} disabled={!props.canSave || props.saving} data-autofocus="true">
          {t('unsavedChanges.save')}
        </button>
      </div>
    </DialogFrame>
  );
}

export function SignedSaveDialog({ reason = 'redaction', onSaveCopy, onCancel }: { reason?: SignedSaveReason; onSaveCopy(): void; onCancel(): void }) {
  const t = useT();
  return (
    <DialogFrame title={t('signedSave.title')} onEscape={onCancel} onBackdrop={onCancel} role="alertdialog" testId="signed-save-dialog">
      <p>{t(reason === 'passwordRemoved' ? 'signedSave.passwordRemovedMessage' : 'signedSave.message')}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onCancel}>
          {t('signedSave.cancel')}
        </button>
        <button type="button" className="button primary" onClick={onSaveCopy} data-autofocus="true">
          {t('signedSave.saveCopy')}
        </button>
      </div>
    </DialogFrame>
  );
}

// Asked before a write over the document's own file (a save, signing over
// it, compress and replace) would replace the change another program made to
// it since it was opened or last saved here. Save As is offered where the
// write can go to another file instead: a save, not the tools whose output
// was already chosen.
export function DiskChangedDialog({ onOverwrite, onSaveAs, onCancel }: { onOverwrite(): void; onSaveAs?(): void; onCancel(): void }) {
  const t = useT();
  return (
    <DialogFrame title={t('diskChanged.title')} onEscape={onCancel} onBackdrop={onCancel} role="alertdialog" testId="disk-changed-dialog">
      <p>{t('diskChanged.message')}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onCancel} data-autofocus="true" data-testid="disk-changed-cancel">
          {t('diskChanged.cancel')}
        </button>
        <button type="button" className="button ghost danger" onClick={onOverwrite} data-testid="disk-changed-overwrite">
          {t('diskChanged.overwrite')}
        </button>
        {onSaveAs && (
          <button type="button" className="button primary" onClick={onSaveAs} data-testid="disk-changed-save-as">
            {t('diskChanged.saveAs')}
          </button>
        )}
      </div>
    </DialogFrame>
  );
}

// Offered when the window comes back to the front and another program has
// changed the file of a document with no unsaved changes.
export function ReloadChangedDialog({ onReload, onKeep }: { onReload(): void; onKeep(): void }) {
  const t = useT();
  return (
    <DialogFrame title={t('diskChanged.title')} onEscape={onKeep} onBackdrop={onKeep} role="alertdialog" testId="reload-changed-dialog">
      <p>{t('diskChanged.reloadMessage')}</p>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onKeep} data-testid="reload-changed-keep">
          {t('diskChanged.keep')}
        </button>
        <button type="button" className="button primary" onClick={onReload} data-autofocus="true" data-testid="reload-changed-reload">
          {t('diskChanged.reload')}
        </button>
      </div>
    </DialogFrame>
  );
}

// The password stays in this field and the answer; nothing stores or logs it.
export function PasswordPromptDialog({ request, onAnswer }: { request: { fileName: string; retry: boolean; serial: number }; onAnswer(password: string | null): void }) {
  const t = useT();
  const [password, setPassword] = useState('');
  // A new request (a retry after a wrong password) empties the field as it
  // renders. Emptying it in an effect ran after the first paint, and could
  // wipe what was typed in between.
  const [serial, setSerial] = useState(request.serial);
  if (serial !== request.serial) {
    setSerial(request.serial);
    setPassword('');
  }
  const field = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    field.current?.focus();
  }, [request.serial]);
  return (
    <DialogFrame title={t('passwordPrompt.title')} onEscape={() => onAnswer(null)} testId="password-prompt">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (password !== '') onAnswer(password);
        }}
      >
        <p>{t('passwordPrompt.message', { name: request.fileName })}</p>
        {request.retry && (
          <p className="form-error" role="alert">
            {t('passwordPrompt.incorrect')}
          </p>
        )}
        <label className="field">
          <span>{t('passwordPrompt.label')}</span>
          <input ref={field} type="password" autoComplete="off" value={password} data-autofocus="true" onChange={(e) => setPassword(e.target.value)} />
        </label>
        <div className="dialog-actions">
          <button type="button" className="button ghost" onClick={() => onAnswer(null)}>
            {t('passwordPrompt.cancel')}
          </button>
          <button type="submit" className="button primary" disabled={password === ''}>
            {t('passwordPrompt.open')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export function recoveryName(records: PendingRecovery[], untitled: string, andMore: (name: string, count: number) => string): string {
  const first = records[0];
  const name = first?.originalPath ? lastSegment(first.originalPath) : untitled;
  return records.length > 1 ? andMore(name, records.length - 1) : name;
}

export function RecoveryDialog({ records, onRestore, onDiscard, onHide }: { records: PendingRecovery[]; onRestore(): void; onDiscard(): void; onHide(): void }) {
  const t = useT();
  const first = records[0];
  const name = recoveryName(records, t('recover.untitled'), (n, count) => t('recover.andMore', { name: n, count }));
  let saved = '';
  try {
    saved = new Date(first.savedAt * 1000).toLocaleString(currentLanguage() || undefined, { dateStyle: 'medium', timeStyle: 'short' });
  } catch {
    saved = new Date(first.savedAt * 1000).toLocaleString();
  }
  return (
    <DialogFrame title={t('recover.title')} onEscape={onHide} onBackdrop={onHide} close={{ label: t('recover.closeAriaLabel'), onClose: onHide }} testId="recovery-dialog">
      <p>{t('recover.message')}</p>
      <dl className="privacy-rows recovery-rows">
        <div>
          <dt>{t('recover.documentLabel')}</dt>
          <dd data-testid="recovery-name">{name}</dd>
        </div>
        <div>
          <dt>{t('recover.savedLabel')}</dt>
          <dd data-testid="recovery-time">{saved}</dd>
        </div>
        <div>
          <dt>{t('recover.recoveryPath')}</dt>
          <dd className="one-line" title={first.originalPath ?? ''}>
            {first.originalPath ?? ''}
          </dd>
        </div>
      </dl>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onDiscard}>
          {t('common.discard')}
        </button>
        <button type="button" className="button primary" onClick={onRestore} data-autofocus="true">
          {t('recover.restore')}
        </button>
      </div>
    </DialogFrame>
  );
}
