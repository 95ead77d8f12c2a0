// Runs the XFA host prelude once over the natives object, removes that
// object from the global scope (from here on only the prelude holds it) and
// publishes the three globals scripts use. The value of this program is the
// bridge, which the engine keeps in its "bridge" slot. The prelude's text
// replaces the marker below when the boot program is built.
(function (prelude) {
  "use strict";
  var bridge = prelude(globalThis.__xfa_host);
  delete globalThis.__xfa_host;
  globalThis.xfa = bridge.xfa;
  globalThis.app = bridge.app;
  globalThis.form = bridge.form;
  return bridge;
})(
/*@XFA_PRELUDE@*/
)
