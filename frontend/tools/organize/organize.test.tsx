import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { subscribeCommandFailures } from '../../engine/errors';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { changeInterfaceLanguage } from '../../i18n';
import { TaskBar, TaskQueueProvider } from '../tasks';
import { clickPage, EMPTY_SELECTION, moveTile, pageRanges, plainOrder } from './organizeModel';
import { keyRows } from '../../viewer/keys/keyRows';
import { useCommandSurfaces, type AppCommands } from '../../viewer/keys/useCommandSurfaces';
import type { ViewTargets } from '../../viewer/keys/actions';
import { flowTarget } from '../rovingFocus';
import { OrganizeView, type OrganizeViewProps } from './OrganizeView';

let fake: FakeIpc | null = null;
// What the notices in the corner show (the message only when it says more than the title).
const notices: string[] = [];
subscribeCommandFailures((n) => notices.push(n.message && n.message !== n.title ? `${n.title} ${n.message}` : n.title));
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  notices.length = 0;
});

const info = (count: number) => ({ page_count: count, pages: Array.from({ length: count }, (_, index) => ({ index, width_pt: 612, height_pt: 792, rotation: 0 })) });

describe('organiser model', () => {
  it.each([
    [[1, 2, 3, 6], ['2-4', '7']],
    [[6, 3, 1, 2, 2, -1, 1.5], ['2-4', '7']],
    [[0], ['1']],
    [[], []],
    [[0, 2, 4], ['1', '3', '5']],
  ])('pageRanges(%j) = %j', (indices, ranges) => {
    expect(pageRanges(indices)).toEqual(ranges);
  });

  it('moves page 5 onto page 2', () => {
    expect(moveTile(plainOrder(8), 4, 1)).toEqual([0, 4, 1, 2, 3, 5, 6, 7]);
    expect(moveTile([2, 0, 1], 0, 2)).toEqual([0, 1, 2]);
  });

  it('extends a Shift range from the anchor and keeps it', () => {
    const first = clickPage(EMPTY_SELECTION, 1, false);
    const range = clickPage(first, 5, true);
    expect([...range.pages].sort()).toEqual([1, 2, 3, 4, 5]);
    expect(range.anchor).toBe(1);
    const toggled = clickPage(range, 3, false);
    expect(toggled.pages.has(3)).toBe(false);
    expect(toggled.anchor).toBe(3);
  });
});

// [case, key, from, right to left, page wanted] in 10 pages that flow four
// to a row, two rows to a view (pages 1-based).
const press = (key: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
const flowCases: [string, ReturnType<typeof press>, number, boolean, number | null][] = [
  ['Right goes on across the row end', press('ArrowRight'), 4, false, 5],
  ['Left goes back across it', press('ArrowLeft'), 5, false, 4],
  ['Left goes on in a right-to-left row', press('ArrowLeft'), 4, true, 5],
  ['Right stops at the last page', press('ArrowRight'), 10, false, 10],
  ['Down keeps the column', press('ArrowDown'), 2, false, 6],
  ['Down to the shorter last row ends at the last page', press('ArrowDown'), 8, false, 10],
  ['Up keeps the column', press('ArrowUp'), 6, false, 2],
  ['Home to the row start', press('Home'), 7, false, 5],
  ['End to the row end', press('End'), 5, false, 8],
  ['End in the shorter last row', press('End'), 9, false, 10],
  ['Ctrl+Home to the first page', press('Home', { ctrlKey: true }), 7, false, 1],
  ['Ctrl+End to the last page', press('End', { ctrlKey: true }), 2, false, 10],
  ['PageDown a view of rows', press('PageDown'), 2, false, 10],
  ['PageUp a view of rows', press('PageUp'), 10, false, 2],
  ['Shift+Right moves too (the view extends the selection)', press('ArrowRight', { shiftKey: true }), 4, false, 5],
  ["Alt+Right stays the window's", press('ArrowRight', { altKey: true }), 4, false, null],
  ["Ctrl+Right stays the window's", press('ArrowRight', { ctrlKey: true }), 4, false, null],
  ["a letter is not the grid's", press('r'), 4, false, null],
];
describe('the keys of the page grid', () => {
  it.each(flowCases)('%s', (_name, key, from, rtl, want) => {
    const to = flowTarget(key, from - 1, 10, 4, 2, rtl);
    expect(to === null ? null : to + 1).toBe(want);
  });
});

function renderView(over: Partial<OrganizeViewProps> = {}) {
  const props: OrganizeViewProps = {
    isDesktop: true,
    pageCount: 10,
    thumbnails: {},
    onBack: vi.fn(),
    onPageMutation: vi.fn(),
    onDocumentEdited: vi.fn(),
    ...over,
  };
  const view = render(
    <TaskQueueProvider>
      <OrganizeView {...props} />
      <TaskBar />
    </TaskQueueProvider>,
  );
  return { props, view };
}

const tile = (page: number) => document.querySelector(`.organize-tile[data-page="${page - 1}"]`) as HTMLElement;
const shownOrder = () => [...document.querySelectorAll('.organize-tile')].map((t) => Number((t as HTMLElement).dataset.page));
const taskLabels = () => [...document.querySelectorAll('.task-label')].map((l) => l.textContent);

describe('OrganizeView', () => {
  it('drags page 5 onto page 2; Apply sends the order, Cancel restores it without a command', async () => {
    fake = installFakeIpc({ reorder_pages: () => info(10) });
    const { props } = renderView();
    fireEvent.dragStart(tile(5), { dataTransfer: { setData: () => undefined, effectAllowed: '' } });
    fireEvent.drop(tile(2), { dataTransfer: { getData: () => '4' } });
    expect(shownOrder()).toEqual([0, 4, 1, 2, 3, 5, 6, 7, 8, 9]);
    expect(screen.getByText('Order changed — click Apply to save')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(shownOrder()).toEqual(plainOrder(10));
    expect(fake.calls.filter((c) => c.name === 'reorder_pages')).toEqual([]);

    fireEvent.dragStart(tile(5), { dataTransfer: { setData: () => undefined, effectAllowed: '' } });
    fireEvent.drop(tile(2), { dataTransfer: { getData: () => '4' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(props.onPageMutation).toHaveBeenCalled());
    expect(fake.calls.find((c) => c.name === 'reorder_pages')?.args).toEqual({ newOrder: [0, 4, 1, 2, 3, 5, 6, 7, 8, 9] });
    expect(taskLabels()).toContain('Order applied');
  });

  it.each([
    ['en', 'Left', 'Right', [1, 0, 2, 3], [0, 2, 1, 3]],
    // The grid runs from right to left: "Left" moves the page towards the end.
    ['ar', 'يسار', 'يمين', [0, 2, 1, 3], [1, 0, 2, 3]],
  ])('in %s, "%s" and "%s" move the one selected page the way they say', async (language, left, right, afterLeft, afterRight) => {
    await changeInterfaceLanguage(language);
    try {
      for (const [label, order] of [
        [left, afterLeft],
        [right, afterRight],
      ] as const) {
        cleanup();
        renderView({ pageCount: 4 });
        fireEvent.click(tile(2));
        fireEvent.click(screen.getByRole('button', { name: label }));
        expect(shownOrder()).toEqual(order);
      }
    } finally {
      await changeInterfaceLanguage('en');
    }
  });

  it('selects 2 to 6 with Shift and keeps the anchor; Delete is off with every page selected', () => {
    fake = installFakeIpc();
    renderView();
    fireEvent.click(tile(2));
    fireEvent.mouseDown(tile(6), { shiftKey: true });
    fireEvent.click(tile(6));
    expect(screen.getByText('5 selected')).toBeTruthy();
    fireEvent.mouseDown(tile(8), { shiftKey: true });
    fireEvent.click(tile(8));
    expect(screen.getByText('7 selected')).toBeTruthy(); // 2..8: the anchor stayed at page 2
    const batch = screen.getByTestId('organize-batch');
    expect((within(batch).getByRole('button', { name: 'Delete' }) as HTMLButtonElement).disabled).toBe(false);
    act(() => keyRows().organize?.('select-all'));
    expect(screen.getByText('10 selected')).toBeTruthy();
    expect((within(screen.getByTestId('organize-batch')).getByRole('button', { name: 'Delete' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => keyRows().organize?.('escape'));
    expect(screen.queryByTestId('organize-batch')).toBeNull();
  });

  it('the grid of 12 pages is one Tab stop: arrows, Home and End move along it, Space and Shift select, Enter goes into the page\'s buttons and Escape back', async () => {
    fake = installFakeIpc({ delete_pages: () => info(11) });
    renderView({ pageCount: 12 });
    const user = userEvent.setup();
    const grid = screen.getByRole('grid');
    // Four pages to a row, as a laid-out grid resolves its tracks.
    grid.style.gridTemplateColumns = '170px 170px 170px 170px';
    // Every stop of the view once round: one of them in the grid.
    const stops: Element[] = [];
    for (let i = 0; i < 400; i++) {
      await user.tab();
      if (document.activeElement === document.body || stops.includes(document.activeElement!)) break;
      stops.push(document.activeElement!);
    }
    expect(stops.filter((el) => grid.contains(el))).toEqual([tile(1)]);
    tile(1).focus();
    const at = () => Number((document.activeElement as HTMLElement).dataset.page) + 1;
    const walk: [string, number][] = [
      ['{ArrowRight}', 2],
      ['{ArrowDown}', 6],
      ['{End}', 8],
      ['{ArrowRight}', 9],
      ['{ArrowUp}', 5],
      ['{Control>}{End}{/Control}', 12],
      ['{Home}', 9],
      ['{ArrowLeft}', 8],
      ['{PageUp}', 4],
      ['{Control>}{Home}{/Control}', 1],
    ];
    for (const [keys, page] of walk) {
      await user.keyboard(keys);
      expect([keys, at()]).toEqual([keys, page]);
    }
    // The stop stays where the focus left the grid.
    await user.keyboard('{ArrowRight}{ArrowRight}');
    expect(tile(3).tabIndex).toBe(0);
    expect(grid.querySelectorAll('[tabindex="0"]')).toHaveLength(1);
    await user.keyboard(' ');
    expect(tile(3).getAttribute('aria-selected')).toBe('true');
    await user.keyboard('{Shift>}{ArrowRight}{ArrowRight}{/Shift}');
    expect(screen.getByText('3 selected')).toBeTruthy();
    expect(at()).toBe(5);
    // Enter goes into page 5's buttons, Tab goes round them, Escape back to the page.
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(within(tile(5)).getByRole('button', { name: 'Rotate left' }));
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(within(tile(5)).getByRole('button', { name: 'Delete page 5' }));
    await user.tab();
    expect(document.activeElement).toBe(within(tile(5)).getByRole('button', { name: 'Rotate left' }));
    await user.keyboard('{Escape}');
    expect(document.activeElement).toBe(tile(5));
    expect(screen.getByText('3 selected')).toBeTruthy();
    // Tab leaves the grid at once.
    await user.tab();
    expect(grid.contains(document.activeElement)).toBe(false);
    // A page deleted from its button: the focus goes on to the page in its place.
    tile(5).focus();
    await user.keyboard('{F2}{Shift>}{Tab}{/Shift}{Enter}');
    await waitFor(() => expect(fake!.calls.find((c) => c.name === 'delete_pages')?.args).toEqual({ pageIndices: [4] }));
    await waitFor(() => expect(document.activeElement).toBe(tile(5)));
  });

  it('in a right-to-left window Left goes on to the next page', async () => {
    await changeInterfaceLanguage('ar');
    try {
      fake = installFakeIpc();
      renderView({ pageCount: 6 });
      const user = userEvent.setup();
      tile(2).focus();
      await user.keyboard('{ArrowLeft}');
      expect(document.activeElement).toBe(tile(3));
      await user.keyboard('{ArrowRight}{ArrowRight}');
      expect(document.activeElement).toBe(tile(1));
    } finally {
      await changeInterfaceLanguage('en');
    }
  });

  it('after Apply the selection stays on the page that moved and the focus on it: "Left" again moves it on', async () => {
    fake = installFakeIpc({ reorder_pages: () => info(5) });
    const { props } = renderView({ pageCount: 5 });
    const user = userEvent.setup();
    await user.click(tile(3));
    await user.click(screen.getByRole('button', { name: 'Left' }));
    expect(shownOrder()).toEqual([0, 2, 1, 3, 4]);
    screen.getByRole('button', { name: 'Apply' }).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(props.onPageMutation).toHaveBeenCalled());
    await waitFor(() => expect(screen.queryByTestId('organize-pending')).toBeNull());
    // Page 3 is now the document's second page.
    expect(screen.getByRole('gridcell', { name: 'Page 2' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('gridcell', { name: 'Page 3' }).getAttribute('aria-selected')).toBe('false');
    expect(document.activeElement).toBe(screen.getByRole('gridcell', { name: 'Page 2' }));
    await user.click(screen.getByRole('button', { name: 'Left' }));
    expect(shownOrder()).toEqual([1, 0, 2, 3, 4]);
    // Cancel from the keyboard leaves the focus on the page too.
    screen.getByRole('button', { name: 'Cancel' }).focus();
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(screen.getByRole('gridcell', { name: 'Page 2' }));
  });

  it('a selected page that is gone (an add undone) is no longer counted or acted on', async () => {
    fake = installFakeIpc();
    const { props, view } = renderView({ pageCount: 13 });
    fireEvent.click(tile(12));
    fireEvent.click(tile(2));
    expect(screen.getByText('2 selected')).toBeTruthy();
    view.rerender(
      <TaskQueueProvider>
        <OrganizeView {...props} pageCount={10} />
        <TaskBar />
      </TaskQueueProvider>,
    );
    expect(screen.getByText('1 selected')).toBeTruthy();
    act(() => keyRows().organize?.('delete'));
    await waitFor(() => expect(fake!.calls.find((c) => c.name === 'delete_pages')?.args).toEqual({ pageIndices: [1] }));
  });

  // With the window's key layer as in the editor: pages 2 and 3 selected,
  // the focus on page 5.
  it.each([
    ["its delete button: that page goes, the selection stays", 'Delete page 5', 'Delete', [4], '2 selected'],
    ["its delete button, Backspace: the same", 'Delete page 5', 'Backspace', [4], '2 selected'],
    ['its tile: the selection goes', null, 'Delete', [1, 2], null],
  ])('Delete with the focus on page 5, %s', async (_case, button, key, deleted, left) => {
    fake = installFakeIpc({ delete_pages: () => info(9) });
    const view = { pageCount: 10, pageIndex: 0, zoom: 1, zoomManual: false, mode: 'organize', hasFormFields: false, goToPage: vi.fn(), setZoom: vi.fn(), setMode: vi.fn(), fitPage: vi.fn(), undo: vi.fn(), redo: vi.fn() } satisfies ViewTargets;
    const app: AppCommands = { saving: () => false, saveAs: vi.fn(), closeDocument: vi.fn(), recentFiles: [], openRecent: vi.fn() };
    function WindowKeys() {
      useCommandSurfaces(view, app);
      return null;
    }
    render(<WindowKeys />);
    renderView();
    fireEvent.click(tile(2));
    fireEvent.click(tile(3));
    const user = userEvent.setup();
    tile(5).focus();
    if (button) {
      await user.keyboard('{F2}');
      within(tile(5)).getByRole('button', { name: button }).focus();
    }
    await user.keyboard(`{${key}}`);
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'delete_pages').map((c) => c.args)).toEqual([{ pageIndices: deleted }]));
    if (left) expect(screen.getByText(left)).toBeTruthy();
    else await waitFor(() => expect(screen.queryByTestId('organize-batch')).toBeNull());
  });

  it('a page deleted from its own button: the selected pages after it stay selected in their new places', async () => {
    fake = installFakeIpc({ delete_pages: () => info(9) });
    const { props, view } = renderView();
    fireEvent.click(tile(3));
    fireEvent.click(tile(7));
    fireEvent.click(tile(8));
    fireEvent.click(within(tile(5)).getByRole('button', { name: 'Delete page 5' }));
    await waitFor(() => expect(props.onPageMutation).toHaveBeenCalled());
    view.rerender(
      <TaskQueueProvider>
        <OrganizeView {...props} pageCount={9} />
        <TaskBar />
      </TaskQueueProvider>,
    );
    const selectedPages = () => [...document.querySelectorAll('.organize-tile[aria-selected="true"]')].map((t) => Number((t as HTMLElement).dataset.page) + 1);
    expect(selectedPages()).toEqual([3, 6, 7]);
    act(() => keyRows().organize?.('delete'));
    await waitFor(() => expect(fake!.calls.filter((c) => c.name === 'delete_pages').map((c) => c.args)).toEqual([{ pageIndices: [4] }, { pageIndices: [2, 5, 6] }]));
  });

  it('a one-page document cannot delete its page from the tile', () => {
    fake = installFakeIpc();
    renderView({ pageCount: 1 });
    const button = within(tile(1)).getByRole('button', { name: 'Delete page 1' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Cannot delete last page');
  });

  it('inserts before the lowest selected page and shows the first inserted page', async () => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => '/docs/three.pdf', insert_pdf_at: () => info(13) });
    const { props } = renderView();
    fireEvent.click(tile(6));
    fireEvent.click(tile(4));
    fireEvent.click(within(screen.getByTestId('organize-batch')).getByRole('button', { name: 'Insert before' }));
    await waitFor(() => expect(props.onPageMutation).toHaveBeenCalled());
    expect(fake.calls.find((c) => c.name === 'insert_pdf_at')?.args).toEqual({ sourcePath: '/docs/three.pdf', atIndex: 3 });
    expect(vi.mocked(props.onPageMutation).mock.calls[0][1]).toBe(3);
    expect(props.onDocumentEdited).toHaveBeenCalled();
    expect(taskLabels()).toContain('PDF inserted');
  });

  it('adds a PDF and shows its first page; a cancelled dialog does nothing', async () => {
    let answer: string | null = null;
    fake = installFakeIpc({ 'plugin:dialog|open': () => answer, append_pdf: () => info(13) });
    const { props } = renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Add PDF' }));
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'plugin:dialog|open')).toBe(true));
    await act(async () => undefined);
    expect(fake.calls.some((c) => c.name === 'append_pdf')).toBe(false);
    answer = '/docs/three.pdf';
    fireEvent.click(screen.getByRole('button', { name: 'Add PDF' }));
    await waitFor(() => expect(props.onPageMutation).toHaveBeenCalledWith(info(13), 10));
  });

  it('splits the selection by range and exports it; a failure says why once, in the notice', async () => {
    fake = installFakeIpc({
      'plugin:dialog|open': () => '/out',
      'plugin:dialog|save': () => '/out/part.pdf',
      split_pdf: () => ['/out/split_1.pdf', '/out/split_2.pdf'],
      extract_pages_to_file: () => reject('output path /out/part.pdf is outside the allowed folders'),
    });
    renderView();
    for (const p of [2, 3, 4, 7]) fireEvent.click(tile(p));
    fireEvent.click(screen.getByRole('button', { name: 'Split by range' }));
    await waitFor(() => expect(taskLabels()).toContain('2 files saved'));
    expect(fake.calls.find((c) => c.name === 'split_pdf')?.args).toEqual({ ranges: ['2-4', '7'], outputDir: '/out' });
    fireEvent.click(screen.getByRole('button', { name: 'Export selection' }));
    await waitFor(() => expect(taskLabels()).toContain('Export failed'));
    expect(fake.calls.find((c) => c.name === 'extract_pages_to_file')?.args).toEqual({ pageIndices: [1, 2, 3, 6], outputPath: '/out/part.pdf' });
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('output path /out/part.pdf is outside the allowed folders');
    expect(taskLabels().join(' ')).not.toContain('outside the allowed folders');
  });

  it('the selection export proposes the document\'s name with "-pages" in its folder', async () => {
    fake = installFakeIpc({ 'plugin:dialog|save': () => null });
    renderView({ filePath: '/home/u/Reports/report.pdf' });
    fireEvent.click(tile(2));
    fireEvent.click(screen.getByRole('button', { name: 'Export selection' }));
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'plugin:dialog|save')).toBe(true));
    expect(fake.calls.find((c) => c.name === 'plugin:dialog|save')?.args).toEqual({ defaultPath: '/home/u/Reports/report-pages.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(fake.calls.some((c) => c.name === 'extract_pages_to_file')).toBe(false);
  });

  it.each([
    ['Split into pages', '/home/u/Reports/report.pdf', '/home/u/Reports'],
    ['Split by range', '/home/u/Reports/report.pdf', '/home/u/Reports'],
    ['Split into pages', null, undefined],
  ])('"%s" opens the folder dialog in the document\'s folder (%s)', async (button, filePath, start) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => null });
    renderView({ filePath });
    // "Split by range" splits the selection; "Split into pages" shows without one.
    if (button === 'Split by range') fireEvent.click(tile(2));
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(fake!.calls.some((c) => c.name === 'plugin:dialog|open')).toBe(true));
    const args = fake.calls.find((c) => c.name === 'plugin:dialog|open')?.args;
    expect(args).toMatchObject({ directory: true, multiple: false, title: 'Folder for split PDF files' });
    expect(args?.defaultPath).toBe(start);
    expect(fake.calls.some((c) => c.name === 'split_pdf' || c.name === 'split_into_pages')).toBe(false);
  });

  it('rotates on the R key row; a failure is named in the task and told once', async () => {
    fake = installFakeIpc({ rotate_pages: () => reject('No PDF file open') });
    renderView();
    fireEvent.click(tile(3));
    act(() => keyRows().organize?.('rotate'));
    await waitFor(() => expect(taskLabels()).toEqual(['Rotate failed']));
    expect(fake.calls.find((c) => c.name === 'rotate_pages')?.args).toEqual({ pageIndices: [2], rotation: 90 });
    expect(notices).toHaveLength(1);
  });

  it.each<[string, string, (page: (n: number) => HTMLElement) => void]>([
    ['reorder_pages', 'Reorder failed', () => {
      fireEvent.dragStart(tile(5), { dataTransfer: { setData: () => undefined, effectAllowed: '' } });
      fireEvent.drop(tile(2), { dataTransfer: { getData: () => '4' } });
      fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    }],
    ['delete_pages', 'Delete failed', (page) => fireEvent.click(within(page(4)).getByRole('button', { name: 'Delete page 4' }))],
    ['append_pdf', 'Add PDF failed', () => fireEvent.click(screen.getByRole('button', { name: 'Combine files' }))],
    ['insert_pdf_at', 'Insert PDF failed', (page) => {
      fireEvent.click(page(2));
      fireEvent.click(within(screen.getByTestId('organize-batch')).getByRole('button', { name: 'Insert before' }));
    }],
    ['split_into_pages', 'Split failed', () => fireEvent.click(screen.getByRole('button', { name: 'Split into pages' }))],
  ])('a failed %s names what failed in the task; the notice alone says why', async (command, label, act) => {
    fake = installFakeIpc({ 'plugin:dialog|open': () => ['/docs/three.pdf'], [command]: () => reject('the disk went away') });
    renderView();
    act(tile);
    await waitFor(() => expect(taskLabels()).toEqual([label]));
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain('the disk went away');
  });

  it('the page tools of other surfaces act on the selection: rotate left and delete the selected pages', async () => {
    fake = installFakeIpc({ rotate_pages: () => ({ page_count: 10, pages: [] }), delete_pages: () => ({ page_count: 8, pages: [] }) });
    renderView();
    expect(keyRows().pageSelection?.count()).toBe(0);
    fireEvent.click(tile(2));
    fireEvent.click(tile(5));
    expect(keyRows().pageSelection?.count()).toBe(2);
    act(() => keyRows().pageSelection?.rotateSelection(270));
    await waitFor(() => expect(fake!.calls.find((c) => c.name === 'rotate_pages')?.args).toEqual({ pageIndices: [1, 4], rotation: 270 }));
    fireEvent.click(tile(3));
    fireEvent.click(tile(4));
    act(() => keyRows().pageSelection?.deleteSelection());
    await waitFor(() => expect(fake!.calls.find((c) => c.name === 'delete_pages')?.args).toEqual({ pageIndices: [2, 3] }));
  });

  it('outside the desktop runtime every action is off and says so', () => {
    renderView({ isDesktop: false });
    const add = screen.getByRole('button', { name: 'Add PDF' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(add.title).toBe('Add PDF (not yet available)');
  });
});
