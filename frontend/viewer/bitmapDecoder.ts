// Page bitmaps made on a worker. Making one from raw pixels copies and
// premultiplies tens of megabytes, tens of milliseconds on the thread that
// does it; receiving the pixels costs the thread that reads them as much
// again in a browser. So the worker asks the core for a page picture itself
// where it can (bitmapFromCore), and otherwise turns pixels the page hands it
// into a bitmap (bitmapFromPixels), so scrolling and drawing go on meanwhile.
// Until the worker has said it is ready, and for good once it failed, the
// page's own thread does the work: pixels are handed over (and with them
// given up) only to a worker that has shown it can answer.
import { bridgeToken, nativeIpc, workerRequestsPassThePage } from '../engine/ipc';
import { sessionArgs } from '../engine/nativeDocument';
import { bitmapsOfRawPage, requestErrorText, UNREACHABLE_REQUEST } from '../engine/rawPage';

type Answer =
  | { ready: boolean; fetches?: boolean }
  | { id: number; bitmap: ImageBitmap; spare?: ImageBitmap }
  | { id: number; error: string; unreachable?: boolean };

// A page picture the worker could not ask the core for: the page's own
// route may still reach it.
export class CoreUnreachable extends Error {}

interface Pending {
  resolve(bitmap: ImageBitmap): void;
  reject(reason: Error): void;
}

// A second bitmap of a picture's pixels, made beside it on the worker for
// the canvas that shows it first (see takeSpare).
const spares = new WeakMap<ImageBitmap, ImageBitmap>();

// The second bitmap made with this one, given up to the caller (once): a
// canvas can take it over at once, where a copy of the cached bitmap would
// be made in a later task, behind whatever the page's thread has queued.
export function takeSpare(bitmap: ImageBitmap): ImageBitmap | null {
  const spare = spares.get(bitmap) ?? null;
  spares.delete(bitmap);
  return spare;
}

let worker: Worker | null = null;
let ready = false;
let fetches = false;
let unusable = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function giveUp(reason: string) {
  unusable = true;
  ready = false;
  fetches = false;
  worker?.terminate();
  worker = null;
  const lost = [...pending.values()];
  pending.clear();
  // A page picture asked of it is then asked for on the page's own route.
  for (const job of lost) job.reject(new CoreUnreachable(reason));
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
      if (answer.ready) {
        ready = true;
        fetches = answer.fetches === true;
      } else giveUp('the bitmap worker cannot make bitmaps');
      return;
    }
    const job = pending.get(answer.id);
    if (!job) return;
    pending.delete(answer.id);
    if ('bitmap' in answer) {
      if (answer.spare) spares.set(answer.bitmap, answer.spare);
      job.resolve(answer.bitmap);
    }
    else job.reject(answer.unreachable ? new CoreUnreachable(answer.error) : new Error(answer.error));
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

// The page's picture at `scale`, asked for and made into a bitmap by the
// worker; none when the worker cannot do that (it failed, said it cannot
// fetch, or there is no bridge to the core), and the caller takes the page's
// own route. A worker that has not said yet whether it can is asked all the
// same: nothing is given up by asking, a worker that cannot answers
// "unreachable", and its "ready" would reach this thread only after the
// editor's first render, the long task in which the first page is asked for.
// Rejects with CoreUnreachable when the request did not reach the core, else
// with the core's refusal.
// `session` names the document's tab (see sessionArgs); with `spare` the
// worker makes a second bitmap for the canvas too (see takeSpare).
export function bitmapFromCore(pageIndex: number, scale: number, session?: number, spare = false): Promise<ImageBitmap> | null {
  startWorker();
  if (!worker || (ready && !fetches)) return null;
  const token = bridgeToken();
  if (token === undefined) return null;
  const render = { pageIndex, scale, ...sessionArgs(session) };
  const ipc = nativeIpc();
  if (spare && ipc && workerRequestsPassThePage()) return openingPageHere(ipc, render);
  const id = nextId++;
  const answer = new Promise<ImageBitmap>((resolve, reject) => pending.set(id, { resolve, reject }));
  worker.postMessage({ id, render, token, ...(spare ? { spare } : {}) });
  return answer;
}

// Inside the window a worker's request leaves only when the page's thread
// lets it through, and its answer reaches the worker, and the bitmap the page,
// only through that thread again. A document's opening page is asked for
// while that thread renders the editor: the request waited for the editor's
// render and its first frame (60-120 ms) before it reached the core, and the
// bitmap, made on the worker, came back behind the editor's effects. Asked
// for and made here, the request leaves at once and the bitmap is ready in
// the task that reads the answer (its body still encoded: tens of kilobytes
// for most pages).
async function openingPageHere(ipc: NonNullable<ReturnType<typeof nativeIpc>>, render: Record<string, unknown>): Promise<ImageBitmap> {
  let answer: unknown;
  try {
    answer = await ipc.invoke('render_page_raw', render);
  } catch (reason) {
    const error = requestErrorText(reason);
    throw UNREACHABLE_REQUEST.test(error) ? new CoreUnreachable(error) : new Error(error);
  }
  const { bitmap, spare } = await bitmapsOfRawPage(answer, true);
  // The second for the canvas that shows it first (see takeSpare).
  spares.set(bitmap, spare!);
  return bitmap;
}

// Started with the viewer inside the host, so that it is ready, and fetching,
// by the time the first page picture is asked for.
if (nativeIpc()) startWorker();
