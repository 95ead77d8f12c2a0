import { Component, type ErrorInfo, type ReactNode } from 'react';
import { debugLog } from '../engine/errors';
import { reportCrash } from './crashChannel';

interface State {
  message: string | null;
}

// The last resort when the view itself throws. Its texts are fixed English:
// the catalogue may be what broke.
export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { message: null };

  static getDerivedStateFromError(error: unknown): State {
    const message = error instanceof Error && error.message ? error.message : 'Unexpected render error';
    return { message };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error && error.message ? error.message : 'Unexpected render error';
    const stack = error instanceof Error ? (error.stack ?? '') : '';
    const componentStack = info.componentStack ?? '';
    try {
      debugLog('error', 'react_error_boundary_caught', { message, stack, componentStack });
    } catch (storageFailure) {
      console.error('debug log not written', storageFailure);
    }
    reportCrash({ message, stack: stack || componentStack || null, source: 'react' });
  }

  render() {
    if (this.state.message === null) return this.props.children;
    return (
      <div className="fullscreen-message" role="alert">
        <div className="message-card">
          <h1>Application error</h1>
          <p className="message-detail">{this.state.message}</p>
          <p>Please restart Folivane. The crash details are saved in debug logs.</p>
          <button type="button" className="button primary" onClick={() => window.location.reload()}>
            Reload app
          </button>
        </div>
      </div>
    );
  }
}
