// The XFA script object model in a real sandboxed engine: the lockdown, the
// 50 host natives over a merged form and the prelude, with scripts run
// through the kept bridge's evalScript exactly as the runtime runs them.
// Checks look at the form tree afterwards, not at what the prelude says.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"
#include "pdf_xfa/js_runtime/regex_guard.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/xfa_prelude.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace xfa_prelude_test {

using namespace std::chrono_literals;
using namespace pdf_xfa::js_runtime;
namespace eng = xfa_js_sandboxed::engine;
namespace form = xfa_layout_engine::form;

// 32 MiB (32 x 1,048,576 bytes), the memory bound given to each engine here.
constexpr std::uint64_t PRELUDE_MEMORY = 32u << 20;

// Row may occur 1 to 10 times and binds to each Row of the data, so the data below decides how
// many instances the merged form has. Pick supplies the item list that the "#items" cases read.
const char* const PRELUDE_TEMPLATE =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<pageSet><pageArea name=\"Page1\"><contentArea w=\"576pt\" h=\"756pt\"/></pageArea></pageSet>"
    "<subform name=\"Items\" layout=\"tb\"><subform name=\"Row\"><occur min=\"1\" max=\"10\"/>"
    "<bind match=\"dataRef\" ref=\"$.Row[*]\"/><field name=\"Qty\"/><field name=\"Price\"/></subform>"
    "<field name=\"Total\"/></subform>"
    "<subform name=\"Customer\"><field name=\"Name\"/><field name=\"City\"/></subform>"
    "<field name=\"Pick\"><ui><choiceList/></ui><items><text>One</text><text>Two</text></items></field>"
    "<field name=\"Note\"/><field name=\"Other\"/>"
    "</subform></template>";

// Three rows, so Row[0] to Row[2] exist and Row[9] does not. Pick and Other have no element here,
// which is why Other starts out null. The quantities 2, 1, 4 and the texts "Ada", "Leiden" and "n"
// recur as expected results in many tests.
const char* const PRELUDE_DATA =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<Items><Row><Qty>2</Qty><Price>3.5</Price></Row><Row><Qty>1</Qty><Price>10</Price></Row>"
    "<Row><Qty>4</Qty><Price>0.25</Price></Row></Items>"
    "<Customer><Name>Ada</Name><City>Leiden</City></Customer><Note>n</Note></form1></xfa:data></xfa:datasets>";

// Turns a call's outcome into one text, type first, so that a table can tell the string "3" from
// the number 3, and null from undefined. Failures are shown the same way, so a script that
// unexpectedly throws appears in the mismatch message.
std::string show(const std::expected<eng::Out, eng::CallFailure>& r) {
    // A failure is either a Fail, which carries its own description, or a panic.
    if (!r) {
        if (const auto* f = std::get_if<eng::Fail>(&r.error())) return eng::debug_text(*f);
        return "panic";
    }
    if (const auto* s = std::get_if<std::string>(&*r)) return "Str(" + *s + ")";
    if (const auto* d = std::get_if<double>(&*r)) {
        // Written as JavaScript writes numbers, for the comparison with node.
        if (std::isnan(*d)) return "Number(NaN)";
        if (std::isinf(*d)) return *d > 0 ? "Number(Infinity)" : "Number(-Infinity)";
        // The default format gives the shortest digits that identify the double and no trailing
        // ".0", so 2.0 shows as Number(2).
        return "Number(" + fmt::format("{}", *d) + ")";
    }
    if (const auto* b = std::get_if<bool>(&*r)) return *b ? "Bool(true)" : "Bool(false)";
    if (std::holds_alternative<eng::OutUndefined>(*r)) return "Undefined";
    if (std::holds_alternative<eng::OutNull>(*r)) return "Null";
    return "Other";
}

// Builds a new form, host state and engine for each test. Within one test they are kept, so what a
// script writes is still there for the next script.
struct PreludeEngine : ::testing::Test {
    // Owned here because the host bindings get only a plain pointer to it.
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    // The host bindings point at the tree inside this member, so it must not be moved or replaced
    // once SetUp has run. It is declared before the engine and therefore destroyed after it.
    pdf_xfa::merger::MergedForm merged;
    // Shared with the natives, so a test can change a flag or reset a counter here and the next
    // script sees it.
    std::shared_ptr<host::HostBindings> h = std::make_shared<host::HostBindings>();
    std::unique_ptr<eng::wasm::WasmEngine> engine;
    std::chrono::milliseconds last_elapsed{0};

    void SetUp() override {
        auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(PRELUDE_DATA);
        ASSERT_TRUE(dom);
        data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
        auto m = pdf_xfa::merger::FormMerger(data).merge(PRELUDE_TEMPLATE);
        ASSERT_TRUE(m);
        // Moved into the member first; the address handed to the host below must be that of the
        // final tree.
        merged = std::move(*m);
        h->reset_per_document();
        h->set_form_handle(&merged.tree, merged.root);
        h->data_dom = data.get();
        h->declared_subform_names = {"Ghost"};
        engine = std::make_unique<eng::wasm::WasmEngine>(PRELUDE_MEMORY, 100ms);
        // Boots the engine with the natives over h; no script can be evaluated before this has
        // succeeded.
        auto booted = engine->boot(sandbox_backend::xfa_boot_steps(sandbox_backend::host_natives(h)));
        ASSERT_TRUE(booted) << booted.error();
    }

    // The node at a dotted path of names from the form's top subform, each
    // name with an optional [index] among its same-named siblings.
    form::FormNodeId node(const std::string& path) {
        form::FormNodeId at = merged.root;
        std::size_t from = 0;
        // After the last name `from` is one past the path's length, which ends the loop. An empty
        // path still makes one pass, looks for an empty name and fails if there is none.
        while (from <= path.size()) {
            std::size_t dot = path.find('.', from);
            if (dot == std::string::npos) dot = path.size();
            std::string name = path.substr(from, dot - from);
            std::size_t index = 0;
            // "Row[2]" becomes the name "Row" and the index 2; stoul stops at the closing bracket.
            // Without a bracket the index is 0.
            if (const auto open = name.find('['); open != std::string::npos) {
                index = std::stoul(name.substr(open + 1));
                name.resize(open);
            }
            bool found = false;
            for (const auto child : merged.tree.nodes[at].children) {
                if (merged.tree.nodes[child].name != name) continue;
                // Counts down over siblings of the same name only: with index 2 the first two are
                // passed over and the third is taken.
                if (index-- == 0) {
                    at = child;
                    found = true;
                    break;
                }
            }
            // An EXPECT and a fallback to the root, because an ASSERT cannot be used in a function
            // that returns a value.
            EXPECT_TRUE(found) << path;
            if (!found) return merged.root;
            from = dot + 1;
        }
        return at;
    }
    // Reads the field from the tree itself and not through a script, so it shows whether a write
    // really arrived. The marker text makes a path to some other kind of node visible in the
    // failure message.
    std::string value(const std::string& path) {
        const auto id = node(path);
        const auto* field = std::get_if<form::node_type::Field>(&merged.tree.nodes[id].node_type);
        return field ? field->value : "<not a field>";
    }

    // Runs one script body as the given node's event. The steps have a fixed order: host state for
    // this script, deadline, call, deadline removed, time taken.
    std::expected<eng::Out, eng::CallFailure> run(form::FormNodeId current, const std::string& body,
                                                  const char* activity = "calculate",
                                                  std::chrono::milliseconds deadline = 100ms) {
        // Sets which node `this` stands for and which event is running, so it must precede the
        // call; otherwise the script would act for the node of the previous run.
        h->reset_per_script(current, activity);
        const auto start = std::chrono::steady_clock::now();
        // The deadline is a point in time and not a duration, so it has to be computed anew for
        // each call.
        engine->set_guard(eng::Guard{nullptr, start + deadline});
        auto r = engine->call_kept(sandbox_backend::BRIDGE_SLOT, "evalScript", {eng::In{body}});
        // Takes the deadline away again. Some tests call the bridge directly without setting a
        // guard, and an old deadline would by then have passed.
        engine->set_guard(eng::Guard{});
        last_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return r;
    }
    std::string eval(form::FormNodeId current, const std::string& body) { return show(run(current, body)); }
    std::string eval_at(const std::string& path, const std::string& body) { return eval(node(path), body); }
};

// After booting, the object holding the natives can no longer be reached by its global name, while
// the prelude's objects can.
TEST_F(PreludeEngine, BootsAndHidesTheNatives) {
    EXPECT_EQ(eval(merged.root, "return typeof globalThis.__xfa_host"), "Str(undefined)");
    // Three typeof results joined into one text, so a single missing object breaks the comparison.
    EXPECT_EQ(eval(merged.root, "return typeof xfa + typeof app + typeof form"), "Str(objectobjectobject)");
    EXPECT_EQ(eval(merged.root, "return Object.isFrozen(xfa)"), "Bool(true)");
}

TEST_F(PreludeEngine, FieldWritesChangeTheTree) {
    const auto note = node("form1.Note");
    EXPECT_EQ(eval(note, "this.rawValue = \"x\"; return this.rawValue"), "Str(x)");
    EXPECT_EQ(value("form1.Note"), "x");
    // Assigning `value` writes the field although reading `value` gives undefined; the tree check
    // on the next line is what shows the write. The number 7 is stored as the text "7".
    EXPECT_EQ(eval(note, "this.value = 7; return this.value"), "Undefined");
    EXPECT_EQ(value("form1.Note"), "7");
}

// One table of small scripts, each with the path of the node it runs on and its expected result as
// show() writes it.
TEST_F(PreludeEngine, ObjectModelCases) {
    struct Case {
        const char* at;
        const char* body;
        const char* expect;
    };
    // The rows share one form and one engine, so their order can matter. Setting `total` without
    // var works inside its script, and the next row checks that it is gone afterwards. Writes to
    // host properties such as app.viewerType are ignored without an error. Dates are in UTC:
    // 29.02.2024 gives 1709164800000, midnight of that day, while 31.02.2024 gives an invalid date
    // instead of rolling over into March.
    const Case cases[] = {
        {"form1.Note", "return xfa.resolveNode(\"form1.Items.Row[2].Qty\").rawValue", "Str(4)"},
        {"form1.Note", "return xfa.resolveNode(\"form1.Items.Row[9].Qty\")", "Null"},
        {"form1.Note", "return Customer.Name.rawValue", "Str(Ada)"},
        {"form1.Note", "return Other.isNull", "Bool(true)"},
        {"form1.Other", "return this.formattedValue === '' && this.rawValue === ''", "Bool(true)"},
        {"form1.Items", "return _Row.count", "Number(3)"},
        {"form1.Items", "return Row.instanceManager.count", "Number(3)"},
        {"form1.Note", "return Ghost.isNull", "Bool(true)"},
        {"form1.Note", "return Ghost.rawValue === null && Ghost.deeper.isNull", "Bool(true)"},
        {"form1.Note", "return typeof NoSuchThing", "Str(undefined)"},
        {"form1.Note", "return xfa.resolveNode(\"form1.Pick.#items\").nodes.item(1).value", "Str(Two)"},
        {"form1.Note", "return xfa.resolveNode(\"form1.Nope.#items\")", "Null"},
        {"form1.Note", "return xfa.resolveNode(\"$data.form1.Customer.City\").value", "Str(Leiden)"},
        {"form1.Note", "return xfa.resolveNode(\"$data.form1.Nope\")", "Null"},
        {"form1.Note", "return this.somExpression", "Str(xfa[0].form[0].placeholder)"},
        {"form1.Note", "this.somExpression = 'x'; this.foo = 1; delete this.rawValue; return this.somExpression",
         "Str(xfa[0].form[0].placeholder)"},
        {"form1.Note",
         "xfa.host.title = 'x'; app.calculate.override = false; return xfa.host.title + app.calculate.override",
         "Str(true)"},
        {"form1.Note", "return Object.keys(this).join()", "Str(rawValue)"},
        {"form1.Note", "return this._Row", "Undefined"},
        {"form1.Customer", "return this._Row.setInstances(3)", "Number(0)"},
        {"form1.Note", "return this.parent.Customer.City.rawValue", "Str(Leiden)"},
        {"form1.Note", "var total = 1; total = total + 1; return total", "Number(2)"},
        {"form1.Note", "total = 5; return total", "Number(5)"},
        {"form1.Note", "return typeof total", "Str(undefined)"},
        {"form1.Note", "return util.printd(\"yyyy-mm-dd\", new Date(Date.UTC(2024, 2, 5)))", "Str(2024-03-05)"},
        {"form1.Note", "return isNaN(util.scand(\"dd.mm.yyyy\", \"31.02.2024\").getTime())", "Bool(true)"},
        {"form1.Note", "return util.scand(\"dd.mm.yyyy\", \"29.02.2024\").getTime()", "Number(1709164800000)"},
        {"form1.Note", "return console.log(\"x\")", "Undefined"},
        {"form1.Note", "return app.alert(\"x\")", "Number(0)"},
        {"form1.Note", "return app.viewerType + app.viewerVariation + app.viewerVersion + app.language",
         "Str(FolivaneReader0ENU)"},
        {"form1.Note", "return app.platform + app.fs + app.media + app.fullscreen + app.runtimeHighlight",
         "Str(Folivanenullnullfalsefalse)"},
        {"form1.Note", "return app.calculate.override && !app.calculate.suspend", "Bool(true)"},
        {"form1.Note", "app.viewerType = 'x'; return app.viewerType", "Str(Folivane)"},
        {"form1.Note", "return xfa.host.messageBox('m') + xfa.host.title + xfa.host.version", "Str(0Folivane-XFA)"},
        {"form1.Note", "return xfa.event.target.self.rawValue", "Str(n)"},
        {"form1.Note", "event.target.getField('x').required = true; return event.rc", "Bool(true)"},
        {"form1.Note", "return xfa.layout.page(this)", "Number(1)"},
        {"form1.Items", "return Row.Qty.rawValue", "Str(2)"},
        {"form1.Items", "return Row.Price.rawValue + '/' + Row.index", "Str(3.5/0)"},
        {"form1.Items", "return xfa.resolveNodes('form1.Items.Row[*].Price')[2].rawValue", "Str(0.25)"},
    };
    // The path is looked up again for each row, so a row may change instances without leaving a
    // stale id behind.
    for (const auto& c : cases) EXPECT_EQ(eval_at(c.at, c.body), c.expect) << c.at << ": " << c.body;
}

// util.printd and util.scand against Python's datetime: 400 dates through
// every format symbol, and 400 texts (out-of-range fields and dates that do
// not exist among them) through six formats.
TEST_F(PreludeEngine, DateUtilitiesAgreeWithPython) {
    if (!folivane_test::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    // A fixed seed, and the standard fixes the generator's output, so each run tests the same
    // dates.
    std::mt19937 rng(109);
    // Both ends are included: between(0, 13) can give 14 different values. The remainder is used
    // in place of a standard distribution, whose results may differ between libraries.
    const auto between = [&](int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    nlohmann::json cases = {{"printd", nlohmann::json::array()}, {"scand", nlohmann::json::array()}};
    const char* const print_formats[] = {"yyyy-mm-dd HH:MM:SS", "d.m.yy", "yyyy|yy|mm|m|dd|d|HH|MM|SS", "mmddyyyy"};
    for (int i = 0; i < 400; ++i) {
        // 1901 to 2099, whole seconds.
        const std::int64_t ms = (static_cast<std::int64_t>(rng() % 6'279'000'000u) - 2'177'000'000) * 1000;
        cases["printd"].push_back({print_formats[i % 4], ms});
    }
    // The position here must match the case number in the switch below, which writes a text in the
    // layout of the format with the same number.
    const char* const scan_formats[] = {"dd.mm.yyyy", "yyyy-mm-dd HH:MM:SS", "m/d/yy", "d.m.yyyy HH:MM", "yyyymmdd",
                                        "yyyy-m-d"};
    for (int i = 0; i < 400; ++i) {
        // The ranges overshoot on purpose: month 0 and 13, day 0 and 32, hour 24 and second 60 do
        // not exist, and day 31 meets short months. The initialisers run from left to right, so
        // the draws come in a fixed order.
        const int y = between(1950, 2060), mo = between(0, 13), d = between(0, 32);
        const int hh = between(0, 24), mi = between(0, 60), ss = between(0, 60);
        std::string text;
        switch (i % 6) {
            case 0:
                text = fmt::format("{:02}.{:02}.{:04}", d, mo, y);
                break;
            case 1:
                text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, hh, mi, ss);
                break;
            case 2:
                // The year is cut to two digits here, so both sides must choose the same century
                // for it.
                text = fmt::format("{}/{}/{:02}", mo, d, y % 100);
                break;
            case 3:
                text = fmt::format("{}.{}.{:04} {:02}:{:02}", d, mo, y, hh, mi);
                break;
            case 4:
                text = fmt::format("{:04}{:02}{:02}", y, mo, d);
                break;
            default:
                // i % 6 is 5 here, so i % 12 is 5 or 11: half of these cases get a text with a
                // letter where the day belongs, and the others a real day number.
                text = i % 12 == 5 ? "2024-2-x" : fmt::format("{:04}-{}-{}", y, mo, d);
                break;
        }
        cases["scand"].push_back({scan_formats[i % 6], text});
    }
    // Four fixed cases follow the 400 generated ones. The first of them is looked up from the end
    // further down, so new cases must not be added after them without changing that line.
    cases["scand"].push_back({"dd.mm.yyyy", "31.02.2024"});
    cases["scand"].push_back({"dd.mm.yyyy", "29.02.2024"});
    // This format and the next leave out the day or the year, so the parts that are missing have
    // to be filled in the same way as in Python.
    cases["scand"].push_back({"mm/yy", "02/24"});
    cases["scand"].push_back({"dd.mm", "01.02"});

    // Embeds the cases as a JavaScript literal, since JSON text can be read as one, and returns
    // the answers in a single JSON text, printd first. An invalid date has the time NaN, which
    // JSON.stringify would turn into null, so it is named 'invalid' instead.
    const std::string script = "var cases = " + cases.dump() +
                               "; var out = [];"
                               "cases.printd.forEach(function (c) { out.push(util.printd(c[0], new Date(c[1]))); });"
                               "cases.scand.forEach(function (c) { var t = util.scand(c[0], c[1]).getTime();"
                               "  out.push(isNaN(t) ? 'invalid' : t); });"
                               "return JSON.stringify(out);";
    h->reset_per_script(node("form1.Note"), "calculate");
    // All 804 conversions run in one script, so the usual 100 ms give way to 5 s.
    engine->set_guard(eng::Guard{nullptr, std::chrono::steady_clock::now() + 5s});
    const auto r = engine->call_kept(sandbox_backend::BRIDGE_SLOT, "evalScript", {eng::In{script}});
    engine->set_guard(eng::Guard{});
    // Checked before the get below, which would throw on any other kind of result.
    ASSERT_TRUE(r && std::holds_alternative<std::string>(*r)) << show(r);
    const auto ours = nlohmann::json::parse(std::get<std::string>(*r));

    folivane_test::TempDir dir("util-dates");
    // Python gets the very same cases from a file, so both sides answer the same list in the same
    // order.
    folivane_test::write_file(dir.file("cases.json"), cases.dump());
    const auto reference =
        folivane_test::run_tool("python3 " + std::string(FOLIVANE_SOURCE_DIR) +
                                    "/libs/pdf-xfa/tests/util_dates_reference.py " + dir.file("cases.json").string(),
                                folivane_test::Stderr::Merge);
    ASSERT_EQ(reference.status, 0) << reference.output;
    const auto theirs = nlohmann::json::parse(reference.output);
    ASSERT_EQ(ours.size(), theirs.size());
    std::size_t invalid = 0;
    const std::size_t printed = cases["printd"].size();
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Finds the input behind a result for the failure message: results 0 to 399 belong to
        // printd, and result 400 is scand case 0.
        const auto& input = i < printed ? cases["printd"][i] : cases["scand"][i - printed];
        EXPECT_EQ(ours[i], theirs[i]) << input.dump();
        // Counted for the printed summary, which shows how many cases tested rejection and not
        // conversion.
        if (theirs[i] == "invalid") ++invalid;
    }
    // Of 804 results this is number 800, the first of the four fixed cases. It is checked by
    // value, so that agreement with Python is not the only evidence.
    EXPECT_EQ(ours[ours.size() - 4], "invalid");  // 31.02.2024
    std::printf("%zu printd and %zu scand cases agree with Python (%zu invalid)\n", printed, cases["scand"].size(),
                invalid);
}

// The bridge's registration members, called the way the runtime calls them.
TEST_F(PreludeEngine, VariablesScriptsAndDataItems) {
    using Strs = std::vector<std::string>;
    // Calls the bridge directly, with neither a script state nor a deadline set, and shows the
    // result in the same text form as a script's.
    const auto call = [&](const char* method, std::vector<eng::In> args) {
        return show(engine->call_kept(sandbox_backend::BRIDGE_SLOT, method, args));
    };
    const auto note = node("form1.Note");
    // The arguments are the name, the script body, the names to expose from it, the owning subform
    // (empty for the root) and a flag.
    EXPECT_EQ(call("setVariablesScript", {std::string("calc"), std::string("function twice(x) { return 2 * x; }"),
                                          Strs{"twice", "missing", ""}, std::string(""), false}),
              "Bool(true)");
    // "missing" was asked for but is not defined by the body: it appears as a key with the value
    // undefined. The empty name in the list is left out altogether.
    EXPECT_EQ(eval(note, "return calc.twice(21) + ':' + typeof calc.missing + ':' + Object.keys(calc).join()"),
              "Str(42:undefined:twice,missing)");
    EXPECT_EQ(eval(note, "return Object.isFrozen(calc)"), "Bool(true)");
    // A second registration of a root-level name replaces the first.
    EXPECT_EQ(
        call("setVariablesScript", {std::string("calc"), std::string("var k = 3;"), Strs{"k"}, std::string(""), false}),
        "Bool(true)");
    // The old object is replaced and not merged into: `twice` from the first registration is gone.
    EXPECT_EQ(eval(note, "return calc.k + ':' + typeof calc.twice"), "Str(3:undefined)");
    // A body that does not compile, or throws, registers nothing.
    EXPECT_EQ(
        call("setVariablesScript", {std::string("bad"), std::string("function ("), Strs{}, std::string(""), false}),
        "Bool(false)");
    EXPECT_EQ(call("setVariablesScript", {std::string("bad"), std::string("throw 1"), Strs{}, std::string(""), false}),
              "Bool(false)");
    // An empty name is refused even though the body is valid.
    EXPECT_EQ(call("setVariablesScript", {std::string(""), std::string("var a;"), Strs{}, std::string(""), false}),
              "Bool(false)");
    // Neither of the failed registrations left a partly built object behind.
    EXPECT_EQ(eval(note, "return typeof bad"), "Str(undefined)");
    // Subform scripts: reachable through the subform's `variables`; exposed
    // under their name by the first registration only.
    EXPECT_EQ(call("setVariablesScript",
                   {std::string("lib"), std::string("var v = 1;"), Strs{"v"}, std::string("Customer"), true}),
              "Bool(true)");
    EXPECT_EQ(call("setVariablesScript",
                   {std::string("lib"), std::string("var v = 2;"), Strs{"v"}, std::string("Items"), true}),
              "Bool(true)");
    // The global `lib` stays with the first registration, Customer's, while each subform keeps its
    // own: 1, 1 and 2.
    EXPECT_EQ(eval(note, "return lib.v + ':' + Customer.variables.lib.v + ':' + Items.variables.lib.v"), "Str(1:1:2)");
    // A node without scripts still has a `variables` object, so a script can look into it without
    // a check.
    EXPECT_EQ(eval(note, "return Object.keys(Note.variables).length"), "Number(0)");
    // Data items: text values, null and undefined stored as the empty text.
    EXPECT_EQ(call("setVariablesDataItem", {std::string("rate"), std::string("0.2"), std::string("")}), "Bool(true)");
    EXPECT_EQ(call("setVariablesDataItem", {std::string(""), std::string("x"), std::string("")}), "Bool(false)");
    // (Not `var r = [rate.value, rate.name]`: the comma would make rate a
    // local name of the script.)
    EXPECT_EQ(eval(note,
                   "var r = []; r.push(rate.value); r.push(rate.name); rate.value = true; r.push(rate.value);"
                   "rate.value = null;"
                   "r.push(rate.value); rate.name = 'x'; r.push(rate.name); return r.join('|')"),
              "Str(0.2|rate|true||rate)");
    // Cleared at a new document: every table.
    EXPECT_EQ(call("clearVariablesScripts", {}), "Undefined");
    // Three times "undefined" and a key count of 0: root scripts, the exposed subform script, the
    // data item and the subform's own table are all gone.
    EXPECT_EQ(eval(note, "return typeof calc + typeof lib + typeof rate + Object.keys(Customer.variables).length"),
              "Str(undefinedundefinedundefined0)");
}

// The same assignment runs twice, with the host's interactive flag off and then on.
TEST_F(PreludeEngine, PresenceIsWrittenOnlyInAnInteractiveEpisode) {
    const auto note = node("form1.Note");
    // Outside an interactive episode the property is not offered at all: the write has no effect
    // and reading gives undefined.
    EXPECT_EQ(eval(note, "this.presence = 'hidden'; return typeof this.presence"), "Str(undefined)");
    h->interactive = true;
    // Still visible, which shows that the earlier assignment did not reach the form.
    EXPECT_EQ(eval(note, "return this.presence"), "Str(visible)");
    // Run as a click and not as a calculation, and this time the new presence is read back.
    const auto r = run(note, "this.presence = 'hidden'; return this.presence", "click");
    EXPECT_EQ(show(r), "Str(hidden)");
    h->interactive = false;
}

TEST_F(PreludeEngine, AppAlertIsCounted) {
    // Starts the counters from zero, so the 2 below comes from this script alone.
    h->metadata = RuntimeMetadata{};
    // An alert answers 0 and does not stop the script, so the second call is reached and counted
    // as well.
    EXPECT_EQ(eval_at("form1.Note", "app.alert('a'); return app.alert('b')"), "Number(0)");
    EXPECT_EQ(h->metadata.js_unsupported_host_calls, 2u);
}

// Goes from three rows to four and back, through the `_Row` manager and through an instance's own
// manager; both must act on the same set of rows.
TEST_F(PreludeEngine, InstanceManagerChangesTheForm) {
    const auto items = node("form1.Items");
    EXPECT_EQ(eval(items, "var r = _Row.addInstance(); return _Row.count"), "Number(4)");
    EXPECT_EQ(eval(items, "return Row.instanceManager.setInstances(3)"), "Number(3)");
    EXPECT_EQ(eval(items, "return _Row.count"), "Number(3)");
    // Counts the Row children in the tree itself, so that the manager's own count is not the only
    // witness.
    std::size_t rows = 0;
    for (const auto child : merged.tree.nodes[items].children)
        if (merged.tree.nodes[child].name == "Row") ++rows;
    EXPECT_EQ(rows, 3u);
}

TEST_F(PreludeEngine, RecordReadsTheDataDom) {
    // A node's record is the data group its binding lies in.
    EXPECT_EQ(eval_at("form1.Customer.Name", "return $record.Name.value"), "Str(Ada)");
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Customer.Name.value"), "Str(Ada)");
    EXPECT_EQ(eval_at("form1.Customer", "return this.$record.Customer.City.rawValue"), "Str(Leiden)");
    // A missing name does not end the chain with an error: Nobody.Name can still be read and its
    // value is null.
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Nobody.Name.value"), "Null");
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Customer.nodes.length"), "Number(2)");
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Customer.item(1).value"), "Str(Leiden)");
    // The two forms differ past the end: item(7) on the group is itself null, while item(7) on its
    // node list gives an object whose value is null. Reading `.value` after the first form would
    // throw.
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Customer.item(7)"), "Null");
    EXPECT_EQ(eval_at("form1.Customer", "return $record.Customer.nodes.item(7).value"), "Null");
}

TEST_F(PreludeEngine, VarNamesStayLocalToOneScript) {
    const auto note = node("form1.Note");
    // A declared name hides the field of that name; the field is untouched.
    EXPECT_EQ(eval(note, "var Customer = 3; return Customer"), "Number(3)");
    EXPECT_EQ(eval(note, "return Customer.Name.rawValue"), "Str(Ada)");
    // `var a = f(b, c);` makes a and c local.
    EXPECT_EQ(eval(note, "return typeof Other; var a = f(b, Other);"), "Str(undefined)");
    // The field's name is back as soon as the script that declared it has ended.
    EXPECT_EQ(eval(note, "return typeof Other"), "Str(object)");
}

// Looks for ways from a script to the outside: globals of other environments, the Function
// constructor and the prototype chain of a node handle.
TEST_F(PreludeEngine, EscapesChangeNothing) {
    const auto note = node("form1.Note");
    // The names are pasted into a typeof expression, so "Math.random" can stand among the globals;
    // it is removed although Math itself exists.
    const char* const undefined_globals[] = {"require",   "process", "fetch", "XMLHttpRequest",
                                             "WebSocket", "Deno",    "Bun",   "Math.random"};
    for (const char* name : undefined_globals)
        EXPECT_EQ(eval(note, std::string("return typeof ") + name), "Str(undefined)") << name;
    // The clock is fixed at zero, so a script's result cannot depend on when it runs.
    EXPECT_EQ(eval(note, "return Date.now()"), "Number(0)");
    // The Function constructor itself works and returns a string. That string is "undefined", as
    // the next line shows: code made at run time does not see the natives either.
    EXPECT_EQ(eval(note, "return typeof Function('return typeof __xfa_host')()"), "Str(string)");
    EXPECT_EQ(eval(note, "return Function('return typeof __xfa_host')()"), "Str(undefined)");
    EXPECT_EQ(eval(note, "return typeof this.constructor"), "Str(undefined)");
    // this.constructor is undefined, so going one step further throws a TypeError, which the
    // script catches and names.
    EXPECT_EQ(eval(note, "try { return this.constructor.constructor('return this')(); } catch (e) { return e.name }"),
              "Str(TypeError)");
    // The handle's chain ends at once. Its `__proto__` reads as an empty object without a
    // prototype of its own, so there is no shared object to change through it.
    EXPECT_EQ(eval(note, "return Object.getPrototypeOf(this)"), "Null");
    EXPECT_EQ(eval(note, "return Object.getPrototypeOf(this.__proto__)"), "Null");
    EXPECT_EQ(eval(note, "return Object.keys(this.__proto__).length"), "Number(0)");
}

// Scripts that replace built-ins or pollute prototypes: the next script,
// on another field, still reads and writes the right fields.
TEST_F(PreludeEngine, HostileScriptsDoNotMisdirectLaterScripts) {
    const auto note = node("form1.Note");
    const auto other = node("form1.Other");
    // These replace or redefine built-ins that object model code might use, such as property
    // lookup, array length, string splitting, Reflect.apply and Object.freeze. They run one after
    // another in the same engine.
    const char* const hostile[] = {
        "this.__proto__ = {}",
        "Object.prototype.rawValue = 'pwned'",
        "Array.prototype.push = function () { throw 1 }",
        "Object.defineProperty(Object.prototype, 'id', { get() { return 0 } })",
        "String.prototype.split = function () { return ['0'] }",
        "String.prototype.slice = function () { return 'Note' }",
        "Object.defineProperty(Object.prototype, '0', { set(v) { }, get() { return 0 } })",
        "Object.defineProperty(Array.prototype, 'length', { get() { return 0 } })",
        "Reflect.apply = function () { return 0 }; Function.prototype.call = null",
        "Object.freeze = function (o) { return o }; Object.create = function () { return {} }",
        "Object.prototype.get = function () { return 0 }",
    };
    int step = 0;
    for (const char* attack : hostile) {
        // The outcome of the script itself does not matter, since some of these may throw; what
        // counts is the script that follows.
        const auto r = run(note, attack);
        (void)r;
        // A new text in each round, so a value left over from the round before cannot pass as this
        // round's write.
        const std::string text = "v" + std::to_string(step++);
        // Writes through the global name Other and reads back through `this`. Both must lead to
        // the same field, and Customer.Name must still lead to its own.
        EXPECT_EQ(eval(other, "Other.rawValue = '" + text + "'; return Customer.Name.rawValue + ':' + this.rawValue"),
                  "Str(Ada:" + text + ")")
            << attack;
        // The tree must agree with what the script saw, and Note, on which the replacing script
        // ran, must be unchanged.
        EXPECT_EQ(value("form1.Other"), text) << attack;
        EXPECT_EQ(value("form1.Note"), "n") << attack;
        EXPECT_EQ(eval(other, "return xfa.resolveNodes('form1.Items.Row[*].Qty').length"), "Number(3)") << attack;
    }
}

// Covers different ways of using up time, stack or memory. After each one an ordinary script runs
// in the same engine to show that it still works.
TEST_F(PreludeEngine, HostileScriptsAreStopped) {
    const auto note = node("form1.Note");
    // A loop that never ends: interrupted at the deadline.
    auto r = run(note, "for(;;){}");
    ASSERT_FALSE(r);
    // Limit is the kind for a script that was stopped, as opposed to one that threw an error of
    // its own.
    EXPECT_EQ(std::get<eng::Fail>(r.error()).kind, eng::Fail::Kind::Limit) << show(r);
    std::printf("for(;;){} stopped after %lld ms\n", static_cast<long long>(last_elapsed.count()));
    EXPECT_EQ(eval(note, "return 1 + 1"), "Number(2)");

    // The guard sees the literal before the engine does.
    EXPECT_EQ(regex_guard::scan_script_for_redos("var s = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'; /(a+)+$/.test(s)"),
              "nested quantifier on group `(a+)` \xE2\x80\x94 W2-E REDOS-01 shape");

    // The same pattern built at run time passes the guard; the engine's
    // matcher polls the deadline and stops it.
    const std::string built =
        "var p = '(a' + '+)+$'; var s = ''; for (var i = 0; i < 40; i++) s += 'a'; "
        "return new RegExp(p).test(s + '!')";
    EXPECT_FALSE(regex_guard::scan_script_for_redos(built));
    r = run(note, built);
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<eng::Fail>(r.error()).kind, eng::Fail::Kind::Limit) << show(r);
    std::printf("run-time (a+)+$ stopped after %lld ms\n", static_cast<long long>(last_elapsed.count()));
    // The matcher was interrupted in the middle of its work, yet the next script reads its field
    // normally.
    EXPECT_EQ(eval(note, "return this.rawValue"), "Str(n)");

    // Deep recursion that reads a node handle at every level: the
    // JavaScript engine's own stack check ends it, and the engine stays.
    r = run(note, "function down(n) { return down(n + 1) + this.rawValue } return down(0)");
    ASSERT_FALSE(r);
    EXPECT_EQ(show(r), "Threw(\"stack overflow\")");
    std::printf("recursion: %s after %lld ms\n", show(r).c_str(), static_cast<long long>(last_elapsed.count()));
    EXPECT_EQ(eval(note, "return Customer.Name.rawValue"), "Str(Ada)");

    // A million handles: the natives answer nothing after the script's
    // 1,024 operations, and the guest's memory and deadline bound the rest.
    h->metadata = RuntimeMetadata{};
    // The outcome is printed and not asserted, because memory or the deadline may end the script
    // first. What is asserted is the bound on the script's operations and that the engine goes on
    // working.
    r = run(note,
            "var keep = []; for (var i = 0; i < 1000000; i++) keep.push(xfa.resolveNode('form1.Note')); "
            "return keep.length");
    std::printf("a million handles: %s after %lld ms, %llu host calls\n", show(r).c_str(),
                static_cast<long long>(last_elapsed.count()),
                static_cast<unsigned long long>(h->metadata.js_host_calls));
    EXPECT_LE(h->script_ops, host::SCRIPT_OPS_LIMIT);
    EXPECT_EQ(eval(note, "return Customer.Name.rawValue"), "Str(Ada)");
}

// Recursion through the object model (getters and setters that read and
// write fields, conversions, proxies around node handles, the implicit
// globals, resolveNode) takes several guest frames per
// level. Each shape ends its script with the JavaScript engine's "stack
// overflow"; the same engine then runs the next script, which reads and
// writes the right fields.
TEST_F(PreludeEngine, RecursionThroughTheObjectModelEndsOnlyTheScript) {
    const auto note = node("form1.Note");
    const auto other = node("form1.Other");
    const char* const shapes[] = {
        "var o = { get deep() { return Other.rawValue + this.deep } }; return o.deep",
        "var o = { set deep(v) { Other.rawValue = v; this.deep = v } }; o.deep = 'x'",
        "var o = { toString() { return Other.rawValue + String(this) } }; return String(o)",
        "var o = { valueOf() { return +Other.rawValue + +this } }; return +o",
        "function f() { return this.rawValue + f.call(this) } return f.call(this)",
        "function f(n) { return xfa.resolveNode('form1.Note').rawValue + f(n + 1) } return f(0)",
        "var p = new globalThis.Proxy({}, { get(t, k, r) { return Other.rawValue + r[k] } }); return p.x",
        "var p = new globalThis.Proxy({}, { set(t, k, v, r) { Other.rawValue = v; r[k] = v; return true } }); "
        "p.x = 'y'",
        "var o = { get deep() { return xfa.resolveNodes('form1.Items.Row[*].Qty').length + this.deep } }; "
        "return o.deep",
    };
    for (const char* shape : shapes) {
        // A deadline far beyond what the stack takes to fill, so that only
        // the stack check can end the script, however loaded the machine
        // (two busy cores once took 135 ms, past the usual 100 ms).
        auto r = run(note, shape, "calculate", 5s);
        EXPECT_EQ(show(r), "Threw(\"stack overflow\")") << shape;
        std::printf("%s: %s after %lld ms\n", shape, show(r).c_str(), static_cast<long long>(last_elapsed.count()));
        // A stack that ran over beneath the JavaScript engine's own check would show here as an
        // engine that can no longer be used; the remaining shapes would then be pointless.
        ASSERT_FALSE(engine->unavailable().has_value()) << shape;
        // Some shapes write Other over and over, so only Note is expected to be unchanged at this
        // point. Other is set to a known text next.
        EXPECT_EQ(value("form1.Note"), "n") << shape;
        EXPECT_EQ(eval(other, "this.rawValue = 'after'; return Customer.Name.rawValue + ':' + Note.rawValue"),
                  "Str(Ada:n)")
            << "after " << shape;
        EXPECT_EQ(value("form1.Other"), "after") << "after " << shape;
    }
}

// The JavaScript event scripts of generated forms, run in one engine over
// the real natives and each merged form in turn (as one runtime runs the
// documents it is given): every `this.rawValue = N + 1` lands in its field.
TEST(PreludeOnGeneratedForms, EventScriptsWriteTheirFields) {
    // One host state and one engine serve all 120 forms, so anything left over from one form would
    // show up in the next.
    auto h = std::make_shared<host::HostBindings>();
    eng::wasm::WasmEngine engine(PRELUDE_MEMORY, 100ms);
    ASSERT_TRUE(engine.boot(sandbox_backend::xfa_boot_steps(sandbox_backend::host_natives(h))));
    // Captures N. A script with `this.rawValue = 41 + 1;` must leave "42" in its field, so the sum
    // is worked out by the engine and not copied from the text.
    const std::regex assignment(R"(this\.rawValue = (\d+) \+ 1;)");
    std::size_t ran = 0, forms = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        options.mix = folivane_test::xfa::Mix::Scripts;
        const auto generated = folivane_test::xfa::generate(seed, options);
        auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(generated.datasets_packet);
        ASSERT_TRUE(dom) << seed;
        // The data and the merged form last for one iteration only, while the host holds plain
        // pointers to them.
        auto data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
        auto merged = pdf_xfa::merger::FormMerger(data).merge(generated.template_packet);
        ASSERT_TRUE(merged) << seed;
        auto& tree = merged->tree;
        h->reset_per_document();
        // Points the natives at this iteration's tree; the engine is not booted again, and the
        // prelude kept in it must work with the new form.
        h->set_form_handle(&tree, merged->root);
        h->data_dom = data.get();
        h->interactive = true;
        ++forms;
        // Goes through the ids and not the child lists, so no node is left out, whatever its place
        // in the form.
        for (form::FormNodeId id = 0; id < tree.size(); ++id) {
            for (const auto& script : tree.metas[id].event_scripts) {
                if (script.language != form::ScriptLanguage::JavaScript) continue;
                std::smatch m;
                // A script without the assignment fails the test instead of being passed over, so
                // a change in the generator cannot silently reduce what is checked.
                ASSERT_TRUE(std::regex_search(script.script, m, assignment)) << script.script;
                h->reset_per_script(id, script.activity);
                engine.set_guard(eng::Guard{nullptr, std::chrono::steady_clock::now() + 100ms});
                const auto r = engine.call_kept(sandbox_backend::BRIDGE_SLOT, "evalScript", {eng::In{script.script}});
                engine.set_guard(eng::Guard{});
                ASSERT_TRUE(r) << seed << ": " << show(r);
                const auto* field = std::get_if<form::node_type::Field>(&tree.nodes[id].node_type);
                ASSERT_NE(field, nullptr) << seed;
                // Compares texts: the engine's number must be written as a plain integer, without
                // a decimal point.
                EXPECT_EQ(field->value, std::to_string(std::stoi(m[1].str()) + 1))
                    << seed << " " << tree.nodes[id].name;
                ++ran;
            }
        }
        // The tree is destroyed at the end of this iteration, so the host must let go of it first.
        h->set_form_handle(nullptr, 0);
    }
    std::printf("%zu event scripts of %zu generated forms ran and wrote their fields\n", ran, forms);
    // Without this the test would also pass if the generator produced no JavaScript scripts at
    // all.
    EXPECT_GT(ran, 100u);
}

// The prelude relies on no quirk of our engine: node's V8 runs the same
// lockdown, prelude and wrapper over the same stub natives, and for every
// script the natives are called with the same arguments in the same order
// and the completion value is the same.
TEST(PreludeTwoEngines, SameNativeCallsAndCompletionsAsNode) {
    if (!folivane_test::have_tool("node")) GTEST_SKIP() << "node is not installed";
    std::vector<std::string> scripts;
    const std::regex js_script(R"re(<script contentType="application/x-javascript">([^<]*)</script>)re");
    // Goes on through the seeds until 500 scripts are gathered; the inner loop has the same bound,
    // so the last form may be used in part.
    for (std::uint64_t seed = 1; scripts.size() < 500; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        options.mix = folivane_test::xfa::Mix::Scripts;
        const auto generated = folivane_test::xfa::generate(seed, options);
        for (std::sregex_iterator it(generated.template_packet.begin(), generated.template_packet.end(), js_script),
             end;
             it != end && scripts.size() < 500; ++it)
            scripts.push_back((*it)[1].str());
    }
    // Written by hand to reach what the generated scripts do not: instance managers, data access,
    // dates, host objects and one script that throws. The answers come from stubs, so a name such
    // as Pair or Ghost needs no form behind it.
    const char* const object_model[] = {
        "return xfa.resolveNode('form1.Items.Row[2].Qty').rawValue",
        "return xfa.resolveNode('form1.Nope')",
        "return xfa.resolveNodes('form1.Items.Row[*].Qty').length",
        "return xfa.resolveNode('$data.form1.Customer').value",
        "return xfa.resolveNode('form1.Pick.#items').nodes.item(1).value",
        "return Customer.Name.rawValue",
        "Customer.Name.rawValue = 'Bo'; return Customer.Name.rawValue",
        "return Pair.Qty.rawValue",
        "return Pair.Nobody",
        "return Pair.rawValue",
        "return Nothing",
        "return Ghost.isNull + ':' + Ghost.deeper.rawValue",
        "return _Row.count",
        "return _Empty.count + _Empty.setInstances(2)",
        "return _Row.addInstance().rawValue",
        "return Row.instanceManager.setInstances(3)",
        "return this.occur.max + this.occur.min",
        "this.occur.max = '7'; return this.occur.initial",
        "return this.rawValue + this.formattedValue + this.isNull",
        "this.rawValue = 5 * 2; return this.index",
        "this.presence = 'hidden'; return this.somExpression",
        "return this.parent.nodes.length",
        "return this.$record.value + this.$record.length + this.$record.Nobody.value",
        "return $record.nodes.item(1).value + $record.item(0).rawValue",
        "return $data.form1.value",
        "return this._Row.count + this.variables.x",
        "return this.addItem('a', 'b') + this.clearItems() + this.boundItem(null)",
        "return Object.keys(this).join(',')",
        "return 'rawValue' in this && !('foo' in this) && 'anything' in Customer",
        "total = 5; return total + typeof util.printd",
        "var Customer = 2; return Customer",
        "return util.printd('yyyy-mm-dd HH:MM:SS d/m yy', new Date(Date.UTC(2024, 2, 5, 7, 8, 9)))",
        "return util.scand('dd.mm.yyyy', '31.02.2024').getTime()",
        "return util.scand('yyyy-mm-dd', '2024-02-29').getTime()",
        "return util.printx('x', 5) + util.printx('x', null)",
        "return app.alert('x') + app.viewerType + app.calculate.override",
        "return xfa.host.messageBox('m') + xfa.host.title + xfa.host.numPages + xfa.layout.pageCount()",
        "return xfa.layout.page(this) + xfa.layout.absPage(this)",
        "return xfa.connection.execute() + xfa.signature.verify() + xfa.viewer.zoom",
        "return form.execValidate() + typeof form.recalculate()",
        "return event.target.self.rawValue + event.rc + xfa.event.change",
        "console.log('x'); return typeof console.warn",
        "return this.caption.value + this.caption.name + this.ui.choiceList.length",
        "return typeof fetch + typeof require + Date.now() + typeof Math.random",
        "return parent.rawValue",
        "throw new Error('x')",
    };
    for (const char* body : object_model) scripts.emplace_back(body);

    const std::string tests_dir = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-xfa/tests";
    const std::string answers_path = tests_dir + "/prelude_stub_answers.json";
    // Both engines answer their native calls from this one file, so a difference in a result
    // cannot come from different answers.
    const auto answers = nlohmann::json::parse(folivane_test::read_file(answers_path));
    // The JSON type chooses the kind of return value. A list of strings is wrapped in an object
    // under "strs", because a bare array stands for a list of 32-bit integers.
    const auto ret_of = [](const nlohmann::json& v) -> eng::Ret {
        if (v.is_null()) return eng::RetNone{};
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number()) return v.get<std::int64_t>();
        if (v.is_string()) return v.get<std::string>();
        if (v.is_object()) return v.at("strs").get<std::vector<std::string>>();
        return v.get<std::vector<std::int32_t>>();
    };
    // Shared by all stubs through a reference and emptied before each script, so it holds the
    // calls of one script in the order they were made.
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, eng::NativeFn>> stubs;
    // The real natives are asked only for their names. The engine therefore gets the complete set,
    // and a native without an answer in the file fails at once in the check below.
    for (const auto& [name, real] : sandbox_backend::host_natives(std::make_shared<host::HostBindings>())) {
        ASSERT_TRUE(answers.at("natives").contains(name)) << name;
        // The name is captured by value, since the list being looped over is a temporary. The
        // references stay valid because what they refer to is declared before the engine and so
        // outlives it.
        stubs.emplace_back(name, [&calls, &answers, &ret_of, name](const eng::Args& args) -> eng::Ret {
            std::string entry = name;
            std::string last;
            for (const auto& a : args) {
                // A control character separates the arguments, so two short arguments cannot look
                // like one long one: "ab" and "c" differ from "a" and "bc".
                entry += '\x01' + a.text;
                last = a.text;
            }
            calls.push_back(entry);
            const auto& by_last = answers.at("byLastArg");
            // The last argument can select a special answer, looked up as the native's name, a bar
            // and that argument; otherwise the native's general answer is used.
            const std::string key = name + "|" + last;
            return ret_of(by_last.contains(key) ? by_last.at(key) : answers.at("natives").at(name));
        });
    }
    eng::wasm::WasmEngine engine(PRELUDE_MEMORY, 100ms);
    ASSERT_TRUE(engine.boot(sandbox_backend::xfa_boot_steps(std::move(stubs))));
    std::vector<std::pair<std::vector<std::string>, std::string>> ours;
    // Scripts run without any host state being set for them, as the stubs do not use any.
    for (const auto& body : scripts) {
        calls.clear();
        engine.set_guard(eng::Guard{nullptr, std::chrono::steady_clock::now() + 100ms});
        const auto r = engine.call_kept(sandbox_backend::BRIDGE_SLOT, "evalScript", {eng::In{body}});
        engine.set_guard(eng::Guard{});
        std::string out = show(r);
        // The two engines word their errors differently, so only the fact that a script threw is
        // compared. A failure of another kind keeps its full text and will not match.
        if (out.starts_with("Threw(")) out = "Threw";
        ours.emplace_back(calls, out);
    }

    folivane_test::TempDir dir("prelude-peer");
    folivane_test::write_file(dir.file("scripts.json"), nlohmann::json(scripts).dump());
    // node gets the prelude's directory, the answers and the scripts, and prints one line of JSON
    // for each script. Error output is merged in, so a crash can be read in the failure message.
    const auto peer =
        folivane_test::run_tool(fmt::format("node {}/prelude_peer.mjs {}/libs/pdf-xfa/prelude/xfa {} {}", tests_dir,
                                            FOLIVANE_SOURCE_DIR, answers_path, dir.file("scripts.json").string()),
                                folivane_test::Stderr::Merge);
    ASSERT_EQ(peer.status, 0) << peer.output;
    std::istringstream lines(peer.output);
    std::string line;
    std::size_t i = 0, native_calls = 0;
    while (std::getline(lines, line)) {
        // Keeps the index within bounds if there are more lines than scripts, and shows the extra
        // line.
        ASSERT_LT(i, scripts.size()) << line;
        const auto theirs = nlohmann::json::parse(line);
        EXPECT_EQ(theirs.at("out").get<std::string>(), ours[i].second) << scripts[i];
        // Compares names, arguments and order of the calls, so two engines that reach the same
        // result by different calls are told apart.
        EXPECT_EQ(theirs.at("calls").get<std::vector<std::string>>(), ours[i].first) << scripts[i];
        native_calls += ours[i].first.size();
        ++i;
    }
    // Catches the opposite case, an output that ends early, in which the loop above would simply
    // compare fewer scripts.
    EXPECT_EQ(i, scripts.size());
    std::printf("%zu scripts and %zu native calls compared with node\n", scripts.size(), native_calls);
}

}  // namespace xfa_prelude_test
