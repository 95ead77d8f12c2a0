// The crash report with exactly what would be sent, and the choice to send it.
import { useState } from 'react';
import { useT } from '../../i18n';
import { DialogFrame } from '../save/DialogFrame';
import type { CrashReport, SendResult } from './crashReports';
import './reports.css';

interface Props {
  report: CrashReport;
  onSend(note: string, autoSend: boolean): Promise<SendResult>;
  onClose(): void;
}

export default function CrashReportDialog({ report, onSend, onClose }: Props) {
  const t = useT();
  const [state, setState] = useState<'review' | 'sending' | 'sent' | 'error'>('review');
  const [note, setNote] = useState('');
  const [autoSend, setAutoSend] = useState(false);
  const [stackShown, setStackShown] = useState(false);
  const [sentId, setSentId] = useState('');
  const sending = state === 'sending';
  const system = [report.os, report.os_version].filter((p) => p).join(' ');

  const send = async () => {
    setState('sending');
    const result = await onSend(note, autoSend);
    if (result.ok) {
      setSentId(result.id);
      setState('sent');
    } else setState('error');
  };

  if (state === 'sent') {
    return (
      <DialogFrame title={t('telemetry.sentTitle')} onEscape={onClose} onBackdrop={onClose} testId="crash-report-dialog">
        <p>{t('telemetry.sentBody')}</p>
        {sentId && (
          <>
            <p className="report-id">{t('telemetry.sentReportId', { id: sentId })}</p>
            <p className="report-hint">{t('telemetry.sentReportIdHint')}</p>
          </>
        )}
        <div className="dialog-actions">
          <button type="button" className="button primary" onClick={onClose}>
            {t('common.close')}
          </button>
        </div>
      </DialogFrame>
    );
  }

  return (
    <DialogFrame
      title={t('telemetry.crashTitle')}
      onEscape={onClose}
      onBackdrop={() => {
        if (!sending) onClose();
      }}
      className="report-dialog"
      testId="crash-report-dialog"
    >
      <p>{t('telemetry.crashIntro')}</p>
      <p className="privacy-box">{t('telemetry.privacyHeadline')}</p>
      <h3 className="report-section">{t('telemetry.whatGetsSent')}</h3>
      <dl className="report-rows">
        <div>
          <dt>{t('telemetry.fieldType')}</dt>
          <dd>{t('telemetry.typeCrash')}</dd>
        </div>
        <div>
          <dt>{t('telemetry.fieldVersion')}</dt>
          <dd>{report.app_version}</dd>
        </div>
        <div>
          <dt>{t('telemetry.fieldSystem')}</dt>
          <dd>{system}</dd>
        </div>
        <div>
          <dt>{t('telemetry.fieldLanguage')}</dt>
          <dd>{report.locale}</dd>
        </div>
        {report.message && (
          <div>
            <dt>{t('telemetry.fieldMessage')}</dt>
            <dd className="report-message" data-testid="crash-message">
              {report.message}
            </dd>
          </div>
        )}
      </dl>
      {report.stack && (
        <>
          <button type="button" className="button ghost small" onClick={() => setStackShown((s) => !s)}>
            {stackShown ? t('telemetry.hideStack') : t('telemetry.showStack')}
          </button>
          {stackShown && <pre className="report-stack">{report.stack}</pre>}
        </>
      )}
      <label className="field report-note">
        <span>{t('telemetry.addNoteLabel')}</span>
        <textarea rows={3} value={note} placeholder={t('telemetry.addNotePlaceholder')} onChange={(e) => setNote(e.target.value)} />
      </label>
      <label className="check-row">
        <input type="checkbox" checked={autoSend} onChange={(e) => setAutoSend(e.target.checked)} />
        <span>{t('telemetry.autoSendLabel')}</span>
      </label>
      <p className="report-hint">{t('telemetry.sendOnlyShown')}</p>
      {state === 'error' && (
        <p className="form-error" role="alert">
          {t('telemetry.sendFailed')}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose} disabled={sending}>
          {t('telemetry.cancel')}
        </button>
        <button type="button" className="button primary" onClick={() => void send()} disabled={sending}>
          {sending ? t('telemetry.sending') : t('telemetry.send')}
        </button>
      </div>
    </DialogFrame>
  );
}
