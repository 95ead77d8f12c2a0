// Crash records of the view itself, handed to whoever offers to send them.
export interface CrashRecord {
  message: string;
  stack: string;
  source: 'react' | 'window' | 'promise';
}

type Listener = (record: CrashRecord) => void;
const listeners = new Set<Listener>();
const waiting: CrashRecord[] = [];

export function reportCrash(record: CrashRecord): void {
  if (listeners.size === 0) {
    waiting.push(record);
    return;
  }
  for (const listener of [...listeners]) listener(record);
}

export function subscribeCrashes(listener: Listener): () => void {
  listeners.add(listener);
  for (const record of waiting.splice(0)) listener(record);
  return () => {
    listeners.delete(listener);
  };
}
