import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { loadSettings, saveSettings, type AppSettings } from './settings';
import { applyTheme, resolveTheme, systemPrefersDark, watchSystemTheme } from './theme';

interface SettingsHandle {
  settings: AppSettings;
  // Every writer goes through the one held copy, so a change made in one
  // place is never overwritten by a later save from another.
  update(changes: Partial<AppSettings>): AppSettings;
  effectiveDark: boolean;
}

const SettingsContext = createContext<SettingsHandle | null>(null);

export function SettingsProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<AppSettings>(() => loadSettings());
  const [systemDark, setSystemDark] = useState(() => systemPrefersDark());
  const held = useMemo(() => ({ current: settings }), []); // eslint-disable-line react-hooks/exhaustive-deps

  const update = useCallback(
    (changes: Partial<AppSettings>) => {
      const next = { ...held.current, ...changes } as AppSettings;
      held.current = next;
      saveSettings(next);
      setSettings(next);
      return next;
    },
    [held],
  );

  useEffect(() => watchSystemTheme(setSystemDark), []);

  const effectiveDark = resolveTheme(settings.themePreference, systemDark);
  useEffect(() => applyTheme(effectiveDark), [effectiveDark]);

  const value = useMemo(() => ({ settings, update, effectiveDark }), [settings, update, effectiveDark]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsHandle {
  const handle = useContext(SettingsContext);
  if (!handle) throw new Error('useSettings outside SettingsProvider');
  return handle;
}
