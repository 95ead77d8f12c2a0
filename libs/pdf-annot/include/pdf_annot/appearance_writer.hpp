// The drawing operations of one annotation appearance (a form XObject's
// content), in the appearance's own space: origin at the lower-left corner of
// the annotation rectangle, y upwards, in points.
#pragma once

#include <array>
#include <expected>
#include <string_view>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_annot/error.hpp"

namespace pdf_annot::appearance_writer {

// Red, green and blue, each meant to lie in 0 to 1 (not clamped).
using Rgb = std::array<double, 3>;

class AppearanceStreamBuilder {
public:
    AppearanceStreamBuilder(double width, double height) : width_(width), height_(height) {}

    double width() const { return width_; }
    double height() const { return height_; }
    const std::vector<folivane_objkit::content::Operation>& operations() const { return operations_; }

    AppearanceStreamBuilder& save_state();
    AppearanceStreamBuilder& restore_state();
    AppearanceStreamBuilder& set_fill_color(const Rgb& color);
    AppearanceStreamBuilder& set_stroke_color(const Rgb& color);
    AppearanceStreamBuilder& set_line_width(double width);
    AppearanceStreamBuilder& set_dash_pattern(const std::vector<double>& lengths, double phase);
    AppearanceStreamBuilder& move_to(double x, double y);
    AppearanceStreamBuilder& line_to(double x, double y);
    AppearanceStreamBuilder& curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    AppearanceStreamBuilder& close_path();
    AppearanceStreamBuilder& stroke();
    AppearanceStreamBuilder& fill_and_stroke();
    AppearanceStreamBuilder& rect(double x, double y, double w, double h);
    // Covers the whole box.
    AppearanceStreamBuilder& filled_rect(const Rgb& fill);
    // Inset by half the line width, so the whole stroke stays inside the box.
    AppearanceStreamBuilder& stroked_rect(const Rgb& stroke_color, double line_width);
    AppearanceStreamBuilder& filled_stroked_rect(const Rgb& fill, const Rgb& stroke_color, double line_width);
    // The closed ellipse touching the box's edges; neither stroked nor filled.
    AppearanceStreamBuilder& ellipse();
    // One line of text; the bytes go into the string unchanged, so the caller
    // encodes them for the font it names.
    AppearanceStreamBuilder& text(std::string_view bytes, std::string_view font, const Rgb& color, double size,
                                  double x, double y);
    // Any other operation, for painters that need one the list above lacks.
    AppearanceStreamBuilder& operation(std::string_view op, std::vector<folivane_objkit::object::Object> operands);

    // The content bytes: each operand as the object writer writes it and a
    // space, then the operator; operations separated by one line feed.
    std::expected<std::vector<std::uint8_t>, error::AnnotBuildError> encode() &&;

private:
    AppearanceStreamBuilder& op(std::string_view name, std::initializer_list<double> numbers);

    std::vector<folivane_objkit::content::Operation> operations_;
    double width_ = 0;
    double height_ = 0;
};

}  // namespace pdf_annot::appearance_writer
