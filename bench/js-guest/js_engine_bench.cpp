// The sandboxed engine's own costs: creating an engine cold and from a
// boot snapshot, a trivial eval round trip, call_kept with three texts, and
// native calls from script; and how many iterations of a simple loop fit in
// 100 ms, the figure the fuel calibration rests on.
#include <benchmark/benchmark.h>

#include <string>

#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace {

using namespace std::chrono_literals;
using namespace xfa_js_sandboxed::engine;
using namespace xfa_js_sandboxed::engine::wasm;

constexpr std::uint64_t LIMIT = 32u << 20;

// A prelude of about 100 KB: many small functions, as the XFA host prelude has.
std::string big_prelude() {
    std::string code;
    for (int i = 0; code.size() < 100'000; ++i) {
        code += "function helper" + std::to_string(i) + "(a, b) { var t = a + b; if (t > " + std::to_string(i) +
                ") { return t * 2; } return String(t).length; }\n";
    }
    return code;
}

std::vector<Boot> boot_list(const std::string& prelude) {
    std::vector<Boot> steps;
    steps.push_back(BootNatives{{{"noop", [](const Args&) -> Ret { return RetNone{}; }}}, "host"});
    steps.push_back(BootEval{prelude});
    return steps;
}

void engine_creation_cold(benchmark::State& state) {
    const std::string prelude = big_prelude();
    static int n = 0;  // the benchmark runs this function several times
    for (auto _ : state) {
        // A prelude text of its own per run: never a cache hit.
        WasmEngine e(LIMIT, 1000ms);
        auto r = e.boot(boot_list(prelude + "var run" + std::to_string(n++) + ";"));
        if (!r || e.restored_from_snapshot()) {
            state.SkipWithError(("cold boot failed: " + (r ? std::string("restored") : r.error())).c_str());
            break;
        }
    }
}

void engine_creation_from_snapshot(benchmark::State& state) {
    const std::string prelude = big_prelude() + "var snapshot_bench;";
    {
        WasmEngine first(LIMIT, 1000ms);
        (void)first.boot(boot_list(prelude));
    }
    for (auto _ : state) {
        WasmEngine e(LIMIT, 1000ms);
        auto r = e.boot(boot_list(prelude));
        if (!r || !e.restored_from_snapshot()) {
            state.SkipWithError(("no snapshot: " + (r ? std::string("not restored") : r.error())).c_str());
            break;
        }
    }
}

void trivial_eval(benchmark::State& state) {
    WasmEngine e(LIMIT, 1000ms);
    (void)e.eval("1");
    for (auto _ : state) benchmark::DoNotOptimize(e.eval("1+1"));
}

void call_kept_three_texts(benchmark::State& state) {
    WasmEngine e(LIMIT, 1000ms);
    (void)e.eval_keep("({join(a, b, c) { return a + b + c; }})", "o");
    const std::vector<In> args = {std::string("alpha"), std::string("beta"), std::string("gamma")};
    for (auto _ : state) benchmark::DoNotOptimize(e.call_kept("o", "join", args));
}

void native_calls(benchmark::State& state) {
    WasmEngine e(LIMIT, 10000ms);
    (void)e.install_natives("host",
                            {{"add", [](const Args& a) -> Ret {
                                  return static_cast<std::int64_t>(a.size() == 2 ? a[0].number + a[1].number : 0);
                              }}});
    for (auto _ : state)
        benchmark::DoNotOptimize(e.eval("{ let s = 0; for (let i = 0; i < 10000; i++) s = host.add(s, 1); s }"));
    state.SetItemsProcessed(state.iterations() * 10000);
}

// Iterations of `for (;;) i++` that fit in 100 ms before the deadline interrupts.
void loop_iterations_in_100ms(benchmark::State& state) {
    for (auto _ : state) {
        WasmEngine e(LIMIT, 1000ms);
        (void)e.eval("var i = 0;");
        e.set_guard(Guard{nullptr, std::chrono::steady_clock::now() + 100ms});
        (void)e.eval("for (;;) i++;");
        state.counters["fuel_used"] = static_cast<double>(e.last_fuel_used());
        e.set_guard({});
        auto n = e.eval("i");
        if (n && std::holds_alternative<double>(*n)) state.counters["iterations"] = std::get<double>(*n);
    }
}

// From the snapshot first: the cold runs fill the process's eight images.
BENCHMARK(engine_creation_from_snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_creation_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(trivial_eval)->Unit(benchmark::kMicrosecond);
BENCHMARK(call_kept_three_texts)->Unit(benchmark::kMicrosecond);
BENCHMARK(native_calls)->Unit(benchmark::kMillisecond);
BENCHMARK(loop_iterations_in_100ms)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
