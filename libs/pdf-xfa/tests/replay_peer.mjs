// The XFA host prelude in node's V8 (a fresh node:vm context per form),
// over natives that give back, call by call, the answers the real natives
// gave our engine for the same script. The same lockdown.js, prelude.js and
// wrapper.js as the sandbox boots.
//   node replay_peer.mjs PRELUDE_DIR FORMS_JSON
// FORMS_JSON: [[{method, args, answers: [answer, ...]}, ...], ...], one list
// of bridge calls per form. An answer is null (no value), a boolean, a
// number, a string, a list of numbers or {"strs": [...]}.
// Prints one JSON line per form: [{calls: [[name, [[text, number], ...]], ...],
// out: "Number(6)"}, ...], one entry per bridge call; a native called more
// often than in our engine answers nothing.
import fs from "node:fs";
import vm from "node:vm";

const [preludeDir, formsPath] = process.argv.slice(2);
const read = (name) => fs.readFileSync(`${preludeDir}/${name}`, "utf8");
const lockdown = read("lockdown.js");
const wrapped = read("wrapper.js").replace("/*@XFA_PRELUDE@*/", () => read("prelude.js"));
const natives = JSON.parse(fs.readFileSync(`${preludeDir}/../../tests/prelude_stub_answers.json`, "utf8")).natives;
const forms = JSON.parse(fs.readFileSync(formsPath, "utf8"));

const show = (v) => {
  if (v === undefined) return "Undefined";
  if (v === null) return "Null";
  if (typeof v === "boolean") return `Bool(${v})`;
  if (typeof v === "number") return `Number(${String(v)})`;
  if (typeof v === "string") return `Str(${v})`;
  return "Other";
};

for (const steps of forms) {
  const state = { calls: [], answers: [], next: 0 };
  const context = vm.createContext({});
  vm.runInContext(lockdown, context);
  // Built inside the context, so answers are that realm's arrays, as the
  // sandbox's natives answer in the guest's realm. Each argument goes
  // through the guest trampoline's conversions: a number, then a text.
  context.__state = state;
  vm.runInContext(
    `(function (names, state) {
      var S = String, N = Number, isArray = Array.isArray;
      var host = {};
      for (var k = 0; k < names.length; k++) (function (name) {
        host[name] = function () {
          var args = [];
          for (var i = 0; i < arguments.length; i++) {
            var n = NaN, t = "";
            try { n = N(arguments[i]); } catch (e) {}
            try { t = S(arguments[i]); } catch (e) {}
            args.push([t, n === n ? n : null]);
          }
          state.calls.push([name, args]);
          if (state.next >= state.answers.length) return undefined;
          var v = state.answers[state.next++];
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
  )(Object.keys(natives), state);
  delete context.__state;
  const bridge = vm.runInContext(wrapped, context);
  const out = [];
  for (const step of steps) {
    state.calls = [];
    state.answers = step.answers;
    state.next = 0;
    let shown;
    try {
      shown = show(bridge[step.method](...step.args));
    } catch (e) {
      shown = "Threw";
    }
    out.push({ calls: state.calls, out: shown });
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}
