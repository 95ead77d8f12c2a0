#include "xfa_layout_engine/layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include "folivane_support/text.hpp"

namespace xfa_layout_engine::layout {

namespace node_type = form::node_type;
using form::Presence;

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal float as the number grammar of the templates has it: an optional
// sign, digits with a fraction and exponent, or the words for infinity and
// not-a-number; the whole text.
std::optional<double> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity")) {
        const double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (iequals_ascii(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Digits, '.', 'e' and a sign after it only: no "nan(...)", no hexadecimal.
    for (char c : body)
        if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as a correctly rounded read gives.
        const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                          body.substr(body.find_first_of("eE") + 1).starts_with('-');
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The shortest digits that read back to the number, in fixed notation
// ("2.5", "1000", "-0"); "inf", "-inf" and "NaN" for the others.
std::string plain_number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

bool is_leaf_kind(const form::FormNodeType& t) { return form::is_leaf(t); }

bool is_expandable_container(const form::FormNodeType& t) {
    return std::holds_alternative<node_type::Subform>(t) || std::holds_alternative<node_type::Area>(t) ||
           std::holds_alternative<node_type::ExclGroup>(t);
}

// A layout may repeat a node as often as its occur says; a count from the
// template beyond this is cut, so one attribute cannot make billions of boxes.
constexpr std::uint64_t MAX_EXPANDED_INSTANCES = 10'000;

}  // namespace

// ---- Errors.

std::string LayoutError::display() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NoMatchingPageArea>)
                return "No matching page area for layout state";
            else if constexpr (std::is_same_v<T, ContentAreaOverflow>)
                return "Content area overflow: cannot place content";
            else if constexpr (std::is_same_v<T, InvalidMeasurement>)
                return "Invalid measurement: " + e.text;
            else
                return "Layout error: " + e.text;
        },
        value_);
}

std::string LayoutError::debug_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NoMatchingPageArea>)
                return "NoMatchingPageArea";
            else if constexpr (std::is_same_v<T, ContentAreaOverflow>)
                return "ContentAreaOverflow";
            else if constexpr (std::is_same_v<T, InvalidMeasurement>)
                return "InvalidMeasurement(" + folivane_support::text::debug_quoted(e.text) + ")";
            else
                return "General(" + folivane_support::text::debug_quoted(e.text) + ")";
        },
        value_);
}

// ---- Free functions.

bool switch_value(const char* text) {
    if (!text) return true;
    const std::string_view raw(text);
    if (!folivane_support::text::is_valid_utf8(raw)) return true;
    const auto v = folivane_support::text::trim_unicode_ws(raw);
    return !(v.empty() || v == "0" || iequals_ascii(v, "off") || iequals_ascii(v, "false"));
}

std::string resolve_display_value(std::string_view value, const FormNodeMeta& meta) {
    if (value.empty()) return {};
    switch (meta.ui_kind) {
        case 4: {
            const auto it = std::find(meta.save_items.begin(), meta.save_items.end(), value);
            const auto i = static_cast<std::size_t>(it - meta.save_items.begin());
            if (it != meta.save_items.end() && i < meta.display_items.size()) return meta.display_items[i];
            return std::string(value);
        }
        case 6: {
            if (value.size() < 10) return std::string(value);
            const std::string_view d = value.substr(0, 10);
            const bool shape = is_digit(d[0]) && is_digit(d[1]) && is_digit(d[2]) && is_digit(d[3]) && d[4] == '-' &&
                               is_digit(d[5]) && is_digit(d[6]) && d[7] == '-' && is_digit(d[8]) && is_digit(d[9]);
            return shape ? std::string(d) : std::string(value);
        }
        case 7: {
            const auto v = parse_number(value);
            return v ? plain_number(*v) : std::string(value);
        }
        default:
            return std::string(value);
    }
}

bool has_visible_content(const LayoutNode& node) {
    std::vector<const LayoutNode*> stack{&node};
    while (!stack.empty()) {
        const LayoutNode* n = stack.back();
        stack.pop_back();
        if (!std::holds_alternative<ContentNone>(n->content)) return true;
        for (const auto& c : n->children) stack.push_back(&c);
    }
    return false;
}

bool has_field_descendants(const FormTree& tree, FormNodeId id) {
    std::vector<FormNodeId> stack{id};
    std::unordered_set<FormNodeId> seen;
    while (!stack.empty()) {
        const FormNodeId n = stack.back();
        stack.pop_back();
        if (n >= tree.size() || !seen.insert(n).second) continue;
        const auto& type = tree.nodes[n].node_type;
        if (is_leaf_kind(type)) return true;
        if (form::is_container(type))
            for (const FormNodeId c : tree.nodes[n].children) stack.push_back(c);
    }
    return false;
}

// ---- Engine.

LayoutEngine::LayoutEngine(const FormTree& form) : form_(&form), parents_(form.size(), form.size()) {
    overflow_static_body_continuation_ = switch_value(std::getenv("XFA_OVERFLOW_STATIC_BODY_CONTINUATION"));
    tiny_positioned_page_coalesce_ = switch_value(std::getenv("XFA_TINY_POSITIONED_PAGE_COALESCE"));
    continuation_runtime_instantiated_keep_ = switch_value(std::getenv("XFA_CONTINUATION_RUNTIME_INSTANTIATED_KEEP"));
    for (FormNodeId id = 0; id < form.size(); ++id)
        for (const FormNodeId c : form.nodes[id].children)
            // A node listed by two parents (a hostile or script-grown tree)
            // belongs to the first in index order, as a scan would find it.
            if (c < form.size() && parents_[c] == form.size()) parents_[c] = id;
    reset_budgets();
}

void LayoutEngine::reset_budgets() const {
    const std::uint64_t nodes = form_->size();
    boxes_left_ = MAX_LAYOUT_BOXES_BASE + MAX_LAYOUT_BOXES_PER_NODE * nodes;
    steps_left_ = MAX_LAYOUT_STEPS_BASE + MAX_LAYOUT_STEPS_PER_NODE * nodes;
    spent_ = Budget::None;
}

bool LayoutEngine::take_box() const {
    if (spent_ != Budget::None) return false;
    if (boxes_left_ == 0) {
        spent_ = Budget::Boxes;
        return false;
    }
    --boxes_left_;
    return true;
}

bool LayoutEngine::take_step() const {
    if (spent_ != Budget::None) return false;
    if (steps_left_ == 0) {
        spent_ = Budget::Steps;
        return false;
    }
    --steps_left_;
    return true;
}

LayoutError LayoutEngine::budget_error() const {
    const std::uint64_t nodes = form_->size();
    if (spent_ == Budget::Boxes)
        return LayoutError(General{fmt::format("form too large to lay out: more than {} boxes",
                                               MAX_LAYOUT_BOXES_BASE + MAX_LAYOUT_BOXES_PER_NODE * nodes)});
    return LayoutError(General{fmt::format("form too large to lay out: more than {} measuring steps",
                                           MAX_LAYOUT_STEPS_BASE + MAX_LAYOUT_STEPS_PER_NODE * nodes)});
}

namespace {

// Mixes the parts of a style that tell styles apart most often; equal
// styles always share a digest, and different ones that collide are told
// apart by comparing them whole.
std::uint64_t layout_style_digest(const FormNodeStyle& s) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    const auto mix_number = [&](const std::optional<double>& v) {
        if (!v) return mix(0x9e3779b97f4a7c15ull);
        // +0 and -0 are equal styles, so they must share a digest.
        const double d = *v == 0 ? 0.0 : *v;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        mix(bits);
    };
    const auto mix_text = [&](const std::optional<std::string>& v) {
        mix(v ? std::hash<std::string>{}(*v) : 0x7f4a7c159e3779b9ull);
    };
    mix_number(s.font_size);
    mix_number(s.border_thickness);
    mix_number(s.inset_top);
    mix_number(s.inset_left);
    mix_number(s.caption_reserve);
    mix_text(s.typeface);
    mix_text(s.caption_text);
    mix_text(s.check_on_value);
    mix_text(s.font_weight);
    mix(s.rich_text ? s.rich_text->size() + 1 : 0);
    mix(s.fill_color
            ? (std::uint64_t{s.fill_color->r} << 16 | std::uint64_t{s.fill_color->g} << 8 | s.fill_color->b) + 1
            : 0);
    mix(static_cast<std::uint64_t>(s.edge_visible[0]) | static_cast<std::uint64_t>(s.edge_visible[1]) << 1 |
        static_cast<std::uint64_t>(s.edge_visible[2]) << 2 | static_cast<std::uint64_t>(s.edge_visible[3]) << 3);
    return h;
}

// Styles compared before a new copy is made regardless: keeps a form of
// many different styles that share a digest from comparing each against all.
constexpr std::size_t LAYOUT_STYLE_BUCKET_CAP = 8;

}  // namespace

LayoutStyle LayoutEngine::shared_style(FormNodeId id) const {
    if (id >= form_->metas.size()) return {};
    const LayoutStyle& own = form_->metas[id].style;
    if (own.is_default()) return {};
    // The nodes of one template element share one form style, so it is
    // looked up by its address first and compared by value only once.
    auto [known, fresh] = styles_by_source_.try_emplace(&own.get());
    if (!fresh) return known->second.second;
    known->second.first = own;
    const FormNodeStyle& style = own.get();
    LayoutStyle made;
    if (!(style == LayoutStyle::default_style())) {
        auto& bucket = styles_by_digest_[layout_style_digest(style)];
        for (const auto& candidate : bucket)
            if (candidate.get() == style) {
                made = candidate;
                break;
            }
        if (made.is_default()) {
            made = own;
            if (bucket.size() < LAYOUT_STYLE_BUCKET_CAP) bucket.push_back(made);
        }
    }
    known->second.second = made;
    return made;
}

std::optional<FormNodeId> LayoutEngine::parent_of(FormNodeId id) const {
    if (id >= parents_.size() || parents_[id] >= form_->size()) return std::nullopt;
    return parents_[id];
}

std::size_t LayoutEngine::nesting_depth(FormNodeId root) const {
    // Depth first with the path marked: a node met again on its own path is
    // a cycle, which counts as endless nesting. A node listed by several
    // parents (a hostile or script-grown tree) is walked once: the levels
    // below it are kept, so a shared subtree costs one walk, not one per
    // path to it (which grows exponentially with the sharing).
    const FormTree& tree = *form_;
    if (root >= tree.size()) return 0;
    constexpr std::uint8_t ON_PATH = 1, DONE = 2;
    std::vector<std::uint8_t> state(tree.size(), 0);
    // The levels from a finished node down to its deepest leaf, itself included.
    std::vector<std::uint32_t> below(tree.size(), 0);
    std::vector<std::pair<FormNodeId, std::size_t>> stack{{root, 0}};
    state[root] = ON_PATH;
    below[root] = 1;
    while (!stack.empty()) {
        auto& [id, next] = stack.back();
        const auto& kids = tree.nodes[id].children;
        if (next == kids.size()) {
            const FormNodeId done = id;
            state[done] = DONE;
            stack.pop_back();
            if (!stack.empty()) {
                auto& up = below[stack.back().first];
                up = std::max(up, below[done] + 1);
                if (up > MAX_NESTING) return up;
            }
            continue;
        }
        const FormNodeId c = kids[next++];
        if (c >= tree.size()) continue;
        if (state[c] == ON_PATH) return std::numeric_limits<std::size_t>::max();
        if (state[c] == DONE) {
            auto& up = below[id];
            up = std::max(up, below[c] + 1);
            if (up > MAX_NESTING) return up;
            continue;
        }
        state[c] = ON_PATH;
        below[c] = 1;
        stack.emplace_back(c, 0);
        if (stack.size() > MAX_NESTING) return stack.size();
    }
    return below[root];
}

// ---- Content predicates.

bool LayoutEngine::is_excluded(FormNodeId id) const {
    const auto& meta = form_->metas[id];
    if (meta.presence != Presence::Visible) return true;
    const auto& h = form_->nodes[id].box_model.height;
    // A short node that starts a new content area is left out only when it
    // holds nothing to show or fill: a spacer. The merger marks the first
    // child after a content-area break too, so a field, draw or image there
    // (with its data) would otherwise vanish from the pages and the
    // flattened output.
    return meta.content_area_break && h && *h < 50 && !has_field_descendants(*form_, id);
}

std::uint64_t LayoutEngine::occurrences(FormNodeId id) const {
    if (id >= form_->size()) return 0;
    if (occurrences_.size() < form_->size()) occurrences_.resize(form_->size(), 0);
    if (const std::uint64_t known = occurrences_[id]) return known - 1;
    const std::uint64_t n = count_occurrences(id);
    // A count from a search cut short by the spent budget is not kept.
    static_assert(MAX_EXPANDED_INSTANCES < UINT16_MAX);
    if (spent_ == Budget::None) occurrences_[id] = static_cast<std::uint16_t>(n + 1);
    return n;
}

std::uint64_t LayoutEngine::count_occurrences(FormNodeId id) const {
    if (is_excluded(id)) return 0;
    const FormNode& node = form_->nodes[id];
    const auto& o = node.occur;
    std::uint64_t n = o.initial;
    if ((!o.max || *o.max >= 2) && o.initial > o.min) {
        bool blank_counts = is_leaf_kind(node.node_type);
        if (form::is_container(node.node_type))
            blank_counts = std::any_of(node.children.begin(), node.children.end(),
                                       [&](FormNodeId c) { return has_field_descendants(*form_, c); });
        if (blank_counts && subtree_is_blank(id)) n = o.min;
    }
    if (n == 0 && is_expandable_container(node.node_type) &&
        std::any_of(node.children.begin(), node.children.end(),
                    [&](FormNodeId c) { return has_field_descendants(*form_, c); }))
        n = 1;
    return std::min(n, MAX_EXPANDED_INSTANCES);
}

std::vector<FormNodeId> LayoutEngine::expand_occur(const std::vector<FormNodeId>& ids) const {
    std::vector<FormNodeId> out;
    out.reserve(ids.size());
    for (const FormNodeId id : ids) {
        const std::uint64_t n = occurrences(id);
        // Nearly every child stands once; the counted insert costs several
        // times a push for it, and this runs for every container laid out.
        if (n == 1)
            out.push_back(id);
        else
            out.insert(out.end(), n, id);
    }
    return out;
}

const std::vector<FormNodeId>& LayoutEngine::expanded(const std::vector<FormNodeId>& ids,
                                                      std::vector<FormNodeId>& scratch) const {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint64_t n = occurrences(ids[i]);
        if (n == 1) continue;
        // The first child that is left out or repeated: from here on the
        // list is a new one.
        scratch.clear();
        scratch.reserve(ids.size());
        scratch.insert(scratch.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i));
        scratch.insert(scratch.end(), n, ids[i]);
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            const std::uint64_t m = occurrences(ids[j]);
            if (m == 1)
                scratch.push_back(ids[j]);
            else
                scratch.insert(scratch.end(), m, ids[j]);
        }
        return scratch;
    }
    return ids;
}

// The answers of the three searches below for each node, once known: the
// pagination asks them of every entry of its queue, for each page area, and
// the entries are often instances of one node. Two bits per answer: known,
// and its value. The search for data-backed content is kept only when asked
// without overrides, with the inherited flag off or on.
namespace {
constexpr unsigned ANSWER_BLANK = 0, ANSWER_VISIBLE = 2, ANSWER_DATA = 4, ANSWER_DATA_INHERITED = 6;
}  // namespace

template <class Search>
bool LayoutEngine::remembered(FormNodeId id, unsigned slot, Search&& search) const {
    if (id >= form_->size()) return search();
    if (answers_.size() < form_->size()) answers_.resize(form_->size(), 0);
    if (const std::uint8_t a = answers_[id]; a >> slot & 1) return (a >> (slot + 1) & 1) != 0;
    const bool answer = search();
    // An answer cut short by the spent budget is not kept (the layout fails).
    if (spent_ == Budget::None)
        answers_[id] =
            static_cast<std::uint8_t>(answers_[id] | 1u << slot | static_cast<unsigned>(answer) << (slot + 1));
    return answer;
}

bool LayoutEngine::subtree_is_blank(FormNodeId id) const {
    return remembered(id, ANSWER_BLANK, [&] { return search_blank(id); });
}

bool LayoutEngine::search_blank(FormNodeId id) const {
    std::vector<FormNodeId> stack{id};
    std::unordered_set<FormNodeId> seen;
    while (!stack.empty()) {
        const FormNodeId n = stack.back();
        stack.pop_back();
        if (n >= form_->size() || !seen.insert(n).second) continue;
        if (!take_step()) return true;
        const FormNode& node = form_->nodes[n];
        const auto& t = node.node_type;
        if (form::is_structural(t)) continue;
        if (const auto* f = std::get_if<node_type::Field>(&t)) {
            if (!f->value.empty()) return false;
        } else if (const auto* d = std::get_if<node_type::Draw>(&t)) {
            const auto* text = std::get_if<form::DrawText>(&d->content);
            if (!text || !text->text.empty()) return false;
        } else if (const auto* i = std::get_if<node_type::Image>(&t)) {
            if (!i->href.empty()) return false;
        } else {
            for (const FormNodeId c : node.children) stack.push_back(c);
        }
    }
    return true;
}

bool LayoutEngine::subtree_has_visible_body_content(FormNodeId id) const {
    return remembered(id, ANSWER_VISIBLE, [&] { return search_visible_body_content(id); });
}

bool LayoutEngine::search_visible_body_content(FormNodeId id) const {
    std::vector<FormNodeId> stack{id};
    std::unordered_set<FormNodeId> seen;
    while (!stack.empty()) {
        const FormNodeId n = stack.back();
        stack.pop_back();
        if (n >= form_->size() || !seen.insert(n).second || is_excluded(n)) continue;
        if (!take_step()) return false;
        const FormNode& node = form_->nodes[n];
        if (is_leaf_kind(node.node_type)) return true;
        if (std::holds_alternative<node_type::Root>(node.node_type) || form::is_container(node.node_type))
            for (const FormNodeId c : expand_occur(node.children)) stack.push_back(c);
    }
    return false;
}

bool LayoutEngine::subtree_has_data_backed_body_content(
    FormNodeId id, const std::vector<FormNodeId>* override_children,
    const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested, bool inherited) const {
    if (override_children || nested) return search_data_backed_body_content(id, override_children, nested, inherited);
    return remembered(id, inherited ? ANSWER_DATA_INHERITED : ANSWER_DATA,
                      [&] { return search_data_backed_body_content(id, nullptr, nullptr, inherited); });
}

bool LayoutEngine::search_data_backed_body_content(
    FormNodeId id, const std::vector<FormNodeId>* override_children,
    const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested, bool inherited) const {
    struct Ask {
        FormNodeId id;
        const std::vector<FormNodeId>* override_children;
        bool inherited;
    };
    std::vector<Ask> stack{{id, override_children, inherited}};
    // Below the node asked, a child's override is the one the nested list
    // pairs with its id, so the answer for a child depends on its id and
    // its inherited flag alone: each pair is asked once, however many
    // instances (or, in a tree whose nodes several parents list, paths)
    // lead to it. Without this the search walked every instance.
    std::unordered_set<std::uint64_t> asked;
    bool first = true;
    while (!stack.empty()) {
        const Ask a = stack.back();
        stack.pop_back();
        if (a.id >= form_->size() || is_excluded(a.id)) continue;
        if (!first && !asked.insert(std::uint64_t{a.id} << 1 | static_cast<std::uint64_t>(a.inherited)).second)
            continue;
        first = false;
        if (!take_step()) return false;
        const FormNode& node = form_->nodes[a.id];
        const auto& meta = form_->metas[a.id];
        const bool flag = a.inherited || (meta.bind_ref && !meta.bind_none);
        if (!std::holds_alternative<node_type::Root>(node.node_type) && !form::is_container(node.node_type)) {
            const auto* f = std::get_if<node_type::Field>(&node.node_type);
            if (f && flag && !folivane_support::text::trim_unicode_ws(f->value).empty()) return true;
            continue;
        }
        const std::vector<FormNodeId> children =
            a.override_children ? *a.override_children : expand_occur(node.children);
        // Children pushed in reverse so they are asked in order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const std::vector<FormNodeId>* own = nullptr;
            if (nested)
                for (const auto& [nid, list] : *nested)
                    if (nid == *it) {
                        own = &list;
                        break;
                    }
            stack.push_back({*it, own, flag});
        }
    }
    return false;
}

Turn node_turn(double x, double y, double w, double h, std::uint16_t degrees, std::uint8_t anchor_type) {
    // Exact quarter turns: no rounding noise in the boxes they move.
    static constexpr double COS[] = {1, 0, -1, 0}, SIN[] = {0, 1, 0, -1};
    const std::size_t q = (degrees / 90) % 4;
    if (q == 0) return {};
    static constexpr double F[] = {0, 0.5, 1};
    const double px = x + (anchor_type < 9 ? F[anchor_type % 3] : 0) * w;
    const double py = y + (anchor_type < 9 ? F[anchor_type / 3] : 0) * h;
    // Counter-clockwise on a page whose y runs downwards.
    const double cs = COS[q], sn = SIN[q];
    return {cs, -sn, sn, cs, px - cs * px - sn * py, py + sn * px - cs * py};
}

}  // namespace xfa_layout_engine::layout
