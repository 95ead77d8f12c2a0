// The "esign" panel: a signed copy made with the user's own PKCS#12
// certificate (the copy becomes the open document), the list of the
// signatures the document carries, and visible signatures and initials
// prepared here and placed by the next click on a page.
import { useEffect, useRef, useState } from 'react';
import { invokeQuietly } from '../../engine/bridge';
import { open as openDialog, save as saveDialog } from '../../engine/bindings/dialog';
import { DAMAGED_FILE_REFUSAL, describeError } from '../../engine/errors/appError';
import { phrase, useT } from '../../i18n';
import { writeOverOwnFile } from '../../app/save/diskChangeQuestion';
import { useDocumentHistoryContext } from '../../viewer/edit/useDocumentHistory';
import type { PendingSignature } from '../edit/usePlacement';
import { fileNameOf } from '../panels/panelModel';
import { SIGNING_CERTIFICATE, useAvailability } from '../featureCommands';
import { useTaskQueueContext } from '../tasks';
import { postShellToast } from '../toast';
import { ModalFrame } from '../ModalFrame';
import { onEsignDialogRequest, takeEsignDialogRequest } from './esignRequest';
import { InitialsDialog } from './InitialsDialog';
import { SignatureDialog } from './SignatureDialog';
import { signedFileName, type SignatureEntry } from './signatureFonts';
import { SignatureRow, TrustSignerDialog } from './SignatureRow';
import { useSignatureCheck } from './useSignatureCheck';
import './sign.css';

const PDF_FILTER = [{ name: 'PDF', extensions: ['pdf'] }];
const CERT_FILTER = [{ name: 'PKCS#12', extensions: ['p12', 'pfx'] }];

export interface EsignPanelProps {
  isDesktop: boolean;
  documentId: string;
  filePath: string | null;
  // Changes with every redraw of the pages.
  contentRevision: number;
  author: string;
  pendingSignature: PendingSignature | null;
  setPendingSignature(pending: PendingSignature | null): void;
  // The signed copy is now the open document, as saved.
  onDocumentSigned(outputPath: string): void;
}

const firstPath = (answer: string | string[] | null): string | null => {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : null;
};

export function EsignPanel(props: EsignPanelProps) {
  const { isDesktop, documentId, filePath, contentRevision, author, pendingSignature, setPendingSignature, onDocumentSigned } = props;
  const t = useT();
  const tasks = useTaskQueueContext();
  const history = useDocumentHistoryContext();
  const [certPath, setCertPath] = useState<string | null>(null);
  const [password, setPassword] = useState('');
  const [reason, setReason] = useState('');
  const [signing, setSigning] = useState(false);
  const [dialog, setDialog] = useState<'signature' | 'initials' | null>(null);
  const [signerName, setSignerName] = useState('');
  // The answer to the question about a damaged file, while it is asked.
  const [repairAnswer, setRepairAnswer] = useState<((agreed: boolean) => void) | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const check = useSignatureCheck(documentId, isDesktop);
  const certificateChoice = useAvailability()(SIGNING_CERTIFICATE);
  const [trusting, setTrusting] = useState<SignatureEntry | null>(null);

  // A password never outlives the document it was typed for.
  useEffect(() => setPassword(''), [documentId]);

  // Changes to the document check the list again, once it was checked.
  const historyState = history?.state;
  const firstChange = useRef(true);
  useEffect(() => {
    if (firstChange.current) {
      firstChange.current = false;
      return;
    }
    check.changed();
  }, [contentRevision, historyState]); // eslint-disable-line react-hooks/exhaustive-deps

  const edited = history ? history.state.modified || history.state.canUndo : false;

  const chooseCertificate = async () => {
    try {
      const path = firstPath(await openDialog({ title: t('editorV3.esign.chooseCertificate'), multiple: false, filters: CERT_FILTER }));
      if (path) setCertPath(path);
    } catch {
      // A dialog that fails leaves the choice as it was.
    }
  };

  const sign = async () => {
    if (busy.current) return;
    if (!certPath || password === '') {
      postShellToast(t('editorV3.esign.signNeedsCertificate'));
      return;
    }
    busy.current = true;
    setSigning(true);
    try {
      // The identity and its password first: a wrong password is told before
      // the user has chosen where the signed copy goes.
      try {
        await invokeQuietly('check_signing_certificate', { certPath, password });
      } catch (failure) {
        postShellToast(describeError(failure, { path: certPath }));
        return;
      }
      let outputPath: string | null = null;
      try {
        outputPath = firstPath(await saveDialog({ title: t('editorV3.esign.sign'), defaultPath: signedFileName(filePath), filters: PDF_FILTER }));
      } catch {
        outputPath = null;
      }
      if (!outputPath) return;
      const id = `sign-${Date.now()}`;
      const running = () => tasks.push({ id, label: phrase('tasks.signRunning'), progress: null, status: 'running' });
      running();
      const secret = password;
      // Emptied before the answer: whatever comes back, the password is gone.
      setPassword('');
      const signed = { certPath, password: secret, reason, outputPath };
      try {
        // Told once, here, in words: not also as a notice.
        const signOnce = async (overwriteChanged: boolean) => {
          const args = overwriteChanged ? { ...signed, overwriteChanged } : signed;
          try {
            await invokeQuietly('sign_pdf', args);
          } catch (refusal) {
            if (!describeError(refusal).includes(DAMAGED_FILE_REFUSAL)) throw refusal;
            // Nothing was written: the repaired copy is signed only once the
            // user agreed to it.
            const agreed = await new Promise<boolean>((resolve) => setRepairAnswer(() => resolve));
            if (mounted.current) setRepairAnswer(null);
            if (!agreed) throw refusal;
            await invokeQuietly('sign_pdf', { ...args, repair: true });
          }
        };
        // Signed over the document's own file, it asks as Save does about
        // another program's change; cancelled, nothing was written.
        // While it asks nothing runs: neither the task nor "Signing…" shows.
        const asking = () => {
          tasks.dismiss(id);
          if (mounted.current) setSigning(false);
        };
        const resumed = () => {
          running();
          if (mounted.current) setSigning(true);
        };
        if (!(await writeOverOwnFile(signOnce, { asking, resumed }))) return;
        tasks.update(id, { status: 'done', label: phrase('tasks.signDone') });
        postShellToast(t('editorV3.esign.signSaved', { name: fileNameOf(outputPath) }));
        onDocumentSigned(outputPath);
        check.changed(true);
      } catch (failure) {
        tasks.update(id, { status: 'error', label: phrase('tasks.signFailed') });
        postShellToast(describeError(failure, { path: outputPath }));
      }
    } finally {
      busy.current = false;
      if (mounted.current) setSigning(false);
    }
  };

  const openDialogFor = (which: 'signature' | 'initials') => {
    if (signerName.trim() === '' && author.trim() !== '') setSignerName(author);
    setDialog(which);
  };
  // The all-tools sheet's Initials (or Signature) tile opens its dialog.
  const latestOpen = useRef(openDialogFor);
  latestOpen.current = openDialogFor;
  useEffect(() => {
    const waiting = takeEsignDialogRequest();
    if (waiting) latestOpen.current(waiting);
    return onEsignDialogRequest((dialog) => latestOpen.current(dialog));
  }, []);
  const apply = (pending: PendingSignature) => {
    setDialog(null);
    setPendingSignature(pending);
    postShellToast(t(pending.type === 'initials' ? 'editorV3.sign.clickToPlaceInitials' : 'editorV3.sign.clickToPlaceSignature'));
  };

  const canSign = isDesktop && !signing && certPath !== null && password !== '';
  const signLabel = !isDesktop ? t('editorV3.esign.desktopOnly') : signing ? t('editorV3.esign.signing') : t('editorV3.esign.sign');

  return (
    <div className="doc-panel esign-panel" data-testid="esign-panel">
      <p className="panel-lede">{t('editorV3.esign.lede')}</p>

      <div className="panel-section">{t('editorV3.esign.signSection')}</div>
      <section className="status-card" data-testid="sign-form">
        <p className="card-hint">{t('editorV3.esign.padesLevel')}</p>
        <div className="field">
          <span>{t('editorV3.esign.certificate')}</span>
          <button
            type="button"
            className="button ghost small cert-button"
            title={certificateChoice.title ?? certPath ?? undefined}
            disabled={!isDesktop || certificateChoice.disabled}
            data-unavailable={certificateChoice['data-unavailable']}
            aria-describedby={certificateChoice.disabled ? 'esign-no-certificate-choice' : undefined}
            data-testid="choose-certificate"
            onClick={() => void chooseCertificate()}
          >
            {certPath ? fileNameOf(certPath) : t('editorV3.esign.certificateNone')}
          </button>
        </div>
        {/* Without a choice of certificate nothing here can sign: said once,
            in sight, as the welcome screen says why Open is not available. */}
        {certificateChoice.disabled && (
          <p className="panel-note" id="esign-no-certificate-choice" data-testid="esign-no-certificate-choice">
            {certificateChoice.title}
          </p>
        )}
        <label className="field">
          <span>{t('editorV3.esign.certificatePassword')}</span>
          <input
            type="password"
            autoComplete="off"
            value={password}
            data-testid="certificate-password"
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={(e) => {
              // Enter after the password does what the Sign button does,
              // and nothing while that button is not available.
              if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
              e.preventDefault();
              if (canSign) void sign();
            }}
          />
        </label>
        <label className="field">
          <span>{t('editorV3.esign.reason')}</span>
          <input value={reason} placeholder={t('editorV3.esign.reasonPlaceholder')} data-testid="sign-reason" onChange={(e) => setReason(e.target.value)} />
        </label>
        <button type="button" className="button primary" disabled={!canSign} onClick={() => void sign()}>
          {signLabel}
        </button>
      </section>

      <div className="panel-section">{t('editorV3.esign.verifySection')}</div>
      <section className="status-card" data-testid="signature-list" data-checking={check.checking ? 'true' : 'false'}>
        <button type="button" className="button ghost small" disabled={!isDesktop || check.checking} onClick={check.checkNow}>
          {isDesktop ? t('editorV3.esign.verify') : t('editorV3.esign.desktopOnly')}
        </button>
        {check.error && (
          <p className="panel-error" role="alert">
            {check.error}
          </p>
        )}
        {check.checked && !check.error && check.entries.length === 0 && <p className="card-line">{t('editorV3.esign.unsigned')}</p>}
        {check.entries.map((e, i) => (
          <SignatureRow key={`${e.fieldName}-${i}`} entry={e} edited={edited} onTrust={() => setTrusting(e)} />
        ))}
        {trusting && (
          <TrustSignerDialog
            entry={trusting}
            onClose={() => setTrusting(null)}
            onTrusted={() => {
              setTrusting(null);
              check.checkNow();
            }}
          />
        )}
      </section>

      <div className="panel-section">{t('editorV3.esign.fillAndSign')}</div>
      <div className="add-content">
        <button type="button" className="button ghost small" onClick={() => openDialogFor('signature')}>
          {t('editorV3.esign.addSignature')}
        </button>
        <button type="button" className="button ghost small" onClick={() => openDialogFor('initials')}>
          {t('editorV3.esign.addInitials')}
        </button>
      </div>
      {pendingSignature && (
        <section className="status-card placement-card" data-testid="signature-placement-card">
          <div className="card-head">{t(pendingSignature.type === 'initials' ? 'editorV3.esign.placementModeInitials' : 'editorV3.esign.placementModeSignature')}</div>
          <p className="card-hint">{t(pendingSignature.type === 'initials' ? 'editorV3.esign.clickToPlaceInitials' : 'editorV3.esign.clickToPlaceSignature')}</p>
          <button type="button" className="button ghost small" onClick={() => setPendingSignature(null)}>
            {t('editorV3.common.cancel')}
          </button>
        </section>
      )}
      {dialog === 'signature' && (
        <SignatureDialog isDesktop={isDesktop} name={signerName} onNameChange={setSignerName} onApply={apply} onClose={() => setDialog(null)} />
      )}
      {dialog === 'initials' && <InitialsDialog name={signerName} onNameChange={setSignerName} onApply={apply} onClose={() => setDialog(null)} />}
      {repairAnswer && (
        <ModalFrame title={t('editorV3.esign.damagedTitle')} onClose={() => repairAnswer(false)} className="repair-question">
          <p data-testid="repair-question">{t('editorV3.esign.damagedMessage')}</p>
          <div className="dialog-actions">
            <button type="button" className="button ghost" onClick={() => repairAnswer(false)}>
              {t('common.cancel')}
            </button>
            <button type="button" className="button primary" data-autofocus="true" onClick={() => repairAnswer(true)}>
              {t('editorV3.esign.damagedRepair')}
            </button>
          </div>
        </ModalFrame>
      )}
    </div>
  );
}
