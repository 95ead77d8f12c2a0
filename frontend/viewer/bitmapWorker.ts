// Turns a page's raw RGBA pixels into a bitmap away from the page's thread and
// hands the bitmap back without a copy. It says "ready" first: the page hands
// pixels over only to a worker that is known to be able to answer.
interface Job {
  id: number;
  buffer: ArrayBuffer;
  offset: number;
  width: number;
  height: number;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (e) => {
  const { id, buffer, offset, width, height } = e.data;
  try {
    const pixels = new Uint8ClampedArray(buffer, offset, width * height * 4);
    const bitmap = await createImageBitmap(new ImageData(pixels, width, height));
    scope.postMessage({ id, bitmap }, [bitmap]);
  } catch (reason) {
    scope.postMessage({ id, error: reason instanceof Error ? reason.message : String(reason) });
  }
};

scope.postMessage({ ready: typeof createImageBitmap === 'function' && typeof ImageData === 'function' });
