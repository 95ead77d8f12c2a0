// AcroForm prelude, part 1: the host capabilities a form script must never
// reach answer with a deny error, and the small `xfa` object reads and
// writes field values by name.
(function () {
  "use strict";
  var G = globalThis;
  var S = String;
  var TE = TypeError;
  var P = Proxy;
  var freeze = Object.freeze;
  var define = Object.defineProperty;
  var create = Object.create;
  var getRaw = G.__xfaGetRaw;
  var setRaw = G.__xfaSetRaw;
  var newText = G.__xfaEventNewText;

  function deny(what) {
    throw new TE("__XFA_SANDBOX_DENY__:" + what);
  }

  G.require = function require(m) {
    deny("require(" + S(m) + ")");
  };
  G.fetch = function fetch(url) {
    deny("fetch(" + S(url) + ")");
  };
  G.XMLHttpRequest = function XMLHttpRequest() {
    deny("XMLHttpRequest");
  };
  G.process = new P(create(null), {
    __proto__: null,
    get: function (target, name) {
      deny("process." + S(name));
    },
    has: function () {
      return true;
    },
  });

  // Every field object is made afresh, with its accessor as an own
  // property, so nothing a script puts on Object.prototype stands in for it.
  var form = new P(create(null), {
    __proto__: null,
    get: function (target, name) {
      if (typeof name !== "string") return undefined;
      var field = {};
      define(field, "rawValue", {
        __proto__: null,
        enumerable: true,
        get: function () {
          return getRaw(name);
        },
        set: function (v) {
          setRaw(name, S(v));
        },
      });
      return field;
    },
  });
  var event = {};
  define(event, "newText", {
    __proto__: null,
    enumerable: true,
    get: function () {
      return newText();
    },
  });
  freeze(event);
  var xfa = { form: form, event: event };
  freeze(xfa);
  G.xfa = xfa;
})();
