#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace xfa_js_sandboxed::engine::wasm {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MIB = 1u << 20;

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

Guard deadline_in(std::chrono::milliseconds ms) { return Guard{nullptr, std::chrono::steady_clock::now() + ms}; }

TEST(WasmEngine, FuelFollowsTheBudget) {
    EXPECT_EQ(fuel_for(0ms), FUEL_FLOOR);
    EXPECT_EQ(fuel_for(100ms), 100 * FUEL_PER_MS);
    EXPECT_EQ(fuel_for(std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max())),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(store_memory_cap(32 * MIB), 52 * MIB);
    EXPECT_EQ(store_memory_cap(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}

TEST(WasmEngine, BootStopsAtTheFirstFailingStep) {
    WasmEngine e(32 * MIB, 1000ms);
    int calls = 0;
    std::vector<Boot> steps;
    steps.push_back(BootEval{"var first = 1;"});
    steps.push_back(BootEval{"throw new Error('boom')"});
    steps.push_back(BootNatives{{{"f", [&](const Args&) -> Ret { return ++calls, RetNone{}; }}}, "later"});
    auto r = e.boot(std::move(steps));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Threw(\"boom\")");
    EXPECT_EQ(show(e.eval("typeof later")), "Str(undefined)");
    EXPECT_EQ(show(e.eval("first")), "Number(1)");
}

TEST(WasmEngine, DeadlineInThePastInterruptsAndTheEngineGoesOn) {
    WasmEngine e(32 * MIB, 100ms);
    e.set_guard(Guard{nullptr, std::chrono::steady_clock::now() - 1ms});
    EXPECT_EQ(show(e.eval("for(;;){}")), "Limit(\"interrupted\")");
    e.set_guard({});
    EXPECT_EQ(show(e.eval("1+1")), "Number(2)");
}

TEST(WasmEngine, APanickingNativeIsHandedBackAndEndsTheEngine) {
    WasmEngine e(32 * MIB, 1000ms);
    ASSERT_TRUE(e.install_natives("host", {{"bad", [](const Args&) -> Ret { throw std::runtime_error("inside"); }}}));
    auto r = e.eval("host.bad()");
    ASSERT_FALSE(r.has_value());
    const auto* panic = std::get_if<PanicCaptured>(&r.error());
    ASSERT_NE(panic, nullptr);
    try {
        std::rethrow_exception(panic->payload);
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "inside");
    }
    EXPECT_EQ(show(e.eval("1")), "Threw(\"script sandbox unavailable: a host function panicked\")");
}

TEST(WasmEngine, NoGuardLoopEndsOnFuelAndLeavesTheEngineUnavailable) {
    WasmEngine e(32 * MIB, 100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(show(e.eval("for(;;){}")), "Limit(\"fuel exhausted\")");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s);  // the 3-5x budget is the benchmark's measurement
    EXPECT_EQ(show(e.eval("1")), "Threw(\"script sandbox unavailable: fuel exhausted\")");
    WasmEngine fresh(32 * MIB, 100ms);
    EXPECT_EQ(show(fresh.eval("1+1")), "Number(2)");
}

TEST(WasmEngine, StatisticsLineOnlyForAnEngineWithAGuest) {
    ::setenv("XFA_WASM_STATS", "", 1);
    ::testing::internal::CaptureStderr();
    { WasmEngine idle(32 * MIB, 100ms); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    {
        WasmEngine e(32 * MIB, 100ms);
        (void)e.eval("1");
    }
    const std::string line = ::testing::internal::GetCapturedStderr();
    ::unsetenv("XFA_WASM_STATS");
    EXPECT_EQ(line.rfind("XFA_WASM_STATS guest_calls=1 guest_ms=", 0), 0u) << line;
    EXPECT_NE(line.find(" (of which host_ms="), std::string::npos);
    EXPECT_NE(line.find(" memory_mib="), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}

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
    const std::string code =
        "var greeting = 'hi ' + (6 * 7); function twice(x) { return host.echo(x) + host.echo(x); }";
    WasmEngine first(32 * MIB, 1000ms);
    ASSERT_TRUE(first.boot(prelude(code, &calls)));
    EXPECT_FALSE(first.restored_from_snapshot());
    WasmEngine second(32 * MIB, 1000ms);
    ASSERT_TRUE(second.boot(prelude(code, &calls)));
    EXPECT_TRUE(second.restored_from_snapshot());
    for (WasmEngine* e : {&first, &second}) {
        EXPECT_EQ(show(e->eval("greeting")), "Str(hi 42)");
        EXPECT_EQ(show(e->eval("twice('ab')")), "Str(abab)");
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
    const std::string code = "var n = host.count();";
    WasmEngine a(32 * MIB, 1000ms);
    ASSERT_TRUE(a.boot(prelude(code, &calls)));
    WasmEngine b(32 * MIB, 1000ms);
    ASSERT_TRUE(b.boot(prelude(code, &calls)));
    EXPECT_FALSE(b.restored_from_snapshot());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(show(b.eval("n")), "Number(2)");
}

TEST(WasmEngine, TheCacheKeepsEightImagesAndStillBootsTheNinth) {
    int calls = 0;
    for (int i = 0; snapshot_count() < 8; ++i) {
        WasmEngine e(32 * MIB, 1000ms);
        ASSERT_TRUE(e.boot(prelude("var filler" + std::to_string(i) + " = 1;", &calls)));
    }
    const std::size_t before = snapshot_count();
    WasmEngine ninth(32 * MIB, 1000ms);
    ASSERT_TRUE(ninth.boot(prelude("var ninth = 9;", &calls)));
    EXPECT_EQ(show(ninth.eval("ninth")), "Number(9)");
    EXPECT_EQ(snapshot_count(), before);
    WasmEngine again(32 * MIB, 1000ms);
    ASSERT_TRUE(again.boot(prelude("var ninth = 9;", &calls)));
    EXPECT_FALSE(again.restored_from_snapshot());
}

TEST(WasmEngine, CancellationFromAnotherThread) {
    WasmEngine e(32 * MIB, 5000ms);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    e.set_guard(Guard{flag, std::chrono::steady_clock::now() + 10s});
    std::thread canceller([flag] {
        std::this_thread::sleep_for(50ms);
        flag->store(true);
    });
    const auto start = std::chrono::steady_clock::now();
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
    {"let a = []; for (;;) a.push(new Array(262144).fill(1));", "Memory(*"},
    {"let s = 'x'; for (;;) s += s;", "*"},
    {"this.constructor.constructor('return this')() === globalThis", "Bool(true)"},
    {"typeof print + typeof console + typeof require + typeof std + typeof os",
     "Str(undefinedundefinedundefinedundefinedundefined)"},
    {"typeof new Date().getTime() + (Date.now() > 1.7e12)", "Str(numbertrue)"},
    {"JSON.parse('{\"__proto__\":{\"y\":1}}'); ({}).y", "Undefined"},
};

bool matches(const std::string& got, const char* want) {
    const std::string w = want;
    if (!w.empty() && w.back() == '*') return got.rfind(w.substr(0, w.size() - 1), 0) == 0;
    return got == w;
}

std::vector<std::string> run_hostile() {
    std::vector<std::string> results;
    for (const Hostile& h : HOSTILE) {
        WasmEngine e(32 * MIB, 100ms);
        e.set_guard(deadline_in(100ms));
        std::string got = show(e.eval(h.script));
        if (got.rfind("Limit(\"fuel", 0) == 0 || got.find("trapped") != std::string::npos) got += " (a trap)";
        results.push_back(got);
        e.set_guard({});
        if (!e.unavailable()) results.push_back(show(e.eval("1+1")));
        // The linear memory stays within its cap.
        results.push_back(e.memory_bytes() <= 52 * MIB ? "within cap" : "over cap");
    }
    return results;
}

TEST(WasmEngine, HostileScripts) {
    const auto results = run_hostile();
    std::size_t at = 0;
    for (const Hostile& h : HOSTILE) {
        const std::string& got = results[at++];
        EXPECT_TRUE(matches(got, h.result)) << h.script << " gave " << got;
        EXPECT_EQ(got.find("(a trap)"), std::string::npos) << h.script;
        if (got.find("(a trap)") == std::string::npos) {
            EXPECT_EQ(results[at++], "Number(2)") << h.script;
        }
        EXPECT_EQ(results[at++], "within cap") << h.script;
    }
}

TEST(WasmEngine, PrototypePollutionStaysInItsEngine) {
    std::vector<Args> seen;
    auto boot = [&] {
        std::vector<Boot> steps;
        steps.push_back(
            BootNatives{{{"see", [&seen](const Args& a) -> Ret { return seen.push_back(a), RetNone{}; }}}, "host"});
        steps.push_back(BootEval{"var booted = true;"});
        return steps;
    };
    WasmEngine a(32 * MIB, 1000ms);
    ASSERT_TRUE(a.boot(boot()));
    ASSERT_TRUE(
        a.eval("Object.prototype.x = 1; Array.prototype.push = null;"
               "Object.defineProperty(Object.prototype, 'toString', {get() { throw 1; }});"
               "Object.defineProperty(Object.prototype, 'valueOf', {get() { throw 1; }}); host.see({})"));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0].text, "");
    EXPECT_TRUE(std::isnan(seen[0][0].number));
    WasmEngine b(32 * MIB, 1000ms);
    ASSERT_TRUE(b.boot(boot()));
    EXPECT_EQ(show(b.eval("({}).x === undefined && typeof [].push === 'function' && String({})")),
              "Str([object Object])");
}

TEST(WasmEngine, EightThreadsGiveTheSingleThreadResults) {
    const auto alone = run_hostile();
    std::vector<std::vector<std::string>> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&g] { g = run_hostile(); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, alone);
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm
