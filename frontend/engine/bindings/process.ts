import { ipcInvoke } from '../ipc';

export function exit(code = 0): Promise<void> {
  return ipcInvoke<void>('plugin:process|exit', { code });
}

export function relaunch(): Promise<void> {
  return ipcInvoke<void>('plugin:process|restart', {});
}
