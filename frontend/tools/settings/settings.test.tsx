import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, loadSettings, saveSettings, type AppSettings } from '../../app/settings';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import '../../i18n';
import { SettingsPanel, type SentReports } from './SettingsPanel';
import { UpdateBanner } from './UpdateBanner';
import { AUTOMATIC_CHECK_DELAY_MS, NOTICE_MS, useUpdates } from './useUpdates';

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  vi.useRealTimers();
  localStorage.clear();
});

function Harness({ reports, pinned }: { reports?: SentReports; pinned?: 'ask' | 'always' | 'never' | null }) {
  const [settings, setSettings] = useState<AppSettings>(() => loadSettings());
  return (
    <SettingsPanel
      open
      onClose={() => undefined}
      settings={settings}
      onChange={(next) => {
        saveSettings(next);
        setSettings(next);
      }}
      isDesktop
      ocrStatus={{ installed: true, version: '5.3.0', platform_supported: true, languages: [] }}
      reports={reports}
      pinnedFormScriptsMode={pinned}
    />
  );
}

const control = (key: string) => document.querySelector(`[data-key="${key}"]`) as HTMLInputElement & HTMLSelectElement;

describe('SettingsPanel', () => {
  it('every control writes its key, and the stored values come back after a reload', () => {
    // Keys the dialog does not offer pass through its writes as they were stored.
    saveSettings({ ...DEFAULT_SETTINGS, defaultReviewerName: 'Ada', defaultExportFormat: 'html' });
    const view = render(<Harness />);
    fireEvent.click(control('autosaveEnabled'));
    fireEvent.change(control('themePreference'), { target: { value: 'dark' } });
    fireEvent.change(control('defaultZoom'), { target: { value: 'fit-page' } });
    fireEvent.change(control('ocrDefaultLanguage'), { target: { value: 'deu+eng' } });
    fireEvent.click(control('automaticUpdateCheckEnabled'));
    fireEvent.change(control('formScriptsMode'), { target: { value: 'never' } });
    fireEvent.click(control('crashReportingEnabled'));
    fireEvent.click(control('crashReportAutoSend'));
    const expected = {
      ...DEFAULT_SETTINGS,
      defaultReviewerName: 'Ada',
      defaultExportFormat: 'html',
      autosaveEnabled: false,
      themePreference: 'dark',
      defaultZoom: 'fit-page',
      ocrDefaultLanguage: 'deu+eng',
      automaticUpdateCheckEnabled: false,
      formScriptsMode: 'never',
      crashReportingEnabled: true,
      crashReportAutoSend: true,
    };
    expect(loadSettings()).toEqual(expected);
    view.unmount();
    render(<Harness />);
    expect(control('ocrDefaultLanguage').value).toBe('deu+eng');
    expect(control('automaticUpdateCheckEnabled').checked).toBe(false);
    expect(screen.getByTestId('settings-ocr-status').textContent).toBe('OCR component: Tesseract 5.3.0 installed');
  });

  it('offers no setting that nothing reads, and focus starts in the first one offered', () => {
    // The reviewer name and the export format are read nowhere: comments take
    // the comment name and the export dialog starts at the format asked for.
    render(<Harness />);
    for (const key of ['defaultReviewerName', 'defaultExportFormat']) expect(control(key)).toBeNull();
    for (const text of ['Default name', 'Default export format', 'Reviewer identity', 'Export preferences']) expect(screen.queryByText(text)).toBeNull();
    expect(document.activeElement).toBe(control('autosaveEnabled'));
  });

  it('hides the second crash box while reporting is off and keeps its stored value', () => {
    saveSettings({ ...DEFAULT_SETTINGS, crashReportingEnabled: true, crashReportAutoSend: true });
    render(<Harness />);
    fireEvent.click(control('crashReportingEnabled'));
    expect(control('crashReportAutoSend')).toBeNull();
    expect(loadSettings().crashReportAutoSend).toBe(true);
  });

  it('shows a pinned form-script mode, disabled', () => {
    saveSettings({ ...DEFAULT_SETTINGS, formScriptsMode: 'always' });
    render(<Harness pinned="never" />);
    expect(control('formScriptsMode').value).toBe('never');
    expect(control('formScriptsMode').disabled).toBe(true);
    expect(screen.getByText('Your organisation has set this choice. It cannot be changed here.')).toBeTruthy();
  });

  it('deletes sent reports and shows the counts', async () => {
    let crash = 3;
    const reports: SentReports = {
      crashCount: () => crash,
      feedbackCount: () => 0,
      deleteCrash: async () => {
        crash = 1;
        return { removed: 2, failed: 1 };
      },
      deleteFeedback: async () => ({ removed: 0, failed: 0 }),
    };
    render(<Harness reports={reports} />);
    expect(screen.getByText('Crash reports sent from this computer: 3. We delete them from our server automatically after 90 days.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Delete my feedback reports' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Delete my crash reports' }));
    await waitFor(() => expect(screen.getByText('Crash reports deleted: 2')).toBeTruthy());
    expect(screen.getByText('Could not delete 1. Check your connection and try again.')).toBeTruthy();
    expect(screen.getByText(/Crash reports sent from this computer: 1\./)).toBeTruthy();
  });
});

describe('update check', () => {
  const found = { version: '1.2.0', rawJson: { version: '1.2.0', fixed_feedback: ['FB-1'] } };

  it('checks 5000 ms after start when allowed, shows the banner and hands over the description', async () => {
    vi.useFakeTimers();
    fake = installFakeIpc({ 'plugin:updater|check': () => found });
    const onUpdateFound = vi.fn();
    const { result } = renderHook(() => useUpdates({ automaticCheckEnabled: true, dirty: () => false, onUpdateFound }));
    await act(async () => vi.advanceTimersByTime(AUTOMATIC_CHECK_DELAY_MS - 1));
    expect(fake.calls.some((c) => c.name === 'plugin:updater|check')).toBe(false);
    await act(async () => vi.advanceTimersByTime(1));
    await act(async () => undefined);
    expect(result.current.state).toMatchObject({ bannerVisible: true, version: '1.2.0' });
    expect(onUpdateFound).toHaveBeenCalledWith('1.2.0', found.rawJson);
  });

  it('makes no check at start when the system package manager brings the updates', async () => {
    vi.useFakeTimers();
    fake = installFakeIpc({ 'plugin:updater|source': () => 'package-manager', 'plugin:updater|check': () => found });
    const { result } = renderHook(() => useUpdates({ automaticCheckEnabled: true, dirty: () => false }));
    await act(async () => vi.advanceTimersByTime(AUTOMATIC_CHECK_DELAY_MS + 10));
    await act(async () => undefined);
    expect(fake.calls.some((c) => c.name === 'plugin:updater|source')).toBe(true);
    expect(fake.calls.some((c) => c.name === 'plugin:updater|check')).toBe(false);
    expect(result.current.state.bannerVisible).toBe(false);
  });

  it('stays silent when the start-up check is off or fails', async () => {
    vi.useFakeTimers();
    fake = installFakeIpc({ 'plugin:updater|check': () => reject('updates are installed with the system package manager') });
    const off = renderHook(() => useUpdates({ automaticCheckEnabled: false, dirty: () => false }));
    const on = renderHook(() => useUpdates({ automaticCheckEnabled: true, dirty: () => false }));
    await act(async () => vi.advanceTimersByTime(AUTOMATIC_CHECK_DELAY_MS + 10));
    expect(fake.calls.filter((c) => c.name === 'plugin:updater|check')).toHaveLength(1);
    expect(on.result.current.state.notice).toBeNull();
    expect(off.result.current.state.bannerVisible).toBe(false);
  });

  it('manual check: "failed", "uptodate" for 4000 ms, and the banner comes back after a dismiss', async () => {
    fake = installFakeIpc({ 'plugin:updater|check': () => reject('the update signature does not verify') });
    const { result } = renderHook(() => useUpdates({ automaticCheckEnabled: false, dirty: () => false }));
    await act(() => result.current.checkNow());
    expect(result.current.state.notice).toBe('failed');
    fake.handlers['plugin:updater|check'] = () => null;
    vi.useFakeTimers();
    await act(() => result.current.checkNow());
    expect(result.current.state.notice).toBe('uptodate');
    await act(async () => vi.advanceTimersByTime(NOTICE_MS));
    expect(result.current.state.notice).toBeNull();
    fake.handlers['plugin:updater|check'] = () => found;
    await act(() => result.current.checkNow());
    act(() => result.current.dismiss());
    expect(result.current.state.bannerVisible).toBe(false);
    await act(() => result.current.checkNow());
    expect(result.current.state).toMatchObject({ bannerVisible: true, version: '1.2.0' });
  });

  it('manual check where the package manager brings the updates: says so, and checks nothing', async () => {
    fake = installFakeIpc({ 'plugin:updater|source': () => 'package-manager', 'plugin:updater|check': () => reject('updates are installed with the system package manager') });
    const { result } = renderHook(() => useUpdates({ automaticCheckEnabled: false, dirty: () => false }));
    await act(() => result.current.checkNow());
    expect(result.current.state.notice).toBe('packageManager');
    expect(fake.calls.some((c) => c.name === 'plugin:updater|check')).toBe(false);
    render(<UpdateBanner state={result.current.state} onInstall={() => undefined} onRestart={() => undefined} onDismiss={() => undefined} />);
    expect(screen.getByTestId('update-notice').textContent).toBe("Updates come through your system's package manager.");
  });

  it('install is refused by the package manager: the failure notice; restart waits for a save', async () => {
    fake = installFakeIpc({
      'plugin:updater|check': () => found,
      'plugin:updater|download_and_install': () => reject('updates are installed with the system package manager'),
      'plugin:process|restart': () => null,
    });
    let dirty = true;
    const { result } = renderHook(() => useUpdates({ automaticCheckEnabled: false, dirty: () => dirty }));
    await act(() => result.current.install());
    expect(result.current.state).toMatchObject({ installing: false, installed: false, notice: 'failed' });
    fake.handlers['plugin:updater|download_and_install'] = () => null;
    await act(() => result.current.install());
    expect(result.current.state.installed).toBe(true);
    await act(() => result.current.restart());
    expect(result.current.state.restartHint).toBe('unsaved');
    expect(fake.calls.some((c) => c.name === 'plugin:process|restart')).toBe(false);
    dirty = false;
    await act(() => result.current.restart());
    expect(fake.calls.some((c) => c.name === 'plugin:process|restart')).toBe(true);
  });

  it('the banner shows the version and the unsaved hint', () => {
    const base = { bannerVisible: true, version: '1.2.0', installing: false, installed: false, restartHint: null, notice: null } as const;
    const view = render(<UpdateBanner state={base} onInstall={vi.fn()} onRestart={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByText('Version 1.2.0 is ready to install.')).toBeTruthy();
    view.rerender(<UpdateBanner state={{ ...base, installed: true, restartHint: 'unsaved' }} onInstall={vi.fn()} onRestart={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByText('Save your changes before restarting.')).toBeTruthy();
  });
});
