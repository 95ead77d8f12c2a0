// Page structure: the page areas a form offers, the content to paginate,
// the targets leaders and trailers name, the nodes every page repeats, and
// the merge of pages that hold only a tiny positioned block.
#include <algorithm>
#include <cmath>

#include "xfa_layout_engine/layout.hpp"

namespace xfa_layout_engine::layout {

namespace node_type = form::node_type;

namespace {

bool pages_is_body_container(const form::FormNodeType& t) {
    return std::holds_alternative<node_type::Subform>(t) || std::holds_alternative<node_type::Area>(t) ||
           std::holds_alternative<node_type::ExclGroup>(t);
}

PageAreaInfo page_area_info(const FormTree& tree, FormNodeId id) {
    const FormNode& node = tree.nodes[id];
    PageAreaInfo info;
    info.name = node.name;
    info.content_areas = std::get<node_type::PageArea>(node.node_type).content_areas;
    for (const FormNodeId c : node.children) {
        if (c >= tree.size()) continue;
        const auto& t = tree.nodes[c].node_type;
        if (pages_is_body_container(t) || std::holds_alternative<node_type::Draw>(t)) info.fixed_nodes.push_back(c);
    }
    info.lookup_key = tree.metas[id].lookup_key;
    info.width = node.box_model.width.value_or(612);
    info.height = node.box_model.height.value_or(792);
    info.runtime_instantiated = tree.metas[id].runtime_instantiated;
    return info;
}

// The walk nests as deep as the tree; a layout refuses deeper trees before
// it gets here, and a direct call is held to the same bound.
//
// `walked` keeps what the walk found below each container it entered: a
// container that several parents list (a hostile or script-grown tree) is
// walked once, so the walk costs one visit per node and edge instead of one
// per path, which grows exponentially with the sharing. Met again, a
// container whose page areas were taken adds nothing more, and a flowed one
// without any is content again, as a copy of it would be.
enum class Walked : std::uint8_t { No, Content, Merged };

std::expected<void, LayoutError> collect_structure(const FormTree& tree, FormNodeId id, std::size_t depth,
                                                   PageStructure& out, std::vector<Walked>& walked) {
    if (depth > MAX_NESTING) return std::unexpected(LayoutError(General{"form nesting too deep"}));
    for (const FormNodeId c : tree.nodes[id].children) {
        if (c >= tree.size()) continue;
        const FormNode& child = tree.nodes[c];
        const auto& t = child.node_type;
        if (std::holds_alternative<node_type::PageSet>(t)) {
            if (walked[c] != Walked::No) continue;
            walked[c] = Walked::Merged;
            for (const FormNodeId p : child.children)
                if (p < tree.size() && std::holds_alternative<node_type::PageArea>(tree.nodes[p].node_type))
                    out.page_areas.push_back(page_area_info(tree, p));
        } else if (std::holds_alternative<node_type::PageArea>(t)) {
            out.page_areas.push_back(page_area_info(tree, c));
        } else if (pages_is_body_container(t)) {
            const bool holds_page_set = std::ranges::any_of(child.children, [&](FormNodeId g) {
                return g < tree.size() && std::holds_alternative<node_type::PageSet>(tree.nodes[g].node_type);
            });
            if (holds_page_set) {
                if (walked[c] != Walked::No) continue;
                walked[c] = Walked::Merged;
                if (auto r = collect_structure(tree, c, depth + 1, out, walked); !r) return r;
            } else if (child.layout == LayoutStrategy::TopToBottom) {
                if (walked[c] == Walked::Merged) continue;
                if (walked[c] == Walked::Content) {
                    out.content.push_back(c);
                    continue;
                }
                walked[c] = Walked::Content;
                PageStructure nested;
                if (auto r = collect_structure(tree, c, depth + 1, nested, walked); !r) return r;
                if (nested.page_areas.empty()) {
                    out.content.push_back(c);
                } else {
                    walked[c] = Walked::Merged;
                    std::ranges::move(nested.page_areas, std::back_inserter(out.page_areas));
                    std::ranges::move(nested.content, std::back_inserter(out.content));
                }
            } else {
                out.content.push_back(c);
            }
        } else if (std::holds_alternative<node_type::SubformSet>(t)) {
            if (walked[c] != Walked::No) continue;
            walked[c] = Walked::Merged;
            if (auto r = collect_structure(tree, c, depth + 1, out, walked); !r) return r;
        } else {
            out.content.push_back(c);
        }
    }
    return {};
}

}  // namespace

std::pair<form::ContentArea, double> primary_content_area(const std::vector<form::ContentArea>& areas,
                                                          double page_width, double page_height) {
    // A tree not made by the merger (script clones, fuzzing) may hold a page
    // area without content area: its content then fills the page.
    if (areas.empty()) return {form::ContentArea{{}, {}, "", 0, 0, page_width, page_height}, page_width * page_height};
    double max = 0;
    bool any = false;
    for (const auto& a : areas) {
        const double p = a.w * a.h;
        if (std::isnan(p)) continue;
        max = any ? std::max(max, p) : p;
        any = true;
    }
    if (areas.size() == 1) return {areas.front(), areas.front().w * areas.front().h};
    for (const auto& a : areas) {
        const double p = a.w * a.h;
        if (any && p >= 0.9 * max) return {a, p};
    }
    return {areas.front(), areas.front().w * areas.front().h};
}

std::expected<PageStructure, LayoutError> LayoutEngine::extract_page_structure(FormNodeId id) const {
    PageStructure out;
    if (id >= form_->size()) return out;
    std::vector<Walked> walked(form_->size(), Walked::No);
    if (auto r = collect_structure(*form_, id, 0, out, walked); !r) return std::unexpected(std::move(r.error()));
    return out;
}

std::optional<FormNodeId> LayoutEngine::lookup_overflow_target(FormNodeId start, std::string_view name) const {
    if (name.empty()) return std::nullopt;
    const FormTree& tree = *form_;
    if (!tree.nodes_by_key.empty())
        if (auto it = tree.nodes_by_key.find(std::string(name)); it != tree.nodes_by_key.end()) return it->second;
    if (start >= tree.size()) return std::nullopt;
    const auto sibling_named = [&](FormNodeId parent, FormNodeId self) -> std::optional<FormNodeId> {
        for (const FormNodeId c : tree.nodes[parent].children)
            if (c != self && c < tree.size() && tree.nodes[c].name == name) return c;
        return std::nullopt;
    };
    // The parent index makes each upward step constant-time; the climb is
    // bounded by the node count so a cycle in a hostile tree cannot hang it.
    FormNodeId current = start;
    for (std::size_t steps = 0; steps <= tree.size(); ++steps) {
        const auto parent = parent_of(current);
        if (!parent) return sibling_named(current, current);
        if (auto hit = sibling_named(*parent, current)) return hit;
        current = *parent;
    }
    return std::nullopt;
}

std::pair<std::optional<FormNodeId>, std::optional<FormNodeId>> LayoutEngine::resolve_active_overflow_refs(
    FormNodeId id, std::pair<std::optional<FormNodeId>, std::optional<FormNodeId>> fallback) const {
    const FormTree& tree = *form_;
    std::optional<FormNodeId> current = id;
    for (std::size_t steps = 0; current && *current < tree.size() && steps <= tree.size(); ++steps) {
        const auto& meta = tree.metas[*current];
        std::optional<FormNodeId> leader, trailer;
        if (meta.overflow_leader) leader = lookup_overflow_target(*current, *meta.overflow_leader);
        if (meta.overflow_trailer) trailer = lookup_overflow_target(*current, *meta.overflow_trailer);
        if (leader || trailer) return {leader, trailer};
        current = parent_of(*current);
    }
    return fallback;
}

std::expected<void, LayoutError> LayoutEngine::prepend_fixed_nodes(const std::vector<FormNodeId>& fixed,
                                                                   LayoutPage& page) const {
    if (fixed.empty()) return {};
    auto placed = layout_positioned(fixed);
    if (!placed) return std::unexpected(std::move(placed.error()));
    placed->reserve(placed->size() + page.nodes.size());
    std::ranges::move(page.nodes, std::back_inserter(*placed));
    page.nodes = std::move(*placed);
    return {};
}

std::optional<std::size_t> page_body_is_tiny_positioned(const FormTree& tree, const LayoutPage& page,
                                                        const std::unordered_set<FormNodeId>& fixed_nodes) {
    if (page.runtime_instantiated || !(page.height > 0)) return std::nullopt;
    std::optional<std::size_t> body;
    for (std::size_t i = 0; i < page.nodes.size(); ++i) {
        if (fixed_nodes.contains(page.nodes[i].form_node)) continue;
        if (body) return std::nullopt;
        body = i;
    }
    if (!body) return std::nullopt;
    const LayoutNode& b = page.nodes[*body];
    if (b.form_node >= tree.size()) return std::nullopt;
    const FormNode& n = tree.nodes[b.form_node];
    if (n.layout != LayoutStrategy::Positioned || !pages_is_body_container(n.node_type)) return std::nullopt;
    return b.height <= 0.12 * page.height ? body : std::nullopt;
}

void LayoutEngine::coalesce_tiny_positioned_pages(std::vector<LayoutPage>& pages, LayoutProfile* profile,
                                                  const std::unordered_set<FormNodeId>& fixed_nodes) const {
    if (!tiny_positioned_page_coalesce_ || pages.size() < 2) return;
    std::vector<std::size_t> tiny;
    for (std::size_t i = 0; i + 1 < pages.size(); ++i)
        if (page_body_is_tiny_positioned(*form_, pages[i], fixed_nodes)) tiny.push_back(i);
    for (auto it = tiny.rbegin(); it != tiny.rend(); ++it) {
        const std::size_t i = *it;
        auto& into = pages[i + 1].nodes;
        for (auto& n : pages[i].nodes)
            if (!fixed_nodes.contains(n.form_node)) into.push_back(std::move(n));
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(i));
        if (profile && i < profile->size()) profile->erase(profile->begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace xfa_layout_engine::layout
