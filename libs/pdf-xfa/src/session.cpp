// Opening an XFA session and listing its fillable fields.
#include "pdf_xfa/session.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <span>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_support/huge_pages.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/flatten.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "pdf_xfa/text.hpp"
#include "xfa_layout_engine/text.hpp"

namespace pdf_xfa::session {

namespace {

constexpr std::string_view SESSION_LOG_TARGET = "pdf_xfa::session";
constexpr std::size_t SESSION_LOAD_LIMIT = 268'435'456;

namespace node_type = xfa_layout_engine::form::node_type;
namespace xml = folivane_support::xml;
using xfa_layout_engine::form::FormNode;
using xfa_layout_engine::form::Presence;

class SessionStepClock {
public:
    explicit SessionStepClock(OpenTimings* timings) : timings_(timings), start_(std::chrono::steady_clock::now()) {}
    // Charges the time since the last lap to `slot`.
    void lap(std::uint64_t OpenTimings::*slot) {
        const auto now = std::chrono::steady_clock::now();
        if (timings_)
            timings_->*slot +=
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count());
        start_ = now;
    }

private:
    OpenTimings* timings_;
    std::chrono::steady_clock::time_point start_;
};

std::uint8_t session_access_level(std::string_view text) {
    const auto t = text::trim_unicode_ws(text);
    if (t == "readOnly") return 1;
    if (t == "protected") return 2;
    if (t == "nonInteractive") return 3;
    return 0;
}

bool session_is_subform_like(const FormNode& n) {
    return std::holds_alternative<node_type::Subform>(n.node_type) ||
           std::holds_alternative<node_type::Area>(n.node_type);
}

bool session_access_kind_fits(const FormNode& n, std::string_view tag) {
    if (tag == "field")
        return std::holds_alternative<node_type::Field>(n.node_type) ||
               std::holds_alternative<node_type::ExclGroup>(n.node_type);
    if (tag == "exclGroup") return std::holds_alternative<node_type::ExclGroup>(n.node_type);
    return session_is_subform_like(n);
}

void session_walk_access(FormTree& tree, FormNodeId node, const xml::Node& element) {
    if (const auto access = element.attribute("access")) tree.metas[node].access = session_access_level(*access);
    const std::vector<FormNodeId> children = tree.nodes[node].children;
    std::vector<bool> matched(children.size(), false);
    for (const auto& child : element.child_elements()) {
        const auto tag = child.local_name();
        if (tag != "field" && tag != "exclGroup" && tag != "subform") continue;
        const auto name = child.attribute("name");
        if (!name || name->empty()) continue;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto id = children[i];
            if (matched[i] || id >= tree.nodes.size()) continue;
            const auto& n = tree.nodes[id];
            if (!session_access_kind_fits(n, tag) || n.name != *name) continue;
            matched[i] = true;
            session_walk_access(tree, id, child);
            break;
        }
    }
}

// The page box an upright rectangle covers under a turn (the rectangle
// itself without one).
XfaRect turned_box(const xfa_layout_engine::layout::Turn& turn, const XfaRect& r) {
    if (turn.is_identity()) return r;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& [cx, cy] : {std::pair{r.x, r.y}, std::pair{r.x + r.width, r.y}, std::pair{r.x, r.y + r.height},
                                 std::pair{r.x + r.width, r.y + r.height}}) {
        const auto [px, py] = turn.apply(cx, cy);
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
    return XfaRect{x0, y0, x1 - x0, y1 - y0};
}

// The part of a field's box its value takes, as the page is painted: inside
// the margins, beside or below the caption. A control laid over the value
// leaves the caption in view.
XfaRect session_value_area(const FormNode& fn, const XfaRect& box) {
    using xfa_layout_engine::types::CaptionPlacement;
    const auto& model = fn.box_model;
    double x = box.x + model.margin_left, y = box.y + model.margin_top;
    double w = std::max(box.width - model.margin_left - model.margin_right, 0.0);
    double h = std::max(box.height - model.margin_top - model.margin_bottom, 0.0);
    if (model.caption && !model.caption->text.empty()) {
        const auto& caption = *model.caption;
        auto metrics = fn.font;
        metrics.size = caption.font_size.value_or(fn.font.size > 0 ? fn.font.size : 10.0);
        if (caption.placement == CaptionPlacement::Top || caption.placement == CaptionPlacement::Bottom) {
            const auto lines = xfa_layout_engine::text::wrap_text(caption.text, metrics, false, w, 0, 0).lines;
            const double reserve =
                std::min(caption.reserve.value_or(metrics.line_height() * static_cast<double>(lines.size())), h);
            if (caption.placement == CaptionPlacement::Top) y += reserve;
            h = std::max(h - reserve, 0.0);
        } else {
            const double widest = xfa_layout_engine::text::measure_text(caption.text, metrics).first;
            const double reserve = std::min(caption.reserve.value_or(widest + metrics.size * 0.3), w);
            if (caption.placement != CaptionPlacement::Right) x += reserve;
            w = std::max(w - reserve, 0.0);
        }
    }
    return XfaRect{x, y, w, h};
}

XfaFieldType session_field_type(std::uint8_t ui_kind) {
    // A round check button outside an exclusion group is a check box on its
    // own: as a radio group without options no value could ever be set.
    if (ui_kind == static_cast<std::uint8_t>(XfaFieldType::RadioGroup)) return XfaFieldType::Checkbox;
    return static_cast<XfaFieldType>(ui_kind);
}

}  // namespace

std::string_view field_type_name(XfaFieldType type) {
    switch (type) {
        case XfaFieldType::Text:
            return "Text";
        case XfaFieldType::Checkbox:
            return "Checkbox";
        case XfaFieldType::RadioGroup:
            return "RadioGroup";
        case XfaFieldType::Button:
            return "Button";
        case XfaFieldType::Dropdown:
            return "Dropdown";
        case XfaFieldType::Signature:
            return "Signature";
        case XfaFieldType::DateTime:
            return "DateTime";
        case XfaFieldType::Numeric:
            return "Numeric";
        case XfaFieldType::Password:
            return "Password";
        case XfaFieldType::Image:
            return "Image";
        case XfaFieldType::Barcode:
            return "Barcode";
    }
    return "Unknown";
}

namespace {

std::size_t decimal_digits(std::size_t value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// Writes the steps joined by ".", each index in brackets ("s[0].a[1]"), or
// only the indexes that are not 0 ("s.a[1]"), into `out`, measured before as
// `length` characters; `digits(i, at)` writes step i's index at `at`.
template <class Digits>
void write_path(std::string& out, const PathSteps& path, std::size_t length, bool every_index, Digits&& digits) {
    out.resize_and_overwrite(length, [&](char* const start, std::size_t) {
        char* at = start;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const auto& [step, index] = path[i];
            if (i != 0) *at++ = '.';
            at = std::copy(step.begin(), step.end(), at);
            if (every_index || index != 0) {
                *at++ = '[';
                at = digits(i, at);
                *at++ = ']';
            }
        }
        return length;
    });
}

// One of a field's two names. Every listed field makes both, so the text is
// measured first and written once in place.
std::string path_text(const PathSteps& path, bool every_index) {
    std::size_t length = path.empty() ? 0 : path.size() - 1;
    for (const auto& [name, index] : path) {
        length += name.size();
        if (every_index || index != 0) length += decimal_digits(index) + 2;
    }
    std::string out;
    write_path(out, path, length, every_index, [&](std::size_t i, char* at) {
        const std::size_t index = path[i].second;
        return std::to_chars(at, at + decimal_digits(index), index).ptr;
    });
    return out;
}

// Both names of a listed field ("s.a[1]" and "s[0].a[1]") in one pass: each
// index is turned into digits once, for the two.
void path_texts(const PathSteps& path, std::string& name, std::string& som_path) {
    constexpr std::size_t MAX_STEPS = 16;
    if (path.size() > MAX_STEPS) {
        name = path_text(path, false);
        som_path = path_text(path, true);
        return;
    }
    std::array<std::array<char, 20>, MAX_STEPS> digits;
    std::array<std::size_t, MAX_STEPS> digit_count;
    std::size_t name_length = path.empty() ? 0 : path.size() - 1, som_length = name_length;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& [step, index] = path[i];
        digit_count[i] = static_cast<std::size_t>(std::to_chars(digits[i].data(), digits[i].data() + 20, index).ptr -
                                                  digits[i].data());
        name_length += step.size() + (index != 0 ? digit_count[i] + 2 : 0);
        som_length += step.size() + digit_count[i] + 2;
    }
    const auto cached = [&](std::size_t i, char* at) { return std::copy_n(digits[i].data(), digit_count[i], at); };
    write_path(name, path, name_length, false, cached);
    write_path(som_path, path, som_length, true, cached);
}

}  // namespace

std::string segments_to_som_path(const PathSteps& path) { return path_text(path, true); }

std::string segments_to_display_name(const PathSteps& path) { return path_text(path, false); }

void apply_form_dom_access(FormTree& tree, FormNodeId root, std::string_view form_text) {
    if (root >= tree.nodes.size()) return;
    xml::ParseOptions options;
    options.max_nodes = std::numeric_limits<std::size_t>::max();
    auto doc = xml::parse(std::string(form_text), options);
    if (!doc) return;
    const auto top = doc->root_element();
    const std::vector<FormNodeId> children = tree.nodes[root].children;
    for (const auto& element : top.child_elements()) {
        if (element.local_name() != "subform") continue;
        const auto name = element.attribute("name").value_or(std::string_view{});
        for (const auto id : children) {
            if (id >= tree.nodes.size()) continue;
            const auto& n = tree.nodes[id];
            if (!session_is_subform_like(n) || n.name != name) continue;
            session_walk_access(tree, id, element);
            break;
        }
    }
}

bool template_references_images(std::string_view template_text) {
    // Most templates carry no href attribute at all; only those are parsed.
    // The name followed by "=" (white space between allowed) is the test, as
    // the bare word turns up by chance in megabytes of inline Base64.
    bool attribute_like = false;
    for (auto at = template_text.find("href"); at != std::string_view::npos && !attribute_like;
         at = template_text.find("href", at + 4)) {
        auto next = at + 4;
        while (next < template_text.size() && (template_text[next] == ' ' || template_text[next] == '\t' ||
                                               template_text[next] == '\n' || template_text[next] == '\r'))
            ++next;
        attribute_like = next < template_text.size() && template_text[next] == '=';
    }
    if (!attribute_like) return false;
    xml::ParseOptions options;
    options.max_nodes = std::numeric_limits<std::size_t>::max();
    auto doc = xml::parse(std::string(template_text), options);
    // A template that does not parse fails the merge anyway.
    if (!doc) return false;
    for (const auto& node : doc->root().subtree()) {
        if (!node.is_element() || node.local_name() != "image") continue;
        const auto href = node.attribute("href");
        if (!href) continue;
        const auto value = text::trim_unicode_ws(*href);
        if (!value.empty() && !value.starts_with("data:")) return true;
    }
    return false;
}

std::expected<XfaSession, XfaError> XfaSession::open(std::span<const std::uint8_t> bytes, const OpenOptions& options,
                                                     OpenTimings* timings) {
    SessionStepClock clock(timings);
    const std::optional<std::string_view> password =
        options.password.empty() ? std::nullopt : std::optional<std::string_view>(options.password);

    // 1. Packets. The whole XDP text is not kept beside them: the session
    // never reads it, and the largest packet (a template with megabytes of
    // inline images) then takes over its storage instead of a copy.
    auto packets = [&]() -> std::expected<extract::XfaPackets, XfaError> {
        auto pdf = extract::open_pdf(
            pdf_syntax::SharedBytes::from_vector(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), password);
        if (!pdf) return std::unexpected(std::move(pdf.error()));
        clock.lap(&OpenTimings::pdf_open);
        return extract::extract_xfa(*pdf, extract::ExtractOptions{.keep_full_xml = false});
    }();
    if (!packets) return std::unexpected(std::move(packets.error()));
    // 2. Template.
    const auto* template_packet = packets->template_packet();
    if (!template_packet) return std::unexpected(XfaError(error::PacketNotFound{"template"}));
    // A view: the packets stay put until the session takes them at the end,
    // and the merge makes the one copy it needs (a template can hold
    // megabytes of inline images).
    const std::string_view template_text = template_packet->content;
    clock.lap(&OpenTimings::extract);

    // 3. Data.
    auto data = std::make_shared<DataDom>();
    if (auto* datasets = packets->datasets_packet()) {
        std::optional<std::string> repaired;
        auto dom = DataDom::from_xml_repairing(std::string_view(datasets->content), &repaired);
        // The write-back patches the text the data was read from.
        if (repaired) datasets->content = std::move(*repaired);
        if (dom)
            *data = std::move(*dom);
        else
            folivane_support::log::warn(SESSION_LOG_TARGET,
                                        "XfaSession: datasets packet unparseable ({}); starting empty",
                                        dom.error().display());
    }
    clock.lap(&OpenTimings::datasets);

    // 4. Images the template refers to by name. Loading the whole document
    // only pays when some image is not inline.
    flatten::ImageMap images;
    if (template_references_images(template_text)) {
        folivane_objkit::load_options::LoadOptions load;
        if (password) load.password = std::string(*password);
        load.max_document_size = SESSION_LOAD_LIMIT;
        load.max_decompressed_size = SESSION_LOAD_LIMIT;
        if (auto doc = folivane_objkit::document::Document::load_mem_with_options(bytes, load))
            images = flatten::extract_embedded_images(*doc);
        else
            folivane_support::log::debug(SESSION_LOG_TARGET, "XfaSession: no embedded images (document did not load)");
    }
    clock.lap(&OpenTimings::images);

    // 5. Merge.
    merger::MergedForm merged;
    {
        merger::FormMerger form_merger(data);
        form_merger.images = std::move(images);
        std::uint64_t parse_micros = 0;
        form_merger.parse_micros = &parse_micros;
        auto result = std::move(form_merger).merge(std::string(template_text));
        if (timings) {
            timings->template_parse += parse_micros;
            timings->merge -= std::min(timings->merge, parse_micros);
        }
        if (!result)
            return std::unexpected(XfaError(error::ParseFailed{"template merge: " + result.error().display()}));
        merged = std::move(*result);
    }
    clock.lap(&OpenTimings::merge);

    // 6. Scripts, only when the user or the policy allowed them.
    std::uint64_t formcalc_run = 0;
    if (options.run_scripts) {
        js_runtime::null::NullRuntime runtime;
        auto outcome = dynamic::apply_dynamic_scripts_with_runtime(merged.tree, merged.root,
                                                                   dynamic::ScriptExecutionMode::BestEffort, runtime);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        formcalc_run = outcome->formcalc_run;
    }
    clock.lap(&OpenTimings::scripts);

    // 7. The saved form packet: presence, then access.
    if (const auto* form_packet = packets->form_packet()) {
        (void)flatten::apply_form_dom_presence(merged.tree, merged.root, form_packet->content, std::nullopt, true);
        apply_form_dom_access(merged.tree, merged.root, form_packet->content);
    }
    clock.lap(&OpenTimings::form_packet);

    // 8. Fonts.
    const auto fonts = flatten::resolve_template_fonts(template_text, bytes, password);
    flatten::inject_resolved_metrics(merged.tree, fonts);
    clock.lap(&OpenTimings::fonts);

    // 9. Layout.
    auto layout = [&] {
        const xfa_layout_engine::layout::LayoutEngine engine(merged.tree);
        return engine.layout_internal(merged.root, nullptr);
    }();
    if (!layout) return std::unexpected(XfaError(error::LayoutFailed{layout.error().display()}));
    clock.lap(&OpenTimings::layout);

    // 10. The session and its fields.
    XfaSession session;
    session.data_dom_ = std::move(*data);
    session.pdf_bytes_.assign(bytes.begin(), bytes.end());
    session.packets_ = std::move(*packets);
    session.form_tree_ = std::move(merged.tree);
    session.layout_ = std::move(*layout);
    session.root_ = merged.root;
    session.formcalc_run_ = formcalc_run;
    session.scripts_allowed_ = options.run_scripts;
    session.enumerate_fields(session.root_);
    session.baseline_presence_.reserve(session.form_tree_.metas.size());
    for (const auto& meta : session.form_tree_.metas) session.baseline_presence_.push_back(meta.presence);
    clock.lap(&OpenTimings::fields);
    return session;
}

void XfaSession::keep_baseline() const {
    if (baseline_values_) return;
    auto& values = baseline_values_.emplace();
    values.reserve(fields_.size());
    for (const auto& field : fields_) values[field.name] = field.value;
}

const absl::flat_hash_map<std::string, std::string>& XfaSession::baseline_values() const {
    keep_baseline();
    return *baseline_values_;
}

std::optional<std::size_t> XfaSession::field_index(std::string_view key) const {
    if (!field_index_) {
        // Views of the names where they stay: in the finished list.
        auto& index = field_index_.emplace();
        index.reserve(2 * fields_.size());
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            index.try_emplace(fields_[i].name, i);
            index.try_emplace(fields_[i].som_path, i);
        }
    }
    const auto it = field_index_->find(key);
    if (it == field_index_->end()) return std::nullopt;
    return it->second;
}

std::size_t& XfaSession::NameCounts::operator[](std::string_view name) {
    for (auto& [known, count] : few_)
        if (known == name) return count;
    if (few_.size() < FEW) return few_.emplace_back(name, 0).second;
    return many_[name];
}

void XfaSession::walk_enumerate(FormNodeId id, std::uint8_t inherited_access, PathSteps& path,
                                std::vector<NameCounts>& scopes, std::size_t depth, const FieldBoxes& boxes,
                                std::vector<FieldEntry>& out, std::vector<XfaFieldModel>& models) const {
    if (id >= form_tree_.nodes.size()) return;
    const auto& node = form_tree_.nodes[id];
    const auto& meta = form_tree_.metas[id];
    const std::uint8_t access = meta.access.value_or(inherited_access);
    bool pushed = false;
    if (!node.name.empty()) {
        const std::size_t index = scopes[depth][node.name]++;
        path.emplace_back(node.name, index);
        pushed = true;
    }
    if (std::holds_alternative<node_type::ExclGroup>(node.node_type) || meta.is_excl_group) {
        FieldEntry entry;
        for (const auto child : node.children) {
            if (child >= form_tree_.nodes.size()) continue;
            if (!std::holds_alternative<node_type::Field>(form_tree_.nodes[child].node_type)) continue;
            const auto& child_meta = form_tree_.metas[child];
            std::string on = child_meta.on_value                ? *child_meta.on_value
                             : child_meta.style->check_on_value ? *child_meta.style->check_on_value
                                                                : form_tree_.nodes[child].name;
            entry.options.emplace_back(child, std::move(on));
        }
        if (!entry.options.empty()) {
            entry.path = path;
            entry.node = id;
            entry.read_only = access != 0;
            out.push_back(std::move(entry));
            build_model(out.back(), boxes, models.emplace_back());
        }
    } else if (!std::holds_alternative<node_type::Field>(node.node_type)) {
        // A finished scope's map is emptied and used again: a form of
        // thousands of rows would otherwise make and free one map per row.
        if (scopes.size() == depth + 1)
            scopes.emplace_back();
        else
            scopes[depth + 1].clear();
        for (const auto child : node.children)
            walk_enumerate(child, access, path, scopes, depth + 1, boxes, out, models);
    } else {
        FieldEntry& entry = out.emplace_back();
        entry.path = path;
        entry.node = id;
        entry.read_only = access != 0;
        build_model(entry, boxes, models.emplace_back());
    }
    if (pushed) path.pop_back();
}

// Every laid-out field box grouped by form node, each node's boxes in the
// order the pages list them: one array in node order (a counting sort of the
// boxes), so the field list needs no map of small vectors.
struct XfaSession::FieldBoxes {
    // One laid-out field box: its form node, page index and rectangle; a
    // turned one (or one inside a turned container) also the turn that
    // shows its upright box where the page has it.
    struct Box {
        FormNodeId node = 0;
        std::uint32_t page = 0;
        XfaRect rect;
        xfa_layout_engine::layout::Turn turn;
        std::uint16_t rotation = 0;
        std::optional<xfa_layout_engine::form::Color> fill;
    };
    std::vector<Box> boxes;
    // Where each node's boxes start; one entry more than the tree has nodes.
    std::vector<std::size_t> first;

    FieldBoxes(const LayoutDom& layout, const FormTree& tree) : first(tree.nodes.size() + 1, 0) {
        const std::size_t node_count = tree.nodes.size();
        // A form has about one box per node: room for that at once instead
        // of growing through a dozen copies on a large form.
        std::vector<Box> found;
        found.reserve(node_count);
        folivane_support::advise_huge_pages(found.data(), found.capacity() * sizeof(Box));
        for (std::size_t p = 0; p < layout.pages.size(); ++p)
            for (const auto& node : layout.pages[p].nodes)
                collect(tree, node, static_cast<std::uint32_t>(p), found, 0, 0, {}, 0, std::nullopt);
        // Boxes of nodes outside the tree belong to no listed field.
        std::erase_if(found, [&](const Box& b) { return b.node >= node_count; });
        for (const auto& b : found) ++first[b.node + 1];
        for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
        boxes.resize(found.size());
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (const auto& b : found) boxes[next[b.node]++] = b;
    }
    std::span<const Box> of(FormNodeId id) const {
        if (id + 1 >= first.size()) return {};
        return std::span<const Box>(boxes).subspan(first[id], first[id + 1] - first[id]);
    }

    static void collect(const FormTree& tree, const xfa_layout_engine::layout::LayoutNode& node, std::uint32_t page,
                        std::vector<Box>& found, double origin_x, double origin_y,
                        const xfa_layout_engine::layout::Turn& turn, std::uint16_t rotation,
                        std::optional<xfa_layout_engine::form::Color> fill) {
        using namespace xfa_layout_engine::layout;
        const double x = origin_x + node.x;
        const double y = origin_y + node.y;
        Turn own = turn;
        if (const std::uint16_t rotate = node.style->rotate; rotate != 0) {
            const std::uint8_t anchor = node.form_node < tree.metas.size() ? tree.metas[node.form_node].anchor_type : 0;
            own = turn.after(node_turn(x, y, node.width, node.height, rotate, anchor));
            rotation = static_cast<std::uint16_t>((rotation + rotate) % 360);
        }
        bool is_field = std::holds_alternative<ContentField>(node.content);
        if (const auto* wrapped = std::get_if<ContentWrappedText>(&node.content)) is_field = wrapped->is_field;
        // The page paints a node's fill before its children, so a field
        // without one of its own lies on its container's.
        if (node.style->fill_color && node.width > 0 && node.height > 0) fill = node.style->fill_color;
        if (is_field)
            found.push_back(Box{node.form_node, page, XfaRect{x, y, node.width, node.height}, own, rotation, fill});
        for (const auto& child : node.children) collect(tree, child, page, found, x, y, own, rotation, fill);
    }
};

void XfaSession::build_model(const FieldEntry& entry, const FieldBoxes& boxes, XfaFieldModel& model) const {
    const auto& node = form_tree_.nodes[entry.node];
    const auto& meta = form_tree_.metas[entry.node];
    path_texts(entry.path, model.name, model.som_path);
    const auto* field = std::get_if<node_type::Field>(&node.node_type);
    if (!entry.options.empty()) {
        model.field_type = XfaFieldType::RadioGroup;
        for (const auto& [member, on] : entry.options) {
            const auto* member_field = std::get_if<node_type::Field>(&form_tree_.nodes[member].node_type);
            if (model.value.empty() && member_field && !member_field->value.empty() && member_field->value == on)
                model.value = on;
            model.options.push_back(XfaFieldOption{on, on});
        }
    } else {
        model.field_type = session_field_type(meta.ui_kind);
        if (field) model.value = field->value;
        for (std::size_t i = 0; i < meta.display_items.size(); ++i)
            model.options.push_back(XfaFieldOption{
                meta.display_items[i], i < meta.save_items.size() ? meta.save_items[i] : meta.display_items[i]});
    }
    if (meta.style->check_on_value)
        model.on_value = meta.style->check_on_value;
    else if (meta.on_value)
        model.on_value = meta.on_value;
    model.off_value = meta.style->check_off_value;

    // Both boxes of a turned field as the page shows them.
    const auto widget = [&](std::optional<std::string> on, const FieldBoxes::Box& box) {
        const XfaRect value =
            box.node < form_tree_.nodes.size() ? session_value_area(form_tree_.nodes[box.node], box.rect) : box.rect;
        return XfaWidget{std::move(on), box.page, turned_box(box.turn, box.rect), turned_box(box.turn, value),
                         box.rotation,  box.fill};
    };
    for (const auto& box : boxes.of(entry.node)) model.widgets.push_back(widget(std::nullopt, box));
    for (const auto& [member, on] : entry.options)
        for (const auto& box : boxes.of(member)) model.widgets.push_back(widget(on, box));
    // One widget needs no sorting (and the sort's buffer would be one more
    // allocation for every field).
    if (model.widgets.size() > 1)
        std::stable_sort(model.widgets.begin(), model.widgets.end(), [](const XfaWidget& a, const XfaWidget& b) {
            if (a.page != b.page) return a.page < b.page;
            return a.rect.y < b.rect.y;
        });
    if (!model.widgets.empty()) {
        model.page = model.widgets.front().page;
        model.rect = model.widgets.front().rect;
    }

    model.read_only = entry.read_only;
    model.required = meta.required;
    model.multiline = meta.multiline;
    model.multi_select = meta.multi_select;
    model.h_align = form_tree_.nodes[entry.node].font.text_h_align;
    model.hidden = meta.presence != Presence::Visible;
    model.bound_to_data = meta.bound_data_node && data_dom_.node(*meta.bound_data_node) != nullptr;
    model.bind_none = meta.bind_none;
}

void XfaSession::enumerate_fields(FormNodeId root) {
    // The list at open is the baseline: keep it before it is replaced.
    if (!fields_.empty()) keep_baseline();
    const FieldBoxes boxes(layout_, form_tree_);

    std::vector<XfaFieldModel> fields;
    if (root < form_tree_.nodes.size()) {
        // Room for every node at once, more than there are fields: a form
        // of thousands of rows would otherwise move its lists many times
        // over, and counting the fields first would read every node one
        // more time. Room never written is never paged in.
        const std::size_t room = form_tree_.nodes.size();
        entries_.reserve(entries_.size() + room);
        folivane_support::advise_huge_pages(entries_.data(), entries_.capacity() * sizeof(FieldEntry));
        fields.reserve(room);
        folivane_support::advise_huge_pages(fields.data(), fields.capacity() * sizeof(XfaFieldModel));
        PathSteps path;
        std::vector<NameCounts> scopes(1);
        const std::uint8_t inherited = form_tree_.metas[root].access.value_or(0);
        for (const auto child : form_tree_.nodes[root].children)
            walk_enumerate(child, inherited, path, scopes, 0, boxes, entries_, fields);
    }
    fields_ = std::move(fields);
    // The index of the old list views its names: it is made again when
    // first asked for.
    field_index_.reset();
}

}  // namespace pdf_xfa::session
