import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setRegisteredCommands } from '../engine/commandSet';
import { installFakeIpc, reject, type FakeIpc } from '../engine/testing/fakeIpc';
import { subscribeCommandFailures } from '../engine/errors';
import { phrase } from '../i18n';
import { noteDocumentReady, notePagePainted, whenFirstPageSettled } from '../app/perfTiming';
import AllToolsPanel from './AllToolsPanel';
import { BottomBar } from './BottomBar';
import { PageRail } from './PageRail';
import { EditorShell, type EditorShellProps } from './EditorShell';
import { postShellToast } from './toast';
import { TaskBar, TaskQueueProvider, useTaskQueueContext } from './tasks';

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  vi.useRealTimers();
  localStorage.clear();
});

function props(over: Partial<EditorShellProps> = {}): EditorShellProps {
  const noop = () => undefined;
  return {
    isDesktop: true,
    fileName: 'report.pdf',
    filePath: '/home/u/report.pdf',
    pageIndex: 0,
    pageCount: 3,
    zoom: 1,
    mode: 'read',
    dirty: false,
    darkMode: false,
    author: '',
    thumbnails: {},
    pageLabels: [],
    outline: [],
    comments: [],
    fieldCount: 0,
    attachments: [],
    layers: [],
    annotationTool: null,
    canUndo: false,
    canRedo: false,
    zoomPresetsOpen: false,
    setZoomPresetsOpen: noop,
    onOpenFile: noop,
    onCloseDocument: noop,
    onModeChange: noop,
    onAnnotationTool: noop,
    onNavigate: noop,
    onZoom: noop,
    onFit: noop,
    onReorder: noop,
    onSaveCompleted: noop,
    onPathChanged: noop,
    onDocumentEdited: noop,
    onAttachments: noop,
    onReloadAttachments: noop,
    onToggleTheme: noop,
    onAuthorChange: noop,
    children: <div />,
    ...over,
  };
}

const mountShell = (over: Partial<EditorShellProps> = {}) =>
  render(
    <TaskQueueProvider>
      <EditorShell {...props(over)} />
    </TaskQueueProvider>,
  );

const commands = () => fake!.calls.map((c) => c.name).filter((n) => n !== 'get_native_capabilities' && n !== 'frontend_log');

describe('top bar', () => {
  it('without a document shows only the brand, "Open PDF", "No document" and More', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    mountShell({ pageCount: 0, fileName: null, filePath: null });
    const bar = screen.getByTestId('top-bar');
    expect(within(bar).getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual(['FFolivane', 'Open PDF', 'More']);
    expect(within(bar).getByText('No document')).toBeTruthy();
    expect(screen.queryByTestId('tool-panel')).toBeNull();
  });

  it('with a document opens on the tools panel; the open tab closes it', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const onModeChange = vi.fn();
    mountShell({ onModeChange });
    expect(screen.getByTestId('tool-panel').getAttribute('data-panel')).toBe('tools');
    fireEvent.click(screen.getByRole('tab', { name: 'All tools' }));
    expect(screen.queryByTestId('tool-panel')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Sign' }));
    expect(onModeChange).toHaveBeenLastCalledWith('sign');
  });

  // Alt+6 puts the page in form mode, which has no panel or tab of its own:
  // the panel stays open, and its tab is no longer marked as the mode.
  it('marks the open panel\'s tab only while the page is in that panel\'s mode', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const marked = () => screen.getAllByRole('tab').filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => [t.textContent, t.classList.contains('active')]);
    const shell = (mode: EditorShellProps['mode']) => (
      <TaskQueueProvider>
        <EditorShell {...props({ mode })} />
      </TaskQueueProvider>
    );
    const { rerender } = render(shell('read'));
    expect(marked()).toEqual([['All tools', true]]);
    rerender(shell('forms'));
    expect(screen.getByTestId('tool-panel').getAttribute('data-panel')).toBe('tools');
    expect(marked()).toEqual([]);
    rerender(shell('edit'));
    expect(marked()).toEqual([['Edit', true]]);
    rerender(shell('forms'));
    expect(marked()).toEqual([]);
    rerender(shell('read'));
    expect(marked()).toEqual([]);
    rerender(shell('edit'));
    expect(marked()).toEqual([['Edit', true]]);
  });
});

describe('the first frame of an opening document', () => {
  it('holds only the bars\' empty boxes; the bars come once the page is on the glass and stay while the next document opens', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    noteDocumentReady('first');
    const { container, rerender } = mountShell();
    // The boxes that frame the page area, so the page is fitted as it stays.
    for (const box of ['top-bar', 'tool-panel', 'page-sidebar', 'tool-rail', 'page-rail']) expect(container.querySelector(`.${box}`), box).not.toBeNull();
    expect(screen.queryByTestId('top-bar')).toBeNull();
    expect(screen.queryAllByRole('button')).toEqual([]);
    act(() => notePagePainted('first', 0));
    expect(await screen.findByTestId('top-bar')).toBeTruthy();
    expect(screen.getByTestId('tool-panel').getAttribute('data-panel')).toBe('tools');
    expect(screen.getByRole('navigation', { name: 'Page navigation' })).toBeTruthy();
    noteDocumentReady('second');
    rerender(
      <TaskQueueProvider>
        <EditorShell {...props({ fileName: 'second.pdf', filePath: '/home/u/second.pdf' })} />
      </TaskQueueProvider>,
    );
    expect(within(screen.getByTestId('top-bar')).getByText('second.pdf')).toBeTruthy();
    act(() => notePagePainted('second', 0));
    await act(() => whenFirstPageSettled());
  });
});

describe('saving', () => {
  it('Save and Ctrl+S on a clean document send nothing', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}), save_pdf: () => null });
    mountShell({ dirty: false });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await act(async () => undefined);
    expect(commands()).toEqual([]);
    expect(screen.queryByTestId('task-bar')).toBeNull();
  });

  it('a dirty document saves to its path: "Saving…", then "Saved" and the toast', async () => {
    let finish!: () => void;
    fake = installFakeIpc({ get_native_capabilities: () => ({}), save_pdf: () => new Promise<null>((r) => (finish = () => r(null))) });
    const onSaveCompleted = vi.fn();
    mountShell({ dirty: true, onSaveCompleted });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await within(screen.getByTestId('task-bar')).findByText('Saving…')).toBeTruthy();
    finish();
    expect(await within(screen.getByTestId('task-bar')).findByText('Saved')).toBeTruthy();
    expect(screen.getByTestId('shell-toast').textContent).toBe('Saved on this device.');
    expect(fake.calls.find((c) => c.name === 'save_pdf')!.args).toEqual({ path: '/home/u/report.pdf' });
    expect(onSaveCompleted).toHaveBeenCalledTimes(1);
  });

  it('a failed save ends the task in error, says why once, in the notice, and leaves the document dirty', async () => {
    const notices: string[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n.title));
    try {
      fake = installFakeIpc({ get_native_capabilities: () => ({}), save_pdf: () => reject('Failed to save PDF: disk full') });
      const onSaveCompleted = vi.fn();
      mountShell({ dirty: true, onSaveCompleted });
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
      expect(await within(screen.getByTestId('task-bar')).findByText('Save failed')).toBeTruthy();
      expect(notices).toEqual(['The disk is full: make room or choose another place, then try again.']);
      expect(screen.queryByText(/disk is full/)).toBeNull();
      expect(screen.queryByTestId('shell-toast')).toBeNull();
      expect(onSaveCompleted).not.toHaveBeenCalled();
    } finally {
      stop();
    }
  });

  it('a save that stops to ask about another program\'s change ends its task there; Overwrite brings it back', async () => {
    let answer!: (a: 'overwrite' | 'cancel') => void;
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const saveDocument = vi.fn(async (progress?: { asking?(): void; resumed?(): void }) => {
      progress?.asking?.();
      const chosen = await new Promise<'overwrite' | 'cancel'>((r) => (answer = r));
      if (chosen === 'cancel') return false;
      progress?.resumed?.();
      return true;
    });
    mountShell({ dirty: true, saveDocument });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saveDocument).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.queryByText('Saving…')).toBeNull());
    await act(async () => answer('overwrite'));
    expect(await within(screen.getByTestId('task-bar')).findByText('Saved')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saveDocument).toHaveBeenCalledTimes(2));
    await act(async () => answer('cancel'));
    await waitFor(() => expect(screen.queryByText('Saving…')).toBeNull());
    expect(screen.queryByText(/Save failed/)).toBeNull();
  });

  it('a signed document refused for a full rewrite ends no task in error: the signed-copy dialog takes over', async () => {
    fake = installFakeIpc({
      get_native_capabilities: () => ({}),
      save_pdf: () => reject('signed-document-needs-full-rewrite: the redaction removed signed content'),
    });
    const onSaveCompleted = vi.fn();
    mountShell({ dirty: true, onSaveCompleted });
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'save_pdf')).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText('Saving…')).toBeNull());
    expect(screen.queryByText(/Save failed/)).toBeNull();
    expect(screen.queryByTestId('shell-toast')).toBeNull();
    expect(onSaveCompleted).not.toHaveBeenCalled();
  });

  it('"Save a copy" asks for a new file instead of overwriting the open one', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}), save_pdf_as_dialog: () => '/home/u/copy.pdf', save_pdf: () => null });
    const onPathChanged = vi.fn();
    mountShell({ dirty: true, onPathChanged });
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Save a copy' }));
    await waitFor(() => expect(onPathChanged).toHaveBeenCalledWith('/home/u/copy.pdf'));
    expect(commands()).toEqual(['save_pdf_as_dialog']);
  });
});

describe('tools panel cards', () => {
  it('five attachments show four rows and "+1 more attachment"', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const attachments = ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt'].map((name) => ({ name }));
    mountShell({ attachments });
    const card = screen.getByTestId('attachments-card');
    expect(within(card).getByText('5 attachments')).toBeTruthy();
    expect(card.querySelectorAll('[data-attachment]')).toHaveLength(4);
    expect(within(card).getByText('+1 more attachment')).toBeTruthy();
  });

  it('removing an attachment marks the document edited and reloads the list', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}), remove_attachment: () => null });
    const onDocumentEdited = vi.fn();
    const onReloadAttachments = vi.fn();
    mountShell({ attachments: [{ name: 'a.txt' }], onDocumentEdited, onReloadAttachments });
    fireEvent.click(screen.getByRole('button', { name: 'Remove attachment' }));
    await waitFor(() => expect(onReloadAttachments).toHaveBeenCalled());
    expect(onDocumentEdited).toHaveBeenCalled();
    expect(fake.calls.find((c) => c.name === 'remove_attachment')!.args).toEqual({ name: 'a.txt' });
  });
});

describe('tasks and toast', () => {
  function Pusher() {
    const q = useTaskQueueContext();
    return (
      <>
        <button onClick={() => q.push({ id: 'x-1', label: phrase('Working'), status: 'running' })}>push</button>
        <button onClick={() => q.update('x-1', { status: 'done', label: phrase('Finished') })}>done</button>
        <TaskBar />
      </>
    );
  }

  it('a task pushed twice is listed once; a done task leaves 3 s later', () => {
    vi.useFakeTimers();
    render(
      <TaskQueueProvider>
        <Pusher />
      </TaskQueueProvider>,
    );
    fireEvent.click(screen.getByText('push'));
    fireEvent.click(screen.getByText('push'));
    expect(screen.getAllByText('Working')).toHaveLength(1);
    fireEvent.click(screen.getByText('done'));
    act(() => vi.advanceTimersByTime(2900));
    expect(screen.getByText('Finished')).toBeTruthy();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('task-bar')).toBeNull();
  });

  it('the task bar publishes how high it reaches while it lists a task, for the toast above it', () => {
    vi.useFakeTimers();
    const clearance = () => document.documentElement.style.getPropertyValue('--task-bar-clearance');
    render(
      <TaskQueueProvider>
        <Pusher />
      </TaskQueueProvider>,
    );
    expect(clearance()).toBe('');
    fireEvent.click(screen.getByText('push'));
    expect(clearance()).toMatch(/^\d+px$/);
    fireEvent.click(screen.getByText('done'));
    act(() => vi.advanceTimersByTime(3100));
    expect(screen.queryByTestId('task-bar')).toBeNull();
    expect(clearance()).toBe('');
  });

  it('useTaskQueueContext outside the provider says so', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<TaskBar />)).toThrow('useTaskQueueContext must be used within a TaskQueueProvider');
    spy.mockRestore();
  });

  it('the "folivane:shell-toast" event shows its text for 2600 ms', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    vi.useFakeTimers();
    mountShell();
    act(() => postShellToast('Copied'));
    expect(screen.getByTestId('shell-toast').textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(2601));
    expect(screen.queryByTestId('shell-toast')).toBeNull();
  });

  it('with a document the toast is centred on the document column the shell measured; without one it keeps the window top', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const measured = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return (this.tagName === 'MAIN' ? { left: 538, width: 612, top: 52, height: 748 } : { left: 0, width: 0, top: 0, height: 0 }) as DOMRect;
    });
    try {
      const { unmount } = mountShell();
      act(() => postShellToast('Copied'));
      const toast = screen.getByTestId('shell-toast');
      expect(toast.className).toBe('shell-toast in-document');
      expect([toast.style.left, toast.style.maxWidth]).toEqual(['844px', '564px']);
      unmount();
      mountShell({ pageCount: 0, fileName: null, filePath: null });
      act(() => postShellToast('Copied'));
      expect(screen.getByTestId('shell-toast').className).toBe('shell-toast');
      expect(screen.getByTestId('shell-toast').style.left).toBe('');
    } finally {
      measured.mockRestore();
    }
  });

  it('a long toast stays 50 ms a character, at most ten seconds', () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    vi.useFakeTimers();
    mountShell();
    const told = `Matches redacted: 1. Not redacted on page 2: ${'x'.repeat(75)}. Save to keep the change.`;
    expect(told.length).toBe(146);
    act(() => postShellToast(told));
    act(() => vi.advanceTimersByTime(7250));
    expect(screen.getByTestId('shell-toast').textContent).toBe(told);
    act(() => vi.advanceTimersByTime(51));
    expect(screen.queryByTestId('shell-toast')).toBeNull();
    act(() => postShellToast('y'.repeat(1000)));
    act(() => vi.advanceTimersByTime(10001));
    expect(screen.queryByTestId('shell-toast')).toBeNull();
  });
});

describe('bottom bar zoom', () => {
  it.each([
    [0.3, 'Zoom out', 0.25],
    [3.9, 'Zoom in', 4],
  ])('from %s, %s gives %s', (zoom, button, out) => {
    const onZoom = vi.fn();
    render(<BottomBar pageIndex={0} pageCount={2} zoom={zoom} onNavigate={() => undefined} onZoom={onZoom} onFit={() => undefined} presetsOpen={false} setPresetsOpen={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(onZoom).toHaveBeenCalledWith(out);
  });
  it.each([
    [0.25, 'Zoom out'],
    [4, 'Zoom in'],
  ])('at %s, %s is disabled', (zoom, button) => {
    render(<BottomBar pageIndex={0} pageCount={2} zoom={zoom} onNavigate={() => undefined} onZoom={() => undefined} onFit={() => undefined} presetsOpen={false} setPresetsOpen={() => undefined} />);
    expect((screen.getByRole('button', { name: button }) as HTMLButtonElement).disabled).toBe(true);
  });
  it('publishes how high it reaches while it shows, for the notices above it', () => {
    const clearance = () => document.documentElement.style.getPropertyValue('--page-bar-clearance');
    const { unmount } = render(<BottomBar pageIndex={0} pageCount={2} zoom={1} onNavigate={() => undefined} onZoom={() => undefined} onFit={() => undefined} presetsOpen={false} setPresetsOpen={() => undefined} />);
    expect(clearance()).toMatch(/^\d+px$/);
    unmount();
    expect(clearance()).toBe('');
  });
});

describe('the page buttons in the two-page views', () => {
  // [mode, pages, current page, previous, next]: null where the button is disabled.
  it.each([
    ['two-page', 5, 0, null, 2],
    ['two-page', 5, 1, 0, 2],
    ['two-page', 5, 2, 0, 4],
    ['two-page', 5, 4, 2, null],
    ['two-page-cover', 5, 0, null, 1],
    ['two-page-cover', 5, 1, 0, 3],
    ['two-page-cover', 5, 4, 1, null],
    ['two-page-cover', 4, 3, 1, null],
    ['continuous', 5, 1, 0, 2],
  ] as const)('%s, %i pages, on page index %i: previous %s, next %s', (viewMode, pageCount, pageIndex, previous, next) => {
    const bar = vi.fn();
    const rail = vi.fn();
    render(
      <>
        <BottomBar pageIndex={pageIndex} pageCount={pageCount} viewMode={viewMode} zoom={1} onNavigate={bar} onZoom={() => undefined} onFit={() => undefined} presetsOpen={false} setPresetsOpen={() => undefined} />
        <PageRail pageIndex={pageIndex} pageCount={pageCount} viewMode={viewMode} onToggleSidebar={() => undefined} onNavigate={rail} onFit={() => undefined} />
      </>,
    );
    for (const [name, want] of [
      ['Previous page', previous],
      ['Next page', next],
    ] as const) {
      const buttons = screen.getAllByRole('button', { name }) as HTMLButtonElement[];
      expect(buttons).toHaveLength(2);
      for (const button of buttons) {
        expect(button.disabled).toBe(want === null);
        fireEvent.click(button);
      }
    }
    const wanted = [previous, next].filter((n) => n !== null);
    expect(bar.mock.calls.map((c) => c[0])).toEqual(wanted);
    expect(rail.mock.calls.map((c) => c[0])).toEqual(wanted);
  });
});

describe('AllToolsPanel', () => {
  it('shows 18 tiles outside the desktop runtime; a tile with a panel asks for it and closes', () => {
    const onPanel = vi.fn();
    const onClose = vi.fn();
    const { container } = render(<AllToolsPanel isDesktop={false} onClose={onClose} onPanel={onPanel} onMode={() => undefined} />);
    expect(container.querySelectorAll('[data-tile]')).toHaveLength(18);
    fireEvent.click(container.querySelector('[data-tile="stamp"]')!);
    expect(onPanel).toHaveBeenCalledWith('edit');
    expect(onClose).toHaveBeenCalled();
  });
});

describe('AllToolsPanel with the core\'s registered set', () => {
  afterEach(() => setRegisteredCommands(null));

  it('greys out the tiles, rows and rail buttons whose command is missing, and they come alive when it is registered', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    // The window's core, which lists its file-dialog commands.
    setRegisteredCommands(['delete_pages', 'compress_pdf', 'search_text', 'pick_pdf_dialog']);
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    const sheet = await screen.findByTestId('all-tools');
    const tile = (key: string) => sheet.querySelector<HTMLButtonElement>(`[data-tile="${key}"]`)!;
    for (const key of ['highlight', 'addText', 'merge', 'invoice']) {
      expect(tile(key).disabled).toBe(true);
      expect(tile(key).title).toBe('Not available in this version');
    }
    for (const key of ['zoomIn', 'deletePage', 'compress', 'searchText']) expect(tile(key).disabled).toBe(false);
    const rail = document.querySelector<HTMLButtonElement>('[data-rail="text"]')!;
    expect(rail.disabled).toBe(true);
    expect(rail.title).toBe('Not available in this version');
    const mergeRow = screen.getByText('Merge').closest('button')!;
    expect(mergeRow.disabled).toBe(true);
    act(() =>
      setRegisteredCommands(['delete_pages', 'compress_pdf', 'search_text', 'pick_pdf_dialog', 'add_free_text_annotation', 'add_highlight_annotation', 'merge_pdfs']),
    );
    expect(tile('addText').disabled).toBe(false);
    expect(rail.disabled).toBe(false);
    expect(mergeRow.disabled).toBe(false);
    // The highlight's page tool is built: its command makes both available.
    expect(tile('highlight').disabled).toBe(false);
    expect(document.querySelector<HTMLButtonElement>('[data-rail="highlight"]')!.disabled).toBe(false);
  });

  it.each([
    ['zoomIn', 'onZoom', 1.25],
    ['zoomOut', 'onZoom', 0.75],
    ['deletePage', 'onPageCommand', 'delete_pages'],
    ['rotateLeft', 'onPageCommand', 'rotate_page_left'],
  ] as const)('%s acts at once and closes the sheet', async (key, handler, value) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const spy = vi.fn();
    mountShell({ [handler]: spy });
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector(`[data-tile="${key}"]`)!);
    expect(spy).toHaveBeenCalledTimes(1);
    if (typeof value === 'number') expect(spy.mock.calls[0][0]).toBeCloseTo(value, 1);
    else expect(spy).toHaveBeenCalledWith(value);
    expect(screen.queryByTestId('all-tools')).toBeNull();
  });

  it.each([
    ['stamp', { kind: 'stamp', name: 'Draft' }],
    ['addText', { kind: 'text' }],
    ['image', { kind: 'image' }],
  ] as const)('%s starts placing: the edit panel opens and the next click places', async (key, armed) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const arm = vi.fn((p: unknown) => p);
    const placement = { armed: null, arm, stampName: 'Draft' } as unknown as EditorShellProps['placement'];
    const onModeChange = vi.fn();
    mountShell({ placement, onModeChange });
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector(`[data-tile="${key}"]`)!);
    expect(arm).toHaveBeenCalledWith(armed);
    expect(onModeChange).toHaveBeenCalledWith('edit');
    expect(screen.getByTestId('tool-panel').getAttribute('data-panel')).toBe('edit');
  });

  it('Initials opens the sign panel with its initials dialog asked for; Insert page asks for a file', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const onInsertPage = vi.fn();
    const asked: string[] = [];
    const listen = (e: Event) => asked.push((e as CustomEvent<string>).detail);
    window.addEventListener('folivane:esign-dialog', listen);
    mountShell({ onInsertPage });
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector('[data-tile="initials"]')!);
    expect(asked).toEqual(['initials']);
    expect(screen.getByTestId('tool-panel').getAttribute('data-panel')).toBe('esign');
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector('[data-tile="insertPage"]')!);
    expect(onInsertPage).toHaveBeenCalledTimes(1);
    window.removeEventListener('folivane:esign-dialog', listen);
  });

  it('Search text opens the search bar; Bookmarks opens the outline', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const setIsSearchOpen = vi.fn();
    const search = { isSearchOpen: false, setIsSearchOpen } as unknown as EditorShellProps['search'];
    mountShell({ search, outline: [{ title: 'Chapter 1', pageIndex: 1, top: 0, children: [] }] as EditorShellProps['outline'] });
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector('[data-tile="searchText"]')!);
    expect(setIsSearchOpen).toHaveBeenCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    fireEvent.click((await screen.findByTestId('all-tools')).querySelector('[data-tile="bookmarks"]')!);
    expect(screen.getByText('Chapter 1')).toBeTruthy();
  });
});

describe('Share and More menus', () => {
  it('offers Save a copy on an unchanged document, shows Flat copy as not available, has no Send by email, and writes shortcuts with Ctrl', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    mountShell({ dirty: false });
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    const share = screen.getByTestId('share-menu');
    expect((within(share).getByRole('menuitem', { name: 'Save a copy' }) as HTMLButtonElement).disabled).toBe(false);
    const flat = within(share).getByRole('menuitem', { name: /Flat copy/ }) as HTMLButtonElement;
    expect(flat.disabled).toBe(true);
    expect(flat.title).toBe('Not available in this version');
    expect(within(share).queryByRole('menuitem', { name: /mail/i })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    const more = screen.getByTestId('more-menu');
    expect(more.textContent).toContain('Ctrl+P');
    expect(more.textContent).not.toMatch(/[⌘⌥]/);
    // Print closes the menu: the print dialog is not shown over a menu left open.
    fireEvent.click(within(more).getByRole('menuitem', { name: /Print/ }));
    expect(screen.queryByTestId('more-menu')).toBeNull();
  });
});

describe('the Share menu names only the export formats that work', () => {
  afterEach(() => setRegisteredCommands(null));

  it.each([
    [['save_pdf_as_dialog', 'convert_to_docx', 'export_page_as_image'], 'PDF / Word / JPG'],
    [['save_pdf_as_dialog', 'export_page_as_image'], 'PDF / JPG'],
    [['save_pdf_as_dialog'], 'PDF'],
    // The window's core, which lists its file-dialog commands.
    [['compress_pdf', 'pick_pdf_dialog'], null],
  ])('with %j registered the value is %s', async (names, value) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    setRegisteredCommands(names);
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    const item = within(screen.getByTestId('share-menu')).getByRole('menuitem', { name: /Export as/ }) as HTMLButtonElement;
    expect(item.querySelector('.menu-value')?.textContent ?? null).toBe(value);
    expect(item.disabled).toBe(false);
  });

  it.each([
    [['convert_to_docx', 'convert_to_xlsx', 'export_page_as_image', 'pick_pdf_dialog'], 'To Word, Excel, JPG…'],
    [['export_page_as_image', 'export_as_markdown', 'count_document_tables', 'export_tables_to_xlsx', 'pick_pdf_dialog'], 'JPG, MD, XLSX…'],
  ])('the tools panel names the formats of the convert panel that work (%j): %s', async (names, text) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    setRegisteredCommands(names);
    mountShell();
    const row = (await screen.findByText('Export / convert')).closest('button')!;
    expect(row.querySelector('.tool-row-sub')?.textContent).toBe(text);
  });

  // The loopback bridge's page in a browser: its host has no file chooser,
  // and the core lists none of its dialog commands. What needs a chooser is
  // shown as not available for that reason, not as missing from the version.
  it("without the host's file chooser Save as, Save a copy, Export as, Open and the tools that read or write files are not available, saying why", async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    setRegisteredCommands(['search_text', 'compress_pdf', 'split_pdf', 'merge_pdfs', 'encrypt_pdf', 'insert_pdf_at', 'convert_to_docx', 'export_page_as_image', 'add_attachment']);
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    const menu = within(screen.getByTestId('share-menu'));
    const reason = "Needs the Folivane window's file chooser, which this browser page does not have.";
    for (const name of [/Save a copy/, /Save as/, /Export as/, /protected copy/]) {
      const item = menu.getByRole('menuitem', { name }) as HTMLButtonElement;
      expect([item.disabled, item.title], String(name)).toEqual([true, reason]);
    }
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    const sheet = await screen.findByTestId('all-tools');
    for (const key of ['compress', 'split', 'merge', 'password', 'insertPage']) {
      const tile = sheet.querySelector<HTMLButtonElement>(`[data-tile="${key}"]`)!;
      expect([tile.disabled, tile.title], key).toEqual([true, reason]);
    }
    cleanup();
    mountShell({ pageCount: 0, fileName: null, filePath: null });
    const open = within(screen.getByTestId('top-bar')).getByRole('button', { name: 'Open PDF' }) as HTMLButtonElement;
    expect([open.disabled, open.title]).toEqual([true, reason]);
  });

  it('with no export command it is shown as not available', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    setRegisteredCommands(['search_text']);
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    const item = within(screen.getByTestId('share-menu')).getByRole('menuitem', { name: /Export as/ }) as HTMLButtonElement;
    expect(item.disabled).toBe(true);
    expect(item.title).toBe('Not available in this version');
    expect(item.querySelector('.menu-value')).toBeNull();
  });
});

describe('More menu', () => {
  // Over the loopback bridge the core lists no print_document (no print
  // panel there): Print showed, then failed with "the print dialog is not
  // available" on use.
  it('Print is shown as not available where the core cannot print', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}), print_document: () => false });
    setRegisteredCommands(['search_text']);
    try {
      mountShell();
      fireEvent.click(screen.getByRole('button', { name: 'More' }));
      const item = within(screen.getByTestId('more-menu')).getByRole('menuitem', { name: /Print/ }) as HTMLButtonElement;
      expect(item.disabled).toBe(true);
      expect(item.title).toBe('Not available in this version');
      expect(item.getAttribute('data-unavailable')).toBe('true');
      fireEvent.click(item);
      expect(commands()).not.toContain('print_document');
    } finally {
      setRegisteredCommands(null);
    }
  });

  it('Print calls print_document in the desktop runtime; the website goes through open_external_url', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}), print_document: () => false, open_external_url: () => null });
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(JSON.stringify({ website: 'https://folivane.example' })));
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Print/ }));
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Folivane website' }));
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'open_external_url')).toBe(true));
    expect(fake!.calls.find((c) => c.name === 'open_external_url')!.args).toEqual({ url: 'https://folivane.example' });
    expect(commands()).toEqual(['print_document', 'open_external_url']);
    fetchSpy.mockRestore();
  });
});

// The bottom bar with its presets' open state kept as the editor keeps it.
function ZoomBar() {
  const [open, setOpen] = useState(false);
  const none = () => undefined;
  return <BottomBar pageIndex={0} pageCount={3} zoom={1} onNavigate={none} onZoom={none} onFit={none} presetsOpen={open} setPresetsOpen={setOpen} />;
}

describe('the menus by keyboard', () => {
  it.each([['More'], ['More tools'], ['Zoom presets']])('arrows, Home and End walk the menu of "%s" without reaching the page keys; Escape gives the focus back to its button', async (name) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({ platform: 'linux' }) });
    mountShell();
    const seen: boolean[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(e.defaultPrevented);
    window.addEventListener('keydown', onKey);
    try {
      if (name === 'Zoom presets') {
        cleanup();
        render(<ZoomBar />);
      }
      const button = screen.getByRole('button', { name });
      button.focus();
      fireEvent.click(button);
      const menu = button.closest('.menu-anchor, .zoom-wrap')!.querySelector('[role="menu"]') as HTMLElement;
      const items = within(menu).getAllByRole('menuitem').filter((i) => !(i as HTMLButtonElement).disabled);
      expect(items.length).toBeGreaterThan(2);
      const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });
      key('ArrowDown');
      expect(document.activeElement).toBe(items[0]);
      key('ArrowDown');
      expect(document.activeElement).toBe(items[1]);
      key('End');
      expect(document.activeElement).toBe(items.at(-1));
      key('ArrowDown');
      expect(document.activeElement).toBe(items[0]);
      key('ArrowUp');
      expect(document.activeElement).toBe(items.at(-1));
      key('Home');
      expect(document.activeElement).toBe(items[0]);
      // The window's key layer is told the key was taken: no page turns behind the menu.
      expect(seen).toEqual([true, true, true, true, true, true]);
      key('Escape');
      expect(menu.isConnected).toBe(false);
      expect(document.activeElement).toBe(button);
    } finally {
      window.removeEventListener('keydown', onKey);
    }
  });
});

describe('the tooltip of "More tools"', () => {
  // The window shows a button's tooltip again once the pointer stirs on it
  // after the click; beside the button it covered the pop-over's first
  // entries. It goes while the pop-over is open, however that closes.
  it.each([
    ['its button clicked again', (more: HTMLElement) => fireEvent.click(more)],
    ['Escape from an entry', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ['an entry chosen', () => fireEvent.click(screen.getByRole('menuitem', { name: 'Underline text' }))],
  ])('is gone while its pop-over is open and back once it closes by %s', (_, close) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({ platform: 'linux' }) });
    mountShell();
    const more = screen.getByRole('button', { name: 'More tools' });
    expect(more.title).toBe('More tools');
    more.focus();
    fireEvent.click(more);
    expect(screen.getByRole('menuitem', { name: 'Underline text' })).toBeTruthy();
    expect(more.hasAttribute('title')).toBe(false);
    // Named all the same, and the keys still go into the pop-over.
    expect(screen.getByRole('button', { name: 'More tools' })).toBe(more);
    fireEvent.keyDown(more, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Strike through text' }));
    close(more);
    expect(screen.queryByRole('menuitem', { name: 'Underline text' })).toBeNull();
    expect(more.title).toBe('More tools');
  });
});

describe('focus after a menu item', () => {
  it.each([['About'], ['Native features'], ['About privacy']])('%s: Escape closes its dialog and focus is back on More', async (name) => {
    fake = installFakeIpc({ get_native_capabilities: () => ({ platform: 'linux' }) });
    mountShell();
    const more = screen.getByRole('button', { name: 'More' });
    fireEvent.click(more);
    const item = screen.getAllByRole('menuitem').find((e) => e.querySelector('.menu-label')?.textContent === name)!;
    item.focus();
    fireEvent.click(item);
    expect(screen.queryByTestId('more-menu')).toBeNull();
    const dialog = await screen.findByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(more);
  });

  it('names the platform, not its identifier', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({ platform: 'linux' }) });
    mountShell();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    await waitFor(() => expect(screen.getByRole('menuitem', { name: /Native features/ }).querySelector('.menu-value')?.textContent).toBe('Linux'));
  });
});

describe('the redaction tool follows its panel', () => {
  it('a requested "redact" panel arms the tool, the header\'s way back to the tools list takes it off, the all-tools tile arms it again', async () => {
    fake = installFakeIpc({ get_native_capabilities: () => ({}) });
    const tools: (string | null)[] = [];
    let tool: string | null = null;
    const onAnnotationTool = (t: string | null) => {
      tool = t;
      tools.push(t);
    };
    const view = (over: Partial<EditorShellProps> = {}) => (
      <TaskQueueProvider>
        <EditorShell {...props({ annotationTool: tool, onAnnotationTool, mode: 'review', ...over })} />
      </TaskQueueProvider>
    );
    const { rerender } = render(view({ requestedPanel: 'redact' }));
    await waitFor(() => expect(tools).toEqual(['redaction']));
    rerender(view({ requestedPanel: null }));
    // The tools list reached from the panel's header: the tool goes off.
    fireEvent.click(screen.getAllByRole('button', { name: 'Back to tools' })[0]);
    await waitFor(() => expect(tools).toEqual(['redaction', null]));
    // The all-tools sheet's tile arms it just as the row does.
    fireEvent.click(screen.getByRole('button', { name: 'All tools' }));
    const tile = await waitFor(() => document.querySelector('[data-testid="all-tools"] [data-tile="redact"]') as HTMLElement);
    fireEvent.click(tile);
    await waitFor(() => expect(tools).toEqual(['redaction', null, 'redaction']));
  });
});
