// The XFA host prelude under a second JavaScript engine: node's V8, in a
// fresh node:vm context, over stub natives that record every call and answer
// from prelude_stub_answers.json. The same lockdown.js, prelude.js and
// wrapper.js as the sandbox boots; the test compares what this prints with
// what our engine does over the same stubs.
//   node prelude_peer.mjs PRELUDE_DIR ANSWERS_JSON SCRIPTS_JSON
// Prints one JSON line per script: {"calls": ["name\u0001arg\u0001...", ...], "out": "Number(6)"}.
import fs from "node:fs";
import vm from "node:vm";

const [preludeDir, answersPath, scriptsPath] = process.argv.slice(2);
const read = (name) => fs.readFileSync(`${preludeDir}/${name}`, "utf8");
const wrapped = read("wrapper.js").replace("/*@XFA_PRELUDE@*/", () => read("prelude.js"));
const scripts = JSON.parse(fs.readFileSync(scriptsPath, "utf8"));

let calls = [];
const context = vm.createContext({});
context.__record = (entry) => {
  calls.push(String(entry));
};
vm.runInContext(read("lockdown.js"), context);
// The stub is built inside the context, so its answers are that realm's
// arrays and strings, as the sandbox's natives answer in the guest's realm.
// Each argument is converted to a number and then to text, as the guest's
// trampoline does (either conversion may run a script's own code).
vm.runInContext(
  `(function (answersText, record) {
    var S = String, N = Number, parse = JSON.parse, keys = Object.keys;
    var own = Object.prototype.hasOwnProperty, apply = Reflect.apply, isArray = Array.isArray;
    var answers = parse(answersText);
    var host = {};
    var names = keys(answers.natives);
    for (var k = 0; k < names.length; k++) (function (name) {
      host[name] = function () {
        var entry = name, last = "";
        for (var i = 0; i < arguments.length; i++) {
          try { N(arguments[i]); } catch (e) {}
          var t;
          try { t = S(arguments[i]); } catch (e) { t = ""; }
          entry += "\\u0001" + t;
          last = t;
        }
        record(entry);
        var key = name + "|" + last;
        var v = apply(own, answers.byLastArg, [key]) ? answers.byLastArg[key] : answers.natives[name];
        if (v === null) return undefined;
        if (typeof v === "object" && !isArray(v)) v = v.strs;
        if (!isArray(v)) return v;
        var copy = [];
        for (var j = 0; j < v.length; j++) copy[j] = v[j];
        return copy;
      };
    })(names[k]);
    globalThis.__xfa_host = host;
  })`,
  context,
)(fs.readFileSync(answersPath, "utf8"), context.__record);
delete context.__record;
const bridge = vm.runInContext(wrapped, context);
calls = [];

const show = (v) => {
  if (v === undefined) return "Undefined";
  if (v === null) return "Null";
  if (typeof v === "boolean") return `Bool(${v})`;
  if (typeof v === "number") return `Number(${String(v)})`;
  if (typeof v === "string") return `Str(${v})`;
  return "Other";
};
for (const body of scripts) {
  calls = [];
  let out;
  try {
    out = show(bridge.evalScript(body));
  } catch (e) {
    out = "Threw";
  }
  process.stdout.write(JSON.stringify({ calls, out }) + "\n");
}
