import { describe, expect, it, test } from 'vitest';
import { isComment, placementCommand } from './useAnnotations';

const letter = { width: 612, height: 792 };

describe('placement requests', () => {
  test('a text box, an image and a stamp go to their commands with their rectangles', () => {
    expect(placementCommand({ kind: 'text', text: 'Hi\n' }, 0, { x: 100, y: 400 }, letter)).toEqual({
      command: 'add_free_text_annotation',
      args: { pageIndex: 0, rect: [100, 363.2, 320, 400], text: 'Hi\n', fontSize: 12, color: [0, 0, 0] },
    });
    expect(placementCommand({ kind: 'image', dataUrl: 'data:image/png;base64,AA' }, 2, { x: 300, y: 300 }, letter).args).toEqual({
      pageIndex: 2,
      rect: [225, 225, 375, 375],
      imageBase64: 'data:image/png;base64,AA',
    });
    expect(placementCommand({ kind: 'stamp', name: 'Draft' }, 1, { x: 0, y: 792 }, letter).args).toEqual({ pageIndex: 1, rect: [0, 742, 160, 792], name: 'Draft' });
  });

  test.each([
    [{ signerName: '  ', text: 'Ada' }, "A signature needs the signer's name."],
    [{ signerName: 'Ada' }, 'Nothing to place: draw or type a signature first.'],
    [{ signerName: 'Ada', text: '   ', strokes: [[]] }, 'Nothing to place: draw or type a signature first.'],
  ])('a signature %o is refused: %s', (fields, message) => {
    expect(() => placementCommand({ kind: 'signature', role: 'signature', ...fields }, 0, { x: 300, y: 300 }, letter)).toThrow(message);
  });

  test('a typed signature carries its text and font; a drawn one its fitted paths', () => {
    const typed = placementCommand({ kind: 'signature', role: 'initials', signerName: ' Ada ', text: ' AL ', fontId: 'f1', date: '2026-01-02' }, 0, { x: 300, y: 300 }, letter);
    expect(typed.args).toEqual({ pageIndex: 0, rect: [240, 275, 360, 325], signer: 'Ada', date: '2026-01-02', paths: null, text: 'AL', fontId: 'f1' });
    const drawn = placementCommand({ kind: 'signature', role: 'signature', signerName: 'Ada', strokes: [[[0, 0], [400, 160]]], padWidth: 400, padHeight: 160, text: 'x' }, 0, { x: 300, y: 300 }, letter);
    expect(drawn.args.text).toBeNull();
    const [path] = drawn.args.paths as number[][][];
    // Fitted into [x0 + 4, y0 + 16, x1 - 4, y1 - 4] of [200, 265, 400, 335].
    for (const [x, y] of path) {
      expect(x).toBeGreaterThanOrEqual(204);
      expect(x).toBeLessThanOrEqual(396);
      expect(y).toBeGreaterThanOrEqual(281);
      expect(y).toBeLessThanOrEqual(331);
    }
    expect(drawn.args.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});

describe('comments of the comments card', () => {
  it.each([
    [{ type: 'text' }, true],
    [{ type: 'text', contents: '' }, true],
    [{ type: 'highlight', contents: 'Why is this here?' }, true],
    [{ type: 'line', contents: 'A line comment' }, true],
    [{ type: 'freetext', contents: 'Typed on the page' }, true],
    [{ type: 'highlight', contents: '   ' }, false],
    [{ type: 'square' }, false],
    [{ type: 'redaction', contents: 'Removed' }, false],
    [{ type: 'popup', contents: 'The note again' }, false],
    [{ type: 'link', contents: 'A link' }, false],
  ] as const)('%o is a comment: %s', (mark, expected) => {
    expect(isComment(mark)).toBe(expected);
  });
});
