import type { ThemePreference } from './settings';

export const DARK_QUERY = '(prefers-color-scheme: dark)';

export function resolveTheme(preference: ThemePreference, systemPrefersDark: boolean): boolean {
  if (preference === 'dark') return true;
  if (preference === 'light') return false;
  return systemPrefersDark;
}

export function applyTheme(dark: boolean, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('theme-dark', dark);
  root.classList.toggle('dark', dark);
  root.classList.toggle('theme-light', !dark);
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

// Calls back whenever the system switches between light and dark.
export function watchSystemTheme(onChange: (dark: boolean) => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const listener = (event: MediaQueryListEvent) => onChange(event.matches);
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}

// The top bar's toggle: the opposite of what shows now, leaving "system".
export function toggledPreference(effectiveDark: boolean): ThemePreference {
  return effectiveDark ? 'light' : 'dark';
}
