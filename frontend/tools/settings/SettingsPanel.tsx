// Every user setting in one dialog; each change is written at once through
// the one held settings copy. Only settings something reads are offered: the
// stored reviewer name and export format have no reader (comments take the
// comment name, the export dialog starts at the format it is opened with),
// so they stay in the stored settings but get no control here.
import { useCallback, useEffect, useState } from 'react';
import type { AppSettings } from '../../app/settings';
import { useT } from '../../i18n';
import { ModalFrame } from '../ModalFrame';
import type { OcrComponentStatus } from '../ocr/ocrModel';
import './settings.css';

export interface DeleteOutcome {
  removed: number;
  failed: number;
}

// The stores of the reports sent from this computer.
export interface SentReports {
  crashCount(): number;
  feedbackCount(): number;
  deleteCrash(): Promise<DeleteOutcome>;
  deleteFeedback(): Promise<DeleteOutcome>;
}

export const CRASH_RETENTION_DAYS = 90;
export const FEEDBACK_RETENTION_DAYS = 365;

export interface SettingsPanelProps {
  open: boolean;
  onClose(): void;
  settings: AppSettings;
  onChange(next: AppSettings): void;
  isDesktop: boolean;
  ocrStatus: OcrComponentStatus | null;
  pinnedFormScriptsMode?: 'ask' | 'always' | 'never' | null;
  reports?: SentReports;
}

function ReportBlock({
  count,
  days,
  sentKey,
  buttonKey,
  deletedKey,
  failedKey,
  remove,
  testId,
}: {
  count: () => number;
  days: number;
  sentKey: string;
  buttonKey: string;
  deletedKey: string;
  failedKey: string;
  remove: () => Promise<DeleteOutcome>;
  testId: string;
}) {
  const t = useT();
  const [sent, setSent] = useState(count);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<DeleteOutcome | null>(null);
  const run = async () => {
    setBusy(true);
    try {
      setOutcome(await remove());
    } catch {
      setOutcome({ removed: 0, failed: sent });
    } finally {
      setSent(count());
      setBusy(false);
    }
  };
  return (
    <div className="settings-reports" data-testid={testId}>
      <p className="settings-hint">{t(sentKey, { count: sent, days })}</p>
      <button type="button" className="button ghost small" disabled={busy || sent === 0} onClick={() => void run()}>
        {busy ? t('telemetry.settingsDeleting') : t(buttonKey)}
      </button>
      {outcome && outcome.removed > 0 && <p className="settings-hint">{t(deletedKey, { count: outcome.removed })}</p>}
      {outcome && outcome.failed > 0 && <p className="settings-hint settings-warning">{t(failedKey, { count: outcome.failed })}</p>}
    </div>
  );
}

export function SettingsPanel(props: SettingsPanelProps) {
  const t = useT();
  const { settings, onChange } = props;
  const set = useCallback(<K extends keyof AppSettings>(key: K, value: AppSettings[K]) => onChange({ ...settings, [key]: value }), [settings, onChange]);
  const [, force] = useState(0);
  useEffect(() => force((n) => n + 1), [props.open]);
  if (!props.open) return null;

  const pinned = props.pinnedFormScriptsMode ?? null;
  const ocrLine =
    props.ocrStatus === null
      ? t('ocr.settings.unknown')
      : props.ocrStatus.installed
        ? t('ocr.settings.installed', { version: props.ocrStatus.version ?? '' })
        : t('ocr.unavailable.missing');

  return (
    <ModalFrame title={t('settings.title')} onClose={props.onClose} closeLabel={t('settings.close')} className="settings-dialog">
      <div className="settings-panel" data-testid="settings-panel">
        <section>
          <h3>{t('settings.recoveryCopy')}</h3>
          <label className="settings-check">
            <input type="checkbox" data-autofocus="true" data-key="autosaveEnabled" checked={settings.autosaveEnabled} onChange={(e) => set('autosaveEnabled', e.target.checked)} />
            <span>{t('settings.recoveryCopyEnable')}</span>
          </label>
        </section>
        <section>
          <h3>{t('settings.theme')}</h3>
          <label className="settings-field">
            <span>{t('settings.themeLabel')}</span>
            <select data-key="themePreference" value={settings.themePreference} onChange={(e) => set('themePreference', e.target.value as AppSettings['themePreference'])}>
              <option value="system">{t('settings.system')}</option>
              <option value="light">{t('settings.light')}</option>
              <option value="dark">{t('settings.dark')}</option>
            </select>
          </label>
        </section>
        <section>
          <h3>{t('settings.view')}</h3>
          <label className="settings-field">
            <span>{t('settings.defaultZoomLabel')}</span>
            <select data-key="defaultZoom" value={settings.defaultZoom} onChange={(e) => set('defaultZoom', e.target.value as AppSettings['defaultZoom'])}>
              <option value="fit-width">{t('settings.defaultZoomFitWidth')}</option>
              <option value="fit-page">{t('settings.defaultZoomFitPage')}</option>
              <option value="actual-size">{t('settings.defaultZoomActualSize')}</option>
              <option value="last-used">{t('settings.defaultZoomLastUsed')}</option>
            </select>
          </label>
          <p className="settings-hint">{t('settings.defaultZoomHint')}</p>
        </section>
        <section>
          <h3>{t('settings.ocrDefaults')}</h3>
          <label className="settings-field">
            <span>{t('settings.ocrLanguageLabel')}</span>
            <input
              type="text"
              data-key="ocrDefaultLanguage"
              value={settings.ocrDefaultLanguage}
              placeholder={t('settings.ocrLanguagePlaceholder')}
              onChange={(e) => set('ocrDefaultLanguage', e.target.value)}
            />
          </label>
          {props.isDesktop && (
            <p className="settings-hint" data-testid="settings-ocr-status">
              {ocrLine}
            </p>
          )}
        </section>
        <section>
          <h3>{t('settings.updates')}</h3>
          <label className="settings-check">
            <input
              type="checkbox"
              data-key="automaticUpdateCheckEnabled"
              checked={settings.automaticUpdateCheckEnabled}
              onChange={(e) => set('automaticUpdateCheckEnabled', e.target.checked)}
            />
            <span>{t('settings.automaticUpdateCheck')}</span>
          </label>
          <p className="settings-hint">{t('settings.automaticUpdateCheckHint')}</p>
        </section>
        <section>
          <h3>{t('settings.securityTitle')}</h3>
          <label className="settings-field">
            <span>{t('settings.formScriptsLabel')}</span>
            <select
              data-key="formScriptsMode"
              value={pinned ?? settings.formScriptsMode}
              disabled={pinned !== null}
              onChange={(e) => set('formScriptsMode', e.target.value as AppSettings['formScriptsMode'])}
            >
              <option value="ask">{t('settings.formScriptsAsk')}</option>
              <option value="always">{t('settings.formScriptsAlways')}</option>
              <option value="never">{t('settings.formScriptsNever')}</option>
            </select>
          </label>
          <p className="settings-hint">{pinned !== null ? t('settings.formScriptsPinned') : t('settings.formScriptsHint')}</p>
        </section>
        <section>
          <h3>{t('telemetry.settingsTitle')}</h3>
          <label className="settings-check">
            <input
              type="checkbox"
              data-key="crashReportingEnabled"
              checked={settings.crashReportingEnabled}
              onChange={(e) => set('crashReportingEnabled', e.target.checked)}
            />
            <span>{t('telemetry.settingsToggle')}</span>
          </label>
          <p className="settings-hint">{t('telemetry.settingsDescription')}</p>
          {settings.crashReportingEnabled && (
            <>
              <label className="settings-check">
                <input
                  type="checkbox"
                  data-key="crashReportAutoSend"
                  checked={settings.crashReportAutoSend}
                  onChange={(e) => set('crashReportAutoSend', e.target.checked)}
                />
                <span>{t('telemetry.settingsAutoSend')}</span>
              </label>
              <p className="settings-hint">{t('telemetry.settingsAutoSendNote')}</p>
            </>
          )}
          {props.reports && (
            <>
              <ReportBlock
                testId="settings-crash-reports"
                count={props.reports.crashCount}
                days={CRASH_RETENTION_DAYS}
                sentKey="telemetry.settingsSentReports"
                buttonKey="telemetry.settingsDeleteReports"
                deletedKey="telemetry.settingsDeleted"
                failedKey="telemetry.settingsDeleteFailed"
                remove={props.reports.deleteCrash}
              />
              <ReportBlock
                testId="settings-feedback-reports"
                count={props.reports.feedbackCount}
                days={FEEDBACK_RETENTION_DAYS}
                sentKey="telemetry.settingsSentFeedback"
                buttonKey="telemetry.settingsDeleteFeedback"
                deletedKey="telemetry.settingsFeedbackDeleted"
                failedKey="telemetry.settingsFeedbackDeleteFailed"
                remove={props.reports.deleteFeedback}
              />
            </>
          )}
        </section>
      </div>
    </ModalFrame>
  );
}

export default SettingsPanel;
