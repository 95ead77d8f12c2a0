// resolve_template_fonts + inject_resolved_metrics for a template naming 10
// typefaces over a 10,000-node tree. The counters check that every node of
// one face holds the same widths table: "tables" is the number of distinct
// tables in the tree (at most one per resolved face), "table_bytes" what
// they hold, "copied_bytes" what one copy per node would have cost.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <set>
#include <string>

#include "pdf_xfa/flatten.hpp"

namespace {

using namespace pdf_xfa::flatten;

// One font request: a family name with its weight and posture. The template, the tree and the
// fontconfig benchmark all draw on the same list of these.
struct Face {
    const char* typeface;
    bool bold;
    bool italic;
};
// Ten requests over eight family names: Liberation Sans and Liberation Serif each appear in two
// styles, which count as separate faces.
constexpr Face FACES[] = {
    {"Liberation Sans", false, false}, {"Liberation Sans", true, false},  {"Liberation Serif", false, false},
    {"Liberation Serif", false, true}, {"Liberation Mono", false, false}, {"Arial", false, false},
    {"Times New Roman", true, false},  {"Courier New", false, false},     {"DejaVu Sans", false, false},
    {"Noto Sans", false, false},
};

// Writes one field per face. Weight and posture are written only when set, each with its own
// leading space, so a regular face has a typeface attribute alone.
std::string bench_template() {
    std::string body;
    for (const Face& f : FACES)
        body += fmt::format("<field name=\"f\"><font typeface=\"{}\"{}{}/></field>", f.typeface,
                            f.bold ? " weight=\"bold\"" : "", f.italic ? " posture=\"italic\"" : "");
    return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">" + body +
           "</subform></template>";
}

// Deals the faces out in turn, so 10,000 nodes give each face 1,000 of them; node 23, for example,
// takes entry 3, Liberation Serif italic. The names and styles are those bench_template writes, so
// the nodes ask for faces the template names.
FormTree bench_tree(std::size_t count) {
    FormTree tree;
    for (std::size_t i = 0; i < count; ++i) {
        FormNode node;
        node.node_type = xfa_layout_engine::form::node_type::Field{};
        xfa_layout_engine::form::FormNodeMeta meta;
        const Face& f = FACES[i % std::size(FACES)];
        meta.style.edit().typeface = f.typeface;
        if (f.bold) meta.style.edit().font_weight = "bold";
        if (f.italic) meta.style.edit().font_posture = "italic";
        tree.add_node_with_meta(std::move(node), std::move(meta));
    }
    return tree;
}

void BM_ResolveAndInject(benchmark::State& state) {
    ::unsetenv("XFA_FONT_CACHE");
    const std::string tpl = bench_template();
    const FormTree base = bench_tree(10000);
    std::size_t tables = 0, table_bytes = 0, copied = 0, faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The injection writes into the tree, so each iteration needs an untouched copy; the timer
        // is paused so that copying 10,000 nodes is not measured.
        FormTree tree = base;
        state.ResumeTiming();
        const auto fonts = resolve_template_fonts(tpl, {});
        const std::size_t changed = inject_resolved_metrics(tree, fonts);
        benchmark::DoNotOptimize(changed);
        state.PauseTiming();
        // Keyed by address, not by content: two equal tables at different addresses count as two,
        // which is how a copy shows up.
        std::set<const std::vector<std::uint16_t>*> distinct;
        copied = 0;
        for (const auto& n : tree.nodes)
            if (n.font.resolved_widths) {
                distinct.insert(n.font.resolved_widths.get());
                // Adds the table's size once per node that holds it. A 256-entry table shared by
                // 1,000 nodes adds 512,000 bytes here but only 512 to table_bytes.
                copied += n.font.resolved_widths->size() * sizeof(std::uint16_t);
            }
        tables = distinct.size();
        table_bytes = 0;
        for (const auto* t : distinct) table_bytes += t->size() * sizeof(std::uint16_t);
        faces = fonts.size();
        // Only an excess is an error; fewer tables than resolved faces is accepted.
        if (tables > faces) state.SkipWithError("a widths table was copied instead of shared");
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["tables"] = static_cast<double>(tables);
    state.counters["table_bytes"] = static_cast<double>(table_bytes);
    state.counters["copied_bytes"] = static_cast<double>(copied);
}
BENCHMARK(BM_ResolveAndInject)->Unit(benchmark::kMillisecond);

// Measures the injection alone: the fonts are resolved before the loop. One tree serves all
// iterations, so after the first the call runs over nodes it has already handled, and no tree copy
// enters the figure.
void BM_InjectOnly(benchmark::State& state) {
    ::unsetenv("XFA_FONT_CACHE");
    const auto fonts = resolve_template_fonts(bench_template(), {});
    FormTree tree = bench_tree(10000);
    for (auto _ : state) benchmark::DoNotOptimize(inject_resolved_metrics(tree, fonts));
}
BENCHMARK(BM_InjectOnly)->Unit(benchmark::kMicrosecond);

// One iteration looks up all ten faces, so the reported time is for ten matches, not one.
void BM_FontconfigStep(benchmark::State& state) {
    for (auto _ : state)
        for (const Face& f : FACES) benchmark::DoNotOptimize(fontconfig_match({f.typeface, f.bold, f.italic}));
}
BENCHMARK(BM_FontconfigStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
