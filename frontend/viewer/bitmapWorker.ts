// Makes page bitmaps away from the page's thread and hands them back without
// a copy: from raw RGBA pixels the page sends, or from a page picture it asks
// the core for itself, so the picture's bytes (tens of megabytes in a
// browser, which gathers a body on the thread that reads it) are read,
// decoded and turned into a bitmap here and never reach the page's thread.
// The request and the transport's decoding are the page's own (ipc.js, loaded
// here). It says "ready" first, and whether it can ask the core: the page
// hands work over only to a worker that is known to be able to answer.
import { bitmapsOfRawPage, requestErrorText, UNREACHABLE_REQUEST } from '../engine/rawPage';
import { AnswerSpares } from './answerSpares';

interface PixelsJob {
  id: number;
  buffer: ArrayBuffer;
  offset: number;
  width: number;
  height: number;
}
interface RenderJob {
  id: number;
  // The core's arguments, the document's tab among them.
  render: { pageIndex: number; scale: number; sessionId?: number };
  // The loopback bridge's token; none inside the window.
  token: string | null;
  // A second bitmap of the same pixels for the canvas, so the page can put
  // the picture on screen the moment it arrives (the cache keeps the first).
  spare?: boolean;
}

interface Transport {
  request(name: string, args: unknown, token: string | null, bufferFor?: (length: number) => ArrayBuffer | null): Promise<unknown>;
}

// Answer buffers kept for the next picture of the same size (see answerSpares).
const spares = new AnswerSpares();
const spareFor = (length: number) => spares.take(length);

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<PixelsJob | RenderJob>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  importScripts?(url: string): void;
  __FOLIVANE_TRANSPORT__?: Transport;
};

async function bitmapOf(pixels: Uint8ClampedArray, width: number, height: number): Promise<ImageBitmap> {
  return createImageBitmap(new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height));
}

async function render(job: RenderJob, transport: Transport) {
  let answer: unknown;
  try {
    answer = await transport.request('render_page_raw', job.render, job.token, spareFor);
  } catch (reason) {
    const error = requestErrorText(reason);
    scope.postMessage({ id: job.id, error, unreachable: UNREACHABLE_REQUEST.test(error) });
    return;
  }
  try {
    const { bitmap, spare } = await bitmapsOfRawPage(answer, Boolean(job.spare));
    spares.keep(answer as ArrayBuffer);
    if (spare) scope.postMessage({ id: job.id, bitmap, spare }, [bitmap, spare]);
    else scope.postMessage({ id: job.id, bitmap }, [bitmap]);
  } catch (reason) {
    scope.postMessage({ id: job.id, error: reason instanceof Error ? reason.message : String(reason), unreachable: false });
  }
}

let transport: Transport | undefined;
try {
  scope.importScripts?.('/ipc.js');
  transport = scope.__FOLIVANE_TRANSPORT__;
} catch {
  transport = undefined;
}

scope.onmessage = async (e) => {
  const job = e.data;
  if ('render' in job) {
    // A job can come before this worker has said what it can do.
    if (transport && canMake) await render(job, transport);
    else scope.postMessage({ id: job.id, error: 'the bitmap worker cannot reach the core', unreachable: true });
    return;
  }
  const { id, buffer, offset, width, height } = job;
  try {
    const bitmap = await bitmapOf(new Uint8ClampedArray(buffer, offset, width * height * 4), width, height);
    scope.postMessage({ id, bitmap }, [bitmap]);
  } catch (reason) {
    scope.postMessage({ id, error: reason instanceof Error ? reason.message : String(reason) });
  }
};

const canMake = typeof createImageBitmap === 'function' && typeof ImageData === 'function';
scope.postMessage({ ready: canMake, fetches: canMake && transport !== undefined });
