// Page pictures from the core to an ImageBitmap in the window, for the file
// given on the command line (taken with take_pending_opens): render_page_raw
// as the host sends it (raw, or deflated with X-Folivane-Encoding, inflated
// here as ipc.js does) and render_page (Base64 PNG) as the second reference.
// Each result goes to Folivane.log as "frontend: rawbench {...}".
'use strict';
(async function () {
  const out = document.getElementById('out');
  async function post(name, payload) {
    return fetch('folivane://app/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload === undefined ? {} : payload),
    });
  }
  async function invoke(name, payload) {
    const r = await post(name, payload);
    const value = await r.json();
    if (r.status !== 200) throw new Error(name + ': ' + JSON.stringify(value));
    return value;
  }
  const log = (message) => invoke('frontend_log', { message }).catch(() => {});
  await invoke('frontend_ready');
  const [path] = await invoke('take_pending_opens');
  const info = await invoke('open_pdf', { path });
  const pages = Math.min(info.pageCount ?? info.page_count ?? 3, Number(new URLSearchParams(location.search).get('pages') || 3));
  const rounds = 5;

  async function rawOnce(pageIndex) {
    const t0 = performance.now();
    const r = await post('render_page_raw', { pageIndex, scale: 2 });
    const t1 = performance.now();  // headers: the render (and compression) done
    const deflated = (r.headers.get('X-Folivane-Encoding') || '') === 'deflate';
    const buffer = deflated
      ? await new Response(r.body.pipeThrough(new DecompressionStream('deflate'))).arrayBuffer()
      : await r.arrayBuffer();
    const t2 = performance.now();
    const view = new DataView(buffer);
    const width = view.getUint32(0, true), height = view.getUint32(4, true);
    const pixels = new Uint8ClampedArray(buffer, 8, width * height * 4);
    const bitmap = await createImageBitmap(new ImageData(pixels, width, height));
    const t3 = performance.now();
    bitmap.close();
    return { total: t3 - t0, headers: t1 - t0, body: t2 - t1, bitmap: t3 - t2, bytes: buffer.byteLength, deflated };
  }
  async function pngOnce(pageIndex) {
    const t0 = performance.now();
    const page = await invoke('render_page', { pageIndex, scale: 2 });
    const t1 = performance.now();
    const bytes = Uint8Array.from(atob(page.data_base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const t2 = performance.now();
    bitmap.close();
    return { total: t2 - t0, answer: t1 - t0, decode: t2 - t1 };
  }
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const fix = (x) => Math.round(x * 10) / 10;
  for (let p = 0; p < pages; p++) {
    await rawOnce(p);  // warm: fonts and images of the page decoded once
    const raw = [], png = [];
    for (let i = 0; i < rounds; i++) {
      raw.push(await rawOnce(p));
      png.push(await pngOnce(p));
    }
    const result = {
      page: p,
      bytes: raw[0].bytes,
      deflated: raw[0].deflated,
      raw_total_ms: fix(median(raw.map((x) => x.total))),
      raw_headers_ms: fix(median(raw.map((x) => x.headers))),
      raw_body_ms: fix(median(raw.map((x) => x.body))),
      raw_bitmap_ms: fix(median(raw.map((x) => x.bitmap))),
      png_total_ms: fix(median(png.map((x) => x.total))),
      png_answer_ms: fix(median(png.map((x) => x.answer))),
      png_decode_ms: fix(median(png.map((x) => x.decode))),
    };
    out.textContent += '\n' + JSON.stringify(result);
    await log('rawbench ' + JSON.stringify(result));
  }
  await log('rawbench done');
})().catch((e) => {
  document.getElementById('out').textContent = String(e && e.stack ? e.stack : e);
  fetch('folivane://app/invoke/frontend_log', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ message: 'rawbench failed: ' + String(e) }) });
});
