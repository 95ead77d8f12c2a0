// Name resolution over a generated 10,000-node form (yardsticks.py times
// xmllint and a Python reading of the same form's template).
//
// The form: a root, 50 sections, 10 groups in each, 19 fields in each group
// (f0..f18) and one unique field per section (s<k>_total): 10,051 nodes.
//
// FormCalc (FormTreeSomResolver, parent map built once per run):
//   near:   "f7" from f0 of a group: found in the group;
//   far:    "s<k>_total" of a section far from the script's: found at the root;
//   shared: "f5[*]" from the root: every group's f5 (500 nodes).
// each with the name index and without it (the walk), and the one-off
// builds of the parent map and the index.
//
// Host bindings: 200 scripts on fields spread over the form, each making 100
// implicit resolutions of names around it, with the parent map and index
// kept between operations ("cached") and rebuilt for every operation as the
// uncached reading does ("rebuilt").
//
// us_per_resolution is an inverted rate: Google Benchmark prints it with an
// "s" that reads as microseconds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"

namespace {

namespace form = xfa_layout_engine::form;
using namespace pdf_xfa::dynamic;

struct BigForm {
    form::FormTree tree;
    form::FormNodeId root = 0;
    std::vector<form::FormNodeId> first_fields;  // f0 of every group, in order
    std::vector<form::FormNodeId> sections;

    form::FormNodeId add(form::FormNodeType type, std::string name, std::optional<form::FormNodeId> parent) {
        form::FormNode node;
        node.node_type = std::move(type);
        node.name = std::move(name);
        const auto id = tree.add_node_with_meta(std::move(node), {});
        if (parent) tree.nodes[*parent].children.push_back(id);
        return id;
    }

    BigForm() {
        root = add(form::node_type::Root{}, "form1", std::nullopt);
        for (int s = 0; s < 50; ++s) {
            const auto section = add(form::node_type::Subform{}, "section", root);
            sections.push_back(section);
            for (int g = 0; g < 10; ++g) {
                const auto group = add(form::node_type::Subform{}, "group", section);
                for (int f = 0; f < 19; ++f) {
                    const auto id = add(form::node_type::Field{std::to_string(f)}, "f" + std::to_string(f), group);
                    if (f == 0) first_fields.push_back(id);
                }
            }
            add(form::node_type::Field{"1"}, "s" + std::to_string(s) + "_total", section);
        }
    }
};

const BigForm& big_form() {
    static const BigForm made;
    return made;
}

enum class Lookup { Near, Far, Shared };

void resolve_names(benchmark::State& state, Lookup lookup, bool indexed) {
    BigForm copy = big_form();
    const auto parents = std::make_shared<const ParentMap>(build_parent_map(copy.tree, copy.root));
    const auto index =
        indexed ? std::make_shared<const SubtreeIndex>(SubtreeIndex::build(copy.tree, copy.root)) : nullptr;
    std::size_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const int section = i % 50;
            form::FormNodeId current = copy.root;
            std::string path;
            switch (lookup) {
                case Lookup::Near:
                    current = copy.first_fields[static_cast<std::size_t>(i % 500)];
                    path = "f7";
                    break;
                case Lookup::Far:
                    current = copy.first_fields[static_cast<std::size_t>(section * 10)];
                    path = "s" + std::to_string(49 - section) + "_total";
                    break;
                case Lookup::Shared:
                    path = "f5[*]";
                    break;
            }
            FormTreeSomResolver resolver(copy.tree, parents, copy.root, current, index);
            const auto nodes = resolver.resolve_all(path);
            found += nodes ? nodes->first.size() : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
    state.counters["us_per_resolution"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000 / 1e6,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FormCalcNearWalk(benchmark::State& s) { resolve_names(s, Lookup::Near, false); }
void BM_FormCalcNearIndexed(benchmark::State& s) { resolve_names(s, Lookup::Near, true); }
void BM_FormCalcFarWalk(benchmark::State& s) { resolve_names(s, Lookup::Far, false); }
void BM_FormCalcFarIndexed(benchmark::State& s) { resolve_names(s, Lookup::Far, true); }
void BM_FormCalcSharedWalk(benchmark::State& s) { resolve_names(s, Lookup::Shared, false); }
void BM_FormCalcSharedIndexed(benchmark::State& s) { resolve_names(s, Lookup::Shared, true); }
BENCHMARK(BM_FormCalcNearWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormCalcNearIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormCalcFarWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormCalcFarIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormCalcSharedWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormCalcSharedIndexed)->Unit(benchmark::kMillisecond);

void BM_BuildParentMap(benchmark::State& state) {
    const BigForm& f = big_form();
    for (auto _ : state) benchmark::DoNotOptimize(build_parent_map(f.tree, f.root).size());
}
void BM_BuildSubtreeIndex(benchmark::State& state) {
    const BigForm& f = big_form();
    for (auto _ : state) benchmark::DoNotOptimize(SubtreeIndex::build(f.tree, f.root).node_count());
}
BENCHMARK(BM_BuildParentMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSubtreeIndex)->Unit(benchmark::kMicrosecond);

// 200 scripts x 100 implicit resolutions.
void host_scripts(benchmark::State& state, bool rebuilt) {
    BigForm copy = big_form();
    pdf_xfa::js_runtime::host::HostBindings h;
    h.reset_per_document();
    h.set_form_handle(&copy.tree, copy.root);
    const int scripts = rebuilt ? 4 : 200;  // the rebuilt reading is slow: fewer scripts, same per-call figure
    std::size_t found = 0;
    for (auto _ : state) {
        for (int s = 0; s < scripts; ++s) {
            const auto node = copy.first_fields[static_cast<std::size_t>((s * 37) % 500)];
            h.reset_per_script(node, "calculate");
            for (int i = 0; i < 100; ++i) {
                if (rebuilt) h.structure_changed();
                const std::string name = i % 4 == 0   ? "s" + std::to_string((s + i) % 50) + "_total"
                                         : i % 4 == 1 ? "group"
                                                      : "f" + std::to_string(i % 19);
                found += h.resolve_implicit_candidates(node, name).size();
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["us_per_resolution"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * scripts * 100 / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_HostResolveCached(benchmark::State& s) { host_scripts(s, false); }
void BM_HostResolveRebuilt(benchmark::State& s) { host_scripts(s, true); }
BENCHMARK(BM_HostResolveCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostResolveRebuilt)->Unit(benchmark::kMillisecond);

}  // namespace

// --- the host natives ---

namespace {

using xfa_js_sandboxed::engine::Arg;
using xfa_js_sandboxed::engine::Args;
using xfa_js_sandboxed::engine::Ret;

// The big form with a repeatable row of 100 nodes (a subform of 99 fields)
// under the root.
struct NativesForm {
    BigForm form = big_form();
    form::FormNodeId row = 0;
    std::shared_ptr<pdf_xfa::js_runtime::host::HostBindings> h =
        std::make_shared<pdf_xfa::js_runtime::host::HostBindings>();
    std::vector<std::pair<std::string, xfa_js_sandboxed::engine::NativeFn>> natives;
    NativesForm() {
        row = form.add(form::node_type::Subform{}, "Row", form.root);
        form.tree.nodes[row].occur = form::Occur{std::nullopt, 0, 1};
        for (int i = 0; i < 99; ++i) form.add(form::node_type::Field{"0"}, "c" + std::to_string(i), row);
        h->reset_per_document();
        h->set_form_handle(&form.tree, form.root);
        h->reset_per_script(form.root, "initialize");
        natives = pdf_xfa::js_runtime::sandbox_backend::host_natives(h);
    }
    const xfa_js_sandboxed::engine::NativeFn& native(std::string_view name) const {
        for (const auto& [n, f] : natives)
            if (n == name) return f;
        std::abort();
    }
    static Arg number(double x) { return Arg{std::to_string(x), x, true}; }
};

// 1,000 getRawValue/setRawValue pairs through the natives, per call.
void BM_NativeValueRoundTrip(benchmark::State& state) {
    NativesForm f;
    const auto& get = f.native("getRawValue");
    const auto& set = f.native("setRawValue");
    const Arg gen = NativesForm::number(static_cast<double>(f.h->generation));
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const Arg id =
                NativesForm::number(static_cast<double>(f.form.first_fields[static_cast<std::size_t>(i % 500)]));
            benchmark::DoNotOptimize(get({id, gen}));
            benchmark::DoNotOptimize(set({id, gen, Arg{"12.5", 12.5, true}}));
        }
        state.PauseTiming();
        f.h->reset_per_document();  // the write budget is per document
        f.h->set_form_handle(&f.form.tree, f.form.root);
        f.h->reset_per_script(f.form.root, "initialize");
        state.ResumeTiming();
    }
    state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2000 / 1e6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeValueRoundTrip)->Unit(benchmark::kMillisecond);

// instanceAdd of the 100-node row 256 times (255 copies after the first), per call.
void BM_NativeInstanceAdd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        NativesForm f;
        const auto& add = f.native("instanceAdd");
        const Arg id = NativesForm::number(static_cast<double>(f.row));
        const Arg gen = NativesForm::number(static_cast<double>(f.h->generation));
        state.ResumeTiming();
        for (int i = 0; i < 256; ++i) benchmark::DoNotOptimize(add({id, gen}));
    }
    state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 256 / 1e6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeInstanceAdd)->Unit(benchmark::kMillisecond);

std::size_t rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

// The hostile sequence: 4,096 values of 100 MB, 4,096 list items of 1 MB,
// instanceSet(255) on a 10,000-node row. Counters: what was accepted and the
// host's RSS growth (the 100 MB argument itself is the guest's, made once
// before the first measurement).
void BM_HostMemoryUnderCaps(benchmark::State& state) {
    for (auto _ : state) {
        NativesForm f;
        form::FormNodeId at = f.form.add(form::node_type::Subform{}, "Deep", f.form.root);
        const form::FormNodeId deep = at;
        f.form.tree.nodes[deep].occur = form::Occur{std::nullopt, 0, 1};
        for (int i = 0; i < 10000; ++i) at = f.form.add(form::node_type::Subform{}, "s", at);
        f.h->structure_changed();
        const Arg gen = NativesForm::number(static_cast<double>(f.h->generation));
        const Arg field = NativesForm::number(static_cast<double>(f.form.first_fields[0]));
        // The arguments are made once, as the guest's own memory would hold them.
        const Args value_args{field, gen, Arg{std::string(100u << 20, 'v'), 0, true}};
        const Args item_args{field, gen, Arg{std::string(1000000, 'i'), 0, true}};
        const Args set_args{NativesForm::number(static_cast<double>(deep)), gen, NativesForm::number(255)};
        const auto& set_raw_value = f.native("setRawValue");
        const auto& list_add = f.native("listAdd");
        // Freed memory of earlier benchmarks would otherwise be reused
        // without showing in the RSS: hand it back first.
        malloc_trim(0);
        const std::size_t before = rss_kib();
        std::size_t values = 0, items = 0;
        for (int i = 0; i < 4096; ++i) values += std::get<bool>(set_raw_value(value_args)) ? 1 : 0;
        f.h->reset_per_script(f.form.root, "initialize");
        for (int i = 0; i < 4096; ++i) {
            if (i % 1000 == 999) f.h->reset_per_script(f.form.root, "initialize");  // fresh operation budget
            items += std::get<bool>(list_add(item_args)) ? 1 : 0;
        }
        const Ret set = f.native("instanceSet")(set_args);
        const std::size_t after = rss_kib();
        state.counters["values_accepted"] = static_cast<double>(values);
        state.counters["items_accepted"] = static_cast<double>(items);
        state.counters["instance_set"] = static_cast<double>(std::get<std::int64_t>(set));
        state.counters["cloned_nodes"] = static_cast<double>(f.h->cloned_nodes);
        state.counters["script_text_MiB"] = static_cast<double>(f.h->script_text_bytes) / (1024.0 * 1024.0);
        state.counters["rss_growth_MiB"] = static_cast<double>(after > before ? after - before : 0) / 1024.0;
    }
}
BENCHMARK(BM_HostMemoryUnderCaps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
