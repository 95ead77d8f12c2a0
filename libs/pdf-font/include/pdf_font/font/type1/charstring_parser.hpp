// The interpreter state of one Type 1 glyph, shared by all nesting levels
// (subroutines and the two components of an accented character).
#pragma once

#include <array>

#include "pdf_font/font.hpp"
#include "pdf_font/font/argstack.hpp"

namespace pdf_font::font::type1::charstring_parser {

class CharStringParser {
    // Storage comes first so the stacks built over it see it initialised.
    std::array<float, argstack::MAX_ARGUMENTS> storage_{};
    std::array<float, argstack::MAX_ARGUMENTS> ps_storage_{};

public:
    explicit CharStringParser(OutlineBuilder& builder) : sink(builder) {}
    CharStringParser(const CharStringParser&) = delete;
    CharStringParser& operator=(const CharStringParser&) = delete;

    argstack::ArgumentsStack stack{storage_};
    BoundedSink sink;
    // Values handed back by callothersubr, taken by pop.
    argstack::ArgumentsStack ps_stack{ps_storage_};
    // x left by the last hsbw or sbw.
    float side_bearing_x = 0;
    float x = 0;
    float y = 0;
    // Between flex start and flex end.
    bool flex = false;

    // Draws the two curves of a finished flex from the 17 values the flex
    // sequence left on the stack, leaving only the end point there.
    void parse_flex();
    // A curve given as three offsets, each relative to the point before.
    void parse_curve_to(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3);
};

}  // namespace pdf_font::font::type1::charstring_parser
