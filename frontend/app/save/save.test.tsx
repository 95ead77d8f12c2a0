import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppError, publishAppError, subscribeCommandFailures, type AppError } from '../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { t } from '../../i18n';
import { App } from '../App';
import { notePagePainted } from '../perfTiming';
import { SettingsProvider } from '../SettingsContext';
import { makeRecoveryTicker } from './recovery';
import { closeDecision } from './useDocumentSafety';

// The editor is fetched on first use; loading it before the tests keeps the
// first open of a document within what the queries wait for on a busy machine.
beforeAll(() => import('../EditorFrame'));

let fake: FakeIpc | null = null;
let notices: AppError[] = [];
let stopNotices: () => void = () => undefined;
beforeAll(async () => {
  // The dialogs are a chunk of their own; loaded once here, not inside a wait.
  await import('./SaveDialogs');
});
beforeEach(() => {
  notices = [];
  stopNotices = subscribeCommandFailures((n) => notices.push(n));
});
afterEach(() => {
  cleanup();
  stopNotices();
  fake?.remove();
  fake = null;
  localStorage.clear();
  vi.restoreAllMocks();
});

const info = (pages: number, extra: Record<string, unknown> = {}) => ({
  page_count: pages,
  pages: Array.from({ length: pages }, (_, index) => ({ index, width_pt: 612, height_pt: 792 })),
  title: null,
  author: null,
  access: { encrypted: false, read_only: false },
  xfa_detected: false,
  xfa_notice: null,
  ...extra,
});

function mount() {
  return render(
    <SettingsProvider>
      <App />
    </SettingsProvider>,
  );
}

describe('recovery copies', () => {
  it('are written only when enabled and dirty, never two at once', async () => {
    fake = installFakeIpc({ write_recovery_copy: () => null });
    const state = { enabled: false, dirty: true };
    const tick = makeRecoveryTicker({ autosaveEnabled: () => state.enabled, anythingDirty: () => state.dirty });
    expect(await tick()).toBe('skipped');
    state.enabled = true;
    state.dirty = false;
    expect(await tick()).toBe('skipped');
    state.dirty = true;
    const [first, second] = [tick(), tick()];
    expect(await second).toBe('skipped');
    expect(await first).toBe('written');
    expect(fake.calls.filter((c) => c.name === 'write_recovery_copy')).toHaveLength(1);
  });

  it('a run of failing writes shows one notice; after a success a new failure shows again', async () => {
    let fail = true;
    fake = installFakeIpc({ write_recovery_copy: () => (fail ? reject('No space left on device') : null) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const tick = makeRecoveryTicker({ autosaveEnabled: () => true, anythingDirty: () => true });
    for (let i = 0; i < 4; i++) expect(await tick()).toBe('failed');
    expect(notices).toHaveLength(1);
    expect(warn.mock.calls.filter((c) => c[0] === 'recovery copy failed')).toHaveLength(4);
    fail = false;
    expect(await tick()).toBe('written');
    fail = true;
    await tick();
    await tick();
    expect(notices).toHaveLength(2);
  });

  it('two slots show the first name "and 1 more"; Restore opens both as dirty tabs with their original paths', async () => {
    let restored = 0;
    fake = installFakeIpc({
      take_pending_opens: () => [],
      pending_recoveries: () => [
        { slot: 's1', originalPath: '/home/u/Budget.pdf', savedAt: 1_700_000_000, appVersion: '1.1.2' },
        { slot: 's2', originalPath: '/home/u/Notes.pdf', savedAt: 1_700_000_100, appVersion: '1.1.2' },
      ],
      restore_recovery: () => `/tmp/restored-${++restored}.pdf`,
      open_pdf: () => info(2, { session_id: restored }),
      adopt_recovered_document: () => null,
      discard_recovery: () => null,
      prepare_recent_open: () => false,
      remember_file_access: () => true,
    });
    mount();
    const recovery = await screen.findByTestId('recovery-dialog', {}, { timeout: 8000 });
    expect(recovery.querySelector('h2')!.textContent).toBe('Recovery file found');
    expect(screen.getByTestId('recovery-name').textContent).toBe('Budget.pdf and 1 more');
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'discard_recovery')).toHaveLength(2), { timeout: 8000 });
    const sequence = fake.calls.filter((c) => ['restore_recovery', 'open_pdf', 'adopt_recovered_document', 'discard_recovery'].includes(c.name)).map((c) => `${c.name} ${JSON.stringify(c.args)}`);
    expect(sequence).toEqual([
      'restore_recovery {"slot":"s1"}',
      'open_pdf {"path":"/tmp/restored-1.pdf"}',
      'adopt_recovered_document {"originalPath":"/home/u/Budget.pdf"}',
      'discard_recovery {"slot":"s1"}',
      'restore_recovery {"slot":"s2"}',
      'open_pdf {"path":"/tmp/restored-2.pdf"}',
      'adopt_recovered_document {"originalPath":"/home/u/Notes.pdf"}',
      'discard_recovery {"slot":"s2"}',
    ]);
    const strip = await screen.findByTestId('document-tabs', {}, { timeout: 8000 });
    await waitFor(() => expect(within(strip).getAllByRole('tab').map((t) => t.getAttribute('title'))).toEqual(['/home/u/Budget.pdf', '/home/u/Notes.pdf']), { timeout: 8000 });
    expect(within(strip).getAllByLabelText('Unsaved changes')).toHaveLength(2);
    await waitFor(() => expect(document.title).toBe('* Notes.pdf — Folivane'), { timeout: 8000 });

    // Quitting with two dirty tabs asks about the first, then the second;
    // cancelling the second keeps the window.
    fake.handlers.activate_session = (a) => ({ ...info(2), session_id: a.sessionId, modified: true, path: null });
    fake.handlers.acknowledge_close_request = () => null;
    fake.handlers.confirm_close = () => null;
    fake.handlers.save_pdf = () => null;
    act(() => fake!.emit('app-close-requested', { kind: 'window', documentModified: true }));
    let dialog = await screen.findByTestId('unsaved-changes-dialog', {}, { timeout: 8000 });
    expect(dialog.textContent).toContain('Do you want to save your changes to Budget.pdf before continuing?');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard changes' }));
    await waitFor(() => expect(screen.getByTestId('unsaved-changes-dialog').textContent).toContain('Notes.pdf'), { timeout: 8000 });
    dialog = screen.getByTestId('unsaved-changes-dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('unsaved-changes-dialog')).toBeNull());
    expect(fake.calls.filter((c) => c.name === 'confirm_close')).toHaveLength(0);
    expect(within(strip).getAllByRole('tab')).toHaveLength(2);
  });

  it('a restored copy without an original path: Save goes to Save As, and cancelling it keeps the tab open and dirty', async () => {
    fake = installFakeIpc({
      take_pending_opens: () => [],
      pending_recoveries: () => [{ slot: 's1', savedAt: 1_700_000_000, appVersion: '1.1.2' }],
      restore_recovery: () => '/tmp/restored-1.pdf',
      open_pdf: () => info(2, { session_id: 1 }),
      adopt_recovered_document: () => null,
      discard_recovery: () => null,
      prepare_recent_open: () => false,
      remember_file_access: () => true,
      save_pdf_as_dialog: () => null,
      close_session: () => null,
    });
    mount();
    expect((await screen.findByTestId('recovery-name', {}, { timeout: 8000 })).textContent).toBe('Untitled document');
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await screen.findByTestId('editor-shell', {}, { timeout: 8000 });
    // The top bar comes once the first page is on the glass; jsdom draws no page.
    await waitFor(() => expect(window.__folivane_test__?.viewer).toBeTruthy());
    act(() => notePagePainted(String((window.__folivane_test__!.viewer as { documentId: string }).documentId), 0));
    await waitFor(() => expect(document.title.startsWith('* ')).toBe(true), { timeout: 8000 });
    fireEvent.click(await screen.findByRole('button', { name: t('editorV3.topbar.more') }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Close document' }, { timeout: 8000 }));
    const dialog = await screen.findByTestId('unsaved-changes-dialog', {}, { timeout: 8000 });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByTestId('unsaved-changes-dialog')).toBeNull());
    expect(fake.calls.filter((c) => c.name === 'save_pdf_as_dialog')).toHaveLength(1);
    expect(fake.calls.filter((c) => c.name === 'close_session')).toHaveLength(0);
    expect(screen.getByTestId('editor-shell')).toBeTruthy();
    expect(document.title.startsWith('* ')).toBe(true);
  });
});

describe('close requests', () => {
  it.each([
    [{ documentModified: false }, { tabsEnabled: true, activeDirty: false, dirtyTabCount: 0 }, 'confirm'],
    [null, { tabsEnabled: true, activeDirty: false, dirtyTabCount: 0 }, 'confirm'],
    [{ documentModified: true }, { tabsEnabled: true, activeDirty: false, dirtyTabCount: 0 }, 'ask'],
    [{ documentModified: false }, { tabsEnabled: true, activeDirty: true, dirtyTabCount: 2 }, 'review'],
    [{ documentModified: false }, { tabsEnabled: false, activeDirty: true, dirtyTabCount: 0 }, 'ask'],
  ] as const)('%j with %j → %s', (payload, state, decision) => {
    expect(closeDecision(payload, state)).toBe(decision);
  });

  it('with nothing dirty confirms at once; a document the core calls modified asks', async () => {
    fake = installFakeIpc({
      take_pending_opens: () => [],
      open_pdf: () => info(3, { session_id: 1 }),
      acknowledge_close_request: () => null,
      confirm_close: () => null,
      prepare_recent_open: () => false,
      remember_file_access: () => true,
      add_attachment_dialog: () => [{ name: 'a.txt', size: 3 }],
      list_attachments: () => [],
      list_layers: () => [],
      get_native_capabilities: () => ({}),
      save_pdf_as_dialog: () => null,
      close_session: () => null,
    });
    localStorage.setItem('folivane.recent-files', JSON.stringify(['/d/one.pdf']));
    mount();
    fireEvent.click(await screen.findByText('one.pdf'));
    await screen.findByTestId('editor-shell', {}, { timeout: 8000 });
    await waitFor(() => expect(fake!.listening('app-close-requested')).toBe(true));
    act(() => fake!.emit('app-close-requested', { kind: 'window', documentModified: false }));
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'confirm_close')).toHaveLength(1));
    expect(fake.calls.filter((c) => c.name === 'acknowledge_close_request')).toHaveLength(1);
    expect(screen.queryByTestId('unsaved-changes-dialog')).toBeNull();

    // A document the core reports changed, with no dirty tab, asks first.
    act(() => fake!.emit('app-close-requested', { kind: 'window', documentModified: true }));
    const dialog = await screen.findByTestId('unsaved-changes-dialog', {}, { timeout: 8000 });
    expect(dialog.textContent).toContain('Do you want to save your changes before continuing?');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('unsaved-changes-dialog')).toBeNull());
    expect(fake.calls.filter((c) => c.name === 'confirm_close')).toHaveLength(1);
    expect(fake.calls.filter((c) => c.name === 'acknowledge_close_request')).toHaveLength(2);
  });
});

describe('the password prompt', () => {
  it('asks, says a wrong password is wrong, opens with the right one, and Cancel ends silently', async () => {
    const secret = 'Tr0ub4dor&3';
    const log = vi.spyOn(console, 'log');
    const warn = vi.spyOn(console, 'warn');
    const error = vi.spyOn(console, 'error');
    fake = installFakeIpc({
      take_pending_opens: () => [],
      open_pdf: (a) =>
        a.password === undefined
          ? reject({ code: 'open.encrypted_needs_password', detail: 'password-required' })
          : a.password === secret
            ? info(1, { access: { encrypted: true, read_only: false } })
            : reject({ code: 'open.wrong_password', detail: 'password-incorrect' }),
      prepare_recent_open: () => false,
      remember_file_access: () => true,
      list_attachments: () => [],
      list_layers: () => [],
      get_native_capabilities: () => ({}),
    });
    localStorage.setItem('folivane.recent-files', JSON.stringify(['/p/locked.pdf', '/p/other.pdf']));
    mount();
    fireEvent.click(await screen.findByText('locked.pdf'));
    const prompt = await screen.findByTestId('password-prompt', {}, { timeout: 8000 });
    expect(prompt.textContent).toContain('Enter the password to open locked.pdf.');
    const field = screen.getByLabelText('Password');
    expect((screen.getByRole('button', { name: 'Open' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'wrong' } });
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect((await screen.findByRole('alert')).textContent).toBe('That password does not open this PDF. Try again.');
    expect((screen.getByLabelText('Password') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: secret } });
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    // The whole editor shell mounts here; on a machine running the rest of the
    // suite beside it that has taken longer than 8 s.
    await screen.findByTestId('editor-shell', {}, { timeout: 30000 });
    expect(screen.queryByTestId('password-prompt')).toBeNull();

    const everything = JSON.stringify([
      log.mock.calls,
      warn.mock.calls,
      error.mock.calls,
      notices.map((n) => [n.title, n.message]),
      fake.calls.filter((c) => c.name !== 'open_pdf'),
      { ...localStorage },
    ]);
    expect(everything).not.toContain(secret);
  }, 60000);

  it('Cancel ends the open without an error screen', async () => {
    fake = installFakeIpc({
      take_pending_opens: () => [],
      open_pdf: () => reject({ code: 'open.encrypted_needs_password', detail: 'password-required' }),
      prepare_recent_open: () => false,
    });
    localStorage.setItem('folivane.recent-files', JSON.stringify(['/p/locked.pdf']));
    mount();
    fireEvent.click(await screen.findByText('locked.pdf'));
    await screen.findByTestId('password-prompt', {}, { timeout: 8000 });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('password-prompt')).toBeNull());
    await screen.findByTestId('welcome', {}, { timeout: 8000 });
    expect(document.querySelector('.open-error')).toBeNull();
    expect(notices).toEqual([]);
  });
});

describe('the signed-save dialog', () => {
  it('replaces the notice of a refused signed save and saves a copy without the signature', async () => {
    fake = installFakeIpc({ take_pending_opens: () => [], save_unsigned_copy_as_dialog: () => '/d/unsigned.pdf' });
    mount();
    await screen.findByTestId('welcome', {}, { timeout: 8000 });
    act(() =>
      publishAppError(createAppError({ title: 'Command save_pdf failed', message: 'signed-document-needs-full-rewrite: the redaction removed signed content' })),
    );
    const dialog = await screen.findByTestId('signed-save-dialog', {}, { timeout: 8000 });
    expect(dialog.querySelector('h2')!.textContent).toBe('This document is signed');
    expect(document.querySelector('.notice')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save copy without signature…' }));
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'save_unsigned_copy_as_dialog')).toHaveLength(1));
    expect(screen.queryByTestId('signed-save-dialog')).toBeNull();
    expect(JSON.parse(localStorage.getItem('folivane.recent-files')!)).toEqual(['/d/unsigned.pdf']);
  });

  // The refusal after the password was removed says why in its own words.
  it('says why when the password of a signed document was removed', async () => {
    fake = installFakeIpc({ take_pending_opens: () => [] });
    mount();
    await screen.findByTestId('welcome', {}, { timeout: 8000 });
    act(() =>
      publishAppError(
        createAppError({ title: 'Command save_pdf failed', message: 'signed-document-password-removed: this document is signed, and removing its password means writing the whole file again' }),
      ),
    );
    const dialog = await screen.findByTestId('signed-save-dialog', {}, { timeout: 8000 });
    expect(dialog.querySelector('p')!.textContent).toMatch(/^The password was removed, and a signed file can lose its password only by being written whole again/);
    expect(document.querySelector('.notice')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('signed-save-dialog')).toBeNull());
  });
});
