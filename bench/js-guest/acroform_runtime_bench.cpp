// The AcroForm event runtime's costs: creating a runtime cold (the engine
// initialised and the three boot scripts run) and from the boot snapshot,
// one event of a typical calculation script after the first, and a chain of
// 200 calculated fields in one runtime.
#include <benchmark/benchmark.h>

#include <string>

#include "acroform_prelude.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"
#include "xfa_js_sandboxed/runtime.hpp"

namespace {

using namespace xfa_js_sandboxed;

// The runtime's own boot list, made unique per run by a last step, so that
// every engine boots cold.
void runtime_creation_cold(benchmark::State& state) {
    // Google Benchmark calls this function more than once, with growing iteration counts. Being
    // static, the counter carries on across those calls, so no suffix comes back and no boot list
    // repeats.
    static int n = 0;
    for (auto _ : state) {
        engine::wasm::WasmEngine e(runtime::MEMORY_LIMIT, std::chrono::milliseconds(runtime::BUDGET_MS));
        std::vector<engine::Boot> boot;
        std::vector<std::pair<std::string, engine::NativeFn>> natives;
        // Stubs suffice here: the engine is booted and dropped, and no event runs that would need
        // field values.
        for (const char* name : {"__xfaGetRaw", "__xfaSetRaw", "__xfaEventNewText", "__xfaHasField"})
            natives.emplace_back(name, [](const engine::Args&) -> engine::Ret { return engine::RetNone{}; });
        boot.emplace_back(engine::BootNatives{std::move(natives), "__xfa_native"});
        boot.emplace_back(engine::BootEval{std::string(prelude::ACROFORM_INSTALL_SNIPPET)});
        boot.emplace_back(engine::BootEval{std::string(prelude::ACROFORM_PRELUDE_PART1)});
        boot.emplace_back(engine::BootEval{std::string(prelude::ACROFORM_PRELUDE_PART2)});
        boot.emplace_back(engine::BootEval{"var cold" + std::to_string(n++) + ";"});
        // The list is moved away, so each iteration has to build it anew, and that building is
        // part of the measured time.
        auto r = e.boot(std::move(boot));
        // A boot that succeeds but comes from a snapshot is an error too, as its time would pass
        // for a cold one.
        if (!r || e.restored_from_snapshot()) {
            state.SkipWithError("cold boot failed");
            break;
        }
    }
}

// The untimed first creation gives the loop a snapshot to restore from. Its result is dropped
// because a failure shows up in the loop, where a runtime that booted cold also ends the run.
void runtime_creation_from_snapshot(benchmark::State& state) {
    (void)runtime::XfaJsRuntime::create();
    for (auto _ : state) {
        auto rt = runtime::XfaJsRuntime::create();
        if (!rt || !rt->restored_from_snapshot()) {
            state.SkipWithError("no snapshot");
            break;
        }
    }
}

void sum_event(benchmark::State& state) {
    auto rt = runtime::XfaJsRuntime::create();
    field_store::FieldValues values;
    values.insert("A", "1");
    values.insert("B", "2.5");
    // Not a plain JavaScript number: Number("$1,000") is NaN, so this operand takes more than a
    // simple conversion.
    values.insert("C", "$1,000");
    values.insert("Total", "");
    const std::string script = R"(AFSimple_Calculate("SUM", "A,B,C"))";
    runtime::AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string()};
    (void)rt->execute_acroform_event(script, event);
    for (auto _ : state) benchmark::DoNotOptimize(rt->execute_acroform_event(script, event));
}

// One evaluation alone, for the cost of each step of an event.
void one_evaluation(benchmark::State& state, const char* script) {
    auto rt = runtime::XfaJsRuntime::create();
    field_store::FieldValues values;
    values.insert("A", "1");
    values.insert("B", "2.5");
    values.insert("C", "$1,000");
    runtime::AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string()};
    (void)rt->execute_acroform_event("1", event);
    // The warm-up went through execute_acroform_event, but the loop calls execute_calculate, so
    // that only the one script is timed.
    for (auto _ : state) benchmark::DoNotOptimize(rt->execute_calculate(script, event));
}
BENCHMARK_CAPTURE(one_evaluation, begin, "__af_begin()")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, end, "__af_end()")->Unit(benchmark::kMicrosecond);
// The floor for the other captures: what an evaluation costs when the script does almost nothing.
BENCHMARK_CAPTURE(one_evaluation, number, "1")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, sum, "AFSimple_Calculate(\"SUM\", \"A,B,C\")")->Unit(benchmark::kMicrosecond);
// Read against `sum`, this gives the price of the function wrapper. The function returns nothing,
// so the script's own value is undefined.
BENCHMARK_CAPTURE(one_evaluation, wrapped_sum,
                  "(function () {\nAFSimple_Calculate(\"SUM\", \"A,B,C\")\n}).call(globalThis);")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, wrapped_one, "(function () {\n1\n}).call(globalThis);")
    ->Unit(benchmark::kMicrosecond);
// Differs from `wrapped_one` only in the plain call, which separates the cost of
// `.call(globalThis)` from that of the function.
BENCHMARK_CAPTURE(one_evaluation, iife_one, "(function () {\n1\n})();")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, wrapped_begin, "(function () {\n__af_begin()\n}).call(globalThis);")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, iife_sum, "(function () {\nAFSimple_Calculate(\"SUM\", \"A,B,C\")\n})();")
    ->Unit(benchmark::kMicrosecond);
// The function is empty and the sum stays at top level, which tells the cost of having a function
// in the script from that of calling from inside one.
BENCHMARK_CAPTURE(one_evaluation, fn_then_sum, "(function () {\n})();AFSimple_Calculate(\"SUM\", \"A,B,C\")")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_evaluation, getraw, "__xfaGetRaw('A')")->Unit(benchmark::kMicrosecond);

// Each field sums the two before it: from F0 = F1 = 1 follow F2 = 2, F3 = 3, F4 = 5. Every event
// needs the results of earlier ones, so the order is fixed. From F78 on the exact sums exceed
// 2^53, where doubles start to round.
void chain_of_200(benchmark::State& state) {
    auto rt = runtime::XfaJsRuntime::create();
    std::vector<std::string> scripts;
    // Built outside the timed loop. The first script belongs to F2, hence the index i - 2 below.
    for (int i = 2; i < 200; ++i)
        scripts.push_back("AFSimple_Calculate(\"SUM\", new Array(\"F" + std::to_string(i - 2) + "\", \"F" +
                          std::to_string(i - 1) + "\"))");
    for (auto _ : state) {
        // Fresh values per iteration, so that every chain starts with blank calculated fields.
        field_store::FieldValues values;
        values.insert("F0", "1");
        values.insert("F1", "1");
        for (int i = 2; i < 200; ++i) values.insert("F" + std::to_string(i), "");
        for (int i = 2; i < 200; ++i) {
            const std::string name = "F" + std::to_string(i);
            runtime::AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), std::string()};
            auto r = rt->execute_acroform_event(scripts[static_cast<std::size_t>(i - 2)], event);
            // The outer test is for a failed event, the inner for one that gave no value. In both
            // cases the field keeps its earlier text and the chain goes on.
            if (r && *r) values.insert(name, **r);
        }
    }
}

}  // namespace

// From the snapshot first: the cold runs fill the process's eight images.
BENCHMARK(runtime_creation_from_snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(runtime_creation_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(sum_event)->Unit(benchmark::kMicrosecond);
// One iteration is 198 events plus filling the fields, so divide by 198 before comparing with
// sum_event.
BENCHMARK(chain_of_200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
