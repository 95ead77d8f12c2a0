// Tells the native start-up watchdog that this web view is alive. A file of
// its own because the page's security policy refuses inline scripts. A timer
// stops when the web view is suspended, so silence means a dead view, while a
// slow machine keeps beating and keeps its window.
(function () {
  'use strict';
  var ipc = window.__FOLIVANE_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return;
  function beat() {
    try {
      var pending = ipc.invoke('frontend_heartbeat', {});
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    } catch (_) {
      // A throwing bridge is no reason to stop beating.
    }
  }
  beat();
  var timer = window.setInterval(beat, 2000);
  window.__folivaneStopHeartbeat = function () {
    window.clearInterval(timer);
  };
})();
