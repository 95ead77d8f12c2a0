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

#include <memory>
#include <string>
#include <vector>

#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"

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

BENCHMARK_MAIN();
