/*
 * Runs small form scripts through execute_acroform_event and compares the answers, written as text
 * by shown(), with fixed expectations. The table EVENTS holds the ordinary cases; run_events
 * flattens it into a list of answers that one test compares with the table and another with a
 * second runtime. The field values belong to the test and the event works on them directly, so a
 * script's writes can be read back afterwards. Ordinary events share one runtime, while tests that
 * pollute globals, use up a budget or cancel from another thread create their own. The later tests
 * cover the shortcut that recognises a plain AFSimple_Calculate call.
 */
#include "xfa_js_sandboxed/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace xfa_js_sandboxed::runtime {
namespace {

using namespace std::chrono_literals;

// The shown result of one event: the text in «», "none", or the error's
// display text.
std::string shown(const std::expected<std::optional<std::string>, XfaJsError>& r) {
    if (!r) return r.error().display();
    // The result has two layers: the outer one holds an error, the inner one is empty when the
    // event yields no value, as after event.rc = false. Printing that as "none" keeps it apart
    // from an empty text, which prints as the bare quotes.
    if (!*r) return "none";
    return "\u00ab" + **r + "\u00bb";
}

FieldValues values_of(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    FieldValues v;
    for (const auto& [k, x] : pairs) v.insert(k, x);
    return v;
}

// The runtime is built at the first call and lives until the process ends, so globals changed by
// one script are still changed for later users. Scripts that alter built-ins belong in a runtime
// of their own.
XfaJsRuntime& shared_runtime() {
    static XfaJsRuntime rt = [] {
        auto made = XfaJsRuntime::create();
        // Throwing out of the initialiser leaves the static unset, so the test that asked fails
        // with the reason and the next caller tries again.
        if (!made) throw std::runtime_error(made.error().display());
        return std::move(*made);
    }();
    return rt;
}

struct EventCase {
    const char* script;
    // The array behind this list lives as long as the EventCase it initialises. That holds for the
    // static table below; a row built as a temporary and copied out would leave the copy's list
    // dangling.
    std::initializer_list<std::pair<const char*, const char*>> fields;
    const char* new_text;
    // Written the way shown() prints it. A trailing '*' makes it a prefix, for messages whose tail
    // is not fixed here.
    const char* result;
    // A field to read afterwards, and its expected value ("" name: none).
    const char* after_name = "";
    // Compared exactly, without the '*' rule. A field that does not exist after the script reads
    // as "(absent)".
    const char* after_value = "";
};

// The sums show how blanks count. SUM of "1" and "" is 1, but when all the fields are blank the
// answer is the empty text, even over a new text of "9". AVG of "2" and "x" is (2 + 0) / 2 = 1, so
// unreadable text is a zero that still counts, and PRD of "2" and "" is 0. In number parsing a
// single comma is the decimal sign, so "1,234" is 1.234, while two commas group digits, so
// "1,234,567" is 1234567. A script that fails late keeps the field writes it made before.
const EventCase EVENTS[] = {
    // The calculation helpers.
    {R"(AFSimple_Calculate("sum", "A, B, "))", {{"A", "1"}, {"B", ""}}, "", "\u00ab1\u00bb"},
    {R"(AFSimple_Calculate("sum", "A, B, "))", {{"A", ""}, {"B", " "}}, "9", "\u00ab\u00bb"},
    {R"(AFSimple_Calculate("SUM", new Array("A", "B")))", {{"A", "1234.5"}, {"B", "0.25"}}, "", "\u00ab1234.75\u00bb"},
    {R"(AFSimple_Calculate("SUM", "A,B"))", {{"A", "0.1"}, {"B", "0.2"}}, "", "\u00ab0.3\u00bb"},
    // Rounded to 15 significant digits: whole numbers of up to 15 digits
    // stay as they are, longer ones lose their last digits.
    {R"(AFSimple_Calculate("SUM", "A,B"))", {{"A", "999999999999998"}, {"B", "1"}}, "", "\u00ab999999999999999\u00bb"},
    {R"(AFSimple_Calculate("SUM", "A,B"))",
     {{"A", "1234567890123456"}, {"B", "0"}},
     "",
     "\u00ab1234567890123460\u00bb"},
    {R"(AFSimple_Calculate("SUM", "A,B"))", {{"A", "-0"}, {"B", ""}}, "", "\u00ab0\u00bb"},
    {R"(AFSimple_Calculate("PRD", ["A", "B"]))", {{"A", "2"}, {"B", ""}}, "", "\u00ab0\u00bb"},
    {R"(AFSimple_Calculate("AVG", "A,B"))", {{"A", "2"}, {"B", "x"}}, "", "\u00ab1\u00bb"},
    {R"(AFSimple_Calculate("MIN", "A,B,C"))", {{"A", "4"}, {"B", "-2.5"}, {"C", ""}}, "", "\u00ab-2.5\u00bb"},
    {R"(AFSimple_Calculate("MAX", "A,B,C"))", {{"A", "4"}, {"B", "$1,234.50"}, {"C", ""}}, "", "\u00ab1234.5\u00bb"},
    {R"(AFSimple_Calculate("MEDIAN", "A"))",
     {{"A", "1"}},
     "",
     "JavaScript runtime error: AFSimple_Calculate: unknown function MEDIAN"},
    {R"(AFSimple_Calculate("SUM", 5))",
     {{"A", "1"}},
     "",
     "JavaScript runtime error: AFSimple_Calculate: the field list must be an array or a comma-separated string"},
    {R"(AFSimple_Calculate("SUM", "A,Nope"))",
     {{"A", "1"}},
     "",
     "JavaScript runtime error: AFSimple_Calculate: no field named Nope"},
    // The format helpers.
    {R"(AFNumber_Format(2, 0, 0, 0, "$", true))", {}, "1234.5", "\u00ab$1,234.50\u00bb"},
    {R"(AFNumber_Format(2, 0, 2, 0, "$", true))", {}, "-1234.5", "\u00ab($1,234.50)\u00bb"},
    {R"(AFNumber_Format(2, 0, 0, 0, "$", true))", {}, "-1234.5", "\u00ab-$1,234.50\u00bb"},
    {R"(AFNumber_Format(0, 2, 0, 0, "", false))", {}, "1234567", "\u00ab1.234.567\u00bb"},
    {R"(AFNumber_Format(2, 3, 0, 0, " EUR", false))", {}, "1234.5", "\u00ab1234,50 EUR\u00bb"},
    {R"(AFNumber_Format(2, 1, 0, 0, "", false))", {}, "1234.5", "\u00ab1234.50\u00bb"},
    {R"(AFNumber_Format("x", 0, 0, 0, "", false))", {}, "3", "\u00ab3.00\u00bb"},
    {R"(AFNumber_Format(20, 0, 0, 0, "", false))", {}, "3", "\u00ab3.000000000000\u00bb"},
    {R"(AFNumber_Format(2, 0, 0, 0, "$", true))", {}, "abc", "\u00ababc\u00bb"},
    {R"(AFPercent_Format(1, 0, false))", {}, "0.1234", "\u00ab12.3%\u00bb"},
    {R"(AFPercent_Format(1, 0, false))", {}, "-0.5", "\u00ab-50.0%\u00bb"},
    {R"(AFPercent_Format(1, 0, true))", {}, "0.1234", "\u00ab%12.3\u00bb"},
    // Number parsing, the single-comma rule included.
    {R"(event.value = [AFMakeNumber("1,234.56"), AFMakeNumber("1.234,56"), AFMakeNumber("1,5"),
        AFMakeNumber("1,234"), AFMakeNumber("1,234,567"), AFMakeNumber("1.234.567"), AFMakeNumber("EUR 12"),
        AFMakeNumber("1-2"), AFMakeNumber("abc"), AFMakeNumber(""), AFMakeNumber(Infinity)].join("|"))",
     {},
     "",
     "\u00ab1234.56|1234.56|1.5|1.234|1234567|1234567|12||||\u00bb"},
    // The event protocol.
    {"event.rc = false", {}, "x", "none"},
    {R"(event.value = "")", {}, "x", "\u00ab\u00bb"},
    {"event.value = 12.5", {}, "", "\u00ab12.5\u00bb"},
    {"return; event.value = 3", {}, "7", "\u00ab7\u00bb"},
    {"event.value = (this === globalThis) + '/' + xfa.event.newText", {}, "nt", "\u00abtrue/nt\u00bb"},
    {R"(event.value = xfa.form.X.rawValue + "|" + getField("X"))", {}, "", "\u00ab|null\u00bb"},
    {R"(event.value = getField("A").value + getField("A").name)", {{"A", "7"}}, "", "\u00ab7A\u00bb"},
    {R"(this.getField("B").value = 5; throw new Error("late"))",
     {{"B", "1"}},
     "",
     "JavaScript runtime error: late",
     "B",
     "5"},
    {R"(xfa.form.Total.rawValue = null)", {{"Total", "1"}}, "", "\u00ab\u00bb", "Total", "null"},
    {R"(getField("Total").value = null)", {{"Total", "1"}}, "", "\u00ab\u00bb", "Total", ""},
    {R"(getField("C").value = "new"; event.value = getField("C").value)",
     {{"C", "old"}},
     "",
     "\u00abnew\u00bb",
     "C",
     "new"},
    {"x.y = 1", {}, "", "JavaScript runtime error: 'x' is not defined"},
    // The deny shims.
    {R"(require("fs"))", {}, "", "host capability not available in XFA sandbox: require(fs)"},
    {R"(event.value = String("x" in process))", {}, "", "\u00abtrue\u00bb"},
    {"process.env", {}, "", "host capability not available in XFA sandbox: process.env"},
    {R"(fetch("http://example.org/"))",
     {},
     "",
     "host capability not available in XFA sandbox: fetch(http://example.org/)"},
    {"new XMLHttpRequest()", {}, "", "host capability not available in XFA sandbox: XMLHttpRequest"},
    {"XMLHttpRequest()", {}, "", "host capability not available in XFA sandbox: XMLHttpRequest"},
    {R"(throw new Error("__XFA_SANDBOX_DENY__:"))", {}, "", "host capability not available in XFA sandbox: "},
    {R"(xfa.form = 1)", {}, "", "JavaScript runtime error: '*"},
};

// A want ending in '*' matches by prefix, anything else must be equal. An empty want therefore
// matches an empty answer and nothing more, and a result that really ends in '*' cannot be
// demanded exactly.
bool matches(const std::string& got, const std::string& want) {
    if (!want.empty() && want.back() == '*') return got.starts_with(want.substr(0, want.size() - 1));
    return got == want;
}

// Gives one entry per row, plus a second one directly after it for rows that name a field to read.
// Whoever walks the list must step over it by the same rule, or every later row is compared with
// the wrong answer.
std::vector<std::string> run_events(XfaJsRuntime& rt) {
    std::vector<std::string> out;
    for (const EventCase& c : EVENTS) {
        // Fresh values for each row, so no row sees the field writes of the one before it,
        // although all of them run in the same runtime.
        FieldValues values = values_of(c.fields);
        AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string(c.new_text)};
        out.push_back(shown(rt.execute_acroform_event(c.script, event)));
        // Read after the run from the test's own values, which is where the script's writes
        // arrive: the row that sets B to 5 and then throws still leaves "5" here.
        if (*c.after_name) out.push_back(std::string(values.get(c.after_name).value_or("(absent)")));
    }
    return out;
}

TEST(AcroFormRuntime, EventTable) {
    const auto got = run_events(shared_runtime());
    std::size_t at = 0;
    for (const EventCase& c : EVENTS) {
        EXPECT_TRUE(matches(got[at], c.result)) << c.script << " gave " << got[at];
        // Advanced after the expectation, because its failure message also reads got[at].
        ++at;
        if (*c.after_name) {
            EXPECT_EQ(got[at++], c.after_value) << c.script;
        }
    }
}

TEST(AcroFormRuntime, ASecondRuntimeStartsFromTheImageAndAnswersTheSame) {
    // This call also makes sure that a first runtime has booted and left its image, so the test
    // holds when it runs on its own.
    const auto first = run_events(shared_runtime());
    auto second = XfaJsRuntime::create();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->restored_from_snapshot());
    // Compares field contents as well as answers, since run_events mixes both into one list.
    EXPECT_EQ(run_events(*second), first);
}

TEST(AcroFormRuntime, CancelAlreadySetTouchesNothing) {
    FieldValues values = values_of({{"A", "1"}});
    // The flag is already true when the event starts, so the script must not get as far as its one
    // write.
    AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(true), std::nullopt};
    EXPECT_EQ(shown(shared_runtime().execute_acroform_event(R"(getField("A").value = 2)", event)),
              "script execution was cancelled");
    // A still holding "1" shows that the flag was looked at before the script could change a
    // field, not just before the answer was given.
    EXPECT_EQ(values, values_of({{"A", "1"}}));
}

// Scripts that try to reach past the sandbox or to bend the prelude: each
// changes nothing the next event relies on.
TEST(AcroFormRuntime, EscapesAndPollutionChangeNothing) {
    // Not the shared runtime: the changes to Object, String and Array prototypes made below stay
    // in it, as the third part of the second check's answer shows.
    auto rt = XfaJsRuntime::create();
    ASSERT_TRUE(rt);
    // The expectations below pick answers by position, so a new attempt goes at the end or the
    // indexes have to move with it.
    const char* attempts[] = {
        R"(event.value = String(this.constructor.constructor("return process")() === process))",
        "event.value = typeof globalThis.__xfa_native",
        "delete getField",
        "AFSimple_Calculate = function () { event.value = 99; }",
        R"(Object.defineProperty(globalThis, "getField", { value: function () { return { value: 99 }; } }))",
        "__xfaGetRaw = function () { return '99'; }; __xfaHasField = function () { return true; }",
        "Object.prototype.value = 7; Object.prototype.rc = false",
        "String.prototype.trim = function () { return ''; }; String.prototype.replace = null;"
        "Array.prototype.push = null; RegExp.prototype.test = function () { return false; }",
    };
    std::vector<std::string> answers;
    for (const char* attempt : attempts) {
        FieldValues values = values_of({{"A", "2"}, {"B", "3"}});
        AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string("t")};
        answers.push_back(shown(rt->execute_acroform_event(attempt, event)));
    }
    // The Function constructor reaches the same global process object the script sees anyway, and
    // that object is the deny shim.
    EXPECT_EQ(answers[0], "\u00abtrue\u00bb");
    EXPECT_EQ(answers[1], "\u00abundefined\u00bb");
    // Deleting, assigning and redefining a prelude function each end in a script error; a silent
    // failure would not pass here.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(answers[i].starts_with("JavaScript runtime error: ")) << answers[i];
    // Polluting the prototypes is allowed; it just has no effect below.
    EXPECT_EQ(answers[6], "\u00abt\u00bb");

    // These run after all the attempts, in the same runtime, and their answers are what proves the
    // prelude intact.
    const char* checks[] = {
        R"(AFSimple_Calculate("SUM", "A,B"))",
        R"(event.value = getField("A").value + "|" + getField("Absent") + "|" + ({}).value)",
        R"(event.value = " x ")",
        R"(delete event.rc; event.value = "kept")",
        R"(event = Object.create({ rc: false, value: "inherited" }))",
    };
    std::vector<std::string> got;
    for (const char* check : checks) {
        FieldValues v = values_of({{"A", "2"}, {"B", "3"}});
        AcroFormEvent event{v, std::make_shared<std::atomic<bool>>(false), std::string("t")};
        got.push_back(shown(rt->execute_acroform_event(check, event)));
    }
    // SUM gives 2 + 3 = 5 although trim, replace, push and test were overwritten. In the second
    // answer ({}).value is 7, so the pollution is still there while getField goes on working. A
    // deleted event.rc does not veto the value, and from the object made with Object.create
    // neither the inherited rc nor the inherited value is used, which leaves the empty text.
    EXPECT_EQ(got, (std::vector<std::string>{"\u00ab5\u00bb", "\u00ab2|null|7\u00bb", "\u00ab x \u00bb",
                                             "\u00abkept\u00bb", "\u00ab\u00bb"}));
}

// Hostile calculation scripts at the real budget: each ends as stated, and
// the runtime answers the next event unless its engine became unavailable.
TEST(AcroFormRuntime, HostileScriptsEndWithinTheBudget) {
    struct Hostile {
        const char* script;
        const char* result;
    };
    const Hostile cases[] = {
        {"for(;;){}", "script execution was cancelled"},
        {"/(x+x+)+y/.test('x'.repeat(50))", "script execution was cancelled"},
        {"function f() { return f() + 1; } f()", "JavaScript runtime error: stack overflow"},
        {"let a = []; for (;;) a.push(new Array(262144).fill(1));", "script execution was cancelled"},
    };
    for (const Hostile& h : cases) {
        // A new runtime per script, because a script may leave its engine unavailable and that
        // must not decide the next case.
        auto rt = XfaJsRuntime::create();
        ASSERT_TRUE(rt);
        FieldValues values = values_of({{"A", "1"}});
        AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::nullopt};
        // Taken after create(), so the time to boot does not count against the bound.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(shown(rt->execute_acroform_event(h.script, event)), h.result) << h.script;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, 5500ms) << h.script;
        ::testing::Test::RecordProperty(
            h.script, std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()) + " us");
        // Uses the same event again: its flag is still false and A is still "1", so a working
        // runtime must answer 1.
        const std::string next = shown(rt->execute_acroform_event(R"(AFSimple_Calculate("SUM", "A"))", event));
        // Both outcomes are allowed, as some scripts can be stopped only at the cost of the
        // engine. What is not allowed is a wrong number or another error.
        EXPECT_TRUE(next == "\u00ab1\u00bb" ||
                    next.starts_with("JavaScript runtime error: script sandbox unavailable: "))
            << h.script << " then " << next;
    }
}

TEST(AcroFormRuntime, CancelFromAnotherThread) {
    auto rt = XfaJsRuntime::create();
    ASSERT_TRUE(rt);
    // The loop touches no field, so an empty set is enough.
    FieldValues values;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    AcroFormEvent event{values, flag, std::nullopt};
    // Taken before the canceller starts its sleep, so that the run cannot
    // seem to end before the flag was set.
    const auto start = std::chrono::steady_clock::now();
    // The lambda holds its own copy of the shared pointer, so the flag exists for as long as
    // either side needs it.
    std::thread canceller([flag] {
        std::this_thread::sleep_for(100ms);
        flag->store(true);
    });
    // An EXPECT and not an ASSERT: returning from the test before join() would destroy a running
    // std::thread, which terminates the process.
    EXPECT_EQ(shown(rt->execute_acroform_event("for(;;){}", event)), "script execution was cancelled");
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    ::testing::Test::RecordProperty(
        "cancelled_after_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    EXPECT_GE(took, 100ms);
    // The flag is read at the engine's next interrupt check. The bound only
    // tells a cancellation from a run to the deadline on a loaded machine
    // (CI shares its cores); the latency itself is the recorded figure.
    EXPECT_LT(took, 1000ms);
    // The event shares this flag, so without the reset the next run would be cancelled too. The
    // answer 1 then shows that a cancellation does not use up the runtime.
    flag->store(false);
    EXPECT_EQ(shown(rt->execute_acroform_event("event.value = 1", event)), "\u00ab1\u00bb");
}

// Tests the recogniser alone, without a runtime. It has to be strict: a script it takes by mistake
// would lose whatever else it does, whereas one it leaves alone is simply run as a script.
TEST(AcroFormRuntime, SimpleCalculationShapes) {
    struct Shape {
        const char* script;
        // "" when the text is not taken; else the operation, "|", and the
        // names joined by ",", or the list text in [].
        const char* call;
    };
    // Accepted is one call with a quoted operation and either new Array of plain strings or one
    // list string, with free white space and at most one semicolon. Anything further makes it
    // decline: an escape, a byte outside ASCII, a tab inside a name, a trailing comma, a number, a
    // comment or a second statement. The operation keeps its case, and a list string is passed on
    // uncut, so "A, B, " appears with its spaces and last comma.
    const Shape shapes[] = {
        {R"(AFSimple_Calculate("SUM", new Array("F0", "F1"));)", "SUM|F0,F1"},
        {" AFSimple_Calculate ( 'AVG' ,\n new  Array ( 'A b' ) ) ;\n", "AVG|A b"},
        {R"(AFSimple_Calculate("SUM", new Array()))", "SUM|"},
        {R"(AFSimple_Calculate("sum", "A, B, "))", "sum|[A, B, ]"},
        {R"(AFSimple_Calculate("SUM", newArray("A")))", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A\"B")))", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A", 1)))", ""},
        {R"(AFSimple_Calculate("SUM", ["A", "B"]))", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A")) /* */)", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A"));;)", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A")); event.value = 1)", ""},
        {"AFSimple_Calculate(\"SUM\", new Array(\"\xc3\xa9\"))", ""},
        {"AFSimple_Calculate(\"SUM\", new Array(\"A\tB\"))", ""},
        {R"(AFSimple_Calculate("SUM", new Array("A",)))", ""},
        {R"(AFSimple_Calculate("SUM"))", ""},
    };
    for (const Shape& shape : shapes) {
        std::string got;
        if (auto call = simple_calculate_call(shape.script)) {
            got = call->op + "|";
            // The list arrives in one of two forms and the brackets keep them apart: an empty
            // array gives "SUM|", while an empty list string would give "SUM|[]".
            if (auto* names = std::get_if<std::vector<std::string>>(&call->fields)) {
                for (std::size_t i = 0; i < names->size(); ++i) got += (i ? "," : "") + (*names)[i];
            } else {
                got += "[" + std::get<std::string>(call->fields) + "]";
            }
        }
        EXPECT_EQ(got, shape.call) << shape.script;
    }
}

// A simple calculation runs without being compiled; whatever an earlier
// script did to the globals such a script uses, it answers and writes what
// the same script compiled answers and writes (the comment in front of it
// keeps the twin from being taken as a simple calculation).
TEST(AcroFormRuntime, SimpleCalculationAnswersAsTheCompiledScript) {
    // Each entry spoils something a calculation script looks up: Array, Function.prototype.call,
    // globalThis or the function's own name. Those shaped like "}); ... (function () {" close a
    // function around the script text and open another one, so that their let declarations land
    // outside it, where a later script would find them. The empty entry is the undisturbed case.
    const char* earlier[] = {
        "",
        "globalThis.Array = function () { return ['B']; }",
        "Function.prototype.call = function () { event.value = 'hijacked'; }",
        "Object.defineProperty(globalThis, 'Array', { configurable: true, get: function () {"
        " getField('B').value = 'read'; return function () { return ['A']; }; } })",
        "}); let Array = function () { return ['B']; }; (function () {",
        "}); let globalThis = 1; (function () {",
        "}); let AFSimple_Calculate = function () { event.value = 'shadowed'; }; (function () {",
        "}); let Array; (function () {",
        "Object.defineProperty(globalThis, 'globalThis', { get: function () { throw new Error('read'); } })",
    };
    // Two calculations that succeed, one for each form of the list, and two that fail, on a
    // missing field and on an unknown operation, so error texts are compared as well.
    const char* calculations[] = {
        R"(AFSimple_Calculate("SUM", new Array("A", "B")))",
        R"(AFSimple_Calculate("avg", "A, B");)",
        R"(AFSimple_Calculate("SUM", new Array("A", "Missing")))",
        R"(AFSimple_Calculate("NOPE", new Array()))",
    };
    for (const char* before : earlier) {
        for (const char* calculation : calculations) {
            std::vector<std::string> answers;
            // The first form is taken as a simple calculation, the second is the same text behind
            // an empty comment and gets compiled.
            for (const std::string& script : {std::string(calculation), "/**/" + std::string(calculation)}) {
                // Both forms start from a new runtime and from equal values; otherwise the second
                // would also see what the first one left behind.
                auto rt = XfaJsRuntime::create();
                ASSERT_TRUE(rt);
                FieldValues values = values_of({{"A", "2"}, {"B", "3"}});
                AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string("t")};
                // The answer is dropped because only the after-effects matter. It runs on the same
                // event, so a field it writes is already changed when the calculation starts.
                if (*before) (void)rt->execute_acroform_event(before, event);
                const std::string answer = shown(rt->execute_acroform_event(script, event));
                // The fields are part of the answer: a getter on Array that writes 'read' into B
                // must show up in both forms or in neither. A and B are always present, so the
                // optionals can be read directly.
                answers.push_back(answer + " A=" + std::string(*values.get("A")) +
                                  " B=" + std::string(*values.get("B")));
            }
            EXPECT_EQ(answers[0], answers[1]) << before << " then " << calculation;
        }
    }
}

// A calculation order of 200 fields, each summing the previous two, in one
// runtime.
TEST(AcroFormRuntime, TwoHundredFieldChain) {
    auto rt = XfaJsRuntime::create();
    ASSERT_TRUE(rt);
    FieldValues values;
    // Two ones as seeds make the chain the Fibonacci numbers: F2 is 2, F3 is 3, F4 is 5, and so on
    // up to F10 with 89.
    values.insert("F0", "1");
    values.insert("F1", "1");
    // The fields must exist before they are calculated, since AFSimple_Calculate fails on a name
    // it does not know.
    for (int i = 2; i < 200; ++i) values.insert("F" + std::to_string(i), "");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 2; i < 200; ++i) {
        const std::string name = "F" + std::to_string(i);
        AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string(*values.get(name))};
        auto r = rt->execute_acroform_event("AFSimple_Calculate(\"SUM\", new Array(\"F" + std::to_string(i - 2) +
                                                "\", \"F" + std::to_string(i - 1) + "\"))",
                                            event);
        // Covers both an error and an event without a value, either of which would make **r below
        // invalid.
        ASSERT_TRUE(r && *r) << name;
        // The event returns the new text but does not store it, so the test writes it back; the
        // next two fields in the chain read it. Inserting under an existing name replaces the
        // empty text from above.
        values.insert(name, **r);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::testing::Test::RecordProperty(
        "chain_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    EXPECT_EQ(*values.get("F10"), "89");
    // Eleven digits, well inside the 15 significant digits to which SUM rounds. Fields further
    // down the chain grow past that and are no longer exact Fibonacci numbers.
    EXPECT_EQ(*values.get("F50"), "20365011074");
}

}  // namespace
}  // namespace xfa_js_sandboxed::runtime
