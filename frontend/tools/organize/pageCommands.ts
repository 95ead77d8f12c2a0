import { invokeCommand } from '../../engine/bridge';
import { open as openDialog } from '../../engine/bindings/dialog';

// The Delete key on the current page outside the organiser: one page
// command; a failure is reported by the command bridge and answers nothing.
export async function deleteCurrentPage(page: number, onPageMutation: (answer: unknown) => void): Promise<void> {
  try {
    onPageMutation(await invokeCommand('delete_pages', { pageIndices: [page] }));
  } catch {
    // Reported by the command bridge.
  }
}

// A page command of the all-tools sheet on the current page.
export async function runPageCommand(
  command: 'delete_pages' | 'rotate_page_left' | 'rotate_page_right',
  page: number,
  onPageMutation: (answer: unknown) => void,
): Promise<void> {
  if (command === 'delete_pages') return deleteCurrentPage(page, onPageMutation);
  try {
    onPageMutation(await invokeCommand(command, { pageIndex: page }));
  } catch {
    // Reported by the command bridge.
  }
}

// The all-tools sheet's "Insert page": a PDF chosen in the file chooser goes
// in after the page shown. Nothing chosen changes nothing; a failure is
// reported by the command bridge.
export async function insertPdfAfter(page: number, onPageMutation: (answer: unknown) => void): Promise<void> {
  const picked = await openDialog({ filters: [{ name: 'PDF', extensions: ['pdf'] }], multiple: false }).catch(() => null);
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (typeof path !== 'string' || path === '') return;
  try {
    onPageMutation(await invokeCommand('insert_pdf_at', { sourcePath: path, atIndex: page + 1 }));
  } catch {
    // Reported by the command bridge.
  }
}
