// Calls plug-in commands from a page in the window and sends what happened to
// the report origin, where the window test reads it. The test drives the
// native dialog this opens.
(function () {
  'use strict';
  var ipc = window.__FOLIVANE_IPC__;
  function settle(p) {
    return p.then(function (v) { return { ok: v }; }, function (e) { return { err: e }; });
  }
  async function send(config, path, body) {
    await fetch(config.reportOrigin + path, { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'text/plain' } });
  }
  async function run() {
    var config = await fetch('/host-config.json').then(function (r) { return r.json(); });
    var out = { transport: ipc && ipc.transport };
    // Asset answers over the window's scheme, the same table the bridge test
    // runs over HTTP.
    var entry = await fetch('/').then(function (r) { return r.text(); });
    out.assets = {};
    for (const path of ['/', '/no/such/page', '/capability.js/', '/ipc%2Ejs', '/%zz', '/host-config.json']) {
      var r = await fetch(path);
      var body = await r.text();
      out.assets[path] = {
        status: r.status,
        type: (r.headers.get('Content-Type') || '').split(';')[0],
        csp: r.headers.has('Content-Security-Policy'),
        cors: r.headers.has('Access-Control-Allow-Origin'),
        entry: body === entry,
      };
    }
    out.title = await settle(ipc.invoke('plugin:window|set_title', { value: 'Capability check 7' }));
    out.read = await settle(ipc.invoke('plugin:fs|read_file', { path: '/etc/hostname' }));
    out.size = await settle(ipc.invoke('plugin:window|set_size', { width: 10, height: 10 }));
    await send(config, '/stage', { stage: 'dialog' });
    out.open = await settle(ipc.invoke('plugin:dialog|open', { title: 'Open PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }] }));
    await send(config, '/results', out);
    // Hand an e-mail to the desktop; the page must stay.
    window.__stillHere = 'yes';
    window.location.href = 'mailto:someone@example.org?subject=Folivane%20check';
    setTimeout(function () {
      send(config, '/after-mailto', { stillHere: window.__stillHere, href: window.location.href });
    }, 1500);
  }
  run();
})();
