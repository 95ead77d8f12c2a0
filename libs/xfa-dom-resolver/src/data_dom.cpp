#include "xfa_dom_resolver/data_dom.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#ifdef __linux__
#endif

#include "folivane_support/huge_pages.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "folivane_support/xml.hpp"

namespace xfa_dom_resolver::data_dom {

namespace xml = folivane_support::xml;
using error::InvalidNodeType;
using error::NodeNotFound;

namespace {

constexpr std::string_view LOG_TARGET = "xfa_dom_resolver::data_dom";
constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

XfaDomError not_found(DataNodeId id) { return NodeNotFound{fmt::format("DataNodeId({})", id)}; }

std::optional<std::string> optional_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

bool is_xsi_nil(const xml::Attribute& a) { return a.local_name == "nil" && a.namespace_uri == XSI_NAMESPACE; }

// An upper bound of the nodes a text can make (one per start tag, one per
// attribute), so the arena of a large packet is allocated once and never
// moved while it fills. Capped: what lies beyond grows as a vector does.
std::size_t node_estimate(std::string_view text) {
    constexpr std::size_t CAP = std::size_t{1} << 22;
    // Eight bytes at a time: a byte equal to `c` is a zero byte of w ^ c,
    // marked in its high bit without carries into its neighbours.
    constexpr std::uint64_t ONES = 0x0101010101010101ull, LOW7 = 0x7F7F7F7F7F7F7F7Full;
    // The matching bytes' low bits: one bit a byte, so that a multiply can
    // add them up (a portable build has no popcount instruction, and the
    // library call cost more than the rest of the count).
    const auto matches = [](std::uint64_t w, char c) {
        const std::uint64_t x = w ^ (ONES * static_cast<std::uint8_t>(c));
        return (~(((x & LOW7) + LOW7) | x | LOW7)) >> 7;
    };
    std::size_t n = 1, i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, sizeof w);
        // At most two a byte, so the sum of the eight stays below 256.
        n += static_cast<std::size_t>(((matches(w, '<') + matches(w, '=')) * ONES) >> 56);
    }
    for (; i < text.size(); ++i) n += (text[i] == '<') + (text[i] == '=');
    return std::min(n, CAP);
}

// Builds the model while the text is read, with no tree in between. An
// element is a group when a child element follows its start, and a value
// otherwise; which one is known only then, so each element starts as a
// value, and becomes a group (its attribute values appended right after it,
// before the child) at its first child element. Nothing is appended between
// an element's start and that moment, so the ids come out in the order a
// walk of the finished tree gives: the node, its attributes, its children.
class Reader final : public xml::Handler {
public:
    explicit Reader(DataDom& dom) : dom_(dom) {}

    void start_element(std::string_view local, std::string_view ns,
                       std::span<const xml::Attribute> attributes) override {
        std::optional<DataNodeId> parent;
        if (!open_.empty()) {
            Open& p = open_.back();
            p.first_child_seen = true;
            p.in_text = false;
            if (!p.group) become_group(p);
            parent = p.id;
        }
        const DataNodeId id = dom_.nodes.size();
        // Built in place: the arena of a large packet is most of its memory.
        DataValue& value =
            std::get<DataValue>(dom_.nodes
                                    .emplace_back(DataNode{DataValue{
                                        parent, std::string(local), {}, optional_text(ns), std::nullopt, false, false}})
                                    .data);
        pending_.clear();
        pending_text_.clear();
        for (const auto& a : attributes) {
            if (is_xsi_nil(a) && a.value == "true") value.is_nil = true;
            if (a.local_name == "contentType" && a.namespace_uri.empty() && !value.content_type)
                value.content_type = std::string(a.value);
            if (a.local_name == "xmlns" || a.namespace_uri == XMLNS_NAMESPACE || is_xsi_nil(a)) continue;
            pending_.push_back(
                Pending{pending_text_.size(), a.local_name.size(), a.namespace_uri.size(), a.value.size()});
            pending_text_ += a.local_name;
            pending_text_ += a.namespace_uri;
            pending_text_ += a.value;
        }
        if (parent) dom_.nodes[*parent].group()->children.push_back(id);
        open_.push_back(Open{id});
    }

    void end_element() override { open_.pop_back(); }

    void text(std::string_view piece) override {
        if (open_.empty()) return;
        Open& top = open_.back();
        if (!top.first_child_seen) {
            top.first_child_seen = true;
            top.in_text = true;
        }
        // Only the element's first child counts as its value, when that
        // child is text; a group's text is dropped when it becomes one.
        if (top.in_text && !top.group) dom_.nodes[top.id].value()->value += piece;
    }

    void comment(std::string_view) override { other_child(); }
    void processing_instruction(std::string_view, std::string_view) override { other_child(); }

private:
    struct Open {
        DataNodeId id;
        bool group = false;
        bool first_child_seen = false;
        bool in_text = false;
    };
    // An attribute of the innermost element that is still a value: offsets
    // into `pending_text_` of its local name, namespace and value, in turn.
    struct Pending {
        std::size_t at, local, ns, value;
    };

    void other_child() {
        if (open_.empty()) return;
        open_.back().first_child_seen = true;
        open_.back().in_text = false;
    }

    void become_group(Open& open) {
        open.group = true;
        DataValue& v = *dom_.nodes[open.id].value();
        DataGroup group{v.parent, std::move(v.name), {}, std::move(v.namespace_)};
        // Room for a few children: a record of a handful of values, read
        // thousands of times, would otherwise grow its list step by step.
        group.children.reserve(pending_.size() + 4);
        const std::string_view text = pending_text_;
        const DataNodeId first_attribute = dom_.nodes.size();
        for (std::size_t i = 0; i < pending_.size(); ++i) group.children.push_back(first_attribute + i);
        dom_.nodes[open.id].data = std::move(group);
        for (const Pending& a : pending_) {
            const std::string_view ns = text.substr(a.at + a.local, a.ns);
            dom_.nodes.push_back(DataNode{DataValue{open.id, std::string(text.substr(a.at, a.local)),
                                                    std::string(text.substr(a.at + a.local + a.ns, a.value)),
                                                    optional_text(ns), std::nullopt, true, false}});
        }
        pending_.clear();
        pending_text_.clear();
    }

    DataDom& dom_;
    std::vector<Open> open_;
    std::vector<Pending> pending_;
    std::string pending_text_;
};

}  // namespace

const std::string& DataNode::name() const {
    return std::visit([](const auto& n) -> const std::string& { return n.name; }, data);
}

std::optional<DataNodeId> DataNode::parent() const {
    return std::visit([](const auto& n) { return n.parent; }, data);
}

std::expected<DataDom, XfaDomError> DataDom::from_xml(std::string_view text) {
    DataDom dom;
    dom.nodes.reserve(node_estimate(text));
    folivane_support::advise_huge_pages(dom.nodes.data(), dom.nodes.capacity() * sizeof(DataNode));
    Reader reader(dom);
    if (auto read = xml::parse_events(text, reader, xml::ParseOptions{std::numeric_limits<std::size_t>::max()}); !read)
        return std::unexpected(XfaDomError(error::XmlParse{read.error().text()}));

    DataNodeId current = 0;
    for (;;) {
        const DataGroup* g = dom.nodes[current].group();
        if (!g || (g->name != "datasets" && g->name != "data")) break;
        std::optional<DataNodeId> next;
        for (const DataNodeId c : g->children) {
            const DataGroup* child = dom.nodes[c].group();
            if (child && child->name == "data") {
                next = c;
                break;
            }
        }
        if (!next) break;
        current = *next;
    }
    dom.root = current;
    return dom;
}

std::expected<DataDom, XfaDomError> DataDom::from_xml_repairing(std::string_view text,
                                                                std::optional<std::string>* repaired) {
    auto dom = from_xml(text);
    if (dom) return dom;
    auto escaped = xml::escape_stray_ampersands(text);
    if (!escaped) return dom;
    auto again = from_xml(*escaped);
    if (!again) return dom;
    if (repaired) *repaired = std::move(*escaped);
    return again;
}

std::expected<DataGroup*, XfaDomError> DataDom::group_for_edit(DataNodeId parent) {
    if (parent >= nodes.size()) return std::unexpected(not_found(parent));
    if (DataValue* v = nodes[parent].value())
        return std::unexpected(XfaDomError(InvalidNodeType{"DataGroup", fmt::format("DataValue({})", v->name)}));
    return nodes[parent].group();
}

std::expected<DataNodeId, XfaDomError> DataDom::create_group(DataNodeId parent, std::string_view name) {
    auto g = group_for_edit(parent);
    if (!g) return std::unexpected(std::move(g.error()));
    const DataNodeId id = nodes.size();
    (*g)->children.push_back(id);
    nodes.push_back(DataNode{DataGroup{parent, std::string(name), {}, std::nullopt}});
    return id;
}

std::expected<DataNodeId, XfaDomError> DataDom::create_value(DataNodeId parent, std::string_view name,
                                                             std::string_view text) {
    auto g = group_for_edit(parent);
    if (!g) return std::unexpected(std::move(g.error()));
    const DataNodeId id = nodes.size();
    (*g)->children.push_back(id);
    nodes.push_back(
        DataNode{DataValue{parent, std::string(name), std::string(text), std::nullopt, std::nullopt, false, false}});
    return id;
}

std::expected<std::string_view, XfaDomError> DataDom::value(DataNodeId id) const {
    if (id >= nodes.size()) return std::unexpected(not_found(id));
    if (const DataGroup* g = nodes[id].group())
        return std::unexpected(XfaDomError(InvalidNodeType{"DataValue", fmt::format("DataGroup({})", g->name)}));
    return nodes[id].value()->value;
}

std::expected<void, XfaDomError> DataDom::set_value(DataNodeId id, std::string_view text) {
    if (id >= nodes.size()) return std::unexpected(not_found(id));
    if (const DataGroup* g = nodes[id].group())
        return std::unexpected(XfaDomError(InvalidNodeType{"DataValue", fmt::format("DataGroup({})", g->name)}));
    DataValue* v = nodes[id].value();
    v->value = text;
    v->is_nil = false;
    return {};
}

std::vector<DataNodeId> DataDom::children_by_name(DataNodeId group, std::string_view name) const {
    std::vector<DataNodeId> out;
    const DataNode* n = node(group);
    const DataGroup* g = n ? n->group() : nullptr;
    if (!g) return out;
    for (const DataNodeId c : g->children)
        if (c < nodes.size() && nodes[c].name() == name) out.push_back(c);
    return out;
}

bool DataDom::has_nil_value() const {
    for (const auto& n : nodes)
        if (const DataValue* v = n.value(); v && v->is_nil) return true;
    return false;
}

void append_escaped(std::string& out, std::string_view text) {
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::string_view entity;
        std::size_t length = 1;
        if (byte >= 0x80) {
            // Characters XML cannot hold, even escaped, would make the whole
            // packet unreadable: they are written as U+FFFD.
            std::string_view rest = text.substr(i);
            const auto c = folivane_support::text::next_utf8(rest);
            length = text.size() - i - rest.size();
            if (c && *c != 0xFFFE && *c != 0xFFFF) {
                i += length;
                continue;
            }
            entity = REPLACEMENT;
        } else if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            entity = REPLACEMENT;
        } else {
            switch (byte) {
                case '&':
                    entity = "&amp;";
                    break;
                case '<':
                    entity = "&lt;";
                    break;
                case '>':
                    entity = "&gt;";
                    break;
                case '"':
                    entity = "&quot;";
                    break;
                case '\'':
                    entity = "&apos;";
                    break;
                default:
                    ++i;
                    continue;
            }
        }
        out.append(text, start, i - start);
        out += entity;
        i += length;
        start = i;
    }
    out.append(text, start);
}

void DataDom::write_xml_node(DataNodeId id, std::string& out, std::size_t depth, bool declare_xsi) const {
    // Explicit stack: edits may nest created groups deeper than any parsed text.
    struct Frame {
        DataNodeId id;
        std::size_t depth;
        bool closing;
    };
    std::vector<Frame> stack{{id, depth, false}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (f.id >= nodes.size()) continue;
        const DataNode& n = nodes[f.id];
        out.append(2 * f.depth, ' ');
        if (f.closing) {
            out += "</";
            out += n.name();
            out += ">\n";
            continue;
        }
        if (!xml::is_ncname(n.name())) {
            // The blanks just written belong to no line.
            out.resize(out.size() - 2 * f.depth);
            folivane_support::log::warn(LOG_TARGET, "data node {} not written: '{}' is not an XML name", f.id,
                                        n.name());
            continue;
        }
        if (const DataGroup* g = n.group()) {
            out += '<';
            out += g->name;
            if (declare_xsi && f.depth == 0)
                fmt::format_to(std::back_inserter(out), " xmlns:xsi=\"{}\"", XSI_NAMESPACE);
            if (g->children.empty()) {
                out += "/>\n";
                continue;
            }
            out += ">\n";
            stack.push_back({f.id, f.depth, true});
            // Children always come after their group in the arena; anything
            // else would be a cycle, which must not hang the writer.
            for (auto it = g->children.rbegin(); it != g->children.rend(); ++it)
                if (*it > f.id) stack.push_back({*it, f.depth + 1, false});
            continue;
        }
        const DataValue& v = *n.value();
        out += '<';
        out += v.name;
        if (v.is_nil) {
            out += " xsi:nil=\"true\"/>\n";
        } else if (v.value.empty()) {
            out += "/>\n";
        } else {
            out += '>';
            append_escaped(out, v.value);
            out += "</";
            out += v.name;
            out += ">\n";
        }
    }
}

}  // namespace xfa_dom_resolver::data_dom
