// The width lookups of the PDF/A font repairs on one font file, for
// widths_check.py to compare with fontTools:
//
//   pdfa_widths_dump FILE win             "code width" for codes 0 to 255 under
//                                         WinAnsiEncoding ("none" for no width)
//   pdfa_widths_dump FILE diff CODE NAME… the same under a /Differences of the
//                                         given codes and names (no base encoding)
//
// Widths are rounded half away from zero, as the repairs write them. A .ttf
// goes through get_truetype_glyph_width_fractional_inner, an .otf (CFF
// outlines) through compute_cff_single_width, which takes its CFF route.
// The face is opened once; names come from FreeType (post table, or the CFF
// charset of an OpenType face), cmaps and advances from the shared sfnt reader.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "width_face.hpp"

using widths_bench::FreeTypeWidthFace;
using namespace pdf_manip::pdfa_fonts;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pdfa_widths_dump FILE win | FILE diff CODE NAME...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view mode = argv[2];
    std::string base;
    std::map<std::uint32_t, std::string> diffs;
    if (mode == "win") {
        base = "WinAnsiEncoding";
    } else if (mode == "diff") {
        for (int i = 3; i + 1 < argc; i += 2) diffs[static_cast<std::uint32_t>(std::atoi(argv[i]))] = argv[i + 1];
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[2]);
        return 2;
    }
    const auto sfnt = pdf_font::sfnt::Face::parse(bytes);
    if (!sfnt || sfnt->units_per_em() == 0) {
        std::fprintf(stderr, "%s: not a face\n", argv[1]);
        return 1;
    }
    FT_Library lib = nullptr;
    FT_Face ft = nullptr;
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) != 0) {
        std::fprintf(stderr, "%s: FreeType cannot open it\n", argv[1]);
        return 1;
    }
    const FreeTypeWidthFace face(*sfnt, ft);
    const bool cff = FT_Get_Font_Format(ft) && std::string_view(FT_Get_Font_Format(ft)) == "CFF";
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto w = cff ? compute_cff_single_width(bytes, &face, code, base, diffs, false)
                           : get_truetype_glyph_width_fractional_inner(face, code, base, diffs, false,
                                                                       1000.0 / sfnt->units_per_em());
        if (w) {
            std::printf("%u %lld\n", code, static_cast<long long>(pdf_manip::pdfa_rules::round_half_away(*w)));
        } else {
            std::printf("%u none\n", code);
        }
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    return 0;
}
