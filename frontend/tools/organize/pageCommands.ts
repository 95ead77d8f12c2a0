import { invokeCommand } from '../../engine/bridge';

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
