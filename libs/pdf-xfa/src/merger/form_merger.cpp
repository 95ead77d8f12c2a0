/*
 * Builds the form tree from an XFA template and the data DOM. merge() parses the template, finds
 * how many nodes it needs at least and refuses an oversized form early, then descends through
 * parse_node(), add_children() and expand_container(). The data context travels down as a
 * parameter, while detached_ and field_sibling_index_ are switched on around nested calls and
 * restored after them. Children enter the tree before their parent, and page breaks travel back up
 * as a PendingBreak until a node takes them. Parts read from one template element are cached for
 * its repeated instances.
 */
#include "pdf_xfa/merger/form_merger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>

#include <absl/container/inlined_vector.h>

#include "folivane_support/base64.hpp"
#include "folivane_support/huge_pages.hpp"
#include "folivane_support/log.hpp"
#include "pdf_xfa/debug_form.hpp"
#include "pdf_xfa/merger/bmp.hpp"
#include "pdf_xfa/merger/node_meta.hpp"
#include "pdf_xfa/merger/node_style.hpp"
#include "pdf_xfa/merger/rich_text.hpp"
#include "pdf_xfa/merger/structure.hpp"
#include "pdf_xfa/text.hpp"
#include "xfa_dom_resolver/som.hpp"

namespace pdf_xfa::merger {

namespace xml = folivane_support::xml;
namespace log = folivane_support::log;
namespace node_type = xfa_layout_engine::form::node_type;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_layout_engine::form::FormNodeMeta;
using xfa_layout_engine::form::FormNodeStyle;
using xfa_layout_engine::form::FormNodeType;
using xfa_layout_engine::form::Presence;
using xfa_layout_engine::form::RichTextSpan;
using xfa_layout_engine::types::Measurement;

namespace {

constexpr std::string_view LOG_TARGET = "pdf_xfa::merger";
// Groups with more children than this get a name index for first-child look-ups.
constexpr std::size_t INDEXED_GROUP = 32;

// Lets the look-ups run the same code when the merger was given no data.
const DataDom& empty_dom() {
    static const DataDom dom;
    return dom;
}

bool is_container(std::string_view name) { return name == "subform" || name == "area" || name == "exclGroup"; }

// The elements that parse_node() can turn into a node. Keep the two in step: add_children() sizes
// its child list by this test and count_least_nodes() counts by it.
bool makes_node(std::string_view name) {
    return name == "template" || name == "pageSet" || name == "pageArea" || name == "field" || name == "draw" ||
           is_container(name);
}

FormNode default_node(FormNodeType type, std::string name, LayoutStrategy layout) {
    FormNode node;
    node.node_type = std::move(type);
    node.name = std::move(name);
    node.layout = layout;
    return node;
}

std::string name_of(const xml::Node& element) { return std::string(element.attribute("name").value_or("")); }

std::optional<std::string> attribute_copy(const xml::Node& element, std::string_view name) {
    const auto a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(*a);
}

// A container's box. Its minH is not applied: the pdf.js peer lays a
// container out by its content alone, and so does the layout a filled
// government form was saved with (7 pages, where its question rows, each
// asking for 21.5 mm, would have made 10).
BoxModel container_box_model(const xml::Node& element) {
    BoxModel box = parse_box_model(element);
    box.min_height = 0;
    return box;
}

// Node counts saturate here and in saturating_mul(), because a wrapped total would look small and
// pass the limit in reserve().
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// A signed 32-bit decimal with an optional sign; 1 for anything else. A
// negative span keeps its bits (-1 is all ones: to the last column).
std::uint32_t parse_col_span(const xml::Node& element) {
    const auto text = element.attribute("colSpan");
    if (!text || text->empty()) return 1;
    std::string_view digits = *text;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int32_t value = 0;
    // from_chars takes a minus but no plus, so the plus is removed by hand. "+3" gives 3 and "-1"
    // gives 4294967295, while "+-1", "3x" and "99999999999" give 1.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || (digits.front() == '-' && digits.size() == 1) || ec != std::errc{} ||
        end != digits.data() + digits.size() || (text->front() == '+' && digits.front() == '-'))
        return 1;
    return static_cast<std::uint32_t>(value);
}

// Read at each expansion, which is rare next to the nodes it builds.
bool trace_expansion() { return std::getenv("XFA_IE_TRACE") != nullptr; }

// ---- Style fallbacks from the rich text of a field's or draw's value.

// Calls f(trimmed declaration) for each declaration of every style attribute
// on the exData and below it, in document order, until f returns true.
template <class F>
void for_each_exdata_declaration(const xml::Node& exdata, F&& f) {
    for (const xml::Node& n : exdata.subtree()) {
        if (!n.is_element()) continue;
        const auto css = n.attribute("style");
        if (!css) continue;
        std::string_view rest = *css;
        for (;;) {
            const std::size_t semi = rest.find(';');
            // When no semicolon is left, substr() takes the rest of the text, so a last
            // declaration without one is still read.
            if (f(text::trim_unicode_ws(rest.substr(0, semi)))) return;
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
}

// The first declaration "property:..." whose value `read` accepts.
template <class T, class Read>
std::optional<T> first_declaration(const xml::Node& exdata, std::string_view property, Read&& read) {
    std::optional<T> found;
    for_each_exdata_declaration(exdata, [&](std::string_view decl) {
        // The colon must follow the name directly, so a longer property that merely starts with
        // the same letters does not match.
        if (decl.size() <= property.size() || !decl.starts_with(property) || decl[property.size()] != ':') return false;
        // A refused value does not end the search: after "margin-top:-3pt" a later
        // "margin-top:4pt" still gives 4.
        found = read(text::trim_unicode_ws(decl.substr(property.size() + 1)));
        return found.has_value();
    });
    return found;
}

std::optional<double> css_margin(std::string_view value) {
    const auto m = Measurement::parse(value);
    if (!m) return std::nullopt;
    const double pt = m->to_points();
    // Written as a negated comparison so that NaN is refused together with negative margins.
    if (!(pt >= 0)) return std::nullopt;
    return pt;
}

// Reduces the weights to two: 700 to 900 are bold, 400 to 600 normal. Others, such as "300" or
// "bolder", give nothing, and the search moves on to the next declaration.
std::optional<std::string> css_weight(std::string_view v) {
    if (v == "bold" || v == "700" || v == "800" || v == "900") return "bold";
    if (v == "normal" || v == "400" || v == "500" || v == "600") return "normal";
    return std::nullopt;
}

std::optional<std::string> css_posture(std::string_view v) {
    if (v == "italic" || v == "oblique") return "italic";
    if (v == "normal") return "normal";
    return std::nullopt;
}

std::optional<std::string> css_family(std::string_view v) {
    // The first family of the list is taken and its quotes removed: "'Open Sans', serif" gives
    // Open Sans.
    std::string_view family = text::trim_unicode_ws(v.substr(0, v.find(',')));
    while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
    while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
    if (family.empty()) return std::nullopt;
    return std::string(family);
}

bool has_formatting(const RichTextSpan& s) {
    return s.font_size || s.typeface || s.font_weight || s.font_posture || s.color || s.underline || s.line_through;
}

// Turns the body of an XHTML value into styled spans. The result is empty for other content types,
// for a value without a body, and when no span carries formatting of its own.
std::optional<std::vector<RichTextSpan>> rich_text_spans(const xml::Node& exdata) {
    const auto type = exdata.attribute("contentType");
    if (type != "text/xml" && type != "text/html") return std::nullopt;
    std::optional<xml::Node> body;
    for (const xml::Node& n : exdata.subtree())
        if (n != exdata && n.is_element() && n.local_name() == "body") {
            body = n;
            break;
        }
    if (!body) return std::nullopt;
    std::vector<RichTextSpan> spans;
    const InheritedStyle empty;
    bool read_element = false;
    for (auto c = body->first_child(); c; c = c->next_sibling()) {
        if (c->is_text()) {
            const auto t = text::trim_unicode_ws(c->text());
            if (!t.empty()) spans.push_back(empty.to_span(std::string(t)));
        } else if (c->is_element()) {
            // A paragraph after an earlier element gets a line break before it. Two paragraphs of
            // one span each thus give three spans, the middle one a newline, and the first
            // paragraph gets none.
            if (c->local_name() == "p" && read_element && !spans.empty()) spans.push_back(empty.to_span("\n"));
            const auto css = c->attribute("style");
            collect_inline_spans(*c, css ? empty.merge_with_css(*css) : empty, spans);
            read_element = true;
        }
    }
    // Tested at the end, over all the spans: one formatted word is enough to keep the whole list.
    if (std::none_of(spans.begin(), spans.end(), has_formatting)) return std::nullopt;
    return spans;
}

// Fills just the style properties the template left unset, so an explicit setting on the element
// wins over its rich text. Each property is searched for on its own and may come from a different
// element of the value.
void apply_rich_text_fallbacks(const xml::Node& element, FormNodeStyle& style) {
    const auto value = find_first_child_by_name(element, "value");
    const auto exdata = value ? find_first_child_by_name(*value, "exData") : std::nullopt;
    if (!exdata) return;
    if (!style.space_above || !style.space_below) {
        if (!style.space_above) style.space_above = first_declaration<double>(*exdata, "margin-top", css_margin);
        if (!style.space_below) style.space_below = first_declaration<double>(*exdata, "margin-bottom", css_margin);
    }
    if (!style.font_weight) style.font_weight = first_declaration<std::string>(*exdata, "font-weight", css_weight);
    if (!style.font_posture) style.font_posture = first_declaration<std::string>(*exdata, "font-style", css_posture);
    if (!style.typeface) style.typeface = first_declaration<std::string>(*exdata, "font-family", css_family);
    if (!style.font_color)
        style.font_color = first_declaration<xfa_layout_engine::form::Color>(*exdata, "color", parse_css_color);
    if (!style.rich_text) style.rich_text = rich_text_spans(*exdata);
}

// The font metrics of a text leaf, with the rich text's size and alignment.
xfa_layout_engine::types::FontMetrics text_font(const xml::Node& element) {
    auto font = parse_font_metrics(element);
    // Unlike the style fallbacks, the size and alignment of the rich text replace what the
    // element's own font settings gave.
    if (const auto size = extract_exdata_font_size(element)) font.size = *size;
    if (const auto align = extract_exdata_text_align(element)) font.text_h_align = *align;
    return font;
}

// The text of an element's text children, without a copy when there is one.
std::string_view element_text(const xml::Node& element, std::string& joined) {
    std::optional<std::string_view> single;
    bool several = false;
    for (auto c = element.first_child(); c; c = c->next_sibling()) {
        if (!c->is_text()) continue;
        // The first text is kept as a view and copied into `joined` when a second one turns up.
        // The result points into the document or into `joined`, so both must outlive it.
        if (!single) {
            single = c->text();
        } else {
            if (!several) joined.assign(*single);
            several = true;
            joined += c->text();
        }
    }
    if (several) return joined;
    return single.value_or(std::string_view());
}

std::string_view strip_leading(std::string_view s, std::string_view prefix) {
    while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
    return s;
}

// Makes "./img/a.png", ".\img/a.png" and "img/a.png" compare equal. Separators inside the path are
// left alone.
std::string_view normalised_href(std::string_view href) { return strip_leading(strip_leading(href, ".\\"), "./"); }

XfaError too_large(std::size_t max_nodes) {
    return error::TemplateParse{fmt::format("form too large: more than {} nodes", max_nodes)};
}

}  // namespace

std::string_view merge_mode_name(MergeMode mode) {
    return mode == MergeMode::MatchTemplate ? "MatchTemplate" : "ConsumeData";
}

FormMerger::FormMerger(std::shared_ptr<const DataDom> dom) : data_dom(std::move(dom)) {}

void FormMerger::collect_variables_scripts_recursive(const xml::Node& container,
                                                     const std::optional<std::string>& enclosing_name) {
    merger::collect_variables_scripts_recursive(tree, container, enclosing_name);
}

// ---- Merge.

std::expected<MergedForm, XfaError> FormMerger::merge(std::string template_text) && {
    // Looked for in the raw text, before xml::parse takes the string over.
    const MergeMode mode =
        template_text.find("matchTemplate") != std::string::npos ? MergeMode::MatchTemplate : MergeMode::ConsumeData;
    if (log::enabled(log::Level::Debug, LOG_TARGET))
        log::debug(LOG_TARGET, "XFA merge: mode={}, {} data nodes", merge_mode_name(mode),
                   data_dom ? data_dom->nodes.size() : 0);
    const auto parse_start = std::chrono::steady_clock::now();
    auto doc = xml::parse(std::move(template_text));
    if (parse_micros)
        *parse_micros += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - parse_start)
                .count());
    if (!doc) {
        // The images are released on this and the other exits, since nothing needs them once the
        // tree is built or given up.
        images.clear();
        return std::unexpected(XfaError(error::ParseFailed{"template XML parse error: " + doc.error().text()}));
    }
    std::optional<xml::Node> template_element;
    const xml::Node root = doc->root_element();
    if (root.local_name() == "template") {
        template_element = root;
    } else {
        // The template is either the root itself or a direct child of it; deeper levels are not
        // searched.
        for (auto c = root.first_child(); c; c = c->next_sibling())
            if (c->is_element() && c->local_name() == "template") {
                template_element = *c;
                break;
            }
    }
    if (!template_element) {
        images.clear();
        return std::unexpected(XfaError(error::PacketNotFound{"no <template> element found"}));
    }
    // The counts must exist before least_nodes() is asked, and the check that follows refuses an
    // oversized template before any node is built.
    count_least_nodes(*template_element);
    least_total_ = least_nodes(*template_element);
    if (auto ok = reserve(least_total_); !ok) {
        images.clear();
        return std::unexpected(std::move(ok.error()));
    }
    // The caches are keyed by element id, which identifies an element within this one document.
    cache_template_parts_ = true;
    if (data_dom)
        data_names_presence_ = std::any_of(data_dom->nodes.begin(), data_dom->nodes.end(),
                                           [](const auto& n) { return n.name() == "presence"; });
    else
        data_names_presence_ = false;
    if (const auto subform = find_first_child_by_name(*template_element, "subform"))
        merger::collect_variables_scripts_recursive(tree, *subform, std::nullopt);
    auto parsed = parse_node(*template_element, std::nullopt);
    images.clear();
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The root node is entered last, after everything below it, and its id goes out together with
    // the tree.
    return MergedForm{std::move(tree), parsed->first};
}

// ---- Data look-ups.

std::optional<DataNodeId> FormMerger::first_child_named(DataNodeId group, std::string_view name) const {
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    const auto* node = dom.node(group);
    const auto* g = node ? node->group() : nullptr;
    if (!g) return std::nullopt;
    // A large group gets a map from name to child on its first look-up. try_emplace keeps the
    // first child of a repeated name, which is the one the plain scan below would find. The keys
    // are views into the data's own names, so the data must not change while the index is in use.
    if (g->children.size() > INDEXED_GROUP) {
        auto [it, fresh] = name_index_.try_emplace(group);
        if (fresh)
            for (const DataNodeId c : g->children)
                if (c < dom.nodes.size()) it->second.try_emplace(std::string_view(dom.nodes[c].name()), c);
        const auto found = it->second.find(name);
        if (found == it->second.end()) return std::nullopt;
        return found->second;
    }
    for (const DataNodeId c : g->children)
        if (c < dom.nodes.size() && dom.nodes[c].name() == name) return c;
    return std::nullopt;
}

// Finds the first value of this name below a group. A group's own values are looked at before its
// child groups, so a value directly in the group wins over one nested in an earlier sibling group.
std::optional<std::string_view> FormMerger::find_value_in_descendants(DataNodeId group, std::string_view name) const {
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    const auto direct = [&](DataNodeId id) -> std::optional<std::string_view> {
        for (const DataNodeId c : dom.nodes[id].group()->children)
            if (c < dom.nodes.size())
                if (const auto* v = dom.nodes[c].value(); v && v->name == name) return std::string_view(v->value);
        return std::nullopt;
    };
    const auto* node = dom.node(group);
    if (!node || !node->group() || node->group()->children.empty()) return std::nullopt;
    if (auto v = direct(group)) return v;
    // Depth first over the child groups, each level's direct values before
    // its groups; an explicit stack, since edits may nest groups deeply.
    std::vector<std::pair<DataNodeId, std::size_t>> stack{{group, 0}};
    while (!stack.empty()) {
        auto& [id, next] = stack.back();
        const auto& children = dom.nodes[id].group()->children;
        // Skips values, ids out of range and children whose id is not above their parent's. Ids
        // therefore rise along any path, so a cycle in the data cannot keep the walk going.
        while (next < children.size() &&
               (children[next] >= dom.nodes.size() || children[next] <= id || !dom.nodes[children[next]].is_group()))
            ++next;
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, since growing the stack may invalidate
        // the references `id` and `next`.
        const DataNodeId child = children[next++];
        if (auto v = direct(child)) return v;
        stack.emplace_back(child, 0);
    }
    return std::nullopt;
}

// Finds the data node a field binds to by climbing from its context towards the root. It does not
// search the rest of the data; parse_field() falls back to lookup_value() for that, and for a
// first field alone.
std::optional<DataNodeId> FormMerger::value_node_for(std::string_view name, std::optional<DataNodeId> context,
                                                     std::size_t index) const {
    if (name.empty() || detached_) return std::nullopt;
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    for (std::optional<DataNodeId> level = context; level && *level < dom.nodes.size();
         level = dom.nodes[*level].parent()) {
        const auto first = first_child_named(*level, name);
        if (!first) continue;
        if (index == 0) {
            // A group of that name is not a value, so the search goes on one level up.
            if (dom.nodes[*first].value()) return first;
            continue;
        }
        // The same-named fields of one container take the values of that
        // name in order: the second field the second value.
        std::size_t seen = 0;
        bool any_value = false;
        for (const DataNodeId c : dom.nodes[*level].group()->children) {
            if (c >= dom.nodes.size() || dom.nodes[c].name() != name || !dom.nodes[c].value()) continue;
            any_value = true;
            if (seen++ == index) return c;
        }
        // The level has values of this name but too few: with two values, the third field of the
        // name gets none. Climbing further would hand it a value that belongs to an outer
        // container.
        if (any_value) return std::nullopt;
    }
    return std::nullopt;
}

// Returns the text of the nearest value of this name, from the context upwards, and with
// search_everywhere also from anywhere below the data root. It gives no node to bind to, so an
// edit is not tied to the place the text came from.
std::optional<std::string_view> FormMerger::lookup_value(std::string_view name, std::optional<DataNodeId> context,
                                                         bool search_everywhere) const {
    if (name.empty() || detached_) return std::nullopt;
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    for (std::optional<DataNodeId> level = context; level && *level < dom.nodes.size();
         level = dom.nodes[*level].parent()) {
        if (const auto child = first_child_named(*level, name))
            if (const auto* v = dom.nodes[*child].value()) return std::string_view(v->value);
    }
    if (!search_everywhere || !dom.root) return std::nullopt;
    // The data does not change during a merge, so each name is searched for once.
    auto [it, fresh] = global_values_.try_emplace(std::string(name));
    // A name that was not found is stored too, so a repeated miss does not walk the whole data
    // again.
    if (fresh) it->second = find_value_in_descendants(*dom.root, name);
    return it->second;
}

std::optional<std::string_view> FormMerger::lookup_value_by_name(std::string_view name,
                                                                 std::optional<DataNodeId> context) const {
    return lookup_value(name, context, true);
}

// Chooses the data context for one instance of a container: a child of that name if there is one,
// else a group of that name in an ancestor, else the context it came with. An unnamed container is
// transparent to the data and keeps its context. Without a context the search starts at the data
// root.
std::optional<DataNodeId> FormMerger::instance_context(std::optional<DataNodeId> context, std::string_view name) const {
    if (detached_) return std::nullopt;
    if (name.empty()) return context;
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    if (!context) {
        if (!dom.root) return std::nullopt;
        if (dom.nodes[*dom.root].name() == name) return dom.root;
        if (const auto child = first_child_named(*dom.root, name)) return child;
        return dom.root;
    }
    if (const auto child = first_child_named(*context, name)) return child;
    if (*context >= dom.nodes.size()) return context;
    // Further up just groups qualify, because a value that happens to share the name cannot serve
    // as a record.
    for (auto level = dom.nodes[*context].parent(); level && *level < dom.nodes.size();
         level = dom.nodes[*level].parent())
        if (const auto child = first_child_named(*level, name); child && dom.nodes[*child].is_group()) return child;
    return context;
}

// ---- Nodes.

std::expected<void, XfaError> FormMerger::reserve(std::uint64_t nodes) const {
    // Checks the limit without allocating anything: what the tree holds plus the nodes to come
    // must fit.
    if (saturating_add(tree.size(), nodes) > limits.max_nodes) return std::unexpected(too_large(limits.max_nodes));
    return {};
}

// The gate for adding a node, which tests the limit again because the earlier checks work with
// lower bounds. The id returned is the node's index in tree.nodes and tree.metas alike.
std::expected<FormNodeId, XfaError> FormMerger::enter(FormNode&& node, FormNodeMeta&& meta) {
    if (tree.size() >= limits.max_nodes) return std::unexpected(too_large(limits.max_nodes));
    return tree.append_node(std::move(node), std::move(meta));
}

std::uint64_t FormMerger::least_nodes(const xml::Node& element) const {
    // An element outside the counted range counts as one node.
    return element.id() < least_nodes_.size() ? least_nodes_[element.id()] : 1;
}

void FormMerger::count_least_nodes(const xml::Node& template_element) {
    // Children have larger ids than their parent: one pass from the back.
    least_nodes_.assign(template_element.subtree_end(), 0);
    // How many instances a container makes at the least. One that expand_container() does not
    // repeat counts once, and so does one without a minimum, because an empty table still gets its
    // hidden instance.
    const auto repeat = [&](const xml::Node& c) -> std::uint64_t {
        const Occur occur = parse_occur(c);
        const auto name = c.attribute("name");
        if (!name || name->empty() || parse_bind(c).none || (occur.max && *occur.max < 2)) return 1;
        // Capped like the real expansion, so an enormous minimum does not by itself refuse the
        // form.
        std::uint64_t least = std::min<std::uint64_t>(occur.min, limits.max_instances_beyond_data);
        if (occur.max) least = std::min<std::uint64_t>(least, *occur.max);
        return std::max<std::uint64_t>(least, 1);
    };
    std::vector<xml::Node> all = template_element.subtree();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const xml::Node& e = *it;
        if (!e.is_element() || !makes_node(e.local_name())) continue;
        const auto kind = e.local_name();
        // One for the node itself, then its children. A row with two fields counts 3; with a
        // minimum of 4 rows and no maximum it adds 12 to its container, which then counts 13.
        std::uint64_t total = 1;
        if (kind != "field" && kind != "draw")
            for (auto c = e.first_child(); c; c = c->next_sibling()) {
                if (!c->is_element()) continue;
                const auto ck = c->local_name();
                const std::uint64_t own = least_nodes_[c->id()];
                if (kind == "pageSet") {
                    // Mirrors parse_node(), which builds nothing but page areas below a page set.
                    if (ck == "pageArea") total = saturating_add(total, own);
                } else if (is_container(ck)) {
                    total = saturating_add(total, saturating_mul(own, repeat(*c)));
                } else if (ck == "field" || ck == "draw" || ck == "pageSet" || ck == "pageArea") {
                    total = saturating_add(total, own);
                }
            }
        least_nodes_[e.id()] = total;
    }
}

// Builds one node and all below it, then enters it into the tree, so the children have smaller ids
// than their parent. The PendingBreak in the result is a page break that no node inside has taken;
// the caller applies it to what follows.
std::expected<std::pair<FormNodeId, PendingBreak>, XfaError> FormMerger::parse_node(const xml::Node& element,
                                                                                    std::optional<DataNodeId> context) {
    const std::string_view kind = element.local_name();
    FormNode node;
    PendingBreak pending;
    std::optional<DataNodeId> bound_value;
    std::string template_value;
    if (kind == "template") {
        node = default_node(node_type::Root{}, "root", LayoutStrategy::TopToBottom);
        auto r = add_children(node, element, context);
        if (!r) return std::unexpected(std::move(r.error()));
        pending = std::move(*r);
    } else if (kind == "pageSet") {
        auto name = element.attribute("name");
        node = default_node(node_type::PageSet{}, name ? std::string(*name) : std::string("pageSet"),
                            LayoutStrategy::TopToBottom);
        for (auto c = element.first_child(); c; c = c->next_sibling()) {
            if (!c->is_element() || c->local_name() != "pageArea") continue;
            auto r = parse_node(*c, context);
            if (!r) return std::unexpected(std::move(r.error()));
            node.children.push_back(r->first);
        }
    } else if (kind == "pageArea") {
        auto r = parse_page_area(element, context);
        if (!r) return std::unexpected(std::move(r.error()));
        node = std::move(*r);
    } else if (is_container(kind)) {
        // build_subform_instance() looks up the container's own record by name, while `context`
        // here stays that of the surroundings and is the one stored in the meta below.
        auto r = build_subform_instance(element, context, parse_occur(element), name_of(element), area_layout(element),
                                        container_box_model(element));
        if (!r) return std::unexpected(std::move(r.error()));
        node = std::move(r->first);
        pending = std::move(r->second);
    } else if (kind == "field") {
        node = parse_field(element, context, bound_value, template_value);
    } else if (kind == "draw") {
        node = parse_draw(element);
    } else {
        return std::unexpected(XfaError(error::TemplateParse{fmt::format("no form node for <{}>", kind)}));
    }

    // Completion.
    if (kind == "exclGroup") apply_exclusive_choice_value(element, context, node.children);
    FormNodeMeta meta = node_meta_of(element, kind == "field" || kind == "draw" ? &node : nullptr);
    // Only the data above the node's context may hide it: a value named
    // "presence" elsewhere in the data (a user's field of that name) must
    // not blank the whole form.
    if (const auto presence = data_names_presence_ ? lookup_value("presence", context, false) : std::nullopt) {
        // The data overrides the template here: a value other than the three listed makes the node
        // visible even if the template hid it.
        const auto p = text::trim_unicode_ws(*presence);
        meta.presence = p == "hidden"      ? Presence::Hidden
                        : p == "invisible" ? Presence::Invisible
                        : p == "inactive"  ? Presence::Inactive
                                           : Presence::Visible;
    }
    // A field bound by reference points at its data value, so an edit is
    // written back there rather than to a new value named like the field.
    meta.bound_data_node = bound_value ? bound_value : context;
    // The text before any data was applied, kept so that it is not lost when data replaces the
    // value.
    if (!template_value.empty()) meta.template_value = std::move(template_value);
    auto id = enter(std::move(node), std::move(meta));
    if (!id) return std::unexpected(std::move(id.error()));
    return std::pair{*id, std::move(pending)};
}

// Resolves an explicit binding to a value node. "$record.name" becomes "$.name", tried from the
// field's context and then from the data root. If several nodes match, the first is taken, and a
// group does not count as a value.
std::optional<DataNodeId> FormMerger::referenced_value(const std::string& ref,
                                                       std::optional<DataNodeId> context) const {
    // An instance beyond the records has no record of its own: only a
    // reference into the data from its root still names a value.
    if (detached_ && !ref.starts_with("$data.") && !ref.starts_with("!")) return std::nullopt;
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    // The record of a field is the data context of its subform, which is
    // what "$" names here; the data side has no "$record" root of its own.
    std::string path = ref;
    if (path.starts_with("$record")) path.replace(0, 7, "$");
    auto found = xfa_dom_resolver::som::resolve_data_path(dom, path, context);
    if (!found) found = xfa_dom_resolver::som::resolve_data_path(dom, path, dom.root);
    if (!found || found->empty()) return std::nullopt;
    const DataNodeId first = found->front();
    if (first >= dom.nodes.size() || dom.nodes[first].value() == nullptr) return std::nullopt;
    return first;
}

// Reads what is the same for each instance of a field element, leaving out all that depends on
// data, so that parse_field() can reuse the result for thousands of rows.
FormMerger::FieldTemplateParts FormMerger::read_field_parts(const xml::Node& element) const {
    FieldTemplateParts parts;
    BoxModel box = parse_box_model(element);
    Binding binding = parse_bind(element);
    if (!is_hidden(element))
        if (auto caption = parse_caption(element)) box.caption = std::move(*caption);
    parts.node = default_node(node_type::Field{extract_value_text(element).value_or("")}, name_of(element),
                              LayoutStrategy::Positioned);
    parts.node.box_model = std::move(box);
    parts.node.font = text_font(element);
    parts.node.col_span = parse_col_span(element);
    parts.bind_ref = std::move(binding.ref);
    parts.bind_none = binding.none;
    return parts;
}

// Copies the template parts and puts the data's value over them. `bound_value` receives the node
// an edit should be written to, and `template_value` the text from before the data was applied.
FormNode FormMerger::parse_field(const xml::Node& element, std::optional<DataNodeId> context,
                                 std::optional<DataNodeId>& bound_value, std::string& template_value) const {
    FieldTemplateParts fresh;
    const FieldTemplateParts* parts = &fresh;
    if (cache_template_parts_) {
        auto it = field_parts_.find(element.id());
        // The element is read at its first instance; later rows find the entry and copy it.
        if (it == field_parts_.end()) it = field_parts_.emplace(element.id(), read_field_parts(element)).first;
        parts = &it->second;
    } else {
        fresh = read_field_parts(element);
    }
    FormNode node = parts->node;
    std::string& value = std::get<node_type::Field>(node.node_type).value;
    // Has to be saved before the assignments below, which replace the value in place.
    template_value = value;
    // An explicit reference replaces the binding by name: the field shows
    // the value it names, or keeps its template value when that is absent,
    // never a same-named value found elsewhere.
    bound_value.reset();
    if (parts->bind_ref && !parts->bind_ref->empty() && !parts->bind_none) {
        bound_value = referenced_value(*parts->bind_ref, context);
        if (bound_value) value.assign(data_dom->nodes[*bound_value].value()->value);
    } else if (const auto found = value_node_for(node.name, context, field_sibling_index_)) {
        // Bound to that value, so an edit of the second of two same-named
        // fields lands in the second value, not in the first.
        bound_value = found;
        value.assign(data_dom->nodes[*found].value()->value);
    } else if (field_sibling_index_ == 0) {
        // Reached when no value lies on the way up to the root. The text may come from anywhere in
        // the data, and bound_value stays empty, so parse_node() records the context instead.
        // Later fields of the same name skip this, since they would all repeat the first one's
        // text.
        if (const auto data = lookup_value(node.name, context, true)) value.assign(*data);
    }
    return node;
}

// Gives a copy of the element's meta, read once while caching is on. Callers are free to change
// the copy, and what differs per instance, such as the bound data node or a break, must be set
// there and not in the cached entry.
FormNodeMeta FormMerger::node_meta_of(const xml::Node& element, const FormNode* leaf) {
    const auto read = [&] {
        FormNodeMeta meta = parse_node_meta(element);
        if (!leaf) return meta;
        // A field's or draw's style also carries its box's margins (the
        // same for every instance of the element) and the fallbacks of its
        // rich text.
        auto& style = meta.style.edit();
        if (element.local_name() == "field") {
            style.inset_top = leaf->box_model.margin_top;
            style.inset_bottom = leaf->box_model.margin_bottom;
            style.inset_left = leaf->box_model.margin_left;
            style.inset_right = leaf->box_model.margin_right;
        }
        apply_rich_text_fallbacks(element, style);
        return meta;
    };
    if (!cache_template_parts_) return read();
    auto it = node_metas_.find(element.id());
    if (it == node_metas_.end()) it = node_metas_.emplace(element.id(), read()).first;
    return it->second;
}

// Looks for an image in the supplied files first, by exact name and then by normalised name, and
// falls back to the Base64 text inside the element. An href that matches nothing is therefore no
// error.
std::optional<std::vector<std::uint8_t>> FormMerger::image_bytes(const xml::Node& image) const {
    if (const auto href = image.attribute("href"); href && !images.empty()) {
        if (const auto it = images.find(std::string(*href)); it != images.end()) return it->second;
        // Keys in sorted order, so which of two keys that normalise alike wins
        // does not depend on the hash seed.
        std::vector<const std::string*> keys;
        keys.reserve(images.size());
        for (const auto& [k, v] : images) keys.push_back(&k);
        std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
        const auto wanted = normalised_href(*href);
        for (const auto* k : keys)
            if (normalised_href(*k) == wanted) return images.at(*k);
    }
    std::string joined;
    const auto encoded = text::trim_unicode_ws(element_text(image, joined));
    // Four Base64 characters hold at most three bytes, so the decoded size is estimated before
    // decoding and an oversized image costs no memory.
    if (encoded.size() / 4 * 3 > limits.max_image_bytes) {
        log::warn(LOG_TARGET, "inline image of {} Base64 characters is too large; skipping image", encoded.size());
        return std::nullopt;
    }
    return folivane_support::base64::decode(encoded);
}

// Takes the first kind of content found in the order line, rectangle, arc, image. Anything else
// becomes a text draw, including an image whose bytes are absent or cannot be converted. Data
// plays no part: the content comes from the template.
FormNode FormMerger::parse_draw(const xml::Node& element) const {
    using xfa_layout_engine::form::DrawArc;
    using xfa_layout_engine::form::DrawLine;
    using xfa_layout_engine::form::DrawRectangle;
    using xfa_layout_engine::form::DrawText;
    FormNode node = default_node(node_type::Draw{}, name_of(element), LayoutStrategy::Positioned);
    node.box_model = parse_box_model(element);
    const auto num = [](const xml::Node& e, std::string_view a) { return attr_as_f64(e, a).value_or(0); };
    // Reads a size under its short name and, if that is missing, under its long one; with neither
    // it is 0.
    const auto either = [](const xml::Node& e, std::string_view a, std::string_view b) {
        if (const auto v = attr_as_f64(e, a)) return *v;
        return attr_as_f64(e, b).value_or(0);
    };
    const auto value = find_first_child_by_name(element, "value");
    if (value) {
        if (const auto line = find_first_child_by_name(*value, "line")) {
            node.node_type =
                node_type::Draw{DrawLine{num(*line, "x1"), num(*line, "y1"), num(*line, "x2"), num(*line, "y2")}};
            return node;
        }
        if (const auto r = find_first_child_by_name(*value, "rectangle")) {
            node.node_type = node_type::Draw{DrawRectangle{num(*r, "x"), num(*r, "y"), either(*r, "w", "width"),
                                                           either(*r, "h", "height"), either(*r, "r", "cornerRadius")}};
            return node;
        }
        if (const auto a = find_first_child_by_name(*value, "arc")) {
            node.node_type =
                node_type::Draw{DrawArc{num(*a, "x"), num(*a, "y"), either(*a, "w", "width"), either(*a, "h", "height"),
                                        num(*a, "startAngle"), num(*a, "sweepAngle")}};
            return node;
        }
        if (const auto image = find_first_child_by_name(*value, "image")) {
            std::string content_type(image->attribute("contentType").value_or("image/png"));
            auto bytes = image_bytes(*image);
            if (bytes && !bytes->empty()) {
                bool usable = true;
                // The first two bytes are checked as well as the declared type, so a BMP labelled
                // as PNG is converted too.
                if ((bytes->size() >= 2 && (*bytes)[0] == 'B' && (*bytes)[1] == 'M') || content_type == "image/bmp") {
                    auto png = bmp_to_png(*bytes);
                    if (png) {
                        *bytes = std::move(*png);
                        content_type = "image/png";
                    } else {
                        log::warn(LOG_TARGET, "BMP to PNG conversion failed; skipping image");
                        usable = false;
                    }
                }
                if (usable) {
                    std::string data(bytes->begin(), bytes->end());
                    bytes.reset();
                    node.node_type = node_type::Image{std::move(data), std::move(content_type)};
                    return node;
                }
            }
        }
    }
    node.node_type = node_type::Draw{DrawText{extract_value_text(element).value_or("")}};
    node.font = text_font(element);
    return node;
}

std::expected<FormNode, XfaError> FormMerger::parse_page_area(const xml::Node& page_area,
                                                              std::optional<DataNodeId> context) {
    FormNode node = page_area_node(page_area);
    // The page area's own children are parsed like those of a container, but a break left over at
    // its end is dropped: a page area does not pass one on to the content.
    auto r = add_children(node, page_area, context);
    if (!r) return std::unexpected(std::move(r.error()));
    return node;
}

// Builds a container whose data context is already settled, as for a row matched to its record.
// The node is returned without being entered, so the caller can still set its occurrence and meta.
std::expected<std::pair<FormNode, PendingBreak>, XfaError> FormMerger::build_instance_under(
    const xml::Node& element, std::optional<DataNodeId> context, std::string name, LayoutStrategy layout,
    BoxModel box_model) {
    FormNode node = default_node(node_type::Subform{}, std::move(name), layout);
    node.box_model = std::move(box_model);
    if (layout == LayoutStrategy::Table) node.column_widths = parse_column_widths(element);
    auto r = add_children(node, element, context);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::pair{std::move(node), std::move(*r)};
}

std::expected<std::pair<FormNode, PendingBreak>, XfaError> FormMerger::build_subform_instance(
    const xml::Node& element, std::optional<DataNodeId> context, Occur occur, std::string name, LayoutStrategy layout,
    BoxModel box_model) {
    // Looked up before the next line moves `name` away.
    const auto instance = instance_context(context, name);
    auto r = build_instance_under(element, instance, std::move(name), layout, std::move(box_model));
    if (r) r->first.occur = occur;
    return r;
}

// Hands the group's single data value to its members: the one whose on value equals it takes it,
// the others are emptied. With the value "2" and members offering "1" and "2", the first is
// cleared and the second holds "2". Without a value in the data the members keep what they had.
void FormMerger::apply_exclusive_choice_value(const xml::Node& element, std::optional<DataNodeId> context,
                                              std::span<const FormNodeId> children) {
    const auto name = element.attribute("name");
    if (!name) return;
    const auto value = lookup_value(*name, context, true);
    if (!value) return;
    for (const FormNodeId id : children) {
        if (id >= tree.size()) continue;
        auto* field = std::get_if<node_type::Field>(&tree.nodes[id].node_type);
        if (!field) continue;
        // The same on value the field list offers for the member: its first
        // text item, else its check button's first item of any kind (an
        // `<integer>1</integer>` item is the usual one), else its name.
        // Without the fallbacks a group of integer items matched nothing, and
        // the data's choice was cleared from every member.
        const auto& meta = tree.metas[id];
        const std::string_view on = meta.on_value                ? std::string_view(*meta.on_value)
                                    : meta.style->check_on_value ? std::string_view(*meta.style->check_on_value)
                                                                 : std::string_view(tree.nodes[id].name);
        if (on == *value)
            field->value.assign(*value);
        else
            field->value.clear();
    }
}

// ---- Children.

std::expected<std::vector<FormNodeId>, XfaError> FormMerger::expand_container(const xml::Node& element,
                                                                              std::optional<DataNodeId> context,
                                                                              PendingBreak& pending) {
    const DataDom& dom = data_dom ? *data_dom : empty_dom();
    const std::string name = name_of(element);
    const Occur occur = parse_occur(element);
    const Binding binding = parse_bind(element);
    // Not repeatable: at most one instance, no name to match records by, or a binding of none.
    // Such a container is built once, with its own occurrence rule left on the node.
    if ((occur.max && *occur.max < 2) || name.empty() || binding.none) {
        auto r = parse_node(element, context);
        if (!r) return std::unexpected(std::move(r.error()));
        pending = std::move(r->second);
        return std::vector<FormNodeId>{r->first};
    }

    std::vector<DataNodeId> matches;
    if (detached_) {
        // Inside an instance past the records nothing has data.
    } else if (binding.ref) {
        std::string path = *binding.ref;
        if (path.starts_with("$record")) path.replace(0, 7, "$");
        // The wildcard asks for all the records, not just the first: "$record.item" becomes
        // "$.item[*]".
        if (!path.ends_with("[*]")) path += "[*]";
        auto found = xfa_dom_resolver::som::resolve_data_path(dom, path, context);
        if (!found) found = xfa_dom_resolver::som::resolve_data_path(dom, path, dom.root);
        if (found) matches = std::move(*found);
    } else if (context) {
        matches = dom.children_by_name(*context, name);
    } else if (dom.root) {
        matches = dom.children_by_name(*dom.root, name);
    }

    const std::uint64_t data_count = matches.size();
    // With min 1 and max 5, seven records give 5 rows. Two records with min 4 give 4 rows, two
    // bound and two without data. No record with min 1, max 5 and initial 1 gives one row.
    const std::uint64_t cap = std::max<std::uint64_t>(occur.min, occur.max ? *occur.max : data_count);
    std::uint64_t count = data_count == 0          ? std::min<std::uint64_t>(occur.initial, cap)
                          : data_count < occur.min ? occur.min
                                                   : std::min(data_count, cap);
    // A minimum of four billion must not build four billion rows.
    count = std::min(count, data_count + limits.max_instances_beyond_data);
    if (trace_expansion())
        fmt::print(
            stderr, "XFA_IE_TRACE expand name={} bind={} data_count={} occur(min={},max={},initial={}) -> count={}\n",
            debug_form::quoted(name), binding.ref ? "ref" : "byname", data_count, occur.min,
            debug_form::option(occur.max, [](std::uint32_t m) { return std::to_string(m); }), occur.initial, count);
    // A count of zero still builds the hidden instance below, hence at least one. The check comes
    // before the first row, so a table that cannot fit fails without being half built.
    const std::uint64_t least = saturating_mul(std::max<std::uint64_t>(count, 1), least_nodes(element));
    if (auto ok = reserve(least); !ok) return std::unexpected(std::move(ok.error()));
    // Room for the rows up front, growing at least twofold: a node and its
    // meta are nearly 2 kB, and a long table would otherwise reallocate
    // the arena many times over.
    // The fewest nodes of the whole template come on top, for what follows
    // the rows (their container, the root): one node past the room would
    // double the arena.
    if (const std::size_t wanted = tree.size() + least; wanted > tree.nodes.capacity()) {
        // With 500 nodes wanted, 50 in the template and a capacity of 400, the room is max(550,
        // 800) = 800.
        const std::size_t room = std::max<std::size_t>(
            saturating_add(wanted, std::min<std::uint64_t>(least_total_, limits.max_nodes)), 2 * tree.nodes.capacity());
        // Nodes and metas are parallel arrays indexed by the same id, so they grow together.
        tree.nodes.reserve(room);
        tree.metas.reserve(room);
        // Huge pages for the new arena: tens of megabytes on a long table,
        // touched once end to end as it fills.
        folivane_support::advise_huge_pages(tree.nodes.data(), tree.nodes.capacity() * sizeof(FormNode));
        folivane_support::advise_huge_pages(tree.metas.data(), tree.metas.capacity() * sizeof(FormNodeMeta));
    }

    const LayoutStrategy layout = area_layout(element);
    const BoxModel box_model = container_box_model(element);
    const bool excl = element.local_name() == "exclGroup";
    std::vector<FormNodeId> ids;
    if (count == 0) {
        // One hidden instance all the same, for scripts that add rows later.
        auto r = build_subform_instance(element, std::nullopt, Occur{}, name, layout, box_model);
        if (!r) return std::unexpected(std::move(r.error()));
        FormNodeMeta meta = parse_node_meta(element);
        meta.presence = Presence::Hidden;
        meta.script_only_instance = true;
        meta.bound_data_node = std::nullopt;
        // The container's real rule, which the instance manager needs to know how many rows may be
        // added; the node itself carries a default one.
        meta.template_occur = occur;
        auto id = enter(std::move(r->first), std::move(meta));
        if (!id) return std::unexpected(std::move(id.error()));
        pending = std::move(r->second);
        ids.push_back(*id);
        return ids;
    }
    // The meta read once: every instance gets the same copy, with the rule
    // the instance manager reads its limits from.
    FormNodeMeta template_meta = node_meta_of(element);
    template_meta.template_occur = occur;
    ids.reserve(count);
    PendingBreak carried;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<DataNodeId> match = i < data_count ? std::optional(matches[i]) : std::nullopt;
        // An instance past the records binds to nothing: found by name from
        // the data root, its fields would show the first record's values.
        const bool was_detached = detached_;
        // Set just when there are records and this row lies past them. With no records at all the
        // flag stays as it was, and the row may still find a context by name.
        if (!match && data_count > 0) detached_ = true;
        auto r = match ? build_instance_under(element, match, name, layout, box_model)
                       : build_subform_instance(element, std::nullopt, Occur{}, name, layout, box_model);
        // Put back to the former value, not to false, since the rows may themselves lie inside a
        // detached row, and before the error return so that no exit leaves it set.
        detached_ = was_detached;
        if (!r) return std::unexpected(std::move(r.error()));
        // Each built row is a single instance; the repeat rule is in its meta, so it is not
        // applied a second time.
        r->first.occur = Occur{};
        if (excl) apply_exclusive_choice_value(element, match, r->first.children);
        FormNodeMeta meta = template_meta;
        meta.bound_data_node = match;
        // A break left at the end of one row starts the next. A target the row already has is
        // kept. The first row has no predecessor here; add_children() gives it the break from
        // before the container.
        if (i > 0 && carried.set) {
            meta.break_before = true;
            if (!meta.break_target) meta.break_target = carried.target;
        }
        auto id = enter(std::move(r->first), std::move(meta));
        if (!id) return std::unexpected(std::move(id.error()));
        ids.push_back(*id);
        carried = std::move(r->second);
    }
    // What the last row left over goes to the node after the table.
    pending = std::move(carried);
    return ids;
}

// Builds the children in document order and hands page breaks to their takers. `pending` holds a
// break waiting for the next child, either from a break element at the start or left over by the
// previous child. If no child follows, it is returned, so a container holding nothing but a break
// passes it to its next sibling.
std::expected<PendingBreak, XfaError> FormMerger::add_children(FormNode& parent, const xml::Node& element,
                                                               std::optional<DataNodeId> context) {
    PendingBreak pending;
    bool content_area_break = false;
    // Room for one child per node element at once: a row of a few fields,
    // made thousands of times, would otherwise grow its list step by step.
    if (parent.children.empty()) {
        std::size_t makers = 0;
        for (auto c = element.first_child(); c; c = c->next_sibling())
            makers += c->is_element() && makes_node(c->local_name());
        parent.children.reserve(makers);
    }
    std::vector<FormNodeId> produced;
    // Fields of one name met so far: few containers hold more than a
    // handful of names, so a short list does.
    absl::InlinedVector<std::pair<std::string_view, std::size_t>, 8> field_names;
    for (auto c = element.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        const std::string_view kind = c->local_name();
        // A leaf or page node is one id: no list of its own for it.
        FormNodeId single = 0;
        std::span<const FormNodeId> ids;
        PendingBreak left;
        if (kind == "draw" || kind == "field" || kind == "pageSet" || kind == "pageArea") {
            field_sibling_index_ = 0;
            if (kind == "field") {
                const std::string_view field_name = c->attribute("name").value_or(std::string_view{});
                auto it = std::ranges::find(field_names, field_name, &std::pair<std::string_view, std::size_t>::first);
                if (it == field_names.end()) it = field_names.insert(field_names.end(), {field_name, 0});
                // Gives the position among the container's fields of the same name: 0 for the
                // first, 1 for the second. value_node_for() picks the data value by it.
                field_sibling_index_ = it->second++;
            }
            auto r = parse_node(*c, context);
            // Reset at once, so the index of this field does not reach nodes parsed by another
            // route.
            field_sibling_index_ = 0;
            if (!r) return std::unexpected(std::move(r.error()));
            single = r->first;
            ids = std::span<const FormNodeId>(&single, 1);
            left = std::move(r->second);
        } else if (is_container(kind)) {
            auto r = expand_container(*c, context, left);
            if (!r) return std::unexpected(std::move(r.error()));
            produced = std::move(*r);
            ids = produced;
        } else if (kind == "break") {
            // Only a break before the content is handed to the first child
            // (the container's start); one after it is the container's own
            // and does not pass to the node that follows.
            if (c->attribute("before") == "pageArea" && c->attribute("targetType") == "pageArea" &&
                parent.children.empty())
                pending = PendingBreak{true, attribute_copy(*c, "target")};
            continue;
        } else if (kind == "breakBefore") {
            const auto type = c->attribute("targetType");
            // Unlike a page break, this one counts at any position in the container and goes to
            // the next child that makes a node.
            if (type == "contentArea") content_area_break = true;
            if (type == "pageArea" && parent.children.empty())
                pending = PendingBreak{true, attribute_copy(*c, "target")};
            continue;
        } else {
            continue;
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            parent.children.push_back(ids[i]);
            // A repeated container may have given many ids; the break belongs before the first row
            // alone. The others got theirs in expand_container().
            if (i != 0) continue;
            FormNodeMeta& meta = tree.metas[ids[i]];
            if (pending.set) {
                meta.break_before = true;
                // A target from the child's own template entry takes precedence over that of the
                // break before it.
                if (!meta.break_target) meta.break_target = pending.target;
            }
            if (content_area_break) meta.content_area_break = true;
        }
        // Replaced, not merged: the old break has been applied, and what counts now is the one
        // this child left behind.
        pending = std::move(left);
        content_area_break = false;
    }
    return pending;
}

}  // namespace pdf_xfa::merger
