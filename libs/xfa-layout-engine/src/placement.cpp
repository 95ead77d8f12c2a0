// Placement of children inside one box, and tables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "xfa_layout_engine/layout.hpp"

namespace xfa_layout_engine::layout {

namespace node_type = form::node_type;
using form::Presence;
using types::CaptionPlacement;

namespace {

constexpr std::uint32_t SPAN_TO_LAST = 0xFFFFFFFFu;
constexpr std::uint64_t MAX_TABLE_COLUMNS = 4096;

// A span as a count of columns: below 2 (read as signed, so -1 too) is 1.
std::uint64_t span_columns(std::uint32_t span) { return static_cast<std::int32_t>(span) < 2 ? 1 : span; }

double caption_reserve(const types::BoxModel& box, bool horizontal) {
    if (!box.caption) return 0;
    const auto p = box.caption->placement;
    const bool side = p == CaptionPlacement::Left || p == CaptionPlacement::Right;
    const bool above = p == CaptionPlacement::Top || p == CaptionPlacement::Bottom;
    return (horizontal ? side : above) ? box.caption->reserve.value_or(0) : 0;
}

// Largest and sum skip NaN, and start from 0.
void take_max(double& into, double v) {
    if (!std::isnan(v)) into = std::max(into, v);
}

}  // namespace

const std::string* LayoutEngine::leaf_text(const FormNode& node) const {
    if (const auto* f = std::get_if<node_type::Field>(&node.node_type)) return &f->value;
    if (const auto* d = std::get_if<node_type::Draw>(&node.node_type))
        if (const auto* t = std::get_if<form::DrawText>(&d->content)) return &t->text;
    return nullptr;
}

double LayoutEngine::text_border(FormNodeId id) const {
    const auto& thickness = form_->metas[id].style->border_thickness;
    return thickness ? *thickness : form_->nodes[id].box_model.border_width;
}

double LayoutEngine::text_margins(FormNodeId id) const {
    const auto& box = form_->nodes[id].box_model;
    const FormNodeStyle& style = form_->metas[id].style;
    return 2 * text_border(id) + box.margin_left + box.margin_right + style.para_margin_left.value_or(0) +
           style.para_margin_right.value_or(0);
}

text::TextLayout LayoutEngine::wrap(FormNodeId id, std::string_view text, double width) const {
    const FormNodeStyle& style = form_->metas[id].style;
    return text::wrap_text(text, form_->nodes[id].font, style.line_height.has_value(), width,
                           style.text_indent.value_or(0), style.line_height.value_or(0));
}

std::pair<double, double> LayoutEngine::lr_tb_child_extent(FormNodeId id, std::optional<double> wrap_at) const {
    // A child of a left-to-right row keeps its natural size, unless it has
    // no fixed width and is wider than the row: then it is offered the
    // row's width, so a nested flowing container or a long text wraps
    // inside instead of running off the page.
    auto extent = compute_extent_with_available_and_override(id, std::nullopt, nullptr);
    if (wrap_at && !form_->nodes[id].box_model.width && extent.first > *wrap_at)
        extent = compute_extent_with_available_and_override(id, std::max(*wrap_at, 0.0), nullptr);
    return extent;
}

std::pair<double, double> LayoutEngine::compute_extent_with_available_and_override(
    FormNodeId id, std::optional<double> available_width, const std::vector<FormNodeId>* override_children) const {
    if (override_children) return measure_extent(id, available_width, override_children);
    // A node's own extent depends on the tree and the width offered alone,
    // and the fitting, the placement and every ancestor ask for it again:
    // without the memo a deep form measures each subtree once per level.
    if (extents_.size() < form_->size()) extents_.resize(form_->size());
    ExtentMemo& memo = extents_[id];
    const double width = available_width.value_or(0);
    if (!available_width && memo.has_natural) return memo.natural;
    if (available_width && memo.has_offered && std::memcmp(&memo.width, &width, sizeof width) == 0) return memo.offered;
    const auto extent = measure_extent(id, available_width, nullptr);
    // A measure cut short by the spent budget is not kept (the layout fails).
    if (spent_ != Budget::None) return extent;
    // Found again: the measure's own calls may have sized the memo.
    ExtentMemo& slot = extents_[id];
    if (available_width) {
        slot.width = width;
        slot.offered = extent;
        slot.has_offered = true;
    } else {
        slot.natural = extent;
        slot.has_natural = true;
    }
    return extent;
}

std::pair<double, double> LayoutEngine::measure_extent(FormNodeId id, std::optional<double> available_width,
                                                       const std::vector<FormNodeId>* override_children) const {
    if (!take_step()) return {0, 0};
    const FormNode& node = form_->nodes[id];
    const auto& box = node.box_model;
    const FormNodeStyle& style = form_->metas[id].style;
    const std::vector<FormNodeId>& own = override_children ? *override_children : node.children;
    const bool grow_to_children = node.layout == LayoutStrategy::TopToBottom && !own.empty();
    if (box.width && box.height && !grow_to_children) return {*box.width, *box.height};

    std::vector<FormNodeId> scratch;
    const std::vector<FormNodeId>& children = override_children ? *override_children : expanded(node.children, scratch);
    double cw = 0, ch = 0;
    if (children.empty()) {
        const std::string* text = leaf_text(node);
        if (text && !text->empty()) {
            const std::optional<double> w = box.width ? box.width : available_width;
            double tw = 0, th = 0;
            if (w) {
                const auto laid = wrap(id, *text, std::max(*w - text_margins(id), 0.0));
                tw = laid.width;
                th = laid.height;
            } else {
                std::tie(tw, th) = text::measure_text(*text, node.font);
            }
            cw = tw > 0 ? tw : 0;
            ch = std::max(style.space_above.value_or(0) + style.space_below.value_or(0) + th, 0.0);
        }
    } else {
        // Where a row of a left-to-right or right-to-left container wraps:
        // at its fixed width, else at the width offered, less what its
        // margins, border and caption take.
        const auto wrap_width = [&]() -> std::optional<double> {
            const std::optional<double> outer = box.width ? box.width : available_width;
            if (!outer) return std::nullopt;
            return *outer - (box.margin_left + box.margin_right + 2 * box.border_width + caption_reserve(box, true));
        };
        switch (node.layout) {
            case LayoutStrategy::TopToBottom:
                for (const FormNodeId c : children) {
                    const auto [w, h] = compute_extent_with_available_and_override(c, available_width, nullptr);
                    take_max(cw, w);
                    if (!std::isnan(h)) ch += h;
                }
                break;
            case LayoutStrategy::LeftToRightTB: {
                // Rows wrap where the placement wraps them: at the fixed
                // width, else at the width offered. Summing every child's
                // width would make the container as wide as all its
                // children side by side, and its children would then be laid
                // out past the page's right edge.
                const std::optional<double> wrap_at = wrap_width();
                double x = 0, row = 0;
                for (const FormNodeId c : children) {
                    const auto [w, h] = lr_tb_child_extent(c, wrap_at);
                    if (wrap_at && x > 0 && x + w > *wrap_at) {
                        ch += row;
                        row = 0;
                        x = 0;
                    }
                    if (!std::isnan(w)) x += w;
                    take_max(cw, x);
                    take_max(row, h);
                }
                ch += row;
                break;
            }
            case LayoutStrategy::Row:
                for (const FormNodeId c : children) {
                    const auto [w, h] = compute_extent_with_available_and_override(c, available_width, nullptr);
                    if (!std::isnan(w)) cw += w;
                    take_max(ch, h);
                }
                break;
            case LayoutStrategy::Table: {
                // The whole table's columns, as its layout takes them.
                const auto widths = resolve_column_widths_with_override(
                    id, nullptr, available_width.value_or(std::numeric_limits<double>::max()));
                double sum = 0;
                for (const double w : widths) sum += w;
                cw = std::max(sum, 0.0);
                for (const FormNodeId c : children) {
                    const double h = compute_extent_with_available_and_override(c, available_width, nullptr).second;
                    if (!std::isnan(h)) ch += h;
                }
                break;
            }
            case LayoutStrategy::RightToLeftTB:
                // With a width to wrap at, the rows are counted where the
                // placement starts them; measured as one row, a wrapped
                // container is shorter than its rows and the node after it
                // is drawn over its last row.
                if (const auto wrap = wrap_width()) {
                    const double wrap_at = *wrap;
                    double cursor = wrap_at, row = 0;
                    for (const FormNodeId c : children) {
                        const auto [w, h] = compute_extent_with_available_and_override(c, std::nullopt, nullptr);
                        if (cursor < w && cursor < wrap_at) {
                            ch += row;
                            row = 0;
                            cursor = wrap_at;
                        }
                        if (!std::isnan(w)) cursor -= w;
                        take_max(cw, wrap_at - cursor);
                        take_max(row, h);
                    }
                    ch += row;
                    break;
                }
                [[fallthrough]];
            case LayoutStrategy::Positioned: {
                double y0 = 0;
                if (override_children) {
                    bool first = true;
                    for (const FormNodeId c : children) {
                        const double y = form_->nodes[c].box_model.y;
                        if (std::isnan(y)) continue;
                        y0 = first ? y : std::min(y0, y);
                        first = false;
                    }
                }
                for (const FormNodeId c : children) {
                    const auto [w, h] = compute_extent_with_available_and_override(c, std::nullopt, nullptr);
                    const auto& cb = form_->nodes[c].box_model;
                    take_max(cw, cb.x + w);
                    take_max(ch, h + cb.y - y0);
                }
                break;
            }
        }
    }
    const double b = text_border(id);
    if (available_width && !box.width)
        cw = std::max(cw, *available_width - (2 * b + box.margin_left + box.margin_right));
    auto [width, height] = box.outer_size(cw, ch);
    if (grow_to_children && box.height)
        height = std::max(height, 2 * b + ch + box.margin_top + box.margin_bottom + caption_reserve(box, false));
    return {width, height};
}

std::expected<LayoutNode, LayoutError> LayoutEngine::layout_single_node_with_extent(
    FormNodeId id, const FormNode& node, const std::vector<FormNodeId>* override_children, double x, double y,
    double width, double height) const {
    if (!take_box()) return std::unexpected(budget_error());
    const FormNodeMeta& meta = form_->metas[id];
    LayoutNode out;
    out.name = node.name;
    out.display_items = meta.display_items;
    out.save_items = meta.save_items;
    out.form_node = id;
    out.x = x;
    out.y = y;
    out.width = width;
    out.height = height;
    if (meta.presence != Presence::Visible) return out;

    const FormNodeStyle& style = meta.style;
    const auto wrapped = [&](std::string_view text, bool is_field) {
        // The lines move into the content: a copy would be two more
        // allocations for every text leaf of the form.
        auto laid = wrap(id, text, std::max(width - text_margins(id), 0.0));
        return ContentWrappedText{
            style.space_above, style.space_below, std::move(laid.lines), std::move(laid.paragraph_starts),
            node.font.size,    is_field,          node.font.family,      node.font.text_h_align};
    };
    if (const auto* f = std::get_if<node_type::Field>(&node.node_type)) {
        std::string shown = resolve_display_value(f->value, meta);
        if (shown.empty() || !node.children.empty())
            out.content = ContentField{std::move(shown), node.font.size, node.font.family, meta.ui_kind};
        else
            out.content = wrapped(shown, true);
    } else if (const auto* d = std::get_if<node_type::Draw>(&node.node_type)) {
        if (const auto* t = std::get_if<form::DrawText>(&d->content)) {
            if (t->text.empty() || !node.children.empty())
                out.content = ContentText{t->text};
            else
                out.content = wrapped(t->text, false);
        } else {
            out.content = ContentDraw{d->content};
        }
    } else if (const auto* i = std::get_if<node_type::Image>(&node.node_type)) {
        out.content = ContentImage{i->href, i->content_type};
    }

    const auto& box = node.box_model;
    const double hi = box.height.value_or(box.max_height) - (box.margin_top + box.margin_bottom) -
                      2 * box.border_width - caption_reserve(box, false);
    const double avail_w = inner_width(id, width);
    const double avail_h = std::min(height, std::max(hi, 0.0));
    const std::vector<FormNodeId>& list = override_children ? *override_children : node.children;
    if (!list.empty()) {
        // An override list holds the instances a page break left (the
        // splitters take them from the expanded children), so it is laid
        // out as it is: expanded again, each repeated child in it would be
        // repeated once more at every page break.
        std::expected<std::vector<LayoutNode>, LayoutError> kids;
        if (node.layout == LayoutStrategy::Table) {
            // The whole table's columns, also for the rows a page break
            // left: every part of a table keeps the same ones.
            const auto widths = resolve_column_widths_with_override(id, nullptr, avail_w);
            kids =
                override_children ? place_table_rows(list, widths, avail_w) : layout_table_rows(list, widths, avail_w);
        } else {
            std::vector<FormNodeId> scratch;
            kids = place_children(override_children ? list : expanded(list, scratch), node.layout, avail_w, avail_h);
        }
        if (!kids) return std::unexpected(std::move(kids.error()));
        out.children = std::move(*kids);
    }
    if (node.layout == LayoutStrategy::Positioned) {
        double y0 = 0;
        if (override_children && !override_children->empty()) {
            y0 = std::numeric_limits<double>::infinity();
            for (const FormNodeId c : *override_children)
                if (c < form_->size() && !std::isnan(form_->nodes[c].box_model.y))
                    y0 = std::min(y0, form_->nodes[c].box_model.y);
            if (std::isinf(y0)) y0 = 0;
        }
        const double dx = box.margin_left, dy = box.margin_top - y0;
        if (dx != 0 || dy != 0)
            for (auto& c : out.children) {
                c.x += dx;
                c.y += dy;
            }
    }
    out.style = shared_style(id);
    return out;
}

std::expected<std::vector<LayoutNode>, LayoutError> LayoutEngine::layout_positioned(
    const std::vector<FormNodeId>& ids) const {
    std::vector<LayoutNode> out;
    out.reserve(ids.size());
    for (const FormNodeId id : ids) {
        const auto [w, h] = compute_extent_with_available_and_override(id, std::nullopt, nullptr);
        const std::uint8_t anchor = form_->metas[id].anchor_type;
        const double fx[] = {0, -0.5, -1}, fy[] = {0, -0.5, -1};
        const double dx = anchor < 9 ? fx[anchor % 3] * w : 0, dy = anchor < 9 ? fy[anchor / 3] * h : 0;
        const auto& box = form_->nodes[id].box_model;
        auto placed = layout_single_node_with_extent(id, form_->nodes[id], nullptr, box.x + dx, box.y + dy, w, h);
        if (!placed) return std::unexpected(std::move(placed.error()));
        out.push_back(std::move(*placed));
    }
    return out;
}

std::expected<std::vector<LayoutNode>, LayoutError> LayoutEngine::layout_children(const std::vector<FormNodeId>& ids,
                                                                                  LayoutStrategy strategy,
                                                                                  double available_width,
                                                                                  double available_height) const {
    std::vector<FormNodeId> scratch;
    return place_children(expanded(ids, scratch), strategy, available_width, available_height);
}

std::expected<std::vector<LayoutNode>, LayoutError> LayoutEngine::place_children(const std::vector<FormNodeId>& list,
                                                                                 LayoutStrategy strategy,
                                                                                 double available_width,
                                                                                 double available_height) const {
    std::vector<LayoutNode> out;
    // Flowed lists place each child at most once.
    if (strategy != LayoutStrategy::Positioned && strategy != LayoutStrategy::Table) out.reserve(list.size());
    const auto place = [&](FormNodeId id, double x, double y, double w, double h) -> std::expected<void, LayoutError> {
        auto placed = layout_single_node_with_extent(id, form_->nodes[id], nullptr, x, y, w, h);
        if (!placed) return std::unexpected(std::move(placed.error()));
        out.push_back(std::move(*placed));
        return {};
    };
    switch (strategy) {
        case LayoutStrategy::Positioned:
            return layout_positioned(list);
        case LayoutStrategy::TopToBottom: {
            double y = 0;
            for (const FormNodeId id : list) {
                const auto [w, h] = compute_extent_with_available_and_override(id, available_width, nullptr);
                if (y + h <= available_height + 0.5) {
                    if (auto ok = place(id, 0, y, w, h); !ok) return std::unexpected(std::move(ok.error()));
                    y += h;
                    continue;
                }
                // The child overflows and ends the list here. It is not cut
                // at the bottom edge: nothing would carry the cut-off rest on
                // (this placement has no queue), so its lines or children
                // would be lost. The pagination splits what runs over a
                // page; here an overflowing child is placed whole, and only
                // when nothing is placed yet.
                if (out.empty())
                    if (auto ok = place(id, 0, y, w, h); !ok) return std::unexpected(std::move(ok.error()));
                break;
            }
            return out;
        }
        case LayoutStrategy::LeftToRightTB: {
            double x = 0, y = 0, row = 0;
            for (const FormNodeId id : list) {
                const auto [w, h] = lr_tb_child_extent(id, available_width);
                if (x > 0 && x + w > available_width) {
                    y += row;
                    row = 0;
                    x = 0;
                }
                if (auto ok = place(id, x, y, w, h); !ok) return std::unexpected(std::move(ok.error()));
                row = std::max(row, h);
                x += w;
            }
            return out;
        }
        case LayoutStrategy::RightToLeftTB: {
            double cursor = available_width, y = 0, row = 0;
            for (const FormNodeId id : list) {
                const auto [w, h] = compute_extent_with_available_and_override(id, std::nullopt, nullptr);
                if (cursor < w && cursor < available_width) {
                    y += row;
                    row = 0;
                    cursor = available_width;
                }
                cursor -= w;
                if (auto ok = place(id, cursor, y, w, h); !ok) return std::unexpected(std::move(ok.error()));
                row = std::max(row, h);
            }
            return out;
        }
        case LayoutStrategy::Table: {
            std::size_t count = 0;
            for (const FormNodeId id : list) count = std::max(count, form_->nodes[id].children.size());
            if (list.empty() || count == 0) return out;
            const std::vector<double> widths(count, available_width / static_cast<double>(count));
            return place_table_rows(list, widths, available_width);
        }
        case LayoutStrategy::Row: {
            double x = 0;
            for (const FormNodeId id : list) {
                const auto [w, h] = compute_extent_with_available_and_override(id, std::nullopt, nullptr);
                if (auto ok = place(id, x, 0, w, h); !ok) return std::unexpected(std::move(ok.error()));
                x += w;
                if (x > available_width) break;
            }
            return out;
        }
    }
    return out;
}

bool LayoutEngine::is_table_row(FormNodeId id) const {
    return id < form_->size() && form_->nodes[id].layout == LayoutStrategy::Row &&
           !std::holds_alternative<node_type::Field>(form_->nodes[id].node_type) &&
           !std::holds_alternative<node_type::Draw>(form_->nodes[id].node_type);
}

double LayoutEngine::inner_width(FormNodeId id, double outer) const {
    const auto& box = form_->nodes[id].box_model;
    const double wi = box.width.value_or(box.max_width) - (box.margin_left + box.margin_right) - 2 * box.border_width -
                      caption_reserve(box, true);
    return std::min(outer, std::max(wi, 0.0));
}

// ---- Tables.

std::vector<double> LayoutEngine::resolve_column_widths_with_override(FormNodeId table,
                                                                      const std::vector<FormNodeId>* override_rows,
                                                                      double available_width) const {
    const std::vector<FormNodeId>& rows = override_rows ? *override_rows : form_->nodes[table].children;
    std::uint64_t n = 0;
    for (const FormNodeId r : rows) {
        if (!is_table_row(r)) continue;
        std::uint64_t sum = 0;
        for (const FormNodeId c : form_->nodes[r].children)
            if (c < form_->size()) sum += span_columns(form_->nodes[c].col_span);
        n = std::max(n, sum);
    }
    // The template's columnWidths name the columns' widths (and their
    // number, when the rows have fewer cells); a column they leave out, or
    // one given as -1, is measured from its cells as without them.
    const auto& listed = form_->nodes[table].column_widths;
    if (listed) n = std::max<std::uint64_t>(n, listed->size());
    // A span is the template's number: one colSpan of two billion must not
    // make a table of two billion columns.
    std::vector<double> widths(std::min<std::uint64_t>(n, MAX_TABLE_COLUMNS), 0.0);
    for (const FormNodeId r : rows) {
        if (!is_table_row(r)) continue;
        std::uint64_t start = 0;
        for (const FormNodeId c : form_->nodes[r].children) {
            if (c >= form_->size()) continue;
            const std::uint32_t span = form_->nodes[c].col_span;
            const bool given = listed && start < listed->size() && (*listed)[start] >= 0;
            if (span == 1 && start < widths.size() && !given)
                take_max(widths[start], compute_extent_with_available_and_override(c, std::nullopt, nullptr).first);
            start += span_columns(span);
        }
    }
    if (listed) {
        // Given widths are kept as the author set them. The columns given as
        // -1 share what the others leave of the width offered, and are never
        // narrower than their cells; without a width to share (a table
        // measured for its natural size) they are as wide as their cells.
        double fixed = 0;
        std::size_t rest = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i < listed->size() && (*listed)[i] >= 0)
                widths[i] = (*listed)[i];
            else if (i < listed->size())
                ++rest;
            if (i >= listed->size() || (*listed)[i] >= 0) fixed += widths[i];
        }
        const bool shareable = std::isfinite(available_width) && available_width < std::numeric_limits<double>::max();
        if (rest > 0 && shareable) {
            const double share = std::max(available_width - fixed, 0.0) / static_cast<double>(rest);
            for (std::size_t i = 0; i < listed->size() && i < widths.size(); ++i)
                if ((*listed)[i] < 0) take_max(widths[i], share);
        }
        return widths;
    }
    double sum = 0;
    for (const double w : widths) sum += w;
    if (sum > 0 && sum > available_width)
        for (double& w : widths) w *= available_width / sum;
    return widths;
}

std::expected<std::vector<LayoutNode>, LayoutError> LayoutEngine::layout_table_rows(const std::vector<FormNodeId>& rows,
                                                                                    const std::vector<double>& widths,
                                                                                    double available_width) const {
    return place_table_rows(expand_occur(rows), widths, available_width);
}

std::expected<std::vector<LayoutNode>, LayoutError> LayoutEngine::place_table_rows(const std::vector<FormNodeId>& rows,
                                                                                   const std::vector<double>& widths,
                                                                                   double available_width) const {
    std::vector<LayoutNode> out;
    const std::uint64_t n = widths.size();
    double y = 0;
    for (const FormNodeId r : rows) {
        if (!is_table_row(r)) {
            // A child that is no row (a heading group, a lone field) keeps
            // its own layout across the table's width, outside the columns.
            const auto [w, h] = compute_extent_with_available_and_override(r, available_width, nullptr);
            auto whole = layout_single_node_with_extent(r, form_->nodes[r], nullptr, 0, y, w, h);
            if (!whole) return std::unexpected(std::move(whole.error()));
            out.push_back(std::move(*whole));
            if (!std::isnan(h)) y += h;
            continue;
        }
        const std::vector<FormNodeId> cells = expand_occur(form_->nodes[r].children);
        double h = 0, x = 0;
        std::uint64_t c = 0;
        std::vector<LayoutNode> kept;
        if (!cells.empty() && n > 0)
            for (const FormNodeId cell : cells) {
                const std::uint32_t span = form_->nodes[cell].col_span;
                double w = 0;
                std::uint64_t step;
                if (span == SPAN_TO_LAST) {
                    for (std::uint64_t i = c; i < n; ++i) w += widths[i];
                    step = n - c;
                } else {
                    step = span_columns(span);
                    for (std::uint64_t i = c; i < c + std::min(step, n - c); ++i) w += widths[i];
                }
                const double ch = compute_extent_with_available_and_override(cell, w, nullptr).second;
                auto placed = layout_single_node_with_extent(cell, form_->nodes[cell], nullptr, x, 0, w, ch);
                if (!placed) return std::unexpected(std::move(placed.error()));
                take_max(h, ch);
                kept.push_back(std::move(*placed));
                c += step;
                x += w;
                if (c >= n) break;
            }
        for (auto& k : kept) k.height = h;
        if (!take_box()) return std::unexpected(budget_error());
        const auto& meta = form_->metas[r];
        LayoutNode row;
        row.style = shared_style(r);
        row.name = form_->nodes[r].name;
        row.children = std::move(kept);
        row.display_items = meta.display_items;
        row.save_items = meta.save_items;
        row.form_node = r;
        row.x = 0;
        row.y = y;
        row.width = available_width;
        row.height = h;
        out.push_back(std::move(row));
        y += h;
    }
    return out;
}

}  // namespace xfa_layout_engine::layout
