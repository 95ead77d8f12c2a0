/*
 * Puts a prefix chosen by the error's kind before its message: Io with "disk full" reads "I/O
 * error: disk full", while Other leaves the switch and returns the message bare.
 */
#include "pdf_xlsx/error.hpp"

#include <fmt/format.h>

namespace pdf_xlsx::error {

std::string XlsxError::display() const {
    switch (kind) {
        case Kind::Pdf:
            return fmt::format("PDF error: {}", message);
        case Kind::Extract:
            return fmt::format("extraction error: {}", message);
        case Kind::Xlsx:
            return fmt::format("XLSX error: {}", message);
        case Kind::Io:
            return fmt::format("I/O error: {}", message);
        case Kind::Other:
            break;
    }
    return message;
}

}  // namespace pdf_xlsx::error
