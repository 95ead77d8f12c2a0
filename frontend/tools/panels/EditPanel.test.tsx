import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeIpc, type FakeIpc } from '../../engine/testing/fakeIpc';
import { t } from '../../i18n';
import { annotationLabel, EditPanel, steppedFontSize, takesColour, TEXT_SWATCHES, type EditContentControls, type TextFormatControls } from './EditPanel';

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
    [8.97, 1, 10],
    [9.03, -1, 8],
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

  it.each([
    [{ type: 'square' }, true, 'Rectangle'],
    [{ type: 'highlight' }, true, 'Highlight'],
    [{ type: 'redaction' }, false, 'Redaction mark'],
    [{ type: 'stamp', name: 'Image' }, false, 'Image'],
    [{ type: 'stamp', name: 'Signature' }, false, 'Signature'],
    [{ type: 'stamp', name: 'NotApproved' }, true, 'Not approved'],
    [{ type: 'stamp', name: 'Custom seal' }, true, 'Custom seal'],
    [{ type: 'trapnet' }, true, 'Annotation'],
  ])('%o: takes a colour %s, shown as %j', (a, colour, label) => {
    expect(takesColour(a)).toBe(colour);
    expect(annotationLabel(t, a)).toBe(label);
  });

  const content = (over: Partial<EditContentControls> = {}): EditContentControls => ({
    armed: null,
    arm: vi.fn(() => null),
    disarm: vi.fn(),
    stampName: 'Approved',
    setStampName: vi.fn(),
    selected: null,
    recolour: vi.fn(),
    editText: vi.fn(),
    replaceImage: vi.fn(),
    deleteSelected: vi.fn(),
    ...over,
  });

  it('the selection card: its title, the swatch as fractions, and no colour row for an image', () => {
    fake = installFakeIpc({ list_system_fonts: () => [] });
    const c = content({ selected: { id: 'annot-p0-0', type: 'square', pageIndex: 0 } });
    const { rerender } = render(<EditPanel text={null} content={c} />);
    expect(screen.getByTestId('selection-card').textContent).toContain('Rectangle on page 1');
    fireEvent.click(within(screen.getByTestId('selection-card')).getByRole('button', { name: 'Color #0a66ff' }));
    expect(c.recolour).toHaveBeenCalledWith([0.039, 0.4, 1]);
    rerender(<EditPanel text={null} content={content({ selected: { id: 'annot-p0-1', type: 'stamp', name: 'Image', pageIndex: 2 } })} />);
    expect(screen.getByTestId('selection-card').textContent).toContain('Image on page 3');
    expect(screen.queryByTestId('annotation-colours')).toBeNull();
    expect(screen.getByRole('button', { name: 'Replace image' })).toBeTruthy();
  });

  // A picture of the page's content is shown as an image stamp is, but it
  // is no annotation: its button names what it deletes.
  it.each([
    ['a placed image (an annotation)', 'Delete annotation', 'annot-p2-1'],
    ["a picture of the page's content", 'Delete image', 'pageimage:2:0'],
  ])('the delete button of %s says %j', (_what, label, id) => {
    fake = installFakeIpc({ list_system_fonts: () => [] });
    const c = content({ selected: { id, type: 'stamp', name: 'Image', pageIndex: 2 } });
    render(<EditPanel text={null} content={c} />);
    const card = screen.getByTestId('selection-card');
    expect(within(card).queryByRole('button', { name: label === 'Delete image' ? 'Delete annotation' : 'Delete image' })).toBeNull();
    fireEvent.click(within(card).getByRole('button', { name: label }));
    expect(c.deleteSelected).toHaveBeenCalledTimes(1);
  });

  it('the placement card shows what is armed; Cancel disarms', () => {
    fake = installFakeIpc({ list_system_fonts: () => [] });
    const c = content({ armed: { kind: 'stamp', name: 'Draft' } });
    render(<EditPanel text={null} content={c} />);
    expect(screen.getByTestId('placement-card').textContent).toContain('Placement mode: Stamp');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(c.disarm).toHaveBeenCalled();
  });
});
