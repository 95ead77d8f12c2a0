// Runs first in every XFA script engine, as strict global code: the host
// capabilities a form script could look for are taken away, and the clock
// and the random source no longer leak anything. Assignments go through
// globalThis, because a bare assignment to an undeclared global throws in
// strict code and would stop the boot.
"use strict";
globalThis.fetch = undefined;
globalThis.XMLHttpRequest = undefined;
globalThis.WebSocket = undefined;
globalThis.process = undefined;
globalThis.require = undefined;
globalThis.Deno = undefined;
globalThis.Bun = undefined;
Date.now = function () {
  return 0;
};
Math.random = undefined;
