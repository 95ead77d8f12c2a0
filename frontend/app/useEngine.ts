import { useEffect, useState } from 'react';
import { EngineManager } from '../engine/adapters';
import { perfMark } from '../engine/bridge';
import type { PdfEngine } from '../engine/types';

export const ENGINE_START_LIMIT_MS = 15000;

export interface EngineState {
  engine: PdfEngine | null;
  loading: boolean;
  error: string | null;
  timedOut: boolean;
}

export function useEngine(): EngineState {
  const [state, setState] = useState<EngineState>({ engine: null, loading: true, error: null, timedOut: false });

  useEffect(() => {
    let abandoned = false;
    let created: PdfEngine | null = null;
    const timer = setTimeout(() => {
      if (!abandoned) setState((s) => (s.engine ? s : { ...s, timedOut: true, loading: false }));
    }, ENGINE_START_LIMIT_MS);

    (async () => {
      try {
        const manager = new EngineManager();
        manager.initialize();
        const engine = await manager.createEngineWithRecommendedAdapter();
        const started = await engine.initialize();
        if (abandoned) {
          void engine.shutdown();
          return;
        }
        if (!started.success) {
          clearTimeout(timer);
          setState((s) => ({ ...s, loading: false, error: started.error.message }));
          return;
        }
        created = engine;
        clearTimeout(timer);
        perfMark('engine_ready');
        // A late engine still replaces the timeout screen.
        setState({ engine, loading: false, error: null, timedOut: false });
      } catch (thrown) {
        if (abandoned) return;
        clearTimeout(timer);
        setState((s) => ({ ...s, loading: false, error: thrown instanceof Error ? thrown.message : String(thrown) }));
      }
    })();

    return () => {
      abandoned = true;
      clearTimeout(timer);
      if (created) void created.shutdown();
    };
  }, []);

  return state;
}
