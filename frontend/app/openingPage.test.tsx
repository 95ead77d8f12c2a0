import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeIpc, type FakeIpc } from '../engine/testing/fakeIpc';
import { App } from './App';
import { SettingsProvider } from './SettingsContext';

// The editor's chunk is still on its way for the whole test: its import
// never settles, as on a busy machine where a file handed over at start is
// open before that chunk has been evaluated.
vi.mock('./EditorFrame', () => new Promise(() => undefined));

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
