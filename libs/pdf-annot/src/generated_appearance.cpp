#include "pdf_annot/generated_appearance.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "pdf_interpret/interpret.hpp"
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

// The fill colour a default-appearance string sets ("/Helv 12 Tf 1 0 0 rg"):
// its last "g" or "rg" operator with its operands.
std::optional<Rgb> colour_of_default_appearance(std::string_view da) {
    std::vector<double> numbers;
    std::optional<Rgb> colour;
    std::size_t pos = 0;
    while (pos < da.size()) {
        while (pos < da.size() && std::isspace(static_cast<unsigned char>(da[pos]))) ++pos;
        const std::size_t start = pos;
        while (pos < da.size() && !std::isspace(static_cast<unsigned char>(da[pos]))) ++pos;
        const std::string token(da.substr(start, pos - start));
        if (token.empty()) break;
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (end == token.c_str() + token.size() && token[0] != '/') {
            numbers.push_back(value);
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

std::optional<AnnotationBuilder> builder_from_read_dictionary(const Dict& a) {
    const auto subtype = read_name(a, "Subtype");
    const auto kind = subtype ? builder::kind_from_name(*subtype) : std::nullopt;
    const auto rect = a.get<pdf_syntax::object::Rect>("Rect");
    if (!kind || !rect) return std::nullopt;
    AnnotationBuilder b;
    b.subtype = *kind;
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

std::optional<pdf_syntax::object::Stream> appearance_for(const Dict& annotation) {
    // Links draw nothing of their own. They are most annotations of large
    // manuals, so the subtype is looked at before the rest of the entries
    // are read.
    if (auto subtype = annotation.get<Name>("Subtype"); subtype && *subtype == "Link") return std::nullopt;
    auto b = builder_from_read_dictionary(annotation);
    if (!b || b->subtype == AnnotationKind::Link) return std::nullopt;
    if (is_text_markup(b->subtype) && b->quad_points) {
        auto boxes = quad_boxes(*b->quad_points, b->rect[0], b->rect[1]);
        if (!boxes.empty()) {
            const AnnotationBuilder fields = *b;
            b->appearance_painter = [fields, boxes = std::move(boxes)](AppearanceStreamBuilder& ab) {
                paint_quads(ab, fields, boxes);
            };
        }
    }
    if (b->subtype == AnnotationKind::Text) {
        const AnnotationBuilder fields = *b;
        b->appearance_painter = [fields](AppearanceStreamBuilder& ab) { paint_note_icon(ab, fields); };
    }
    folivane_objkit::document::Document scratch;
    auto id = builder::appearance_stream(*b, scratch);
    if (!id) return std::nullopt;
    auto held = scratch.get_object(*id);
    if (!held || !(*held)->if_stream()) return std::nullopt;
    const auto& stream = *(*held)->if_stream();
    Object dict = inline_references(scratch, Object(stream.dict), GENERATED_INLINE_DEPTH);
    const auto* flat = dict.if_dict();
    if (!flat) return std::nullopt;
    const auto text = folivane_objkit::writer::to_bytes(Object(folivane_objkit::object::Stream(*flat, stream.content)));
    const auto shared = pdf_syntax::SharedBytes::from_vector(std::vector<std::uint8_t>(text.begin(), text.end()));
    pdf_syntax::byte_reader::Reader reader(shared);
    return pdf_syntax::object::Stream::read(reader, pdf_syntax::reader::ReaderContext());
}

void install() { pdf_interpret::interpret::set_missing_appearance_generator(&generate_for_interpreter); }

}  // namespace pdf_annot::generated_appearance
