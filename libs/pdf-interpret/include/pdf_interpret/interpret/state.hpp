// One entry of the graphics-state stack, its text and graphics halves, and the
// application of ExtGState resources to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/soft_mask.hpp"
#include "pdf_interpret/types.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::page {
struct Resources;
}
namespace pdf_interpret::font {
class Font;
}
namespace pdf_interpret::context {
class Context;
}

namespace pdf_interpret::interpret::state {

using geometry::Affine;
using geometry::BezPath;
using types::BlendMode;
using types::DashArray;
using types::StrokeCap;
using types::StrokeJoin;

// One entry per clip request of a state: whether the device got a clip layer
// (and the context a bounding box), or the request changed nothing.
enum class ClipType : std::uint8_t { Skipped = 0, Pushed = 1 };

// The transfer function of an ExtGState: one function for every colorant, or
// one per colorant position.
struct ActiveTransferFunction {
    std::vector<function::Function> functions;

    // Red, green and blue through their functions; alpha unchanged. A
    // function that gives no output leaves its component as it was.
    std::array<float, 4> apply(std::array<float, 4> rgba) const;
};

struct TextStateFont {
    std::shared_ptr<font::Font> font;
    // The Helvetica substitute stands in for a font that did not load.
    bool fallback = false;
    // The resource name it was selected under by Tf.
    std::optional<std::string> resource_name;
};

struct TextState {
    std::optional<TextStateFont> font;
    Affine text_matrix;
    Affine line_matrix;
    // Glyph outlines of the clipping render modes, in device space order of use.
    BezPath clip_path;
    float char_spacing = 0;
    float word_spacing = 0;
    // Percent.
    float horizontal_scaling = 100;
    float leading = 0;
    float font_size = 1;
    float rise = 0;
    std::uint8_t render_mode = 0;

    // Moves the text matrix by the advance of one shown code of the current
    // font, read from `length` bytes: its width, the character spacing and,
    // for the single byte 32, the word spacing.
    void apply_code_advance(std::uint32_t code, std::uint32_t length);
    // The same with the code's advance (w0, w1) and the font's writing mode
    // already read.
    void apply_read_advance(float w0, float w1, bool vertical, std::uint32_t code, std::uint32_t length);
};

using Components = color::Components;

struct GraphicsState {
    std::optional<ActiveTransferFunction> transfer_function;
    std::shared_ptr<const pattern::Pattern> stroke_pattern;
    std::shared_ptr<const pattern::Pattern> fill_pattern;
    DashArray dash_array;
    float line_width = 1;
    float miter_limit = 10;
    float dash_phase = 0;
    StrokeCap line_cap = StrokeCap::Butt;
    StrokeJoin line_join = StrokeJoin::Miter;
    Components stroke_color{0};
    Components fill_color{0};
    color::ColorSpace stroke_cs = color::ColorSpace::device_gray();
    color::ColorSpace fill_cs = color::ColorSpace::device_gray();
    std::optional<soft_mask::SoftMask> soft_mask;
    float stroke_alpha = 1;
    float fill_alpha = 1;
    BlendMode blend_mode = BlendMode::Normal;
};

struct State {
    TextState text_state;
    GraphicsState graphics_state;
    Affine ctm;
    std::vector<ClipType> clips;
};

// Line cap and join from a PDF integer: other values give Butt and Miter.
StrokeCap line_cap_from(std::int64_t value);
StrokeJoin line_join_from(std::int64_t value);
// The dash array as stored: zeros become 0.01, except that an array of zeros
// only is a solid line (empty).
DashArray dash_array_from(std::span<const float> values);

// Exact, case-sensitive names of the sixteen blend modes.
std::optional<BlendMode> convert_blend_mode(std::string_view name);

// Applies every entry of an ExtGState dictionary to the top state.
void handle_gs(const pdf_syntax::object::Dict& ext_g_state, context::Context& context,
               const pdf_syntax::page::Resources& resources);

// One entry handle_gs applies, with its value read beforehand where the
// state takes a plain number or name as it stands (line width, cap, join,
// miter limit, both alphas, a soft mask given by name): documents that set
// one state before every line apply the same dictionary tens of thousands
// of times, and reading its values anew each time cost more than the rest.
struct GsEntry {
    enum class Kind : std::uint8_t {
        Other,
        LineWidth,
        LineCap,
        LineJoin,
        MiterLimit,
        StrokeAlpha,
        FillAlpha,
        SoftMaskName
    };
    std::string key;
    Kind kind = Kind::Other;
    // For the kinds read beforehand: whether the value could be read.
    bool readable = false;
    float number = 0;
    // LineCap and LineJoin: the integer; SoftMaskName: 1 for /None.
    std::int64_t integer = 0;
};

// The entries handle_gs applies, in its order: those whose values can be read.
std::vector<GsEntry> gs_entries(const pdf_syntax::object::Dict& ext_g_state);
// handle_gs with the entries gs_entries gave for the same dictionary, for a
// dictionary applied again and again.
void handle_gs_entries(std::span<const GsEntry> entries, const pdf_syntax::object::Dict& ext_g_state,
                       context::Context& context, const pdf_syntax::page::Resources& resources);

}  // namespace pdf_interpret::interpret::state
