import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, loadSettings, updateSetting } from './settings';
import { SettingsProvider, useSettings } from './SettingsContext';
import { applyTheme, resolveTheme } from './theme';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const store = (text: string) => localStorage.setItem('folivane.app.settings', text);

describe('loading settings', () => {
  it('repairs the two checked keys and keeps the rest as stored', () => {
    store(JSON.stringify({ defaultZoom: '150%', formScriptsMode: 'sometimes', autosaveEnabled: false, extra: 1 }));
    expect(loadSettings()).toEqual({ ...DEFAULT_SETTINGS, autosaveEnabled: false, extra: 1 });
  });

  it.each(['{not json', '', '[1,2]', 'null'])('gives the defaults for %j', (text) => {
    store(text);
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it('leaves the OCR language empty by default so the interface language decides', () => {
    expect(loadSettings().ocrDefaultLanguage).toBe('');
  });

  it('updates one key over what is stored', () => {
    store(JSON.stringify({ crashReportAutoSend: true }));
    expect(updateSetting('themePreference', 'dark')).toMatchObject({ crashReportAutoSend: true, themePreference: 'dark' });
    expect(JSON.parse(localStorage.getItem('folivane.app.settings')!).themePreference).toBe('dark');
  });
});

describe('the held copy', () => {
  it('keeps a change from one writer when another writes later', () => {
    let handle: ReturnType<typeof useSettings> | null = null;
    function Probe() {
      handle = useSettings();
      return null;
    }
    render(
      <SettingsProvider>
        <Probe />
      </SettingsProvider>,
    );
    act(() => void handle!.update({ crashReportAutoSend: true }));
    act(() => void handle!.update({ themePreference: 'dark' }));
    expect(handle!.settings).toMatchObject({ crashReportAutoSend: true, themePreference: 'dark' });
    expect(loadSettings()).toMatchObject({ crashReportAutoSend: true, themePreference: 'dark' });
    expect(document.documentElement.classList.contains('theme-dark')).toBe(true);
  });
});

describe('theme', () => {
  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ] as const)('%s with system dark=%s is dark=%s', (preference, system, dark) => {
    expect(resolveTheme(preference, system)).toBe(dark);
  });

  it('sets exactly one set of classes', () => {
    const root = document.createElement('html');
    applyTheme(true, root);
    expect([...root.classList].sort()).toEqual(['dark', 'theme-dark']);
    applyTheme(false, root);
    expect([...root.classList]).toEqual(['theme-light']);
  });
});
