// The built-in CFF programs, found by the standard font's name.
#include "pdf_standard_fonts/cff_programs.hpp"

#include <string_view>

// Defined by the assembled data file, one pair per standard font.
#define FOLIVANE_CFF_PROGRAM(symbol)         \
    extern "C" const unsigned char symbol[]; \
    extern "C" const unsigned long long symbol##_size;
FOLIVANE_CFF_PROGRAM(folivane_cff_Helvetica)
FOLIVANE_CFF_PROGRAM(folivane_cff_Helvetica_Bold)
FOLIVANE_CFF_PROGRAM(folivane_cff_Helvetica_Oblique)
FOLIVANE_CFF_PROGRAM(folivane_cff_Helvetica_BoldOblique)
FOLIVANE_CFF_PROGRAM(folivane_cff_Times_Roman)
FOLIVANE_CFF_PROGRAM(folivane_cff_Times_Bold)
FOLIVANE_CFF_PROGRAM(folivane_cff_Times_Italic)
FOLIVANE_CFF_PROGRAM(folivane_cff_Times_BoldItalic)
FOLIVANE_CFF_PROGRAM(folivane_cff_Courier)
FOLIVANE_CFF_PROGRAM(folivane_cff_Courier_Bold)
FOLIVANE_CFF_PROGRAM(folivane_cff_Courier_Oblique)
FOLIVANE_CFF_PROGRAM(folivane_cff_Courier_BoldOblique)
FOLIVANE_CFF_PROGRAM(folivane_cff_Symbol)
FOLIVANE_CFF_PROGRAM(folivane_cff_ZapfDingbats)
#undef FOLIVANE_CFF_PROGRAM

namespace pdf_standard_fonts {

namespace {

struct Program {
    std::string_view base_font;
    const unsigned char* data;
    const unsigned long long* size;
};

#define FOLIVANE_ENTRY(name, symbol) \
    { name, symbol, &symbol##_size }
// Keyed by name so that no list order of the standard fonts matters here.
const Program PROGRAMS[] = {
    FOLIVANE_ENTRY("Helvetica", folivane_cff_Helvetica),
    FOLIVANE_ENTRY("Helvetica-Bold", folivane_cff_Helvetica_Bold),
    FOLIVANE_ENTRY("Helvetica-Oblique", folivane_cff_Helvetica_Oblique),
    FOLIVANE_ENTRY("Helvetica-BoldOblique", folivane_cff_Helvetica_BoldOblique),
    FOLIVANE_ENTRY("Times-Roman", folivane_cff_Times_Roman),
    FOLIVANE_ENTRY("Times-Bold", folivane_cff_Times_Bold),
    FOLIVANE_ENTRY("Times-Italic", folivane_cff_Times_Italic),
    FOLIVANE_ENTRY("Times-BoldItalic", folivane_cff_Times_BoldItalic),
    FOLIVANE_ENTRY("Courier", folivane_cff_Courier),
    FOLIVANE_ENTRY("Courier-Bold", folivane_cff_Courier_Bold),
    FOLIVANE_ENTRY("Courier-Oblique", folivane_cff_Courier_Oblique),
    FOLIVANE_ENTRY("Courier-BoldOblique", folivane_cff_Courier_BoldOblique),
    FOLIVANE_ENTRY("Symbol", folivane_cff_Symbol),
    FOLIVANE_ENTRY("ZapfDingbats", folivane_cff_ZapfDingbats),
};
#undef FOLIVANE_ENTRY

}  // namespace

std::span<const std::uint8_t> cff_program(StandardFont font) {
    const std::string_view name = font.base_font_name();
    for (const Program& p : PROGRAMS) {
        if (p.base_font == name) return {p.data, static_cast<std::size_t>(*p.size)};
    }
    // Every standard font has an entry; the name table and this one are kept together.
    return {};
}

}  // namespace pdf_standard_fonts
