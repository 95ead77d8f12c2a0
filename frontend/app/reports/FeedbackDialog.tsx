// "Help us improve Folivane": the feedback form, the document sharing
// confirmation, the failure and the sent views.
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import { useT } from '../../i18n';
import { DialogFrame } from '../save/DialogFrame';
import { systemText } from './environment';
import {
  areaForAction,
  attachmentAllowed,
  buildFeedbackReport,
  deleteFeedbackReport,
  DOC_TYPES,
  FEEDBACK_AREAS,
  formatSize,
  pageCountFrom,
  rememberFeedback,
  sendFeedback,
  uploadDocument,
  validateFeedback,
  type FeedbackArea,
  type FeedbackFailure,
  type FeedbackForm,
  type Receipt,
} from './feedback';
import type { FeedbackOpening } from './FeedbackHost';
import './reports.css';

// The privacy statement lives on the product's web site.
async function privacyPage(): Promise<string | null> {
  try {
    const config = (await (await fetch('/host-config.json')).json()) as { website?: unknown };
    return typeof config.website === 'string' && config.website !== '' ? `${config.website.replace(/\/+$/, '')}/privacy` : null;
  } catch {
    return null;
  }
}

const FAILURE_KEYS: Record<FeedbackFailure, string> = {
  network: 'feedback.failedNetwork',
  'rate-limited': 'feedback.failedRateLimited',
  rejected: 'feedback.failedRejected',
  server: 'feedback.failedServer',
};

interface Sent {
  receipt: Receipt;
  remembered: boolean;
  uploadFailed: boolean;
  consentFixed: boolean;
}

export default function FeedbackDialog({ opening, onClose }: { opening: FeedbackOpening; onClose(): void }) {
  const t = useT();
  const info = opening.documentInfo;
  const shareable = info !== null && info.shareable;
  const [form, setForm] = useState<FeedbackForm>(() => ({
    area: areaForAction(opening.action),
    tryingTo: '',
    whatHappened: '',
    expected: '',
    docType: null,
    pageCount: opening.pageCount,
    includeContext: true,
    shareDocument: false,
    documentSize: shareable ? info.size : null,
    email: '',
    consentContact: false,
    consentFixed: false,
  }));
  const [pageText, setPageText] = useState(opening.pageCount === null ? '' : String(opening.pageCount));
  const [attempted, setAttempted] = useState(false);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<FeedbackFailure | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [sent, setSent] = useState<Sent | null>(null);
  const [removal, setRemoval] = useState<'idle' | 'busy' | 'removed' | 'failed'>('idle');
  const areaField = useRef<HTMLSelectElement | null>(null);
  useEffect(() => areaField.current?.focus(), []);

  const set = <K extends keyof FeedbackForm>(key: K, value: FeedbackForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const problem = attempted ? validateFeedback(form) : null;
  const close = () => {
    if (!sending) onClose();
  };

  const send = async () => {
    setAttempted(true);
    if (validateFeedback(form) !== null) return;
    setSending(true);
    setFailure(null);
    const report = buildFeedbackReport(form, opening.env, { action: opening.action, errorCode: opening.errorCode }, opening.sessionsNote);
    const result = await sendFeedback(report);
    if (!result.ok) {
      setSending(false);
      setFailure(result.reason);
      return;
    }
    const remembered = rememberFeedback(result.receipt, opening.env.appVersion);
    let uploadFailed = false;
    if (report.attachment && result.receipt.uploadToken) {
      try {
        const bytes = await invokeCommand<ArrayBuffer | Uint8Array>('feedback_document_bytes');
        uploadFailed = !(await uploadDocument(result.receipt, bytes));
      } catch (reason) {
        console.warn(`feedback: document upload failed: ${describeError(reason)}`);
        uploadFailed = true;
      }
    }
    setSending(false);
    setSent({ receipt: result.receipt, remembered, uploadFailed, consentFixed: form.consentFixed });
  };

  if (sent) {
    return (
      <DialogFrame title={t('feedback.sentTitle')} onEscape={onClose} className="feedback-dialog" testId="feedback-dialog">
        <p>{t('feedback.sentBody')}</p>
        <p className="report-id" data-testid="feedback-number">
          {sent.receipt.id}
        </p>
        <p className="report-hint">{t('feedback.sentIdHint')}</p>
        {!sent.remembered && <p className="form-error">{t('feedback.sentNoLocalCopy')}</p>}
        {sent.uploadFailed && <p className="form-error">{t('feedback.sentDocumentFailed')}</p>}
        {!sent.consentFixed && <p className="report-hint">{t('feedback.noEmailHint')}</p>}
        {removal === 'removed' && <p role="status">{t('feedback.removed')}</p>}
        {removal === 'failed' && <p className="form-error">{t('feedback.removeFailed')}</p>}
        <div className="dialog-actions">
          <button
            type="button"
            className="button ghost"
            disabled={removal === 'busy' || removal === 'removed'}
            onClick={async () => {
              setRemoval('busy');
              const ok = await deleteFeedbackReport(sent.receipt.id, sent.receipt.deleteToken, { userRequested: true });
              setRemoval(ok ? 'removed' : 'failed');
            }}
          >
            {removal === 'busy' ? t('feedback.removing') : t('feedback.removeReport')}
          </button>
          <button type="button" className="button primary" onClick={onClose}>
            {t('common.close')}
          </button>
        </div>
      </DialogFrame>
    );
  }

  if (confirming && info) {
    return (
      <DialogFrame title={t('feedback.documentConfirmTitle')} onEscape={() => setConfirming(false)} className="feedback-dialog" testId="feedback-dialog">
        <p>{t('feedback.documentConfirmFile', { name: info.name, size: formatSize(info.size) })}</p>
        <p>{t('feedback.documentConfirmText')}</p>
        <div className="dialog-actions">
          <button
            type="button"
            className="button ghost"
            onClick={() => {
              set('shareDocument', false);
              setConfirming(false);
            }}
          >
            {t('feedback.documentConfirmNo')}
          </button>
          <button
            type="button"
            className="button primary"
            onClick={() => {
              set('shareDocument', true);
              setConfirming(false);
            }}
          >
            {t('feedback.documentConfirmYes')}
          </button>
        </div>
      </DialogFrame>
    );
  }

  const notIncluded = t('feedback.notIncluded');
  const lastError = opening.errorCode || opening.action ? [opening.errorCode, opening.action].filter((p) => p).join(' · ') : t('common.none');

  return (
    <DialogFrame title={t('feedback.title')} onEscape={close} className="feedback-dialog" testId="feedback-dialog">
      <p>{opening.errorCode ? t('feedback.fromError') : t('feedback.intro')}</p>
      {/* The form's own rules decide; the browser's would block a malformed address that no consent needs. */}
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <label className="field">
          <span>{t('feedback.areaLabel')}</span>
          <select ref={areaField} value={form.area} onChange={(e) => set('area', e.target.value as FeedbackArea)} data-testid="feedback-area">
            {FEEDBACK_AREAS.map((area) => (
              <option key={area} value={area}>
                {t(`feedback.area.${area}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>{t('feedback.tryingToPlaceholder')}</span>
          <input type="text" value={form.tryingTo} placeholder={t('feedback.tryingToPlaceholder')} onChange={(e) => set('tryingTo', e.target.value)} />
        </label>
        <label className="field">
          <span>{t('feedback.whatHappenedLabel')}</span>
          <textarea rows={3} value={form.whatHappened} placeholder={t('feedback.whatHappenedPlaceholder')} onChange={(e) => set('whatHappened', e.target.value)} />
        </label>
        {problem === 'feedback.whatHappenedRequired' && (
          <p className="form-error" role="alert">
            {t(problem)}
          </p>
        )}
        <label className="field">
          <span>{t('feedback.expectedLabel')}</span>
          <textarea rows={2} value={form.expected} placeholder={t('feedback.expectedPlaceholder')} onChange={(e) => set('expected', e.target.value)} />
        </label>
        <div className="feedback-side">
          <label className="field">
            <span>{t('feedback.docTypeLabel')}</span>
            <select value={form.docType ?? ''} onChange={(e) => set('docType', e.target.value === '' ? null : e.target.value)}>
              <option value="">{t('feedback.docTypeUnset')}</option>
              {DOC_TYPES.map((type) => (
                <option key={type} value={type}>
                  {t(`feedback.docType.${type}`)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>{t('feedback.pageCountLabel')}</span>
            <input
              type="number"
              min={0}
              value={pageText}
              onChange={(e) => {
                setPageText(e.target.value);
                set('pageCount', pageCountFrom(e.target.value));
              }}
            />
          </label>
        </div>

        <section className="feedback-box">
          <h3>{t('feedback.contextTitle')}</h3>
          <label className="check-row">
            <input type="checkbox" checked={form.includeContext} onChange={(e) => set('includeContext', e.target.checked)} />
            <span>{t('feedback.contextToggle')}</span>
          </label>
          <dl className="report-rows">
            <div>
              <dt>{t('feedback.fieldVersion')}</dt>
              <dd>{opening.env.appVersion}</dd>
            </div>
            <div>
              <dt>{t('feedback.fieldSystem')}</dt>
              <dd>{form.includeContext ? systemText(opening.env, true) : notIncluded}</dd>
            </div>
            <div>
              <dt>{t('feedback.fieldLanguage')}</dt>
              <dd>{form.includeContext ? opening.env.locale : notIncluded}</dd>
            </div>
            <div>
              <dt>{t('feedback.fieldLastError')}</dt>
              <dd>{form.includeContext ? lastError : notIncluded}</dd>
            </div>
            {opening.sessionsNote && (
              <div>
                <dt>{t('feedback.fieldSessions')}</dt>
                <dd>{form.includeContext ? opening.sessionsNote : notIncluded}</dd>
              </div>
            )}
          </dl>
          <p className="report-hint">{t('feedback.contextHint')}</p>
        </section>

        <section className="feedback-box">
          <h3>{t('feedback.documentTitle')}</h3>
          {info === null ? (
            <p>{t('feedback.documentNone')}</p>
          ) : !shareable || !attachmentAllowed(info.size) ? (
            <p>{t('feedback.documentTooLarge')}</p>
          ) : (
            <label className="check-row">
              <input
                type="checkbox"
                checked={form.shareDocument}
                data-testid="feedback-share"
                onChange={(e) => {
                  if (e.target.checked) setConfirming(true);
                  else set('shareDocument', false);
                }}
              />
              <span>{form.shareDocument ? t('feedback.documentShared') : t('feedback.documentToggle')}</span>
            </label>
          )}
        </section>

        <section className="feedback-box">
          <h3>{t('feedback.contactTitle')}</h3>
          <label className="field">
            <span>{t('feedback.emailLabel')}</span>
            <input type="email" value={form.email} onChange={(e) => set('email', e.target.value)} />
          </label>
          {problem === 'feedback.emailInvalid' && (
            <p className="form-error" role="alert">
              {t(problem)}
            </p>
          )}
          <label className="check-row">
            <input type="checkbox" checked={form.consentContact} onChange={(e) => set('consentContact', e.target.checked)} />
            <span>{t('feedback.consentContact')}</span>
          </label>
          <label className="check-row">
            <input type="checkbox" checked={form.consentFixed} onChange={(e) => set('consentFixed', e.target.checked)} />
            <span>{t('feedback.consentFixed')}</span>
          </label>
          <p className="report-hint">{t('feedback.contactHint')}</p>
        </section>

        <p className="report-hint">
          {t('feedback.privacyNotice')}{' '}
          <button
            type="button"
            className="link-button"
            onClick={async () => {
              const url = await privacyPage();
              if (!url) return;
              if (!inNativeShell()) {
                window.open(url, '_blank', 'noopener');
                return;
              }
              invokeCommand('open_external_url', { url }).catch((reason) => console.warn(`feedback: privacy link failed: ${describeError(reason)}`));
            }}
          >
            {t('feedback.privacyLink')}
          </button>
        </p>
        {failure && (
          <div className="form-error" role="alert" data-testid="feedback-failure">
            <strong>{t('feedback.failedTitle')}</strong> {t(FAILURE_KEYS[failure])}
          </div>
        )}
        <div className="dialog-actions">
          <button type="button" className="button ghost" onClick={onClose} disabled={sending}>
            {t('feedback.cancel')}
          </button>
          <button type="submit" className="button primary" disabled={sending}>
            {sending ? t('feedback.sending') : failure ? t('feedback.tryAgain') : t('feedback.send')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
