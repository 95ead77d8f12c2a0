// Everything after readiness: the string catalogue, the views and the root.
// A chunk of its own, so the boot can tell the core it is alive before this
// (large) is fetched and compiled.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { loadRegisteredCommands } from '../engine/commandSet';
import { languageReady } from '../i18n';
import { App } from './App';
import { AppErrorBoundary } from './AppErrorBoundary';
import { CrashReporterHost, FeedbackHost } from './hosts';
import { SettingsProvider } from './SettingsContext';

const root = document.getElementById('root');
// Asked while the texts load; entries whose command is missing grey out when it answers.
void loadRegisteredCommands();
// The first view waits for the chosen language's texts, so it never shows
// English first and then changes.
void languageReady.then(() => {
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <SettingsProvider>
        <CrashReporterHost />
        <FeedbackHost />
        <AppErrorBoundary>
          <App />
        </AppErrorBoundary>
      </SettingsProvider>
    </StrictMode>,
  );
});
