// The first module the bundle evaluates: the theme, so the first frame has
// the right colours, then readiness for the start-up watchdog, before the
// rest of the bundle (views, the string catalogue) is evaluated.
import { invokeQuietly } from '../engine/invokeQuietly';
import { loadSettings } from './settings';
import { applyTheme, resolveTheme, systemPrefersDark } from './theme';

export const bootTimes = { readyCalledMs: 0, readyAnsweredMs: 0 };

applyTheme(resolveTheme(loadSettings().themePreference, systemPrefersDark()));

bootTimes.readyCalledMs = performance.now();
// The heartbeat stops only once the core has heard us; it beats on when the
// call fails.
invokeQuietly('frontend_ready', {}).then(
  () => {
    bootTimes.readyAnsweredMs = performance.now();
    window.__folivaneStopHeartbeat?.();
  },
  () => {},
);
