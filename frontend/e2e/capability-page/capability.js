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
