import { describe, expect, it } from 'vitest';
import { backgroundColour, maskBox, samplePoints } from './canvasMask';

describe('canvas mask', () => {
  it('widens the target by 4 points and clamps it to the canvas', () => {
    expect(maskBox({ x: 100, y: 700, width: 50, height: 10 }, 612, 792, 1224, 1584)).toEqual({ x: 192, y: 156, width: 116, height: 36 });
    expect(maskBox({ x: -20, y: 780, width: 30, height: 20 }, 612, 792, 612, 792)).toEqual({ x: 0, y: 0, width: 14, height: 16 });
    expect(maskBox({ x: 0, y: 0, width: 1, height: 1 }, 0, 792, 612, 792)).toBeNull();
  });

  it('samples eight points outside the box, clamped', () => {
    const points = samplePoints({ x: 0, y: 10, width: 20, height: 10 }, 8, 100, 100);
    expect(points).toHaveLength(8);
    expect(points).toContainEqual([0, 2]);
    expect(points).toContainEqual([27, 27]);
  });

  it.each([
    [[[10, 20, 30, 255], [10, 20, 30, 255], [1, 1, 1, 255]], [10, 20, 30]],
    [[[0, 0, 0, 0], [5, 5, 5, 128]], [255, 255, 255]],
  ] as const)('most frequent opaque colour of %j', (samples, colour) => {
    expect(backgroundColour(samples as unknown as [number, number, number, number][])).toEqual(colour);
  });
});
