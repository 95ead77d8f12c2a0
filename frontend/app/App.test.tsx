import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAppError, publishAppError, reportCommandFailure } from '../engine/errors';
import { changeInterfaceLanguage } from '../i18n';
import { installFakeIpc, reject, type FakeIpc } from '../engine/testing/fakeIpc';
import { App } from './App';
import { NoticeStack, useNotices } from './NoticeStack';
import { notePagePainted } from './perfTiming';
import { SettingsProvider } from './SettingsContext';

// The editor is fetched on first use; loading it before the tests keeps the
// first open of a document within what the queries wait for on a busy machine.
beforeAll(() => import('./EditorFrame'));

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  localStorage.clear();
});

const info = (pages: number) => ({
  page_count: pages,
  pages: Array.from({ length: pages }, (_, index) => ({ index, width_pt: 612, height_pt: 792 })),
  title: null,
  author: null,
  access: { encrypted: false, read_only: false },
  xfa_detected: false,
  xfa_notice: null,
});

function mount() {
  return render(
    <SettingsProvider>
      <App />
    </SettingsProvider>,
  );
}

// The editor's bars come once the opening document's first page is on the
// glass; jsdom draws no page, so the test says the page shown was painted.
async function paintFirstPage() {
  await waitFor(() => expect(window.__folivane_test__?.viewer).toBeTruthy());
  act(() => notePagePainted(String((window.__folivane_test__!.viewer as { documentId: string }).documentId), 0));
}

const opens = () => fake!.calls.filter((c) => c.name === 'open_pdf').map((c) => c.args.path);

describe('welcome screen', () => {
  it('lists the first 5 of 8 recent files; remove and clear work', async () => {
    const paths = Array.from({ length: 8 }, (_, i) => `/home/u/doc${i}.pdf`);
    localStorage.setItem('folivane.recent-files', JSON.stringify([...paths, 42]));
    fake = installFakeIpc({ take_pending_opens: () => [] });
    mount();
    const list = await screen.findByRole('list');
    expect(within(list).getAllByRole('listitem').map((li) => li.textContent)).toEqual(
      paths.slice(0, 5).map((p) => p.split('/').pop() + '/home/u'),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Remove doc0.pdf' }));
    expect(JSON.parse(localStorage.getItem('folivane.recent-files')!)).toEqual(paths.slice(1));
    expect(within(list).getAllByRole('listitem')).toHaveLength(5);
    fireEvent.click(screen.getByRole('button', { name: 'Clear recent' }));
    expect(localStorage.getItem('folivane.recent-files')).toBeNull();
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('opens a recent file, shows its name and page count, and puts it first', async () => {
    localStorage.setItem('folivane.recent-files', JSON.stringify(['/a/one.pdf', '/a/two.pdf']));
    fake = installFakeIpc({
      take_pending_opens: () => [],
      open_pdf: () => info(4),
      prepare_recent_open: () => true,
      remember_file_access: () => true,
    });
    mount();
    fireEvent.click(await screen.findByText('two.pdf'));
    await paintFirstPage();
    expect((await screen.findByTestId('document-name')).textContent).toBe('two.pdf');
    // File access is asked for before the open and kept after it.
    await waitFor(() =>
      expect(fake!.calls.map((c) => c.name).filter((n) => /open_pdf|file_access|recent_open/.test(n))).toEqual([
        'prepare_recent_open',
        'open_pdf',
        'remember_file_access',
      ]),
    );
    expect(screen.getByTestId('document-pages').textContent).toBe('4');
    expect(JSON.parse(localStorage.getItem('folivane.recent-files')!)).toEqual(['/a/two.pdf', '/a/one.pdf']);
  });
});

describe('opening files handed over by the system and by drops', () => {
  it('opens queued and announced paths one at a time in arrival order', async () => {
    let running = 0;
    let overlap = false;
    const gates: (() => void)[] = [];
    fake = installFakeIpc({
      take_pending_opens: () => ['/q/first.pdf', '/q/second.pdf'],
      open_pdf: () => {
        running += 1;
        if (running > 1) overlap = true;
        return new Promise((resolve) =>
          gates.push(() => {
            running -= 1;
            resolve(info(1));
          }),
        );
      },
    });
    mount();
    await waitFor(() => expect(opens()).toEqual(['/q/first.pdf']));
    act(() => fake!.emit('open-file', '/q/third.pdf'));
    act(() => fake!.emit('open-file', ''));
    for (let i = 0; i < 3; i++) {
      await waitFor(() => expect(gates.length).toBe(i + 1));
      await act(async () => gates[i]());
    }
    await waitFor(() => expect(opens()).toEqual(['/q/first.pdf', '/q/second.pdf', '/q/third.pdf']));
    expect(overlap).toBe(false);
    await paintFirstPage();
    expect((await screen.findByTestId('document-name')).textContent).toBe('third.pdf');
  });

  it('opens dropped PDFs in order, ignores other files, and shows the overlay while dragging', async () => {
    fake = installFakeIpc({ take_pending_opens: () => reject('Command take_pending_opens not found'), open_pdf: () => info(1) });
    mount();
    await screen.findByTestId('welcome');
    await waitFor(() => expect(fake!.listening('drag-drop')).toBe(true));
    act(() => fake!.emit('drag-drop', { type: 'over' }));
    expect(screen.getByTestId('drop-overlay').textContent).toBe('Drop PDF here');
    act(() => fake!.emit('drag-drop', { type: 'leave' }));
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    act(() => fake!.emit('drag-drop', { type: 'over' }));
    act(() => fake!.emit('drag-drop', { type: 'drop', paths: ['/d/a.PDF', '/d/notes.txt', '/d/b.pdf'] }));
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    await waitFor(() => expect(opens()).toEqual(['/d/a.PDF', '/d/b.pdf']));
    // A core without the pending-open queue is not a failure worth a notice
    // (nor a line in the log). Other commands this fake does not answer may
    // be reported by the time a loaded machine gets here, so the check is
    // on what the queue's rejection alone would have reported.
    const reported = fake.calls.filter((c) => c.name === 'frontend_log' && JSON.stringify(c.args).includes('take_pending_opens'));
    expect(reported).toEqual([]);
  });
});

describe('a protected file opened beside open documents', () => {
  it('keeps the documents and their tabs on screen, inert, behind the password prompt', async () => {
    let session = 0;
    fake = installFakeIpc({
      take_pending_opens: () => ['/p/one.pdf', '/p/two.pdf'],
      open_pdf: (a) =>
        a.path === '/p/locked.pdf' && a.password !== 'right'
          ? reject({ code: a.password === undefined ? 'open.encrypted_needs_password' : 'open.wrong_password', detail: '' })
          : { ...info(a.path === '/p/locked.pdf' ? 3 : 2), session_id: ++session },
      hibernate_session: () => false,
      remember_file_access: () => true,
    });
    mount();
    await waitFor(() => expect(opens()).toEqual(['/p/one.pdf', '/p/two.pdf']));
    await paintFirstPage();
    const titles = () => [...document.querySelectorAll('[data-testid="document-tabs"] .document-tab-title')].map((n) => n.textContent);
    await waitFor(() => expect(titles()).toEqual(['one.pdf', 'two.pdf']));
    // jsdom has no inert property: the attribute says it.
    const inert = () => document.querySelector('.editor-holder')?.hasAttribute('inert');
    expect(inert()).toBe(false);

    act(() => fake!.emit('open-file', '/p/locked.pdf'));
    const prompt = await screen.findByTestId('password-prompt');
    // The documents open stay where they were, out of reach behind the prompt.
    expect(titles()).toEqual(['one.pdf', 'two.pdf']);
    expect(screen.getByTestId('document-name').textContent).toBe('two.pdf');
    expect(document.title).toBe('two.pdf — Folivane');
    expect(inert()).toBe(true);
    expect(screen.queryByText('Loading document…')).toBeNull();
    // A wrong password asks again over the same documents.
    fireEvent.change(within(prompt).getByLabelText('Password'), { target: { value: 'wrong' } });
    fireEvent.click(within(prompt).getByRole('button', { name: 'Open' }));
    await within(await screen.findByTestId('password-prompt')).findByRole('alert');
    expect(titles()).toEqual(['one.pdf', 'two.pdf']);
    expect(screen.queryByText('Loading document…')).toBeNull();
    // Cancelled: the documents take input again, as they were.
    fireEvent.click(within(screen.getByTestId('password-prompt')).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('password-prompt')).toBeNull());
    // The prompt goes first; the open it belonged to ends a moment later
    // (later still on a loaded machine), and with it the documents' inertness.
    await waitFor(() => expect(inert()).toBe(false));
    expect(titles()).toEqual(['one.pdf', 'two.pdf']);
    expect(screen.getByTestId('document-name').textContent).toBe('two.pdf');

    // Given the right one, the protected file opens in a tab of its own.
    act(() => fake!.emit('open-file', '/p/locked.pdf'));
    fireEvent.change(within(await screen.findByTestId('password-prompt')).getByLabelText('Password'), { target: { value: 'right' } });
    const shownId = () => String((window.__folivane_test__!.viewer as { documentId: string }).documentId);
    const before = shownId();
    fireEvent.click(within(screen.getByTestId('password-prompt')).getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(shownId()).not.toBe(before));
    act(() => notePagePainted(shownId(), 0));
    await waitFor(() => expect(titles()).toEqual(['one.pdf', 'two.pdf', 'locked.pdf']));
    await waitFor(() => expect(screen.getByTestId('document-pages').textContent).toBe('3'));
    expect(inert()).toBe(false);
  });
});

describe('open errors', () => {
  it('"Open another file" opens the picker and "Try again" opens the same path', async () => {
    fake = installFakeIpc({
      take_pending_opens: () => [],
      open_pdf: (a) =>
        a.path === '/x/locked.pdf'
          ? reject({ code: 'open.io_denied', detail: 'EACCES' })
          : reject({ code: 'open.not_pdf', detail: 'not a pdf' }),
      'plugin:dialog|open': () => '/x/locked.pdf',
    });
    localStorage.setItem('folivane.recent-files', JSON.stringify(['/x/notes.pdf']));
    mount();
    fireEvent.click(await screen.findByText('notes.pdf'));
    expect((await screen.findByRole('heading', { name: 'This is not a PDF' })).textContent).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open another file' }));
    await screen.findByRole('heading', { name: 'Folivane may not read this file' });
    const dialog = fake.calls.find((c) => c.name === 'plugin:dialog|open')!;
    expect(dialog.args).toMatchObject({ title: 'Open PDF', multiple: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(opens()).toEqual(['/x/notes.pdf', '/x/locked.pdf', '/x/locked.pdf']));
    const feedback = vi.fn();
    window.addEventListener('folivane:open-feedback', feedback);
    fireEvent.click(await screen.findByRole('button', { name: 'Help us improve Folivane' }));
    window.removeEventListener('folivane:open-feedback', feedback);
    expect(feedback.mock.calls[0][0].detail).toEqual({ action: 'open', code: 'open.io_denied' });
    expect(document.querySelector('.notice')).toBeNull();
    const lines = fake.calls.filter((c) => c.name === 'frontend_log').map((c) => c.args.message);
    expect(lines).toContain('open failed: open.not_pdf: not a pdf');
  });
});

describe('notices', () => {
  function Notices() {
    const { notices, dismiss } = useNotices();
    return <NoticeStack notices={notices} onDismiss={dismiss} />;
  }

  it('keeps 50, shows the newest 3, and dismisses one', () => {
    render(<Notices />);
    act(() => {
      for (let i = 1; i <= 51; i++) publishAppError(createAppError({ title: `n${i}`, message: `m${i}` }));
    });
    const titles = () => [...document.querySelectorAll('.notice-title')].map((n) => n.textContent);
    expect(titles()).toEqual(['n49', 'n50', 'n51']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss notification' })[2]);
    expect(titles()).toEqual(['n48', 'n49', 'n50']);
    act(() => publishAppError(createAppError({ title: 'signed', message: 'signed-document-needs-full-rewrite' })));
    expect(titles()).toEqual(['n48', 'n49', 'n50']);
    // 49 remain when the first was pushed out: 47 more dismissals leave two.
    for (let i = 0; i < 47; i++) fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss notification' })[0]);
    expect(titles()).toEqual(['n49', 'n50']);
  });

  it.each([
    ['en', 'The page tree of page 3 could not be read.'],
    ['ar', '\u2068The page tree of page 3 could not be read.\u2069'],
  ])("in %s a failed command's English words are laid out apart from the interface's own", async (language, shown) => {
    await changeInterfaceLanguage(language);
    try {
      render(<Notices />);
      act(() => {
        reportCommandFailure('split_pdf', 'The page tree of page 3 could not be read.');
        publishAppError(createAppError({ title: 'تم إصلاح الملف', message: 'm' }));
      });
      const titles = [...document.querySelectorAll('.notice-title')].map((n) => n.textContent);
      // The interface's own words are left as they are.
      expect(titles).toEqual([shown, 'تم إصلاح الملف']);
    } finally {
      await changeInterfaceLanguage('en');
    }
  });

  it('publishes how high the stack reaches while it shows a notice, for the task bar above it', () => {
    const clearance = () => document.documentElement.style.getPropertyValue('--notice-stack-clearance');
    const { unmount } = render(<Notices />);
    expect(clearance()).toBe('');
    act(() => publishAppError(createAppError({ title: 'Damaged file repaired', message: 'm' })));
    expect(clearance()).toMatch(/^\d+px$/);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss notification' }));
    expect(clearance()).toBe('');
    act(() => publishAppError(createAppError({ title: 'again', message: 'm' })));
    unmount();
    expect(clearance()).toBe('');
  });
});
