// The width lookups of the PDF/A font repairs on one font file, for
// widths_check.py to compare with fontTools:
//
//   pdfa_widths_dump FILE win             "code width" for codes 0 to 255 under
//                                         WinAnsiEncoding ("none" for no width)
//   pdfa_widths_dump FILE diff CODE NAME… the same under a /Differences of the
//                                         given codes and names (no base encoding)
//   pdfa_widths_dump --pdf FILE OUTDIR    every simple font with a TrueType or CFF
//                                         program: "F obj key symbolic base", its
//                                         "D code name" Differences, "W code width"
//                                         from FirstChar to LastChar; the program
//                                         goes to OUTDIR/obj.bin
//
// Widths are rounded half away from zero, as the repairs write them. A .ttf
// goes through get_truetype_glyph_width_fractional_inner, an .otf (CFF
// outlines) through compute_cff_single_width, which takes its CFF route, and
// a Type 1 program (.t1, .pfb, .pfa) through the Type 1 member of the width
// corrections, compute_type1_fontfile_width_corrections, asked against a
// /Widths array no width equals; a code it answers from .notdef because the
// glyph is missing is "none".
// The face is opened once; names come from FreeType (post table, or the CFF
// charset of an OpenType face), cmaps and advances from the shared sfnt reader.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "width_face.hpp"

using widths_bench::FreeTypeWidthFace;
using namespace pdf_manip::pdfa_fonts;

namespace {

std::optional<std::int64_t> int_of(const folivane_objkit::object::Dictionary& d, std::string_view key) {
    const auto* o = d.find(key);
    if (!o) return std::nullopt;
    const auto v = o->as_i64();
    return v ? std::optional(*v) : std::nullopt;
}

int dump_pdf(const char* path, const std::string& outdir) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = folivane_objkit::document::Document::load_mem(file);
    if (!document) {
        std::fprintf(stderr, "%s: not loaded\n", path);
        return 1;
    }
    const bool mirror = notdef_width_mirror_from_environment();
    for (const auto& [id, object] : std::as_const(document->objects)) {
        if (!object.is_dict() || !is_font_dict(**object.as_dict())) continue;
        const auto& font = **object.as_dict();
        const auto subtype = get_name(font, "Subtype");
        if (subtype != "TrueType" && subtype != "Type1" && subtype != "MMType1") continue;
        const auto* descriptor_ref = font.find("FontDescriptor");
        if (!descriptor_ref || !descriptor_ref->is_reference()) continue;
        const auto descriptor = *descriptor_ref->as_reference();
        const auto key = embedded_font_program_key(*document, descriptor);
        if (!key || key->first == "FontFile") continue;  // Type 1 programs: not these lookups
        const auto bytes = read_embedded_font_data(*document, descriptor);
        if (!bytes) continue;
        const auto [base, diffs] = get_simple_encoding_info(*document, font);
        const bool symbolic = is_font_symbolic(*document, font);
        std::printf("F %u %.*s %d %s\n", id.number, static_cast<int>(key->first.size()), key->first.data(),
                    symbolic ? 1 : 0, base.empty() ? "-" : base.c_str());
        for (const auto& [code, name] : diffs) std::printf("D %u %s\n", code, name.c_str());
        std::ofstream(outdir + "/" + std::to_string(id.number) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // One face per program, opened before the codes are asked.
        const auto sfnt = pdf_font::sfnt::Face::parse(*bytes);
        FT_Library lib = nullptr;
        FT_Face ft = nullptr;
        std::optional<FreeTypeWidthFace> face;
        if (sfnt && FT_Init_FreeType(&lib) == 0 &&
            FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &ft) == 0) {
            face.emplace(*sfnt, ft);
        }
        const auto first = static_cast<std::uint32_t>(int_of(font, "FirstChar").value_or(0));
        const auto last =
            static_cast<std::uint32_t>(std::min<std::int64_t>(int_of(font, "LastChar").value_or(255), 255));
        for (std::uint32_t code = first; code <= last; ++code) {
            std::optional<double> w;
            if (key->first == "FontFile2") {
                if (face && sfnt->units_per_em() != 0)
                    w = get_truetype_glyph_width_fractional_inner(*face, code, base, diffs, symbolic,
                                                                  1000.0 / sfnt->units_per_em());
            } else {
                w = compute_cff_single_width(*bytes, face ? &*face : nullptr, code, base, diffs, mirror);
            }
            if (w) {
                std::printf("W %u %lld\n", code, static_cast<long long>(pdf_manip::pdfa_rules::round_half_away(*w)));
            } else {
                std::printf("W %u none\n", code);
            }
        }
        face.reset();
        if (ft) FT_Done_Face(ft);
        if (lib) FT_Done_FreeType(lib);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--pdf") return dump_pdf(argv[2], argv[3]);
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
    if (const auto type1 = read_type1_for_widths(bytes); type1 && !pdf_font::sfnt::Face::parse(bytes)) {
        // Declared widths no program gives, so that every code with a width is corrected.
        const std::vector<folivane_objkit::object::Object> declared(
            256, folivane_objkit::object::Object(std::int64_t{-99999}));
        std::map<std::uint32_t, std::int64_t> found;
        for (const auto& c : compute_type1_fontfile_width_corrections(*type1, 0, declared, base, diffs)) {
            if (!c.notdef_fallback) found[static_cast<std::uint32_t>(c.index)] = c.width;
        }
        for (std::uint32_t code = 0; code < 256; ++code) {
            if (const auto it = found.find(code); it != found.end()) {
                std::printf("%u %lld\n", code, static_cast<long long>(it->second));
            } else {
                std::printf("%u none\n", code);
            }
        }
        return 0;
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
