import { afterEach, describe, expect, it, vi } from 'vitest';

// The second bitmaps the worker made beside a picture, by picture.
const spares = vi.hoisted(() => new Map<unknown, unknown>());
vi.mock('./bitmapDecoder', () => ({
  takeSpare: (bitmap: unknown) => {
    const spare = spares.get(bitmap) ?? null;
    spares.delete(bitmap);
    return spare;
  },
}));
const { paintPageCanvas } = await import('./pageCanvas');

// Stand-ins for the web view's bitmaps: a clone is another object of the same size.
class FakeBitmap {
  closed = false;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  close() {
    this.closed = true;
  }
}

function canvasWith(renderer: { transferFromImageBitmap: ReturnType<typeof vi.fn> } | null) {
  const drawImage = vi.fn();
  const canvas = document.createElement('canvas');
  canvas.getContext = ((kind: string) => (kind === 'bitmaprenderer' ? renderer : { drawImage })) as unknown as typeof canvas.getContext;
  return { canvas, drawImage };
}

describe('painting a page canvas', () => {
  afterEach(() => vi.unstubAllGlobals());
  const clones: FakeBitmap[] = [];
  const stubBitmaps = () => {
    clones.length = 0;
    vi.stubGlobal('ImageBitmap', FakeBitmap);
    vi.stubGlobal(
      'createImageBitmap',
      vi.fn(async (b: FakeBitmap) => {
        const clone = new FakeBitmap(b.width, b.height);
        clones.push(clone);
        return clone;
      }),
    );
  };

  it.each([
    { name: 'hands the bitmap renderer a clone and keeps the cached bitmap open', wanted: true, transferred: 1, painted: 1, cloneClosed: false },
    { name: 'closes the clone unused when the drawing is no longer wanted', wanted: false, transferred: 0, painted: 0, cloneClosed: true },
  ])('$name', async ({ wanted, transferred, painted, cloneClosed }) => {
    stubBitmaps();
    const renderer = { transferFromImageBitmap: vi.fn() };
    const { canvas, drawImage } = canvasWith(renderer);
    const bitmap = new FakeBitmap(120, 240);
    const onPainted = vi.fn();
    paintPageCanvas(canvas, bitmap as unknown as ImageBitmap, () => wanted, onPainted, () => undefined);
    expect(onPainted).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(clones).toHaveLength(1));
    await Promise.resolve();
    expect(renderer.transferFromImageBitmap).toHaveBeenCalledTimes(transferred);
    if (transferred) expect(renderer.transferFromImageBitmap.mock.calls[0][0]).toBe(clones[0]);
    expect(onPainted).toHaveBeenCalledTimes(painted);
    expect(clones[0].closed).toBe(cloneClosed);
    expect(bitmap.closed).toBe(false);
    expect(drawImage).not.toHaveBeenCalled();
    expect(canvas.dataset.context).toBe('bitmaprenderer');
    if (painted) expect([canvas.width, canvas.height]).toEqual([120, 240]);
  });

  it('takes a second bitmap made with the picture over at once, and copies the picture the next time', async () => {
    stubBitmaps();
    const renderer = { transferFromImageBitmap: vi.fn() };
    const { canvas } = canvasWith(renderer);
    const bitmap = new FakeBitmap(50, 70);
    const spare = new FakeBitmap(50, 70);
    spares.set(bitmap, spare);
    const onPainted = vi.fn();
    paintPageCanvas(canvas, bitmap as unknown as ImageBitmap, () => true, onPainted, () => undefined);
    expect(onPainted).toHaveBeenCalledTimes(1);
    expect(renderer.transferFromImageBitmap).toHaveBeenCalledWith(spare);
    expect(clones).toHaveLength(0);
    expect(bitmap.closed).toBe(false);
    expect([canvas.width, canvas.height]).toEqual([50, 70]);
    paintPageCanvas(canvas, bitmap as unknown as ImageBitmap, () => true, onPainted, () => undefined);
    await vi.waitFor(() => expect(onPainted).toHaveBeenCalledTimes(2));
    expect(clones).toHaveLength(1);
    expect(renderer.transferFromImageBitmap.mock.calls[1][0]).toBe(clones[0]);
  });

  it('draws into a 2D context, at once, where there is no bitmap renderer', () => {
    stubBitmaps();
    const { canvas, drawImage } = canvasWith(null);
    const bitmap = new FakeBitmap(80, 60);
    const onPainted = vi.fn();
    paintPageCanvas(canvas, bitmap as unknown as ImageBitmap, () => true, onPainted, () => undefined);
    expect(onPainted).toHaveBeenCalledTimes(1);
    expect(drawImage).toHaveBeenCalledWith(bitmap, 0, 0);
    expect([canvas.width, canvas.height, canvas.dataset.context]).toEqual([80, 60, '2d']);
    expect(clones).toHaveLength(0);
  });

  it('tells a clone the web view refuses, and draws nothing', async () => {
    stubBitmaps();
    vi.stubGlobal('createImageBitmap', vi.fn(async () => Promise.reject(new Error('The image source is detached'))));
    const renderer = { transferFromImageBitmap: vi.fn() };
    const { canvas } = canvasWith(renderer);
    const onPainted = vi.fn();
    const onFailed = vi.fn();
    paintPageCanvas(canvas, new FakeBitmap(10, 10) as unknown as ImageBitmap, () => true, onPainted, onFailed);
    await vi.waitFor(() => expect(onFailed).toHaveBeenCalledWith('The image source is detached'));
    expect(onPainted).not.toHaveBeenCalled();
    expect(renderer.transferFromImageBitmap).not.toHaveBeenCalled();
  });
});
