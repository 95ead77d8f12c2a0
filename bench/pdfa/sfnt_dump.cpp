// The font steps' TrueType readers and face queries on one font file, one
// "key value..." line each, for sfnt_vs_fonttools.py to compare with fontTools:
//
//   pdfa_sfnt_dump FILE
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_fonts/truetype.hpp"

using namespace pdf_manip::pdfa_fonts;

// Hands the same bytes first to the raw table readers and last to the face opener, so the count
// and cmap lines are printed even for a program that does not open as a face. Lines come out in a
// fixed order, and the exit code is 0 with or without a face.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdfa_sfnt_dump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty optional prints as none, so a missing advance or name still holds its place and the
    // lists below keep one item per glyph.
    auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("none"); };
    fmt::print("num_glyphs {}\n", opt(tt_num_glyphs(bytes)));
    fmt::print("n_hmetrics {}\n", opt(truetype_n_hmetrics(bytes)));
    for (const std::uint16_t enc : {1, 10}) {
        fmt::print("cmap_3_{}", enc);
        for (const auto& [c, g] : tt_read_windows_cmap(bytes, enc)) fmt::print(" {}:{}", c, g);
        fmt::print("\n");
    }
    fmt::print("cmap_1_0");
    for (const auto& [c, g] : tt_read_mac_cmap(bytes)) fmt::print(" {}:{}", c, g);
    fmt::print("\n");
    const auto face = open_program_face(bytes);
    if (!face) {
        fmt::print("face none\n");
        return 0;
    }
    const auto& f = face->face;
    fmt::print("face {}\n", f.postscript_name());
    fmt::print("units_per_em {}\n", f.units_per_em());
    fmt::print("ascender {}\ndescender {}\n", f.ascender(), f.descender());
    const auto box = f.bounding_box();
    fmt::print("bbox {} {} {} {}\n", box[0], box[1], box[2], box[3]);
    fmt::print("cap_height {}\n", opt(f.cap_height()));
    fmt::print("advances");
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching a count of
    // 65,536; the id is narrowed only for the call.
    for (std::uint32_t g = 0; g < f.glyph_count(); ++g) fmt::print(" {}", opt(f.advance_units(std::uint16_t(g))));
    fmt::print("\nglyph_names");
    for (std::uint32_t g = 0; g < f.glyph_count(); ++g) fmt::print(" {}", opt(f.glyph_name(std::uint16_t(g))));
    fmt::print("\n");
    return 0;
}
