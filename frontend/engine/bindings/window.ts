import { ipcInvoke } from '../ipc';

export function setTitle(title: string): Promise<void> {
  return ipcInvoke<void>('plugin:window|set_title', { value: title });
}

export function closeWindow(): Promise<void> {
  return ipcInvoke<void>('plugin:window|close', {});
}
