import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, type FakeIpc } from '../../engine/testing/fakeIpc';
import { EditPanel, steppedFontSize, TEXT_SWATCHES, type TextFormatControls } from './EditPanel';

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
});

describe('edit panel', () => {
  it.each([
    [11.5, -1, 11],
    [11.5, 1, 12],
    [12, -1, 11],
    [12, 1, 13],
    [6, -1, 6],
    [72, 1, 72],
    [3, 1, 6],
    [90, -1, 72],
  ] as const)('size %d stepped %d gives %d', (size, dir, next) => expect(steppedFontSize(size, dir)).toBe(next));

  const controls = (over: Partial<TextFormatControls> = {}): TextFormatControls => ({
    fontSize: 11.5,
    formatState: { isBold: true, isItalic: false, isUnderline: false, isStrikethrough: false },
    fontId: null,
    setFontId: vi.fn(),
    format: vi.fn(),
    ...over,
  });

  it('sends the format commands on mouse press, keeping the default action (focus) from happening', () => {
    fake = installFakeIpc({ list_system_fonts: () => [] });
    const c = controls();
    render(<EditPanel text={c} />);
    const pressed: [string, string?][] = [];
    (c.format as ReturnType<typeof vi.fn>).mockImplementation((cmd: string, v?: string) => pressed.push(v === undefined ? [cmd] : [cmd, v]));
    for (const name of ['Bold', 'Italic', 'Underline', 'Strikethrough', 'Smaller', 'Larger', `Color ${TEXT_SWATCHES[2]}`]) {
      const button = screen.getByRole('button', { name });
      // A mouse press whose default is prevented does not move the focus.
      expect(fireEvent.mouseDown(button)).toBe(false);
    }
    expect(pressed).toEqual([['bold'], ['italic'], ['underline'], ['strikeThrough'], ['fontSize', '11'], ['fontSize', '12'], ['foreColor', '#dc2626']]);
    expect(screen.getByRole('button', { name: 'Bold' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTestId('edit-panel-size').textContent).toBe('12 pt');
    expect(screen.getByTestId('typeface-select')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Color #/ }).map((b) => b.getAttribute('aria-label'))).toEqual(TEXT_SWATCHES.map((h) => `Color ${h}`));
  });

  it('without a block being edited shows no typeface or size and its buttons send nothing', () => {
    render(<EditPanel text={null} />);
    expect(screen.getByText('Click text in the document to edit inline. The formatting bar appears right above the selection.')).toBeTruthy();
    expect(screen.queryByTestId('typeface-select')).toBeNull();
    expect(screen.queryByTestId('edit-panel-size')).toBeNull();
    expect((screen.getByRole('button', { name: 'Bold' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
