// Crash records of the view and of the core, handed to whoever offers to
// send them. Records published before anyone listens wait in a queue.
export type CrashSource = 'window.onerror' | 'unhandledrejection' | 'react' | 'native';

export interface CrashRecord {
  message: string;
  stack: string | null;
  source: CrashSource;
}

type Listener = (record: CrashRecord) => void;
const listeners = new Set<Listener>();
const waiting: CrashRecord[] = [];

function hand(listener: Listener, record: CrashRecord) {
  try {
    listener(record);
  } catch {
    // A failing listener must not stop the others, nor the crash path itself.
  }
}

export function reportCrash(record: CrashRecord): void {
  if (listeners.size === 0) {
    waiting.push(record);
    return;
  }
  for (const listener of [...listeners]) hand(listener, record);
}

export function subscribeCrashes(listener: Listener): () => void {
  listeners.add(listener);
  for (const record of waiting.splice(0)) hand(listener, record);
  return () => {
    listeners.delete(listener);
  };
}

export const crashBus = { publish: reportCrash, subscribe: subscribeCrashes };
