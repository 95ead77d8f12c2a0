import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import '../i18n';
import type { OutlineItem } from '../engine/types';
import { PageSidebar, THUMBNAIL_OVERSCAN, scrollToShow, thumbnailFrameHeight, thumbnailOffsets, thumbnailRange } from './PageSidebar';
import { gridTarget, rovingTarget, type Cell } from './rovingFocus';
import { ToolPanel, type CommentEntry } from './ToolPanel';

describe('the thumbnail list of a long document', () => {
  const letter = { width: 612, height: 792 };
  const landscape = { width: 792, height: 612 };
  const sizes = Array.from({ length: 2400 }, (_, i) => (i % 10 === 9 ? landscape : letter));
  const offsets = thumbnailOffsets(sizes.length, (i) => thumbnailFrameHeight(sizes[i]));

  test('a frame follows its page shape, with a floor for very wide pages and a default for none', () => {
    expect(thumbnailFrameHeight(letter)).toBe(155);
    expect(thumbnailFrameHeight(landscape)).toBe(93);
    expect(thumbnailFrameHeight({ width: 2000, height: 100 })).toBe(60);
    expect(thumbnailFrameHeight(null)).toBe(170);
    expect(thumbnailFrameHeight({ width: 0, height: 10 })).toBe(170);
  });

  test('the offsets add the entries up, each one its frame and the same chrome', () => {
    expect(offsets[0]).toBe(0);
    const chrome = offsets[1] - thumbnailFrameHeight(letter);
    for (const i of [0, 8, 9, 10, 2399]) expect(offsets[i + 1] - offsets[i]).toBe(thumbnailFrameHeight(sizes[i]) + chrome);
  });

  // [view top, view height] -> the entries that meet it, before the overscan.
  const cases: [string, number, number, number, number][] = [
    ['the top', 0, 800, 0, 4],
    ['a view starting inside entry 100', offsets[100] + 5, 400, 100, 102],
    ['a view starting on an entry boundary', offsets[500], 1, 500, 500],
    ['the end', offsets[2400] - 300, 300, 2398, 2399],
    ['past the end', offsets[2400] + 1000, 500, 2399, 2399],
  ];
  test.each(cases)('%s', (_name, top, height, firstMet, lastMet) => {
    const [first, end] = thumbnailRange(offsets, top, height);
    expect(first).toBe(Math.max(0, firstMet - THUMBNAIL_OVERSCAN));
    expect(end).toBe(Math.min(2400, lastMet + 1 + THUMBNAIL_OVERSCAN));
    // Every entry that meets the view is rendered.
    for (let i = 0; i < 2400; i++) {
      const meets = offsets[i + 1] > top && offsets[i] < top + height;
      if (meets) expect(i >= first && i < end).toBe(true);
    }
  });

  test('no pages, no entries', () => {
    expect(thumbnailRange(thumbnailOffsets(0, () => 100), 0, 800)).toEqual([0, 0]);
  });
});

describe('the thumbnail list follows the current page', () => {
  // Entries of 100 px (the list's 4 px padding above the first).
  const offsets = thumbnailOffsets(1321, () => 100 - 32);
  // [case, page, view top, view height, scroll top wanted (null: stays)]
  const cases: [string, number, number, number, number | null][] = [
    ['a page in view', 3, 0, 700, null],
    ['the page cut by the bottom edge comes in at the bottom', 6, 0, 700, 704 - 700],
    ['the page just above comes in at the top', 9, 1004, 700, 904],
    ['a page far below (Go to page 77) is centred', 76, 0, 700, 7604 + 50 - 350],
    ['a page far above (Home) goes to the top', 0, 50000, 700, 0],
    ['the last page', 1320, 0, 700, 132004 + 50 - 350],
  ];
  test.each(cases)('%s', (_name, page, top, height, want) => {
    expect(scrollToShow(offsets, page, top, height)).toBe(want);
  });
});

describe('the keys of a one-stop list', () => {
  // Entries 2 and 5 to 7 take no focus (bookmarks that lead nowhere).
  const off = new Set([2, 5, 6, 7]);
  const enabled = (i: number) => !off.has(i);
  // [key, from, page size, every entry enabled?, entry wanted]
  const cases: [string, number, number, boolean, number | null][] = [
    ['ArrowDown', 3, 10, true, 4],
    ['ArrowUp', 3, 10, true, 2],
    ['ArrowUp', 0, 10, true, 0],
    ['ArrowDown', 9, 10, true, 9],
    ['Home', 6, 10, true, 0],
    ['End', 0, 10, true, 9],
    ['PageDown', 1, 4, true, 5],
    ['PageDown', 8, 4, true, 9],
    ['PageUp', 3, 4, true, 0],
    ['PageDown', 1, 0, true, 2],
    ['ArrowDown', 1, 10, false, 3],
    ['ArrowDown', 4, 10, false, 8],
    ['ArrowUp', 8, 10, false, 4],
    ['PageDown', 3, 3, false, 8],
    ['End', 0, 10, false, 9],
    ['Home', 9, 10, false, 0],
    ['ArrowLeft', 3, 10, true, null],
    ['a', 3, 10, true, null],
  ];
  test.each(cases)('%s from %i (%i to a view, all enabled: %s)', (key, from, page, all, want) => {
    expect(rovingTarget(key, from, 10, page, all ? undefined : enabled)).toBe(want);
  });

  test('nothing past the entry that takes no focus: the focus stays', () => {
    expect(rovingTarget('ArrowDown', 8, 10, 10, (i) => i <= 8)).toBe(8);
    expect(rovingTarget('PageDown', 1, 10, 5, (i) => i <= 1 || i === 9)).toBe(9);
    expect(rovingTarget('Home', 0, 0, 1)).toBe(null);
  });
});

describe('the thumbnail list is one Tab stop', () => {
  afterEach(cleanup);
  const mount = (pageIndex: number, outline: OutlineItem[] = [], tab: 'pages' | 'bookmarks' = 'pages') => {
    const onNavigate = vi.fn();
    const view = render(
      <>
        <button type="button">before</button>
        <PageSidebar pageCount={1321} pageIndex={pageIndex} thumbnails={{}} pageLabels={[]} outline={outline} onNavigate={onNavigate} onReorder={vi.fn()} tab={tab} />
        <button type="button">after</button>
      </>,
    );
    return { ...view, onNavigate };
  };
  const list = () => document.querySelector<HTMLElement>('[role="listbox"]')!;
  const stops = () => Array.from(list().querySelectorAll<HTMLElement>('button')).filter((b) => b.tabIndex >= 0 && !(b as HTMLButtonElement).disabled);
  const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute('data-thumbnail') ?? (document.activeElement as HTMLElement | null)?.textContent;

  test('the current page holds the stop, also when it lies far from the rendered entries', () => {
    // The list is not scrolled (no layout here): page 1,001 is far below its view.
    mount(1000);
    expect(stops().map((b) => b.getAttribute('data-thumbnail'))).toEqual(['1000']);
    const entry = stops()[0];
    expect(entry.getAttribute('role')).toBe('option');
    expect(entry.getAttribute('aria-selected')).toBe('true');
    expect(entry.getAttribute('aria-posinset')).toBe('1001');
    expect(entry.getAttribute('aria-setsize')).toBe('1321');
    // The room above and below keeps the list's full height around it.
    const rooms = Array.from(list().querySelectorAll<HTMLElement>('.thumbnail-room')).map((r) => parseFloat(r.style.height));
    const offsets = thumbnailOffsets(1321, () => thumbnailFrameHeight(null));
    const entries = Array.from(list().querySelectorAll<HTMLElement>('li:not(.thumbnail-room)')).map((li) => parseFloat(li.style.height));
    expect(rooms.reduce((a, b) => a + b, 0) + entries.reduce((a, b) => a + b, 0)).toBe(offsets[1321]);
  });

  test('the arrows, Home, End and the page keys move the focus and the stop, not the page', () => {
    const { onNavigate } = mount(5);
    act(() => stops()[0].focus());
    const press = (key: string) => {
      let taken = false;
      act(() => {
        taken = !fireEvent.keyDown(document.activeElement!, { key });
      });
      // Held back: the window's page keys do not also turn the page.
      expect(taken).toBe(true);
      expect(stops()).toEqual([document.activeElement]);
      return focused();
    };
    expect(press('ArrowDown')).toBe('6');
    expect(press('ArrowUp')).toBe('5');
    expect(press('End')).toBe('1320');
    expect(press('ArrowDown')).toBe('1320');
    expect(press('PageUp')).not.toBe('1320');
    expect(press('Home')).toBe('0');
    expect(Number(press('PageDown'))).toBeGreaterThan(1);
    expect(onNavigate).not.toHaveBeenCalled();
    // A click (Enter and Space on the button) goes to the focused page.
    act(() => (document.activeElement as HTMLElement).click());
    expect(onNavigate).toHaveBeenCalledWith(Number(focused()));
    // Ctrl with an arrow stays the window's.
    expect(fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown', ctrlKey: true })).toBe(true);
  });

  test('leaving the list gives the stop back to the current page', () => {
    mount(5);
    act(() => stops()[0].focus());
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'End' }));
    expect(focused()).toBe('1320');
    act(() => (document.querySelectorAll('button')[document.querySelectorAll('button').length - 1] as HTMLElement).focus());
    expect(stops().map((b) => b.getAttribute('data-thumbnail'))).toEqual(['5']);
  });

  test('the bookmarks are one stop too; the arrows pass over those that lead nowhere', () => {
    const entry = (title: string, pageIndex: number | null): OutlineItem => ({ title, pageIndex, top: 0, children: [] });
    const outline = [entry('One', 0), entry('Two', 3), entry('Nowhere', null), entry('Three', 7), entry('Four', 9)];
    mount(3, outline, 'bookmarks');
    expect(stops().map((b) => b.textContent)).toEqual(['Two']);
    act(() => stops()[0].focus());
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' }));
    expect(focused()).toBe('Three');
    expect(stops().map((b) => b.textContent)).toEqual(['Three']);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'End' }));
    expect(focused()).toBe('Four');
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Home' }));
    expect(focused()).toBe('One');
  });
});

// The comment list of the tools panel, a side list of rows of buttons.
describe('the keys of a grid of rows of buttons', () => {
  const press = (key: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
  // [case, key, from, right to left, cell wanted] in a grid of 10 rows of 3, 4 rows to a view.
  const cases: [string, ReturnType<typeof press>, Cell, boolean, Cell | null][] = [
    ['Down keeps the column', press('ArrowDown'), { row: 2, col: 1 }, false, { row: 3, col: 1 }],
    ['Up at the top stays', press('ArrowUp'), { row: 0, col: 2 }, false, { row: 0, col: 2 }],
    ['Right goes along the row', press('ArrowRight'), { row: 2, col: 0 }, false, { row: 2, col: 1 }],
    ['Right stops at the row end', press('ArrowRight'), { row: 2, col: 2 }, false, { row: 2, col: 2 }],
    ['Left goes back', press('ArrowLeft'), { row: 2, col: 1 }, false, { row: 2, col: 0 }],
    ['Left goes on in a right-to-left row', press('ArrowLeft'), { row: 2, col: 0 }, true, { row: 2, col: 1 }],
    ['Right goes back in a right-to-left row', press('ArrowRight'), { row: 2, col: 1 }, true, { row: 2, col: 0 }],
    ['Home to the row start', press('Home'), { row: 5, col: 2 }, false, { row: 5, col: 0 }],
    ['End to the row end', press('End'), { row: 5, col: 0 }, false, { row: 5, col: 2 }],
    ['Ctrl+Home to the first cell', press('Home', { ctrlKey: true }), { row: 5, col: 2 }, false, { row: 0, col: 0 }],
    ['Ctrl+End to the last cell', press('End', { ctrlKey: true }), { row: 5, col: 0 }, false, { row: 9, col: 2 }],
    ['PageDown a view of rows', press('PageDown'), { row: 1, col: 1 }, false, { row: 5, col: 1 }],
    ['Alt+Down stays the window\'s', press('ArrowDown', { altKey: true }), { row: 1, col: 1 }, false, null],
    ['Ctrl+Right stays the window\'s', press('ArrowRight', { ctrlKey: true }), { row: 1, col: 1 }, false, null],
    ['a letter is not the grid\'s', press('x'), { row: 1, col: 1 }, false, null],
  ];
  test.each(cases)('%s', (_name, key, from, rtl, want) => {
    expect(gridTarget(key, from, 10, 3, 4, rtl)).toEqual(want);
  });
});

describe('the comment list is one Tab stop', () => {
  afterEach(() => {
    cleanup();
    document.documentElement.removeAttribute('dir');
  });
  const comments: CommentEntry[] = Array.from({ length: 12 }, (_, i) => ({ id: `c${i}`, pageIndex: i, contents: `note ${i}` }));
  const mount = () => {
    const handlers = { onOpenComment: vi.fn(), onEditComment: vi.fn(), onDeleteComment: vi.fn() };
    const noop = vi.fn();
    render(
      <ToolPanel
        panel="tools"
        isDesktop
        comments={comments}
        fieldCount={0}
        attachments={[]}
        layers={[]}
        onOpenPanel={noop}
        onClose={noop}
        onMode={noop}
        onRedactTool={noop}
        onAddAttachment={noop}
        onSaveAttachment={noop}
        onRemoveAttachment={noop}
        onManageLayers={noop}
        onNavigateComment={noop}
        onResolveAll={noop}
        {...handlers}
      />,
    );
    return handlers;
  };
  const grid = () => document.querySelector<HTMLElement>('[role="grid"]')!;
  const stops = () => Array.from(grid().querySelectorAll<HTMLElement>('button')).filter((b) => b.tabIndex >= 0);
  const at = () => document.activeElement?.getAttribute('data-cell');
  const key = (k: string) => act(() => void fireEvent.keyDown(document.activeElement!, { key: k }));

  test('one stop for 12 comments; the arrows go among the rows and along each row', () => {
    const handlers = mount();
    expect(stops()).toHaveLength(1);
    act(() => stops()[0].focus());
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowRight');
    expect(at()).toBe('2:1');
    expect(stops()).toEqual([document.activeElement]);
    key('End');
    expect(at()).toBe('2:2');
    act(() => (document.activeElement as HTMLElement).click());
    expect(handlers.onDeleteComment).toHaveBeenCalledWith(comments[2]);
    key('Home');
    key('ArrowUp');
    act(() => (document.activeElement as HTMLElement).click());
    expect(handlers.onOpenComment).toHaveBeenCalledWith(comments[1]);
  });

  test('in a right-to-left window Left goes on along the row', () => {
    document.documentElement.setAttribute('dir', 'rtl');
    mount();
    act(() => stops()[0].focus());
    key('ArrowLeft');
    expect(at()).toBe('0:1');
    key('ArrowRight');
    expect(at()).toBe('0:0');
  });
});
