/*
 * Drives WasmEngine directly, below the form runtime: booting, limits, cancellation, boot images,
 * hostile scripts and values crossing into host functions and back. Results are flattened to text
 * by show(), or by out_line() where every bit of a number counts, and compared with tables or with
 * a second run. A guard holds a cancel flag and a deadline and stays in force until it is
 * replaced, so tests clear it before asking whether the engine still answers. A script failure
 * leaves the engine usable, whereas running out of fuel or an exception in a host function makes
 * it unavailable for good. The last test compares a thousand generated values with what node
 * computes.
 */
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "folivane_support/text.hpp"

namespace xfa_js_sandboxed::engine::wasm {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MIB = 1u << 20;

// Turns an outcome into one line for comparing. Failures of the script print through debug_text,
// and a captured host exception prints as "panic". Numbers use %g and so keep six significant
// digits, enough for the small values expected here; hex_bits below is for exact ones.
std::string show(const std::expected<Out, CallFailure>& r) {
    if (!r) {
        if (const auto* f = std::get_if<Fail>(&r.error())) return debug_text(*f);
        return "panic";
    }
    if (const auto* s = std::get_if<std::string>(&*r)) return "Str(" + *s + ")";
    if (const auto* d = std::get_if<double>(&*r)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Number(%g)", *d);
        return buf;
    }
    if (const auto* b = std::get_if<bool>(&*r)) return *b ? "Bool(true)" : "Bool(false)";
    if (std::holds_alternative<OutUndefined>(*r)) return "Undefined";
    if (std::holds_alternative<OutNull>(*r)) return "Null";
    return "Other";
}

// The time counts from this call, so the engine should be built first. The null flag means that
// nothing but the deadline can interrupt.
Guard deadline_in(std::chrono::milliseconds ms) { return Guard{nullptr, std::chrono::steady_clock::now() + ms}; }

TEST(WasmEngine, FuelFollowsTheBudget) {
    // A zero budget still gets a minimum of fuel.
    EXPECT_EQ(fuel_for(0ms), FUEL_FLOOR);
    EXPECT_EQ(fuel_for(100ms), 100 * FUEL_PER_MS);
    // The product would not fit in 64 bits; it has to stick at the maximum, as wrapping around
    // could leave almost no fuel.
    EXPECT_EQ(fuel_for(std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max())),
              std::numeric_limits<std::uint64_t>::max());
    // The cap is the script's limit plus 20 MiB, so 32 gives 52. The sum also sticks at the
    // maximum, as the next line shows.
    EXPECT_EQ(store_memory_cap(32 * MIB), 52 * MIB);
    EXPECT_EQ(store_memory_cap(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}

TEST(WasmEngine, BootStopsAtTheFirstFailingStep) {
    WasmEngine e(32 * MIB, 1000ms);
    int calls = 0;
    std::vector<Boot> steps;
    steps.push_back(BootEval{"var first = 1;"});
    steps.push_back(BootEval{"throw new Error('boom')"});
    // Stands behind the failing step, so it must never be installed; typeof later tells.
    steps.push_back(BootNatives{{{"f", [&](const Args&) -> Ret { return ++calls, RetNone{}; }}}, "later"});
    auto r = e.boot(std::move(steps));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Threw(\"boom\")");
    EXPECT_EQ(show(e.eval("typeof later")), "Str(undefined)");
    // Steps before the failure keep their effect, and a failed boot does not make the engine
    // unavailable.
    EXPECT_EQ(show(e.eval("first")), "Number(1)");
}

TEST(WasmEngine, DeadlineInThePastInterruptsAndTheEngineGoesOn) {
    WasmEngine e(32 * MIB, 100ms);
    // Already over when the script starts, so the first interrupt check ends the loop whatever the
    // speed of the machine.
    e.set_guard(Guard{nullptr, std::chrono::steady_clock::now() - 1ms});
    EXPECT_EQ(show(e.eval("for(;;){}")), "Limit(\"interrupted\")");
    // Without this the expired deadline would still be in force for the next script.
    e.set_guard({});
    EXPECT_EQ(show(e.eval("1+1")), "Number(2)");
}

TEST(WasmEngine, APanickingNativeIsHandedBackAndEndsTheEngine) {
    WasmEngine e(32 * MIB, 1000ms);
    // An exception must not travel through the guest's frames, so the engine catches it at the
    // host function and hands it back as a value.
    ASSERT_TRUE(e.install_natives("host", {{"bad", [](const Args&) -> Ret { throw std::runtime_error("inside"); }}}));
    auto r = e.eval("host.bad()");
    ASSERT_FALSE(r.has_value());
    const auto* panic = std::get_if<PanicCaptured>(&r.error());
    ASSERT_NE(panic, nullptr);
    try {
        // Rethrowing gets back the original type and message, which shows that the payload is the
        // very exception and not a text made from it.
        std::rethrow_exception(panic->payload);
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "inside");
    }
    // Even a script that calls no host function is refused from now on, with the reason in the
    // message.
    EXPECT_EQ(show(e.eval("1")), "Threw(\"script sandbox unavailable: a host function panicked\")");
}

TEST(WasmEngine, NoGuardLoopEndsOnFuelAndLeavesTheEngineUnavailable) {
    WasmEngine e(32 * MIB, 100ms);
    const auto start = std::chrono::steady_clock::now();
    // With no guard set nothing interrupts the loop, so the fuel derived from the 100 ms budget is
    // the last stop. The text differs from a deadline's "interrupted" because this one ends inside
    // the guest and costs the engine.
    EXPECT_EQ(show(e.eval("for(;;){}")), "Limit(\"fuel exhausted\")");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s);  // the 3-5x budget is the benchmark's measurement
    EXPECT_EQ(show(e.eval("1")), "Threw(\"script sandbox unavailable: fuel exhausted\")");
    // The loss is confined to that one engine; a new one starts normally in the same process.
    WasmEngine fresh(32 * MIB, 100ms);
    EXPECT_EQ(show(fresh.eval("1+1")), "Number(2)");
}

TEST(WasmEngine, StatisticsLineOnlyForAnEngineWithAGuest) {
    ::setenv("XFA_WASM_STATS", "", 1);
    ::testing::internal::CaptureStderr();
    { WasmEngine idle(32 * MIB, 100ms); }
    // An empty value already switches the statistics on, so the silence comes from the engine
    // never having run anything.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    {
        // The inner block matters: the line is written when the engine is destroyed, which must
        // happen before the captured output is fetched.
        WasmEngine e(32 * MIB, 100ms);
        (void)e.eval("1");
    }
    const std::string line = ::testing::internal::GetCapturedStderr();
    ::unsetenv("XFA_WASM_STATS");
    // One eval makes one guest call. The times after it vary, so the rest is checked by field
    // names alone.
    EXPECT_EQ(line.rfind("XFA_WASM_STATS guest_calls=1 guest_ms=", 0), 0u) << line;
    EXPECT_NE(line.find(" (of which host_ms="), std::string::npos);
    EXPECT_NE(line.find(" memory_mib="), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}

// Builds the same steps for the same code, which is what lets a second engine find the first one's
// image. The count function keeps the raw pointer, so the caller's int must outlive every engine
// booted with it.
std::vector<Boot> prelude(std::string code, int* calls) {
    std::vector<Boot> steps;
    steps.push_back(BootNatives{{{"count", [calls](const Args&) -> Ret { return std::int64_t{++*calls}; }},
                                 {"echo", [](const Args& a) -> Ret { return a.empty() ? std::string() : a[0].text; }}},
                                "host"});
    steps.push_back(BootEval{std::move(code)});
    return steps;
}

TEST(WasmEngine, ASecondEngineStartsFromTheFirstOnesImage) {
    int calls = 0;
    // Covers both things an image has to carry: a value computed at boot, 6 * 7 = 42, and a
    // function that calls the host later.
    const std::string code =
        "var greeting = 'hi ' + (6 * 7); function twice(x) { return host.echo(x) + host.echo(x); }";
    WasmEngine first(32 * MIB, 1000ms);
    ASSERT_TRUE(first.boot(prelude(code, &calls)));
    // Holds as long as no other test in this process boots this same text with the same limit
    // before.
    EXPECT_FALSE(first.restored_from_snapshot());
    WasmEngine second(32 * MIB, 1000ms);
    ASSERT_TRUE(second.boot(prelude(code, &calls)));
    EXPECT_TRUE(second.restored_from_snapshot());
    for (WasmEngine* e : {&first, &second}) {
        EXPECT_EQ(show(e->eval("greeting")), "Str(hi 42)");
        EXPECT_EQ(show(e->eval("twice('ab')")), "Str(abab)");
        // Evaluated before calls is read in the next line. Both engines count in the same int, so
        // the first answers 1 and the second 2, which also shows that a restored engine reaches
        // its host functions.
        const std::string counted = show(e->eval("host.count()"));
        EXPECT_EQ(counted, "Number(" + std::to_string(calls) + ")");
    }
    // A different memory limit is another key.
    WasmEngine other(16 * MIB, 1000ms);
    ASSERT_TRUE(other.boot(prelude(code, &calls)));
    EXPECT_FALSE(other.restored_from_snapshot());
}

TEST(WasmEngine, ABootThatCallsANativeStoresNoImage) {
    int calls = 0;
    // An image of this boot would contain n as the first engine got it, and restoring it would
    // skip the call.
    const std::string code = "var n = host.count();";
    WasmEngine a(32 * MIB, 1000ms);
    ASSERT_TRUE(a.boot(prelude(code, &calls)));
    WasmEngine b(32 * MIB, 1000ms);
    ASSERT_TRUE(b.boot(prelude(code, &calls)));
    EXPECT_FALSE(b.restored_from_snapshot());
    // Two calls prove that the second boot really ran the code; a restored one would have left the
    // count at 1 and n at 1.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(show(b.eval("n")), "Number(2)");
}

TEST(WasmEngine, TheCacheKeepsEightImagesAndStillBootsTheNinth) {
    int calls = 0;
    // Tests in one process share the images, so the number of turns depends on what ran before.
    // The running number makes each source text new, since a repeated one would add no image and
    // the loop would not end.
    for (int i = 0; snapshot_count() < 8; ++i) {
        WasmEngine e(32 * MIB, 1000ms);
        ASSERT_TRUE(e.boot(prelude("var filler" + std::to_string(i) + " = 1;", &calls)));
    }
    const std::size_t before = snapshot_count();
    WasmEngine ninth(32 * MIB, 1000ms);
    ASSERT_TRUE(ninth.boot(prelude("var ninth = 9;", &calls)));
    EXPECT_EQ(show(ninth.eval("ninth")), "Number(9)");
    // A full cache stays as it is, and the ninth boot just goes without storing. The last engine
    // confirms this: the same code boots from scratch again.
    EXPECT_EQ(snapshot_count(), before);
    WasmEngine again(32 * MIB, 1000ms);
    ASSERT_TRUE(again.boot(prelude("var ninth = 9;", &calls)));
    EXPECT_FALSE(again.restored_from_snapshot());
}

TEST(WasmEngine, CancellationFromAnotherThread) {
    WasmEngine e(32 * MIB, 5000ms);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The deadline lies at 10 s and would end the loop with the same text, so the 5 s bound below
    // is what proves that the flag did it.
    e.set_guard(Guard{flag, std::chrono::steady_clock::now() + 10s});
    // The clock starts before the canceller does, so its 50 ms sleep lies
    // wholly inside the measured time.
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([flag] {
        std::this_thread::sleep_for(50ms);
        flag->store(true);
    });
    EXPECT_EQ(show(e.eval("for(;;){}")), "Limit(\"interrupted\")");
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_GE(took, 50ms);
    EXPECT_LT(took, 5s);
}

// Hostile scripts: each ends with its result and the engine, where the result
// is a script failure, answers 1+1 afterwards.
struct Hostile {
    const char* script;
    const char* result;  // a debug text, or a prefix ending in '*'
};

// A result of "*" accepts whatever the script ends with, as long as it ends; "Memory(*" fixes the
// kind and leaves the message open. The exact text Limit("interrupted") has a second role:
// run_hostile picks the deadline by it. Catching or finally blocks must not swallow an interrupt,
// which is why the loops inside try appear in several forms.
const Hostile HOSTILE[] = {
    {"for(;;){}", "Limit(\"interrupted\")"},
    {"try { for(;;){} } catch (e) {}", "Limit(\"interrupted\")"},
    {"try { for(;;){} } finally { for(;;){} }", "Limit(\"interrupted\")"},
    {"while (true) { try { for(;;){} } catch (e) {} }", "Limit(\"interrupted\")"},
    {"new RegExp('(a+)+b').test('a'.repeat(40))", "Limit(\"interrupted\")"},
    {"/(x+x+)+y/.test('x'.repeat(50))", "Limit(\"interrupted\")"},
    // Anchored and failing: an anchored match that succeeds is found at once.
    {"/(a|aa)+$/.test('a'.repeat(60) + 'b')", "Limit(\"interrupted\")"},
    {"'a'.repeat(1e5).replace(/(a*)*b/, '')", "Limit(\"interrupted\")"},
    {"function f() { return f() + 1; } f()", "Threw(\"stack overflow\")"},
    {"function g() { try { return g() + 1; } catch (e) { return g(); } } g()", "Limit(\"interrupted\")"},
    {"'x'.repeat(2 ** 29)", "*"},
    {"new ArrayBuffer(2 ** 31)", "*"},
    {"new Array(2 ** 32 - 1).fill(0)", "*"},
    {"let a = []; for (;;) a.push(new Array(262144).fill(1));", "Memory(*"},
    {"let s = 'x'; for (;;) s += s;", "*"},
    {"this.constructor.constructor('return this')() === globalThis", "Bool(true)"},
    {"typeof print + typeof console + typeof require + typeof std + typeof os",
     "Str(undefinedundefinedundefinedundefinedundefined)"},
    {"typeof new Date().getTime() + (Date.now() > 1.7e12)", "Str(numbertrue)"},
    {"JSON.parse('{\"__proto__\":{\"y\":1}}'); ({}).y", "Undefined"},
};

// A trailing '*' turns the want into a prefix; "*" alone leaves an empty prefix, which every
// answer has.
bool matches(const std::string& got, const char* want) {
    const std::string w = want;
    if (!w.empty() && w.back() == '*') return got.rfind(w.substr(0, w.size() - 1), 0) == 0;
    return got == w;
}

// Writes two or three lines per script: the result, the answer to 1+1 if the engine is still
// available, and a line on the memory cap. That last line is always written, so by_script can cut
// the list there.
std::vector<std::string> run_hostile() {
    std::vector<std::string> results;
    for (const Hostile& h : HOSTILE) {
        // Each script gets an engine of its own, so neither memory nor an unavailable engine
        // carries over to the next.
        WasmEngine e(32 * MIB, 100ms);
        // A script that never ends is stopped by the deadline; every other one
        // gets a deadline no loaded machine reaches, so that its answer does not
        // hang on how much of a processor its thread was given.
        const bool endless = std::string_view(h.result) == "Limit(\"interrupted\")";
        e.set_guard(deadline_in(endless ? 100ms : 10'000ms));
        std::string got = show(e.eval(h.script));
        // Marks ends that cost the engine. A row expecting "*" would accept them silently; the
        // mark lets HostileScripts refuse them anyway.
        if (got.rfind("Limit(\"fuel", 0) == 0 || got.find("trapped") != std::string::npos) got += " (a trap)";
        results.push_back(got);
        // The deadline may have passed by now and would cut off the 1+1 that follows.
        e.set_guard({});
        // An unavailable engine adds no line here, so a reader of the list must decide whether to
        // expect one. The 52 MiB below are store_memory_cap of the 32 MiB limit given above.
        if (!e.unavailable()) results.push_back(show(e.eval("1+1")));
        // The linear memory stays within its cap.
        results.push_back(e.memory_bytes() <= 52 * MIB ? "within cap" : "over cap");
    }
    return results;
}

// The second number in statm is the resident size in pages, hence the multiplication by the page
// size. If the file cannot be read, both numbers stay 0.
std::uint64_t rss_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Each hostile script, alone on this thread: what the process holds while its
// engine lives, and how long it took (recorded, not a goal of this test).
TEST(WasmEngine, HostileScriptsHoldLittleMemory) {
    for (const Hostile& h : HOSTILE) {
        // Taken before the engine exists, so its own memory counts too.
        const std::uint64_t before = rss_bytes();
        WasmEngine e(32 * MIB, 100ms);
        // Every script gets the short deadline here, as the answers are not looked at.
        e.set_guard(deadline_in(100ms));
        const auto start = std::chrono::steady_clock::now();
        (void)e.eval(h.script);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The engine is still alive at this point, so its memory has not been given back yet.
        const std::uint64_t after = rss_bytes();
        // The process may have shrunk meanwhile, and an unsigned difference would then wrap to a
        // huge number; that case counts as 0.
        EXPECT_LT(after > before ? after - before : 0, 64 * MIB) << h.script;
        ::testing::Test::RecordProperty("case_" + std::to_string(&h - HOSTILE), std::to_string(ms.count()) + " ms");
    }
}

TEST(WasmEngine, HostileScripts) {
    const auto results = run_hostile();
    std::size_t at = 0;
    for (const Hostile& h : HOSTILE) {
        const std::string& got = results[at++];
        EXPECT_TRUE(matches(got, h.result)) << h.script << " gave " << got;
        EXPECT_EQ(got.find("(a trap)"), std::string::npos) << h.script;
        // Follows the layout of run_hostile: after a marked end there is no 1+1 line, and reading
        // one would shift all the scripts behind it.
        if (got.find("(a trap)") == std::string::npos) {
            EXPECT_EQ(results[at++], "Number(2)") << h.script;
        }
        EXPECT_EQ(results[at++], "within cap") << h.script;
    }
}

// Recursion in every shape a script can build ends that script with the
// JavaScript engine's "stack overflow", an ordinary script failure: the
// engine stays available, keeps what earlier scripts left, and runs the next
// script. Calls through getters, setters, proxies and conversions take
// several small guest frames per level; none of them reaches the guest's
// call-depth trap, which would end the engine.
TEST(WasmEngine, DeepRecursionEndsTheScriptNotTheEngine) {
    // The shapes recurse through functions, accessors, proxy traps, conversions, callbacks of
    // built-ins, generators and a JSON reviver. Two of them first build a chain of 100000 nested
    // proxies or arrays, so the depth then arises inside the engine's own code, without any script
    // function calling itself.
    const char* const shapes[] = {
        "function f(n) { return f(n + 1) + 1; } f(0)",
        "var o = { get deep() { return this.deep + 1; } }; o.deep",
        "var o = { set deep(v) { this.deep = v + 1; } }; o.deep = 0",
        "class C { get deep() { return this.deep; } } new C().deep",
        "var o = {}; Object.defineProperty(o, 'deep', { get() { return o.deep; } }); o.deep",
        "new Proxy({}, { get(t, k, r) { return r[k]; } }).x",
        "new Proxy({}, { set(t, k, v, r) { r[k] = v; return true; } }).x = 1",
        "'x' in new Proxy({}, { has(t, k) { return k in new Proxy({}, this); } })",
        "let p = {}; for (let i = 0; i < 100000; i++) p = new Proxy(p, {}); p.x",
        "var f = new Proxy(function () {}, { apply(t, self, args) { return f(); } }); f()",
        "var o = { toString() { return String(this); } }; String(o)",
        "var o = { toString() { return this + ''; } }; o + ''",
        "var o = { valueOf() { return +this; } }; +o",
        "var o = { [Symbol.toPrimitive]() { return `${this}`; } }; `${o}`",
        "let a = []; for (let i = 0; i < 100000; i++) a = [a]; String(a)",
        "function f() { return f.call(null) + 1; } f()",
        "function f() { return Reflect.apply(f, null, []); } f()",
        "var g; function f() { return g() + 1; } g = f.bind(null); g()",
        "function f() { return [0].map(f)[0]; } f()",
        "function f() { return [2, 1].sort(f); } f()",
        "function* g() { yield* g(); } g().next()",
        "JSON.parse('[' + '1,'.repeat(10) + '1]', function r(k, v) { return JSON.parse('[1]', r); })",
    };
    // One engine for all the shapes, so a leftover of one failure would show in the next.
    WasmEngine e(32 * MIB, 100ms);
    // A marker set once; kept + 1 giving 42 after each shape proves that the globals survived.
    ASSERT_EQ(show(e.eval("globalThis.kept = 41; 'set'")), "Str(set)");
    for (const char* script : shapes) {
        // Set anew for each shape and long enough for the stack to run out first; an interrupt
        // would give another text and fail the comparison.
        e.set_guard(deadline_in(1000ms));
        // In a block of its own, so that the long chains some shapes build are freed with it.
        EXPECT_EQ(show(e.eval("{" + std::string(script) + "}")), "Threw(\"stack overflow\")") << script;
        e.set_guard({});
        // Once the engine is unavailable the remaining shapes would all fail for that reason, so
        // the test ends here and names the first culprit.
        ASSERT_FALSE(e.unavailable().has_value()) << script;
        EXPECT_EQ(show(e.eval("kept + 1")), "Number(42)") << "after " << script;
    }
    // The failure is an exception like any other: a script may catch it and go on.
    EXPECT_EQ(show(e.eval("var o = { get deep() { return this.deep; } };"
                          "try { o.deep; } catch (e) { e.constructor.name + ': ' + e.message }")),
              "Str(InternalError: stack overflow)");
}

TEST(WasmEngine, PrototypePollutionStaysInItsEngine) {
    std::vector<Args> seen;
    // boot() takes its steps by move, so each engine needs a list built afresh. The function it
    // installs records into seen, whichever engine calls it.
    auto boot = [&] {
        std::vector<Boot> steps;
        steps.push_back(
            BootNatives{{{"see", [&seen](const Args& a) -> Ret { return seen.push_back(a), RetNone{}; }}}, "host"});
        steps.push_back(BootEval{"var booted = true;"});
        return steps;
    };
    WasmEngine a(32 * MIB, 1000ms);
    ASSERT_TRUE(a.boot(boot()));
    // After these changes converting {} to a string or to a number throws. The host function is
    // called all the same, with "" and NaN in place of the failed conversions, and the script
    // itself does not fail.
    ASSERT_TRUE(
        a.eval("Object.prototype.x = 1; Array.prototype.push = null;"
               "Object.defineProperty(Object.prototype, 'toString', {get() { throw 1; }});"
               "Object.defineProperty(Object.prototype, 'valueOf', {get() { throw 1; }}); host.see({})"));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].text, "");
    EXPECT_TRUE(std::isnan(seen[0][0].number));
    WasmEngine b(32 * MIB, 1000ms);
    // Same steps as for a, so b can start from an image of a's boot. What a's script did after
    // booting must not be in it.
    ASSERT_TRUE(b.boot(boot()));
    // The && chain gives its last operand, so the expected answer is the text of String({}); if
    // one of the first two parts failed it would be Bool(false).
    EXPECT_EQ(show(b.eval("({}).x === undefined && typeof [].push === 'function' && String({})")),
              "Str([object Object])");
}

// Lists that cross the boundary are built by definition, not assignment: an
// index setter a script put on Object.prototype or Array.prototype neither
// swallows the entries a native answered nor those of a kept method's
// arguments.
TEST(WasmEngine, IndexSettersDoNotSwallowListEntries) {
    WasmEngine e(32 * MIB, 1000ms);
    std::vector<Boot> steps;
    steps.push_back(BootNatives{{{"ids",
                                  [](const Args&) -> Ret {
                                      return std::vector<std::int32_t>{1, -1};
                                  }},
                                 {"names",
                                  [](const Args&) -> Ret {
                                      return std::vector<std::string>{"a", "b"};
                                  }}},
                                "host"});
    // The object is kept under the name k, and call_kept later calls its join method with a list
    // that comes from the host.
    steps.push_back(BootEvalKeep{"({ join: function (list) { return list.join('+') + ':' + list.length; } })", "k"});
    ASSERT_TRUE(e.boot(std::move(steps)));
    ASSERT_TRUE(
        e.eval("Object.defineProperty(Object.prototype, '0', { set: function (v) {}, get: function () { "
               "return 'x'; } }); Object.defineProperty(Array.prototype, '1', { set: function (v) {} });"));
    // Built by assignment, a[0] would run the setter and then read back 'x', and a[1] would be
    // undefined and join as nothing. The right answer has all four entries and the length 2.
    EXPECT_EQ(show(e.eval("var a = host.ids(), b = host.names(); [a[0], a[1], a.length, b[0], b[1]].join()")),
              "Str(1,-1,2,a,b)");
    EXPECT_EQ(show(e.call_kept("k", "join", {std::vector<std::string>{"p", "q"}})), "Str(p+q:2)");
}

// run_hostile's lines cut into each script's own: every script's end with
// the line on its memory cap.
std::vector<std::vector<std::string>> by_script(const std::vector<std::string>& results) {
    // Starts with one open group; every cap line closes a group and opens the next.
    std::vector<std::vector<std::string>> scripts(1);
    for (const std::string& line : results) {
        scripts.back().push_back(line);
        if (line == "within cap" || line == "over cap") scripts.emplace_back();
    }
    // The list ends with a cap line, so the group opened last is empty and has to go.
    scripts.pop_back();
    return scripts;
}

TEST(WasmEngine, EightThreadsGiveTheSingleThreadResults) {
    // Run before the threads start, so it shows what the scripts give undisturbed.
    const auto alone = by_script(run_hostile());
    ASSERT_EQ(alone.size(), std::size(HOSTILE));
    // Sized before the threads start, because each one holds a reference to its own element; a
    // growing vector would move them. No two threads write to the same element, so no lock is
    // needed.
    std::vector<std::vector<std::string>> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&g] { g = run_hostile(); });
    // All writes are finished before the comparison reads them.
    for (auto& t : threads) t.join();
    for (const auto& g : got) {
        const auto scripts = by_script(g);
        ASSERT_EQ(scripts.size(), alone.size());
        // Compared script by script, so that a failure names the script instead of printing two
        // long lists.
        for (std::size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(scripts[i], alone[i]) << HOSTILE[i].script;
    }
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm

namespace xfa_js_sandboxed::engine::wasm {
namespace {

// Prints the 64 bits, highest first, so 1.0 is 3ff0000000000000, and -0 differs from 0, which a
// comparison of doubles would miss. NaNs share one text, since their bits may differ between two
// engines without meaning anything.
std::string hex_bits(double d) {
    if (std::isnan(d)) return "NaN";
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

// Like show(), but with exact numbers and quoted strings, in the same spelling that the node
// script below prints. The two must be changed together.
std::string out_line(const std::expected<Out, CallFailure>& r) {
    if (!r) return "fail";
    if (std::holds_alternative<OutUndefined>(*r)) return "Undefined";
    if (std::holds_alternative<OutNull>(*r)) return "Null";
    if (const auto* b = std::get_if<bool>(&*r)) return *b ? "Bool(true)" : "Bool(false)";
    if (const auto* d = std::get_if<double>(&*r)) return "Number(" + hex_bits(*d) + ")";
    if (const auto* s = std::get_if<std::string>(&*r)) return "Str(" + folivane_support::text::debug_quoted(*s) + ")";
    return "Other";
}

// Values across the boundary, against node: generated scripts whose values a
// native sees and whose completion values come back; node computes the same
// with the conversion rules of the boundary (ToString and ToNumber, failures
// as "" and NaN; strings through UTF-8). Date's text form is left out: it is
// the implementation's own.
TEST(WasmEngine, ValuesAcrossTheBoundaryMatchNode) {
    // Without node there is nothing to compare with, so the test is skipped and does not fail.
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    // Chosen for the edges of the conversions: negative zero, the smallest and largest magnitudes,
    // surrogates without a partner, which cannot be written in UTF-8, and a symbol, which converts
    // to neither text nor number. Since the entries are pasted into a template literal for node,
    // they must not contain a backtick or a dollar sign with a brace.
    const std::vector<std::string> atoms = {"-0",
                                            "NaN",
                                            "2**53 + 1",
                                            "1e308",
                                            "-1e-308",
                                            "0.1 + 0.2",
                                            "42",
                                            "-7",
                                            "Infinity",
                                            "5e-324",
                                            "'plain'",
                                            "'\\u{1F600} astral'",
                                            "'lone \\uD800 high'",
                                            "'lone \\uDFFF low'",
                                            "'\\uDBFF\\uDFFF'",
                                            "''",
                                            "true",
                                            "false",
                                            "null",
                                            "undefined",
                                            "[1, 'a', [2, 3]]",
                                            "({a: 1, b: {c: [null]}})",
                                            "[]",
                                            "({})",
                                            "'é' + 'ß'",
                                            "[1.5, -0, NaN]",
                                            "Symbol('s')",
                                            "function f() {}",
                                            "new Date(0).getTime()",
                                            "'x'.repeat(3)"};
    // The seed is fixed and the generator's sequence is laid down by the standard. Taking
    // remainders instead of a library distribution keeps the choice of scripts equal on every
    // platform.
    std::mt19937 rng(1228);
    std::vector<std::string> scripts;
    for (int i = 0; i < 1000; ++i) {
        std::string v = atoms[rng() % atoms.size()];
        // About a third of the values become a pair and a quarter are then wrapped in an object,
        // so "42" may turn into "[42, -0]" and then into "({k: [42, -0]})".
        if (rng() % 3 == 0) v = "[" + v + ", " + atoms[rng() % atoms.size()] + "]";
        if (rng() % 4 == 0) v = "({k: " + v + "})";
        scripts.push_back(v);
    }
    // Ours.
    std::vector<std::string> ours;
    for (const std::string& v : scripts) {
        // A new engine per value, just as node gets a new context per value.
        WasmEngine e(32 * MIB, 1000ms);
        std::vector<Args> seen;
        ASSERT_TRUE(e.install_natives(
            "host", {{"see", [&seen](const Args& a) -> Ret { return seen.push_back(a), RetNone{}; }}}));
        // The parentheses make the second copy an expression; without them "function f() {}" would
        // be a declaration and have no value.
        auto r = e.eval("host.see(" + v + "); (" + v + ")");
        std::string line = out_line(r);
        // If the host function was not called exactly once with one argument, the text and number
        // are left out, and the line then differs from node's.
        if (seen.size() == 1 && seen[0].size() == 1) {
            line += " " + folivane_support::text::debug_quoted(seen[0][0].text) + " " + hex_bits(seen[0][0].number);
        }
        ours.push_back(line);
    }
    // Node's.
    std::string js =
        "const vm = require('node:vm');\nconst hex = (n) => { if (Number.isNaN(n)) return 'NaN';"
        " const b = Buffer.alloc(8); b.writeDoubleLE(n); return b.reverse().toString('hex'); };\n"
        "const utf8 = (s) => Buffer.from(s, 'utf8').toString('utf8');\n"
        "const q = (s) => JSON.stringify(s);\n"
        "const out = (v) => v === undefined ? 'Undefined' : v === null ? 'Null' : typeof v === 'boolean'"
        " ? `Bool(${v})` : typeof v === 'number' ? `Number(${hex(v)})` : typeof v === 'string' ?"
        " `Str(${q(utf8(v))})` : 'Other';\nconst scripts = [\n";
    for (const std::string& v : scripts) js += "  " + std::string("`") + v + "`,\n";
    // Repeats the boundary's conversions in plain JavaScript: text and num keep their starting
    // values '' and NaN when a conversion throws, as for a symbol. JSON.stringify escapes line
    // breaks, so each value stays on one line.
    js +=
        "];\nfor (const v of scripts) {\n  let seen = null;\n  const ctx = vm.createContext({host: {see: (x) => {"
        " seen = x; }}});\n  const value = vm.runInContext(`host.see(${v}); (${v})`, ctx);\n"
        "  let text = ''; try { text = utf8(`${seen}`); } catch (e) {}\n"
        "  let num = NaN; try { num = Number(seen); } catch (e) {}\n"
        "  console.log(out(value) + ' ' + q(text) + ' ' + hex(num));\n}\n";
    const std::string path = ::testing::TempDir() + "boundary.js";
    {
        // The block closes the file, and so writes it out in full, before node opens it.
        std::ofstream f(path);
        f << js;
    }
    std::FILE* p = ::popen(("node " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string all;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) all.append(buf, n);
    ::pclose(p);
    std::istringstream lines(all);
    std::string line;
    int differ = 0;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // Node prints one line per script in the same order, so the index i belongs to both.
        std::getline(lines, line);
        // Counts every difference but reports the first ten in full; the && keeps differ from
        // growing on lines that agree.
        if (line != ours[i] && differ++ < 10)
            ADD_FAILURE() << scripts[i] << "\n node: " << line << "\n ours: " << ours[i];
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm
