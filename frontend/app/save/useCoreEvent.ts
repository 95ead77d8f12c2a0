import { useEffect, useRef } from 'react';
import { listen } from '../../engine/bindings/event';

// Listens to an event of the core for as long as the component is mounted;
// the handler always sees the latest render.
export function useCoreEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void listen<T>(name, (event) => latest.current(event.payload)).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [name, enabled]);
}
