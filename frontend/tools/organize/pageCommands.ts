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
