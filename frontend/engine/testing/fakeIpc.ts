// A stand-in for the core's bridge in unit tests: answers commands from a
// table of handlers, records every call, and delivers events on demand.
import type { FolivaneEvent, FolivaneIpc } from '../ipc';

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeIpc {
  calls: { name: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  listening(event: string): boolean;
  handlers: Record<string, Handler>;
  remove(): void;
}

export function installFakeIpc(handlers: Record<string, Handler> = {}): FakeIpc {
  const calls: FakeIpc['calls'] = [];
  const listeners = new Map<string, ((e: FolivaneEvent) => void)[]>();
  // The commands every view calls at start answer like a core with nothing to report.
  const table: Record<string, Handler> = {
    frontend_log: () => null,
    perf_mark: () => null,
    set_unsaved_changes: () => null,
    pending_recoveries: () => [],
    ...handlers,
  };
  const ipc: FolivaneIpc = {
    transport: 'http',
    async invoke(name, args) {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push({ name, args: a });
      const handler = table[name];
      if (!handler) throw `Command ${name} not found`;
      return handler(a);
    },
    async listen(name, handler) {
      const list = listeners.get(name) ?? [];
      list.push(handler as (e: FolivaneEvent) => void);
      listeners.set(name, list);
      return () => {
        const l = listeners.get(name) ?? [];
        const at = l.indexOf(handler as (e: FolivaneEvent) => void);
        if (at >= 0) l.splice(at, 1);
      };
    },
  };
  window.__FOLIVANE_IPC__ = ipc;
  return {
    calls,
    handlers: table,
    emit(event, payload) {
      for (const l of [...(listeners.get(event) ?? [])]) l({ event, payload });
    },
    listening(event) {
      return (listeners.get(event) ?? []).length > 0;
    },
    remove() {
      delete window.__FOLIVANE_IPC__;
    },
  };
}

// Rejects like the core: the value itself is thrown, not an Error.
export function reject(value: unknown): never {
  throw value;
}
