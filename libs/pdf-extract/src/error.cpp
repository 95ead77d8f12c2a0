/*
 * Turns an extraction error into a message: the kind picks the wording and the stored text gives
 * the detail, except that a page out of range is described by its numbers.
 */
#include "folivane_extract/error.hpp"

#include <fmt/format.h>

#include "folivane_support/counted.hpp"

namespace folivane_extract::error {

std::string ExtractError::message() const {
    switch (kind) {
        case Kind::Pdf:
            return fmt::format("PDF error: {}", text);
        case Kind::Io:
            return fmt::format("IO error: {}", text);
        case Kind::PageOutOfRange:
            return fmt::format("page {} out of range (document has {})", page,
                               folivane_support::text::counted(page_count, "page", "pages"));
        case Kind::UnsupportedFilter:
            return fmt::format("unsupported image filter: {}", text);
        case Kind::ImageDecode:
            return fmt::format("image decode error: {}", text);
        // Leaves the switch for the return below, which gives the text without a prefix.
        case Kind::Other:
            break;
    }
    return text;
}

}  // namespace folivane_extract::error
