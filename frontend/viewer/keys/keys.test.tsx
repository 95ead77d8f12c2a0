import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { t } from '../../i18n';
import type { Mode } from '../../tools/shellModel';
import { stepPage, type ViewTargets } from './actions';
import { setActiveView } from './activeView';
import { CommandPalette } from './CommandPalette';
import { targetPageIndex } from './GoToPageDialog';
import { registerKeyRow } from './keyRows';
import { handleMenuEvent, MENU_OF_VIEW_MODE, useViewModeMenuTick, type MenuHandlers } from './menuEvents';
import { installFakeIpc } from '../../engine/testing/fakeIpc';
import { setRegisteredCommands } from '../../engine/commandSet';
import type { ViewMode } from '../viewModes';
import { paletteCommands, type PaletteContext } from './paletteCommands';
import { readRecentCommands, recordRecentCommand } from './recentCommands';
import { decideShortcut, type ShortcutContext } from './shortcuts';
import { useCommandSurfaces, type AppCommands } from './useCommandSurfaces';

afterEach(() => {
  cleanup();
  localStorage.clear();
  setActiveView(null);
});

const base: ShortcutContext = {
  editableFocus: false,
  editing: false,
  organizeShown: false,
  annotationSelected: false,
  documentOpen: true,
  pageCount: 12,
  saving: false,
  searchOpen: false,
  searchHasResults: false,
  textTargetSelected: false,
  hasSelection: false,
  mode: 'read',
  hasFormFields: false,
  focusedThumbnail: 4,
};
const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

describe('the shortcut table', () => {
  it.each([
    ['Alt+1 in a text field does nothing', key('1', { altKey: true }), { editableFocus: true }, null],
    ['Alt+1 switches to read', key('1', { altKey: true }), {}, { kind: 'mode', mode: 'read' }],
    ['Alt+5 switches to organize', key('5', { altKey: true }), {}, { kind: 'mode', mode: 'organize' }],
    ['Alt+1 while editing does nothing', key('1', { altKey: true }), { editing: true }, null],
    // A bare digit is what a reader presses by chance: it stays on the page.
    ['2 alone does not switch modes', key('2'), {}, null],
    ['5 alone does not switch modes', key('5'), {}, null],
    ['Ctrl+5 does not switch modes', key('5', { ctrlKey: true }), {}, null],
    ['Ctrl+K opens the palette even in a field', key('k', { ctrlKey: true }), { editableFocus: true }, { kind: 'palette' }],
    ['Cmd+K too', key('k', { metaKey: true }), {}, { kind: 'palette' }],
    ['Ctrl+O is the open row', key('o', { ctrlKey: true }), {}, { kind: 'open' }],
    ['Ctrl+O in a field is the field\'s own', key('o', { ctrlKey: true }), { editableFocus: true }, null],
    ['Ctrl+? opens the overview', key('?', { ctrlKey: true, shiftKey: true }), {}, { kind: 'shortcut-sheet' }],
    ['Backspace on a focused thumbnail deletes its page', key('Backspace'), {}, { kind: 'delete-page', page: 4 }],
    ['Delete with the focus on the page does nothing to pages', key('Delete'), { focusedThumbnail: null }, null],
    ['Backspace with the focus on the page does nothing to pages', key('Backspace'), { focusedThumbnail: null }, null],
    ['a held Delete never deletes the page', { ...key('Delete'), repeat: true }, {}, null],
    ['Backspace with a selected annotation deletes the annotation', key('Backspace'), { annotationSelected: true }, { kind: 'annotation-delete' }],
    ['Backspace in the organise view acts on the selection', key('Backspace'), { organizeShown: true }, { kind: 'organize', key: 'delete' }],
    ['Backspace with one page does nothing', key('Backspace'), { pageCount: 1 }, null],
    ['ArrowRight with a selected stamp moves it by 1', key('ArrowRight'), { annotationSelected: true }, { kind: 'annotation-move', dx: 1, dy: 0 }],
    ['Shift+ArrowUp moves it by 10', key('ArrowUp', { shiftKey: true }), { annotationSelected: true }, { kind: 'annotation-move', dx: 0, dy: 10 }],
    ['ArrowRight turns the page', key('ArrowRight'), {}, { kind: 'page', to: 'next' }],
    ['ArrowRight does not while saving', key('ArrowRight'), { saving: true }, null],
    ['Alt+ArrowDown goes to the next comment', key('ArrowDown', { altKey: true }), {}, { kind: 'comment', to: 'next' }],
    ['Home goes to the first page', key('Home'), {}, { kind: 'page', to: 'first' }],
    ['Ctrl+0 zooms to 100 %', key('0', { ctrlKey: true }), {}, { kind: 'zoom', to: 'actual' }],
    ['Ctrl+= zooms in', key('=', { ctrlKey: true }), {}, { kind: 'zoom', to: 'in' }],
    ['Ctrl+0 without a document does nothing', key('0', { ctrlKey: true }), { documentOpen: false, pageCount: 0 }, null],
    ['Ctrl+Z undoes', key('z', { ctrlKey: true }), {}, { kind: 'undo' }],
    ['Ctrl+Z in a field is the field\'s own', key('z', { ctrlKey: true }), { editableFocus: true }, null],
    ['Ctrl+Shift+Z redoes', key('Z', { ctrlKey: true, shiftKey: true }), {}, { kind: 'redo' }],
    ['Ctrl+Y redoes', key('y', { ctrlKey: true }), {}, { kind: 'redo' }],
    ['Cmd+Y does not', key('y', { metaKey: true }), {}, null],
    ['Ctrl+S is the menu\'s', key('s', { ctrlKey: true }), {}, null],
    ['Ctrl+Shift+S saves as', key('S', { ctrlKey: true, shiftKey: true }), {}, { kind: 'save-as' }],
    ['Ctrl+P prints', key('p', { ctrlKey: true }), {}, { kind: 'print' }],
    ['Ctrl+G goes to a page', key('g', { ctrlKey: true }), {}, { kind: 'go-to-page' }],
    ['Ctrl+C without a selection keeps the default', key('c', { ctrlKey: true }), {}, null],
    ['Ctrl+C with a selection copies', key('c', { ctrlKey: true }), { hasSelection: true }, { kind: 'copy' }],
    ['Ctrl+C in a field is the field\'s own', key('c', { ctrlKey: true }), { editableFocus: true, hasSelection: true }, null],
    ['Escape with selected text clears it', key('Escape'), { hasSelection: true }, { kind: 'clear-selection' }],
    ['Escape with nothing selected does nothing', key('Escape'), {}, null],
    ['Escape with a menu open leaves the selection to close the menu', key('Escape'), { hasSelection: true, popupOpen: true }, null],
    ['Escape in a field is the field\'s own', key('Escape'), { hasSelection: true, editableFocus: true }, null],
    ['Escape in the inline editor leaves it, the selection stays', key('Escape'), { hasSelection: true, editing: true }, null],
    ['Escape in the organise view clears its page selection', key('Escape'), { hasSelection: true, organizeShown: true }, { kind: 'organize', key: 'escape' }],
    ['Shift+Escape does nothing', key('Escape', { shiftKey: true }), { hasSelection: true }, null],
    ['Enter with search results goes to the next', key('Enter'), { searchOpen: true, searchHasResults: true }, { kind: 'search-next' }],
    ['Shift+Enter to the previous', key('Enter', { shiftKey: true }), { searchOpen: true, searchHasResults: true }, { kind: 'search-previous' }],
    ['Enter on a text target begins editing', key('Enter'), { textTargetSelected: true }, { kind: 'enter-editing' }],
    ['Tab in forms mode goes to the next field', key('Tab'), { mode: 'forms' as Mode, hasFormFields: true }, { kind: 'field', to: 'next' }],
    ['Tab in forms mode from a toolbar button goes on in the window', key('Tab'), { mode: 'forms' as Mode, hasFormFields: true, controlFocused: true }, null],
    ['Shift+Tab in forms mode from a panel goes back in the window', key('Tab', { shiftKey: true }), { mode: 'forms' as Mode, hasFormFields: true, controlFocused: true }, null],
    ['F11 goes full screen', key('F11'), {}, { kind: 'fullscreen' }],
    ['Ctrl+B flips the rail', key('b', { ctrlKey: true }), { documentOpen: false, pageCount: 0 }, { kind: 'toggle-rail' }],
  ])('%s', (_name, press, context, action) => {
    expect(decideShortcut(press, { ...base, ...context })).toEqual(action);
  });
});

function paletteContext(overrides: Partial<PaletteContext> = {}): PaletteContext {
  const noop = () => undefined;
  return {
    t,
    documentOpen: true,
    previousPage: noop,
    nextPage: noop,
    firstPage: noop,
    lastPage: noop,
    zoom: noop,
    saveAs: noop,
    openExport: noop,
    toggleRail: noop,
    toggleFullscreen: noop,
    openShortcutSheet: noop,
    print: noop,
    closeDocument: noop,
    setMode: noop,
    checkForUpdates: noop,
    openSettings: noop,
    recentFiles: [],
    openRecent: noop,
    ...overrides,
  };
}

describe('the command palette', () => {
  it('finds "Mode: Sign" by "ondertekenen", and the digit 1 types into the field', async () => {
    const setMode = vi.fn();
    const onClose = vi.fn();
    render(<CommandPalette isOpen onClose={onClose} commands={paletteCommands(paletteContext({ setMode }))} recentIds={[]} onRun={() => undefined} />);
    const field = screen.getByPlaceholderText('Search commands…');
    const view = viewTargets();
    renderHook(() => useCommandSurfaces(view, app));
    fireEvent.keyDown(field, { key: '1' });
    expect(view.setMode).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: 'ondertekenen' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Mode: Sign']);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(setMode).toHaveBeenCalledWith('sign');
    expect(onClose).toHaveBeenCalled();
    cleanup();
    render(<CommandPalette isOpen onClose={() => undefined} commands={paletteCommands(paletteContext())} recentIds={[]} onRun={() => undefined} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'zzz' } });
    expect(screen.getByText('No commands found.')).toBeTruthy();
  });

  it('shows recent commands newest first; a sixth pushes the oldest of five out', () => {
    for (const id of ['zoom-in', 'print', 'mode-sign']) recordRecentCommand(id);
    render(<CommandPalette isOpen onClose={() => undefined} commands={paletteCommands(paletteContext())} recentIds={readRecentCommands()} onRun={() => undefined} />);
    const recent = screen.getByTestId('palette-recent');
    expect([...recent.querySelectorAll('.palette-row')].map((r) => r.getAttribute('data-id'))).toEqual(['mode-sign', 'print', 'zoom-in']);
    for (const id of ['zoom-out', 'export', 'fullscreen']) recordRecentCommand(id);
    expect(readRecentCommands()).toEqual(['fullscreen', 'export', 'zoom-out', 'mode-sign', 'print']);
    recordRecentCommand('print');
    expect(readRecentCommands()).toEqual(['print', 'fullscreen', 'export', 'zoom-out', 'mode-sign']);
  });

  it('lists recent files by name', () => {
    const openRecent = vi.fn();
    const entries = paletteCommands(paletteContext({ recentFiles: ['/a/Report.pdf', 'C:\\b\\x.pdf'], openRecent }));
    const recent = entries.filter((e) => e.id.startsWith('recent-'));
    expect(recent.map((e) => [e.id, e.label, e.keywords[2]])).toEqual([
      ['recent-0', 'Open recent: Report.pdf', 'report.pdf'],
      ['recent-1', 'Open recent: x.pdf', 'x.pdf'],
    ]);
    recent[1].action();
    expect(openRecent).toHaveBeenCalledWith('C:\\b\\x.pdf');
  });
});

describe('go to page', () => {
  it.each([
    ['0', 0],
    ['999', 11],
    ['5', 4],
    ['', null],
    ['abc', null],
  ])('%s in 12 pages goes to %s', (value, index) => {
    expect(targetPageIndex(value, 12)).toBe(index);
  });
});

function viewTargets(overrides: Partial<ViewTargets> = {}): ViewTargets {
  return {
    pageCount: 12,
    pageIndex: 3,
    zoom: 1.5,
    zoomManual: false,
    mode: 'read',
    hasFormFields: false,
    goToPage: vi.fn(),
    setZoom: vi.fn(),
    setMode: vi.fn(),
    fitPage: vi.fn(),
    undo: vi.fn(),
    redo: vi.fn(),
    ...overrides,
  };
}

const app: AppCommands = { saving: () => false, saveAs: vi.fn(), closeDocument: vi.fn(), recentFiles: [], openRecent: vi.fn() };

describe('keys, menu and palette act alike', () => {
  it('Ctrl+0, the menu\'s actual size and the palette\'s zoom-100 all give 100 %', () => {
    const view = viewTargets();
    setActiveView(view);
    renderHook(() => useCommandSurfaces(view, app));
    fireEvent.keyDown(window, { key: '0', ctrlKey: true });
    const handlers = { openPicker: vi.fn(), switchTab: vi.fn(), save: vi.fn(), saveAs: vi.fn(), closeDocument: vi.fn(), zoomWithoutDocument: vi.fn() } satisfies MenuHandlers;
    handleMenuEvent('view_actual_size', handlers);
    const zoomEntry = paletteCommands(paletteContext({ zoom: (to) => (to === 'actual' ? view.setZoom(1) : undefined) })).find((e) => e.id === 'zoom-100')!;
    zoomEntry.action();
    expect(vi.mocked(view.setZoom).mock.calls).toEqual([[1], [1], [1]]);
  });

  it('the native View menu ticks the layout shown, also after a change of document', async () => {
    const fake = installFakeIpc({ 'plugin:menu|set_checked': () => null });
    try {
      const { rerender } = renderHook(({ mode }: { mode: ViewMode }) => useViewModeMenuTick(mode), { initialProps: { mode: 'single' as ViewMode } });
      rerender({ mode: 'single' });
      rerender({ mode: 'two-page-cover' });
      rerender({ mode: 'continuous' });
      await waitFor(() => expect(fake.calls.filter((c) => c.name === 'plugin:menu|set_checked')).toHaveLength(3));
      expect(fake.calls.filter((c) => c.name === 'plugin:menu|set_checked').map((c) => c.args)).toEqual([
        { id: 'view_single_page', checked: true },
        { id: 'view_two_page_cover', checked: true },
        { id: 'view_continuous', checked: true },
      ]);
      // Every layout has its menu item, and choosing that item gives the layout back.
      for (const [mode, id] of Object.entries(MENU_OF_VIEW_MODE)) {
        const setViewMode = vi.fn();
        setActiveView(viewTargets({ setViewMode }));
        handleMenuEvent(id, { openPicker: vi.fn(), switchTab: vi.fn(), save: vi.fn(), saveAs: vi.fn(), closeDocument: vi.fn(), zoomWithoutDocument: vi.fn() });
        expect(setViewMode).toHaveBeenCalledWith(mode);
      }
    } finally {
      fake.remove();
    }
  });

  it('Edit → Preferences opens the settings', () => {
    const openSettings = vi.fn();
    handleMenuEvent('edit_preferences', { openPicker: vi.fn(), switchTab: vi.fn(), save: vi.fn(), saveAs: vi.fn(), closeDocument: vi.fn(), zoomWithoutDocument: vi.fn(), openSettings });
    expect(openSettings).toHaveBeenCalledTimes(1);
  });

  it('Edit → Select All selects the page text, or the field being typed in; the Help texts open in the window', () => {
    const selectAll = vi.fn();
    const stop = registerKeyRow('text', { selectAll });
    const openLegalTexts = vi.fn();
    const handlers = { openPicker: vi.fn(), switchTab: vi.fn(), save: vi.fn(), saveAs: vi.fn(), closeDocument: vi.fn(), zoomWithoutDocument: vi.fn(), openLegalTexts };
    handleMenuEvent('edit_select_all', handlers);
    expect(selectAll).toHaveBeenCalledTimes(1);
    const field = document.createElement('input');
    field.value = 'typed';
    document.body.appendChild(field);
    field.focus();
    const execCommand = vi.fn();
    document.execCommand = execCommand;
    handleMenuEvent('edit_select_all', handlers);
    expect(execCommand).toHaveBeenCalledWith('selectAll');
    expect(selectAll).toHaveBeenCalledTimes(1);
    field.remove();
    stop();
    handleMenuEvent('help_open_license', handlers);
    handleMenuEvent('help_open_notices', handlers);
    expect(openLegalTexts.mock.calls).toEqual([['terms'], ['notices']]);
  });

  // The loopback bridge's page has no print panel, and its core leaves
  // print_document out of its list: Ctrl+P asks nothing there (it answered
  // "Failed to open the print dialog") and the palette offers no Print.
  it.each([
    ['the window', ['print_document', 'search_text'], [{ currentPage: 4 }], true],
    ['the bridge page', ['search_text'], [], false],
  ])('Ctrl+P and the palette\'s Print in %s', async (_where, names, asked, offered) => {
    const fake = installFakeIpc({ print_document: () => true });
    setRegisteredCommands(names);
    try {
      const view = viewTargets({ pageIndex: 4 });
      setActiveView(view);
      let open: (v: boolean) => void = () => undefined;
      function Host() {
        const s = useCommandSurfaces(view, app);
        open = s.setPaletteOpen;
        return <>{s.surfaces}</>;
      }
      render(<Host />);
      const event = new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true });
      act(() => void window.dispatchEvent(event));
      // Held back either way: the browser's own printing would print the editor, not the document.
      expect(event.defaultPrevented).toBe(true);
      await new Promise((r) => setTimeout(r, 0));
      expect(fake.calls.filter((c) => c.name === 'print_document').map((c) => c.args)).toEqual(asked);
      act(() => open(true));
      await screen.findByTestId('command-palette');
      expect(document.querySelector('[role="option"][data-id="print"]') !== null).toBe(offered);
    } finally {
      setRegisteredCommands(null);
      fake.remove();
    }
  });

  it('one key press acts once: Ctrl+Z undoes one step, the page keys stop at the ends', () => {
    const undo = vi.fn();
    const stop = registerKeyRow('history', { undo, redo: vi.fn() });
    const view = viewTargets({ undo: () => undo(), pageIndex: 11 });
    renderHook(() => useCommandSurfaces(view, app));
    fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(undo).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(view.goToPage).toHaveBeenCalledWith(11);
    stop();
  });

  it('a selected annotation takes the arrows and Backspace; the page stays', () => {
    const annotation = vi.fn();
    const deletePage = vi.fn();
    const stops = [registerKeyRow('annotation', annotation), registerKeyRow('pages', { deletePage })];
    const view = viewTargets();
    renderHook(() => useCommandSurfaces(view, app));
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(annotation.mock.calls).toEqual([[{ kind: 'move', dx: 1, dy: 0 }], [{ kind: 'delete' }]]);
    expect(view.goToPage).not.toHaveBeenCalled();
    expect(deletePage).not.toHaveBeenCalled();
    stops.forEach((s) => s());
  });

  // What Ctrl+A selected on the page, Escape takes away; a menu or a dialog
  // open over the page keeps its Escape, and the selection stays.
  it.each([
    ['on the page', null, ''],
    ['with a menu open', 'menu', 'All the page text'],
    ['with a dialog open', 'dialog', 'All the page text'],
  ])('Escape after Ctrl+A %s', (_where, open, left) => {
    const view = viewTargets();
    setActiveView(view);
    renderHook(() => useCommandSurfaces(view, app));
    const page = document.createElement('div');
    page.className = 'text-layer';
    page.innerHTML = '<span data-span-index="0">All the page text</span>';
    document.body.append(page);
    const over = document.createElement('div');
    if (open === 'menu') over.setAttribute('role', 'menu');
    if (open === 'dialog') over.setAttribute('aria-modal', 'true');
    if (open) document.body.append(over);
    try {
      const range = document.createRange();
      range.selectNodeContents(page);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
      expect(window.getSelection()!.toString()).toBe('All the page text');
      const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      window.dispatchEvent(escape);
      expect(window.getSelection()!.toString()).toBe(left);
      // Its default is kept: nothing else that Escape does is held back.
      expect(escape.defaultPrevented).toBe(false);
    } finally {
      page.remove();
      over.remove();
      window.getSelection()!.removeAllRanges();
    }
  });

  it('Delete deletes the page of the focused thumbnail and nothing with the focus on the page', () => {
    const deletePage = vi.fn();
    const stop = registerKeyRow('pages', { deletePage });
    const view = viewTargets();
    renderHook(() => useCommandSurfaces(view, app));
    fireEvent.keyDown(document.body, { key: 'Delete' });
    fireEvent.keyDown(document.body, { key: 'Backspace' });
    expect(deletePage).not.toHaveBeenCalled();
    const thumbnail = document.createElement('button');
    thumbnail.setAttribute('data-thumbnail', '6');
    document.body.append(thumbnail);
    thumbnail.focus();
    fireEvent.keyDown(thumbnail, { key: 'Delete' });
    expect(deletePage.mock.calls).toEqual([[6]]);
    thumbnail.remove();
    stop();
  });

  it('in the organise view Backspace goes to its selection, never to the current page', () => {
    const deletePage = vi.fn();
    const stopPages = registerKeyRow('pages', { deletePage });
    const view = viewTargets({ mode: 'organize' });
    renderHook(() => useCommandSurfaces(view, app));
    // Without the view's own row the key is left alone for its listener.
    const unhandled = new KeyboardEvent('keydown', { key: 'Backspace', cancelable: true });
    window.dispatchEvent(unhandled);
    expect(unhandled.defaultPrevented).toBe(false);
    const organize = vi.fn();
    const stopOrganize = registerKeyRow('organize', organize);
    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(organize).toHaveBeenCalledWith('delete');
    expect(deletePage).not.toHaveBeenCalled();
    stopOrganize();
    stopPages();
  });

  it('the menu\'s undo in a text field is the field\'s own', () => {
    const view = viewTargets();
    setActiveView(view);
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const exec = vi.fn(() => true);
    (document as unknown as { execCommand: typeof exec }).execCommand = exec;
    const handlers = { openPicker: vi.fn(), switchTab: vi.fn(), save: vi.fn(), saveAs: vi.fn(), closeDocument: vi.fn(), zoomWithoutDocument: vi.fn() };
    handleMenuEvent('edit_undo', handlers);
    expect(exec).toHaveBeenCalledWith('undo');
    expect(view.undo).not.toHaveBeenCalled();
    input.blur();
    handleMenuEvent('edit_undo', handlers);
    expect(view.undo).toHaveBeenCalledTimes(1);
    input.remove();
  });

  it('Ctrl+K opens the palette and Ctrl+G the go-to-page dialog', async () => {
    const view = viewTargets();
    const { result } = renderHook(() => useCommandSurfaces(view, app));
    act(() => {
      fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    });
    expect(result.current.paletteOpen).toBe(true);
    act(() => result.current.setPaletteOpen(false));
    act(() => {
      fireEvent.keyDown(window, { key: 'g', ctrlKey: true });
    });
    await waitFor(() => expect(result.current.goToOpen).toBe(true));
  });
});

describe('page steps by what the view shows side by side', () => {
  // [view mode, pages, current, step, page gone to]
  const cases: [ViewMode, number, number, 'next' | 'previous' | 'first' | 'last', number][] = [
    ['continuous', 10, 0, 'next', 1],
    ['continuous', 10, 0, 'previous', 0],
    ['two-page', 10, 0, 'next', 2],
    ['two-page', 10, 1, 'next', 2],
    ['two-page', 10, 3, 'previous', 0],
    ['two-page', 10, 8, 'next', 8],
    ['two-page-cover', 10, 0, 'next', 1],
    ['two-page-cover', 10, 1, 'next', 3],
    ['two-page-cover', 10, 2, 'previous', 0],
    ['two-page', 10, 4, 'last', 9],
    ['two-page', 10, 5, 'first', 0],
  ];
  it.each(cases)('%s, %i pages, page %i, %s: page %i', (viewMode, pageCount, pageIndex, to, want) => {
    const goToPage = vi.fn();
    stepPage({ viewMode, pageCount, pageIndex, goToPage }, to);
    expect(goToPage).toHaveBeenCalledWith(want);
  });
});
