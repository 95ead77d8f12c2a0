// Page pictures from the core to an ImageBitmap in the window, for the file
// given on the command line (taken with take_pending_opens):
//   - render_page_raw through the front end's own `invoke` (ipc.js), which
//     decodes an answer marked X-Folivane-Encoding (runs or deflate), and the
//     bitmap made on the page's thread;
//   - the same asked for and made into a bitmap on a worker (worker.js, with
//     the same ipc.js), as the viewer does;
//   - the same request by hand, timed at every step the page can see: the
//     answer's headers, its first body bytes, the body's end, the inflated
//     bytes and the bitmap;
//   - render_page (Base64 PNG) as the second reference.
// raw_answers.sh writes the settings into window.RAW_BENCH. Each result goes
// to Folivane.log as "frontend: rawbench {...}"; with trace on every timed request also logs "rawtrace {...}" with its steps on
// the wall clock (milliseconds since the Unix epoch), which timeline.mjs lines
// up with the host's FOLIVANE_HOP_TRACE lines.
'use strict';
(async function () {
  const out = document.getElementById('out');
  const settings = window.RAW_BENCH || {};
  const ipc = window.__FOLIVANE_IPC__;
  async function post(name, payload) {
    return fetch('folivane://app/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Folivane-Accept-Encoding': 'runs, deflate' },
      body: JSON.stringify(payload === undefined ? {} : payload),
      cache: 'no-store',
    });
  }
  async function invoke(name, payload) {
    const r = await post(name, payload);
    const value = await r.json();
    if (r.status !== 200) throw new Error(name + ': ' + JSON.stringify(value));
    return value;
  }
  const log = (message) => invoke('frontend_log', { message }).catch(() => {});
  if (!ipc) throw new Error('ipc.js did not define the IPC object');
  await invoke('frontend_ready');
  const [path] = await invoke('take_pending_opens');
  const info = await invoke('open_pdf', { path });
  const pages = Math.min(info.pageCount ?? info.page_count ?? 3, Number(settings.pages || 3));
  const scale = Number(settings.scale || 2);
  const trace = Boolean(settings.trace);
  const rounds = 5;
  const clock = () => performance.timeOrigin + performance.now();

  async function bitmapOf(buffer) {
    const view = new DataView(buffer);
    const width = view.getUint32(0, true), height = view.getUint32(4, true);
    const pixels = new Uint8ClampedArray(buffer, 8, width * height * 4);
    return createImageBitmap(new ImageData(pixels, width, height));
  }

  // The viewer's worker: request, decoding and bitmap off the page's thread.
  const worker = new Worker('worker.js');
  function workerOnce(pageIndex) {
    const t0 = performance.now();
    return new Promise((resolve, reject) => {
      worker.onmessage = (e) => {
        if (e.data.error) return reject(new Error(e.data.error));
        const t1 = performance.now();
        e.data.bitmap.close();
        // The worker's own steps on the shared wall clock: the message to it,
        // the request and decoding there, the bitmap there, its way back.
        const start = performance.timeOrigin + t0;
        const back = performance.timeOrigin + t1;
        resolve({
          total: t1 - t0,
          bytes: e.data.bytes,
          to: e.data.asked - start,
          answer: e.data.answered - e.data.asked,
          bitmap: e.data.made - e.data.answered,
          back: back - e.data.made,
        });
      };
      worker.postMessage({ pageIndex, scale });
    });
  }

  // ipc.js's invoke, then the bitmap on the page's thread.
  async function ipcOnce(pageIndex) {
    const t0 = performance.now();
    const buffer = await ipc.invoke('render_page_raw', { pageIndex, scale });
    const bitmap = await bitmapOf(buffer);
    const t1 = performance.now();
    bitmap.close();
    return { total: t1 - t0, bytes: buffer.byteLength };
  }

  // The same by hand, each step the page can see on the wall clock.
  async function timedOnce(pageIndex) {
    const m = { page: pageIndex, chunks: 0 };
    m.invoke = clock();
    const r = await post('render_page_raw', { pageIndex, scale });
    m.headers = clock();
    m.encoding = r.headers.get('X-Folivane-Encoding') || 'identity';
    m.deflated = m.encoding !== 'identity';
    m.wire_bytes = 0;
    const wire = [];
    const spy = new TransformStream({
      transform(chunk, controller) {
        if (m.chunks++ === 0) m.first_byte = clock();
        m.wire_bytes += chunk.byteLength;
        if (trace) wire.push(chunk.slice());
        controller.enqueue(chunk);
      },
      flush() {
        m.body_end = clock();
      },
    });
    const stream = r.body.pipeThrough(spy);
    // The front end's own reader of the transport's encodings.
    const reader = window.__FOLIVANE_TRANSPORT__;
    const buffer = await reader.readBody('render_page_raw', new Response(stream, { headers: r.headers }));
    m.inflated = clock();
    const bitmap = await bitmapOf(buffer);
    m.bitmap = clock();
    bitmap.close();
    m.bytes = buffer.byteLength;
    if (trace && m.deflated) {
      // The page's decoding alone: the same encoded bytes, in the same
      // chunks, from memory.
      const t = performance.now();
      const again = new ReadableStream({
        start(c) {
          wire.forEach((chunk) => c.enqueue(chunk));
          c.close();
        },
      });
      await reader.readBody('render_page_raw', new Response(again, { headers: r.headers }));
      m.inflate_from_memory_ms = performance.now() - t;
    }
    if (trace) await log('rawtrace ' + JSON.stringify(m));
    return {
      total: m.bitmap - m.invoke,
      headers: m.headers - m.invoke,
      body: m.inflated - m.headers,
      bitmap: m.bitmap - m.inflated,
      bytes: m.bytes,
      encoding: m.encoding,
      wire_bytes: m.wire_bytes,
    };
  }

  async function pngOnce(pageIndex) {
    const t0 = performance.now();
    const page = await invoke('render_page', { pageIndex, scale });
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
    await ipcOnce(p); // warm: fonts and images of the page decoded once
    await workerOnce(p);
    const viaIpc = [], viaWorker = [], timed = [], png = [];
    for (let i = 0; i < rounds; i++) {
      viaIpc.push(await ipcOnce(p));
      viaWorker.push(await workerOnce(p));
      timed.push(await timedOnce(p));
      png.push(await pngOnce(p));
    }
    const result = {
      page: p,
      scale,
      bytes: viaIpc[0].bytes,
      encoding: timed[0].encoding,
      wire_bytes: timed[0].wire_bytes,
      ipc_total_ms: fix(median(viaIpc.map((x) => x.total))),
      worker_total_ms: fix(median(viaWorker.map((x) => x.total))),
      worker_steps_ms: ['to', 'answer', 'bitmap', 'back'].map((k) => fix(median(viaWorker.map((x) => x[k])))),
      raw_total_ms: fix(median(timed.map((x) => x.total))),
      raw_headers_ms: fix(median(timed.map((x) => x.headers))),
      raw_body_ms: fix(median(timed.map((x) => x.body))),
      raw_bitmap_ms: fix(median(timed.map((x) => x.bitmap))),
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
