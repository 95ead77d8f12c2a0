import { afterEach, describe, expect, it, vi } from 'vitest';
import { backgroundColour, drawMask, maskBox, samplePoints } from './canvasMask';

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

  describe('the cover', () => {
    const original = HTMLCanvasElement.prototype.getContext;
    afterEach(() => {
      HTMLCanvasElement.prototype.getContext = original;
    });

    it('lies over the text in shares of the canvas, in the colour around it, and leaves with its restore', () => {
      // Every pixel read around the box is an opaque light grey; the page canvas itself is never drawn on.
      const read = vi.fn((_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4).map((_, i) => (i % 4 === 3 ? 255 : 200)) }));
      const drawImage = vi.fn();
      HTMLCanvasElement.prototype.getContext = (() => ({ drawImage, getImageData: read })) as unknown as typeof original;
      const host = document.createElement('div');
      const canvas = document.createElement('canvas');
      canvas.width = 1224;
      canvas.height = 1584;
      host.append(canvas);
      const { restore, colour } = drawMask(canvas, { x: 100, y: 700, width: 50, height: 10 }, 612, 792)!;
      expect(colour).toBe('rgb(200,200,200)');
      const cover = host.querySelector<HTMLElement>('.page-text-mask')!;
      expect(cover.style.left).toBe(`${(192 / 1224) * 100}%`);
      expect(cover.style.top).toBe(`${(156 / 1584) * 100}%`);
      expect(cover.style.width).toBe(`${(116 / 1224) * 100}%`);
      expect(cover.style.background).toBe('rgb(200, 200, 200)');
      expect(drawImage.mock.calls[0][0]).toBe(canvas);
      restore();
      expect(host.querySelector('.page-text-mask')).toBeNull();
    });
  });
});
