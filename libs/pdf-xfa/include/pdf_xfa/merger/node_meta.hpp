// Readers the node, meta and style readers share: whether an element is
// hidden, the text of its value, and its caption.
#pragma once

#include <optional>
#include <string>

#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/types.hpp"

namespace pdf_xfa::merger {

using folivane_support::xml::Node;
using xfa_layout_engine::types::Caption;

// "presence" exactly "hidden", "invisible" or "inactive".
bool is_hidden(const Node& element);

// The first non-empty trimmed text of the value child's text, float,
// integer, date, dateTime or decimal child (in that order), else the text of
// its exData with line feeds at block elements; never the empty text.
std::optional<std::string> extract_value_text(const Node& element);

// The first caption child that is not hidden and has a value text, with its
// placement, reserve (points) and font typeface and size.
std::optional<Caption> parse_caption(const Node& element);

}  // namespace pdf_xfa::merger
