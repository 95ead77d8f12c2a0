import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../i18n';
import { invokeQuietly } from '../engine/bridge';
import { App } from './App';
import { AppErrorBoundary } from './AppErrorBoundary';
import { CrashReporterHost, FeedbackHost } from './hosts';
import { loadSettings } from './settings';
import { SettingsProvider } from './SettingsContext';
import { applyTheme, resolveTheme, systemPrefersDark } from './theme';
import './styles.css';

// The theme first, so the first frame already has the right colours.
applyTheme(resolveTheme(loadSettings().themePreference, systemPrefersDark()));

// Readiness as soon as the bundle runs; the heartbeat stops only once the
// core has heard it, and beats on when the call fails.
invokeQuietly('frontend_ready', {}).then(
  () => window.__folivaneStopHeartbeat?.(),
  () => {},
);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <CrashReporterHost />
      <FeedbackHost />
      <AppErrorBoundary>
        <SettingsProvider>
          <App />
        </SettingsProvider>
      </AppErrorBoundary>
    </StrictMode>,
  );
}
