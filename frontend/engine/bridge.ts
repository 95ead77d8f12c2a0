import { describeError, isExpectedRefusal, isOpenErrorObject, reportCommandFailure } from './errors';
import { inNativeShell, ipcInvoke } from './ipc';

import type { CommandArgs } from './invokeQuietly';

export { invokeQuietly, type CommandArgs } from './invokeQuietly';

// Like invokeQuietly, but a failure the user should hear about becomes a
// notice and a line in the application log before it is passed on.
export async function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  try {
    return await ipcInvoke<T>(command, args);
  } catch (reason) {
    if (!isOpenErrorObject(reason) && !isExpectedRefusal(describeError(reason))) {
      reportCommandFailure(command, reason);
    }
    throw reason;
  }
}

function flatten(detail: Record<string, unknown> | undefined): string | null {
  if (!detail) return null;
  const pairs = Object.entries(detail).map(([key, value]) => `${key}=${String(value)}`);
  return pairs.length ? pairs.join(' ') : null;
}

export function perfMark(name: string, detail?: Record<string, unknown>): void {
  try {
    performance.mark(`folivane:${name}`, { detail });
  } catch {
    console.warn('[perf] performance.mark refused');
  }
  if (!inNativeShell()) return;
  invokeCommand('perf_mark', { name, detail: flatten(detail) }).catch(() => {
    console.warn('[perf] mark not recorded in the app log');
  });
}
