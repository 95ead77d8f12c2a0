import { useEffect, useState } from 'react';
import { nativeIpc, rejectionText } from '../engine/ipc';

// The placeholder root: proves that the page, its bridge and the core meet by
// showing what the core says about itself.

interface Environment {
  app_version: string;
  os: string;
  os_version: string | null;
  arch: string;
}

type EnvironmentState =
  | { kind: 'waiting' }
  | { kind: 'ready'; environment: Environment }
  | { kind: 'failed'; message: string }
  | { kind: 'no-bridge' };

export function App() {
  const [state, setState] = useState<EnvironmentState>({ kind: 'waiting' });

  useEffect(() => {
    const ipc = nativeIpc();
    if (!ipc) {
      setState({ kind: 'no-bridge' });
      return;
    }
    let live = true;
    ipc.invoke('get_environment', {}).then(
      (answer) => live && setState({ kind: 'ready', environment: answer as Environment }),
      (reason: unknown) => live && setState({ kind: 'failed', message: rejectionText(reason) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="placeholder">
      <img className="placeholder-mark" src="/favicon.svg" alt="" width={64} height={64} />
      <h1>Folivane</h1>
      <EnvironmentLine state={state} />
    </main>
  );
}

function EnvironmentLine({ state }: { state: EnvironmentState }) {
  switch (state.kind) {
    case 'waiting':
      return <p className="placeholder-line">Asking the core…</p>;
    case 'no-bridge':
      return <p className="placeholder-line">No native core is connected to this page.</p>;
    case 'failed':
      return (
        <p className="placeholder-line placeholder-error" role="alert">
          {state.message}
        </p>
      );
    case 'ready': {
      const env = state.environment;
      return (
        <p className="placeholder-line" data-testid="environment">
          Version <strong>{env.app_version}</strong> on {env.os}
          {env.os_version ? ` ${env.os_version}` : ''} ({env.arch})
        </p>
      );
    }
  }
}
