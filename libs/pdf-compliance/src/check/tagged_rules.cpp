/*
 * Judges a document's tagging from its catalog and structure tree: the mark flag, the role map and
 * two viewer preferences. The structure graph is walked once into a list of distinct types, and
 * the two role-map rules then follow each non-standard type through /RoleMap. Those rules come in
 * two forms, one that starts from the document and one that takes the root and a ready list, so a
 * caller can share one list between them. The mapping rule goes quiet on a cycle and leaves it to
 * the circular rule, so a full report needs both.
 */
#include "pdf_compliance/check/tagged_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "check/catalog.hpp"
#include "check/struct_graph.hpp"
#include "check/struct_walk.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;

// The root is depth 0; nothing below 100 is collected.
constexpr std::size_t TYPE_DEPTH = 100;

// The length must match the number of names. A larger one would leave empty views at the end, and
// an empty type would then pass as standard.
constexpr std::array<std::string_view, 49> STANDARD_TYPES = {
    "Document",  "Part",    "Art",   "Sect",  "Div",       "BlockQuote", "Caption", "TOC",     "TOCI",  "Index",
    "NonStruct", "Private", "H",     "H1",    "H2",        "H3",         "H4",      "H5",      "H6",    "P",
    "L",         "LI",      "Lbl",   "LBody", "Table",     "TR",         "TH",      "TD",      "THead", "TBody",
    "TFoot",     "Span",    "Quote", "Note",  "Reference", "BibEntry",   "Code",    "Link",    "Annot", "Ruby",
    "Warichu",   "RB",      "RT",    "RP",    "WT",        "WP",         "Figure",  "Formula", "Form",
};

// A role-map value as a name; any other value is no mapping.
std::optional<std::string> mapped(const Dict& role_map, std::string_view type) {
    // The name is copied into a string so that the result does not depend on the life of the local
    // value.
    const auto value = role_map.get<Name>(type);
    if (!value) return std::nullopt;
    return std::string(value->view());
}

}  // namespace

// Compares whole names byte for byte, so "table" is not the standard "Table".
bool is_standard_struct_type(std::string_view type) {
    return std::ranges::find(STANDARD_TYPES, type) != STANDARD_TYPES.end();
}

std::optional<Dict> struct_tree_root(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return std::nullopt;
    return catalog->get<Dict>("StructTreeRoot");
}

bool is_marked(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return false;
    const auto mark_info = catalog->get<Dict>("MarkInfo");
    if (!mark_info) return false;
    const auto marked = mark_info->get<Object>("Marked");
    // A missing /Marked gives false, just as a value that does not read as true does.
    return marked && marked->as_bool() == true;
}

// Fails in two ways: a MarkInfo dictionary whose /Marked is not true, or no such dictionary in a
// document that has a structure tree. A document with neither dictionary nor tree passes.
void check_mark_info(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    if (const auto mark_info = catalog->get<Dict>("MarkInfo")) {
        const auto marked = mark_info->get<Object>("Marked");
        if (!marked || marked->as_bool() != true) error(issues, "6.8.2.2", "MarkInfo /Marked is not set to true");
        return;
    }
    if (catalog->get<Dict>("StructTreeRoot")) {
        error(issues, "6.8.2.2", "MarkInfo dictionary is absent from Document Catalog");
    }
}

// Adds to the caller's list without disturbing what it holds, so several elements can be gathered
// into one list with no duplicates. The strings are copies, which lets the temporary graph go
// before the loop runs.
void collect_struct_types(const Dict& element, std::vector<std::string>& types, std::size_t depth) {
    for (std::string& type : struct_types(StructGraph::from_root(element), depth)) {
        if (std::ranges::find(types, type) == types.end()) types.push_back(std::move(type));
    }
}

std::vector<std::string> struct_types(const StructGraph& graph, std::size_t depth) {
    std::vector<std::string> types;
    // Marks nodes by index, so an element reached by two paths, or through a loop in the tree, is
    // expanded once.
    std::vector<bool> seen(graph.size(), false);
    VisitBudget budget;
    // Depth first in /K order, each element once: the order a walk of the
    // tree meets the types in.
    auto visit = [&](auto&& self, std::uint32_t index, std::size_t at) -> void {
        // The depth is tested before the node is marked. An element first met too deep therefore
        // stays unmarked and can still be collected through a shorter path.
        if (at > TYPE_DEPTH || seen[index] || !budget.take()) return;
        seen[index] = true;
        if (const auto& type = graph.node(index).type; type && std::ranges::find(types, *type) == types.end()) {
            types.push_back(*type);
        }
        for (const std::uint32_t kid : graph.kids(index)) self(self, kid, at + 1);
    };
    // The lambda is passed to itself because it has no name to recurse by. The walk starts at node
    // 0, so the root's own type is collected when it has one.
    visit(visit, 0, depth);
    return types;
}

void check_role_mapping(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto root = struct_tree_root(pdf))
        check_role_mapping(*root, struct_types(StructGraph::from_root(*root)), issues);
}

void check_role_mapping(const Dict& root, const std::vector<std::string>& types, Issues& issues) {
    const auto role_map = root.get<Dict>("RoleMap");
    // Role-map lookups of the whole rule: a crafted map of long chains
    // costs no more than a large plain one.
    VisitBudget lookups;
    for (const std::string& type : types) {
        if (is_standard_struct_type(type)) continue;
        // Without a role map each non-standard type is reported as unmapped. A value here also
        // proves that the role map exists, which the loop below relies on when it dereferences it.
        std::optional<std::string> current = role_map ? mapped(*role_map, type) : std::nullopt;
        if (!current) {
            error(issues, "6.12",
                  fmt::format("Structure element type '{}' has no role mapping to a standard type",
                              struct_walk::type_text(type)));
            continue;
        }
        // Starts with the type itself, so a chain that comes back to it counts as a cycle. With
        // Foo to Bar and Bar to P, Bar is added, the next lookup gives P and the loop ends without
        // an issue.
        std::unordered_set<std::string> seen = {type};
        while (!is_standard_struct_type(*current)) {
            // A cycle is the circular-mapping rule's to report.
            if (!seen.insert(*current).second) break;
            // Ends the whole rule, not just this chain: types later in the list are then neither
            // checked nor reported.
            if (!lookups.take()) return;
            auto next = mapped(*role_map, *current);
            if (!next) {
                error(issues, "6.12",
                      fmt::format("Structure element type '{}' maps to '{}' which is not a standard structure type "
                                  "and has no further mapping",
                                  struct_walk::type_text(type), struct_walk::type_text(*current)));
                break;
            }
            current = std::move(next);
        }
    }
}

void check_rolemap_circular(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto root = struct_tree_root(pdf);
    // Tests for the role map first, so the tree is not walked for a document that has none.
    if (!root || !root->get<Dict>("RoleMap")) return;
    check_rolemap_circular(*root, struct_types(StructGraph::from_root(*root)), issues);
}

// One issue stands for the whole document: the first cycle found ends the rule.
void check_rolemap_circular(const Dict& root, const std::vector<std::string>& types, Issues& issues) {
    const auto role_map = root.get<Dict>("RoleMap");
    if (!role_map) return;
    VisitBudget lookups;
    for (const std::string& type : types) {
        if (is_standard_struct_type(type)) continue;
        // With A to B and B to A, the chain holds A, then B, and the next lookup finds A again. A
        // type mapped to itself is caught on the first lookup.
        std::unordered_set<std::string> chain = {type};
        std::string last = type;
        while (lookups.take()) {
            auto next = mapped(*role_map, last);
            // A chain ends at the first standard type, so what that type is itself mapped to plays
            // no part.
            if (!next || is_standard_struct_type(*next)) break;
            if (chain.contains(*next)) {
                error(issues, "6.7.3.4", "RoleMap contains a circular mapping");
                return;
            }
            chain.insert(*next);
            last = std::move(*next);
        }
    }
}

void check_document_structure(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto preferences = catalog->get<Dict>("ViewerPreferences");
    if (!preferences) return;
    // The presence of the key is enough for a warning, whatever its value.
    if (preferences->contains_key("PickTrayByPDFSize")) {
        warning(issues, "6.11", "ViewerPreferences contains /PickTrayByPDFSize");
    }
    if (preferences->contains_key("Enforce")) warning(issues, "6.11", "ViewerPreferences contains /Enforce");
}

}  // namespace pdf_compliance::check
