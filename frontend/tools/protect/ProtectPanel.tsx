// The "protect" panel: a password-protected copy of the document (AES-256,
// written by the core), and the removal of the open document's protection.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { save as saveDialog } from '../../engine/bindings/dialog';
import { phrase, useT } from '../../i18n';
import { derivedFileName } from '../panels/panelModel';
import { useTaskQueueContext } from '../tasks';
import { asRemovalState, decryptForm, replacesOpenDocument, type RemovalState } from './protectModel';

const PDF_FILTER = [{ name: 'PDF', extensions: ['pdf'] }];

export interface ProtectPanelProps {
  isDesktop: boolean;
  filePath: string | null;
  // Pages drawn again without marking the document edited.
  onDocumentRefreshed(): void;
  onDocumentMutated(): void;
  onDocumentEdited(): void;
}

async function askOutputPath(defaultPath: string): Promise<string | null> {
  try {
    const path = await saveDialog({ defaultPath, filters: PDF_FILTER });
    return typeof path === 'string' && path !== '' ? path : null;
  } catch {
    return null;
  }
}

function NewPassword({ label, value, onChange }: { label: string; value: string; onChange(value: string): void }) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type="password" autoComplete="new-password" placeholder={label} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

// The switches of a protected copy, by the names encrypt_pdf takes; each
// grants one thing to whoever opens the copy with the user password.
export const PERMISSIONS = [
  { name: 'print', label: 'protect.permCanPrint' },
  { name: 'printHighQuality', label: 'protect.permCanPrintHighQuality' },
  { name: 'modify', label: 'protect.permCanModify' },
  { name: 'copy', label: 'protect.permCanCopy' },
  { name: 'annotate', label: 'protect.permCanAnnotate' },
  { name: 'fillForms', label: 'protect.permCanFillForms' },
  { name: 'accessibility', label: 'protect.permCanExtractContent' },
  { name: 'assemble', label: 'protect.permCanAssemble' },
] as const;
export type Permission = (typeof PERMISSIONS)[number]['name'];

function toggled(set: ReadonlySet<Permission>, name: Permission, on: boolean): ReadonlySet<Permission> {
  const next = new Set(set);
  if (on) next.add(name);
  else next.delete(name);
  return next;
}

export function ProtectPanel({ isDesktop, filePath, onDocumentRefreshed, onDocumentMutated, onDocumentEdited }: ProtectPanelProps) {
  const t = useT();
  const tasks = useTaskQueueContext();
  const [userPassword, setUserPassword] = useState('');
  const [ownerPassword, setOwnerPassword] = useState('');
  const [granted, setGranted] = useState<ReadonlySet<Permission>>(() => new Set(PERMISSIONS.map((p) => p.name)));
  const [removalPassword, setRemovalPassword] = useState('');
  const [state, setState] = useState<RemovalState | null>(null);
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const working = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const queryState = useCallback(async () => {
    try {
      const answer = await invokeCommand<unknown>('password_removal_state');
      if (mounted.current) setState(asRemovalState(answer));
    } catch (reason) {
      console.error('password_removal_state failed:', reason);
      if (mounted.current) setState(null);
    }
  }, []);

  useEffect(() => {
    if (isDesktop) void queryState();
  }, [isDesktop, queryState]);

  // One form at a time; the flag beside the state stops a double press.
  const run = async (work: () => Promise<void>) => {
    if (working.current) return;
    working.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      working.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const encrypt = () =>
    run(async () => {
      setRefusal(null);
      const outputPath = await askOutputPath(derivedFileName(filePath, '-protected', 'protected.pdf'));
      if (!outputPath) return;
      if (replacesOpenDocument(outputPath, filePath)) {
        setRefusal(t('protect.copyCannotReplaceOpen'));
        return;
      }
      const id = `encrypt-${Date.now()}`;
      tasks.push({ id, label: phrase('tasks.encryptRunning'), progress: null, status: 'running' });
      try {
        await invokeCommand('encrypt_pdf', { userPassword, ownerPassword, outputPath, permissions: PERMISSIONS.map((p) => p.name).filter((name) => granted.has(name)) });
        tasks.update(id, { status: 'done', label: phrase('tasks.encryptDone') });
        if (mounted.current) {
          setUserPassword('');
          setOwnerPassword('');
        }
        // Only the copy changed: the open document stays as it was, unsaved or not.
        onDocumentRefreshed();
      } catch {
        tasks.update(id, { status: 'error', label: phrase('tasks.encryptFailed') });
      }
    });

  const form = decryptForm(state);
  const decrypt = () =>
    run(async () => {
      const id = `decrypt-${Date.now()}`;
      tasks.push({ id, label: phrase('tasks.decryptRunning'), progress: null, status: 'running' });
      try {
        await invokeCommand('decrypt_pdf', form.asksPassword ? { password: removalPassword } : undefined);
        tasks.update(id, { status: 'done', label: phrase('tasks.decryptDone') });
        if (mounted.current) setRemovalPassword('');
        onDocumentMutated();
        onDocumentEdited();
      } catch {
        tasks.update(id, { status: 'error', label: phrase('tasks.decryptFailed') });
      } finally {
        await queryState();
      }
    });

  return (
    <div className="doc-panel protect-panel" data-testid="protect-panel" data-removal-state={state ?? 'unknown'}>
      <p className="panel-lede">{t('editorV3.protect.lede')}</p>
      <div className="panel-section">{t('editorV3.protect.passwordProtection')}</div>

      <section className="status-card" data-testid="encrypt-form">
        <div className="card-head">{t('protect.encrypt')}</div>
        <NewPassword label={t('protect.userPasswordPlaceholder')} value={userPassword} onChange={setUserPassword} />
        <NewPassword label={t('protect.ownerPasswordPlaceholder')} value={ownerPassword} onChange={setOwnerPassword} />
        <fieldset className="permission-switches" data-testid="permission-switches">
          <legend>{t('rightPanel.permissions')}</legend>
          {PERMISSIONS.map((p) => (
            <label key={p.name} className="check-field">
              <input
                type="checkbox"
                data-permission={p.name}
                checked={granted.has(p.name)}
                onChange={(e) => setGranted((now) => toggled(now, p.name, e.target.checked))}
              />
              <span>{t(p.label)}</span>
            </label>
          ))}
        </fieldset>
        {refusal && (
          <p className="panel-error" role="alert">
            {refusal}
          </p>
        )}
        <button type="button" className="button primary" disabled={busy || userPassword === '' || !isDesktop} onClick={() => void encrypt()}>
          {t('protect.encryptBtn')}
        </button>
      </section>

      <section className="status-card" data-testid="decrypt-form">
        <div className="card-head">{t('protect.decrypt')}</div>
        <p className="card-line">{t(form.helpKey)}</p>
        {form.asksPassword && (
          <label className="field">
            <span>{t('protect.ownerPasswordForRemoval')}</span>
            <input type="password" autoComplete="current-password" value={removalPassword} onChange={(e) => setRemovalPassword(e.target.value)} />
          </label>
        )}
        <button type="button" className="button primary" disabled={busy || !isDesktop || !form.canSubmit(removalPassword)} onClick={() => void decrypt()}>
          {t('protect.decryptBtn')}
        </button>
      </section>

      <section className="status-card" data-testid="password-difference">
        <div className="card-head">{t('editorV3.protect.passwordDifference')}</div>
        <p className="card-line">
          <b>{t('editorV3.protect.userPasswordLabel')}</b> {t('editorV3.protect.userPasswordDesc')}
        </p>
        <p className="card-line">
          <b>{t('editorV3.protect.ownerPasswordLabel')}</b> {t('editorV3.protect.ownerPasswordDesc')}
        </p>
      </section>
    </div>
  );
}
