/*
 * Renders a DocxError as text, its kind choosing the prefix put before the stored message.
 */
#include "pdf_docx/error.hpp"

#include <fmt/format.h>

namespace pdf_docx::error {

std::string DocxError::display() const {
    // Without a default label, compilers that check enum switches can warn when a new kind has no
    // case here.
    switch (kind) {
        case Kind::Pdf:
            return fmt::format("PDF error: {}", message);
        case Kind::Extract:
            return fmt::format("extraction error: {}", message);
        case Kind::Xml:
            return fmt::format("XML error: {}", message);
        case Kind::Zip:
            return fmt::format("ZIP error: {}", message);
        case Kind::Io:
            return fmt::format("I/O error: {}", message);
        case Kind::Other:
            break;
    }
    // Also reached by a value outside the enumerators, so every path returns a string.
    return message;
}

}  // namespace pdf_docx::error
