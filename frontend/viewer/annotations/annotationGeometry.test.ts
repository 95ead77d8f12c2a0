import { describe, expect, test } from 'vitest';
import { followIdChanges, isMovableType, wordHoles, movedPastThreshold, movedRect, pageImageId, parsePageImageId, pointRectFrom, quadIsUpright, quadRing, resizedRect, type Handle, type IdChange } from './annotationGeometry';

const square = { x: 100, y: 100, width: 20, height: 20 };

describe('annotation geometry', () => {
  test.each([
    [0, 0, false],
    [2, 0, false],
    [2, 2, false],
    [3, 0, true],
    [0, -3, true],
  ])('a press moved by (%d, %d) px is a drag: %s', (dx, dy, out) => expect(movedPastThreshold(dx, dy)).toBe(out));

  test.each<[Handle, number, number, { x: number; y: number; width: number; height: number }]>([
    ['nw', 500, 0, { x: 116, y: 100, width: 4, height: 20 }],
    ['nw', -10, 5, { x: 90, y: 100, width: 30, height: 25 }],
    ['ne', -500, -500, { x: 100, y: 100, width: 4, height: 4 }],
    ['sw', 0, 500, { x: 100, y: 116, width: 20, height: 4 }],
    ['se', 10, -10, { x: 100, y: 90, width: 30, height: 30 }],
  ])('resizing from %s by (%d, %d)', (handle, dx, dy, out) => expect(resizedRect(square, handle, dx, dy)).toEqual(out));

  test.each([
    [5, 0, { x: 105, y: 100 }],
    [10000, 0, { x: 592, y: 100 }],
    [-10000, 0, { x: -12, y: 100 }],
    [0, 10000, { x: 100, y: 784 }],
    [0, -10000, { x: 100, y: -12 }],
  ])('moving by (%d, %d) keeps 8 points on a 600 x 792 page', (dx, dy, out) =>
    expect(movedRect(square, dx, dy, 600, 792)).toEqual({ ...square, ...out }));

  test('a mark smaller than 8 points stays wholly on the page', () =>
    expect(movedRect({ x: 10, y: 10, width: 5, height: 3 }, -100, -100, 600, 792)).toEqual({ x: 0, y: 0, width: 5, height: 3 }));

  test.each([
    ['pageimage:0:3', { pageIndex: 0, imageIndex: 3 }],
    ['pageimage:12:0', { pageIndex: 12, imageIndex: 0 }],
    ['pageimage:-1:0', null],
    ['pageimage:1', null],
    ['pageimage:1:2:3', null],
    ['pageimage:1.5:2', null],
    ['7 0 R', null],
  ])('%s is a page image id: %o', (id, out) => expect(parsePageImageId(id)).toEqual(out));

  test('ids round-trip', () => expect(parsePageImageId(pageImageId(4, 9))).toEqual({ pageIndex: 4, imageIndex: 9 }));

  test.each([
    ['square', true],
    ['redaction', true],
    ['stamp', true],
    ['polyline', true],
    ['text', false],
    ['highlight', false],
    ['Square', false],
    [null, false],
  ])('%s is movable: %s', (type, out) => expect(isMovableType(type)).toBe(out));

  test('both rectangle shapes are read', () => {
    expect(pointRectFrom([10, 20, 30, 60])).toEqual({ x: 10, y: 20, width: 20, height: 40 });
    expect(pointRectFrom({ x: 1, y: 2, width: 3, height: 4 })).toEqual({ x: 1, y: 2, width: 3, height: 4 });
    expect(pointRectFrom({ x: 'a' })).toBeNull();
    expect(pointRectFrom(null)).toBeNull();
  });
});

describe('ids through changes', () => {
  const del = (id: string): IdChange => ({ kind: 'deleted', id });
  const ren = (from: string, to: string): IdChange => ({ kind: 'renamed', from, to });
  test.each<[string, IdChange[], string | null]>([
    ['annot-p0-2', [del('annot-p0-0')], 'annot-p0-1'],
    ['annot-p0-0', [del('annot-p0-2')], 'annot-p0-0'],
    ['annot-p0-1', [del('annot-p0-1')], null],
    ['annot-p1-3', [del('annot-p0-0')], 'annot-p1-3'],
    ['annot-p0-12', [del('annot-p0-1'), del('annot-p0-1')], 'annot-p0-10'],
    ['pageimage:0:2', [ren('pageimage:0:2', 'pageimage:0:5'), ren('pageimage:0:5', 'pageimage:0:6')], 'pageimage:0:6'],
    ['pageimage:0:2', [del('pageimage:0:0')], 'pageimage:0:1'],
    ['pageimage:0:2', [del('annot-p0-0')], 'pageimage:0:2'],
  ])('%s after %o is %s', (id, changes, out) => expect(followIdChanges(id, changes)).toBe(out));
});

describe('redaction quadrilaterals', () => {
  const r = Math.SQRT1_2;
  // A 10 by 2 box along a 45 degree line from (100, 100), in two orders.
  const corners = { bl: [100, 100], br: [100 + 10 * r, 100 + 10 * r], tr: [100 + 8 * r, 100 + 12 * r], tl: [100 - 2 * r, 100 + 2 * r] };
  const flat = (...names: (keyof typeof corners)[]) => names.flatMap((n) => corners[n]);
  test.each([
    ['as readers write them (top left, top right, bottom left, bottom right)', flat('tl', 'tr', 'bl', 'br')],
    ['counter-clockwise from the bottom left', flat('bl', 'br', 'tr', 'tl')],
  ])('a turned quadrilateral gives its corners in order round it, %s', (_name, quad) => {
    const ring = quadRing(quad)!;
    // Each side of the ring is a side of the box: 10 or 2 long, never a diagonal.
    const sides = ring.map((p, i) => Math.hypot(ring[(i + 1) % 4][0] - p[0], ring[(i + 1) % 4][1] - p[1]));
    for (const side of sides) expect([2, 10].some((len) => Math.abs(side - len) < 1e-9)).toBe(true);
    expect(quadIsUpright(ring)).toBe(false);
  });
  test('an upright one is upright; one not of eight numbers has no ring', () => {
    expect(quadIsUpright(quadRing([148, 322, 210, 322, 148, 295, 210, 295])!)).toBe(true);
    expect(quadRing([1, 2, 3])).toBeNull();
    expect(quadRing([0, 0, 1, 0, 1, 1, NaN, 1])).toBeNull();
  });
});

describe('words drawn over a page image', () => {
  const image = { x: 0, y: 0, width: 612, height: 792 };
  const area = (rs: { width: number; height: number }[]) => rs.reduce((s, r) => s + r.width * r.height, 0);
  const covering = (rs: { x: number; y: number; width: number; height: number }[], x: number, y: number) => rs.filter((r) => x > r.x && x < r.x + r.width && y > r.y && y < r.y + r.height).length;
  test.each([
    ['no words', [], 0],
    ['a word beside the image', [{ x: 700, y: 10, width: 30, height: 10 }], 0],
    ['a word on it', [{ x: 100, y: 400, width: 40, height: 10 }], 400],
    ['a word half off its edge', [{ x: 600, y: 400, width: 40, height: 10 }], 120],
    ['a word drawn twice, a point apart', [{ x: 100, y: 400, width: 40, height: 10 }, { x: 101, y: 400, width: 40, height: 10 }], 410],
    ['a line of two words', [{ x: 100, y: 400, width: 40, height: 10 }, { x: 150, y: 398, width: 40, height: 14 }], 960],
  ])('%s', (_name, words, expected) => {
    const holes = wordHoles(image, words);
    expect(area(holes)).toBeCloseTo(expected, 6);
    // Every point of a word is open once: an even-odd fill leaves it open.
    for (const w of words) {
      const [x, y] = [w.x + w.width / 2, w.y + w.height / 2];
      if (x < image.width) expect(covering(holes, x, y)).toBe(1);
    }
  });
});
