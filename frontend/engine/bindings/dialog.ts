import { hasFileChooser, tellNoFileChooser } from '../fileDialogs';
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
  // Where the dialog opens (a folder); the desktop takes it only while it exists.
  defaultPath?: string;
}

// The native open dialog: a path, a list of paths, or null when cancelled.
// Where the host has no chooser the user is told so, and nothing is chosen.
export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  if (!hasFileChooser()) {
    tellNoFileChooser('plugin:dialog|open');
    return null;
  }
  return ipcInvoke<string | string[] | null>('plugin:dialog|open', options);
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export async function save(options: SaveDialogOptions): Promise<string | null> {
  if (!hasFileChooser()) {
    tellNoFileChooser('plugin:dialog|save');
    return null;
  }
  return ipcInvoke<string | null>('plugin:dialog|save', options);
}

export interface AskOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

// The native yes-or-no question: true only for Yes. It goes through the
// message dialog with Yes and No buttons, the dialog route the window is
// allowed to use. A host whose dialogs nobody answers (the loopback
// bridge's page in a browser) would answer No to every question unasked:
// the browser's own question is asked instead.
export async function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  if (!hasFileChooser()) return window.confirm(options.title ? `${options.title}\n\n${message}` : message);
  const answer = await ipcInvoke<unknown>('plugin:dialog|message', { message, ...options, buttons: 'YesNo' });
  return answer === true;
}

// The same question where any failure (no native side, a refused or broken
// dialog) counts as No.
export async function confirmYes(message: string, options: AskOptions = {}): Promise<boolean> {
  try {
    return await ask(message, options);
  } catch {
    return false;
  }
}
