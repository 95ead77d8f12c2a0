// The sandboxed XFA runtime over merged forms: the activity gate, the body
// cap, the regex guard, the 100 ms deadline and the classification of each
// failure, the per-document reset, interactive episodes with their report
// and episode budget, and a session whose JavaScript calculate is saved
// into the datasets (read back with xmllint).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "folivane_test/xfa_peer.hpp"
#include "pdf_xfa/dynamic/interactive.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/session_runtime.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "pdf_xfa/session.hpp"

namespace sandboxed_runtime_test {

using namespace std::chrono_literals;
using namespace pdf_xfa::js_runtime;
using pdf_xfa::js_runtime::sandbox_backend::SandboxedRuntime;
namespace form = xfa_layout_engine::form;
namespace dyn = pdf_xfa::dynamic;

// One letter-size page whose content area fills it. Forms built on it stay small enough for one
// page, which is why a script reading the page count later expects 1.
constexpr std::string_view SBX_PAGE_SET =
    R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
    R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)";

// Wraps the body in a root subform named s, after the page set. Session tests therefore address
// fields as s.Qty, and data must sit inside an s element to bind. The body is pasted in as raw XML
// with no escaping.
std::string sbx_template(std::string_view body) {
    return fmt::format(R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">)"
                       R"(<subform name="s" layout="tb">{}{}</subform></template>)",
                       SBX_PAGE_SET, body);
}

// The second argument is raw markup placed after the ui element, so it takes calculate blocks as
// well as events, and several can be joined: sbx_event(...) + sbx_event(...) gives one field two
// scripts.
std::string sbx_field(std::string_view name, std::string_view events = "") {
    return fmt::format(R"(<field name="{}" w="100pt" h="20pt"><ui><textEdit/></ui>{}</field>)", name, events);
}

// The script text goes into XML unescaped, so a less-than sign or ampersand in it must already be
// written as an entity, as the row loop of the dynamic template does. The contentType matters too:
// a script without it is taken as FormCalc and skipped.
std::string sbx_event(std::string_view activity, std::string_view js) {
    return fmt::format(R"(<event activity="{}"><script contentType="application/x-javascript">{}</script></event>)",
                       activity, js);
}

// The calculate counterpart of sbx_event, with the same need for XML-ready script text. Its
// scripts run in the calculate passes that follow a change, not on an activity of their own.
std::string sbx_calculate(std::string_view js) {
    return fmt::format(R"(<calculate><script contentType="application/x-javascript">{}</script></calculate>)", js);
}

// A merged form together with the data it was merged from. The shared pointer keeps the data DOM
// alive for as long as the form is in use, since runtimes are handed a plain pointer to it.
struct SbxForm {
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm merged;

    // Linear search that returns the first node with that name in tree order, so tests give the
    // nodes they look up unique names. A missing name records a test failure and yields index 0,
    // letting the test go on to report its other checks.
    form::FormNodeId find(std::string_view name) const {
        for (std::size_t i = 0; i < merged.tree.size(); ++i)
            if (merged.tree.nodes[i].name == name) return i;
        ADD_FAILURE() << "no node " << name;
        return 0;
    }
    // Reads the value straight from the form tree, so it shows what a script really wrote. A node
    // of another type gives a marker text, which makes a comparison fail with a readable message.
    std::string value(std::string_view name) const {
        const auto* f = std::get_if<form::node_type::Field>(&merged.tree.nodes[find(name)].node_type);
        return f ? f->value : std::string("<not a field>");
    }
};

// Merges a template body with optional data. Empty data gives a datasets element with no data
// child at all; otherwise the text is wrapped in xfa:data and must bring its own s root, as in
// <s><Qty>3</Qty></s>.
SbxForm sbx_merge(std::string_view body, std::string_view data_xml = "") {
    SbxForm out;
    const std::string xml = data_xml.empty()
                                ? std::string(R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"/>)")
                                : fmt::format(R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
                                              R"(<xfa:data>{}</xfa:data></xfa:datasets>)",
                                              data_xml);
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(xml);
    EXPECT_TRUE(dom);
    out.data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
    auto m = pdf_xfa::merger::FormMerger(out.data).merge(sbx_template(body));
    EXPECT_TRUE(m) << (m ? "" : m.error().display());
    // A failed merge leaves the default, empty form in place; the expectation above has already
    // reported the error text.
    if (m) out.merged = std::move(*m);
    return out;
}

// A runtime attached to the form, as the driver leaves it before a script.
struct Attached {
    // Declared before rt on purpose of lifetime: members are destroyed in reverse order, so the
    // tree and data that rt points to outlive it.
    SbxForm f;
    SandboxedRuntime rt;
    // The order is init, document reset, form, then data. Scripts in variables elements are
    // registered by the time this returns, because tests read their counts before running a
    // script. Results are dropped here, so a failed step shows up in the first run.
    explicit Attached(std::string_view body, std::string_view data = "") : f(sbx_merge(body, data)) {
        (void)rt.init();
        (void)rt.reset_for_new_document();
        (void)rt.set_form_handle(&f.merged.tree, f.merged.root);
        // Passes a plain pointer; f keeps the ownership.
        rt.set_data_handle(f.data.get());
    }
    // Names the current node and activity to the runtime before the script runs, which has to be
    // repeated for each script. The body goes directly to the runtime and not through XML, so it
    // may contain a bare less-than sign.
    Result<ScriptOutcome> run(std::string_view node, std::string_view activity, std::string_view body) {
        (void)rt.reset_per_script(f.find(node), std::string(activity));
        return rt.execute_script(activity, body);
    }
};

// The whole text must be a decimal number of at least 2 that fits 32 bits, with an optional plus
// sign. Everything else falls back to 5: unset, empty, 0, 1, negative, a leading blank, trailing
// letters. 4294967295 is the largest value accepted, and one more falls back rather than wrapping
// round.
TEST(SandboxedRuntimeSetup, WalltimeMultiplierTexts) {
    const std::pair<std::optional<std::string_view>, std::uint32_t> cases[] = {{std::nullopt, 5},
                                                                               {"1", 5},
                                                                               {"0", 5},
                                                                               {"-3", 5},
                                                                               {"+", 5},
                                                                               {"", 5},
                                                                               {"2x", 5},
                                                                               {" 7", 5},
                                                                               {"+7", 7},
                                                                               {"2", 2},
                                                                               {"4294967295", 4294967295u},
                                                                               {"4294967296", 5}};
    // The label tells an unset variable apart from an empty one in the failure message.
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_walltime_multiplier(text), want) << text.value_or("<unset>");
}

// The border is budget times multiplier, here 100 ms × 5 = 500 ms. 120 ms and 499 ms are plain
// timeouts, 600 ms is a wall-time overrun, and an unknown elapsed time counts as a timeout.
TEST(SandboxedRuntimeSetup, TimeoutOrWallTimeByElapsed) {
    using sandbox_backend::classify_timeout_or_walltime;
    EXPECT_EQ(classify_timeout_or_walltime(120ms, 100ms, 5), SandboxError(sandbox_error::Timeout{}));
    const auto wall = classify_timeout_or_walltime(600ms, 100ms, 5);
    ASSERT_TRUE(std::holds_alternative<sandbox_error::WallTimeExceeded>(wall.kind()));
    // The escapes are the signs for "at least" and "times". The text carries the measured time,
    // the multiplier and the budget, so a log shows all three inputs of the decision.
    EXPECT_EQ(std::get<sandbox_error::WallTimeExceeded>(wall.kind()).text, "600 ms \u2265 5\u00d7 budget (100 ms)");
    EXPECT_EQ(classify_timeout_or_walltime(499ms, 100ms, 5), SandboxError(sandbox_error::Timeout{}));
    EXPECT_EQ(classify_timeout_or_walltime(std::nullopt, 100ms, 5), SandboxError(sandbox_error::Timeout{}));
}

// The form is attached but init is left out, so a script must be refused with an ordinary error
// value.
TEST(SandboxedRuntimeGate, BeforeInitTheEngineIsNeverTouched) {
    auto f = sbx_merge(sbx_field("A"));
    SandboxedRuntime rt;
    (void)rt.set_form_handle(&f.merged.tree, f.merged.root);
    auto r = rt.execute_script("calculate", "A.rawValue = 'x';");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SandboxError(sandbox_error::ScriptError{"script engine not initialised"}));
    // The refusal counts as a runtime error, unlike a denied activity, which leaves the counters
    // at zero.
    EXPECT_EQ(rt.take_metadata().js_runtime_errors, 1u);
    EXPECT_EQ(f.value("A"), "");
}

// Walks one runtime through three states: both gates closed, then preSave opened, then interactive
// switched on. The flags are changed on a live runtime, so they are read at each script and need
// no new document.
TEST(SandboxedRuntimeGate, ActivitiesByInteractiveAndPresaveFlags) {
    Attached a(sbx_field("A"));
    // Gives the activity carried by a denial. Success and other errors give a marker instead of an
    // empty string, because an empty activity is itself a case that must be denied and be told
    // apart.
    const auto denied = [](const Result<ScriptOutcome>& r) {
        return !r && std::holds_alternative<sandbox_error::PhaseDenied>(r.error().kind())
                   ? std::get<sandbox_error::PhaseDenied>(r.error().kind()).activity
                   : std::string("<not denied>");
    };
    auto click = a.run("A", "click", "A.rawValue = 'c';");
    EXPECT_EQ(denied(click), "click");
    EXPECT_EQ(click.error().display(), "activity \"click\" denied for sandbox dispatch");
    // A script with no activity at all is denied as well, and is reported under the name None.
    EXPECT_EQ(denied(a.rt.execute_script(std::nullopt, "1")), "None");
    EXPECT_EQ(denied(a.run("A", "preSave", "1")), "preSave");
    EXPECT_EQ(denied(a.run("A", "", "1")), "");
    EXPECT_EQ(a.rt.take_metadata(), RuntimeMetadata{});  // denials count nothing
    a.rt.set_presave_gate(true);
    EXPECT_TRUE(a.run("A", "preSave", "1"));
    // The match is case-sensitive: with the gate open for preSave, PreSave is still refused.
    EXPECT_EQ(denied(a.run("A", "PreSave", "1")), "PreSave");
    // The same click script that was denied at the start now runs and writes its value.
    a.rt.set_interactive(true);
    ASSERT_TRUE(a.run("A", "click", "A.rawValue = 'c';"));
    EXPECT_EQ(a.f.value("A"), "c");
}

// Pins the cap from both sides: 65,536 bytes run, 65,537 are refused.
TEST(SandboxedRuntimeGate, BodyCapAtExactly65536Bytes) {
    Attached a(sbx_field("A"));
    // The trailing slashes open a comment, so the padding added by resize is part of it and the
    // body stays valid JavaScript at an exact length.
    std::string body = "A.rawValue = 'fits';//";
    body.resize(65'536, 'x');
    // The time is printed for the log and not checked.
    const auto t0 = std::chrono::steady_clock::now();
    auto fits = a.run("A", "calculate", body);
    fmt::print("65,536-byte body: {} ms\n",
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(fits) << fits.error().debug();
    EXPECT_EQ(a.f.value("A"), "fits");
    // Changes the script as well as its length, so the second body is not simply the first one
    // repeated. The expected error is the size refusal and not a complaint about a missing B, so
    // the length is checked before the script gets to run.
    body[0] = 'B';
    body.push_back('x');
    auto r = a.run("A", "calculate", body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SandboxError(sandbox_error::BodyTooLarge{}));
    const auto m = a.rt.take_metadata();
    // Two runs, two different counters: the refused body is an error and does not count as
    // executed.
    EXPECT_EQ(m.js_runtime_errors, 1u);
    EXPECT_EQ(m.js_executed, 1u);
}

// Each assignment to rawValue counts as one mutation, both in the outcome of the script and in the
// running totals.
TEST(SandboxedRuntimeRun, TwoWritesAreTwoMutationsAndMetadataIsTakenOnce) {
    Attached a(sbx_field("A") + sbx_field("B"));
    auto r = a.run("A", "calculate", "A.rawValue = '1'; B.rawValue = '2';");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->mutations, 2u);
    EXPECT_TRUE(r->completed);
    EXPECT_EQ(a.f.value("B"), "2");
    const auto first = a.rt.take_metadata();
    EXPECT_EQ(first.js_executed, 1u);
    EXPECT_EQ(first.js_mutations, 2u);
    // Taking the metadata also clears it, so a caller that needs the figures twice has to keep its
    // copy.
    EXPECT_EQ(a.rt.take_metadata(), RuntimeMetadata{});
}

// Each hostile script ends with its outcome, and the next script still runs.
TEST(SandboxedRuntimeRun, HostileScriptsAreClassifiedAndTheNextScriptRuns) {
    // One runtime serves all the cases, so damage left by one script would show in the next.
    Attached a(sbx_field("A") + sbx_field("B"));
    struct Case {
        std::string_view label;
        std::string_view body;
        std::string_view want;  // the variant's debug name prefix
    };
    // The two regex cases take different paths. A literal can be seen in the source and is refused
    // by the guard; a pattern joined from two strings at run time gets past that check and is
    // stopped by the deadline. The late throw spins for 150 ms, past the 100 ms budget, so it is
    // reported as a timeout and not as its own error. The getter and setter cases also pass
    // through a field's rawValue at each level of the recursion.
    const Case cases[] = {
        {"endless loop", "for(;;){}", "Timeout"},
        {"regex literal", "var r = /(a+)+$/; r.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!');",
         "RegexRejected"},
        {"regex at run time",
         "var p = '(a' + '+)+$'; new RegExp(p).test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!');",
         "Timeout"},
        {"throw after the budget", "var t = Date.now(); while (Date.now() - t < 150) {} throw new Error('late');",
         "Timeout"},
        {"throw", "throw new Error('plain');", "ScriptError(\"plain\")"},
        {"recursion", "function f(n) { return f(n + 1) + 1; } f(0);", "ScriptError(\"stack overflow\")"},
        {"getter recursion", "var o = { get deep() { return A.rawValue + this.deep; } }; o.deep;",
         "ScriptError(\"stack overflow\")"},
        {"setter recursion", "var o = { set deep(v) { A.rawValue = v; this.deep = v; } }; o.deep = 'x';",
         "ScriptError(\"stack overflow\")"},
        {"toString recursion", "var o = { toString() { return String(this); } }; A.rawValue = String(o);",
         "ScriptError(\"stack overflow\")"},
    };
    for (const auto& c : cases) {
        // Measured around the whole call, so it includes the time the runtime needs to stop the
        // script.
        const auto start = std::chrono::steady_clock::now();
        auto r = a.run("A", "calculate", c.body);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_FALSE(r) << c.label;
        EXPECT_TRUE(r.error().debug().starts_with(c.want)) << c.label << ": " << r.error().debug();
        // A hang guard only; the figure is in the log.
        EXPECT_LT(ms, 5s) << c.label;
        fmt::print("{}: {} after {} ms\n", c.label, r.error().debug(), ms.count());
        // The same engine runs the next script: no failure here ends it.
        EXPECT_TRUE(a.rt.engine_usable()) << c.label;
        // A follow-up write to another field on the same runtime; it must succeed whichever way
        // the previous script ended.
        ASSERT_TRUE(a.run("B", "calculate", "B.rawValue = 'after';")) << "after " << c.label;
        EXPECT_EQ(a.f.value("B"), "after");
    }
    const auto m = a.rt.take_metadata();
    // The endless loop, the regex built at run time and the throw after the budget.
    EXPECT_EQ(m.js_timeouts, 3u);
    EXPECT_EQ(m.js_runtime_errors, 6u);  // the guard's refusal and five throws
    // Nine hostile scripts and nine follow-ups ran, yet the count is nine: a script that ends in
    // an error is counted under timeouts or runtime errors and not as executed.
    EXPECT_EQ(m.js_executed, std::size(cases));
}

// Asks for a billion elements in one call. Which limit stops it first depends on the machine, so
// several errors are accepted, but success is not. The write after the fill must not be reached.
TEST(SandboxedRuntimeRun, HugeArrayIsOutOfMemoryOrRangeError) {
    Attached a(sbx_field("A"));
    auto r = a.run("A", "calculate", "var a = new Array(1e9).fill(0); A.rawValue = 'no';");
    ASSERT_FALSE(r);
    const auto d = r.error().debug();
    // On a starved machine the wall-time fallback may end the fill before the
    // memory limit or the interrupt budget does: a refusal all the same.
    EXPECT_TRUE(d == "OutOfMemory" || d.starts_with("ScriptError(\"RangeError") || d == "Timeout" ||
                d.starts_with("WallTimeExceeded("))
        << d;
    // The memory limit must not leave the engine unusable: the same runtime goes on to run a small
    // script.
    ASSERT_TRUE(a.run("A", "calculate", "A.rawValue = 'yes';"));
    EXPECT_EQ(a.f.value("A"), "yes");
}

// The first script tries to replace built-in behaviour that later scripts and field writes could
// depend on. Each attempt has its own try block, so one that throws does not keep the others from
// being made. Its result is ignored, as only the effect on later scripts matters.
TEST(SandboxedRuntimeRun, PrototypePollutionDoesNotChangeLaterWrites) {
    Attached a(sbx_field("A") + sbx_field("B"));
    (void)a.run("A", "initialize",
                "try { Object.prototype.toString = function () { return 'evil'; }; } catch (e) {}"
                "try { String.prototype.valueOf = function () { return 'evil'; }; } catch (e) {}"
                "try { Object.defineProperty(Object.prototype, 'rawValue', {set: function(){}, get: function(){ "
                "return 'evil'; }}); } catch (e) {}");
    // Uses both things that were tampered with, turning a value into text and writing rawValue. A
    // changed conversion or a swallowed write would give something other than clean1.
    ASSERT_TRUE(a.run("B", "calculate", "B.rawValue = 'clean' + String(1);"));
    EXPECT_EQ(a.f.value("B"), "clean1");
}

TEST(SandboxedRuntimeLifecycle, NewDocumentResetsAndLaterRuntimesBootFromTheSnapshot) {
    Attached a(sbx_field("A"));
    ASSERT_TRUE(a.run("A", "calculate", "A.rawValue = 'one';"));
    EXPECT_TRUE(a.rt.engine_usable());
    // A second form with a field of the same name. If the runtime kept its old form, the write of
    // two would land in the first one.
    auto other = sbx_merge(sbx_field("A"));
    (void)a.rt.reset_for_new_document();
    // The first script's counts were not taken, so empty metadata here shows that the reset
    // cleared them.
    EXPECT_EQ(a.rt.take_metadata(), RuntimeMetadata{});
    (void)a.rt.set_form_handle(&other.merged.tree, other.merged.root);
    (void)a.rt.reset_per_script(other.find("A"), std::string("calculate"));
    // Node ids belong to one tree, so the id given just before comes from the new form. The
    // runtime needs no second init after a document reset.
    ASSERT_TRUE(a.rt.execute_script("calculate", "A.rawValue = 'two';"));
    EXPECT_EQ(other.value("A"), "two");
    // The earlier form keeps its value, so the runtime no longer writes to it.
    EXPECT_EQ(a.f.value("A"), "one");

    // The runtime above is already initialised by now, so this one is not the first in the process
    // and is expected to start from the snapshot.
    SandboxedRuntime second;
    (void)second.init();
    EXPECT_TRUE(second.engine_usable());
    EXPECT_TRUE(second.restored_from_snapshot());
}

// --- interactive episodes ---

TEST(SandboxedEpisode, ChangeThenCalculatePassesAndOneErrorPerScript) {
    // Qty carries two change scripts, the second of which throws, to show that one failing script
    // stops neither the calculations nor the results of the first. Bad fails in every pass, which
    // is what tests one report entry per script.
    auto f = sbx_merge(sbx_field("Qty", sbx_event("change", "Amount.rawValue = Qty.rawValue * 2;") +
                                            sbx_event("change", "throw new Error('always');")) +
                           sbx_field("Amount") +
                           sbx_field("Total", sbx_calculate("Total.rawValue = Number(Amount.rawValue) + 1;")) +
                           sbx_field("Bad", sbx_calculate("null.x;")),
                       "<s><Qty>3</Qty></s>");
    // Left without init or handles: the episode prepares the runtime itself, unlike the Attached
    // helper.
    SandboxedRuntime rt;
    const dyn::InteractiveChange changed{f.find("Qty"), {dyn::INTERACTIVE_EVENT_CHANGE}};
    auto [outcome, report] = dyn::run_interactive_episode(f.merged.tree, f.merged.root, rt, changed, {});
    // 3 × 2 from the change script.
    EXPECT_EQ(f.value("Amount"), "6");
    // 6 + 1. The script converts with Number first, so that the plus adds even if the value comes
    // back as text.
    EXPECT_EQ(f.value("Total"), "7");
    // Change: 1 ok, 1 threw; calculate passes: Total writes in pass 1 and 2
    // (the same value again), so the loop runs until a pass writes nothing
    // or three passes ran; Bad fails in every pass.
    EXPECT_EQ(outcome.failed, outcome.errors);
    // One failure from the change script and at least two from Bad, since Total's write in the
    // first pass forces a second pass.
    EXPECT_GE(outcome.failed, 3u);
    ASSERT_EQ(report.errors.size(), 2u);
    // The id is field, activity and a position counted from 0, so #1 is the second change script.
    EXPECT_EQ(report.errors[0], (dyn::XfaScriptError{"Qty:change#1", dyn::XfaScriptErrorKind::Threw}));
    EXPECT_EQ(report.errors[1], (dyn::XfaScriptError{"Bad:calculate#0", dyn::XfaScriptErrorKind::Threw}));
    // Counts scripts, not failed runs: Bad failed in several passes and still adds one.
    EXPECT_EQ(report.skipped_javascript, 2u);
    // Merged into a session's report twice, it adds nothing the second time.
    dyn::XfaScriptReport session;
    // Session reports gather the entries of many episodes, so merging has to recognise an entry it
    // already holds.
    session.merge(report);
    const auto once = session;
    session.merge(report);
    EXPECT_EQ(session, once);
}

TEST(SandboxedEpisode, ClickHidesASectionAndFormCalcIsSkipped) {
    // Calc has a script without a contentType, which makes it FormCalc. Show has a click script
    // and no change script.
    const std::string body = R"(<field name="Show" w="20pt" h="20pt"><ui><checkButton/></ui>)"
                             R"(<items><integer>1</integer><integer>0</integer></items>)" +
                             sbx_event("click", "Section.presence = 'hidden';") + "</field>" +
                             R"(<subform name="Section">)" + sbx_field("Inner") + "</subform>" +
                             sbx_field("Calc", "<calculate><script>1 + 1</script></calculate>");
    auto f = sbx_merge(body);
    SandboxedRuntime rt;
    // A checkbox toggle raises both activities, in this order. An activity for which the field has
    // no script simply adds nothing.
    const dyn::InteractiveChange changed{f.find("Show"), {dyn::INTERACTIVE_EVENT_CLICK, dyn::INTERACTIVE_EVENT_CHANGE}};
    auto [outcome, report] = dyn::run_interactive_episode(f.merged.tree, f.merged.root, rt, changed, {});
    // The episode reports the old and the new presence, so a caller can tell what to redraw
    // without comparing trees.
    ASSERT_EQ(outcome.presence_changes.size(), 1u);
    EXPECT_EQ(outcome.presence_changes[0].name, "Section");
    EXPECT_EQ(outcome.presence_changes[0].before, form::Presence::Visible);
    EXPECT_EQ(outcome.presence_changes[0].after, form::Presence::Hidden);
    // Just the click script; the FormCalc calculate is counted as skipped and is not an error.
    EXPECT_EQ(outcome.executed, 1u);
    EXPECT_EQ(report.skipped_formcalc, 1u);
    EXPECT_TRUE(report.errors.empty());
}

// At 100 ms for each endless script, a budget of 350 ms lets about four start. The remaining ones,
// and the harmless Last, get the answer timeout without being run.
TEST(SandboxedEpisode, EpisodeBudgetAnswersTheRestAsTimeouts) {
    std::string body;
    constexpr int endless = 12;
    for (int i = 0; i < endless; ++i) body += sbx_field(fmt::format("F{}", i), sbx_calculate("for(;;){}"));
    // Placed after the endless fields, so that the budget is gone when its turn comes.
    body += sbx_field("Last", sbx_calculate("Last.rawValue = 'ran';"));
    auto f = sbx_merge(body);
    SandboxedRuntime rt;
    const auto start = std::chrono::steady_clock::now();
    // With no changed field there is no event to raise, and the episode consists of its
    // calculations. The last argument replaces the default episode budget.
    auto [outcome, report] =
        dyn::run_interactive_episode(f.merged.tree, f.merged.root, rt, std::nullopt, {}, {}, 350ms);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    fmt::print("{} endless calculate scripts with a 350 ms episode budget: {} ms\n", endless, ms.count());
    EXPECT_LT(ms, 5s);
    // Not started once the budget is spent, yet counted and reported once each.
    EXPECT_EQ(outcome.failed, outcome.errors);
    // A lower bound, because a further pass would count the same scripts again. The report below
    // has exactly 13 entries, one for each script.
    EXPECT_GE(outcome.failed, static_cast<std::uint64_t>(endless + 1));
    EXPECT_EQ(report.errors.size(), static_cast<std::size_t>(endless + 1));
    for (const auto& e : report.errors) EXPECT_EQ(e.kind, dyn::XfaScriptErrorKind::Timeout) << e.script_id;
    // An empty value proves that Last was not started: its script is valid and would have written
    // ran.
    EXPECT_EQ(f.value("Last"), "");
}

// --- the session ---

std::string sbx_xdp(std::string_view body, std::string_view data) {
    // Puts the template and the datasets into one XDP packet. The data must have the s root that
    // sbx_template gives the form.
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
                       R"({})"
                       R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data>{})"
                       R"(</xfa:data></xfa:datasets></xdp:xdp>)",
                       sbx_template(body), data);
}

// Installs the sandboxed runtime factory for the length of a test. The factory is shared by the
// whole process, so leaving it in place would change what later tests run with. Create the scope
// before the session: locals are destroyed in reverse order, so the session goes first.
struct SbxFactoryScope {
    SbxFactoryScope() { sandbox_backend::install_sandboxed_interactive_runtime(); }
    // An empty factory takes the sandboxed one out again.
    ~SbxFactoryScope() { pdf_xfa::session::install_interactive_runtime_factory({}); }
};

// A field that does not exist gives a marker, so that a wrong path is not mistaken for an empty
// value.
std::string sbx_session_value(const pdf_xfa::session::XfaSession& s, std::string_view name) {
    const auto i = s.field_index(name);
    return i ? s.fields()[*i].value : std::string("<missing>");
}

TEST(SandboxedSession, JavaScriptCalculateIsRecomputedOnCommitAndSaved) {
    using namespace pdf_xfa::session;
    // The stored Total of 99 does not match 3 × 4 = 12. After Qty becomes 5 the expected value is
    // 5 × 4 = 20, which neither the old data nor the old product can give.
    const std::string xdp =
        sbx_xdp(sbx_field("Qty") + sbx_field("Price") +
                    sbx_field("Total", sbx_calculate("Total.rawValue = Qty.rawValue * Price.rawValue;")),
                "<s><Qty>3</Qty><Price>4</Price><Total>99</Total></s>");
    // Has to be in place before the session becomes interactive, as that is when a runtime is
    // needed.
    SbxFactoryScope scope;
    const auto pdf = folivane_test::xfa_pdf(xdp).bytes;
    const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
    OpenOptions options;
    options.run_scripts = true;
    auto s = XfaSession::open(bytes, options);
    ASSERT_TRUE(s) << s.error().display();
    ASSERT_TRUE(s->ensure_interactive());
    // Paths start at the root subform. The commit stores the text, runs the scripts and brings
    // back the outcome of that episode.
    auto c = s->commit_value("s.Qty", WriteText{"5"});
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_TRUE(c->interactive);
    EXPECT_GE(c->scripts_executed, 1u);
    EXPECT_EQ(sbx_session_value(*s, "s.Total"), "20");
    EXPECT_TRUE(s->script_report().errors.empty());

    // Loaded from the original bytes, so the new values found in the saved file can come only from
    // the session's write.
    auto doc = folivane_objkit::document::Document::load_mem(bytes);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(s->write_into_document(*doc));
    // The checks above need no outside tool and have already been made; a missing xmllint skips
    // just the reading back.
    if (!folivane_test::have_tool("xmllint")) GTEST_SKIP() << "xmllint";
    folivane_test::TempDir dir("xfa-sandboxed-session");
    const auto out = dir.file("out.pdf");
    ASSERT_TRUE(doc->save(out));
    const auto saved = folivane_test::read_file(out);
    // Opened without asking for scripts, so the values come from the file and are not calculated
    // again.
    auto reopened = XfaSession::open(std::vector<std::uint8_t>(saved.begin(), saved.end()));
    ASSERT_TRUE(reopened) << reopened.error().display();
    const auto* packet = reopened->packets().datasets_packet();
    ASSERT_TRUE(packet);
    const auto datasets = dir.file("datasets.xml");
    // The datasets packet is written to a file of its own, because xmllint reads XML and not PDF.
    folivane_test::write_file(datasets, packet->content);
    // Finds the element by local name, which avoids registering namespaces, and takes the text of
    // the first match. The line ends that xmllint prints are cut off before comparing.
    const auto read = [&](std::string_view name) {
        auto r = folivane_test::run_tool(
            fmt::format("xmllint --xpath \"string(//*[local-name()='{}'])\" {}", name, datasets.string()),
            folivane_test::Stderr::Discard);
        while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
        return r.output;
    };
    EXPECT_EQ(read("Total"), "20");
    EXPECT_EQ(read("Qty"), "5");
}

// A dynamic form: initialize makes three rows, Qty's change sets Amount, a
// calculate sums the rows into Total, a checkbox's click hides a section.
constexpr std::string_view SBX_DYNAMIC_TEMPLATE =
    R"XDP(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb">)XDP"
    R"XDP(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)XDP"
    R"XDP(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)XDP"
    R"XDP(<event activity="initialize">)XDP"
    R"XDP(<script contentType="application/x-javascript">_Row.setInstances(3);</script></event>)XDP"
    R"XDP(<subform name="Row" layout="lr-tb" w="500pt"><occur min="1" max="10"/>)XDP"
    R"XDP(<bind match="dataRef" ref="$.Row[*]"/><field name="Qty" w="100pt" h="20pt"><ui><textEdit/></ui>)XDP"
    R"XDP(<event activity="change">)XDP"
    R"XDP(<script contentType="application/x-javascript">Amount.rawValue = Number(Qty.rawValue) * Number(Price.rawValue);</script>)XDP"
    R"XDP(</event></field><field name="Price" w="100pt" h="20pt"><ui><textEdit/></ui></field>)XDP"
    R"XDP(<field name="Amount" w="100pt" h="20pt"><ui><textEdit/></ui></field></subform>)XDP"
    R"XDP(<field name="Total" w="100pt" h="20pt"><ui><textEdit/></ui><calculate>)XDP"
    R"XDP(<script contentType="application/x-javascript">var a = xfa.resolveNodes("form1.Row[*].Amount"); var t = 0; for (var i = 0; i &lt; a.length; i++) t += Number(a[i].rawValue); Total.rawValue = t;</script>)XDP"
    R"XDP(</calculate></field><field name="Hide" w="20pt" h="20pt"><ui><checkButton/></ui><items>)XDP"
    R"XDP(<integer>1</integer><integer>0</integer></items><event activity="click">)XDP"
    R"XDP(<script contentType="application/x-javascript">Section.presence = "hidden";</script></event></field>)XDP"
    R"XDP(<subform name="Section" w="300pt" h="40pt"><field name="Note" w="100pt" h="20pt"><ui><textEdit/>)XDP"
    R"XDP(</ui></field></subform></subform></template>)XDP";

TEST(SandboxedSession, DynamicRowsChangeCalculateAndClickThroughCommits) {
    using namespace pdf_xfa::session;
    // The data holds two rows while the initialize script asks for three, so the form starts with
    // both bound rows and one added row.
    const std::string xdp = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">{})"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>)"
        R"(<Row><Qty>1</Qty><Price>2</Price><Amount>2</Amount></Row>)"
        R"(<Row><Qty>2</Qty><Price>5</Price><Amount>10</Amount></Row></form1></xfa:data></xfa:datasets></xdp:xdp>)",
        SBX_DYNAMIC_TEMPLATE);
    SbxFactoryScope scope;
    const auto pdf = folivane_test::xfa_pdf(xdp).bytes;
    OpenOptions options;
    options.run_scripts = true;
    auto s = XfaSession::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()), options);
    ASSERT_TRUE(s) << s.error().display();
    ASSERT_TRUE(s->ensure_interactive());
    // The rows entered before the initialize script keep their values.
    EXPECT_EQ(sbx_session_value(*s, "form1.Row[1].Price"), "5");
    // Indexes count from 0, so Row[2] is the third row, the one the script added.
    EXPECT_NE(s->field_index("form1.Row[2].Qty"), std::nullopt);
    auto c = s->commit_value("form1.Row[1].Qty", WriteText{"4"});
    ASSERT_TRUE(c) << c.error().display();
    // 4 × 5. The change script names Amount and Price without a row, and they resolve to the row
    // of the changed Qty.
    EXPECT_EQ(sbx_session_value(*s, "form1.Row[1].Amount"), "20");
    // A path without an index means the first row, which the commit to the second must leave
    // alone.
    EXPECT_EQ(sbx_session_value(*s, "form1.Row.Amount"), "2");
    // The row initialize added starts empty, as the template makes a row,
    // not as a copy of the first row's values; Total sums all three.
    EXPECT_EQ(sbx_session_value(*s, "form1.Row[2].Qty"), "");
    // 2 + 20 + 0: the empty Amount of the added row counts as zero, since Number of an empty text
    // is 0.
    EXPECT_EQ(sbx_session_value(*s, "form1.Total"), "22");
    EXPECT_TRUE(c->presence_changes.empty());
    // Setting a checkbox raises its click activity, so a script can hide a section through an
    // ordinary commit.
    auto click = s->commit_value("form1.Hide", WriteCheckbox{true});
    ASSERT_TRUE(click) << click.error().display();
    ASSERT_EQ(click->presence_changes.size(), 1u);
    EXPECT_EQ(click->presence_changes[0].name, "Section");
    EXPECT_EQ(click->presence_changes[0].after, form::Presence::Hidden);
    EXPECT_TRUE(s->script_report().errors.empty());
    auto texts = s->packet_texts();
    ASSERT_TRUE(texts);
    // Looks into the serialised data as well, since a value could be right in the form and still
    // be missing from what gets saved.
    EXPECT_NE(texts->datasets.find("<Total>22</Total>"), std::string::npos) << texts->datasets;
}

}  // namespace sandboxed_runtime_test

namespace sandboxed_runtime_test {

// $record and numPages read the session's data and layout in episodes.
TEST(SandboxedSession, EpisodesSeeTheDataAndThePageCount) {
    using namespace pdf_xfa::session;
    // Kept exists in the data and has no field in the template, so the script can get it only from
    // the data DOM given to the runtime. The number after the slash comes from the session's
    // layout.
    const std::string xdp =
        sbx_xdp(sbx_field("Qty", sbx_event("change", "Note.rawValue = $data.s.Kept.value + '/' + xfa.host.numPages;")) +
                    sbx_field("Note"),
                "<s><Qty>1</Qty><Kept>from-data</Kept></s>");
    SbxFactoryScope scope;
    const auto pdf = folivane_test::xfa_pdf(xdp).bytes;
    OpenOptions options;
    options.run_scripts = true;
    auto s = XfaSession::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()), options);
    ASSERT_TRUE(s) << s.error().display();
    // There is no ensure_interactive call before this, so the commit itself has to bring the
    // session into the state where scripts run.
    auto c = s->commit_value("s.Qty", WriteText{"2"});
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(sbx_session_value(*s, "s.Note"), "from-data/1");
    EXPECT_TRUE(s->script_report().errors.empty());
}

}  // namespace sandboxed_runtime_test

namespace sandboxed_runtime_test {

// Finds the names a script declares by looking at its text, not by running it.
TEST(SandboxedVariables, DeclaredNamesSkipCommentsAndMalformedDeclarations) {
    using sandbox_backend::declared_names;
    using Names = std::vector<std::string>;
    // Comments are skipped, but text inside string literals is not: the second case from the end
    // yields t from within a string. The keyword must stand alone, so myvar x gives nothing, and a
    // tab separates as well as a blank. A function needs its parenthesis, a name may not start
    // with a digit, and a repeated name appears once. The result is not in source order: k is
    // declared before j and comes after it.
    const std::pair<std::string_view, Names> cases[] = {
        {"var a = 1; var b = 2; function f(x) {}\n// var c = 3\n", {"a", "b", "f"}},
        {"var 1x = 0;", {}},
        {"function g () {}", {"g"}},
        {"function h;", {}},
        {"/* let hidden = 1; */ const k = 2; let j = 1;", {"j", "k"}},
        {"var s = 'var t = 1'; myvar x; var\tz;", {"s", "t", "z"}},
        {"var a; var a; function a() {}", {"a"}},
    };
    for (const auto& [body, want] : cases) EXPECT_EQ(declared_names(body), want) << body;
}

std::string sbx_variables(std::string_view scripts) { return fmt::format("<variables>{}</variables>", scripts); }
// The name attribute is the name under which other scripts reach the object, as in helpers.twice.
// The body is pasted as raw XML text.
std::string sbx_variables_script(std::string_view name, std::string_view body) {
    return fmt::format(R"(<script name="{}" contentType="application/x-javascript">{}</script>)", name, body);
}

TEST(SandboxedVariables, ScriptsAreRegisteredCountedAndUsableFromEventScripts) {
    // Two scripts share the name countryScript in sibling subforms A and B, while helpers and the
    // text item belong to the root.
    const std::string body = sbx_variables(sbx_variables_script("helpers", "function twice(x) { return x * 2; }") +
                                           R"(<text name="greeting">hello</text>)") +
                             R"(<subform name="A">)" +
                             sbx_variables(sbx_variables_script("countryScript", "var code = 'A';")) + sbx_field("FA") +
                             "</subform>" + R"(<subform name="B">)" +
                             sbx_variables(sbx_variables_script("countryScript", "var code = 'B';")) + sbx_field("FB") +
                             "</subform>" + sbx_field("Out");
    // Attaching is enough to register the scripts; the counters below are read before an event
    // script has run.
    Attached a(body);
    auto m = a.rt.take_metadata();
    EXPECT_EQ(m.variables_scripts_collected, 3u);
    // The two countryScript scripts; helpers sits on the root and is not counted here.
    EXPECT_EQ(m.script_objects_subform_scoped, 2u);
    // One name is ambiguous, not two scripts: countryScript is counted once.
    EXPECT_EQ(m.som_lookup_ambiguous, 1u);
    EXPECT_EQ(m.som_subform_scripts_exposed, 0u);
    EXPECT_EQ(m.script_objects_registered, 4u);  // three scripts and the text
    EXPECT_EQ(m.variables_data_items_collected, 1u);
    // Evaluating variables scripts while attaching does not count as executing scripts.
    EXPECT_EQ(m.js_executed, 0u);
    // Uses a function from a script object and the value of a text item, 21 × 2 = 42 and hello,
    // from a field outside both subforms.
    auto r = a.run("Out", "calculate", "Out.rawValue = helpers.twice(21) + ':' + greeting.value;");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(a.f.value("Out"), "42:hello");
}

TEST(SandboxedVariables, TwoMegabyteScriptIsRefusedAndAbsent) {
    std::string huge = "function big() { return 1; }//";
    // 2,097,152 bytes. The padding follows the comment slashes, so length is the one thing wrong
    // with the script.
    huge.resize(2u << 20, 'x');
    Attached a(sbx_variables(sbx_variables_script("big", huge) + sbx_variables_script("ok", "var v = 7;")) +
               sbx_field("Out"));
    const auto m = a.rt.take_metadata();
    // The refusal is counted and the script next to it is still registered.
    EXPECT_EQ(m.script_objects_register_failed, 1u);
    EXPECT_EQ(m.script_objects_registered, 1u);
    // typeof gives undefined for a name that does not exist instead of throwing, so the script can
    // report that big is absent and go on to read ok.v.
    auto r = a.run("Out", "calculate", "Out.rawValue = (typeof big) + ':' + ok.v;");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(a.f.value("Out"), "undefined:7");
}

}  // namespace sandboxed_runtime_test

namespace sandboxed_runtime_test {

// The flatten driver in sandboxed mode: one run's JavaScript time is
// bounded, the scripts past the budget answered as timeouts.
TEST(SandboxedDriver, RunBudgetEndsAFormOfEndlessScripts) {
    std::string body;
    constexpr int endless = 25;
    // Each field is independent and endless, so every script would use its full 100 ms: 2.5 s in
    // all for 25 of them if nothing bounded the run.
    for (int i = 0; i < endless; ++i) body += sbx_field(fmt::format("F{}", i), sbx_calculate("for(;;){}"));
    auto f = sbx_merge(body);
    SandboxedRuntime rt;
    const auto start = std::chrono::steady_clock::now();
    // Unlike the episodes above, this is the whole-document run. Script failures do not make it
    // fail; it returns a result with the counts.
    auto run = dyn::apply_dynamic_scripts_with_runtime(
        f.merged.tree, f.merged.root, dyn::ScriptExecutionMode::Sandboxed, rt, dyn::ScriptContext{f.data.get(), 1});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    fmt::print("{} endless calculate scripts in one sandboxed run: {} ms\n", endless, ms.count());
    ASSERT_TRUE(run) << run.error().display();
    // Started and unstarted scripts are counted alike, so the total is the number of scripts
    // however many the budget let through.
    EXPECT_EQ(run->metadata.js_timeouts, static_cast<std::uint64_t>(endless));
    EXPECT_EQ(run->js_skipped, static_cast<std::uint64_t>(endless));
    // A hang guard with wide room for slow machines; the measured time is printed above.
    EXPECT_LT(ms, 10s);
}

}  // namespace sandboxed_runtime_test

namespace sandboxed_runtime_test {

// 1,000 fields, each with an endless calculate script, committed through a
// session: each episode stops starting scripts once its 2 s of script time
// are spent, answers the rest as timeouts (one report entry per script), and
// the commit returns.
TEST(SandboxedSession, ThousandEndlessCalculationsStopAtTheEpisodeBudget) {
    using namespace pdf_xfa::session;
    std::string body = sbx_field("Qty");
    // At 100 ms each, a single pass would take 100 s without an episode budget.
    constexpr int endless = 1000;
    for (int i = 0; i < endless; ++i) body += sbx_field(fmt::format("F{}", i), sbx_calculate("for(;;){}"));
    SbxFactoryScope scope;
    const auto pdf = folivane_test::xfa_pdf(sbx_xdp(body, "<s><Qty>1</Qty></s>")).bytes;
    OpenOptions options;
    options.run_scripts = true;
    auto s = XfaSession::open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()), options);
    ASSERT_TRUE(s) << s.error().display();
    // The document episode and the commit are timed apart, because each one has a script budget of
    // its own.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->ensure_interactive());
    const auto document = std::chrono::steady_clock::now() - start;
    start = std::chrono::steady_clock::now();
    auto c = s->commit_value("s.Qty", WriteText{"2"});
    const auto commit = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(c) << c.error().display();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    fmt::print("{} endless calculate scripts: document episode {} ms, commit {} ms (episode budget {} ms)\n", endless,
               ms(document), ms(commit), ms(dyn::EPISODE_SCRIPT_BUDGET));
    // The budget counts script time; the last script started may overrun it
    // by its own 100 ms, and the relayout of 1,000 fields comes on top.
    EXPECT_LT(commit, dyn::EPISODE_SCRIPT_BUDGET + 1500ms);
    EXPECT_LT(document, dyn::EPISODE_SCRIPT_BUDGET + 1500ms);
    // The committed value stays although the calculations timed out.
    EXPECT_EQ(sbx_session_value(*s, "s.Qty"), "2");
    const auto& errors = s->script_report().errors;
    // Two episodes answered the same 1,000 scripts, and the session's report still has one entry
    // for each.
    ASSERT_EQ(errors.size(), static_cast<std::size_t>(endless));
    for (const auto& e : errors) EXPECT_EQ(e.kind, dyn::XfaScriptErrorKind::Timeout) << e.script_id;
}

}  // namespace sandboxed_runtime_test

namespace sandboxed_runtime_test {

// A form whose change script adds two rows and hides a field and the page
// area's header (a node of the page set): the session writes it into the
// document, and a session opened on the saved bytes, without scripts, shows
// the three rows, the field and the header hidden as before. The new rows
// have data of their own, so readers that lay the form out from its data
// alone (the pdf.js peer) show them too.
TEST(SandboxedSession, RowsAndPresenceAScriptChangedSurviveTheSave) {
    using namespace pdf_xfa::session;
    // The content area starts 40pt down, which leaves room for the header drawn on the page area.
    // Row may repeat without limit, and the data brings one row, so two calls to addInstance make
    // three.
    const std::string xdp =
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="tb">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="40pt" w="612pt" h="752pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/>)"
        R"(<draw name="header" x="10pt" y="5pt" w="200pt" h="20pt"><value><text>Header</text></value></draw>)"
        R"(</pageArea></pageSet>)" +
        sbx_field("a", sbx_event("change",
                                 "_Row.addInstance(); _Row.addInstance(); "
                                 "hideMe.presence = \"hidden\"; pageSet.P.header"
                                 ".presence = \"hidden\";")) +
        sbx_field("hideMe") +
        R"(<subform name="Table" layout="tb"><subform name="Row" layout="tb"><occur min="1" max="-1"/>)" +
        sbx_field("Item") +
        R"(</subform></subform></subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><s><a>1</a>)"
        R"(<hideMe>h</hideMe><Table><Row><Item>first</Item></Row></Table></s></xfa:data></xfa:datasets></xdp:xdp>)";
    // A dynamic form as form programs write it (/NeedsRendering), so that
    // the pdf.js peer lays it out.
    folivane_test::XfaPdfOptions pdf_options;
    pdf_options.needs_rendering = true;
    const auto pdf = folivane_test::xfa_pdf(xdp, pdf_options).bytes;
    const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
    // Declared outside the block so that the bytes outlive the session that wrote them.
    std::vector<std::uint8_t> saved;
    {
        // Ends with the block, so the file is reopened with no runtime factory installed and the
        // rows and presence must come from what was saved.
        SbxFactoryScope scope;
        OpenOptions options;
        options.run_scripts = true;
        auto s = XfaSession::open(bytes, options);
        ASSERT_TRUE(s) << s.error().display();
        auto c = s->commit_value("s.a", WriteText{"2"});
        ASSERT_TRUE(c) << c.error().display();
        // Turns each script error into a failure that names the script, which says more than a
        // check for an empty list.
        for (const auto& e : s->script_report().errors)
            ADD_FAILURE() << e.script_id << " " << pdf_xfa::dynamic::script_error_kind_name(e.kind);
        // Index 2 is the third row: the one from the data plus the two that were added.
        ASSERT_TRUE(s->field_index("s.Table.Row[2].Item"));
        EXPECT_EQ(sbx_session_value(*s, "s.Table.Row[2].Item"), "");
        auto doc = folivane_objkit::document::Document::load_mem(bytes);
        ASSERT_TRUE(doc);
        auto written = s->write_into_document(*doc);
        ASSERT_TRUE(written) << written.error().display();
        // The sink writes into the vector, so the document is saved in memory without a file.
        folivane_objkit::writer::VecSink sink(saved);
        ASSERT_TRUE(doc->save_internal(sink));
    }
    auto reopened = XfaSession::open(saved);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(sbx_session_value(*reopened, "s.a"), "2");
    EXPECT_EQ(sbx_session_value(*reopened, "s.Table.Row.Item"), "first");
    ASSERT_TRUE(reopened->field_index("s.Table.Row[2].Item"));
    // Exactly three rows: opening the file must not add one for data that already has its row.
    EXPECT_FALSE(reopened->field_index("s.Table.Row[3].Item"));
    // A hidden field keeps its place and its data in the session but has no widget to show.
    const auto& field = reopened->fields()[*reopened->field_index("s.hideMe")];
    EXPECT_TRUE(field.hidden);
    EXPECT_TRUE(field.widgets.empty());
    // The header is drawn on no page.
    const auto& tree = reopened->form_tree();
    // Nodes and metas are parallel arrays: the same index gives the name in one and the presence
    // in the other.
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree.nodes[i].name == "header") {
            EXPECT_EQ(tree.metas[i].presence, form::Presence::Hidden);
        }
    // The layout may still hold a node for the header; what counts is that it has nothing visible.
    for (const auto& page : reopened->layout().pages)
        for (const auto& node : page.nodes)
            if (node.name == "header") {
                EXPECT_FALSE(xfa_layout_engine::layout::has_visible_content(node));
            }
    // The rows have data groups of their own.
    const auto& dom = reopened->data_dom();
    // Goes down from the root through s to Table by element name; at throws if s is missing, which
    // ends the test as a failure.
    const auto table = dom.children_by_name(dom.children_by_name(*dom.root, "s").at(0), "Table");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(dom.children_by_name(table[0], "Row").size(), 3u);

    // pdf.js, which lays the saved file out from its template and data (it
    // reads no form packet), shows the same three rows with the same values.
    // The hidden field and header it shows: their presence is kept in the
    // form packet alone, which only readers that honour it apply.
    const std::string peer_dir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";
    // The checks on our own reading are complete at this point, so without node or the package
    // just the comparison with the peer is skipped.
    if (!folivane_test::have_tool("node") ||
        !std::filesystem::exists(peer_dir + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs"))
        GTEST_SKIP() << "the pdf.js peer is not installed (scripts/setup)";
    folivane_test::TempDir dir("rows-peer");
    // The length is passed along because a PDF may contain zero bytes, at which a plain C string
    // would end.
    folivane_test::write_file(dir.file("saved.pdf"),
                              std::string_view(reinterpret_cast<const char*>(saved.data()), saved.size()));
    const auto shown = folivane_test::xfa_peer_read(peer_dir, {dir.file("saved.pdf")});
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].contains("pages")) << shown[0].dump();
    std::vector<std::string> peer_items;
    for (const auto& page : shown[0]["pages"])
        for (std::size_t i = 0; i < page.size(); ++i) {
            // The peer lists a page's elements in one flat sequence. From an entry for an Item
            // field the inner loop looks forward to the first input or textarea, takes that as the
            // field's control, and stops there so that each field gives one value.
            if (page[i]["field"] != "Item") continue;
            for (std::size_t j = i + 1; j < page.size(); ++j)
                if (page[j]["name"] == "input" || page[j]["name"] == "textarea") {
                    // A textarea may carry its content as text, while an input has it in value. A
                    // control with no string at all counts as empty, which matches an empty field
                    // on our side.
                    const auto& v = page[j]["name"] == "textarea" && page[j]["text"].is_string() ? page[j]["text"]
                                                                                                 : page[j]["value"];
                    peer_items.push_back(v.is_string() ? v.get<std::string>() : "");
                    break;
                }
        }
    std::vector<std::string> our_items;
    // The suffix match picks up the Item field of each row whatever its index, in field order, to
    // compare with the order in which the peer shows them.
    for (const auto& f : reopened->fields())
        if (f.name.ends_with(".Item")) our_items.push_back(f.value);
    // Compared with each other first and then with fixed values, so that both readers agreeing on
    // a wrong result would still fail.
    EXPECT_EQ(peer_items, our_items);
    EXPECT_EQ(our_items, (std::vector<std::string>{"first", "", ""}));
}

}  // namespace sandboxed_runtime_test
