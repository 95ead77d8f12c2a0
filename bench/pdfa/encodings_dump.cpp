// The PDF/A font steps' program encoding readers on one font file, for
// encodings_peer.py to compare with fontTools:
//
//   pdfa_encodings_dump type1 FILE   "code name" per entry of parse_type1_encoding
//                                    (the clear text before "eexec")
//   pdfa_encodings_dump cff FILE     "code glyph" per entry of parse_cff_encoding_map
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_manip/pdfa_fonts/encodings.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdfa_encodings_dump type1|cff FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string_view kind = argv[1];
    if (kind == "type1") {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto clear = text.substr(0, text.find("eexec"));
        const auto map = pdf_manip::pdfa_fonts::parse_type1_encoding(
            std::span(reinterpret_cast<const std::uint8_t*>(clear.data()), clear.size()));
        for (const auto& [code, name] : map) std::printf("%u %s\n", unsigned{code}, name.c_str());
    } else if (kind == "cff") {
        for (const auto& [code, glyph] : pdf_manip::pdfa_fonts::parse_cff_encoding_map(bytes))
            std::printf("%u %u\n", unsigned{code}, unsigned{glyph});
    } else {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    return 0;
}
