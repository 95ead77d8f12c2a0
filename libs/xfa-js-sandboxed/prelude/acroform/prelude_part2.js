// AcroForm prelude, part 2: getField, the AF calculation and format helpers,
// and the two entry points the runtime calls around every event script.
//
// Scripts share this global object, so everything here is captured at boot:
// the host natives, the built-ins the helpers call (uncurried, so a script
// that rewrites String.prototype or Function.prototype.call changes nothing
// here), and descriptors without a prototype (so properties a script adds to
// Object.prototype cannot turn them into something else). Values a script can
// reshape (`event`, its `rc` and `value`) are read as own data properties.
(function () {
  "use strict";
  var G = globalThis;
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var S = String;
  var N = Number;
  var E = Error;
  var TE = TypeError;
  var parseInt_ = parseInt;
  var define = Object.defineProperty;
  var hasOwn = uncurry(Object.prototype.hasOwnProperty);
  var trim = uncurry(S.prototype.trim);
  var split = uncurry(S.prototype.split);
  var replace = uncurry(S.prototype.replace);
  var indexOf = uncurry(S.prototype.indexOf);
  var lastIndexOf = uncurry(S.prototype.lastIndexOf);
  var toUpperCase = uncurry(S.prototype.toUpperCase);
  var slice = uncurry(S.prototype.slice);
  var regexpTest = uncurry(RegExp.prototype.test);
  var toFixed = uncurry(N.prototype.toFixed);
  var toPrecision = uncurry(N.prototype.toPrecision);
  var push = uncurry(Array.prototype.push);
  var getRaw = G.__xfaGetRaw;
  var setRaw = G.__xfaSetRaw;
  var hasField = G.__xfaHasField;
  var newText = G.__xfaEventNewText;

  var NOT_KEPT = /[^0-9.,+\-]/g;
  var ALL_COMMAS = /,/g;
  var ALL_DOTS = /\./g;
  var NUMBER_SHAPE = /^[+-]?(\d+\.?\d*|\.\d+)$/;

  // An own property's value, undefined when the object has no such own
  // property: what Object.prototype holds never answers for it.
  function ownValue(object, key) {
    if (object === null || (typeof object !== "object" && typeof object !== "function")) return undefined;
    return hasOwn(object, key) ? object[key] : undefined;
  }

  function isBlank(v) {
    if (v === undefined || v === null) return true;
    if (typeof v === "number") return false;
    return trim(typeof v === "string" ? v : S(v)) === "";
  }

  // A finite number, or null.
  function finite(n) {
    return n - n === 0 ? n : null;
  }

  function count(text, mark) {
    var n = 0;
    for (var i = indexOf(text, mark); i >= 0; i = indexOf(text, mark, i + 1)) n++;
    return n;
  }

  function makeNumber(v) {
    if (typeof v === "number") return finite(v);
    if (isBlank(v)) return null;
    return parseText(typeof v === "string" ? v : S(v));
  }

  // The number rules for a text that is not blank.
  function parseText(s) {
    // A plain number (the usual field value) is what the rules below would
    // leave of it.
    if (regexpTest(NUMBER_SHAPE, s)) return finite(+s);
    s = replace(s, NOT_KEPT, "");
    var dot = indexOf(s, ".") >= 0;
    var comma = indexOf(s, ",") >= 0;
    if (dot && comma) {
      if (lastIndexOf(s, ".") > lastIndexOf(s, ",")) {
        s = replace(s, ALL_COMMAS, "");
      } else {
        s = replace(replace(s, ALL_DOTS, ""), ",", ".");
      }
    } else if (comma) {
      s = count(s, ",") >= 2 ? replace(s, ALL_COMMAS, "") : replace(s, ",", ".");
    } else if (dot && count(s, ".") >= 2) {
      s = replace(s, ALL_DOTS, "");
    }
    if (!regexpTest(NUMBER_SHAPE, s)) return null;
    return finite(+s);
  }

  function round15(n) {
    // A whole number of at most 15 digits is its own 15-digit rounding; the
    // sums of most forms are such, and the rounding through text is the
    // dearest step of a calculation.
    // -0 comes back as 0, as from the text.
    if (n % 1 === 0 && n < 1e15 && n > -1e15) return n === 0 ? 0 : n;
    return +toPrecision(n, 15);
  }

  function readInt(v) {
    var n = parseInt_(v, 10);
    return n !== n ? null : n;
  }

  function field(name) {
    name = S(name);
    if (!hasField(name)) return null;
    var f = {};
    define(f, "name", { __proto__: null, value: name, enumerable: true });
    define(f, "value", {
      __proto__: null,
      enumerable: true,
      get: function () {
        return getRaw(name);
      },
      set: function (v) {
        setRaw(name, v === null || v === undefined ? "" : S(v));
      },
    });
    return f;
  }

  function simpleCalculate(fn, fields) {
    var names = [];
    var i;
    if (typeof fields === "string") {
      var pieces = split(fields, ",");
      for (i = 0; i < pieces.length; i++) {
        var piece = trim(pieces[i]);
        if (piece !== "") push(names, piece);
      }
    } else if (fields !== null && typeof fields === "object" && typeof fields.length === "number") {
      for (i = 0; i < fields.length; i++) {
        var item = fields[i];
        push(names, trim(typeof item === "string" ? item : S(item)));
      }
    } else {
      throw new TE("AFSimple_Calculate: the field list must be an array or a comma-separated string");
    }
    var entries = [];
    for (i = 0; i < names.length; i++) {
      // getField's test and read, without building the field object; a
      // field with a value exists, so only an empty one needs the test.
      var raw = getRaw(names[i]);
      if (raw === "" && !hasField(names[i])) throw new E("AFSimple_Calculate: no field named " + names[i]);
      var n;
      if (raw === "") {
        n = null;
      } else if (regexpTest(NUMBER_SHAPE, raw)) {
        // Neither blank nor in need of the separator rules.
        n = finite(+raw);
        if (n === null) n = 0;
      } else if (trim(raw) === "") {
        n = null;
      } else {
        n = parseText(raw);
        if (n === null) n = 0;
      }
      push(entries, n);
    }
    var which = toUpperCase(typeof fn === "string" ? fn : S(fn));
    if (which !== "SUM" && which !== "PRD" && which !== "AVG" && which !== "MIN" && which !== "MAX") {
      throw new E("AFSimple_Calculate: unknown function " + S(fn));
    }
    var result = null;
    var used = 0;
    for (i = 0; i < entries.length; i++) {
      var e = entries[i];
      if (which === "PRD") {
        result = (result === null ? 1 : result) * (e === null ? 0 : e);
        if (e !== null) used++;
        continue;
      }
      if (e === null) continue;
      used++;
      if (result === null) result = e;
      else if (which === "SUM" || which === "AVG") result += e;
      else if (which === "MIN") result = e < result ? e : result;
      else result = e > result ? e : result;
    }
    if (used === 0) {
      G.event.value = "";
      return;
    }
    if (which === "AVG") result = result / used;
    G.event.value = round15(result);
  }

  // The absolute value with `decimals` decimals, grouped in the given style:
  // 0 "1,234.56", 1 "1234.56", 2 "1.234,56", 3 "1234,56".
  function group(value, decimals, style) {
    var fixed = toFixed(value < 0 ? -value : value, decimals);
    var point = indexOf(fixed, ".");
    var whole = point < 0 ? fixed : slice(fixed, 0, point);
    var fraction = point < 0 ? "" : slice(fixed, point + 1);
    var thousands = style === 0 ? "," : style === 2 ? "." : "";
    var mark = style === 2 || style === 3 ? "," : ".";
    var grouped = whole;
    if (thousands !== "") {
      grouped = "";
      var left = whole.length;
      while (left > 3) {
        grouped = thousands + slice(whole, left - 3, left) + grouped;
        left -= 3;
      }
      grouped = slice(whole, 0, left) + grouped;
    }
    return decimals > 0 ? grouped + mark + fraction : grouped;
  }

  function decimalsOf(nDec) {
    var d = readInt(nDec);
    if (d === null) return 2;
    return d < 0 ? 0 : d > 12 ? 12 : d;
  }

  function styleOf(sepStyle) {
    var s = readInt(sepStyle);
    return s === null ? 0 : s;
  }

  function numberFormat(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var n = makeNumber(G.event.value);
    if (n === null) return;
    var body = group(n, decimalsOf(nDec), styleOf(sepStyle));
    var currency = strCurrency === undefined || strCurrency === null ? "" : S(strCurrency);
    if (currency !== "") body = bCurrencyPrepend ? currency + body : body + currency;
    if (n < 0) {
      var neg = readInt(negStyle);
      body = neg === 2 || neg === 3 ? "(" + body + ")" : "-" + body;
    }
    G.event.value = body;
  }

  function percentFormat(nDec, sepStyle, bPercentPrepend) {
    var n = makeNumber(G.event.value);
    if (n === null) return;
    var body = group(round15(n * 100), decimalsOf(nDec), styleOf(sepStyle));
    body = bPercentPrepend ? "%" + body : body + "%";
    G.event.value = n < 0 ? "-" + body : body;
  }

  function begin() {
    G.event = { value: newText(), rc: true, willCommit: true };
  }

  function end() {
    var event = ownValue(G, "event");
    if (event === undefined || event === null) return null;
    if (ownValue(event, "rc") === false) return null;
    var value = ownValue(event, "value");
    return isBlank(value) ? "" : S(value);
  }

  // The calculation nearly every form carries, AFSimple_Calculate over
  // string literals, run without compiling it: the runtime recognises the
  // script's text and passes the operation and the names here. What the
  // compiled script would look up as it runs (the global Array for
  // `new Array`, Function.prototype.call for the call on the global object,
  // globalThis, AFSimple_Calculate itself) must still be what the prelude
  // started with; otherwise false, and the runtime compiles the script as
  // usual. Nothing here runs a script's getter: a global that is an accessor
  // sends the script down the usual way too.
  var ArrayAtBoot = Array;
  var functionProto = Function.prototype;
  var callAtBoot = functionProto.call;
  var ownDescriptor = Object.getOwnPropertyDescriptor;
  function ownData(object, key) {
    var d = ownDescriptor(object, key);
    return d !== undefined && hasOwn(d, "value");
  }
  function boundArray() {
    return Array;
  }
  function boundGlobalThis() {
    return globalThis;
  }
  function boundSimpleCalculate() {
    return AFSimple_Calculate;
  }
  function untouched(usesArray) {
    if (!ownData(functionProto, "call") || functionProto.call !== callAtBoot) return false;
    if (!ownData(G, "globalThis")) return false;
    if (usesArray && (!ownData(G, "Array") || ownDescriptor(G, "Array").value !== ArrayAtBoot)) return false;
    try {
      // A global lexical binding (a script may declare one at its top
      // level) stands before the global object's property.
      boundGlobalThis();
      if (usesArray && boundArray() !== ArrayAtBoot) return false;
      if (boundSimpleCalculate() !== simpleCalculate) return false;
    } catch (e) {
      return false;
    }
    return true;
  }
  function simpleEvent(fn, fields) {
    if (!untouched(typeof fields !== "string")) return false;
    begin();
    simpleCalculate(fn, fields);
    return end();
  }

  function fixed(name, fn) {
    define(G, name, { __proto__: null, value: fn, writable: false, enumerable: false, configurable: false });
  }
  fixed("AFMakeNumber", makeNumber);
  fixed("AFSimple_Calculate", simpleCalculate);
  fixed("AFNumber_Format", numberFormat);
  fixed("AFPercent_Format", percentFormat);
  fixed("getField", field);
  fixed("__af_begin", begin);
  fixed("__af_end", end);
  fixed("__af_simple", simpleEvent);
})();
