// Puts a page bitmap on its canvas. Where the web view has the bitmap
// renderer context, the canvas shows the bitmap itself: no copy into a 2D
// canvas's own pixels, and the compositor takes the picture over in about
// half the time (a 2D canvas of a page at 4 device pixels per point costs
// 50-100 ms between the drawing and the frame, the bitmap renderer 35-55 ms).
// The canvas is handed a clone, which shares the pixels, because handing over
// a bitmap gives it up and the cache keeps its own. Elsewhere the bitmap is
// drawn into a 2D context.
import type { PageBitmap } from './bitmapSource';
import { takeSpare } from './bitmapDecoder';

type Renderer = { transferFromImageBitmap(bitmap: ImageBitmap | null): void };

const renderers = new WeakMap<HTMLCanvasElement, Renderer | null>();

// A canvas keeps the first kind of context it was asked for; the choice is
// written on it ("bitmaprenderer" or "2d") for those that read its pixels.
function rendererOf(canvas: HTMLCanvasElement): Renderer | null {
  if (renderers.has(canvas)) return renderers.get(canvas) ?? null;
  let renderer: Renderer | null = null;
  if (typeof createImageBitmap === 'function' && typeof ImageBitmap !== 'undefined') {
    try {
      renderer = canvas.getContext('bitmaprenderer') as unknown as Renderer | null;
    } catch {
      renderer = null;
    }
  }
  canvas.dataset.context = renderer ? 'bitmaprenderer' : '2d';
  renderers.set(canvas, renderer);
  return renderer;
}

// Calls `onPainted` once the bitmap is on the canvas: at once on a 2D
// canvas, after the clone is made on a bitmap renderer, and then only while
// `stillWanted` says so (else the clone is closed unused). A clone the web
// view refuses (a bitmap closed meanwhile) is told to `onFailed`.
export function paintPageCanvas(canvas: HTMLCanvasElement, bitmap: PageBitmap, stillWanted: () => boolean, onPainted: () => void, onFailed: (reason: string) => void): void {
  const renderer = rendererOf(canvas);
  // A second bitmap the worker made with this one is taken over at once:
  // a copy made here would come a task later, and on a busy page's thread
  // (a document's first page, with the editor's effects queued) tens of
  // milliseconds later.
  const spare = renderer && bitmap instanceof ImageBitmap ? takeSpare(bitmap) : null;
  if (renderer && spare) {
    canvas.width = spare.width;
    canvas.height = spare.height;
    renderer.transferFromImageBitmap(spare);
    onPainted();
    return;
  }
  if (renderer && bitmap instanceof ImageBitmap) {
    createImageBitmap(bitmap).then(
      (clone) => {
        if (!stillWanted()) {
          clone.close();
          return;
        }
        canvas.width = clone.width;
        canvas.height = clone.height;
        renderer.transferFromImageBitmap(clone);
        onPainted();
      },
      (reason: unknown) => {
        if (stillWanted()) onFailed(reason instanceof Error ? reason.message : String(reason));
      },
    );
    return;
  }
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d');
  if (ctx) {
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    // Setting the size above has cleared the canvas already (even to the
    // same size); a second clear of a large canvas costs tens of ms.
    ctx.drawImage(bitmap as unknown as CanvasImageSource, 0, 0);
  }
  onPainted();
}

// Gives back what a canvas shows once its page leaves the view: the bitmap a
// bitmap renderer holds and the canvas's own pixels. Left to the garbage
// collector, the pixels of every page passed stayed in the process until it
// ran, which a page heap of a few megabytes seldom asks for: reading a long
// document page by page grew by some megabytes a page.
export function releasePageCanvas(canvas: HTMLCanvasElement): void {
  renderers.get(canvas)?.transferFromImageBitmap(null);
  canvas.width = 0;
  canvas.height = 0;
}
