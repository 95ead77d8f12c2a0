#include "pdf_annot/generated_appearance.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_annot::generated_appearance {

using appearance_writer::AppearanceStreamBuilder;
using appearance_writer::Rgb;
using builder::AnnotationBuilder;
using builder::AnnotationKind;
using folivane_objkit::object::Object;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

namespace {

// Deeper than any resource dictionary the builder writes; a bound all the same.
constexpr int GENERATED_INLINE_DEPTH = 8;

std::optional<std::vector<double>> read_numbers(const Dict& dict, std::string_view key) {
    auto array = dict.get<Array>(key);
    if (!array) return std::nullopt;
    return array->iter<double>().collect();
}

std::optional<Rgb> read_colour(const Dict& dict, std::string_view key) {
    auto list = read_numbers(dict, key);
    if (!list) return std::nullopt;
    if (list->size() == 1) return Rgb{(*list)[0], (*list)[0], (*list)[0]};
    if (list->size() == 3) return Rgb{(*list)[0], (*list)[1], (*list)[2]};
    // CMYK, as a device would show it without a profile.
    if (list->size() == 4) {
        const auto& c = *list;
        return Rgb{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
    }
    return std::nullopt;
}

std::optional<std::string> read_name(const Dict& dict, std::string_view key) {
    auto name = dict.get<Name>(key);
    if (!name) return std::nullopt;
    return std::string(name->as_str());
}

std::optional<std::string> read_string(const Dict& dict, std::string_view key) {
    auto value = dict.get<pdf_syntax::object::String>(key);
    if (!value) return std::nullopt;
    const auto bytes = value->as_bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each quadrilateral's axis-aligned box, in the appearance's space (origin at
// the rectangle's lower-left corner): x0, y0, x1, y1.
std::vector<std::array<double, 4>> quad_boxes(const std::vector<double>& points, double ox, double oy) {
    std::vector<std::array<double, 4>> out;
    for (std::size_t i = 0; i + 8 <= points.size(); i += 8) {
        double x0 = points[i], x1 = points[i], y0 = points[i + 1], y1 = points[i + 1];
        for (std::size_t k = 2; k < 8; k += 2) {
            x0 = std::min(x0, points[i + k]);
            x1 = std::max(x1, points[i + k]);
            y0 = std::min(y0, points[i + k + 1]);
            y1 = std::max(y1, points[i + k + 1]);
        }
        if (!(x1 > x0) || !(y1 > y0)) continue;
        out.push_back({x0 - ox, y0 - oy, x1 - ox, y1 - oy});
    }
    return out;
}

// The tokens of a default-appearance string ("/Helv 12 Tf 1 0 0 rg"),
// split at white space.
std::vector<std::string> default_appearance_tokens(std::string_view da) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < da.size()) {
        while (pos < da.size() && std::isspace(static_cast<unsigned char>(da[pos]))) ++pos;
        const std::size_t start = pos;
        while (pos < da.size() && !std::isspace(static_cast<unsigned char>(da[pos]))) ++pos;
        if (pos > start) tokens.emplace_back(da.substr(start, pos - start));
    }
    return tokens;
}

std::optional<double> number_token(const std::string& token) {
    if (token.empty() || token[0] == '/') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The fill colour a default-appearance string sets: its last "g" or "rg"
// operator with its operands.
std::optional<Rgb> colour_of_default_appearance(std::string_view da) {
    std::vector<double> numbers;
    std::optional<Rgb> colour;
    for (const std::string& token : default_appearance_tokens(da)) {
        if (const auto value = number_token(token)) {
            numbers.push_back(*value);
            continue;
        }
        if (token == "rg" && numbers.size() >= 3) {
            const std::size_t n = numbers.size();
            colour = Rgb{numbers[n - 3], numbers[n - 2], numbers[n - 1]};
        } else if (token == "g" && !numbers.empty()) {
            colour = Rgb{numbers.back(), numbers.back(), numbers.back()};
        }
        numbers.clear();
    }
    return colour;
}

// The font size a default appearance sets with Tf; none when it sets none.
std::optional<double> size_of_default_appearance(std::string_view da) {
    std::optional<double> size;
    const auto tokens = default_appearance_tokens(da);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "Tf") continue;
        if (const auto value = number_token(tokens[i - 1]); value && *value > 0) size = *value;
    }
    return size;
}

bool is_text_markup(AnnotationKind kind) {
    return kind == AnnotationKind::Highlight || kind == AnnotationKind::Underline ||
           kind == AnnotationKind::StrikeOut || kind == AnnotationKind::Squiggly;
}

// Text markup drawn over each quadrilateral: a highlight fills it (under the
// Multiply state the builder provides as /GS0), the line kinds run along its
// foot or its middle with a width that follows the text height.
void paint_quads(AppearanceStreamBuilder& ab, const AnnotationBuilder& b,
                 const std::vector<std::array<double, 4>>& boxes) {
    const Rgb colour = b.color.value_or(b.subtype == AnnotationKind::Highlight ? Rgb{1, 1, 0} : Rgb{0, 0, 0});
    ab.save_state();
    // The builder gives /GS0 (Multiply, the opacity) to highlights and to
    // annotations with /CA only.
    if (b.subtype == AnnotationKind::Highlight || b.opacity) ab.operation("gs", {Object::name("GS0")});
    if (b.subtype == AnnotationKind::Highlight) {
        ab.set_fill_color(colour);
        for (const auto& q : boxes) ab.rect(q[0], q[1], q[2] - q[0], q[3] - q[1]);
        ab.operation("f", {});
    } else {
        ab.set_stroke_color(colour);
        for (const auto& q : boxes) {
            const double h = q[3] - q[1];
            const double width = std::max(h / 14.0, 0.5);
            ab.set_line_width(width);
            if (b.subtype == AnnotationKind::Squiggly) {
                // A zigzag a quarter of the text height tall along the foot.
                const double step = std::max(h / 6.0, 1.0);
                const double low = q[1] + width / 2;
                const double high = low + std::max(h / 8.0, 1.0);
                ab.move_to(q[0], low);
                bool up = true;
                for (double x = q[0] + step; x < q[2] + step; x += step) {
                    ab.line_to(std::min(x, q[2]), up ? high : low);
                    up = !up;
                }
            } else {
                const double y = b.subtype == AnnotationKind::Underline ? q[1] + h / 14.0 : q[1] + h * 0.45;
                ab.move_to(q[0], y).line_to(q[2], y);
            }
            ab.stroke();
        }
    }
    ab.restore_state();
}

// A note's icon, as other readers show a sticky note: a box of 20 units (or
// less in a smaller rectangle) at the rectangle's upper-left corner, in the
// note's colour, with three lines of "text" in it. The rest of the rectangle
// stays clear.
void paint_note_icon(AppearanceStreamBuilder& ab, const AnnotationBuilder& b) {
    const double side = std::min({20.0, ab.width(), ab.height()});
    const double top = ab.height();
    ab.save_state();
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    ab.set_fill_color(b.color.value_or(Rgb{1, 1, 0})).set_stroke_color(Rgb{0, 0, 0}).set_line_width(side / 20);
    ab.rect(side / 40, top - side + side / 40, side - side / 20, side - side / 20).fill_and_stroke();
    for (int line = 1; line <= 3; ++line) {
        const double y = top - side * (0.25 * line);
        ab.move_to(side * 0.2, y).line_to(side * 0.8, y);
    }
    ab.stroke().restore_state();
}

using Box = std::array<double, 4>;

bool has_area(const Box& b) { return b[2] > b[0] && b[3] > b[1]; }

Box normalised(const std::array<double, 4>& r) {
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

Box united(const std::optional<Box>& a, const Box& b) {
    if (!a) return b;
    return {std::min((*a)[0], b[0]), std::min((*a)[1], b[1]), std::max((*a)[2], b[2]), std::max((*a)[3], b[3])};
}

// The box of x, y pairs grown by `margin` on every side; none without a pair.
std::optional<Box> points_box(const std::vector<double>& xy, double margin) {
    std::optional<Box> out;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        if (!std::isfinite(xy[i]) || !std::isfinite(xy[i + 1])) continue;
        out = united(out, Box{xy[i], xy[i + 1], xy[i], xy[i + 1]});
    }
    if (out) *out = {(*out)[0] - margin, (*out)[1] - margin, (*out)[2] + margin, (*out)[3] + margin};
    return out;
}

// The size of a line ending drawn at a line of width `bw`.
double ending_size(double bw) { return std::max(6.0, bw * 4); }

// Where the annotation's own geometry lies on the page: its quadrilaterals,
// the end points of its line (with the room its endings take), its vertices
// or its strokes, each grown by the line width. Producers often write a
// /Rect without area for such marks (pdfTeX's pdfcomment does for every
// line, polyline and text markup); other readers draw them from the
// geometry all the same.
std::optional<Box> geometry_box(const AnnotationBuilder& b) {
    const double half = std::max(b.border_width, 1.0) / 2;
    switch (b.subtype) {
        case AnnotationKind::Highlight:
        case AnnotationKind::Underline:
        case AnnotationKind::StrikeOut:
        case AnnotationKind::Squiggly:
            return b.quad_points ? points_box(*b.quad_points, 1) : std::nullopt;
        case AnnotationKind::Line: {
            if (!b.line) return std::nullopt;
            const bool ends = b.line_endings && (b.line_endings->first != builder::LineEnding::None ||
                                                 b.line_endings->second != builder::LineEnding::None);
            const auto& l = *b.line;
            return points_box({l[0], l[1], l[2], l[3]}, half + (ends ? ending_size(b.border_width) : 0) + 1);
        }
        case AnnotationKind::Polygon:
        case AnnotationKind::PolyLine: {
            const bool ends = b.subtype == AnnotationKind::PolyLine && b.line_endings &&
                              (b.line_endings->first != builder::LineEnding::None ||
                               b.line_endings->second != builder::LineEnding::None);
            return b.vertices ? points_box(*b.vertices, half + (ends ? ending_size(b.border_width) : 0) + 1)
                              : std::nullopt;
        }
        case AnnotationKind::Ink: {
            std::optional<Box> out;
            for (const auto& stroke : b.ink_list.value_or(std::vector<std::vector<double>>{}))
                if (auto box = points_box(stroke, half + 1)) out = united(out, *box);
            return out;
        }
        default:
            return std::nullopt;
    }
}

// The box the appearance covers on the page: /Rect together with the
// geometry; a note without area gets the icon's 20 units below its top-left
// corner. None when nothing has area.
std::optional<Box> drawn_box(const AnnotationBuilder& b) {
    const Box rect = normalised(b.rect);
    std::optional<Box> box;
    if (has_area(rect)) box = rect;
    if (auto geometry = geometry_box(b)) box = united(box, *geometry);
    if (!box && b.subtype == AnnotationKind::Text && std::isfinite(rect[0]) && std::isfinite(rect[3]))
        box = Box{rect[0], rect[3] - 20, rect[0] + 20, rect[3]};
    if (!box || !has_area(*box)) return std::nullopt;
    return box;
}

// A closed ellipse around (cx, cy), of the curves the appearance writer's
// own ellipse uses; neither stroked nor filled.
void ellipse_path(AppearanceStreamBuilder& ab, double cx, double cy, double rx, double ry) {
    constexpr double K = 0.5523;
    ab.move_to(cx + rx, cy)
        .curve_to(cx + rx, cy + K * ry, cx + K * rx, cy + ry, cx, cy + ry)
        .curve_to(cx - K * rx, cy + ry, cx - rx, cy + K * ry, cx - rx, cy)
        .curve_to(cx - rx, cy - K * ry, cx - K * rx, cy - ry, cx, cy - ry)
        .curve_to(cx + K * rx, cy - ry, cx + rx, cy - K * ry, cx + rx, cy)
        .close_path();
}

// One line ending at `tip`, the line arriving from `from`.
void paint_ending(AppearanceStreamBuilder& ab, builder::LineEnding ending, double tx, double ty, double fx, double fy,
                  double bw, const std::optional<Rgb>& interior) {
    using builder::LineEnding;
    if (ending == LineEnding::None) return;
    const double length = std::hypot(tx - fx, ty - fy);
    if (!(length > 0)) return;
    // Unit vector along the line towards the tip, and its normal.
    const double ux = (tx - fx) / length, uy = (ty - fy) / length;
    const double nx = -uy, ny = ux;
    const double s = ending_size(bw);
    const auto at = [&](double along, double across) {
        return std::array{tx + ux * along + nx * across, ty + uy * along + ny * across};
    };
    const auto path = [&](std::initializer_list<std::array<double, 2>> points, bool closed) {
        bool first = true;
        for (const auto& p : points) {
            if (first)
                ab.move_to(p[0], p[1]);
            else
                ab.line_to(p[0], p[1]);
            first = false;
        }
        if (closed) ab.close_path();
    };
    const bool filled = interior.has_value();
    const auto paint = [&](bool closed) {
        if (closed && filled)
            ab.fill_and_stroke();
        else
            ab.stroke();
    };
    switch (ending) {
        case LineEnding::OpenArrow:
            path({at(-s, s / 2), at(0, 0), at(-s, -s / 2)}, false);
            paint(false);
            break;
        case LineEnding::ClosedArrow:
            path({at(-s, s / 2), at(0, 0), at(-s, -s / 2)}, true);
            paint(true);
            break;
        case LineEnding::ROpenArrow:
            path({at(s, s / 2), at(0, 0), at(s, -s / 2)}, false);
            paint(false);
            break;
        case LineEnding::RClosedArrow:
            path({at(s, s / 2), at(0, 0), at(s, -s / 2)}, true);
            paint(true);
            break;
        case LineEnding::Butt:
            path({at(0, s / 2), at(0, -s / 2)}, false);
            paint(false);
            break;
        case LineEnding::Slash:
            path({at(s / 4, s / 2), at(-s / 4, -s / 2)}, false);
            paint(false);
            break;
        case LineEnding::Square:
            path({at(s / 2, s / 2), at(-s / 2, s / 2), at(-s / 2, -s / 2), at(s / 2, -s / 2)}, true);
            paint(true);
            break;
        case LineEnding::Diamond:
            path({at(s / 2, 0), at(0, s / 2), at(-s / 2, 0), at(0, -s / 2)}, true);
            paint(true);
            break;
        case LineEnding::Circle:
            ellipse_path(ab, tx, ty, s / 2, s / 2);
            paint(true);
            break;
        case LineEnding::None:
            break;
    }
}

// The stroke set-up the shapes share: colour, width and the dash of /BS.
void stroke_style(AppearanceStreamBuilder& ab, const AnnotationBuilder& b) {
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    ab.set_stroke_color(b.color.value_or(Rgb{0, 0, 0})).set_line_width(b.border_width);
    if (b.interior_color) ab.set_fill_color(*b.interior_color);
    if (b.dash_pattern && !b.dash_pattern->empty()) ab.set_dash_pattern(*b.dash_pattern, 0);
}

// Lines, polylines and polygons in the appearance's space (shifted by the
// drawn box's corner), with the line's endings.
// `line` draws a line's stroke from x1, y1 to x2, y2 (a captioned line
// breaks around its text); without it the stroke is one segment.
using LinePainter = std::function<void(AppearanceStreamBuilder&, double, double, double, double)>;

void paint_path_shape(AppearanceStreamBuilder& ab, const AnnotationBuilder& b, double ox, double oy,
                      const LinePainter& line = {}) {
    ab.save_state();
    stroke_style(ab, b);
    if (b.subtype == AnnotationKind::Line && b.line) {
        const auto& l = *b.line;
        const double x1 = l[0] - ox, y1 = l[1] - oy, x2 = l[2] - ox, y2 = l[3] - oy;
        if (line)
            line(ab, x1, y1, x2, y2);
        else
            ab.move_to(x1, y1).line_to(x2, y2).stroke();
        if (b.line_endings) {
            // Endings are drawn solid whatever the line's dash.
            ab.operation("d", {Object(folivane_objkit::object::Array{}), Object(0)});
            paint_ending(ab, b.line_endings->first, x1, y1, x2, y2, b.border_width, b.interior_color);
            paint_ending(ab, b.line_endings->second, x2, y2, x1, y1, b.border_width, b.interior_color);
        }
    } else if (b.vertices && b.vertices->size() >= 2) {
        const auto& v = *b.vertices;
        ab.move_to(v[0] - ox, v[1] - oy);
        for (std::size_t i = 2; i + 1 < v.size(); i += 2) ab.line_to(v[i] - ox, v[i + 1] - oy);
        if (b.subtype == AnnotationKind::Polygon) {
            ab.close_path();
            if (b.interior_color)
                ab.fill_and_stroke();
            else
                ab.stroke();
        } else {
            ab.stroke();
            // A polyline's endings sit at its first and last vertices.
            if (b.line_endings && v.size() >= 4) {
                const std::size_t n = v.size() / 2 * 2;
                ab.operation("d", {Object(folivane_objkit::object::Array{}), Object(0)});
                paint_ending(ab, b.line_endings->first, v[0] - ox, v[1] - oy, v[2] - ox, v[3] - oy, b.border_width,
                             b.interior_color);
                paint_ending(ab, b.line_endings->second, v[n - 2] - ox, v[n - 1] - oy, v[n - 4] - ox, v[n - 3] - oy,
                             b.border_width, b.interior_color);
            }
        }
    } else if (b.subtype == AnnotationKind::Ink && b.ink_list) {
        ab.operation("J", {Object(1)}).operation("j", {Object(1)});
        for (const auto& stroke : *b.ink_list) {
            if (stroke.size() < 2) continue;
            ab.move_to(stroke[0] - ox, stroke[1] - oy);
            for (std::size_t i = 2; i + 1 < stroke.size(); i += 2) ab.line_to(stroke[i] - ox, stroke[i + 1] - oy);
            if (stroke.size() < 4) ab.line_to(stroke[0] - ox, stroke[1] - oy);
            ab.stroke();
        }
    }
    ab.restore_state();
}

// Squares and circles with the dash of their border and its width inside
// the box, as other readers draw them.
void paint_closed_shape(AppearanceStreamBuilder& ab, const AnnotationBuilder& b) {
    const double bw = b.border_width;
    const double w = ab.width(), h = ab.height();
    ab.save_state();
    stroke_style(ab, b);
    const double x0 = bw / 2, y0 = bw / 2, x1 = w - bw / 2, y1 = h - bw / 2;
    if (b.subtype == AnnotationKind::Square) {
        ab.rect(x0, y0, x1 - x0, y1 - y0);
    } else {
        ellipse_path(ab, w / 2, h / 2, (x1 - x0) / 2, (y1 - y0) / 2);
    }
    if (b.interior_color && bw > 0)
        ab.fill_and_stroke();
    else if (b.interior_color)
        ab.operation("f", {});
    else if (bw > 0)
        ab.stroke();
    else
        ab.operation("n", {});
    ab.restore_state();
}

// Helvetica in WinAnsiEncoding, the face a generated free-text appearance
// sets its text in: each character's code (a question mark for one the
// encoding lacks) and its advance in thousandths.
struct HelveticaText {
    std::string codes;
    std::vector<double> advances;
};

HelveticaText helvetica_text(std::u32string_view text) {
    namespace sf = pdf_standard_fonts;
    static const std::size_t METRICS = sf::metrics_index(sf::StandardFont::Helvetica);
    HelveticaText out;
    for (char32_t c : text) {
        if (c == U'\t') c = U' ';
        if (c < 0x20) continue;
        std::uint8_t code = sf::win_ansi_code(c).value_or('?');
        auto name = sf::map_code(sf::Encoding::WinAnsi, code);
        if (!name) {
            code = '?';
            name = sf::map_code(sf::Encoding::WinAnsi, code);
        }
        out.codes.push_back(static_cast<char>(code));
        out.advances.push_back(name ? sf::published_width(METRICS, *name).value_or(556) : 556);
    }
    return out;
}

// The text broken into lines that fit `width` (in thousandths of the size):
// at spaces, a word wider than a line between characters, every line break
// of the text kept.
std::vector<HelveticaText> wrap_lines(std::u32string_view text, double width) {
    std::vector<HelveticaText> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(U"\r\n", start);
        if (end == std::u32string_view::npos) end = text.size();
        const HelveticaText paragraph = helvetica_text(text.substr(start, end - start));
        HelveticaText line;
        double line_width = 0;
        std::size_t last_space = std::string::npos;
        for (std::size_t i = 0; i < paragraph.codes.size(); ++i) {
            const char c = paragraph.codes[i];
            const double advance = paragraph.advances[i];
            if (line_width + advance > width && !line.codes.empty() && c != ' ') {
                if (last_space != std::string::npos) {
                    // Move the word after the last space to the next line.
                    HelveticaText rest{
                        line.codes.substr(last_space + 1),
                        {line.advances.begin() + static_cast<std::ptrdiff_t>(last_space + 1), line.advances.end()}};
                    line.codes.resize(last_space);
                    line.advances.resize(last_space);
                    lines.push_back(std::move(line));
                    line = std::move(rest);
                } else {
                    lines.push_back(std::move(line));
                    line = {};
                }
                line_width = 0;
                for (double a : line.advances) line_width += a;
                last_space = std::string::npos;
            }
            if (c == ' ') {
                if (line.codes.empty() && !lines.empty() && last_space == std::string::npos) continue;
                last_space = line.codes.size();
            }
            line.codes.push_back(c);
            line.advances.push_back(advance);
            line_width += advance;
        }
        lines.push_back(std::move(line));
        // A CR LF pair is one break.
        if (end < text.size() && text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::u32string utf32_of(std::string_view rest) {
    std::u32string text;
    while (!rest.empty()) text.push_back(folivane_support::text::next_utf8(rest).value_or(U'\uFFFD'));
    return text;
}

double width_of(const HelveticaText& line, double size) {
    double width = 0;
    for (double a : line.advances) width += a;
    return width * size / 1000;
}

// One line of Helvetica (the form's /Helv) with its baseline starting at x, y.
void show_line(AppearanceStreamBuilder& ab, const HelveticaText& line, double size, double x, double y) {
    using folivane_objkit::object::real32;
    if (line.codes.empty()) return;
    ab.operation("BT", {});
    ab.operation("Tf", {Object::name("Helv"), Object(real32(size))});
    ab.operation("Td", {Object(real32(x)), Object(real32(y))});
    ab.operation("Tj", {Object::string(line.codes)});
    ab.operation("ET", {});
}

// A free-text box as other readers draw one: the background of /C, a
// border of the /BS width in the text's colour, and the whole text wrapped
// to the box in the size and colour of /DA, aligned by /Q, from the top.
void paint_free_text(AppearanceStreamBuilder& ab, const AnnotationBuilder& b, const std::optional<Rgb>& background,
                     const Rgb& text_colour, double size) {
    const double w = ab.width(), h = ab.height();
    const double bw = std::max(b.border_width, 0.0);
    ab.save_state();
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    if (background) ab.set_fill_color(*background).rect(0, 0, w, h).operation("f", {});
    if (bw > 0) ab.set_stroke_color(text_colour).set_line_width(bw).rect(bw / 2, bw / 2, w - bw, h - bw).stroke();
    const double pad = bw + 2;
    ab.rect(pad / 2, pad / 2, std::max(w - pad, 0.0), std::max(h - pad, 0.0)).operation("W", {}).operation("n", {});
    const std::u32string text = utf32_of(b.contents ? std::string_view(*b.contents) : std::string_view());
    const double room = std::max(w - 2 * pad, 1.0) * 1000 / size;
    const double leading = size * 1.15;
    double baseline = h - pad - size * 0.8;
    ab.set_fill_color(text_colour);
    for (const HelveticaText& line : wrap_lines(text, room)) {
        if (baseline < -size) break;
        double line_width = 0;
        for (double a : line.advances) line_width += a;
        // Trailing spaces do not count for the alignment.
        for (std::size_t i = line.codes.size(); i > 0 && line.codes[i - 1] == ' '; --i)
            line_width -= line.advances[i - 1];
        const double free = std::max(w - 2 * pad - line_width * size / 1000, 0.0);
        const double x = pad + (b.quadding == 1 ? free / 2 : b.quadding == 2 ? free : 0);
        show_line(ab, line, size, x, baseline);
        baseline -= leading;
    }
    ab.restore_state();
}

// The caption of a line (/Cap true with /Contents): inside the line, which
// is broken around it, or on top of it (/CP), moved by /CO along the line
// and across it. Set in 9-point black Helvetica as other readers draw it.
struct Caption {
    HelveticaText text;
    bool top = false;
    double along = 0;
    double across = 0;
    double size = 9;
};

std::optional<Caption> read_caption(const Dict& a, const AnnotationBuilder& b) {
    if (b.subtype != AnnotationKind::Line || !b.line || a.get<bool>("Cap") != true || !b.contents) return std::nullopt;
    std::u32string text = utf32_of(*b.contents);
    // One line: breaks in the comment read as spaces.
    std::replace_if(
        text.begin(), text.end(), [](char32_t c) { return c == U'\r' || c == U'\n'; }, U' ');
    Caption caption{helvetica_text(text)};
    if (caption.text.codes.empty()) return std::nullopt;
    caption.top = read_name(a, "CP") == "Top";
    if (auto offset = read_numbers(a, "CO");
        offset && offset->size() == 2 && std::isfinite((*offset)[0]) && std::isfinite((*offset)[1])) {
        caption.along = (*offset)[0];
        caption.across = (*offset)[1];
    }
    return caption;
}

// How far a caption reaches from its line's box.
double caption_reach(const Caption& c, const std::array<double, 4>& l) {
    const double half_line = std::hypot(l[2] - l[0], l[3] - l[1]) / 2;
    return c.size * 1.6 + std::abs(c.across) +
           std::max(0.0, width_of(c.text, c.size) / 2 + std::abs(c.along) - half_line);
}

// The drawn box grown to where a line's caption reaches.
std::optional<Box> drawn_box_with_caption(const AnnotationBuilder& b, const std::optional<Caption>& caption) {
    auto box = drawn_box(b);
    if (box && caption && b.line) {
        const auto& l = *b.line;
        if (auto reach = points_box({l[0], l[1], l[2], l[3]}, caption_reach(*caption, l))) box = united(box, *reach);
    }
    return box;
}

// The line from x1, y1 to x2, y2 (appearance space) with its caption; the
// text reads from left to right whichever way the line was drawn.
void paint_captioned_line(AppearanceStreamBuilder& ab, const Caption& c, double x1, double y1, double x2, double y2,
                          double bw) {
    using folivane_objkit::object::real32;
    const double length = std::hypot(x2 - x1, y2 - y1);
    if (!(length > 0)) {
        ab.move_to(x1, y1).line_to(x2, y2).stroke();
        return;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
    const double text_width = width_of(c.text, c.size);
    const double centre = length / 2 + c.along;
    const auto at = [&](double along) { return std::array{x1 + ux * along, y1 + uy * along}; };
    // An inline caption breaks the line where it crosses it; moved off the
    // line, it leaves the line whole.
    if (!c.top && std::abs(c.across) < c.size * 0.6) {
        const double gap0 = std::clamp(centre - text_width / 2 - 2, 0.0, length);
        const double gap1 = std::clamp(centre + text_width / 2 + 2, 0.0, length);
        if (gap0 > 0) ab.move_to(x1, y1).line_to(at(gap0)[0], at(gap0)[1]);
        if (gap1 < length) ab.move_to(at(gap1)[0], at(gap1)[1]).line_to(x2, y2);
        if (gap0 > 0 || gap1 < length) ab.stroke();
    } else {
        ab.move_to(x1, y1).line_to(x2, y2).stroke();
    }
    const double baseline = (c.top ? bw / 2 + c.size * 0.4 : -c.size * 0.28) + c.across;
    ab.save_state();
    ab.operation("cm", {Object(real32(ux)), Object(real32(uy)), Object(real32(-uy)), Object(real32(ux)),
                        Object(real32(x1)), Object(real32(y1))});
    ab.set_fill_color(Rgb{0, 0, 0});
    show_line(ab, c.text, c.size, centre - text_width / 2, baseline);
    ab.restore_state();
}

// A caret (an insertion mark) filling the box less the /RD margins: a flat
// foot and two inward-curving sides meeting at the top, in /C.
void paint_caret(AppearanceStreamBuilder& ab, const AnnotationBuilder& b, const std::vector<double>& margins) {
    double x0 = 0, y0 = 0, x1 = ab.width(), y1 = ab.height();
    if (margins.size() == 4 && std::ranges::all_of(margins, [](double m) { return std::isfinite(m) && m >= 0; }) &&
        margins[0] + margins[2] < x1 && margins[1] + margins[3] < y1) {
        x0 = margins[0];
        y0 = margins[1];
        x1 -= margins[2];
        y1 -= margins[3];
    }
    const double w = x1 - x0, h = y1 - y0, mid = x0 + w / 2;
    ab.save_state();
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    ab.set_fill_color(b.color.value_or(Rgb{0, 0, 0}));
    ab.move_to(x0, y0)
        .curve_to(x0 + w * 0.35, y0 + h * 0.05, mid, y0 + h * 0.4, mid, y1)
        .curve_to(mid, y0 + h * 0.4, x1 - w * 0.35, y0 + h * 0.05, x1, y0)
        .close_path()
        .operation("f", {});
    ab.restore_state();
}

// The icon of a file attachment (/Name PushPin, Paperclip, Graph or Tag) or
// a sound (Speaker or Mic): a rounded square in /C, nearly as large as the
// box allows and centred in it, with the symbol in white. An unknown name shows
// the kind's first icon.
void paint_icon(AppearanceStreamBuilder& ab, const AnnotationBuilder& b, std::string_view icon) {
    // A margin of a 24th on each side, as pdftoppm leaves round its icons.
    const double s = std::min(ab.width(), ab.height()) * 11 / 12;
    const double ox = (ab.width() - s) / 2, oy = (ab.height() - s) / 2;
    const auto X = [&](double u) { return ox + u * s; };
    const auto Y = [&](double v) { return oy + v * s; };
    const double r = s * 0.15;
    ab.save_state();
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    constexpr double K = 0.5523;
    ab.set_fill_color(b.color.value_or(Rgb{0.5, 0.5, 0.5}));
    ab.move_to(X(0) + r, Y(0))
        .line_to(X(1) - r, Y(0))
        .curve_to(X(1) - r + K * r, Y(0), X(1), Y(0) + r - K * r, X(1), Y(0) + r)
        .line_to(X(1), Y(1) - r)
        .curve_to(X(1), Y(1) - r + K * r, X(1) - r + K * r, Y(1), X(1) - r, Y(1))
        .line_to(X(0) + r, Y(1))
        .curve_to(X(0) + r - K * r, Y(1), X(0), Y(1) - r + K * r, X(0), Y(1) - r)
        .line_to(X(0), Y(0) + r)
        .curve_to(X(0), Y(0) + r - K * r, X(0) + r - K * r, Y(0), X(0) + r, Y(0))
        .close_path()
        .operation("f", {});
    ab.set_fill_color(Rgb{1, 1, 1}).set_stroke_color(Rgb{1, 1, 1}).set_line_width(s * 0.07);
    ab.operation("J", {Object(1)}).operation("j", {Object(1)});
    const auto polygon = [&](std::initializer_list<std::array<double, 2>> points) {
        bool first = true;
        for (const auto& p : points) {
            if (first)
                ab.move_to(X(p[0]), Y(p[1]));
            else
                ab.line_to(X(p[0]), Y(p[1]));
            first = false;
        }
    };
    // Half a circle of radius `rad` around (cu, cv), from its right end over
    // the top (up) or under the bottom to its left end, or back.
    const auto half_circle = [&](double cu, double cv, double rad, bool up, bool from_right) {
        const double k = (up ? 4.0 : -4.0) / 3 * rad;
        const double a = from_right ? cu + rad : cu - rad, z = from_right ? cu - rad : cu + rad;
        ab.curve_to(X(a), Y(cv) + k * s, X(z), Y(cv) + k * s, X(z), Y(cv));
    };
    if (icon == "Paperclip") {
        polygon({{0.56, 0.32}, {0.56, 0.7}});
        half_circle(0.5, 0.7, 0.06, true, true);
        ab.line_to(X(0.44), Y(0.27));
        half_circle(0.55, 0.27, 0.11, false, false);
        ab.line_to(X(0.66), Y(0.74));
        half_circle(0.5, 0.74, 0.16, true, true);
        ab.line_to(X(0.34), Y(0.36));
        ab.stroke();
    } else if (icon == "Graph") {
        polygon({{0.22, 0.8}, {0.22, 0.22}, {0.8, 0.22}});
        ab.stroke();
        polygon({{0.32, 0.36}, {0.46, 0.56}, {0.58, 0.46}, {0.76, 0.7}});
        ab.stroke();
    } else if (icon == "Tag") {
        polygon({{0.22, 0.78}, {0.5, 0.78}, {0.8, 0.48}, {0.52, 0.2}, {0.22, 0.5}});
        ab.close_path().stroke();
        ellipse_path(ab, X(0.36), Y(0.64), s * 0.05, s * 0.05);
        ab.operation("f", {});
    } else if (icon == "Speaker") {
        polygon({{0.18, 0.4}, {0.32, 0.4}, {0.5, 0.24}, {0.5, 0.76}, {0.32, 0.6}, {0.18, 0.6}});
        ab.close_path().operation("f", {});
        ab.move_to(X(0.6), Y(0.4)).curve_to(X(0.67), Y(0.45), X(0.67), Y(0.55), X(0.6), Y(0.6)).stroke();
        ab.move_to(X(0.68), Y(0.3)).curve_to(X(0.82), Y(0.4), X(0.82), Y(0.6), X(0.68), Y(0.7)).stroke();
    } else if (icon == "Mic") {
        ab.rect(X(0.4), Y(0.48), s * 0.2, s * 0.32).operation("f", {});
        ab.move_to(X(0.3), Y(0.56)).curve_to(X(0.3), Y(0.3), X(0.7), Y(0.3), X(0.7), Y(0.56)).stroke();
        polygon({{0.5, 0.37}, {0.5, 0.2}});
        ab.stroke();
        polygon({{0.36, 0.2}, {0.64, 0.2}});
        ab.stroke();
    } else {
        // PushPin: the pin's head and its needle.
        polygon({{0.36, 0.8}, {0.64, 0.8}, {0.59, 0.62}, {0.7, 0.47}, {0.3, 0.47}, {0.41, 0.62}});
        ab.close_path().operation("f", {});
        polygon({{0.5, 0.47}, {0.5, 0.16}});
        ab.stroke();
    }
    ab.restore_state();
}

// A redaction mark as it shows before it is applied: its outline in /C (red
// without one) and nothing inside. /IC and /OverlayText say how the area
// looks once its content is removed; drawn on a mark not yet applied, they
// would make text still in the file look removed (the peers leave it empty).
// The quadrilaterals of /QuadPoints with their corners in order round each
// (readers list them top left, top right, bottom left, bottom right; the
// reference reads as counter-clockwise): sorted by their angle about the
// middle. None unless one of them is turned, its sides off the axes: a mark
// of upright quadrilaterals keeps the outline of its /Rect.
std::vector<std::array<std::array<double, 2>, 4>> turned_quads(const std::optional<std::vector<double>>& numbers) {
    std::vector<std::array<std::array<double, 2>, 4>> out;
    if (!numbers || numbers->empty() || numbers->size() % 8 != 0) return out;
    bool turned = false;
    for (std::size_t i = 0; i < numbers->size(); i += 8) {
        std::array<std::array<double, 2>, 4> ring{};
        double cx = 0, cy = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            ring[k] = {(*numbers)[i + 2 * k], (*numbers)[i + 2 * k + 1]};
            if (!std::isfinite(ring[k][0]) || !std::isfinite(ring[k][1])) return {};
            cx += ring[k][0] / 4, cy += ring[k][1] / 4;
        }
        std::ranges::sort(ring, {}, [&](const auto& p) { return std::atan2(p[1] - cy, p[0] - cx); });
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& p = ring[k];
            const auto& q = ring[(k + 1) % 4];
            if (std::abs(p[0] - q[0]) >= 0.01 && std::abs(p[1] - q[1]) >= 0.01) turned = true;
        }
        out.push_back(ring);
    }
    if (!turned) out.clear();
    return out;
}

void paint_redact(AppearanceStreamBuilder& ab, const AnnotationBuilder& b) {
    const double w = ab.width(), h = ab.height();
    const double bw = std::max(b.border_width, 0.0);
    ab.save_state();
    if (b.opacity) ab.operation("gs", {Object::name("GS0")});
    if (bw > 0) {
        ab.set_stroke_color(b.color.value_or(Rgb{1, 0, 0})).set_line_width(bw);
        // A mark turned with a slanted line is outlined along it: its
        // /Rect, upright, takes in the lines beside it.
        const auto quads = turned_quads(b.quad_points);
        if (quads.empty()) {
            ab.rect(bw / 2, bw / 2, w - bw, h - bw).stroke();
        } else {
            for (const auto& ring : quads) {
                ab.move_to(ring[0][0] - b.rect[0], ring[0][1] - b.rect[1]);
                for (std::size_t k = 1; k < 4; ++k) ab.line_to(ring[k][0] - b.rect[0], ring[k][1] - b.rect[1]);
                ab.close_path();
            }
            ab.stroke();
        }
    }
    ab.restore_state();
}

// Adds Helvetica in WinAnsiEncoding as /Helv to a form's resources.
void add_helvetica(folivane_objkit::object::Dictionary& form) {
    folivane_objkit::object::Dictionary font{
        {"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}};
    auto* resources = form.find_mut("Resources");
    if (!resources || !resources->if_dict()) {
        form.set("Resources", Object(folivane_objkit::object::Dictionary{}));
        resources = form.find_mut("Resources");
    }
    auto* fonts = resources->if_dict()->find_mut("Font");
    if (!fonts || !fonts->if_dict()) {
        resources->if_dict()->set("Font", Object(folivane_objkit::object::Dictionary{}));
        fonts = resources->if_dict()->find_mut("Font");
    }
    fonts->if_dict()->set("Helv", Object(std::move(font)));
}

// A copy of the value with every reference replaced by what it names in
// `document`, so the value can be read without that document.
Object inline_references(const folivane_objkit::document::Document& document, const Object& value, int depth) {
    if (depth <= 0) return Object::null();
    if (const auto* id = value.if_reference()) {
        auto target = document.get_object(*id);
        if (!target) return Object::null();
        return inline_references(document, **target, depth - 1);
    }
    if (const auto* array = value.if_array()) {
        folivane_objkit::object::Array out;
        out.reserve(array->size());
        for (const Object& element : *array) out.push_back(inline_references(document, element, depth - 1));
        return Object(std::move(out));
    }
    if (const auto* dict = value.if_dict()) {
        folivane_objkit::object::Dictionary out;
        for (const auto& entry : *dict) out.set(entry.key, inline_references(document, entry.value, depth - 1));
        return Object(std::move(out));
    }
    return value;
}

std::optional<pdf_syntax::object::Stream> generate_for_interpreter(const Dict& annotation) {
    return appearance_for(annotation);
}

}  // namespace

namespace {

// The builder fields of `a` read as an annotation of `kind`; none when /Rect
// is not four numbers.
std::optional<AnnotationBuilder> read_fields(const Dict& a, AnnotationKind kind) {
    const auto rect = a.get<pdf_syntax::object::Rect>("Rect");
    if (!rect) return std::nullopt;
    AnnotationBuilder b;
    b.subtype = kind;
    b.rect = {rect->x0, rect->y0, rect->x1, rect->y1};
    b.flags = a.get<std::uint32_t>("F").value_or(0);
    b.color = read_colour(a, "C");
    b.interior_color = read_colour(a, "IC");
    b.opacity = a.get<double>("CA");
    if (auto contents = read_string(a, "Contents"))
        b.contents = folivane_support::pdf_doc_encoding::decode_text_string(
            *contents, folivane_support::pdf_doc_encoding::same_code_outside_c1);
    b.quad_points = read_numbers(a, "QuadPoints");
    if (auto l = read_numbers(a, "L"); l && l->size() == 4) b.line = std::array{(*l)[0], (*l)[1], (*l)[2], (*l)[3]};
    if (auto le = a.get<Array>("LE")) {
        auto names = le->iter<Name>().collect();
        if (names.size() == 2) {
            const auto start = builder::line_ending_from_name(names[0].as_str());
            const auto end = builder::line_ending_from_name(names[1].as_str());
            if (start && end) b.line_endings = std::pair{*start, *end};
        }
    }
    if (auto ink = a.get<Array>("InkList")) {
        std::vector<std::vector<double>> paths;
        for (const Array& path : ink->iter<Array>().collect()) paths.push_back(path.iter<double>().collect());
        b.ink_list = std::move(paths);
    }
    b.vertices = read_numbers(a, "Vertices");
    if (auto bs = a.get<Dict>("BS")) {
        if (auto width = bs->get<double>("W")) b.border_width = *width;
        if (read_name(*bs, "S") == "D") b.dash_pattern = read_numbers(*bs, "D").value_or(std::vector<double>{3});
    } else if (auto border = read_numbers(a, "Border"); border && border->size() >= 3) {
        b.border_width = (*border)[2];
    }
    if (auto da = read_string(a, "DA")) {
        b.default_appearance = *da;
        // Free text without /C shows its border and text in the colour its
        // default appearance sets, as other readers draw it.
        if (b.subtype == AnnotationKind::FreeText && !b.color) b.color = colour_of_default_appearance(*da);
    }
    if (auto q = a.get<std::int64_t>("Q")) b.quadding = *q;
    b.name = read_name(a, "Name");
    return b;
}

// The appearance drawn into a scratch document and read back as a form of
// its own, placed at (ox, oy) on the page; with Helvetica as /Helv when it
// shows text.
std::optional<pdf_syntax::object::Stream> placed_form(AnnotationBuilder& b, double ox, double oy, bool with_text) {
    folivane_objkit::document::Document scratch;
    auto id = builder::appearance_stream(b, scratch);
    if (!id) return std::nullopt;
    auto held = scratch.get_object(*id);
    if (!held || !(*held)->if_stream()) return std::nullopt;
    const auto& stream = *(*held)->if_stream();
    Object dict = inline_references(scratch, Object(stream.dict), GENERATED_INLINE_DEPTH);
    auto* flat = dict.if_dict();
    if (!flat) return std::nullopt;
    // Placed in page space: the box mapped by this matrix is where the
    // appearance goes, whatever /Rect says.
    folivane_objkit::object::Array matrix;
    for (double v : {1.0, 0.0, 0.0, 1.0, ox, oy}) matrix.push_back(Object(folivane_objkit::object::real32(v)));
    flat->set("Matrix", std::move(matrix));
    // Text is written in WinAnsi codes.
    if (with_text) add_helvetica(*flat);
    const auto text = folivane_objkit::writer::to_bytes(Object(folivane_objkit::object::Stream(*flat, stream.content)));
    const auto shared = pdf_syntax::SharedBytes::from_vector(std::vector<std::uint8_t>(text.begin(), text.end()));
    pdf_syntax::byte_reader::Reader reader(shared);
    return pdf_syntax::object::Stream::read(reader, pdf_syntax::reader::ReaderContext());
}

// Kinds the writer does not make that other readers draw all the same: a
// caret, the icons of file attachments and sounds, and redaction marks.
std::optional<pdf_syntax::object::Stream> appearance_of_unwritten_kind(const Dict& annotation) {
    const auto subtype = read_name(annotation, "Subtype");
    if (!subtype ||
        (*subtype != "Caret" && *subtype != "FileAttachment" && *subtype != "Sound" && *subtype != "Redact"))
        return std::nullopt;
    // Read as a square: the fields these kinds share with it (/Rect, /C,
    // /IC, /CA, /BS, /Name) are all their drawing needs.
    auto b = read_fields(annotation, AnnotationKind::Square);
    if (!b) return std::nullopt;
    const Box box = normalised(b->rect);
    if (!has_area(box)) return std::nullopt;
    b->rect = box;
    const AnnotationBuilder fields = *b;
    if (*subtype == "Caret") {
        const std::vector<double> margins = read_numbers(annotation, "RD").value_or(std::vector<double>{});
        b->appearance_painter = [fields, margins](AppearanceStreamBuilder& ab) { paint_caret(ab, fields, margins); };
    } else if (*subtype == "Redact") {
        b->appearance_painter = [fields](AppearanceStreamBuilder& ab) { paint_redact(ab, fields); };
    } else {
        const bool sound = *subtype == "Sound";
        const std::string name = b->name.value_or("");
        const bool known = sound ? (name == "Speaker" || name == "Mic")
                                 : (name == "PushPin" || name == "Paperclip" || name == "Graph" || name == "Tag");
        const std::string icon = known ? name : sound ? "Speaker" : "PushPin";
        b->appearance_painter = [fields, icon](AppearanceStreamBuilder& ab) { paint_icon(ab, fields, icon); };
    }
    // None of these kinds draws text.
    return placed_form(*b, box[0], box[1], false);
}
}  // namespace

std::optional<AnnotationBuilder> builder_from_read_dictionary(const Dict& a) {
    const auto subtype = read_name(a, "Subtype");
    const auto kind = subtype ? builder::kind_from_name(*subtype) : std::nullopt;
    if (!kind) return std::nullopt;
    return read_fields(a, *kind);
}

std::optional<pdf_syntax::object::Stream> appearance_for(const Dict& annotation) {
    // Links draw nothing of their own. They are most annotations of large
    // manuals, so the subtype is looked at before the rest of the entries
    // are read.
    if (auto subtype = annotation.get<Name>("Subtype"); subtype && *subtype == "Link") return std::nullopt;
    if (auto other = appearance_of_unwritten_kind(annotation)) return other;
    auto b = builder_from_read_dictionary(annotation);
    if (!b || b->subtype == AnnotationKind::Link) return std::nullopt;
    const std::optional<Caption> caption = read_caption(annotation, *b);
    const auto box = drawn_box_with_caption(*b, caption);
    if (!box) return std::nullopt;
    const double ox = (*box)[0], oy = (*box)[1];
    b->rect = *box;
    const AnnotationBuilder fields = *b;
    if (is_text_markup(b->subtype) && b->quad_points) {
        auto boxes = quad_boxes(*b->quad_points, ox, oy);
        if (!boxes.empty())
            b->appearance_painter = [fields, boxes = std::move(boxes)](AppearanceStreamBuilder& ab) {
                paint_quads(ab, fields, boxes);
            };
    }
    switch (b->subtype) {
        case AnnotationKind::Text:
            b->appearance_painter = [fields](AppearanceStreamBuilder& ab) { paint_note_icon(ab, fields); };
            break;
        case AnnotationKind::Line:
            if (caption) {
                const double bw = b->border_width;
                b->appearance_painter = [fields, ox, oy, caption = *caption, bw](AppearanceStreamBuilder& ab) {
                    paint_path_shape(ab, fields, ox, oy,
                                     [&](AppearanceStreamBuilder& ab, double x1, double y1, double x2, double y2) {
                                         paint_captioned_line(ab, caption, x1, y1, x2, y2, bw);
                                     });
                };
                break;
            }
            [[fallthrough]];
        case AnnotationKind::Polygon:
        case AnnotationKind::PolyLine:
        case AnnotationKind::Ink:
            b->appearance_painter = [fields, ox, oy](AppearanceStreamBuilder& ab) {
                paint_path_shape(ab, fields, ox, oy);
            };
            break;
        case AnnotationKind::Square:
        case AnnotationKind::Circle:
            b->appearance_painter = [fields](AppearanceStreamBuilder& ab) { paint_closed_shape(ab, fields); };
            break;
        case AnnotationKind::FreeText: {
            // /C of a free-text box is its background; the border and the
            // text take the colour of /DA (black without one).
            const std::optional<Rgb> background = read_colour(annotation, "C");
            const std::optional<std::string> da = read_string(annotation, "DA");
            const Rgb text_colour = (da ? colour_of_default_appearance(*da) : std::nullopt).value_or(Rgb{0, 0, 0});
            const double size = (da ? size_of_default_appearance(*da) : std::nullopt).value_or(12);
            b->appearance_painter = [fields, background, text_colour, size](AppearanceStreamBuilder& ab) {
                paint_free_text(ab, fields, background, text_colour, size);
            };
            break;
        }
        default:
            break;
    }
    return placed_form(*b, ox, oy, b->subtype == AnnotationKind::FreeText || caption.has_value());
}

std::optional<std::array<double, 4>> shown_box(const Dict& annotation) {
    auto b = builder_from_read_dictionary(annotation);
    // A note drawn by its icon (it has no appearance of its own) shows only
    // that: the icon's box at the upper-left corner of its rectangle, as
    // paint_note_icon draws it, not the rest of a larger /Rect.
    if (b && b->subtype == AnnotationKind::Text && !annotation.get<Dict>("AP")) {
        const Box rect = normalised(b->rect);
        if (has_area(rect)) {
            const double side = std::min({20.0, rect[2] - rect[0], rect[3] - rect[1]});
            return Box{rect[0], rect[3] - side, rect[0] + side, rect[3]};
        }
    }
    if (!b) {
        // Kinds the writer does not draw still show where their /Rect is.
        auto rect = annotation.get<pdf_syntax::object::Rect>("Rect");
        if (!rect) return std::nullopt;
        const Box box = normalised({rect->x0, rect->y0, rect->x1, rect->y1});
        return has_area(box) ? std::optional(box) : std::nullopt;
    }
    return drawn_box_with_caption(*b, read_caption(annotation, *b));
}

void install() { pdf_interpret::interpret::set_missing_appearance_generator(&generate_for_interpreter); }

}  // namespace pdf_annot::generated_appearance
