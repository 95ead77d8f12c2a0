// The commands the core has registered, asked for once at start. Every entry
// of the shell that needs a command the core lacks is shown as not available;
// a core that registers the command later makes the entry live with no change
// here, since the set comes from the core and not from this file.
import { useSyncExternalStore } from 'react';
import { inNativeShell, ipcInvoke } from './ipc';

// null until the core has answered; also when it cannot say (no bridge, a
// core without the listing command), in which case nothing is held back.
let registered: ReadonlySet<string> | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

function publish(next: ReadonlySet<string> | null): void {
  registered = next;
  for (const listener of [...listeners]) listener();
}

export function loadRegisteredCommands(): Promise<void> {
  if (loading) return loading;
  if (!inNativeShell()) return Promise.resolve();
  loading = ipcInvoke<unknown>('list_registered_commands')
    .then((answer) => {
      if (Array.isArray(answer)) publish(new Set(answer.filter((n): n is string => typeof n === 'string')));
    })
    .catch(() => {
      console.warn('[commands] the core did not list its commands; every entry stays offered');
    });
  return loading;
}

// Tests set the set directly (null: unknown).
export function setRegisteredCommands(names: Iterable<string> | null): void {
  loading = null;
  publish(names === null ? null : new Set(names));
}

export function isCommandRegistered(name: string): boolean {
  return registered === null || registered.has(name);
}

// Every command of the list is registered (an empty list always is).
export function commandsRegistered(names: readonly string[] | undefined): boolean {
  return !names || names.every(isCommandRegistered);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// Re-renders when the core's answer arrives.
export function useRegisteredCommands(): (names: readonly string[] | undefined) => boolean {
  const snapshot = useSyncExternalStore(subscribe, () => registered);
  return (names) => !names || snapshot === null || names.every((n) => snapshot.has(n));
}

const NOT_FOUND = /^Command (\S+) not found$/;

// The command named in the core's "Command … not found" refusal.
export function missingCommand(message: string): string | null {
  return NOT_FOUND.exec(message)?.[1] ?? null;
}
