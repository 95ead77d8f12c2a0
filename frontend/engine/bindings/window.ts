import { ipcInvoke } from '../ipc';

export function setTitle(title: string): Promise<void> {
  return ipcInvoke<void>('plugin:window|set_title', { value: title });
}

export function closeWindow(): Promise<void> {
  return ipcInvoke<void>('plugin:window|close', {});
}

// The host's own widgets (menus, a select's list, dialogs) in the page's
// theme; "system" gives them the desktop's own.
export function setWindowTheme(theme: 'light' | 'dark' | 'system'): Promise<void> {
  return ipcInvoke<void>('plugin:window|set_theme', { theme });
}
