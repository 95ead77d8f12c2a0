import { ipcInvoke } from '../ipc';

// Offers `text` to the middle-click paste (the display's primary selection);
// true when the window's display took it (false without one).
export function setPrimarySelection(text: string): Promise<boolean> {
  return ipcInvoke<boolean>('plugin:clipboard|set_primary', { text });
}
