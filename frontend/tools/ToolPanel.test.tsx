import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import '../i18n';
import { gridTarget, type Cell } from './rovingFocus';
import { ToolPanel, type CommentEntry } from './ToolPanel';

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
  const comments: CommentEntry[] = Array.from({ length: 40 }, (_, i) => ({ id: `c${i}`, pageIndex: i, contents: `note ${i}` }));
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

  test('one stop for 40 comments; the arrows go among the rows and along each row', () => {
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
