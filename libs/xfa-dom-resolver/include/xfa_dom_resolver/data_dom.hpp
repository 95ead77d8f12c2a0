// The form's data: the datasets packet below its data element as a tree of
// groups (elements that contain elements) and values (elements holding
// text, and the attributes of groups).
//
// Nodes live in one arena and are addressed by their index; they are only
// appended, never removed or moved, so an id stays valid for the model's
// lifetime. The model keeps no link to the text it was read from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xfa_dom_resolver/error.hpp"

namespace xfa_dom_resolver::data_dom {

using error::XfaDomError;

// An index into `DataDom::nodes`; one at or beyond the node count names no node.
using DataNodeId = std::uint64_t;

inline constexpr std::string_view XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

struct DataGroup {
    std::optional<DataNodeId> parent;
    // The local name (no prefix).
    std::string name;
    // The values made from the group's attributes first (in attribute
    // order), then the nodes of its child elements (in document order).
    std::vector<DataNodeId> children;
    // The namespace URI, when the element has one.
    std::optional<std::string> namespace_;
    friend bool operator==(const DataGroup&, const DataGroup&) = default;
};

struct DataValue {
    std::optional<DataNodeId> parent;
    std::string name;
    std::string value;
    std::optional<std::string> namespace_;
    std::optional<std::string> content_type;
    // Made from an attribute of its group.
    bool is_attribute = false;
    // The element carries xsi:nil="true".
    bool is_nil = false;
    friend bool operator==(const DataValue&, const DataValue&) = default;
};

struct DataNode {
    std::variant<DataGroup, DataValue> data;

    bool is_group() const { return std::holds_alternative<DataGroup>(data); }
    const DataGroup* group() const { return std::get_if<DataGroup>(&data); }
    DataGroup* group() { return std::get_if<DataGroup>(&data); }
    const DataValue* value() const { return std::get_if<DataValue>(&data); }
    DataValue* value() { return std::get_if<DataValue>(&data); }
    const std::string& name() const;
    std::optional<DataNodeId> parent() const;
    friend bool operator==(const DataNode&, const DataNode&) = default;
};

class DataDom {
public:
    // The data root; none only for an empty model that was not read from text.
    std::optional<DataNodeId> root;
    std::vector<DataNode> nodes;

    // Reads a datasets packet (or any XML text). The root is the data element
    // below the datasets element; a text whose root element is something else
    // makes that element the root. Malformed text (an unbound prefix and a
    // document type declaration included) is `XmlParse`, with no model.
    static std::expected<DataDom, XfaDomError> from_xml(std::string_view text);
    // As `from_xml`, but a text refused only for ampersands that start no
    // reference (a bare "&" in a value, which some producers write and other
    // readers take as the character) is read with them escaped; `repaired`
    // then receives that text, for a writer that patches the packet later.
    // The error is the one the text as given makes.
    static std::expected<DataDom, XfaDomError> from_xml_repairing(std::string_view text,
                                                                  std::optional<std::string>* repaired = nullptr);

    // The node, or null when the id names none.
    const DataNode* node(DataNodeId id) const { return id < nodes.size() ? &nodes[id] : nullptr; }

    // Appends an empty group (no namespace) as the last child of `parent`.
    std::expected<DataNodeId, XfaDomError> create_group(DataNodeId parent, std::string_view name);
    // Appends a value (no namespace, no content type, flags clear) as the last child of `parent`.
    std::expected<DataNodeId, XfaDomError> create_value(DataNodeId parent, std::string_view name,
                                                        std::string_view text);
    // The text of a value.
    std::expected<std::string_view, XfaDomError> value(DataNodeId id) const;
    // Replaces the text of a value and clears its nil mark.
    std::expected<void, XfaDomError> set_value(DataNodeId id, std::string_view text);
    // The group's children whose name equals `name` byte for byte, in child
    // order; empty for a value or an unknown id.
    std::vector<DataNodeId> children_by_name(DataNodeId group, std::string_view name) const;
    // Whether some value of the model is nil (the serialisation then needs
    // the xsi prefix declared).
    bool has_nil_value() const;

    // Appends the XML of the node and its subtree, one element per line,
    // indented by two blanks per level from `depth`. With `declare_xsi` a
    // group written at depth 0 declares the xsi prefix. Names are written
    // without prefix; values made from attributes come out as child
    // elements. A node whose name is not an XML name (one made by an edit)
    // is left out with its subtree, with a warning, so the text stays XML.
    void write_xml_node(DataNodeId id, std::string& out, std::size_t depth, bool declare_xsi) const;

    friend bool operator==(const DataDom&, const DataDom&) = default;

private:
    std::expected<DataGroup*, XfaDomError> group_for_edit(DataNodeId parent);
};

// "&" "<" ">" '"' "'" replaced by their entity references. What XML cannot
// hold at all (control characters other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, bytes that are not UTF-8) becomes U+FFFD, so a
// typed value can never make the packet unreadable.
void append_escaped(std::string& out, std::string_view text);

}  // namespace xfa_dom_resolver::data_dom
