import { describe, expect, test } from 'vitest';
import { clickPagePoint, toggledPlacement, type ArmedPlacement } from './usePlacement';

describe('placement', () => {
  test.each<[ArmedPlacement | null, ArmedPlacement, ArmedPlacement | null]>([
    [null, { kind: 'text' }, { kind: 'text' }],
    [{ kind: 'text' }, { kind: 'text' }, null],
    [{ kind: 'stamp', name: 'Approved' }, { kind: 'stamp', name: 'Approved' }, null],
    [{ kind: 'stamp', name: 'Approved' }, { kind: 'stamp', name: 'Draft' }, { kind: 'stamp', name: 'Draft' }],
    [{ kind: 'image' }, { kind: 'stamp', name: 'Draft' }, { kind: 'stamp', name: 'Draft' }],
  ])('armed %o, pressed %o: %o', (current, pressed, out) => expect(toggledPlacement(current, pressed)).toEqual(out));

  test.each([
    [2, { x: 50, y: 742 }],
    [0, { x: 100, y: 642 }],
    [-1, { x: 100, y: 642 }],
  ])('a click 100 px right of and 200 px below the corner at zoom %d', (zoom, out) =>
    expect(clickPagePoint(110, 220, { left: 10, top: 20 }, zoom, 842)).toEqual(out));
});
