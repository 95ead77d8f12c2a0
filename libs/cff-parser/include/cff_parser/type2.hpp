// The Type 2 charstring interpreter, one for both CFF readers.
//
// The PDF/A reader runs it with 64-bit operands in its strict reading; the
// rendering path's reader runs it with 32-bit operands in its lenient reading
// (reserved operators skipped, dotsection and div understood, a path operator
// that finds an empty stack ending the glyph, an empty stack popping 0). Only
// those two instantiations exist; they are built in type2.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "cff_parser/argstack.hpp"
#include "cff_parser/cff_parser.hpp"
#include "cff_parser/charset.hpp"
#include "cff_parser/index.hpp"
#include "folivane_support/num.hpp"

namespace cff_parser::type2 {

using argstack::Strictness;

// Why a charstring run stopped.
enum class CharstringError : std::uint8_t {
    NoCharstring,
    OutOfData,
    EmptyOutline,
    UnsupportedOperator,
    NoEndchar,
    // No longer returned: bytes after endchar are skipped (OutlineNotes). Kept
    // so that the values of the later kinds stay as they were.
    DataAfterEndchar,
    NestingLimit,
    StackFull,
    BadArgumentCount,
    BoundsOverflow,
    NoMoveTo,
    BadSubroutine,
    NoLocalSubroutines,
    BadSeacCode,
    // The strict reading only.
    ReservedOperator,
};

std::string_view to_string(CharstringError error);

// A glyph's bounding box in charstring units.
struct Rect {
    std::int16_t x_min = 0;
    std::int16_t y_min = 0;
    std::int16_t x_max = 0;
    std::int16_t y_max = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Damage an outline run tolerated. Real subset fonts carry stray bytes after
// the endchar of accent compositions; the glyph is complete at endchar and
// other readers draw it, so the bytes are skipped rather than failing it.
struct OutlineNotes {
    bool data_after_endchar = false;
};

// Passes points on to the caller's sink in 32-bit floats and keeps their
// bounding box, control points included.
template <class Number>
class BoundedSink {
public:
    explicit BoundedSink(OutlineBuilder& builder) : builder_(builder) {}

    float x_min = std::numeric_limits<float>::max();
    float y_min = std::numeric_limits<float>::max();
    float x_max = std::numeric_limits<float>::lowest();
    float y_max = std::numeric_limits<float>::lowest();

    // A NaN coordinate compares false and so leaves its side of the box alone.
    void extend(float x, float y) {
        if (x < x_min) x_min = x;
        if (x > x_max) x_max = x;
        if (y < y_min) y_min = y;
        if (y > y_max) y_max = y;
    }
    bool is_initial() const {
        return x_min == std::numeric_limits<float>::max() && y_min == std::numeric_limits<float>::max() &&
               x_max == std::numeric_limits<float>::lowest() && y_max == std::numeric_limits<float>::lowest();
    }

    void move_to(Number x, Number y) {
        const float fx = to_float(x), fy = to_float(y);
        extend(fx, fy);
        builder_.move_to(fx, fy);
    }
    void line_to(Number x, Number y) {
        const float fx = to_float(x), fy = to_float(y);
        extend(fx, fy);
        builder_.line_to(fx, fy);
    }
    void curve_to(Number x1, Number y1, Number x2, Number y2, Number x, Number y) {
        const float fx1 = to_float(x1), fy1 = to_float(y1);
        const float fx2 = to_float(x2), fy2 = to_float(y2);
        const float fx = to_float(x), fy = to_float(y);
        extend(fx1, fy1);
        extend(fx2, fy2);
        extend(fx, fy);
        builder_.curve_to(fx1, fy1, fx2, fy2, fx, fy);
    }
    void close() { builder_.close(); }

private:
    static float to_float(Number v) {
        if constexpr (std::is_same_v<Number, float>) {
            return v;
        } else {
            return folivane_support::num::to_f32(v);
        }
    }

    OutlineBuilder& builder_;
};

// What a run reads of its font. A CID-keyed font's local subroutines are found
// through the glyph's Font DICT, by the reader that owns the table, at most
// once per glyph and only when the glyph calls one.
struct Font {
    const charset::Charset& charset;
    const index::Index& charstrings;
    const index::Index& global_subroutines;
    // A SID-keyed font's local subroutines; none when its Private DICT has none.
    std::optional<index::Index> local_subroutines{};
    // Set for CID-keyed fonts.
    const void* table = nullptr;
    std::optional<index::Index> (*cid_local_subroutines)(const void* table, std::uint16_t glyph) = nullptr;
};

// The bias added to subroutine numbers, from the number of subroutines.
inline std::int32_t calc_subroutine_bias(std::uint32_t count) {
    if (count < 1240) return 107;
    if (count < 33900) return 1131;
    return 32768;
}

// The glyph of a standard-encoded base or accent code of the endchar accent
// composition.
std::optional<std::uint16_t> seac_glyph(const charset::Charset& charset, double code);

template <class Number, Strictness S>
class Interpreter {
public:
    // Runs the glyph's charstring into `builder` and gives its bounding box.
    // The sink keeps whatever it received before an error; bytes after the
    // endchar that ends the glyph are skipped and noted in `notes`.
    static std::expected<Rect, CharstringError> outline(const Font& font, std::uint16_t glyph, OutlineBuilder& builder,
                                                        OutlineNotes& notes);
    // The glyph's advance-width operand, none when its charstring declares
    // none. The run stops as soon as the width is known.
    static std::expected<std::optional<Number>, CharstringError> width_operand(const Font& font, std::uint16_t glyph);
};

extern template class Interpreter<double, Strictness::Strict>;
extern template class Interpreter<float, Strictness::Lenient>;

}  // namespace cff_parser::type2
