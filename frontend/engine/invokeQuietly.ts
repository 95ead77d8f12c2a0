import { ipcInvoke } from './ipc';

export type CommandArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

// A rejection passes through untouched. Depends on nothing but the bridge, so
// the boot can call it before the rest of the bundle is evaluated.
export function invokeQuietly<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  return ipcInvoke<T>(command, args);
}
