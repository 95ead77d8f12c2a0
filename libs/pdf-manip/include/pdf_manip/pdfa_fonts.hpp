// The font module of the PDF/A conversion: the readers every font step looks
// at fonts through, the glyph-name lookups, and the font steps themselves.
#pragma once

#include <span>
#include <string_view>

#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/type3.hpp"

namespace pdf_manip::pdfa_fonts {

// One font step: its progress name and its work. A step never fails (a font
// it cannot read is passed over); the count of changes it makes is of no use
// to the driver, so the entry does not return one.
struct FontStep {
    std::string_view name;
    void (*run)(pdfa::PdfAConversion& conversion);
};

// The 43 font steps in their order. A repair that has not been written yet
// is a named entry that changes nothing, so the progress names and the order
// stay fixed while the repairs land one by one.
std::span<const FontStep> font_step_table();

}  // namespace pdf_manip::pdfa_fonts
