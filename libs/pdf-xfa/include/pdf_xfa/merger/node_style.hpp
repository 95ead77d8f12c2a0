// The readers of a template element's visual side: its style (fill,
// border, font, paragraph, caption, check button), its size box and the font
// metrics layout measures its text with; and the grammars under them:
// element look-up, numbers, lengths and colours.
//
// Readers never fail: a missing element or attribute, or a value that does
// not parse, leaves the field at its default. Names match by local name,
// exactly; values are not trimmed unless a reader says so.
#pragma once

#include <optional>
#include <string_view>

#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/types.hpp"

namespace pdf_xfa::merger {

using folivane_support::xml::Node;
using xfa_layout_engine::form::Color;
using xfa_layout_engine::form::FormNodeStyle;
using xfa_layout_engine::types::BoxModel;
using xfa_layout_engine::types::FontMetrics;

// A decimal float as the template grammar writes it: an optional sign ('+'
// included), digits with an optional fraction and exponent, or the words
// for infinity and not-a-number ("inf", "infinity", "nan", any case); the
// whole text, nothing trimmed. "nan(...)" and hexadecimal forms are not
// numbers here.
std::optional<double> parse_f64(std::string_view text);

// The first element child with this local name (direct children only).
std::optional<Node> find_first_child_by_name(const Node& element, std::string_view name);

// The first attribute `name`, as `parse_f64` reads it.
std::optional<double> attr_as_f64(const Node& element, std::string_view name);

// A length in points: a bare number is inches ("2" is 144), else the
// Measurement grammar ("12pt", "1cm", "50%"); "1e1" and "" give none.
std::optional<double> parse_dim(std::string_view text);

// "r,g,b" of a color element's "value": three 8-bit integers, each trimmed,
// an optional '+'; parts after the third ignored.
std::optional<Color> parse_xfa_color(const Node& color);
// A fill's color child, else its solid child's color child.
std::optional<Color> parse_fill_color(const Node& fill);
// Six hexadecimal digits, or three (each times 17).
std::optional<Color> parse_ascii_hex_color(std::string_view digits);
// "#abc", "#aabbcc", "rgb(r, g, b)" (numbers clamped to 0-255, truncated;
// lower-case "rgb(" only) or "r,g,b"; colour names and percentages are not
// colours here.
std::optional<Color> parse_css_color(std::string_view text);

// x, y, w, h, minW, minH, maxW, maxH and the margin child's insets; no
// caption, border width 0.
BoxModel parse_box_model(const Node& element);

// Size (a bare number is points here, and 10 when not above 0), family from
// the typeface, horizontal alignment from para's hAlign.
FontMetrics parse_font_metrics(const Node& element);

// The element's style in the reader's thirteen steps. A bare number in the
// font's "size" and "letterSpacing" is points, as the font metrics read it,
// so style and metrics agree and drawing never takes twelve points for twelve
// inches.
FormNodeStyle parse_node_style(const Node& element);

}  // namespace pdf_xfa::merger
