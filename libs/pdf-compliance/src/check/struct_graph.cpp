/*
 * Builds the structure graph breadth first from a root element or a /K array. The two factories
 * place the first nodes and their depths, then `expand` reads the kids of each node and appends
 * new ones to the end of `nodes_`, which thereby serves as its queue. `nodes_` and `depth_` grow
 * together and share their indices, while `edges_` holds node indices.
 */
#include "check/struct_graph.hpp"

#include <absl/container/flat_hash_map.h>

#include <deque>
#include <utility>

#include "check/struct_walk.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;

StructGraph::Node node_of(const Dict& dict) {
    StructGraph::Node node;
    node.type = struct_walk::type_of(dict);
    if (const auto text = dict.get<pdf_syntax::object::String>("ActualText"))
        node.actual_text = std::string(text->view());
    node.has_alt = dict.get<Object>("Alt").has_value();
    node.dict = dict;
    return node;
}

}  // namespace

StructGraph StructGraph::from_root(const Dict& root) {
    StructGraph graph;
    graph.nodes_.push_back(node_of(root));
    graph.depth_.push_back(0);
    graph.expand();
    return graph;
}

StructGraph StructGraph::from_kids(const Array& kids) {
    // A stand-in root whose /K is the array.
    StructGraph graph;
    // Has no dictionary, so `expand` passes over it and its edges must be filled in here.
    graph.nodes_.push_back(Node{});
    graph.depth_.push_back(0);
    std::vector<Dict> first;
    struct_walk::for_each_dict(kids, [&](const Dict& kid) {
        first.push_back(kid);
        return true;
    });
    absl::flat_hash_map<const std::uint8_t*, std::uint32_t> index;
    graph.nodes_[0].first_edge = 0;
    for (const Dict& kid : first) {
        // A dictionary is recognised by the address of its bytes. A list [A B A] makes nodes 1 and
        // 2 but edges 1, 2, 1, so the order and the repeats survive.
        const auto [it, added] = index.try_emplace(kid.data().bytes().data(), graph.nodes_.size());
        if (added) {
            graph.nodes_.push_back(node_of(kid));
            graph.depth_.push_back(1);
        }
        graph.edges_.push_back(it->second);
    }
    graph.nodes_[0].kid_count = static_cast<std::uint32_t>(graph.edges_.size());
    graph.expand();
    return graph;
}

void StructGraph::expand() {
    absl::flat_hash_map<const std::uint8_t*, std::uint32_t> index;
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        // The nodes already placed are entered first, so that a /K leading back to one of them
        // adds an edge and not a new node. That is also what ends a cycle.
        if (nodes_[i].dict) index.emplace(nodes_[i].dict->data().bytes().data(), i);
    }
    // Breadth first, so that each node's depth is its shortest; the kids of
    // a node are contiguous in `edges_`.
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].dict || depth_[i] >= MAX_DEPTH) continue;
        // A copy, because `add` appends to `nodes_` and may move its elements while the kids are
        // still being read.
        const Dict dict = *nodes_[i].dict;
        const auto first_edge = static_cast<std::uint32_t>(edges_.size());
        auto add = [&](const Dict& kid) {
            // At the limit the kid is dropped; the edges added before it still count for this
            // node.
            if (nodes_.size() >= MAX_NODES || edges_.size() >= MAX_NODES) return false;
            const auto [it, added] = index.try_emplace(kid.data().bytes().data(), nodes_.size());
            if (added) {
                nodes_.push_back(node_of(kid));
                depth_.push_back(static_cast<std::uint16_t>(depth_[i] + 1));
            }
            edges_.push_back(it->second);
            return true;
        };
        bool single = false;
        if (const auto kids = dict.get<Array>("K")) {
            struct_walk::for_each_dict(*kids, add);
        } else if (const auto kid = dict.get<Dict>("K")) {
            single = add(*kid);
        }
        // Written through the index after the kids are in, since a reference taken earlier might
        // no longer be valid.
        nodes_[i].single_kid = single;
        nodes_[i].first_edge = first_edge;
        nodes_[i].kid_count = static_cast<std::uint32_t>(edges_.size() - first_edge);
    }
}

}  // namespace pdf_compliance::check
