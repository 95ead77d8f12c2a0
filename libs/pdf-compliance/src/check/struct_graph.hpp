// The structure elements of a tagged document read once for the rules that
// walk them: every element dictionary reached from a root, each kept once
// (known by where its bytes stand) with its type, its replacement text and
// the elements of its /K, so that several rules walk one in-memory graph
// instead of reading every element again. Library-internal.
//
// An element listed under two parents is one node with two parents; the
// walks follow every path, as they would over the document, within their
// budgets. Nodes deeper than any walk looks (200 levels below the root, by
// the shortest path) are not expanded, and the graph stops growing at
// `MAX_NODES` nodes or edges, more than any walk's budget can visit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

class StructGraph {
public:
    static constexpr std::size_t MAX_DEPTH = 200;
    static constexpr std::size_t MAX_NODES = 400'000;

    struct Node {
        // None for the list that `from_kids` starts from.
        std::optional<pdf_syntax::object::Dict> dict;
        // /S as its bytes; none when missing or not a name.
        std::optional<std::string> type;
        // /ActualText's bytes, when it is a string.
        std::optional<std::string> actual_text;
        // /Alt is present and resolves.
        bool has_alt = false;
        // /K was a single dictionary rather than an array.
        bool single_kid = false;
        std::uint32_t first_edge = 0;
        std::uint32_t kid_count = 0;
    };

    // The graph below `root` (node 0, the root itself).
    static StructGraph from_root(const pdf_syntax::object::Dict& root);
    // The graph below a /K array, node 0 standing for the array.
    static StructGraph from_kids(const pdf_syntax::object::Array& kids);

    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::span<const std::uint32_t> kids(std::uint32_t index) const {
        const Node& n = nodes_[index];
        return std::span<const std::uint32_t>(edges_).subspan(n.first_edge, n.kid_count);
    }
    std::size_t size() const { return nodes_.size(); }

private:
    void expand();
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> edges_;
    // The shortest depth of each node below node 0.
    std::vector<std::uint16_t> depth_;
};

}  // namespace pdf_compliance::check

namespace pdf_compliance::check {

// The rules of the tagged structure over a graph already read, for a run
// that reads it once for all of them; the document-taking rules read their
// own.
void check_table_structure(const StructGraph& graph, Issues& issues);
void check_figure_alt_text(const StructGraph& graph, Issues& issues);
// The distinct types of the graph's elements, node 0 included, in the order
// first met depth first, down to 100 levels below node 0.
std::vector<std::string> struct_types(const StructGraph& graph, std::size_t depth = 0);
void check_role_mapping(const pdf_syntax::object::Dict& root, const std::vector<std::string>& types, Issues& issues);
void check_rolemap_circular(const pdf_syntax::object::Dict& root, const std::vector<std::string>& types,
                            Issues& issues);

}  // namespace pdf_compliance::check
