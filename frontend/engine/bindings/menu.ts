import { ipcInvoke } from '../ipc';

// Ticks (or clears) a check or radio item of the window's native menu.
export function setMenuItemChecked(id: string, checked: boolean): Promise<void> {
  return ipcInvoke<void>('plugin:menu|set_checked', { id, checked });
}

export interface MenuTexts {
  // By the catalogue keys the host gives its items; none keeps its own texts.
  texts: Record<string, string>;
  direction: 'ltr' | 'rtl';
}

// The native menu's texts in the interface language, and its direction.
export function setMenuTexts(menu: MenuTexts): Promise<void> {
  return ipcInvoke<void>('plugin:menu|set_texts', { texts: menu.texts, direction: menu.direction });
}
