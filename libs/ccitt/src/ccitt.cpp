/*
 * Turns decode errors into fixed names, with stream output going through the same switch so both
 * spellings agree.
 */
#include "folivane_ccitt/ccitt.hpp"

#include <ostream>

namespace folivane_ccitt {

std::string_view to_string(DecodeError error) {
    switch (error) {
        case DecodeError::UnexpectedEof:
            return "UnexpectedEof";
        case DecodeError::InvalidCode:
            return "InvalidCode";
        case DecodeError::LineLengthMismatch:
            return "LineLengthMismatch";
        case DecodeError::Overflow:
            return "Overflow";
    }
    // Reached only for a value matching no case, such as one cast from an integer; it prints as
    // InvalidCode.
    return "InvalidCode";
}

std::ostream& operator<<(std::ostream& out, DecodeError error) { return out << to_string(error); }

}  // namespace folivane_ccitt
