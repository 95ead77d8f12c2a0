/*
 * Turns each charstring error into a fixed English phrase for messages. The returned views point
 * at string literals, so they stay valid for the whole run of the program.
 */
#include "pdf_font/font.hpp"

namespace pdf_font::font {

std::string_view to_string(CharstringError error) {
    switch (error) {
        case CharstringError::NoCharstring:
            return "the glyph has no charstring";
        case CharstringError::OutOfData:
            return "the charstring ends in the middle of a number or operator";
        case CharstringError::EmptyOutline:
            return "the glyph outline is empty";
        case CharstringError::UnsupportedOperator:
            return "unsupported charstring operator";
        case CharstringError::NoEndchar:
            return "the charstring has no endchar";
        case CharstringError::DataAfterEndchar:
            return "data follows endchar";
        // Type 1 runs also stop with this error when one glyph executes too many operators, even
        // if nothing is nested deeply.
        case CharstringError::NestingLimit:
            return "subroutines or accents are nested too deeply";
        case CharstringError::StackFull:
            return "the argument stack is full";
        case CharstringError::BadArgumentCount:
            return "wrong number of operator arguments";
        case CharstringError::BoundsOverflow:
            return "the glyph bounding box does not fit 16 bits";
        case CharstringError::NoMoveTo:
            return "a drawing operator comes before any moveto";
        case CharstringError::BadSubroutine:
            return "invalid subroutine index";
        // The Type 1 interpreter returns this for a subroutine number that its map does not hold.
        case CharstringError::NoLocalSubroutines:
            return "the font has no local subroutines";
        case CharstringError::BadSeacCode:
            return "invalid accent or base character code";
    }
    // Reached only by a value that matches no case above.
    return "unknown charstring error";
}

}  // namespace pdf_font::font
