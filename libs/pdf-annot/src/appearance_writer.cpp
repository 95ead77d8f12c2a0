/*
 * Collects content stream operations in call order and turns them into bytes at the end.
 * Coordinates are those of a box from (0, 0) to (width_, height_). The rectangle and text helpers
 * bracket themselves with q and Q, so their colours and widths do not leak into later drawing. The
 * ellipse and the plain path calls only extend the current path: colours and line width must be
 * set before them and a painting call must follow.
 */
#include "pdf_annot/appearance_writer.hpp"

#include <string>

#include "folivane_objkit/writer.hpp"

namespace pdf_annot::appearance_writer {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;

// The curve constant of the four-arc ellipse, as our appearances have always
// drawn it.
constexpr double KAPPA = 0.5523;

AppearanceStreamBuilder& AppearanceStreamBuilder::op(std::string_view name, std::initializer_list<double> numbers) {
    std::vector<Object> operands;
    operands.reserve(numbers.size());
    for (double n : numbers) operands.push_back(real32(n));
    operations_.emplace_back(name, std::move(operands));
    return *this;
}

AppearanceStreamBuilder& AppearanceStreamBuilder::operation(std::string_view name, std::vector<Object> operands) {
    operations_.emplace_back(name, std::move(operands));
    return *this;
}

AppearanceStreamBuilder& AppearanceStreamBuilder::save_state() { return op("q", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::restore_state() { return op("Q", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::set_fill_color(const Rgb& c) { return op("rg", {c[0], c[1], c[2]}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::set_stroke_color(const Rgb& c) {
    return op("RG", {c[0], c[1], c[2]});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::set_line_width(double width) { return op("w", {width}); }

// The operator takes an array as its first operand, so this cannot go through op(), which makes
// plain numbers only. An empty list gives a solid line.
AppearanceStreamBuilder& AppearanceStreamBuilder::set_dash_pattern(const std::vector<double>& lengths, double phase) {
    Array dashes;
    for (double d : lengths) dashes.push_back(real32(d));
    operations_.emplace_back("d", std::vector<Object>{Object(std::move(dashes)), real32(phase)});
    return *this;
}

AppearanceStreamBuilder& AppearanceStreamBuilder::move_to(double x, double y) { return op("m", {x, y}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::line_to(double x, double y) { return op("l", {x, y}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::curve_to(double x1, double y1, double x2, double y2, double x3,
                                                           double y3) {
    return op("c", {x1, y1, x2, y2, x3, y3});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::close_path() { return op("h", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::stroke() { return op("S", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::fill_and_stroke() { return op("B", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::rect(double x, double y, double w, double h) {
    return op("re", {x, y, w, h});
}

AppearanceStreamBuilder& AppearanceStreamBuilder::filled_rect(const Rgb& fill) {
    save_state().set_fill_color(fill).rect(0, 0, width_, height_);
    return op("f", {}).restore_state();
}

// A stroke is centred on its path, so the path is inset by half the line width to keep the whole
// border in the box. With a width of 100 and lw 2 it runs from x = 1 to x = 99, and the ink covers
// 0 to 2 and 98 to 100.
AppearanceStreamBuilder& AppearanceStreamBuilder::stroked_rect(const Rgb& stroke_color, double lw) {
    save_state().set_stroke_color(stroke_color).set_line_width(lw);
    rect(lw / 2, lw / 2, width_ - lw, height_ - lw);
    return stroke().restore_state();
}

// B fills first and strokes after, so the border covers the edge of the fill.
AppearanceStreamBuilder& AppearanceStreamBuilder::filled_stroked_rect(const Rgb& fill, const Rgb& stroke_color,
                                                                      double lw) {
    save_state().set_fill_color(fill).set_stroke_color(stroke_color).set_line_width(lw);
    rect(lw / 2, lw / 2, width_ - lw, height_ - lw);
    return fill_and_stroke().restore_state();
}

// Four Bézier arcs, counter-clockwise from the rightmost point over the top, the left and the
// bottom. Control points lie KAPPA radii from the arc ends along the tangents: in a box of 100 by
// 50, rx is 50 and kx 27.615, so the first arc leaves (100, 25) and reaches (50, 50) through (100,
// 38.8075) and (77.615, 50).
AppearanceStreamBuilder& AppearanceStreamBuilder::ellipse() {
    const double rx = width_ * 0.5;
    const double ry = height_ * 0.5;
    const double kx = KAPPA * rx;
    const double ky = KAPPA * ry;
    move_to(2 * rx, ry);
    curve_to(2 * rx, ry + ky, rx + kx, 2 * ry, rx, 2 * ry);
    curve_to(rx - kx, 2 * ry, 0, ry + ky, 0, ry);
    curve_to(0, ry - ky, rx - kx, 0, rx, 0);
    curve_to(rx + kx, 0, 2 * rx, ry - ky, 2 * rx, ry);
    return close_path();
}

// The bytes must already be in the font's encoding, and `font` must be a key of /Font in the
// form's resources. BT resets the text position, so Td places the start of the baseline at (x, y)
// of the box.
AppearanceStreamBuilder& AppearanceStreamBuilder::text(std::string_view bytes, std::string_view font, const Rgb& color,
                                                       double size, double x, double y) {
    save_state().set_fill_color(color);
    op("BT", {});
    operations_.emplace_back("Tf", std::vector<Object>{Object::name(std::string(font)), real32(size)});
    op("Td", {x, y});
    operations_.emplace_back("Tj", std::vector<Object>{Object::string(std::string(bytes))});
    return op("ET", {}).restore_state();
}

// Operands are each followed by a space, then comes the operator, with a newline between
// operations. The sink appends to the same vector as the direct inserts, which keeps them in
// order. If an operand cannot be written, the bytes so far are dropped and the writer's text is
// returned.
std::expected<std::vector<std::uint8_t>, error::AnnotBuildError> AppearanceStreamBuilder::encode() && {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    bool first = true;
    for (const auto& operation : operations_) {
        if (!first) out.push_back('\n');
        first = false;
        for (const Object& operand : operation.operands) {
            if (auto written = folivane_objkit::writer::Writer::write_object(sink, operand); !written)
                return std::unexpected(error::AnnotBuildError::appearance_encode(written.error().message));
            out.push_back(' ');
        }
        out.insert(out.end(), operation.operator_.begin(), operation.operator_.end());
    }
    operations_.clear();
    return out;
}

}  // namespace pdf_annot::appearance_writer
