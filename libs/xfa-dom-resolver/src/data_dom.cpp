#include "xfa_dom_resolver/data_dom.hpp"

#include <fmt/format.h>

#include <limits>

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

bool has_child_element(const xml::Node& element) {
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element()) return true;
    return false;
}

bool is_xsi_nil(const xml::Attribute& a) { return a.local_name == "nil" && a.namespace_uri == XSI_NAMESPACE; }

// Builds one element: a group (its attribute values appended at once) or a value.
DataNodeId append_element(DataDom& dom, const xml::Node& element, std::optional<DataNodeId> parent) {
    const DataNodeId id = dom.nodes.size();
    if (has_child_element(element)) {
        dom.nodes.push_back(
            DataNode{DataGroup{parent, std::string(element.local_name()), {}, optional_text(element.namespace_uri())}});
        const std::size_t count = element.attribute_count();
        // Exact room for the children: a group of a million records must
        // not grow its list by doubling, holding two copies on the way.
        std::size_t children = count;
        for (auto c = element.first_child(); c; c = c->next_sibling()) children += c->is_element() ? 1 : 0;
        dom.nodes[id].group()->children.reserve(children);
        for (std::size_t i = 0; i < count; ++i) {
            const auto a = element.attribute_at(i);
            if (a.local_name == "xmlns" || a.namespace_uri == XMLNS_NAMESPACE || is_xsi_nil(a)) continue;
            const DataNodeId attr = dom.nodes.size();
            dom.nodes.push_back(DataNode{DataValue{id, std::string(a.local_name), std::string(a.value),
                                                   optional_text(a.namespace_uri), std::nullopt, true, false}});
            dom.nodes[id].group()->children.push_back(attr);
        }
    } else {
        dom.nodes.push_back(DataNode{DataValue{parent,
                                               std::string(element.local_name()),
                                               {},
                                               optional_text(element.namespace_uri()),
                                               std::nullopt,
                                               false,
                                               false}});
        DataValue& value = *dom.nodes.back().value();
        if (const auto first = element.first_child(); first && first->is_text()) value.value = first->text();
        const std::size_t count = element.attribute_count();
        for (std::size_t i = 0; i < count; ++i) {
            const auto a = element.attribute_at(i);
            if (is_xsi_nil(a) && a.value == "true") value.is_nil = true;
            if (a.local_name == "contentType" && a.namespace_uri.empty() && !value.content_type)
                value.content_type = std::string(a.value);
        }
    }
    if (parent) dom.nodes[*parent].group()->children.push_back(id);
    return id;
}

}  // namespace

const std::string& DataNode::name() const {
    return std::visit([](const auto& n) -> const std::string& { return n.name; }, data);
}

std::optional<DataNodeId> DataNode::parent() const {
    return std::visit([](const auto& n) { return n.parent; }, data);
}

std::expected<DataDom, XfaDomError> DataDom::from_xml(std::string_view text) { return read_xml(std::string(text)); }

std::expected<DataDom, XfaDomError> DataDom::read_xml(std::string text) {
    auto doc = xml::parse(std::move(text), xml::ParseOptions{std::numeric_limits<std::size_t>::max()});
    if (!doc) return std::unexpected(XfaDomError(error::XmlParse{doc.error().text()}));

    DataDom dom;
    // One node per element and per attribute at most: reserving them keeps
    // a large packet from being moved around while the arena grows.
    std::size_t capacity = 0;
    for (xml::NodeId id = 0; id < doc->node_count(); ++id)
        if (const auto n = doc->node(id); n.is_element()) capacity += 1 + n.attribute_count();
    dom.nodes.reserve(capacity);
    // Depth first with an explicit stack of open groups, each with the next
    // child to read, so a node comes before its descendants and siblings keep
    // document order; the stack is as deep as the document, never as wide as
    // a group (a million records would otherwise sit on it at once).
    struct Open {
        std::optional<xml::Node> next;
        DataNodeId id;
    };
    std::vector<Open> stack;
    const xml::Node top = doc->root_element();
    if (const DataNodeId id = append_element(dom, top, std::nullopt); dom.nodes[id].is_group())
        stack.push_back({top.first_child(), id});
    while (!stack.empty()) {
        Open& open = stack.back();
        while (open.next && !open.next->is_element()) open.next = open.next->next_sibling();
        if (!open.next) {
            stack.pop_back();
            continue;
        }
        const xml::Node element = *open.next;
        open.next = element.next_sibling();
        const DataNodeId id = append_element(dom, element, open.id);
        if (dom.nodes[id].is_group()) stack.push_back({element.first_child(), id});
    }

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
