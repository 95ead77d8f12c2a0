// The one question asked before a write replaces the open document's own
// file while another program's change is there: Save, Save As onto that
// file, signing over it and compress and replace all ask it, and the core
// refuses each of them with the same code until the user says to overwrite.
import { invokeCommand } from '../../engine/bridge';
import { isDiskChangeRefusal } from '../../engine/errors';
import { hasFileChooser, tellNoFileChooser } from '../../engine/fileDialogs';

export type DiskChangeAnswer = 'overwrite' | 'saveAs' | 'cancel';

// Save As is offered only where the caller can go on with it.
export interface DiskChangeAsk {
  saveAs: boolean;
}

type Asker = (ask: DiskChangeAsk) => Promise<DiskChangeAnswer>;

let asker: Asker | null = null;

// The window's dialogs answer the question; with none, nothing is
// overwritten.
export function setDiskChangeAsker(next: Asker): () => void {
  asker = next;
  return () => {
    if (asker === next) asker = null;
  };
}

export function askAboutDiskChange(ask: DiskChangeAsk = { saveAs: false }): Promise<DiskChangeAnswer> {
  return asker ? asker(ask) : Promise.resolve('cancel');
}

// What a caller shows while the write runs: the write stops for the
// question (a task shown for it ends there), and goes on after Overwrite.
export interface WriteProgress {
  asking?(): void;
  resumed?(): void;
}

// Runs a write over the open document's own file; refused for another
// program's change, it asks and writes again only on Overwrite. False when
// nothing was written because the user cancelled.
export async function writeOverOwnFile(write: (overwriteChanged: boolean) => Promise<void>, progress: WriteProgress = {}): Promise<boolean> {
  try {
    await write(false);
    return true;
  } catch (reason) {
    if (!isDiskChangeRefusal(reason)) throw reason;
    progress.asking?.();
    if ((await askAboutDiskChange()) !== 'overwrite') return false;
    progress.resumed?.();
    await write(true);
    return true;
  }
}

// Save As, or the unsigned copy, through the file chooser: the path written,
// or null when nothing was. The chooser's own question about replacing a
// file does not tell that another program changed the document's file;
// picked as the target, it is refused as Save is refused, and the question
// is asked. On Overwrite a Save As is a save over that file, which the user
// already picked (`ownPath`); the unsigned copy, which only its own command
// writes, is chosen again with the answer given.
export async function saveAsThroughChooser(
  command: 'save_pdf_as_dialog' | 'save_unsigned_copy_as_dialog',
  ownPath: string | null,
  progress: WriteProgress = {},
): Promise<string | null> {
  const chosen = (answer: Promise<string | null>) => answer.then((path) => (typeof path === 'string' && path !== '' ? path : null));
  // A shortcut reaches here though the entries are shown as not available.
  if (!hasFileChooser()) {
    tellNoFileChooser(command);
    return null;
  }
  try {
    return await chosen(invokeCommand<string | null>(command));
  } catch (reason) {
    if (!isDiskChangeRefusal(reason)) throw reason;
    progress.asking?.();
    if ((await askAboutDiskChange()) !== 'overwrite') return null;
    progress.resumed?.();
    if (command === 'save_pdf_as_dialog' && ownPath) {
      await invokeCommand('save_pdf', { path: ownPath, overwriteChanged: true });
      return ownPath;
    }
    return chosen(invokeCommand<string | null>(command, { overwriteChanged: true }));
  }
}
