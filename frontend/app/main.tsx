import './boot';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../i18n';
import { App } from './App';
import { AppErrorBoundary } from './AppErrorBoundary';
import { CrashReporterHost, FeedbackHost } from './hosts';
import { SettingsProvider } from './SettingsContext';
import './styles.css';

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
