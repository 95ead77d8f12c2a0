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
