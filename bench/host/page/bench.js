// Round trips and raw throughput from the page, over whichever transport
// loaded it; the figures go to window.__bench and to the test program's note.
'use strict';
(async function () {
  const http = location.protocol === 'http:';
  const base = http ? location.origin : 'folivane://app';
  const token = http ? new URLSearchParams(location.hash.slice(1)).get('token') || '' : '';
  async function invoke(name, payload) {
    const headers = { 'Content-Type': 'application/json' };
    if (http) headers['X-Folivane-Token'] = token;
    const r = await fetch(base + '/invoke/' + name, { method: 'POST', headers, body: JSON.stringify(payload) });
    if (r.status !== 200) throw new Error(name + ' ' + r.status);
    // No encoding is named, so raw answers come as they are.
    if (!(r.headers.get('Content-Type') || '').startsWith('application/octet-stream')) return r.json();
    return r.arrayBuffer();
  }
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const bench = { transport: http ? 'http' : 'scheme' };
  for (let i = 0; i < 20; i++) await invoke('test_echo', { i });  // warm
  const trips = [];
  for (let i = 0; i < 300; i++) {
    const t = performance.now();
    await invoke('test_echo', { i });
    trips.push(performance.now() - t);
  }
  bench.roundTripMedianMs = +median(trips).toFixed(3);
  const size = 8 * 1024 * 1024;
  await invoke('test_raw', { size });  // warm (the bytes are made once)
  const rates = [];
  for (let i = 0; i < 7; i++) {
    const t = performance.now();
    const b = await invoke('test_raw', { size });
    const s = (performance.now() - t) / 1000;
    if (b.byteLength !== size) throw new Error('short raw answer');
    rates.push(size / s / 1e6);
  }
  bench.raw8MiBMedianMBps = +median(rates).toFixed(1);
  window.__bench = bench;
  document.getElementById('out').textContent = JSON.stringify(bench, null, 2);
  invoke('test_note', { bench }).catch(() => {});
})().catch((e) => {
  document.getElementById('out').textContent = String(e);
  window.__bench = { error: String(e) };
});
