// The script driver's whole run over a generated form of 1,000 fields whose
// calculate scripts each sum the next two fields ("F<i+1> + F<i+2>"), so that
// values keep changing and the calculate phase runs its three passes: the
// parent map and index built once per run, each script parsed once and run
// three times. driver_yardstick.py times the same arithmetic in Python over
// the datasets (read with lxml). Goal: under 100 ms per run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/js_runtime/null.hpp"

namespace {

namespace form = xfa_layout_engine::form;

form::FormTree chain_form(std::size_t fields) {
    form::FormTree tree;
    form::FormNode root;
    root.node_type = form::node_type::Root{};
    root.name = "form1";
    tree.add_node_with_meta(std::move(root), {});
    for (std::size_t i = 0; i < fields; ++i) {
        form::FormNode node;
        // The last two are the data the chain starts from.
        node.node_type = form::node_type::Field{i + 2 >= fields ? std::to_string(i % 7 + 1) : std::string()};
        node.name = fmt::format("F{}", i);
        form::FormNodeMeta meta;
        if (i + 2 < fields) {
            form::EventScript script;
            script.script = fmt::format("F{} + F{}", i + 1, i + 2);
            script.activity = "calculate";
            meta.event_scripts.push_back(std::move(script));
        }
        const auto id = tree.add_node_with_meta(std::move(node), std::move(meta));
        tree.nodes[0].children.push_back(id);
    }
    return tree;
}

void BM_DriverThousandCalculateFields(benchmark::State& state) {
    const form::FormTree base = chain_form(1000);
    std::uint64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form::FormTree tree = base;
        state.ResumeTiming();
        pdf_xfa::js_runtime::null::NullRuntime runtime;
        auto out = pdf_xfa::dynamic::apply_dynamic_scripts_with_runtime(
            tree, 0, pdf_xfa::dynamic::ScriptExecutionMode::BestEffort, runtime);
        if (!out || out->rolled_back) state.SkipWithError("driver run failed");
        runs = out ? out->formcalc_run : 0;
        benchmark::DoNotOptimize(tree);
    }
    state.counters["formcalc_runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_DriverThousandCalculateFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
