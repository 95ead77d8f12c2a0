/*
 * Puts a prefix for the error's kind before its message; Other leaves the switch and returns the
 * message alone.
 */
#include "pdf_pptx/error.hpp"

#include <fmt/format.h>

namespace pdf_pptx::error {

std::string PptxError::display() const {
    switch (kind) {
        case Kind::Zip:
            return fmt::format("ZIP error: {}", message);
        case Kind::Io:
            return fmt::format("I/O error: {}", message);
        case Kind::Other:
            break;
    }
    return message;
}

}  // namespace pdf_pptx::error
