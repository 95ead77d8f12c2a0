import { ipcInvoke } from '../ipc';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

// The native open dialog: a path, a list of paths, or null when cancelled.
export function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  return ipcInvoke<string | string[] | null>('plugin:dialog|open', options);
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export function save(options: SaveDialogOptions): Promise<string | null> {
  return ipcInvoke<string | null>('plugin:dialog|save', options);
}

export function ask(message: string, options: { title?: string } = {}): Promise<boolean> {
  return ipcInvoke<boolean>('plugin:dialog|ask', { message, ...options });
}
