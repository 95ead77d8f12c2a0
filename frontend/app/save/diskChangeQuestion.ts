// The one question asked before a write replaces the open document's own
// file while another program's change is there: Save, signing over the file
// and compress and replace all ask it, and the core refuses each of them
// with the same code until the user says to overwrite.
import { isDiskChangeRefusal } from '../../engine/errors';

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
