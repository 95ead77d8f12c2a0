/*
 * Turns an annotation build error into its display text, using only the fields that the error's
 * kind fills in.
 */
#include "pdf_annot/error.hpp"

#include <fmt/format.h>

#include "folivane_support/counted.hpp"

namespace pdf_annot::error {

std::string AnnotBuildError::to_string() const {
    switch (kind) {
        case Kind::PageOutOfRange:
            return fmt::format("page {} out of range (document has {})", page,
                               folivane_support::text::counted(page_count, "page", "pages"));
        case Kind::InvalidRect:
            // Also stands for sides that are not a number, which the appearance writer refuses
            // with the same test.
            return "invalid annotation rectangle: width or height is zero";
        case Kind::PageDictionary:
            return "failed to write annotation to page dictionary";
        case Kind::AppearanceEncode:
            return fmt::format("failed to encode appearance stream: {}", message);
    }
    // Reached only if kind holds a value outside its enumerators.
    return {};
}

}  // namespace pdf_annot::error
