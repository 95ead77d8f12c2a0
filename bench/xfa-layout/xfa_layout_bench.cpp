// layout_internal over a flowed table of N bound rows of three 14-point
// fields (the shape of bench/xfa-merge/make_form.py rows N, built in code so
// that the merge stays out of the figure): time per layout and pages per
// second. 50k rows need more pages than the cap allows (500 after the
// first), so that size also shows the cap's cost. BM_MillionRows is the
// hostile form: it must stop at the cap, in well under 5 s.
#include <benchmark/benchmark.h>

#include <string>

#include "xfa_layout_engine/layout.hpp"

namespace {

namespace xl = xfa_layout_engine::layout;
namespace xf = xfa_layout_engine::form;

// A tree with the id of its root, which layout_internal needs as its starting point. The id must
// be kept because the root is not the first node added.
struct BenchForm {
    xf::FormTree tree;
    xf::FormNodeId root = 0;
};

// Builds the tree from the leaves up: a parent lists its children by the ids add_node_with_meta
// returns, so cells come before their row, rows before the table, and the root last.
BenchForm table_form(int rows) {
    BenchForm f;
    auto& t = f.tree;
    xf::FormNode area;
    xf::node_type::PageArea pa;
    // An 18-point margin on every side of the 612 by 792 page: 18 + 576 + 18 = 612 and 18 + 756 +
    // 18 = 792. The 756 points of height have room for 54 rows of 14 points, so 1,000 rows need at
    // least 19 pages.
    pa.content_areas.push_back(xf::ContentArea{{}, {}, "body", 18, 18, 576, 756});
    area.node_type = pa;
    area.name = "Page1";
    area.box_model.width = 612;
    area.box_model.height = 792;
    const auto area_id = t.add_node_with_meta(std::move(area), {});
    xf::FormNode set;
    set.node_type = xf::node_type::PageSet{};
    set.children = {area_id};
    const auto set_id = t.add_node_with_meta(std::move(set), {});
    std::vector<xf::FormNodeId> row_ids;
    row_ids.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        xf::FormNode row;
        row.node_type = xf::node_type::Subform{};
        row.layout = xf::LayoutStrategy::LeftToRightTB;
        // Three cells of 150 points take 450 of these 500, so they fit side by side; a wider cell
        // or a fourth one would wrap and change the page counts. No row height is set here.
        row.box_model.width = 500;
        for (int c = 0; c < 3; ++c) {
            xf::FormNode cell;
            // The first column has a different text in each row, the other two repeat every 97
            // rows: row 100 holds "Item 100", "3" and "3".
            cell.node_type = xf::node_type::Field{c == 0 ? "Item " + std::to_string(r) : std::to_string(r % 97)};
            cell.box_model.width = 150;
            cell.box_model.height = 14;
            cell.name = "c" + std::to_string(c);
            xf::FormNodeMeta m;
            m.bind_ref = "$.c" + std::to_string(c);
            row.children.push_back(t.add_node_with_meta(std::move(cell), std::move(m)));
        }
        row.name = "Row";
        xf::FormNodeMeta rm;
        // Every row carries the same binding, as repeated rows of one subform would; the values
        // were already set in the cells above.
        rm.bind_ref = "$.Row[*]";
        row_ids.push_back(t.add_node_with_meta(std::move(row), std::move(rm)));
    }
    xf::FormNode table;
    table.node_type = xf::node_type::Subform{};
    table.layout = xf::LayoutStrategy::TopToBottom;
    table.name = "Rows";
    table.children = std::move(row_ids);
    const auto table_id = t.add_node_with_meta(std::move(table), {});
    xf::FormNode body;
    body.node_type = xf::node_type::Subform{};
    body.layout = xf::LayoutStrategy::TopToBottom;
    body.name = "form1";
    body.children = {set_id, table_id};
    const auto body_id = t.add_node_with_meta(std::move(body), {});
    xf::FormNode root;
    root.node_type = xf::node_type::Root{};
    root.layout = xf::LayoutStrategy::TopToBottom;
    root.children = {body_id};
    // The first node added was the page area, so the default id 0 would start the layout from the
    // wrong node.
    f.root = t.add_node_with_meta(std::move(root), {});
    return f;
}

void BM_FlowedRows(benchmark::State& state) {
    // The form and the engine are made once, outside the timed loop, and the form is declared
    // first so that it outlives the engine.
    const BenchForm f = table_form(static_cast<int>(state.range(0)));
    const xl::LayoutEngine engine(f.tree);
    std::size_t pages = 0;
    for (auto _ : state) {
        auto laid = engine.layout_internal(f.root, nullptr);
        pages = laid->pages.size();
        benchmark::DoNotOptimize(laid);
    }
    state.counters["pages"] = static_cast<double>(pages);
    // The library divides a rate counter by the elapsed time, so the pages of all iterations are
    // summed first: 19 pages over 100 iterations in 2 seconds give 950 per second.
    state.counters["pages_per_s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlowedRows)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_MillionRows(benchmark::State& state) {
    // Each row is four nodes, so the tree has 4,000,005 with the page area, page set, table, form1
    // and root. Building it is slow but happens before the timing.
    const BenchForm f = table_form(1'000'000);
    const xl::LayoutEngine engine(f.tree);
    std::size_t pages = 0, dropped = 0;
    for (auto _ : state) {
        auto laid = engine.layout_internal(f.root, nullptr);
        pages = laid->pages.size();
        // The truncation record is there only when the layout was cut short; without it, nothing
        // counts as dropped.
        dropped = laid->truncated ? laid->truncated->dropped_entries : 0;
        benchmark::DoNotOptimize(laid);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["dropped"] = static_cast<double>(dropped);
}
// A fixed single iteration keeps the library from repeating the run to steady the figure.
BENCHMARK(BM_MillionRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
