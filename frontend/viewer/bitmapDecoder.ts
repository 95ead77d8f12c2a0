// Raw page pixels into a bitmap. Making one copies and premultiplies tens of
// megabytes, tens of milliseconds on the thread that does it; a worker does it
// where the web view lets one make bitmaps, so scrolling and drawing go on
// meanwhile. Until the worker has said it is ready, and for good once it
// failed, the page's own thread makes them: pixels are handed over (and with
// them given up) only to a worker that has shown it can answer.
type Answer = { ready: boolean } | { id: number; bitmap: ImageBitmap } | { id: number; error: string };

interface Pending {
  resolve(bitmap: ImageBitmap): void;
  reject(reason: Error): void;
}

let worker: Worker | null = null;
let ready = false;
let unusable = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function giveUp(reason: string) {
  unusable = true;
  ready = false;
  worker?.terminate();
  worker = null;
  const lost = [...pending.values()];
  pending.clear();
  for (const job of lost) job.reject(new Error(reason));
}

function startWorker() {
  if (worker || unusable) return;
  if (typeof Worker === 'undefined' || typeof createImageBitmap !== 'function') {
    unusable = true;
    return;
  }
  try {
    worker = new Worker(new URL('./bitmapWorker.ts', import.meta.url));
  } catch {
    unusable = true;
    return;
  }
  worker.onmessage = (e: MessageEvent<Answer>) => {
    const answer = e.data;
    if ('ready' in answer) {
      if (answer.ready) ready = true;
      else giveUp('the bitmap worker cannot make bitmaps');
      return;
    }
    const job = pending.get(answer.id);
    if (!job) return;
    pending.delete(answer.id);
    if ('bitmap' in answer) job.resolve(answer.bitmap);
    else job.reject(new Error(answer.error));
  };
  worker.onerror = () => giveUp('the bitmap worker stopped');
}

async function onThisThread(pixels: Uint8ClampedArray, width: number, height: number): Promise<ImageBitmap> {
  return createImageBitmap(new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height));
}

// The pixels' buffer is given up when the worker takes them: the caller must
// not read them afterwards.
export function bitmapFromPixels(pixels: Uint8ClampedArray, width: number, height: number): Promise<ImageBitmap> {
  startWorker();
  const buffer = pixels.buffer;
  if (!ready || !worker || !(buffer instanceof ArrayBuffer)) return onThisThread(pixels, width, height);
  const id = nextId++;
  const answer = new Promise<ImageBitmap>((resolve, reject) => pending.set(id, { resolve, reject }));
  worker.postMessage({ id, buffer, offset: pixels.byteOffset, width, height }, [buffer]);
  return answer;
}
