// The font steps' Type 1 reader, eexec primitives, coverage query and
// repairs on files, for type1_peer.py to compare with fontTools, FreeType
// and the PDF tools:
//
//   pdfa_type1_dump parse FILE          encoding name, FontMatrix scale, encoding
//                                       entries and widths of parse_type1_program
//   pdfa_type1_dump charset FILE        extract_type1_glyph_names_to_charset
//   pdfa_type1_dump decrypt|encrypt IN OUT
//                                       type1_binary_eexec_decrypt / _encrypt
//   pdfa_type1_dump coverage FILE CODES program_coverage of the code points
//                                       (hexadecimal, one a line) in CODES
//   pdfa_type1_dump steps IN OUT STEP...
//                                       the named font steps on IN, saved as OUT
//   pdfa_type1_dump std-cff N OUT       standard-14 CFF program N (0..13)
//   pdfa_type1_dump cff-widths IN OUT W [FIRST LAST]
//                                       set_charstring_widths of glyphs FIRST-LAST
//                                       (1-10 when not given) to W
//   pdfa_type1_dump cff-blank IN OUT W  try_append_blank_glyph of width W
//   pdfa_type1_dump cff-notdef IN OUT   duplicate_single_notdef
//   pdfa_type1_dump cff-cid IN OUT LOW  duplicate_blank_cid_zero (prints the new CID)
//   pdfa_type1_dump cff-inline IN OUT CODES
//                                       inline_encoding_supplements with the codes
//                                       (hexadecimal, comma-separated; "-" for none)
//   pdfa_type1_dump freetype FILE       FreeType's glyph count of the program
//                                       (FT_New_Memory_Face; exit 1 when it refuses)
//                                       (a rewrite that gives no result prints
//                                       "none" and writes nothing)
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int run_steps(int argc, char** argv) {
    auto document = folivane_objkit::document::Document::load(argv[2]);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const std::string_view step = argv[i];
        std::uint64_t n = 0;
        if (step == "pfb_streams") {
            n = fix_pfb_font_streams(*document);
        } else if (step == "type1_stub_fonts") {
            n = fix_type1_stub_font_files(*document);
        } else if (step == "type1_charstrings") {
            n = fix_type1_nonstandard_charstrings(*document);
        } else if (step == "type1_eexec_space") {
            n = fix_type1_eexec_space_prefix(*document);
        } else if (step == "charset") {
            n = fix_type1_charset(*document);
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            return 2;
        }
        std::printf("%s %llu\n", argv[i], static_cast<unsigned long long>(n));
    }
    if (auto saved = document->save(argv[3]); !saved) {
        std::fprintf(stderr, "cannot save %s\n", argv[3]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pdfa_type1_dump parse|charset|decrypt|encrypt|coverage|steps ...\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    if (kind == "steps" && argc >= 5) return run_steps(argc, argv);
    if (kind == "std-cff" && argc == 4) {
        const auto n = std::stoul(argv[2]);
        if (n >= pdf_standard_fonts::StandardFont::COUNT) return 2;
        const auto program = pdf_standard_fonts::cff_program(
            pdf_standard_fonts::StandardFont(static_cast<pdf_standard_fonts::StandardFont::Value>(n)));
        return write_file(argv[3], std::vector<std::uint8_t>(program.begin(), program.end())) ? 0 : 1;
    }
    if (kind == "cff-cid" && argc == 5) {
        const auto out = pdf_manip::cff_append::duplicate_blank_cid_zero(
            read_file(argv[2]), static_cast<std::uint16_t>(std::stoul(argv[4])));
        if (!out) {
            std::printf("none\n");
            return 0;
        }
        std::printf("ok %u\n", unsigned{out->second});
        return write_file(argv[3], out->first) ? 0 : 1;
    }
    if (kind == "freetype" && argc == 3) {
        const auto bytes = read_file(argv[2]);
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&library) != 0) return 1;
        const bool opened =
            FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
        if (opened) {
            std::printf("freetype %ld\n", static_cast<long>(face->num_glyphs));
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return opened ? 0 : 1;
    }
    if (kind == "cff-inline" && argc == 5) {
        std::set<std::uint8_t> codes;
        for (std::string_view list = argv[4]; list != "-" && !list.empty();) {
            const auto comma = list.find(',');
            codes.insert(static_cast<std::uint8_t>(std::stoul(std::string(list.substr(0, comma)), nullptr, 16)));
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        }
        const auto out = pdf_manip::cff_append::inline_encoding_supplements(read_file(argv[2]), codes);
        if (!out) {
            std::printf("none\n");
            return 0;
        }
        std::printf("ok %zu\n", out->size());
        return write_file(argv[3], *out) ? 0 : 1;
    }
    if (kind == "cff-notdef" && argc == 4) {
        const auto out = pdf_manip::cff_append::duplicate_single_notdef(read_file(argv[2]));
        if (!out) {
            std::printf("none\n");
            return 0;
        }
        std::printf("ok %zu\n", out->size());
        return write_file(argv[3], *out) ? 0 : 1;
    }
    if ((kind == "cff-widths" && (argc == 5 || argc == 7)) || (kind == "cff-blank" && argc == 5)) {
        const auto input = read_file(argv[2]);
        const double width = std::stod(argv[4]);
        std::optional<std::vector<std::uint8_t>> out;
        if (kind == "cff-widths") {
            std::map<std::uint16_t, double> widths;
            const int first = argc == 7 ? std::stoi(argv[5]) : 1;
            const int last = argc == 7 ? std::stoi(argv[6]) : 10;
            for (int g = first; g <= last && g <= 0xFFFF; ++g) widths[static_cast<std::uint16_t>(g)] = width;
            out = pdf_manip::cff_append::set_charstring_widths(input, widths);
        } else if (auto blank = pdf_manip::cff_append::try_append_blank_glyph(input, width)) {
            out = std::move(*blank);
        } else {
            std::printf("none %d\n", static_cast<int>(blank.error()));
            return 0;
        }
        if (!out) {
            std::printf("none\n");
            return 0;
        }
        std::printf("ok %zu\n", out->size());
        return write_file(argv[3], *out) ? 0 : 1;
    }
    const auto bytes = read_file(argv[2]);
    if (kind == "parse") {
        const auto parsed = parse_type1_program(bytes);
        if (!parsed) {
            std::printf("none\n");
            return 0;
        }
        std::printf("encoding_name %s\nscale %.17g\n", parsed->encoding_name.c_str(), parsed->font_matrix_scale);
        for (const auto& [code, name] : parsed->encoding) std::printf("enc %u %s\n", unsigned{code}, name.c_str());
        for (const auto& [name, width] : parsed->widths) std::printf("width %s %.10g\n", name.c_str(), width);
    } else if (kind == "charset") {
        std::printf("%s\n", extract_type1_glyph_names_to_charset(bytes).c_str());
    } else if ((kind == "decrypt" || kind == "encrypt") && argc == 4) {
        const auto out = kind == "decrypt" ? type1_binary_eexec_decrypt(bytes) : type1_binary_eexec_encrypt(bytes);
        if (!write_file(argv[3], out)) return 1;
    } else if (kind == "coverage" && argc == 4) {
        std::set<char32_t> characters;
        std::ifstream codes(argv[3]);
        for (std::string line; std::getline(codes, line);)
            if (!line.empty()) characters.insert(static_cast<char32_t>(std::stoul(line, nullptr, 16)));
        std::printf("%.17g\n", program_coverage(bytes, characters));
    } else {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    return 0;
}
