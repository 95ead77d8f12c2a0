// The XFA host prelude: the script object model (node handles, SOM chains,
// instance managers, data handles, the xfa, app, form, event and util
// namespaces) built over the host natives, and the bridge through which the
// runtime registers variables scripts and runs event scripts.
//
// Every script of a document runs in this one engine, so a script may
// replace any built-in (Array.prototype.push, String.prototype.split,
// Object.defineProperty, ...) or add getters and setters to Object.prototype.
// The prelude therefore takes every built-in it uses once, here, and calls
// them through these references; it never reads a property of an ordinary
// object it did not make itself, never indexes past the end of an array,
// never assigns to an array slot (an inherited setter would run), and builds
// its own objects with null prototypes. The built-ins themselves are left
// unfrozen: forms add polyfills to them.
//
// Plain ES2020 at most: the guest is QuickJS 2021-03-27, and the same text
// runs under node in the tests.
(function (host) {
  "use strict";

  // --- built-ins, taken once -------------------------------------------

  var Obj = Object;
  var create = Obj.create;
  var freeze = Obj.freeze;
  var defineProperty = Obj.defineProperty;
  var defineProperties = Obj.defineProperties;
  var getOwnPropertyDescriptor = Obj.getOwnPropertyDescriptor;
  var keysOf = Obj.keys;
  var hasOwn = Obj.prototype.hasOwnProperty;
  var isArray = Array.isArray;
  var ProxyCtor = Proxy;
  var reflectApply = Reflect.apply;
  var reflectSet = Reflect.set;
  var reflectGet = Reflect.get;
  var FunctionCtor = Function;
  var S = String;
  var N = Number;
  var isFiniteNumber = isFinite;
  var parseIntBuiltin = parseInt;
  var floor = Math.floor;
  var stringify = JSON.stringify;
  var strSlice = String.prototype.slice;
  var strIndexOf = String.prototype.indexOf;
  var strCharCodeAt = String.prototype.charCodeAt;
  var DateCtor = Date;
  var dateProto = Date.prototype;
  var dGetTime = dateProto.getTime;
  var dYear = dateProto.getUTCFullYear;
  var dMonth = dateProto.getUTCMonth;
  var dDay = dateProto.getUTCDate;
  var dHours = dateProto.getUTCHours;
  var dMinutes = dateProto.getUTCMinutes;
  var dSeconds = dateProto.getUTCSeconds;
  var dSetYear = dateProto.setUTCFullYear;
  var dSetHours = dateProto.setUTCHours;
  var RegExpCtor = RegExp;
  var reExec = RegExp.prototype.exec;

  // --- the natives, taken once -------------------------------------------

  var nResolveNodeId = host.resolveNodeId;
  var nResolveNodeIds = host.resolveNodeIds;
  var nGeneration = host.generation;
  var nCurrentNodeId = host.currentNodeId;
  var nResolveImplicitNodeIds = host.resolveImplicitNodeIds;
  var nResolveImplicitNodeIdsQuiet = host.resolveImplicitNodeIdsQuiet;
  var nResolveChildNodeIds = host.resolveChildNodeIds;
  var nResolveChildNodeIdsQuiet = host.resolveChildNodeIdsQuiet;
  var nResolveScopedNodeIds = host.resolveScopedNodeIds;
  var nResolveWithFullChain = host.resolveWithFullChain;
  var nResolveWithFullChainStrict = host.resolveWithFullChainStrict;
  var nGetRawValue = host.getRawValue;
  var nSetRawValue = host.setRawValue;
  var nGetPresence = host.getPresence;
  var nSetPresence = host.setPresence;
  var nIsInteractive = host.isInteractive;
  var nInstanceCount = host.instanceCount;
  var nHasZeroInstanceRun = host.hasZeroInstanceRun;
  var nNodeIndex = host.nodeIndex;
  var nNodeName = host.nodeName;
  var nOccurResolve = host.occurResolve;
  var nOccurRead = host.occurRead;
  var nOccurCapture = host.occurCapture;
  var nNodeIsContainer = host.nodeIsContainer;
  var nParentOfNode = host.parentOfNode;
  var nInstanceSet = host.instanceSet;
  var nInstanceAdd = host.instanceAdd;
  var nInstanceRemove = host.instanceRemove;
  var nListClear = host.listClear;
  var nListAdd = host.listAdd;
  var nBoundItem = host.boundItem;
  var nGetDisplayItems = host.getDisplayItems;
  var nNumPages = host.numPages;
  var nBindingError = host.bindingError;
  var nResolveFailure = host.resolveFailure;
  var nSomDataRootHit = host.somDataRootHit;
  var nSomItemsPathHit = host.somItemsPathHit;
  var nUnsupportedHostCall = host.unsupportedHostCall;
  var nProbeSkip = host.probeSkip;
  var nDataChildren = host.dataChildren;
  var nDataValue = host.dataValue;
  var nDataChildByName = host.dataChildByName;
  var nDataBoundRecord = host.dataBoundRecord;
  var nDataResolveNode = host.dataResolveNode;
  var nIsDeclaredAbsentNode = host.isDeclaredAbsentNode;
  var nDataResolveNodes = host.dataResolveNodes;

  // --- small helpers over the taken built-ins -----------------------------

  function lookup() {
    return create(null);
  }
  function descriptor() {
    return create(null);
  }
  function defValue(o, key, value, enumerable) {
    var d = descriptor();
    d.value = value;
    d.writable = false;
    d.enumerable = enumerable === true;
    d.configurable = false;
    defineProperty(o, key, d);
  }
  function defGetter(o, key, get, set, enumerable, configurable) {
    var d = descriptor();
    d.get = get;
    d.set = set;
    d.enumerable = enumerable === true;
    d.configurable = configurable === true;
    defineProperty(o, key, d);
  }
  function own(o, key) {
    return reflectApply(hasOwn, o, [key]);
  }
  function ownValue(o, key) {
    var d = getOwnPropertyDescriptor(o, key);
    if (d === undefined) return undefined;
    return reflectGet(o, key);
  }
  function len(s) {
    return s.length;
  }
  function slice(s, a, b) {
    return b === undefined ? reflectApply(strSlice, s, [a]) : reflectApply(strSlice, s, [a, b]);
  }
  function indexOf(s, part, from) {
    return reflectApply(strIndexOf, s, [part, from === undefined ? 0 : from]);
  }
  function code(s, i) {
    return reflectApply(strCharCodeAt, s, [i]);
  }
  function startsWith(s, prefix) {
    return len(s) >= len(prefix) && slice(s, 0, len(prefix)) === prefix;
  }
  function endsWith(s, suffix) {
    return len(s) >= len(suffix) && slice(s, len(s) - len(suffix)) === suffix;
  }
  function replaceAll(s, from, to) {
    var out = "";
    var at = 0;
    for (;;) {
      var next = indexOf(s, from, at);
      if (next < 0) return out + slice(s, at);
      out = out + slice(s, at, next) + to;
      at = next + len(from);
    }
  }
  // Appends without Set: an inherited setter on an index never runs.
  function put(list, value) {
    var d = descriptor();
    d.value = value;
    d.writable = true;
    d.enumerable = true;
    d.configurable = true;
    defineProperty(list, list.length, d);
  }
  function isText(key) {
    return typeof key === "string";
  }
  function textOf(v) {
    return v === undefined || v === null ? "" : S(v);
  }

  // Ids as the natives answer them: converted to 32-bit integers, negative
  // ones and repeats dropped (the first kept).
  function uniq(list) {
    var out = [];
    if (!isArray(list)) return out;
    var seen = lookup();
    for (var i = 0; i < list.length; i++) {
      var id = list[i] | 0;
      if (id < 0 || seen[id] === true) continue;
      seen[id] = true;
      put(out, id);
    }
    return out;
  }
  function joinComma(list) {
    var out = "";
    for (var i = 0; i < list.length; i++) out = i === 0 ? S(list[i]) : out + "," + S(list[i]);
    return out;
  }
  function appended(list, value) {
    var out = [];
    for (var i = 0; i < list.length; i++) put(out, list[i]);
    put(out, value);
    return out;
  }

  // Own `__proto__`, neither writable nor configurable: a script can neither
  // read nor replace a prototype through the objects it is given.
  var SEALED_PROTO = freeze(create(null));
  function guarded() {
    var o = create(null);
    defValue(o, "__proto__", SEALED_PROTO, false);
    return o;
  }
  function handler(get, set, has) {
    var h = lookup();
    // The engine checks that a proxy reports the fixed `__proto__` of its
    // target faithfully, so every trap leaves that one key to the target.
    h.get = function (target, key) {
      if (key === "__proto__") return ownValue(target, key);
      return get(target, key);
    };
    h.set = function (target, key, value) {
      if (key === "__proto__") return false;
      return set(target, key, value);
    };
    if (has !== undefined)
      h.has = function (target, key) {
        if (key === "__proto__") return own(target, key);
        return has(target, key);
      };
    h.defineProperty = function () {
      return false;
    };
    h.deleteProperty = function (target, key) {
      return !own(target, key);
    };
    h.setPrototypeOf = function () {
      return false;
    };
    return h;
  }
  function absorb() {
    return true;
  }
  function alwaysIn(target, key) {
    return isText(key) || own(target, key);
  }
  function emptyFrozenArray() {
    return freeze([]);
  }
  function indexIn(i, count) {
    var n = N(i);
    if (!isFiniteNumber(n) || n < 0) return -1;
    n = floor(n);
    return n < count ? n : -1;
  }

  // --- names ------------------------------------------------------------------

  var TERMINAL = lookup();
  var RESERVED = lookup();
  var NEVER_DEFERRED = lookup();
  (function () {
    var terminal = ["rawValue", "somExpression", "isNull", "clearItems", "addItem", "boundItem", "$record", "nodes",
      "value", "length", "item", "choiceList", "#items", "instanceManager", "index", "setInstances", "addInstance",
      "removeInstance", "variables"];
    var reserved = ["__defineGetter__", "__defineSetter__", "__lookupGetter__", "__lookupSetter__", "__proto__",
      "constructor", "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "then", "toJSON", "toLocaleString",
      "toString", "valueOf"];
    var never = ["rawValue", "somExpression", "isNull", "clearItems", "addItem", "boundItem", "$record", "nodes",
      "value", "length", "item", "choiceList", "#items"];
    var i;
    for (i = 0; i < terminal.length; i++) TERMINAL[terminal[i]] = true;
    for (i = 0; i < reserved.length; i++) RESERVED[reserved[i]] = true;
    for (i = 0; i < never.length; i++) NEVER_DEFERRED[never[i]] = true;
  })();
  function isTerminal(name) {
    return TERMINAL[name] === true || RESERVED[name] === true || startsWith(name, "_");
  }
  function deferredOnHandle(name) {
    if (NEVER_DEFERRED[name] === true) return false;
    return RESERVED[name] === true || startsWith(name, "_");
  }
  function isInstanceName(name) {
    return len(name) > 1 && startsWith(name, "_");
  }
  function setOf(names) {
    var t = lookup();
    for (var i = 0; i < names.length; i++) t[names[i]] = true;
    return t;
  }
  var HANDLE_IN = setOf(["rawValue", "presence", "somExpression", "instanceManager", "index", "parent", "ui",
    "formattedValue", "execEvent", "setInstances", "addInstance", "removeInstance", "isNull", "clearItems", "addItem",
    "boundItem", "caption", "resolveNode", "resolveNodes", "#items"]);
  var CANDIDATES_IN = setOf(["rawValue", "presence", "somExpression", "instanceManager", "index", "parent",
    "setInstances", "addInstance", "removeInstance", "isNull", "clearItems", "addItem", "boundItem"]);
  var HANDLE_READS = setOf(["rawValue", "presence", "somExpression", "instanceManager", "occur", "index", "parent",
    "setInstances", "addInstance", "removeInstance", "isNull", "clearItems", "addItem", "boundItem", "$record",
    "variables", "choiceList", "ui", "formattedValue", "execEvent", "caption", "resolveNode", "resolveNodes",
    "#items"]);

  // --- private per-engine state ------------------------------------------------

  var rootScripts = lookup();
  var subformScripts = lookup();
  var exposedScripts = lookup();
  var rootDataItems = lookup();
  var subformDataItems = lookup();

  // --- sentinels ------------------------------------------------------------------

  function viewerStub() {
    return new ProxyCtor(
      {},
      handler(
        function () {
          return undefined;
        },
        absorb,
        function () {
          return true;
        }
      )
    );
  }
  function uiStub() {
    return new ProxyCtor(
      guarded(),
      handler(
        function (target, key) {
          if (!isText(key)) return undefined;
          if (key === "choiceList") return emptyFrozenArray();
          if (key === "textEdit" || key === "checkButton") return freeze({});
          return viewerStub();
        },
        absorb,
        function () {
          return true;
        }
      )
    );
  }

  function nullData() {
    return new ProxyCtor(
      guarded(),
      handler(function (target, key) {
        if (!isText(key)) return undefined;
        if (key === "value" || key === "rawValue") return null;
        if (key === "length" || key === "index") return 0;
        if (key === "nodes") {
          var nodes = [];
          defValue(nodes, "item", function () {
            return nullData();
          });
          return freeze(nodes);
        }
        if (key === "item")
          return function () {
            return nullData();
          };
        return nullData();
      }, absorb)
    );
  }

  function absentNode() {
    return new ProxyCtor(
      guarded(),
      handler(function (target, key) {
        if (!isText(key)) return undefined;
        if (key === "isNull") return true;
        if (key === "value" || key === "rawValue") return null;
        if (key === "length") return 0;
        if (key === "nodes") {
          var nodes = [];
          defValue(nodes, "item", function () {
            return absentNode();
          });
          return freeze(nodes);
        }
        if (key === "instanceManager") return emptyManager();
        if (key === "item")
          return function () {
            return absentNode();
          };
        if (isInstanceName(key)) return emptyManager();
        return absentNode();
      }, absorb)
    );
  }

  var CAPTION = new ProxyCtor(
    guarded(),
    handler(
      function (target, key) {
        if (!isText(key)) return undefined;
        if (key === "value" || key === "text" || key === "rawValue") return "";
        if (key === "name") return "caption";
        if (key === "isNull") return true;
        return nullData();
      },
      absorb,
      function () {
        return true;
      }
    )
  );

  function itemsSubstitute(texts) {
    var count = texts.length;
    var textNodes = [];
    for (var i = 0; i < count; i++) {
      var node = guarded();
      var text = S(texts[i]);
      defValue(node, "value", text, true);
      defValue(node, "rawValue", text, false);
      put(textNodes, freeze(node));
    }
    var nodes = guarded();
    defValue(nodes, "length", count, true);
    defValue(
      nodes,
      "item",
      function (at) {
        var k = indexIn(at, count);
        return k < 0 ? null : textNodes[k];
      },
      true
    );
    var items = guarded();
    defValue(items, "length", count, true);
    defValue(items, "nodes", freeze(nodes), true);
    return freeze(items);
  }

  // --- instance managers and occur handles -------------------------------------

  function liveManager(id, gen) {
    var m = guarded();
    defGetter(
      m,
      "count",
      function () {
        return nInstanceCount(id, gen);
      },
      undefined,
      true
    );
    defValue(
      m,
      "setInstances",
      function (n) {
        return nInstanceSet(id, gen, n);
      },
      true
    );
    defValue(
      m,
      "addInstance",
      function () {
        var made = nInstanceAdd(id, gen);
        return made < 0 ? null : nodeHandle(made, gen);
      },
      true
    );
    defValue(
      m,
      "removeInstance",
      function (index) {
        return nInstanceRemove(id, gen, index);
      },
      true
    );
    return freeze(m);
  }
  function emptyManager() {
    var m = guarded();
    defValue(m, "count", 0, true);
    defValue(
      m,
      "setInstances",
      function () {
        return 0;
      },
      true
    );
    defValue(
      m,
      "addInstance",
      function () {
        return null;
      },
      true
    );
    defValue(
      m,
      "removeInstance",
      function () {
        return false;
      },
      true
    );
    return freeze(m);
  }
  function occurHandle(id, gen) {
    var o = guarded();
    function accessor(name) {
      defGetter(
        o,
        name,
        function () {
          return nOccurRead(id, gen, name);
        },
        function (v) {
          var n = typeof v === "number" ? v : parseIntBuiltin(S(v), 10);
          if (n !== n) n = 0;
          nOccurCapture(id, gen, name, n);
        },
        true
      );
    }
    accessor("min");
    accessor("max");
    accessor("initial");
    return o;
  }

  // --- data handles -----------------------------------------------------------

  function dataHandle(did) {
    if (typeof did !== "number" || did < 0) return nullData();
    var target = guarded();
    function children() {
      var c = nDataChildren(did);
      return isArray(c) ? c : [];
    }
    return new ProxyCtor(
      target,
      handler(
        function (t, key) {
          if (!isText(key)) return ownValue(t, key);
          if (key === "value" || key === "rawValue") {
            var v = nDataValue(did);
            return v === undefined ? null : v;
          }
          if (key === "length") return children().length;
          if (key === "nodes") {
            var ids = children();
            var list = [];
            for (var i = 0; i < ids.length; i++) put(list, dataHandle(ids[i]));
            defValue(list, "item", function (at) {
              var k = indexIn(at, list.length);
              return k < 0 ? freeze({ value: null, rawValue: null }) : list[k];
            });
            return freeze(list);
          }
          if (key === "item")
            return function (at) {
              var ids = children();
              var k = indexIn(at, ids.length);
              return k < 0 ? null : dataHandle(ids[k]);
            };
          if (own(t, key)) return ownValue(t, key);
          var child = nDataChildByName(did, key);
          return child < 0 ? nullData() : dataHandle(child);
        },
        function (t, key, value) {
          if (key === "value" || key === "rawValue" || key === "length" || key === "nodes" || key === "item")
            return true;
          var d = descriptor();
          d.value = value;
          d.writable = true;
          d.enumerable = true;
          d.configurable = true;
          defineProperty(t, key, d);
          return true;
        }
      )
    );
  }

  // --- resolve functions ----------------------------------------------------

  function isDataPath(path) {
    return startsWith(path, "data.") || startsWith(path, "$data.") || startsWith(path, "xfa.datasets.data.");
  }
  function resolveNode(path) {
    var p = S(path);
    if (isDataPath(p)) {
      var d = nDataResolveNode(p);
      return d < 0 ? null : dataHandle(d);
    }
    if (len(p) > 7 && endsWith(p, ".#items")) {
      var fieldId = nResolveNodeId(slice(p, 0, len(p) - 7));
      if (fieldId < 0) return null;
      var texts = nGetDisplayItems(fieldId, nGeneration());
      if (!isArray(texts)) texts = [];
      if (texts.length > 0) nSomItemsPathHit();
      return itemsSubstitute(texts);
    }
    var id = nResolveNodeId(p);
    return id < 0 ? null : nodeHandle(id, nGeneration());
  }
  function resolveNodes(path) {
    var p = S(path);
    var out = [];
    var ids, i;
    if (isDataPath(p)) {
      ids = uniq(nDataResolveNodes(p));
      for (i = 0; i < ids.length; i++) put(out, dataHandle(ids[i]));
    } else {
      ids = uniq(nResolveNodeIds(p));
      var gen = nGeneration();
      for (i = 0; i < ids.length; i++) put(out, nodeHandle(ids[i], gen));
    }
    return freeze(out);
  }

  // --- node handles, candidate sets and chains --------------------------------

  function fromIds(ids, gen) {
    if (ids.length === 0) return undefined;
    if (ids.length === 1) return nodeHandle(ids[0], gen);
    return candidateSet(ids, gen);
  }

  function childChain(parents, name, gen) {
    var text = joinComma(parents);
    var ids = uniq(nResolveChildNodeIds(text, name));
    if (ids.length === 0) ids = uniq(nResolveScopedNodeIds(text, name));
    if (ids.length === 0) return undefined;
    if (ids.length === 1) return nodeHandle(ids[0], gen);
    return chainProxy(parents, [name], ids, gen, -1);
  }

  function instanceMember(id, gen, which) {
    if (which === "setInstances")
      return function (n) {
        return nInstanceSet(id, gen, n);
      };
    if (which === "addInstance")
      return function () {
        var made = nInstanceAdd(id, gen);
        return made < 0 ? nullData() : nodeHandle(made, gen);
      };
    return function (index) {
      return nInstanceRemove(id, gen, index);
    };
  }

  // The reads a node handle and a candidate set share (on the first id).
  function handleRead(id, gen, key) {
    var v;
    switch (key) {
      case "rawValue":
        v = nGetRawValue(id, gen);
        return v === undefined ? null : v;
      case "somExpression":
        return "xfa[0].form[0].placeholder";
      case "instanceManager":
        return liveManager(id, gen);
      case "occur":
        nOccurResolve(id, gen);
        return occurHandle(id, gen);
      case "index":
        return nNodeIndex(id, gen);
      case "parent":
        v = nParentOfNode(id, gen);
        return v < 0 ? undefined : nodeHandle(v, gen);
      case "setInstances":
      case "addInstance":
      case "removeInstance":
        return instanceMember(id, gen, key);
      case "isNull":
        v = nGetRawValue(id, gen);
        return v === undefined || v === null || v === "";
      case "clearItems":
        return function () {
          return nListClear(id, gen);
        };
      case "addItem":
        return function (display, save) {
          return save === undefined ? nListAdd(id, gen, S(display)) : nListAdd(id, gen, S(display), S(save));
        };
      case "boundItem":
        return function (display) {
          return nBoundItem(id, gen, textOf(display));
        };
      case "$record":
        v = nDataBoundRecord(id, gen);
        return v < 0 ? nullData() : dataHandle(v);
      case "variables":
        v = subformScripts[nNodeName(id, gen)];
        return v === undefined ? create(null) : v;
      case "choiceList":
        return emptyFrozenArray();
      case "ui":
        return uiStub();
      case "formattedValue":
        return textOf(nGetRawValue(id, gen));
      case "execEvent":
        return function () {
          return undefined;
        };
      case "caption":
        return CAPTION;
      case "resolveNode":
        return resolveNode;
      case "resolveNodes":
        return resolveNodes;
      case "#items":
        v = nGetDisplayItems(id, gen);
        if (!isArray(v)) v = [];
        if (v.length > 0) nSomItemsPathHit();
        return itemsSubstitute(v);
    }
    return undefined;
  }

  function handleWrite(id, gen, key, value) {
    if (key === "rawValue" || key === "value") nSetRawValue(id, gen, value);
    else if (key === "presence" && nIsInteractive()) nSetPresence(id, gen, value);
    return true;
  }

  // The own properties of a handle's target stay configurable: the engine
  // holds a proxy to what a non-configurable property of its target says,
  // and a handle's reads and writes are the traps' business.
  var TARGET_RAW = descriptor();
  TARGET_RAW.get = undefined;
  TARGET_RAW.set = undefined;
  TARGET_RAW.enumerable = true;
  TARGET_RAW.configurable = true;
  var TARGET_PRESENCE = descriptor();
  TARGET_PRESENCE.get = undefined;
  TARGET_PRESENCE.set = undefined;
  TARGET_PRESENCE.enumerable = false;
  TARGET_PRESENCE.configurable = true;
  var HANDLE_TARGET_TABLE = lookup();
  (function () {
    var som = descriptor();
    som.value = "xfa[0].form[0].placeholder";
    som.writable = false;
    som.enumerable = false;
    som.configurable = true;
    var sealed = descriptor();
    sealed.value = SEALED_PROTO;
    sealed.writable = false;
    sealed.enumerable = false;
    sealed.configurable = false;
    var entries = ["__proto__", sealed, "rawValue", TARGET_RAW, "presence", TARGET_PRESENCE, "somExpression", som];
    for (var i = 0; i + 1 < entries.length; i += 2) {
      var e = descriptor();
      e.value = entries[i + 1];
      e.writable = true;
      e.enumerable = true;
      e.configurable = true;
      defineProperty(HANDLE_TARGET_TABLE, entries[i], e);
    }
  })();
  function handleTarget(id, gen) {
    TARGET_RAW.get = function () {
      var v = nGetRawValue(id, gen);
      return v === undefined ? null : v;
    };
    TARGET_RAW.set = function (value) {
      nSetRawValue(id, gen, value);
    };
    TARGET_PRESENCE.get = function () {
      return nGetPresence(id, gen);
    };
    var t = create(null);
    defineProperties(t, HANDLE_TARGET_TABLE);
    TARGET_RAW.get = undefined;
    TARGET_RAW.set = undefined;
    TARGET_PRESENCE.get = undefined;
    return t;
  }

  // A node handle is made for every script (its receiver and its event's
  // target) and for every node a script reaches, so its traps are made once
  // and read the node from the handler, which no script can reach. They do
  // what handler() makes of the three functions a handle would give it.
  function nodeGet(id, gen, t, key) {
    if (!isText(key)) return ownValue(t, key);
    if (key === "presence") return nIsInteractive() ? nGetPresence(id, gen) : childChain([id], key, gen);
    if (isInstanceName(key)) {
      var ids = uniq(nResolveChildNodeIdsQuiet(S(id), slice(key, 1)));
      if (ids.length > 0) return liveManager(ids[0], gen);
      if (nHasZeroInstanceRun(id, gen, slice(key, 1))) return emptyManager();
      if (nNodeIsContainer(id, gen)) return emptyManager();
      return undefined;
    }
    if (HANDLE_READS[key] === true) return handleRead(id, gen, key);
    if (deferredOnHandle(key)) return undefined;
    return childChain([id], key, gen);
  }
  var NODE_TRAPS = lookup();
  NODE_TRAPS.get = function (target, key) {
    if (key === "__proto__") return ownValue(target, key);
    return nodeGet(this.id, this.gen, target, key);
  };
  NODE_TRAPS.set = function (target, key, value) {
    if (key === "__proto__") return false;
    return handleWrite(this.id, this.gen, key, value);
  };
  NODE_TRAPS.has = function (target, key) {
    if (key === "__proto__") return own(target, key);
    if (isText(key) && HANDLE_IN[key] === true) return true;
    return own(target, key);
  };
  NODE_TRAPS.defineProperty = function () {
    return false;
  };
  NODE_TRAPS.deleteProperty = function (target, key) {
    return !own(target, key);
  };
  NODE_TRAPS.setPrototypeOf = function () {
    return false;
  };
  freeze(NODE_TRAPS);

  function nodeHandle(id, gen) {
    var h = create(NODE_TRAPS);
    h.id = id;
    h.gen = gen;
    return new ProxyCtor(handleTarget(id, gen), h);
  }

  function candidateSet(ids, gen) {
    var first = ids[0];
    return new ProxyCtor(
      handleTarget(first, gen),
      handler(
        function (t, key) {
          if (!isText(key)) return ownValue(t, key);
          if (key === "presence") return nIsInteractive() ? nGetPresence(first, gen) : childChain(ids, key, gen);
          if (isInstanceName(key)) {
            var name = slice(key, 1);
            var found = uniq(nResolveChildNodeIdsQuiet(joinComma(ids), name));
            if (found.length > 0) return liveManager(found[0], gen);
            for (var i = 0; i < ids.length; i++) if (nHasZeroInstanceRun(ids[i], gen, name)) return emptyManager();
            if (nNodeIsContainer(first, gen)) return emptyManager();
            return undefined;
          }
          if (HANDLE_READS[key] === true) return handleRead(first, gen, key);
          if (deferredOnHandle(key)) return undefined;
          return childChain(ids, key, gen);
        },
        function (t, key, value) {
          return handleWrite(first, gen, key, value);
        },
        function (t, key) {
          if (isText(key) && CANDIDATES_IN[key] === true) return true;
          return own(t, key);
        }
      )
    );
  }

  function chainProxy(parents, chain, fallback, gen, current) {
    function full() {
      var ids = uniq(nResolveWithFullChain(joinComma(parents), current, joinComma(chain)));
      return fromIds(ids.length > 0 ? ids : fallback, gen);
    }
    return new ProxyCtor(
      guarded(),
      handler(
        function (t, key) {
          var target;
          if (key === "caption") return CAPTION;
          if (key === "resolveNode") return resolveNode;
          if (key === "resolveNodes") return resolveNodes;
          if (!isText(key) || isTerminal(key)) {
            target = full();
            return target === undefined ? undefined : reflectGet(target, key);
          }
          var longer = appended(chain, key);
          if (parents.length === 1 && chain.length === 1) {
            nProbeSkip();
            return chainProxy(parents, longer, fallback, gen, current);
          }
          var probe = uniq(nResolveWithFullChainStrict(joinComma(parents), current, joinComma(longer)));
          if (probe.length === 0) return undefined;
          return chainProxy(parents, longer, probe, gen, current);
        },
        function (t, key, value) {
          var target = full();
          if (target === undefined) return true;
          return reflectSet(target, key, value);
        },
        function (t, key) {
          return alwaysIn(t, key);
        }
      )
    );
  }

  // --- namespaces ------------------------------------------------------------

  function counted(name, answer) {
    return function () {
      nUnsupportedHostCall(name);
      return answer;
    };
  }
  // A proxy whose listed members are fixed (each entry a function that
  // gives the member's value); any other name reads as a null data handle,
  // writes are absorbed, and every name is "in" it.
  function absorbing(members) {
    var target = guarded();
    return new ProxyCtor(
      target,
      handler(
        function (t, key) {
          if (!isText(key)) return ownValue(t, key);
          var m = members[key];
          if (m !== undefined) return m();
          return nullData();
        },
        absorb,
        function () {
          return true;
        }
      )
    );
  }
  function constant(v) {
    return function () {
      return v;
    };
  }
  function addScalars(members, pairs) {
    for (var i = 0; i + 1 < pairs.length; i += 2) members[pairs[i]] = constant(pairs[i + 1]);
  }
  function addCalls(members, pairs) {
    for (var i = 0; i + 1 < pairs.length; i += 2) members[pairs[i]] = constant(counted(pairs[i], pairs[i + 1]));
  }

  var hostMembers = lookup();
  hostMembers.numPages = function () {
    return nNumPages();
  };
  hostMembers.pageCount = function () {
    return nNumPages();
  };
  hostMembers.currentPage = constant(0);
  addScalars(hostMembers, ["version", "Folivane-XFA", "language", "ENU", "platform", "Folivane", "name", "Folivane",
    "title", "", "appType", "Reader", "variation", "Reader", "calculationsEnabled", true, "validationsEnabled", true,
    "runtimeHighlight", false, "runtimeHighlightColor", "", "viewerType", "Folivane", "fullScreen", false]);
  addCalls(hostMembers, ["messageBox", 0, "openList", -1, "beep", undefined, "response", "", "print", undefined,
    "gotoURL", undefined, "setFocus", undefined, "exportData", undefined, "importData", undefined, "resetData",
    undefined, "documentCountInBatch", 1, "documentInBatch", 0, "closeDoc", undefined]);
  var xfaHost = absorbing(hostMembers);

  var layout = guarded();
  defValue(
    layout,
    "pageCount",
    function () {
      return nNumPages();
    },
    true
  );
  defValue(
    layout,
    "page",
    function () {
      nResolveFailure();
      return 1;
    },
    true
  );
  defValue(
    layout,
    "pageSpan",
    function () {
      nResolveFailure();
      return 1;
    },
    true
  );
  defValue(
    layout,
    "absPage",
    function () {
      nBindingError();
      return null;
    },
    true
  );
  freeze(layout);

  var viewerMembers = lookup();
  addScalars(viewerMembers, ["zoomType", "FitWidth", "zoom", 100, "scrollbar", "auto", "toolbar", true, "menubar", true,
    "statusbar", true]);
  var appStateMembers = lookup();
  addScalars(appStateMembers, ["highlightRequiredFields", false, "fieldHighlightColor", "", "ariaEnabled", false]);
  var connectionMembers = lookup();
  addCalls(connectionMembers, ["execute", null, "open", null, "close", null, "send", null]);
  var signatureMembers = lookup();
  addCalls(signatureMembers, ["sign", false, "verify", "unknown", "enumerate", ""]);

  var validate = new ProxyCtor(
    guarded(),
    handler(
      function (t, key) {
        if (!isText(key)) return undefined;
        if (key === "override" || key === "max") return 0;
        if (key === "messageMode") return "";
        return nullData();
      },
      absorb,
      function () {
        return true;
      }
    )
  );

  var formMembers = lookup();
  formMembers.resolveNode = constant(resolveNode);
  formMembers.resolveNodes = constant(resolveNodes);
  formMembers.recalculate = constant(function () {
    return undefined;
  });
  formMembers.execValidate = constant(function () {
    return true;
  });
  formMembers.execInitialize = constant(function () {
    return undefined;
  });
  formMembers.execCalculate = constant(function () {
    return undefined;
  });
  var formNamespace = absorbing(formMembers);

  var consoleStub = guarded();
  (function () {
    var names = ["log", "warn", "error", "info", "debug", "trace"];
    for (var i = 0; i < names.length; i++)
      defValue(
        consoleStub,
        names[i],
        function () {
          return undefined;
        },
        true
      );
  })();

  // The event and its target are made for every script, so their shape is
  // laid down once as descriptor tables and each one is made by a single
  // definition; only the slots below change from one event to the next.
  function fixedDescriptor(value, enumerable) {
    var d = descriptor();
    d.value = value;
    d.writable = false;
    d.enumerable = enumerable;
    d.configurable = false;
    return d;
  }
  function tableEntry(table, key, d) {
    var e = descriptor();
    e.value = d;
    e.writable = true;
    e.enumerable = true;
    e.configurable = true;
    defineProperty(table, key, e);
  }
  var TARGET_GET_FIELD = fixedDescriptor(undefined, true);
  var TARGET_SELF = fixedDescriptor(undefined, true);
  var TARGET_TABLE = lookup();
  tableEntry(TARGET_TABLE, "__proto__", fixedDescriptor(SEALED_PROTO, false));
  tableEntry(TARGET_TABLE, "getField", TARGET_GET_FIELD);
  tableEntry(TARGET_TABLE, "name", fixedDescriptor("", true));
  tableEntry(TARGET_TABLE, "self", TARGET_SELF);
  var EVENT_TARGET = fixedDescriptor(undefined, true);
  var EVENT_TABLE = lookup();
  (function () {
    tableEntry(EVENT_TABLE, "__proto__", fixedDescriptor(SEALED_PROTO, false));
    tableEntry(EVENT_TABLE, "target", EVENT_TARGET);
    var scalars = ["change", "", "newText", "", "prevText", "", "fullText", "", "selStart", 0, "selEnd", 0, "name", "",
      "type", "", "shift", false, "modifier", false, "commitKey", 0, "willCommit", false, "rc", true, "keyDown", false,
      "value", "", "reenter", false];
    for (var i = 0; i + 1 < scalars.length; i += 2)
      tableEntry(EVENT_TABLE, scalars[i], fixedDescriptor(scalars[i + 1], true));
  })();

  function makeEvent(id, gen) {
    var self = id < 0 ? null : nodeHandle(id, gen);
    TARGET_GET_FIELD.value = function () {
      return viewerStub();
    };
    TARGET_SELF.value = self;
    var target = create(null);
    defineProperties(target, TARGET_TABLE);
    TARGET_GET_FIELD.value = undefined;
    TARGET_SELF.value = undefined;
    EVENT_TARGET.value = freeze(target);
    var ev = create(null);
    defineProperties(ev, EVENT_TABLE);
    EVENT_TARGET.value = undefined;
    return freeze(ev);
  }
  function currentEvent() {
    var id = nCurrentNodeId();
    return makeEvent(id, nGeneration());
  }

  var xfa = guarded();
  defValue(xfa, "host", xfaHost, true);
  defValue(xfa, "layout", layout, true);
  defValue(xfa, "viewer", absorbing(viewerMembers), true);
  defValue(xfa, "appState", absorbing(appStateMembers), true);
  defValue(xfa, "appearanceFilter", absorbing(lookup()), true);
  defValue(xfa, "aliasNode", absorbing(lookup()), true);
  defValue(xfa, "connection", absorbing(connectionMembers), true);
  defValue(xfa, "signature", absorbing(signatureMembers), true);
  defValue(xfa, "validate", validate, true);
  defValue(xfa, "resolveNode", resolveNode, true);
  defValue(xfa, "form", formNamespace, true);
  defValue(xfa, "resolveNodes", resolveNodes, true);
  defGetter(xfa, "event", currentEvent, undefined, true);
  freeze(xfa);

  var appMembers = lookup();
  addScalars(appMembers, ["viewerType", "Folivane", "viewerVariation", "Reader", "viewerVersion", 0, "language", "ENU",
    "platform", "Folivane", "fs", null, "media", null, "fullscreen", false, "runtimeHighlight", false,
    "runtimeHighlightColor", ""]);
  var calculateMembers = lookup();
  addScalars(calculateMembers, ["override", true, "suspend", false]);
  appMembers.calculate = constant(absorbing(calculateMembers));
  addCalls(appMembers, ["alert", 0, "launchURL", undefined, "execMenuItem", undefined, "beep", undefined, "openDoc",
    null, "response", "", "mailMsg", undefined, "messageBox", 0, "closeDoc", undefined]);
  var app = absorbing(appMembers);

  // --- util -------------------------------------------------------------------

  function pad2(n) {
    return n < 10 ? "0" + S(n) : S(n);
  }
  function timeOf(date) {
    try {
      return reflectApply(dGetTime, date, []);
    } catch (e) {
      return NaN;
    }
  }
  function printd(format, date) {
    var t = timeOf(date);
    if (t !== t) return "";
    var year = reflectApply(dYear, date, []);
    var month = reflectApply(dMonth, date, []) + 1;
    var day = reflectApply(dDay, date, []);
    var out = S(format);
    out = replaceAll(out, "yyyy", S(year));
    out = replaceAll(out, "yy", pad2(((year % 100) + 100) % 100));
    out = replaceAll(out, "mm", pad2(month));
    out = replaceAll(out, "m", S(month));
    out = replaceAll(out, "dd", pad2(day));
    out = replaceAll(out, "d", S(day));
    out = replaceAll(out, "HH", pad2(reflectApply(dHours, date, [])));
    out = replaceAll(out, "MM", pad2(reflectApply(dMinutes, date, [])));
    out = replaceAll(out, "SS", pad2(reflectApply(dSeconds, date, [])));
    return out;
  }
  function printx(picture, value) {
    return textOf(value);
  }
  var SCAN_TOKENS = [
    ["yyyy", "(\\d{4})", "Y"],
    ["yy", "(\\d{2})", "y"],
    ["mm", "(\\d{2})", "m"],
    ["dd", "(\\d{2})", "d"],
    ["HH", "(\\d{2})", "H"],
    ["MM", "(\\d{2})", "M"],
    ["SS", "(\\d{2})", "S"],
    ["m", "(\\d{1,2})", "m"],
    ["d", "(\\d{1,2})", "d"]
  ];
  var REGEX_SPECIAL = "\\^$.*+?()[]{}|/-";
  function scand(format, text) {
    var f = S(format);
    var pattern = "^";
    var fields = [];
    var at = 0;
    while (at < len(f)) {
      var matched = false;
      for (var k = 0; k < SCAN_TOKENS.length; k++) {
        var token = SCAN_TOKENS[k];
        if (slice(f, at, at + len(token[0])) === token[0]) {
          pattern = pattern + token[1];
          put(fields, token[2]);
          at += len(token[0]);
          matched = true;
          break;
        }
      }
      if (matched) continue;
      var c = slice(f, at, at + 1);
      pattern = pattern + (indexOf(REGEX_SPECIAL, c) >= 0 ? "\\" + c : c);
      at += 1;
    }
    var invalid = new DateCtor(NaN);
    var m = reflectApply(reExec, new RegExpCtor(pattern + "$"), [S(text)]);
    if (m === null) return invalid;
    var year = NaN;
    var month = 1;
    var day = 1;
    var hour = 0;
    var minute = 0;
    var second = 0;
    for (var i = 0; i < fields.length; i++) {
      var v = parseIntBuiltin(m[i + 1], 10);
      switch (fields[i]) {
        case "Y":
          year = v;
          break;
        case "y":
          year = 2000 + v;
          break;
        case "m":
          month = v;
          break;
        case "d":
          day = v;
          break;
        case "H":
          hour = v;
          break;
        case "M":
          minute = v;
          break;
        case "S":
          second = v;
          break;
      }
    }
    if (year !== year) return invalid;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return invalid;
    var date = new DateCtor(0);
    reflectApply(dSetYear, date, [year, month - 1, day]);
    reflectApply(dSetHours, date, [hour, minute, second, 0]);
    if (
      reflectApply(dYear, date, []) !== year ||
      reflectApply(dMonth, date, []) !== month - 1 ||
      reflectApply(dDay, date, []) !== day
    )
      return invalid;
    return date;
  }
  var util = guarded();
  defValue(util, "printd", printd, true);
  defValue(util, "printx", printx, true);
  defValue(util, "scand", scand, true);
  freeze(util);

  // --- the implicit globals of one script --------------------------------------

  var GLOBAL_DEFERRED = setOf(["app", "arguments", "Array", "Boolean", "Bun", "console", "Date", "decodeURI",
    "decodeURIComponent", "Deno", "encodeURI", "encodeURIComponent", "Error", "eval", "EvalError", "fetch",
    "Function", "globalThis", "Infinity", "isFinite", "isNaN", "JSON", "Map", "Math", "NaN", "Number", "Object",
    "parseFloat", "parseInt", "process", "RangeError", "ReferenceError", "RegExp", "require", "Set", "String",
    "Symbol", "SyntaxError", "TypeError", "undefined", "URIError", "WeakMap", "WeakSet", "WebSocket", "XMLHttpRequest",
    "xfa", "event", "form"]);

  function isSpaceCode(c) {
    return (c >= 9 && c <= 13) || c === 32 || c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }
  function isWordCode(c) {
    return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;
  }
  // The identifier at `at` after white space, or the empty text.
  function identifierAt(s, at) {
    while (at < len(s) && isSpaceCode(code(s, at))) at++;
    var start = at;
    if (at < len(s) && code(s, at) >= 48 && code(s, at) <= 57) return "";
    while (at < len(s) && isWordCode(code(s, at))) at++;
    return slice(s, start, at);
  }
  // The whole word `word` at `at`, followed by white space.
  function keywordAt(s, at, word) {
    if (slice(s, at, at + len(word)) !== word) return false;
    if (at > 0 && isWordCode(code(s, at - 1))) return false;
    return at + len(word) < len(s) && isSpaceCode(code(s, at + len(word)));
  }
  // Names the script declares itself (var, let, const, function), which the
  // implicit globals must not shadow. Only the places where a keyword occurs
  // are looked at: a script near the size cap is scanned in well under its
  // time budget.
  function declaredAfter(body, word, names) {
    for (var at = indexOf(body, word, 0); at >= 0; at = indexOf(body, word, at + 1)) {
      if (!keywordAt(body, at, word)) continue;
      if (word === "function") {
        var fname = identifierAt(body, at + 8);
        if (fname !== "") names[fname] = true;
        continue;
      }
      var from = at + len(word);
      var end = indexOf(body, ";", from);
      var text = end < 0 ? slice(body, from) : slice(body, from, end);
      var piece = 0;
      for (;;) {
        var comma = indexOf(text, ",", piece);
        var name = identifierAt(comma < 0 ? slice(text, piece) : slice(text, piece, comma), 0);
        if (name !== "") names[name] = true;
        if (comma < 0) break;
        piece = comma + 1;
      }
    }
  }
  function localNames(body) {
    var names = lookup();
    declaredAfter(body, "var", names);
    declaredAfter(body, "let", names);
    declaredAfter(body, "const", names);
    declaredAfter(body, "function", names);
    return names;
  }

  // The scope a script's free names resolve through. The traps are made
  // once; the state of one script (its node, the generation, the names it
  // declares, the handles it resolved and the names it assigned) is on the
  // handler, which no script can reach.
  function globalsDeferred(h, name) {
    return startsWith(name, "_") || h.locals[name] === true || GLOBAL_DEFERRED[name] === true;
  }
  var GLOBALS_TRAPS = lookup();
  GLOBALS_TRAPS.has = function (t, key) {
    if (!isText(key)) return false;
    if (key === "parent") return true;
    if (isInstanceName(key) && this.locals[key] !== true) {
      var name = slice(key, 1);
      if (uniq(nResolveImplicitNodeIdsQuiet(this.currentId, name)).length > 0) return true;
      if (nHasZeroInstanceRun(this.currentId, this.generation, name)) return true;
    }
    if (globalsDeferred(this, key)) return false;
    return true;
  };
  GLOBALS_TRAPS.get = function (t, key) {
    if (!isText(key)) return undefined;
    var currentId = this.currentId;
    var generation = this.generation;
    if (key === "parent") {
      var p = nParentOfNode(currentId, generation);
      return p < 0 ? undefined : nodeHandle(p, generation);
    }
    if (isInstanceName(key) && this.locals[key] !== true) {
      var name = slice(key, 1);
      var run = uniq(nResolveImplicitNodeIdsQuiet(currentId, name));
      if (run.length > 0) return liveManager(run[0], generation);
      if (nHasZeroInstanceRun(currentId, generation, name)) return emptyManager();
    }
    if (globalsDeferred(this, key)) return undefined;
    var r;
    if (key === "$record") {
      r = nDataBoundRecord(currentId, generation);
      return r < 0 ? nullData() : dataHandle(r);
    }
    if (key === "$data") {
      r = nDataResolveNode("$data");
      if (r < 0) return nullData();
      nSomDataRootHit();
      return dataHandle(r);
    }
    if (key === "util") return util;
    var cache = this.cache;
    if (this.dynamicLocals[key] !== undefined) return this.dynamicLocals[key];
    if (rootScripts[key] !== undefined) return rootScripts[key];
    if (rootDataItems[key] !== undefined) return rootDataItems[key];
    if (exposedScripts[key] !== undefined) return exposedScripts[key];
    if (cache[key] !== undefined) return cache[key];
    var ids = uniq(nResolveImplicitNodeIds(currentId, key));
    if (ids.length === 0) {
      if (nIsDeclaredAbsentNode(key)) return (cache[key] = absentNode());
      return undefined;
    }
    return (cache[key] = chainProxy([], [key], ids, generation, currentId));
  };
  GLOBALS_TRAPS.set = function (t, key, value) {
    if (!isText(key)) return true;
    if (globalsDeferred(this, key)) return false;
    if (this.cache[key] !== undefined) return true;
    this.dynamicLocals[key] = value;
    return true;
  };
  GLOBALS_TRAPS.defineProperty = function () {
    return false;
  };
  GLOBALS_TRAPS.deleteProperty = function () {
    return true;
  };
  freeze(GLOBALS_TRAPS);

  function implicitGlobals(currentId, generation, locals) {
    var h = create(GLOBALS_TRAPS);
    h.currentId = currentId;
    h.generation = generation;
    h.locals = locals;
    h.cache = lookup();
    h.dynamicLocals = lookup();
    return new ProxyCtor(create(null), h);
  }

  // Compiled scripts by their text. The calculate passes and the episodes
  // of a session run the same texts again and again; compiling is a large
  // part of a short script's cost. What is kept is a maker that returns a
  // fresh function for every run, so no run sees an object another made.
  // Bounded, so a form of many distinct scripts cannot fill the engine's
  // memory with code it may never run again.
  var COMPILED_LIMIT = 2048;
  var COMPILED_TEXT_LIMIT = 262144;
  var compiled = lookup();
  var compiledCount = 0;
  var compiledText = 0;
  function compiledScript(text) {
    var hit = compiled[text];
    if (hit !== undefined) return hit;
    var entry = lookup();
    // The body starts on the fourth line of the source, as it did when each
    // run compiled its own function.
    entry.make = FunctionCtor(
      "return function anonymous(event,console,__globals) {with(__globals){\n" + text + "\n}\n}"
    );
    entry.locals = localNames(text);
    if (compiledCount < COMPILED_LIMIT && compiledText + len(text) <= COMPILED_TEXT_LIMIT) {
      compiled[text] = entry;
      compiledCount += 1;
      compiledText += len(text);
    }
    return entry;
  }
  function clearCompiled() {
    compiled = lookup();
    compiledCount = 0;
    compiledText = 0;
  }

  // --- the bridge -------------------------------------------------------------

  function evalScript(body) {
    var id = nCurrentNodeId();
    var gen = nGeneration();
    var receiver = id < 0 ? undefined : nodeHandle(id, gen);
    var ev = makeEvent(id, gen);
    var script = compiledScript(S(body));
    var globals = implicitGlobals(id, gen, script.locals);
    return reflectApply(reflectApply(script.make, undefined, []), receiver, [ev, consoleStub, globals]);
  }

  function setVariablesScript(name, body, identNames, subformName, exposeGlobal) {
    if (typeof name !== "string" || name === "" || typeof body !== "string") return false;
    var entries = "";
    var first = true;
    if (isArray(identNames)) {
      for (var i = 0; i < identNames.length; i++) {
        var ident = identNames[i];
        if (typeof ident !== "string" || ident === "") continue;
        entries = entries + (first ? "" : ",") + "[" + stringify(ident) + "]: (typeof " + ident +
          ' !== "undefined" ? ' + ident + " : undefined)";
        first = false;
      }
    }
    var namespace;
    try {
      var run = FunctionCtor("__console", "__util",
        "var console = __console, util = __util;\n" + body + "\n;return {" + entries + "};");
      namespace = freeze(reflectApply(run, undefined, [consoleStub, util]));
    } catch (e) {
      return false;
    }
    if (typeof subformName === "string" && subformName !== "") {
      var inner = subformScripts[subformName];
      if (inner === undefined) inner = subformScripts[subformName] = lookup();
      inner[name] = namespace;
      if (exposeGlobal === true && exposedScripts[name] === undefined) exposedScripts[name] = namespace;
    } else {
      rootScripts[name] = namespace;
    }
    return true;
  }

  function clearTable(table) {
    var names = keysOf(table);
    for (var i = 0; i < names.length; i++) delete table[names[i]];
  }
  function clearVariablesScripts() {
    clearCompiled();
    clearTable(rootScripts);
    clearTable(subformScripts);
    clearTable(exposedScripts);
    clearTable(rootDataItems);
    clearTable(subformDataItems);
  }

  function setVariablesDataItem(name, initial, subformName) {
    if (typeof name !== "string" || name === "") return false;
    var current = typeof initial === "string" ? initial : "";
    var holder = create(null);
    defGetter(
      holder,
      "value",
      function () {
        return current;
      },
      function (v) {
        current = v === undefined || v === null ? "" : S(v);
      },
      true
    );
    defValue(holder, "name", name, true);
    if (typeof subformName === "string" && subformName !== "") {
      var inner = subformDataItems[subformName];
      if (inner === undefined) inner = subformDataItems[subformName] = lookup();
      inner[name] = holder;
    } else {
      rootDataItems[name] = holder;
    }
    return true;
  }

  var bridge = guarded();
  defValue(bridge, "xfa", xfa, true);
  defValue(bridge, "app", app, true);
  defValue(bridge, "form", formNamespace, true);
  defValue(bridge, "consoleStub", freeze(consoleStub), true);
  defValue(bridge, "setVariablesScript", setVariablesScript, true);
  defValue(bridge, "clearVariablesScripts", clearVariablesScripts, true);
  defValue(bridge, "setVariablesDataItem", setVariablesDataItem, true);
  defValue(bridge, "evalScript", evalScript, true);
  return bridge;
})
