// The labels-only walk: every element of the tree with its mapped type and
// its parent, so the label tooling can read what a piece of content is from
// the innermost element up. The pass that rebuilds blocks keeps its own
// visit (visit.cpp) and never reads these.
#include <algorithm>

#include "pdf_engine/tagged_evidence.hpp"

namespace pdf_engine::tagged_evidence {

namespace {

void walk(const pdf_compliance::tagged::StructElement& element, pdf_compliance::tagged::ElementPath& path,
          const pdf_compliance::tagged::StructureTreeDetails& details, std::optional<std::size_t> parent,
          std::vector<LabelNode>& nodes) {
    const std::size_t preorder = nodes.size();
    LabelNode node;
    node.preorder = preorder;
    node.type = element.mapped_type;
    node.parent = parent;
    // The same page rule as the role visit: the reference's own page, else
    // the element's.
    for (std::size_t j = 0; j < element.mcids.size(); ++j) {
        std::optional<std::size_t> page = details.mcid_page(path, j);
        if (!page) page = element.page;
        if (page) node.refs.emplace_back(*page, element.mcids[j]);
    }
    nodes.push_back(std::move(node));
    for (std::size_t i = 0; i < element.kids.size(); ++i) {
        path.push_back(i);
        walk(element.kids[i], path, details, preorder, nodes);
        path.pop_back();
    }
}

std::optional<std::uint8_t> heading_level(std::string_view type) {
    if (type == "H") return 1;
    if (type.size() == 2 && type[0] == 'H' && type[1] >= '1' && type[1] <= '6')
        return static_cast<std::uint8_t>(type[1] - '0');
    return std::nullopt;
}

}  // namespace

std::vector<LabelNode> label_nodes(const pdf_compliance::tagged::StructureTree& tree,
                                   const pdf_compliance::tagged::StructureTreeDetails& details) {
    std::vector<LabelNode> nodes;
    pdf_compliance::tagged::ElementPath path;
    for (std::size_t i = 0; i < tree.kids.size(); ++i) {
        path.assign(1, i);
        walk(tree.kids[i], path, details, std::nullopt, nodes);
    }
    return nodes;
}

ContentLabel content_label(std::span<const LabelNode> nodes, std::size_t element) {
    ContentLabel out;
    out.element = element;
    if (element >= nodes.size()) return out;
    out.type = nodes[element].type;
    bool typed = false;
    std::size_t lists = 0;
    // Parents always come before their children in pre-order, so the walk
    // up ends; the bound guards a corrupt list all the same.
    std::optional<std::size_t> at = element;
    for (std::size_t steps = 0; at && *at < nodes.size() && steps <= nodes.size(); ++steps) {
        const auto& n = nodes[*at];
        const std::string_view t = n.type;
        const auto level = heading_level(t);
        auto take = [&](std::string_view label) {
            if (typed) return;
            out.label = label;
            typed = true;
        };
        if (level) {
            if (!typed) out.heading_level = level;
            take("heading");
        } else if (t == "Caption") {
            take("caption");
        } else if (t == "Note") {
            take("footnote");
        } else if (t == "Lbl") {
            if (!out.list_item) out.marker = true;
            take("list_item");
        } else if (t == "LBody") {
            take("list_item");
        } else if (t == "LI") {
            if (!out.list_item) out.list_item = n.preorder;
            take("list_item");
        } else if (t == "L") {
            if (out.list_item) ++lists;
        } else if (t == "TD" || t == "TH") {
            if (!out.cell) out.cell = n.preorder;
            take("table");
        } else if (t == "Table") {
            if (!out.table) out.table = n.preorder;
            take("table");
        } else if (t == "Figure") {
            take("figure");
        }
        at = n.parent;
    }
    if (out.list_item) out.list_level = static_cast<std::uint8_t>(std::min<std::size_t>(lists > 0 ? lists - 1 : 0, 4));
    return out;
}

absl::flat_hash_map<ContentRef, std::size_t, ContentRefHash> label_owners(std::span<const LabelNode> nodes) {
    absl::flat_hash_map<ContentRef, std::size_t, ContentRefHash> owners;
    for (const auto& n : nodes)
        for (const auto& r : n.refs) owners.insert_or_assign(r, n.preorder);
    return owners;
}

}  // namespace pdf_engine::tagged_evidence
