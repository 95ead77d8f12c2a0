// SOM expressions of the data side ($data.form1.name[2], #subform[*], $.total):
// a parser from text to a root and segments, and a resolver that walks the
// data DOM with them. ".." (the parent) is not part of this dialect.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_dom_resolver/error.hpp"

namespace xfa_dom_resolver::som {

using data_dom::DataDom;
using data_dom::DataNodeId;
using error::XfaDomError;

struct SomSelectorName {
    std::string name;
    friend bool operator==(const SomSelectorName&, const SomSelectorName&) = default;
};
struct SomSelectorClass {
    std::string name;
    friend bool operator==(const SomSelectorClass&, const SomSelectorClass&) = default;
};
struct SomSelectorAllChildren {
    friend bool operator==(const SomSelectorAllChildren&, const SomSelectorAllChildren&) = default;
};
// Name(text) | Class(text) | AllChildren ("*").
using SomSelector = std::variant<SomSelectorName, SomSelectorClass, SomSelectorAllChildren>;

struct SomIndexNone {
    friend bool operator==(const SomIndexNone&, const SomIndexNone&) = default;
};
struct SomIndexSpecific {
    std::uint64_t index = 0;
    friend bool operator==(const SomIndexSpecific&, const SomIndexSpecific&) = default;
};
struct SomIndexAll {
    friend bool operator==(const SomIndexAll&, const SomIndexAll&) = default;
};
// None (no index written) | Specific(n) | All ("[*]").
using SomIndex = std::variant<SomIndexNone, SomIndexSpecific, SomIndexAll>;

enum class SomRoot : std::uint8_t { Xfa, Data, Template, Form, Record, CurrentContainer, Unqualified };

struct SomSegment {
    SomSelector selector;
    SomIndex index;
    friend bool operator==(const SomSegment&, const SomSegment&) = default;
};

struct SomExpression {
    SomRoot root = SomRoot::Unqualified;
    std::vector<SomSegment> segments;
    friend bool operator==(const SomExpression&, const SomExpression&) = default;
};

// "Data", "CurrentContainer", ...
std::string_view root_name(SomRoot root);
// The structural debug form: SomExpression { root: Data, segments: [SomSegment
// { selector: Name("a"), index: Specific(2) }] }.
std::string debug_string(const SomSegment& segment);
std::string debug_string(const SomExpression& expression);

// Parse errors are `SomParse` at position 1 for a missing class name and 0
// for every other error (a kind of error, not a byte offset).
std::expected<SomExpression, XfaDomError> parse_som(std::string_view text);

// The nodes the expression reaches from its start node (the data root for
// $xfa and $data, `current` for $ and relative expressions), in document
// order within each parent. Matching nothing is an empty list, not an error.
std::expected<std::vector<DataNodeId>, XfaDomError> resolve_data_som(const DataDom& dom,
                                                                     const SomExpression& expression,
                                                                     std::optional<DataNodeId> current);

// `parse_som`, then `resolve_data_som`.
std::expected<std::vector<DataNodeId>, XfaDomError> resolve_data_path(const DataDom& dom, std::string_view text,
                                                                      std::optional<DataNodeId> current);

}  // namespace xfa_dom_resolver::som
