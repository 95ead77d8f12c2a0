// The layout of a raw page answer: width and height as little-endian 32-bit
// numbers, then the RGBA pixels. Kept apart so the bitmap worker can read
// answers without the rest of the engine.
export function decodeRawPage(answer: ArrayBuffer | Uint8Array): { width: number; height: number; pixels: Uint8ClampedArray } {
  const bytes = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
  if (bytes.byteLength < 8) throw new Error('render_page_raw: short response');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  const length = bytes.byteLength - 8;
  if (length !== width * height * 4) throw new Error('render_page_raw: pixel length mismatch');
  return { width, height, pixels: new Uint8ClampedArray(bytes.buffer, bytes.byteOffset + 8, length) };
}

// ipc.js's words for a request that never reached the core.
export const UNREACHABLE_REQUEST = /^IPC request for \S+ failed: /;

// The text of a failed request's reason, as ipc.js gives it or as an error.
export function requestErrorText(reason: unknown): string {
  return typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : JSON.stringify(reason);
}

// A raw page answer made into its bitmap, with a second of the same pixels
// when one is asked for (for the canvas that shows the page first).
export async function bitmapsOfRawPage(answer: unknown, withSpare: boolean): Promise<{ bitmap: ImageBitmap; spare: ImageBitmap | null }> {
  if (!(answer instanceof ArrayBuffer)) throw new Error('render_page_raw: the answer is not bytes');
  const { width, height, pixels } = decodeRawPage(answer);
  const image = new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height);
  const [bitmap, spare] = await Promise.all([createImageBitmap(image), withSpare ? createImageBitmap(image) : null]);
  return { bitmap, spare };
}
