// The native widgets around the page follow the theme the user chose: the
// web view draws a select's open list, the menus and the dialogs with the
// host's widgets, which stayed light in the dark theme.
import { useEffect } from 'react';
import { setWindowTheme } from '../engine/bindings/window';
import type { ThemePreference } from './settings';

export function useHostTheme(preference: ThemePreference, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    void setWindowTheme(preference).catch(() => undefined);
  }, [preference, enabled]);
}
