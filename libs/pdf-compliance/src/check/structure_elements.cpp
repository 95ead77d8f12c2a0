// The structure element rules: table cells and rows in their places, the
// replacement text of every element without private-use characters, and
// alternate text on every figure.
#include <fmt/format.h>

#include "check/struct_walk.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;

// The root's children are depth 0; 101 levels are checked.
constexpr std::size_t ELEMENT_DEPTH = 100;

constexpr std::string_view TABLE_TAG = "6.8.2.2";
constexpr std::string_view PRIVATE_USE_TAG = "6.2.10.8";

// Runs `element_rule` on the root's /K: each dictionary of an array, or a
// single dictionary.
template <class Rule>
void on_root_kids(const pdf_syntax::pdf::Pdf& pdf, Rule&& element_rule) {
    const auto root = struct_tree_root(pdf);
    if (!root) return;
    if (const auto kids = root->get<Array>("K")) {
        element_rule(std::optional<Array>(*kids), std::optional<Dict>());
    } else if (const auto kid = root->get<Dict>("K")) {
        element_rule(std::optional<Array>(), std::optional<Dict>(*kid));
    }
}

void check_actual_text(const Dict& element, Issues& issues) {
    const auto text = element.get<pdf_syntax::object::String>("ActualText");
    if (!text) return;
    const auto found = struct_walk::first_private_use(text->as_bytes());
    if (!found) return;
    if (found->supplementary) {
        error(issues, PRIVATE_USE_TAG,
              fmt::format("ActualText contains supplementary PUA codepoint U+{:X}", found->code_point));
    } else {
        error(issues, PRIVATE_USE_TAG,
              fmt::format("ActualText in structure element contains PUA codepoint U+{:04X}", found->code_point));
    }
}

}  // namespace

void check_table_structure(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    VisitBudget budget;
    on_root_kids(pdf, [&](const std::optional<Array>& kids, const std::optional<Dict>& kid) {
        if (kids) walk_struct_elements(*kids, std::nullopt, issues, 0, budget);
        if (kid) check_struct_element(*kid, std::nullopt, issues, 0, budget);
    });
}

void walk_struct_elements(const Array& kids, const std::optional<std::string>& parent_type, Issues& issues,
                          std::size_t depth, VisitBudget& budget) {
    if (depth > ELEMENT_DEPTH) return;
    struct_walk::for_each_dict(kids, [&](const Dict& kid) {
        check_struct_element(kid, parent_type, issues, depth, budget);
        return true;
    });
}

void check_struct_element(const Dict& element, const std::optional<std::string>& parent_type, Issues& issues,
                          std::size_t depth, VisitBudget& budget) {
    if (depth > ELEMENT_DEPTH || !budget.take()) return;
    const auto type = struct_walk::type_of(element);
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
    check_actual_text(element, issues);
    if (const auto kids = element.get<Array>("K")) {
        walk_struct_elements(*kids, type, issues, depth + 1, budget);
    } else if (const auto kid = element.get<Dict>("K")) {
        check_struct_element(*kid, type, issues, depth + 1, budget);
    }
}

void check_figure_alt_text(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    VisitBudget budget;
    on_root_kids(pdf, [&](const std::optional<Array>& kids, const std::optional<Dict>& kid) {
        if (kids) walk_figure_alt(*kids, issues, 0, budget);
        if (kid) check_figure_alt_elem(*kid, issues, 0, budget);
    });
}

void walk_figure_alt(const Array& kids, Issues& issues, std::size_t depth, VisitBudget& budget) {
    if (depth > ELEMENT_DEPTH) return;
    struct_walk::for_each_dict(kids, [&](const Dict& kid) {
        check_figure_alt_elem(kid, issues, depth, budget);
        return true;
    });
}

void check_figure_alt_elem(const Dict& element, Issues& issues, std::size_t depth, VisitBudget& budget) {
    if (depth > ELEMENT_DEPTH || !budget.take()) return;
    const auto type = struct_walk::type_of(element);
    // Any /Alt that resolves will do, an empty one too.
    if (type == "Figure" && !element.get<Object>("Alt")) {
        error(issues, "6.8.4", "Figure structure element missing required /Alt text");
    }
    if (const auto kids = element.get<Array>("K")) {
        walk_figure_alt(*kids, issues, depth + 1, budget);
    } else if (const auto kid = element.get<Dict>("K")) {
        check_figure_alt_elem(*kid, issues, depth + 1, budget);
    }
}

}  // namespace pdf_compliance::check
