/*
 * Turns interpreter warnings into short diagnostic text and gives default-constructed settings
 * working font and CMap resolvers, so a caller need not install either.
 */
#include "pdf_interpret/interpret/settings.hpp"

#include <fmt/format.h>

#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"

namespace pdf_interpret::interpret {

std::string InterpreterWarning::debug_string() const {
    switch (kind) {
        case Kind::UnsupportedFont:
            return "UnsupportedFont";
        case Kind::ImageDecodeFailed:
            return "ImageDecodeFailed";
        case Kind::StreamTooLarge:
            // The size comes before the limit: 20 against 10 reads "StreamTooLarge(20, 10)".
            return fmt::format("StreamTooLarge({}, {})", size, limit);
        case Kind::NestingTooDeep:
            return fmt::format("NestingTooDeep({})", nesting_limit);
        case Kind::AnnotationAppearanceUnresolved:
            return "AnnotationAppearanceUnresolved";
    }
    // Reached when kind matches no case above, so the caller still gets printable text.
    return "?";
}

// Each default construction allocates its own pair of resolvers, held as shared pointers to const;
// the CMap one captures nothing and looks names up in the embedded set on each call.
InterpreterSettings::InterpreterSettings()
    : font_resolver(std::make_shared<const FontResolver>(default_font_resolver())),
      cmap_resolver(std::make_shared<const CMapResolver>(
          [](pdf_font::cmap::CMapName name) { return pdf_font::cmap::bcmap::embedded::load_embedded(name); })) {}

}  // namespace pdf_interpret::interpret
