// The JavaScript guest against the same QuickJS sources built natively with
// gcc -O2: the price of running document scripts as translated WebAssembly
// with fuel and explicit bounds checks. Each benchmark evaluates one workload
// in a fresh global scope of a long-lived instance.
#include <benchmark/benchmark.h>

#include <string>

#include "scripts.hpp"
#include "xfa_js_sandboxed/engine/wasm/guest.hpp"

extern "C" {
#include "quickjs.h"
}

namespace {

using namespace xfa_js_sandboxed::engine::wasm;
using js_guest_bench::WORKLOADS;

void guest_workload(benchmark::State& state) {
    const auto& w = WORKLOADS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(w.name));
    auto guest = std::move(*Guest::create(256u << 20));
    guest->set_fuel(1LL << 60);
    (void)guest->qjs_init(64u << 20, 262144);
    // Each run in its own block scope so that its `let`s do not clash with the last run's.
    const std::string code = "{" + std::string(w.code) + "}";
    for (auto _ : state) {
        guest->set_fuel(1LL << 60);
        auto c = guest->put(code);
        auto r = guest->qjs_eval(*c, static_cast<std::uint32_t>(code.size()), 0, 0);
        (void)guest->qjs_free(*c);
        auto out = guest->read_out();
        if (!r || !out) state.SkipWithError("the workload failed in the guest");
        benchmark::DoNotOptimize(out);
    }
}

void native_workload(benchmark::State& state) {
    const auto& w = WORKLOADS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(w.name));
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    const std::string code = "{" + std::string(w.code) + "}";
    for (auto _ : state) {
        JSValue v = JS_Eval(ctx, code.c_str(), code.size(), "bench", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
        if (JS_IsException(v)) state.SkipWithError("the workload failed natively");
        JS_FreeValue(ctx, v);
    }
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

BENCHMARK(guest_workload)->DenseRange(0, WORKLOADS.size() - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(native_workload)->DenseRange(0, WORKLOADS.size() - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
