import { nativeIpc, type FolivaneEvent } from '../ipc';

// Subscribes to an event of the core; the answer removes the subscription.
// Without a bridge nothing will ever arrive, and removing is a no-op.
export async function listen<T = unknown>(name: string, handler: (event: FolivaneEvent<T>) => void): Promise<() => void> {
  const ipc = nativeIpc();
  if (!ipc) return () => {};
  return ipc.listen<T>(name, handler);
}
