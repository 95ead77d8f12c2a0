(function () {
  "use strict";
  var n = globalThis.__xfa_native;
  globalThis.__xfaGetRaw = n.__xfaGetRaw;
  globalThis.__xfaSetRaw = n.__xfaSetRaw;
  globalThis.__xfaEventNewText = n.__xfaEventNewText;
  globalThis.__xfaHasField = n.__xfaHasField;
  delete globalThis.__xfa_native;
})();
