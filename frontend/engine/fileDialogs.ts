// Whether the host's file choosers reach someone who answers them. The core
// lists its dialog commands only where they do (the window, and the browser
// tests' scripted dialogs); the page that `folivane-desktop --http-bridge`
// serves to a browser has no window to show one on, and each would answer a
// cancel nobody chose. There an entry that needs a chooser takes the
// browser's own file input where the core can take the bytes, and is shown
// as not available, with the reason, where it cannot.
import { t } from '../i18n';
import { isCommandRegistered, useRegisteredCommands } from './commandSet';
import { reportFallback } from './errors';

// The core's commands that show a chooser: listed together or not at all.
export const FILE_DIALOG_COMMANDS: ReadonlySet<string> = new Set([
  'pick_pdf_dialog',
  'pick_image_dialog',
  'save_pdf_as_dialog',
  'save_unsigned_copy_as_dialog',
  'save_attachment_dialog',
  'add_attachment_dialog',
]);

// An entry that needs the host's own choosers (the "plugin:dialog|…" ones,
// which the core does not list) names this among its commands.
export const FILE_CHOOSER = 'host:file-chooser';

export const NEEDS_FILE_CHOOSER = 'common.needsFileChooser';

const DIALOG_COMMANDS = [...FILE_DIALOG_COMMANDS];

// True also while the core has not said (nothing is held back then).
export function hasFileChooser(): boolean {
  return DIALOG_COMMANDS.some(isCommandRegistered);
}

export function useHasFileChooser(): boolean {
  const has = useRegisteredCommands();
  return DIALOG_COMMANDS.some((name) => has([name]));
}

// The notice for a chooser asked for where there is none (a shortcut, a
// panel's button): the user hears why nothing opened.
export function tellNoFileChooser(source: string): void {
  reportFallback({ source, title: t(NEEDS_FILE_CHOOSER), message: '', code: 'NO_FILE_CHOOSER', severity: 'warning' });
}

// The browser's own file input, for one file: the chosen file, or null when
// the user closed it without one (a browser says nothing of that; a later
// choice answers a later call).
export function browserFilePick(accept: string, label: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.setAttribute('aria-label', label);
    input.style.display = 'none';
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null));
    input.addEventListener('cancel', () => done(null));
    document.body.appendChild(input);
    input.click();
  });
}

// Hands bytes to the browser as a download under `name`: its own save.
export function browserDownload(bytes: Uint8Array, name: string, type = 'application/octet-stream'): void {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
