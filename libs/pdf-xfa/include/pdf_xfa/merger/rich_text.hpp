// Rich text values: the XHTML of an exData value turned into flat runs of
// text with the style in force for each, and the two CSS properties of the
// exData that the font metrics take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::merger {

using folivane_support::xml::Node;
using xfa_layout_engine::form::Color;
using xfa_layout_engine::form::RichTextSpan;

// The style in force inside rich text; copied and amended on the way down.
struct InheritedStyle {
    std::optional<double> font_size;
    std::optional<std::string> typeface;
    // "bold" or "normal" when set here.
    std::optional<std::string> font_weight;
    // "italic" or "normal" when set here.
    std::optional<std::string> font_posture;
    // A fraction of the font size; superscript 0.33, subscript -0.2.
    double baseline_shift = 0;
    std::optional<Color> color;
    bool underline = false;
    bool line_through = false;

    // A copy with the declarations of a "style" attribute applied in order:
    // font-size (pt only, above 0), font-family (first name, unquoted),
    // font-weight, font-style, text-decoration, vertical-align, color.
    InheritedStyle merge_with_css(std::string_view css) const;
    RichTextSpan to_span(std::string text) const;
    friend bool operator==(const InheritedStyle&, const InheritedStyle&) = default;
};

// Appends the spans of the element's inline content: trimmed texts, a bare
// line feed per br, b/strong, i/em, u, sup, sub and any other element with
// its own "style" merged over, and a spacerun span's text verbatim (once:
// its children are not read again).
void collect_inline_spans(const Node& element, const InheritedStyle& style, std::vector<RichTextSpan>& spans);

// The first "font-size: Npt" (N above 0) in the value's exData styles, in points.
std::optional<double> extract_exdata_font_size(const Node& element);
// The first "text-align" of the value's exData styles: 0 left (any other
// value), 1 center, 2 right, 3 justify.
std::optional<std::uint8_t> extract_exdata_text_align(const Node& element);

}  // namespace pdf_xfa::merger
