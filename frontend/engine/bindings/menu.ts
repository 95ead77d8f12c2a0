import { ipcInvoke } from '../ipc';

// Ticks (or clears) a check or radio item of the window's native menu.
export function setMenuItemChecked(id: string, checked: boolean): Promise<void> {
  return ipcInvoke<void>('plugin:menu|set_checked', { id, checked });
}
