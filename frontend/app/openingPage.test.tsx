import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, expect, it, vi } from 'vitest';
import { installFakeIpc, type FakeIpc } from '../engine/testing/fakeIpc';
import { App } from './App';
import { SettingsProvider } from './SettingsContext';

// The editor's chunk is still on its way for the whole test, as on a busy
// machine where a file handed over at start is open before that chunk has
// been evaluated. It arrives once the test is over (a frame that draws
// nothing): an import left under way past the end of the file would still be
// loading when the next file of this worker starts (the set-up's own
// afterAll, which runs after this one, waits for the imports to settle).
const editorChunk = vi.hoisted(() => {
  let arrive!: (module: object) => void;
  const module = new Promise<object>((resolve) => (arrive = resolve));
  return { module, arrive };
});
vi.mock('./EditorFrame', () => editorChunk.module);
afterAll(() => editorChunk.arrive({ EditorFrame: () => null, warmEditor: () => undefined }));

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  localStorage.clear();
});

it("asks for the first page of a file handed over at start without waiting for the editor's code", async () => {
  fake = installFakeIpc({
    take_pending_opens: () => ['/s/start.pdf'],
    open_pdf: () => ({
      page_count: 3,
      pages: [0, 1, 2].map((index) => ({ index, width_pt: 612, height_pt: 792 })),
      title: null,
      author: null,
      access: { encrypted: false, read_only: false },
      xfa_detected: false,
      xfa_notice: null,
    }),
    prepare_recent_open: () => true,
    remember_file_access: () => true,
    render_page_raw: () => new Promise(() => undefined),
  });
  render(
    <SettingsProvider>
      <App />
    </SettingsProvider>,
  );
  await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'render_page_raw').map((c) => c.args.pageIndex)).toEqual([0]));
  // The editor is not there yet: the document still shows as loading.
  expect(screen.getByText('Loading document…')).toBeTruthy();
});
