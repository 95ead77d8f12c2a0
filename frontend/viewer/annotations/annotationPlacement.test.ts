import { describe, expect, test } from 'vitest';
import { clampNotePoint, dragRect, fitStrokes, isDrawnRect, localDate, placementRect, signatureInkBox, swatchColour, textBoxHeight, type PlacementRequest } from './annotationGeometry';

const letter = { width: 612, height: 792 };

describe('drawing and placing marks', () => {
  test.each([
    [{ x: 10, y: 50 }, { x: 70, y: 10 }, { x: 10, y: 10, width: 60, height: 40 }, true],
    [{ x: 70, y: 10 }, { x: 10, y: 50 }, { x: 10, y: 10, width: 60, height: 40 }, true],
    [{ x: 10, y: 10 }, { x: 14, y: 50 }, { x: 10, y: 10, width: 4, height: 40 }, false],
    [{ x: 10, y: 10 }, { x: 15, y: 15 }, { x: 10, y: 10, width: 5, height: 5 }, false],
  ])('a drag from %o to %o', (a, b, rect, drawn) => {
    expect(dragRect(a, b)).toEqual(rect);
    expect(isDrawnRect(rect)).toBe(drawn);
  });

  test.each([
    ['Hi\n', 12, 36.8],
    ['Hi', 12, 22.4],
    ['', 10, 20],
    // 100 letters at 12 points: 624 points of text, three rows of 216.
    ['x'.repeat(100), 12, 51.2],
  ])('a text box for %j at %d pt is %d high', (text, size, height) => expect(textBoxHeight(text, size)).toBeCloseTo(height, 6));

  test.each<[PlacementRequest, { x: number; y: number }, number[]]>([
    [{ kind: 'stamp', name: 'Draft' }, { x: 0, y: 792 }, [0, 742, 160, 792]],
    [{ kind: 'stamp', name: 'Draft' }, { x: 300, y: 400 }, [220, 375, 380, 425]],
    [{ kind: 'image', dataUrl: '' }, { x: 611, y: 1 }, [462, 0, 612, 150]],
    [{ kind: 'text', text: 'Hello' }, { x: 50, y: 742 }, [50, 719.6, 270, 742]],
    [{ kind: 'text', text: 'Hello' }, { x: 600, y: 5 }, [392, 0, 612, 22.4]],
    [{ kind: 'signature', role: 'signature', signerName: 'A' }, { x: 100, y: 100 }, [0, 65, 200, 135]],
    [{ kind: 'signature', role: 'initials', signerName: 'A' }, { x: 300, y: 300 }, [240, 275, 360, 325]],
  ])('%o at %o takes %o', (request, point, rect) => {
    const got = placementRect(request, point, letter);
    got.forEach((v, i) => expect(v).toBeCloseTo(rect[i], 6));
  });

  test('a placement larger than the page is cut to it', () => {
    expect(placementRect({ kind: 'image', dataUrl: '' }, { x: 50, y: 50 }, { width: 100, height: 80 })).toEqual([0, 0, 100, 80]);
  });

  test('strokes fill the box centred, y turned upwards', () => {
    const box = signatureInkBox([0, 0, 200, 70]);
    expect(box).toEqual([4, 16, 196, 66]);
    // A 100 x 50 drawing in a 192 x 50 box: scale 1, 46 points of margin on each side.
    const [path] = fitStrokes([[[0, 0], [100, 50]]], box, 400, 160);
    expect(path).toEqual([[50, 66], [150, 16]]);
  });

  test('a single tap is a two-point path of the 5 % extent; empty strokes go', () => {
    const out = fitStrokes([[], [[200, 80]]], [0, 0, 100, 100], 400, 160);
    expect(out).toHaveLength(1);
    expect(out[0]).toHaveLength(2);
    expect(out[0][0]).toEqual(out[0][1]);
    // Extent 20 x 8 scaled by 5 and centred upright: the point is the
    // drawing's lowest on the pad, so the bottom-left of its page box.
    expect(out[0][0]).toEqual([0, 30]);
    expect(fitStrokes([[]], [0, 0, 1, 1])).toEqual([]);
  });

  test('the local date, not the UTC one', () => {
    expect(localDate(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
    expect(localDate(new Date(2026, 11, 31, 0, 1))).toBe('2026-12-31');
  });

  test.each([
    [{ x: 600, y: 790 }, { x: 588, y: 768 }],
    [{ x: -5, y: -5 }, { x: 0, y: 0 }],
    [{ x: 300, y: 400 }, { x: 300, y: 400 }],
  ])('a note at %o stays on the page at %o', (p, out) => expect(clampNotePoint(p, letter)).toEqual(out));

  test.each([
    ['#0a66ff', [0.039, 0.4, 1]],
    ['141414', [0.078, 0.078, 0.078]],
    ['#F5C400', [0.961, 0.769, 0]],
    ['#fff', null],
    ['#0a66fg', null],
    ['', null],
  ])('swatch %j is %o', (hex, out) => expect(swatchColour(hex)).toEqual(out));
});
