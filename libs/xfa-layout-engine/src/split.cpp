// Splitting a node that does not fit the height left on a page: the part
// that fits now, and continuation entries for the rest, so that every line
// and every child appears exactly once across the pages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "xfa_layout_engine/layout.hpp"

namespace xfa_layout_engine::layout {

namespace node_type = form::node_type;

namespace {

const std::string* split_leaf_text(const FormNode& node) {
    if (const auto* f = std::get_if<node_type::Field>(&node.node_type)) return &f->value;
    if (const auto* d = std::get_if<node_type::Draw>(&node.node_type))
        if (const auto* t = std::get_if<form::DrawText>(&d->content)) return &t->text;
    return nullptr;
}

QueuedNode plain_entry(const FormTree& tree, FormNodeId id) {
    QueuedNode q;
    q.id = id;
    q.break_before = tree.metas[id].break_before;
    q.break_after = tree.metas[id].break_after;
    return q;
}

template <class T>
const T* find_nested(const std::vector<std::pair<FormNodeId, T>>* list, FormNodeId id) {
    if (!list) return nullptr;
    for (const auto& [n, v] : *list)
        if (n == id) return &v;
    return nullptr;
}

}  // namespace

bool is_splittable_text_leaf(const FormTree& tree, FormNodeId id, double fresh_height) {
    if (id >= tree.size()) return false;
    const FormNode& node = tree.nodes[id];
    const FormNodeMeta& meta = tree.metas[id];
    if (!node.children.empty() || meta.keep_intact) return false;
    const std::string* text = split_leaf_text(node);
    if (!text) return false;
    if (std::holds_alternative<node_type::Field>(node.node_type) && text->empty()) return false;
    const auto& box = node.box_model;
    double c = box.width.value_or(box.max_width) - box.margin_left - box.margin_right - 2 * box.border_width;
    if (box.caption && (box.caption->placement == types::CaptionPlacement::Left ||
                        box.caption->placement == types::CaptionPlacement::Right))
        c -= box.caption->reserve.value_or(0);
    const FormNodeStyle& style = meta.style;
    const double width =
        std::max(std::max(c, 0.0) - (style.para_margin_left.value_or(0) + style.para_margin_right.value_or(0)), 1.0);
    const auto laid = text::wrap_text(*text, node.font, style.line_height.has_value(), width,
                                      style.text_indent.value_or(0), style.line_height.value_or(0));
    if (laid.lines.size() < 2) return false;
    if (!box.height) return true;
    // A box of fixed height whose text fits it moves whole, as a container
    // of fixed height does: split, its parts would be only as tall as its
    // lines, the box the form fixed would shrink and what follows would
    // move up. Text taller than its box, or than a fresh page, still
    // splits by lines, so that no line is lost below a page's bottom.
    const double text_height =
        std::max(style.space_above.value_or(0) + style.space_below.value_or(0) + laid.height, 0.0);
    types::BoxModel natural = box;
    natural.height.reset();
    natural.min_height = 0;
    natural.max_height = std::numeric_limits<double>::max();
    return natural.outer_size(0, text_height).second > *box.height || text_height > fresh_height;
}

bool LayoutEngine::can_split(FormNodeId id) const {
    if (id >= form_->size()) return false;
    const FormNode& node = form_->nodes[id];
    if (node.children.empty()) return is_splittable_text_leaf(*form_, id);
    if (node.box_model.height)
        return node.layout == LayoutStrategy::TopToBottom &&
               compute_extent_with_available_and_override(id, std::nullopt, nullptr).second > *node.box_model.height;
    switch (node.layout) {
        case LayoutStrategy::Positioned:
            return !(node.box_model.max_height < std::numeric_limits<double>::max());
        case LayoutStrategy::Row:
            return false;
        default:
            return true;
    }
}

double LayoutEngine::split_line_height(FormNodeId id) const {
    const auto& lh = form_->metas[id].style->line_height;
    return lh ? *lh : form_->nodes[id].font.line_height();
}

std::vector<std::string> LayoutEngine::split_wrap_lines(FormNodeId id) const {
    const FormNode& node = form_->nodes[id];
    const std::string* text = leaf_text(node);
    if (!text) return {};
    const double w = compute_extent_with_available_and_override(id, std::nullopt, nullptr).first;
    return wrap(id, *text, std::max(w - text_margins(id), 1.0)).lines;
}

std::expected<SplitOutcome, LayoutError> LayoutEngine::split_text_node(FormNodeId id,
                                                                       const std::vector<std::string>& lines,
                                                                       double top, double available) const {
    const FormNode& node = form_->nodes[id];
    const FormNodeMeta& meta = form_->metas[id];
    const double h = split_line_height(id);
    const std::size_t n = lines.size();
    std::size_t k = 0;
    if (n >= 2)
        while (k + 1 < n && static_cast<double>(k + 1) * h <= available + 0.5) ++k;
    const std::size_t keep = (n < 2 || k == 0) ? n : k;

    SplitOutcome out;
    LayoutNode& p = out.placed;
    p.style = shared_style(id);
    p.name = node.name;
    p.display_items = meta.display_items;
    p.save_items = meta.save_items;
    p.form_node = id;
    p.x = 0;
    p.y = top;
    p.width = compute_extent_with_available_and_override(id, std::nullopt, nullptr).first;
    p.height = static_cast<double>(keep) * h;
    ContentWrappedText text;
    text.space_above = meta.style->space_above;
    text.space_below = meta.style->space_below;
    text.lines.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(keep));
    text.paragraph_starts.assign(keep, false);
    text.font_size = node.font.size;
    text.is_field = std::holds_alternative<node_type::Field>(node.node_type);
    text.font_family = node.font.family;
    text.text_h_align = node.font.text_h_align;
    p.content = std::move(text);
    if (keep < n) {
        QueuedNode rest;
        rest.id = id;
        rest.remaining_lines.emplace(lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end());
        rest.break_after = meta.break_after;
        out.continuation.push_back(std::move(rest));
    }
    return out;
}

std::expected<SplitOutcome, LayoutError> LayoutEngine::split_positioned_node(
    FormNodeId id, const std::vector<FormNodeId>* override_children, double top, double available) const {
    const FormTree& tree = *form_;
    const FormNode& node = tree.nodes[id];
    std::vector<FormNodeId> children = override_children ? *override_children : expand_occur(node.children);
    std::ranges::stable_sort(
        children, [&](FormNodeId a, FormNodeId b) { return tree.nodes[a].box_model.y < tree.nodes[b].box_model.y; });
    const double base = override_children && !children.empty() ? tree.nodes[children.front()].box_model.y : 0;
    const auto& box = node.box_model;

    std::vector<LayoutNode> placed;
    std::vector<FormNodeId> rest;
    double part = 0;
    const auto place = [&](FormNodeId c, double rel, double w, double h) -> std::expected<void, LayoutError> {
        auto laid = layout_single_node_with_extent(c, tree.nodes[c], nullptr,
                                                   tree.nodes[c].box_model.x + box.margin_left, rel, w, h);
        if (!laid) return std::unexpected(std::move(laid.error()));
        placed.push_back(std::move(*laid));
        return {};
    };
    for (const FormNodeId c : children) {
        const double rel = tree.nodes[c].box_model.y - base + box.margin_top;
        const auto [w, h] = compute_extent_with_available_and_override(c, std::nullopt, nullptr);
        const double bottom = rel + h;
        if (bottom <= available + 1) {
            if (auto r = place(c, rel, w, h); !r) return std::unexpected(std::move(r.error()));
            if (!std::isnan(bottom)) part = std::max(part, bottom);
        } else {
            rest.push_back(c);
        }
    }
    if (placed.empty() && !children.empty()) {
        // Nothing fits: the topmost child goes anyway, so every page advances.
        const FormNodeId c = children.front();
        const double rel = tree.nodes[c].box_model.y - base + box.margin_top;
        const auto [w, h] = compute_extent_with_available_and_override(c, std::nullopt, nullptr);
        if (auto r = place(c, rel, w, h); !r) return std::unexpected(std::move(r.error()));
        part = rel + h;
        rest.erase(rest.begin());
    }

    const std::vector<FormNodeId> none;
    const double width = compute_extent_with_available_and_override(id, std::nullopt, override_children).first;
    auto shell = layout_single_node_with_extent(id, node, &none, 0, top, width, part);
    if (!shell) return std::unexpected(std::move(shell.error()));
    SplitOutcome out{std::move(*shell), {}};
    out.placed.children = std::move(placed);
    if (!rest.empty()) {
        QueuedNode q;
        q.id = id;
        q.remaining_children = std::move(rest);
        q.break_after = tree.metas[id].break_after;
        out.continuation.push_back(std::move(q));
    }
    return out;
}

std::expected<SplitOutcome, LayoutError> LayoutEngine::split_tb_node(
    FormNodeId id, const std::vector<FormNodeId>* override_children,
    const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested,
    const std::vector<std::pair<FormNodeId, std::vector<std::string>>>* nested_lines, double top, double available,
    double fresh_height, std::optional<double> width) const {
    const FormTree& tree = *form_;
    const FormNode& node = tree.nodes[id];
    if (node.layout == LayoutStrategy::Positioned) return split_positioned_node(id, override_children, top, available);
    if (node.layout == LayoutStrategy::Table) return split_table_node(id, override_children, top, available, width);
    // Children measured at the width they are laid out at: measured without
    // one, a row that wraps counts as a single line, and the rows after it
    // are drawn over its lines.
    const std::optional<double> offered = width ? std::optional(inner_width(id, *width)) : std::nullopt;
    std::vector<FormNodeId> scratch;
    const std::vector<FormNodeId>& children = override_children ? *override_children : expanded(node.children, scratch);

    // A child that goes on unplaced keeps what it still had to show: the
    // children and lines a split further up left it, so nothing repeats.
    const auto rest_entry = [&](FormNodeId c) {
        QueuedNode q = plain_entry(tree, c);
        if (const auto* kids = find_nested(nested, c)) {
            q.remaining_children = *kids;
            q.break_before = false;
        }
        if (const auto* lines = find_nested(nested_lines, c)) {
            q.remaining_lines = *lines;
            q.break_before = false;
        }
        return q;
    };
    // A text node resuming mid-way measures only its lines still to come.
    const auto child_extent = [&](FormNodeId c) {
        auto extent = compute_extent_with_available_and_override(c, offered, find_nested(nested, c));
        if (const auto* lines = find_nested(nested_lines, c))
            extent.second = static_cast<double>(lines->size()) * split_line_height(c);
        return extent;
    };
    const auto chained_to_next = [&](std::size_t i) {
        return tree.metas[children[i]].keep_next ||
               (i + 1 < children.size() && tree.metas[children[i + 1]].keep_previous);
    };
    std::vector<LayoutNode> placed;
    std::vector<QueuedNode> continuation;
    double y = 0;
    std::optional<std::pair<std::size_t, double>> safe_break;
    std::optional<std::size_t> stop_at;
    bool split_done = false;

    for (std::size_t i = 0; i < children.size() && !stop_at && !split_done; ++i) {
        const FormNodeId c = children[i];
        const FormNodeMeta& cm = tree.metas[c];
        const std::vector<FormNodeId>* c_override = find_nested(nested, c);
        const std::vector<std::string>* c_lines = find_nested(nested_lines, c);
        const auto [w, h] = child_extent(c);
        const double bottom = y + h;
        const double room = available - y;
        bool whole = false;
        if (cm.keep_intact && bottom > available) {
            if (!placed.empty()) {
                stop_at = i;
                break;
            }
            whole = true;
        } else if (bottom <= available) {
            whole = true;
        } else if (c_lines || (is_splittable_text_leaf(tree, c, fresh_height) && room > 0)) {
            if (room > 0) {
                const std::vector<std::string> lines = c_lines ? *c_lines : split_wrap_lines(c);
                auto part = split_text_node(c, lines, y, room);
                if (!part) return std::unexpected(std::move(part.error()));
                if (part->placed.height > 0 && part->placed.height <= room + 0.5) {
                    y += part->placed.height;
                    placed.push_back(std::move(part->placed));
                    continuation = std::move(part->continuation);
                    continuation.reserve(continuation.size() + children.size() - i - 1);
                    for (std::size_t j = i + 1; j < children.size(); ++j)
                        continuation.push_back(rest_entry(children[j]));
                    split_done = true;
                    continue;
                }
            }
            whole = true;
        } else if (can_split(c) && room > 0) {
            auto part = split_tb_node(c, c_override, nested, nested_lines, y, room, fresh_height,
                                      offered ? std::optional(w) : std::nullopt);
            if (!part) return std::unexpected(std::move(part.error()));
            const std::size_t kids = part->placed.children.size();
            if (kids >= 2 || (kids == 1 && part->placed.height <= room + 1)) {
                y += part->placed.height;
                placed.push_back(std::move(part->placed));
                // The nested form of the child's rest. A child that fitted
                // completely leaves no rest: an empty one would be drawn
                // again on the next page as a bare box.
                auto& cc = part->continuation;
                if (cc.size() == 1 && cc.front().id == c && cc.front().remaining_children) {
                    QueuedNode q = std::move(cc.front());
                    q.break_target.reset();
                    q.remaining_lines.reset();
                    q.break_before = false;
                    q.break_after = cm.break_after;
                    continuation.push_back(std::move(q));
                } else if (!cc.empty()) {
                    QueuedNode q;
                    q.id = c;
                    q.break_after = cm.break_after;
                    q.remaining_children.emplace();
                    std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>> deeper;
                    std::vector<std::pair<FormNodeId, std::vector<std::string>>> deeper_lines;
                    for (auto& e : cc) {
                        q.remaining_children->push_back(e.id);
                        if (e.remaining_children) deeper.emplace_back(e.id, *e.remaining_children);
                        if (e.remaining_lines) deeper_lines.emplace_back(e.id, *e.remaining_lines);
                        if (e.nested_remaining) std::ranges::copy(*e.nested_remaining, std::back_inserter(deeper));
                        if (e.nested_remaining_lines)
                            std::ranges::copy(*e.nested_remaining_lines, std::back_inserter(deeper_lines));
                    }
                    if (!deeper.empty()) q.nested_remaining = std::move(deeper);
                    if (!deeper_lines.empty()) q.nested_remaining_lines = std::move(deeper_lines);
                    continuation.push_back(std::move(q));
                }
                for (std::size_t j = i + 1; j < children.size(); ++j) continuation.push_back(rest_entry(children[j]));
                split_done = true;
                continue;
            }
            whole = true;
        } else {
            whole = true;
        }
        if (whole) {
            if (bottom > available + 0.5 && !placed.empty()) {
                stop_at = i;
                break;
            }
            double next_y = bottom;
            if (c_lines) {
                // The rest of a text split further up, all of it here: with
                // no room at all the text splitter keeps every line together.
                auto part = split_text_node(c, *c_lines, y, -std::numeric_limits<double>::infinity());
                if (!part) return std::unexpected(std::move(part.error()));
                placed.push_back(std::move(part->placed));
            } else if (c_override && !tree.nodes[c].children.empty()) {
                // A rest left by a split further up: its own descendants may
                // be rests too, so it goes through the splitter with room for all.
                auto part =
                    split_tb_node(c, c_override, nested, nested_lines, y, std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), offered ? std::optional(w) : std::nullopt);
                if (!part) return std::unexpected(std::move(part.error()));
                next_y = y + part->placed.height;
                placed.push_back(std::move(part->placed));
            } else {
                auto laid = layout_single_node_with_extent(c, tree.nodes[c], c_override, 0, y, w, h);
                if (!laid) return std::unexpected(std::move(laid.error()));
                placed.push_back(std::move(*laid));
            }
            y = next_y;
            if (!chained_to_next(i)) safe_break = std::pair{placed.size(), y};
        }
    }
    // The children kept together from the last safe break on, through the
    // one that did not fit and those chained after it: taller than a fresh
    // page, they would be cut there all the same, and taking them back
    // would only leave this page empty below the break.
    const auto chain_fits_fresh_page = [&](std::size_t from, std::size_t stop) {
        double run = 0;
        for (std::size_t j = from; j < children.size(); ++j) {
            run += child_extent(children[j]).second;
            if (run > fresh_height) return false;
            if (j >= stop && !chained_to_next(j)) break;
        }
        return true;
    };
    if (stop_at) {
        std::size_t from = *stop_at;
        if (safe_break && safe_break->first < placed.size() && chain_fits_fresh_page(safe_break->first, *stop_at)) {
            // Take back the children chained to the one that did not fit.
            const std::size_t dropped = placed.size() - safe_break->first;
            placed.resize(safe_break->first);
            y = safe_break->second;
            from -= dropped;
        }
        continuation.reserve(continuation.size() + children.size() - std::min(from, children.size()));
        for (std::size_t j = from; j < children.size(); ++j) continuation.push_back(rest_entry(children[j]));
    }

    const std::vector<FormNodeId> none;
    const double natural_width = compute_extent_with_available_and_override(id, std::nullopt, override_children).first;
    auto shell = layout_single_node_with_extent(id, node, &none, 0, top, natural_width, y);
    if (!shell) return std::unexpected(std::move(shell.error()));
    SplitOutcome out{std::move(*shell), std::move(continuation)};
    out.placed.children = std::move(placed);
    return out;
}

std::expected<SplitOutcome, LayoutError> LayoutEngine::split_table_node(
    FormNodeId id, const std::vector<FormNodeId>* override_children, double top, double available,
    std::optional<double> width) const {
    const FormTree& tree = *form_;
    const FormNode& node = tree.nodes[id];
    const double natural_width = compute_extent_with_available_and_override(id, std::nullopt, override_children).first;
    const double offered = inner_width(id, width ? *width : natural_width);
    // The columns of the whole table, so that every part has the same ones.
    const std::vector<double> widths = resolve_column_widths_with_override(id, nullptr, offered);
    // The rows a page break left are instances already: expanded again,
    // each repeated row among them would be repeated at every break.
    const std::vector<FormNodeId> rows = override_children ? *override_children : expand_occur(node.children);
    std::vector<LayoutNode> placed;
    std::vector<QueuedNode> continuation;
    double y = 0;
    std::size_t next = 0;
    for (; next < rows.size(); ++next) {
        auto laid = place_table_rows({rows[next]}, widths, offered);
        if (!laid) return std::unexpected(std::move(laid.error()));
        if (laid->empty()) continue;
        LayoutNode row = std::move(laid->front());
        // A row is never cut; one taller than the room waits for the next
        // page unless nothing was placed yet (then it goes over the bottom,
        // as a whole entry does on an empty page).
        if (y + row.height > available + 0.5 && !placed.empty()) break;
        row.y = y;
        y += row.height;
        placed.push_back(std::move(row));
    }
    if (next < rows.size()) {
        QueuedNode q;
        q.id = id;
        q.break_after = tree.metas[id].break_after;
        q.remaining_children.emplace(rows.begin() + static_cast<std::ptrdiff_t>(next), rows.end());
        continuation.push_back(std::move(q));
    }
    const std::vector<FormNodeId> none;
    auto shell = layout_single_node_with_extent(id, node, &none, 0, top, natural_width, y);
    if (!shell) return std::unexpected(std::move(shell.error()));
    SplitOutcome out{std::move(*shell), std::move(continuation)};
    out.placed.children = std::move(placed);
    return out;
}

}  // namespace xfa_layout_engine::layout
