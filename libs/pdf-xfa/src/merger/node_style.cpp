/*
 * Reads the visual side of an XFA element: colours, lengths, box, font, border, paragraph, caption
 * and rotation. Small text parsers at the bottom turn attribute strings into optional numbers and
 * colours; the box, font metrics and style readers build on them and decide what an empty result
 * means. parse_node_style does most of the work and depends on its order, because several later
 * steps fill in only what earlier ones left unset. Bare numbers have no single unit here:
 * parse_dim treats them as inches, while font sizes and letter spacing treat them as points.
 */
#include "pdf_xfa/merger/node_style.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "folivane_support/num.hpp"
#include "pdf_xfa/merger/node_meta.hpp"
#include "pdf_xfa/text.hpp"

namespace pdf_xfa::merger {

using text::trim_unicode_ws;
using xfa_layout_engine::types::CaptionPlacement;
using xfa_layout_engine::types::FontFamily;
using xfa_layout_engine::types::Measurement;

namespace {

// Folds a missing attribute and an unreadable one into the same nullopt. Callers that must tell
// them apart have to look at the attribute themselves.
std::optional<double> measurement_points(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto m = Measurement::parse(*text);
    if (!m) return std::nullopt;
    return m->to_points();
}

// An 8-bit component: trimmed, one optional '+', then digits, at most 255.
std::optional<std::uint8_t> component(std::string_view part) {
    part = trim_unicode_ws(part);
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps value at 255 or less before the next multiplication, so
        // long digit strings cannot overflow: "256" is refused at its third digit.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Empty parts are kept, so "1,,3" gives three parts, and an empty text gives one empty part. The
// parts are views into the text passed in and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        // When no separator is left, at is npos and substr takes the whole remainder as the last
        // part.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Needs three readable components and ignores further parts: "255,128,0" is read, while "255,,0"
// and "255,128" are refused as a whole rather than filled with zeros.
std::optional<Color> color_from_text(std::string_view text) {
    const auto parts = split(text, ',');
    if (parts.size() < 3) return std::nullopt;
    const auto r = component(parts[0]), g = component(parts[1]), b = component(parts[2]);
    if (!r || !g || !b) return std::nullopt;
    return Color{*r, *g, *b};
}

std::optional<Color> child_color(const Node& element) {
    const auto color = find_first_child_by_name(element, "color");
    return color ? parse_xfa_color(*color) : std::nullopt;
}

std::optional<std::string> attribute_text(const Node& element, std::string_view name) {
    const auto a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(*a);
}

std::vector<Node> children_named(const Node& element, std::string_view name) {
    std::vector<Node> out;
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element() && c->local_name() == name) out.push_back(*c);
    return out;
}

// An edge is drawn unless its presence hides it or its stroke is "none"; a missing stroke counts
// as drawn.
bool edge_visible(const Node& edge) { return !is_hidden(edge) && edge.attribute("stroke") != "none"; }

std::string_view placement_name(CaptionPlacement p) {
    switch (p) {
        case CaptionPlacement::Left:
            return "left";
        case CaptionPlacement::Top:
            return "top";
        case CaptionPlacement::Right:
            return "right";
        case CaptionPlacement::Bottom:
            return "bottom";
        case CaptionPlacement::Inline:
            return "inline";
    }
    // Reached only if p holds a value outside the listed enumerators.
    return "left";
}

// A bare number (trimmed, as parse_f64 reads it) is points; anything else the
// Measurement grammar.
std::optional<double> points_or_measurement(std::string_view text, bool positive_only) {
    if (const auto plain = parse_f64(trim_unicode_ws(text))) {
        if (positive_only && !(*plain > 0)) return std::nullopt;
        return *plain;
    }
    return measurement_points(text);
}

// Works in two layers: one primary edge supplies the overall colour and thickness, then each side
// is resolved against it. The per-side arrays are stored only when the sides differ, so an empty
// edge_colors or edge_thicknesses means the overall value holds for all four sides.
void read_border(const Node& border, FormNodeStyle& style) {
    const auto edges = children_named(border, "edge");
    if (!edges.empty()) {
        // The first visible edge stands for the border, so a hidden one at the front does not
        // decide its look. If none is visible the first is used, which still supplies a colour.
        std::optional<Node> primary;
        for (const auto& e : edges)
            if (edge_visible(e)) {
                primary = e;
                break;
            }
        if (!primary) primary = edges.front();
        style.border_color = child_color(*primary);
        // A missing or unreadable thickness becomes 0.5, but an explicit zero or negative one
        // leaves border_thickness unset. It also stays unset for a stroke of "none", and
        // parse_node_style then looks at the value's line instead.
        if (primary->attribute("stroke") != "none") {
            const auto thickness = primary->attribute("thickness");
            const auto points = measurement_points(thickness);
            if (!thickness || !points)
                style.border_thickness = 0.5;
            else if (*points > 0)
                style.border_thickness = *points;
        }
        // The edge that serves each side (top, right, bottom, left).
        const std::size_t n = edges.size();
        std::array<std::size_t, 4> serving{0, 0, 0, 0};
        // Fewer than four edges are shared out: two serve top and bottom, then right and left;
        // with three, the second serves both right and left. Edges 1pt and 2pt thick thus give 1,
        // 2, 1, 2. Edges after the fourth are ignored.
        if (n == 2) serving = {0, 1, 0, 1};
        if (n == 3) serving = {0, 1, 2, 1};
        if (n >= 4) serving = {0, 1, 2, 3};
        if (n == 1) {
            style.edge_visible.fill(edge_visible(edges[0]));
        } else {
            // A side whose edge lacks a colour or thickness takes the primary edge's, and black or
            // 0.5 if that has none either.
            const Color fallback = style.border_color.value_or(Color{0, 0, 0});
            const double base = style.border_thickness.value_or(0.5);
            std::array<Color, 4> colors{};
            std::array<double, 4> thicknesses{};
            for (std::size_t side = 0; side < 4; ++side) {
                const Node& e = edges[serving[side]];
                style.edge_visible[side] = edge_visible(e);
                colors[side] = child_color(e).value_or(fallback);
                thicknesses[side] = measurement_points(e.attribute("thickness")).value_or(base);
            }
            if (!(colors[0] == colors[1] && colors[1] == colors[2] && colors[2] == colors[3]))
                style.edge_colors = colors;
            // NaN is unequal to everything, so such a side counts as different.
            if (!(thicknesses[0] == thicknesses[1] && thicknesses[1] == thicknesses[2] &&
                  thicknesses[2] == thicknesses[3]))
                style.edge_thicknesses = thicknesses;
        }
    }
    // Runs only while fill_color is unset, so the node's own fill, read before this call, takes
    // precedence over the border's.
    if (!style.fill_color)
        if (const auto fill = find_first_child_by_name(border, "fill"); fill && !is_hidden(*fill))
            style.fill_color = parse_fill_color(*fill);
}

}  // namespace

// Accepts a whole-string decimal number and does no trimming, so callers strip white space first.
// Infinity and NaN spellings that from_chars knows are accepted too, so a caller that needs a
// finite value must check for it, as the rotation step does.
std::optional<double> parse_f64(std::string_view text) {
    std::string_view s = text;
    // from_chars does not take a leading plus, so it is removed here. A second sign must then be
    // refused, or "+-5" would be read as -5.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
    }
    // from_chars would accept the form "nan(...)"; refusing every parenthesis rules it out.
    if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // A decimal beyond the range of doubles is infinity or zero, as a
        // float parser rounds it; from_chars only reports it.
        if (end != s.data() + s.size()) return std::nullopt;
        const bool negative = s.starts_with('-');
        const auto e = s.find_first_of("eE");
        // The sign of the exponent tells underflow from overflow: "1e-999" gives 0 and "-1e999"
        // gives negative infinity.
        const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // end must reach the end of the text, otherwise "12pt" would pass as 12 and its unit would be
    // lost.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Looks at direct children only and compares the local name, so a namespace prefix plays no part.
// The first match in document order wins.
std::optional<Node> find_first_child_by_name(const Node& element, std::string_view name) {
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element() && c->local_name() == name) return c;
    return std::nullopt;
}

// The value is not trimmed, so an attribute with surrounding white space gives nullopt.
std::optional<double> attr_as_f64(const Node& element, std::string_view name) {
    if (!element.is_element()) return std::nullopt;
    const auto a = element.attribute(name);
    return a ? parse_f64(*a) : std::nullopt;
}

std::optional<double> parse_dim(std::string_view text) {
    // A bare number gets the unit inches by appending it to the text: "2.5" is read as "2.5in".
    // Text with its own unit goes to the Measurement grammar unchanged.
    if (parse_f64(trim_unicode_ws(text))) return measurement_points(std::string(text) + "in");
    return measurement_points(text);
}

std::optional<Color> parse_xfa_color(const Node& color) {
    const auto value = color.attribute("value");
    return value ? color_from_text(*value) : std::nullopt;
}

// A colour directly under fill wins over one inside solid. If the direct one is missing or
// unreadable, solid is tried.
std::optional<Color> parse_fill_color(const Node& fill) {
    if (const auto c = child_color(fill)) return c;
    if (const auto solid = find_first_child_by_name(fill, "solid")) return child_color(*solid);
    return std::nullopt;
}

std::optional<Color> parse_ascii_hex_color(std::string_view digits) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // All digits are checked before any arithmetic, so the -1 that hex returns for a bad character
    // never enters a component.
    for (const char c : digits)
        if (hex(c) < 0) return std::nullopt;
    if (digits.size() == 6)
        return Color{static_cast<std::uint8_t>(hex(digits[0]) * 16 + hex(digits[1])),
                     static_cast<std::uint8_t>(hex(digits[2]) * 16 + hex(digits[3])),
                     static_cast<std::uint8_t>(hex(digits[4]) * 16 + hex(digits[5]))};
    // In the short form each digit stands for itself doubled, which is multiplication by 17: f is
    // 15 * 17 = 255 and 8 is 136, so "f80" equals "ff8800".
    if (digits.size() == 3)
        return Color{static_cast<std::uint8_t>(hex(digits[0]) * 17), static_cast<std::uint8_t>(hex(digits[1]) * 17),
                     static_cast<std::uint8_t>(hex(digits[2]) * 17)};
    return std::nullopt;
}

// Takes three notations: hex digits after '#', rgb(...) and a plain "r,g,b" list. The prefix
// "rgb(" is matched in lower case with no space before the parenthesis.
std::optional<Color> parse_css_color(std::string_view text) {
    text = trim_unicode_ws(text);
    if (text.empty()) return std::nullopt;
    if (text.starts_with('#')) return parse_ascii_hex_color(text.substr(1));
    if (text.starts_with("rgb(")) {
        if (text.size() <= 4 || !text.ends_with(')')) return std::nullopt;
        // Drops the four characters of "rgb(" and the closing parenthesis, five in all. Only
        // commas separate components, and parts after the third are ignored.
        const auto parts = split(text.substr(4, text.size() - 5), ',');
        if (parts.size() < 3) return std::nullopt;
        std::array<std::uint8_t, 3> rgb{};
        for (std::size_t i = 0; i < 3; ++i) {
            // Components go through parse_f64 here, so fractions and numbers above 255 are not
            // refused as they are in a plain list; the cast brings them into 8 bits.
            const auto v = parse_f64(trim_unicode_ws(parts[i]));
            if (!v) return std::nullopt;
            rgb[i] = folivane_support::num::saturating_cast<std::uint8_t>(*v);
        }
        return Color{rgb[0], rgb[1], rgb[2]};
    }
    return color_from_text(text);
}

// Width and height stay empty when absent or unreadable, so a consumer can tell an unsized box
// from one of size zero. Position and limits fall back to the defaults of BoxModel.
BoxModel parse_box_model(const Node& element) {
    BoxModel box;
    const auto dim = [&](const Node& e, std::string_view name) -> std::optional<double> {
        const auto a = e.attribute(name);
        return a ? parse_dim(*a) : std::nullopt;
    };
    box.width = dim(element, "w");
    box.height = dim(element, "h");
    box.x = dim(element, "x").value_or(box.x);
    box.y = dim(element, "y").value_or(box.y);
    box.min_width = dim(element, "minW").value_or(box.min_width);
    box.min_height = dim(element, "minH").value_or(box.min_height);
    box.max_width = dim(element, "maxW").value_or(box.max_width);
    box.max_height = dim(element, "maxH").value_or(box.max_height);
    // Once a margin element exists, each inset it omits becomes 0; without the element the
    // defaults of BoxModel stand.
    if (const auto margin = find_first_child_by_name(element, "margin")) {
        box.margin_top = dim(*margin, "topInset").value_or(0);
        box.margin_right = dim(*margin, "rightInset").value_or(0);
        box.margin_bottom = dim(*margin, "bottomInset").value_or(0);
        box.margin_left = dim(*margin, "leftInset").value_or(0);
    }
    return box;
}

FontMetrics parse_font_metrics(const Node& element) {
    FontMetrics metrics;
    if (const auto font = find_first_child_by_name(element, "font")) {
        if (const auto size = font->attribute("size")) {
            // A size that is present but unusable, such as "0" or "abc", becomes 10, while a font
            // without a size attribute keeps the default of FontMetrics.
            if (const auto plain = parse_f64(trim_unicode_ws(*size)))
                metrics.size = *plain > 0 ? *plain : 10.0;
            else
                metrics.size = measurement_points(*size).value_or(10.0);
        }
        if (const auto typeface = font->attribute("typeface"))
            metrics.family = xfa_layout_engine::types::font_family_from_typeface(*typeface);
    }
    if (const auto para = find_first_child_by_name(element, "para")) {
        const auto align = para->attribute("hAlign");
        metrics.text_h_align = align == "center" ? 1 : align == "right" ? 2 : align == "justify" ? 3 : 0;
    }
    return metrics;
}

// The steps share one style record, and their order sets precedence: the node's fill before the
// border's, the border before the value's line, the font size before letter spacing. Fields with
// no usable source keep their defaults, which lets parse_node_meta recognise an unstyled node by
// comparison with the default style.
FormNodeStyle parse_node_style(const Node& element) {
    FormNodeStyle style;
    const auto ui = find_first_child_by_name(element, "ui");
    // 1, 2: check button values and mark.
    if (const auto check = ui ? find_first_child_by_name(*ui, "checkButton") : std::nullopt) {
        // An items list on the node itself takes precedence over one inside the checkButton.
        auto items = find_first_child_by_name(element, "items");
        if (!items) items = find_first_child_by_name(*check, "items");
        if (items) {
            std::size_t k = 0;
            // Position gives the meaning: first on, second off, third neutral. An empty element
            // still uses up its place, so a blank off value does not let the neutral value slide
            // into it. Only elements advance k; text between them does not count.
            for (auto c = items->first_child(); c && k < 3; c = c->next_sibling()) {
                if (!c->is_element()) continue;
                const auto first = c->first_child();
                std::string value(trim_unicode_ws(first && first->is_text() ? first->text() : std::string_view()));
                (k == 0   ? style.check_on_value
                 : k == 1 ? style.check_off_value
                          : style.check_neutral_value) = std::move(value);
                ++k;
            }
        }
        if (const auto mark = check->attribute("mark")) {
            std::string lower(*mark);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            // Only these six names are stored, in lower case; any other mark leaves check_mark as
            // it was.
            for (const std::string_view known : {"star", "check", "cross", "circle", "square", "diamond"})
                if (lower == known) style.check_mark = lower;
        }
    }
    // 4: the node's fill.
    if (const auto fill = find_first_child_by_name(element, "fill"); fill && !is_hidden(*fill))
        style.fill_color = parse_fill_color(*fill);
    // 5: the border, the node's own or a widget's (ui/textEdit/border).
    auto border = find_first_child_by_name(element, "border");
    // A border on the node itself wins. Otherwise the first widget under ui that has a border
    // supplies it; a border placed directly under ui is skipped as being no widget.
    if (!border && ui)
        for (auto c = ui->first_child(); c && !border; c = c->next_sibling())
            if (c->is_element() && c->local_name() != "border") border = find_first_child_by_name(*c, "border");
    // 6-8: edges, sides and the border's fill.
    if (border) read_border(*border, style);
    // 9: the value's line.
    if (!style.border_thickness) {
        const auto value = find_first_child_by_name(element, "value");
        const auto line = value ? find_first_child_by_name(*value, "line") : std::nullopt;
        const auto edge = line ? find_first_child_by_name(*line, "edge") : std::nullopt;
        if (edge && edge->attribute("stroke") != "none") {
            if (const auto t = measurement_points(edge->attribute("thickness")); t && *t > 0)
                style.border_thickness = t;
            if (!style.border_color) style.border_color = child_color(*edge);
        }
    }
    // 10: the font.
    if (const auto font = find_first_child_by_name(element, "font")) {
        style.typeface = attribute_text(*font, "typeface");
        style.generic_family = attribute_text(*font, "genericFamily");
        // Has to be set before letter spacing is read, which scales em values by it.
        if (const auto size = font->attribute("size")) style.font_size = points_or_measurement(*size, true);
        style.font_weight = attribute_text(*font, "weight");
        style.font_posture = attribute_text(*font, "posture");
        // The colour of the font's fill wins; the color attribute is read only when that gave
        // nothing. The attribute accepts "#" hex digits as well as an "r,g,b" list.
        if (const auto fill = find_first_child_by_name(*font, "fill")) style.font_color = child_color(*fill);
        if (!style.font_color)
            if (const auto color = font->attribute("color")) {
                const auto t = trim_unicode_ws(*color);
                style.font_color = t.starts_with('#') ? parse_ascii_hex_color(t.substr(1)) : color_from_text(t);
            }
        if (const auto scale = font->attribute("fontHorizontalScale")) {
            const auto t = trim_unicode_ws(*scale);
            // Only percentages count, so "90%" gives 0.9 and a bare "90" leaves the scale unset.
            if (t.ends_with('%'))
                if (const auto v = parse_f64(trim_unicode_ws(t.substr(0, t.size() - 1))))
                    style.font_horizontal_scale = *v / 100.0;
        }
        if (const auto spacing = font->attribute("letterSpacing")) {
            // An em is the font size read above, or 10 when none was usable: "0.1em" at size 12
            // gives 1.2.
            const double base = style.font_size.value_or(10.0);
            const auto t = trim_unicode_ws(*spacing);
            if (t == "0") {
                style.letter_spacing = 0.0;
            } else if (t.ends_with("em")) {
                if (const auto v = parse_f64(trim_unicode_ws(t.substr(0, t.size() - 2))))
                    style.letter_spacing = *v * base;
            } else {
                // Negative values are let through, since spacing may tighten the text as well as
                // widen it.
                style.letter_spacing = points_or_measurement(*spacing, false);
            }
        }
        const auto underline = font->attribute("underline");
        style.underline = underline == "1" || underline == "2";
        style.line_through = font->attribute("lineThrough") == "1";
    }
    // 11: the paragraph.
    if (const auto para = find_first_child_by_name(element, "para")) {
        style.space_above = measurement_points(para->attribute("spaceAbove"));
        style.space_below = measurement_points(para->attribute("spaceBelow"));
        style.para_margin_left = measurement_points(para->attribute("marginLeft"));
        style.para_margin_right = measurement_points(para->attribute("marginRight"));
        // Without the attribute v_align is left alone, while an unknown word sets 0 explicitly.
        if (const auto v = para->attribute("vAlign")) style.v_align = *v == "middle" ? 1 : *v == "bottom" ? 2 : 0;
    }
    // 12: corner and the first edge's stroke.
    if (border) {
        if (const auto corner = find_first_child_by_name(*border, "corner"))
            style.corner_radius = measurement_points(corner->attribute("radius"));
        // Takes the first edge in document order, which need not be the visible one read_border
        // chose as primary.
        if (const auto edge = find_first_child_by_name(*border, "edge"))
            if (const auto stroke = edge->attribute("stroke"); stroke && *stroke != "none")
                style.edge_stroke = std::string(*stroke);
    }
    // 13: the caption.
    if (const auto caption = parse_caption(element)) {
        style.caption_reserve = caption->reserve;
        style.caption_font_size = caption->font_size;
        style.caption_text = caption->text;
        style.caption_typeface = caption->typeface;
        style.caption_placement = std::string(placement_name(caption->placement));
    }
    // 14: the turn. Only quarter turns are defined; -90 is 270, 450 is 90,
    // and any other angle (or a text that is no number) leaves the node
    // upright.
    if (const auto rotate = element.attribute("rotate")) {
        const auto degrees = parse_f64(text::trim_unicode_ws(*rotate));
        // The finite test comes before fmod, and the bound of 1e9 keeps the conversion to long
        // long within range.
        if (degrees && std::isfinite(*degrees) && std::fmod(*degrees, 90.0) == 0 && std::abs(*degrees) < 1e9) {
            const auto turn = static_cast<long long>(*degrees) % 360;
            // The remainder keeps the sign of the dividend in C++, so a negative turn gets 360
            // added: -450 leaves -90 and becomes 270. The stored value is always 0, 90, 180 or
            // 270.
            style.rotate = static_cast<std::uint16_t>(turn < 0 ? turn + 360 : turn);
        }
    }
    return style;
}

}  // namespace pdf_xfa::merger
