// What the viewer's bitmap worker does with a page picture, for the
// benchmark page: ask the core with the front end's own ipc.js (loaded here),
// decode the answer (into the last answer's buffer, once its bitmap is made),
// make the bitmap, hand it back.
'use strict';
importScripts('ipc.js');
let spare = null;
self.onmessage = async (e) => {
  const { pageIndex, scale } = e.data;
  const clock = () => performance.timeOrigin + performance.now();
  try {
    const asked = clock();
    const buffer = await self.__FOLIVANE_TRANSPORT__.request('render_page_raw', { pageIndex, scale }, null, (n) => (spare && spare.byteLength === n ? spare : null));
    spare = null;
    const answered = clock();
    const view = new DataView(buffer);
    const width = view.getUint32(0, true);
    const height = view.getUint32(4, true);
    const bitmap = await createImageBitmap(new ImageData(new Uint8ClampedArray(buffer, 8, width * height * 4), width, height));
    const made = clock();
    spare = buffer;
    self.postMessage({ bitmap, bytes: buffer.byteLength, asked, answered, made }, [bitmap]);
  } catch (err) {
    self.postMessage({ error: String(err) });
  }
};
