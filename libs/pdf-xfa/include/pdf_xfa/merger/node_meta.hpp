// Readers the node, meta and style readers share: whether an element is
// hidden, the text of its value, and its caption.
#pragma once

#include <optional>
#include <string>

#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/types.hpp"

namespace pdf_xfa::merger {

using folivane_support::xml::Node;
using xfa_layout_engine::form::EventScript;
using xfa_layout_engine::form::FormNodeMeta;
using xfa_layout_engine::form::FormTree;
using xfa_layout_engine::form::Occur;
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

// The script of a script element (or of a text or comment node): the body
// trimmed (an empty body gives none); activity, reference and runAt as
// given; the language from "contentType" trimmed and ASCII-lower-cased:
// absent FormCalc, empty Other, ".../x-formcalc" FormCalc, "text/javascript",
// "application/javascript" and ".../x-javascript" JavaScript, else Other.
std::optional<EventScript> build_event_script(const Node& script, std::optional<std::string> activity,
                                              std::optional<std::string> reference, std::optional<std::string> run_at);

// The first occur child's min, max ("-1" unlimited; unreadable: the
// minimum) and initial (raised to the minimum, lowered to the maximum), each
// an unsigned 32-bit decimal with at most one leading '+' and nothing
// trimmed. The raw numbers are kept: whoever repeats a subform caps them.
Occur parse_occur(const Node& element);

// The first bind child: match "none" gives (no reference, none); else its
// "ref" trimmed, when there is one.
struct Binding {
    std::optional<std::string> ref;
    bool none = false;
    friend bool operator==(const Binding&, const Binding&) = default;
};
Binding parse_bind(const Node& element);

// The first validate child's "nullTest" is exactly "error".
bool parse_required(const Node& element);
// The ui child's textEdit child has "multiLine" exactly "1" or "true".
bool parse_multiline(const Node& element);

// The meta of a template element in fourteen steps: presence, breaks, event
// and calculate scripts ("ready" on "$layout" left out), keep, overflow,
// bookend, the exclusion-group mark, a field's on value and item lists, the
// id, the widget kind, the style, the binding, anchor, access, multiline and
// required. Fields the merger decides later keep their defaults.
FormNodeMeta parse_node_meta(const Node& element);

// Appends the scripts and texts of the variables children of `container`
// and, recursively, of its subform, area and exclGroup children to the
// tree's variables lists; each entry names the container whose variables
// hold it. Containers below anything else (a subformSet) are not entered.
// The recursion is as deep as the template, which the XML tree bounds.
void collect_variables_scripts_recursive(FormTree& tree, const Node& container,
                                         const std::optional<std::string>& enclosing_name);

}  // namespace pdf_xfa::merger
