// The rewrite the subset and symbolic .notdef repairs share: in every page
// and form that shows a font, the codes of the font's set become spaces,
// each followed by a TJ number of the difference between its width and the
// space's, so the glyphs after it stay where they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"

namespace pdf_manip::pdfa_fonts {

// A font's codes to blank, shared by the font's cache entry and every
// container that shows the font; null when nothing of it changes. With
// `remove` (the font cannot draw code 32 either) the codes are taken out
// of the strings instead, their advances given back as TJ numbers (in a
// string of two bytes a code, the code with its partner byte); codes 32
// already shown stay.
struct CodeRepair {
    InvalidCodeSet codes;
    bool remove = false;
};
using SharedInvalidCodes = std::shared_ptr<const CodeRepair>;

// Asked once per font dictionary for the whole walk.
using InvalidCodeRule = std::function<SharedInvalidCodes(ObjectId font)>;

// Walks the containers (pages with inherited resources, then forms) in
// their order, fonts in each map's order, and blanks the codes `rule` gives
// for the fonts shown. The number of streams rewritten; a warning per font,
// in ascending font id, with the characters blanked.
std::uint64_t blank_invalid_codes(Document& document, const InvalidCodeRule& rule, FontWarnings warnings);

}  // namespace pdf_manip::pdfa_fonts
