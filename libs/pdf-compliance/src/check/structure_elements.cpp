// The structure element rules: table cells and rows in their places, the
// replacement text of every element without private-use characters, and
// alternate text on every figure.
#include <fmt/format.h>

#include "check/struct_graph.hpp"
#include "check/struct_walk.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;

// The root's children are depth 0; 101 levels are checked.
constexpr std::size_t ELEMENT_DEPTH = 100;

constexpr std::string_view TABLE_TAG = "6.8.2.2";
constexpr std::string_view PRIVATE_USE_TAG = "6.2.10.8";

// Reports at most one issue for an element, since the scan stops at the first private-use
// character. The bytes FE FF DB 80 DC 00 give 0x10000 + 0x380 * 0x400 = U+F0000, which takes the
// supplementary branch.
void check_actual_text(const StructGraph::Node& node, Issues& issues) {
    if (!node.actual_text) return;
    const auto found = struct_walk::first_private_use(pdf_syntax::as_bytes(*node.actual_text));
    if (!found) return;
    if (found->supplementary) {
        error(issues, PRIVATE_USE_TAG,
              fmt::format("ActualText contains supplementary PUA codepoint U+{:X}", found->code_point));
    } else {
        error(issues, PRIVATE_USE_TAG,
              fmt::format("ActualText in structure element contains PUA codepoint U+{:04X}", found->code_point));
    }
}

// Judges an element against its parent's type first, then hands its own type down to its kids. An
// element without a type hands down none, so the placement of its kids is not judged, though their
// text still is.
void table_element(const StructGraph& graph, std::uint32_t index, const std::optional<std::string>& parent_type,
                   Issues& issues, std::size_t depth, VisitBudget& budget) {
    // The depth is tested first, so an element that lies too deep costs nothing from the budget. A
    // refused element takes its whole subtree with it.
    if (depth > ELEMENT_DEPTH || !budget.take()) return;
    const StructGraph::Node& node = graph.node(index);
    const auto& type = node.type;
    // TD, TH and TR all have two bytes, so the length test spares other types the comparisons. A
    // placement rule for a longer type name would have to sit outside this block.
    if (type && type->size() == 2 && parent_type) {
        if ((*type == "TD" || *type == "TH") && *parent_type != "TR") {
            error(issues, TABLE_TAG,
                  fmt::format("{} must be child of TR, found under {}", *type, struct_walk::type_text(*parent_type)));
        } else if (*type == "TR" && *parent_type != "Table" && *parent_type != "THead" && *parent_type != "TBody" &&
                   *parent_type != "TFoot") {
            error(issues, TABLE_TAG,
                  fmt::format("TR must be child of Table/THead/TBody/TFoot, found under {}",
                              struct_walk::type_text(*parent_type)));
        }
    }
    // Stands outside the placement test because replacement text is checked on elements of any
    // type, or of none.
    check_actual_text(node, issues);
    // `type` is a reference into the graph, so the graph must outlive the whole recursion.
    for (const std::uint32_t kid : graph.kids(index)) table_element(graph, kid, type, issues, depth + 1, budget);
}

// Needs no parent type: a figure is judged by its own node alone, wherever it stands in the tree.
void figure_element(const StructGraph& graph, std::uint32_t index, Issues& issues, std::size_t depth,
                    VisitBudget& budget) {
    if (depth > ELEMENT_DEPTH || !budget.take()) return;
    // A node without a type compares unequal to "Figure" and is not reported, but its kids are
    // still walked.
    const StructGraph::Node& node = graph.node(index);
    // Any /Alt that resolves will do, an empty one too.
    if (node.type == "Figure" && !node.has_alt) {
        error(issues, "6.8.4", "Figure structure element missing required /Alt text");
    }
    for (const std::uint32_t kid : graph.kids(index)) figure_element(graph, kid, issues, depth + 1, budget);
}

}  // namespace

// Node 0 is the root itself and is not judged. Its kids start with no parent type, so a TR
// directly under the root is no placement error.
void check_table_structure(const StructGraph& graph, Issues& issues) {
    VisitBudget budget;
    for (const std::uint32_t kid : graph.kids(0)) table_element(graph, kid, std::nullopt, issues, 0, budget);
}

void check_figure_alt_text(const StructGraph& graph, Issues& issues) {
    VisitBudget budget;
    for (const std::uint32_t kid : graph.kids(0)) figure_element(graph, kid, issues, 0, budget);
}

void check_table_structure(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto root = struct_tree_root(pdf)) check_table_structure(StructGraph::from_root(*root), issues);
}

// The parent type, depth and budget come from the caller, so the kids are judged as part of a
// larger walk. At depth 100 they are still checked, but their own kids are not.
void walk_struct_elements(const Array& kids, const std::optional<std::string>& parent_type, Issues& issues,
                          std::size_t depth, VisitBudget& budget) {
    const StructGraph graph = StructGraph::from_kids(kids);
    for (const std::uint32_t kid : graph.kids(0)) table_element(graph, kid, parent_type, issues, depth, budget);
}

void check_struct_element(const Dict& element, const std::optional<std::string>& parent_type, Issues& issues,
                          std::size_t depth, VisitBudget& budget) {
    // Here node 0 is the element to judge, not just a holder of kids. The temporary graph lives
    // until the call returns, which keeps the references taken in the recursion valid.
    table_element(StructGraph::from_root(element), 0, parent_type, issues, depth, budget);
}

void check_figure_alt_text(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto root = struct_tree_root(pdf)) check_figure_alt_text(StructGraph::from_root(*root), issues);
}

void walk_figure_alt(const Array& kids, Issues& issues, std::size_t depth, VisitBudget& budget) {
    const StructGraph graph = StructGraph::from_kids(kids);
    for (const std::uint32_t kid : graph.kids(0)) figure_element(graph, kid, issues, depth, budget);
}

// Starts at node 0, so the given element must have its own /Alt if it is a figure.
void check_figure_alt_elem(const Dict& element, Issues& issues, std::size_t depth, VisitBudget& budget) {
    figure_element(StructGraph::from_root(element), 0, issues, depth, budget);
}

}  // namespace pdf_compliance::check
