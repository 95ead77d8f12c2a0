// Everything after readiness: the string catalogue, the views and the root.
// A chunk of its own, so the boot can tell the core it is alive before this
// (large, with every language compiled in) is fetched and compiled.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../i18n';
import { App } from './App';
import { AppErrorBoundary } from './AppErrorBoundary';
import { CrashReporterHost, FeedbackHost } from './hosts';
import { SettingsProvider } from './SettingsContext';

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
