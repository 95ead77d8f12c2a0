// The width corrections of the PDF/A font repairs, for corrections_check.py
// to compare with fontTools and the .afm files:
//
//   pdfa_corrections_dump MEMBER FILE FIRST BASE WIDTHS [DIFFS] [subset]
//       MEMBER: tt, symtt, symcff-enc, symcff-diff, type1 or cff; FILE: the
//       program (a .ttf/.otf face, a bare CFF program, a Type 1 program);
//       BASE: base-encoding name or "-"; WIDTHS: comma-separated declared
//       widths from FirstChar; DIFFS: "code=name,..." or "-".
//       Prints "C index width" per correction (Type 1: with its two flags).
//   pdfa_corrections_dump --pdf FILE OUTDIR
//       every simple font with an embedded program and /Widths: "F obj key
//       first symbolic base", its "D code name" Differences, "W code value"
//       of each numeric entry, and "K code width kept" for each correction
//       of the member its program kind calls ("kept" after the keep rule
//       that applies to the font); the program goes to OUTDIR/obj.bin.
//
// Type 1 programs are read with the font library's Type 1 reader into the
// repairs' Type1Parsed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Object;

namespace {

// A path that cannot be opened gives an empty vector and no message, so the callers go on with
// zero bytes and it is left to the font or document reader to turn them down.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads argv[1] to argv[5] without checking, which main's argument count makes possible. Returns 0
// after printing, 1 when a Type 1 program does not parse and 2 for an unknown member.
int one_program(int argc, char** argv) {
    const std::string_view member = argv[1];
    const auto bytes = read_file(argv[2]);
    const auto first = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    // An empty base stands for "no base encoding" in the calls below; pdf_fonts prints the same
    // state as "-", so its F line can be fed back as BASE.
    const std::string base = std::string_view(argv[4]) == "-" ? "" : argv[4];
    std::vector<Object> widths;
    {
        std::stringstream list(argv[5]);
        for (std::string item; std::getline(list, item, ',');) {
            // The number's PDF type is kept: "250,333.5" becomes the integer 250 and the real
            // 333.5. Position matters as well, since entry i is the width of code first + i.
            if (item.find('.') != std::string::npos) {
                widths.emplace_back(std::stod(item));
            } else {
                widths.emplace_back(static_cast<std::int64_t>(std::stoll(item)));
            }
        }
    }
    WidthDifferences diffs;
    if (argc > 6 && std::string_view(argv[6]) != "-") {
        std::stringstream list(argv[6]);
        for (std::string item; std::getline(list, item, ',');) {
            // "65=A,66=B" gives diffs[65] = "A" and diffs[66] = "B"; when a code is repeated, the
            // last name wins.
            const auto eq = item.find('=');
            diffs[static_cast<std::uint32_t>(std::stoul(item.substr(0, eq)))] = item.substr(eq + 1);
        }
    }
    // The flag is looked for only in the seventh place, so a call without Differences still has to
    // pass "-" for DIFFS ahead of it.
    const bool subset = argc > 7 && std::string_view(argv[7]) == "subset";
    std::vector<WidthCorrection> out;
    if (member == "tt") {
        // The closing false takes the place where pdf_fonts passes the font's symbolic flag, so
        // this member runs as for a nonsymbolic font.
        out = compute_truetype_width_corrections_inner(bytes, first, widths, base, diffs, false);
    } else if (member == "symtt") {
        // Base and Differences have no part in this member; whatever was given for them is
        // ignored.
        out = compute_symbolic_truetype_width_corrections(bytes, first, widths, subset);
    } else if (member == "symcff-enc") {
        out = compute_symbolic_cff_encoding_width_corrections(bytes, first, widths, base, diffs, false);
    } else if (member == "symcff-diff") {
        out = compute_symbolic_difference_width_corrections(bytes, first, widths, diffs);
    } else if (member == "cff") {
        out = compute_cff_type1_width_corrections(bytes, first, widths, base, diffs, subset, nullptr, false);
    } else if (member == "type1") {
        // Type 1 corrections carry two flags more than WidthCorrection as printed below, so this
        // branch prints its own lines and returns instead of filling out.
        const auto parsed = read_type1_for_widths(bytes);
        if (!parsed) return 1;
        for (const auto& c : compute_type1_fontfile_width_corrections(*parsed, first, widths, base, diffs)) {
            std::printf("C %zu %lld %d %d\n", c.index, static_cast<long long>(c.width), c.notdef_fallback ? 1 : 0,
                        c.punctuation ? 1 : 0);
        }
        return 0;
    } else {
        std::fprintf(stderr, "unknown member %s\n", argv[1]);
        return 2;
    }
    // The index counts from the start of WIDTHS and is not a character code: with FIRST 32, index
    // 33 is code 65. The K lines of pdf_fonts have FirstChar already added.
    for (const auto& c : out) std::printf("C %zu %lld\n", c.index, static_cast<long long>(c.width));
    return 0;
}

// Fonts that lack a needed part are passed over silently; only a document that does not load makes
// the result 1. OUTDIR has to exist beforehand, because opening a stream creates no directories.
int pdf_fonts(const char* path, const std::string& outdir) {
    const auto file = read_file(path);
    auto document = folivane_objkit::document::Document::load_mem(file);
    if (!document) {
        std::fprintf(stderr, "%s: not loaded\n", path);
        return 1;
    }
    for (const auto& [id, object] : std::as_const(document->objects)) {
        if (!object.is_dict() || !is_font_dict(**object.as_dict())) continue;
        const auto& font = **object.as_dict();
        const auto subtype = get_name(font, "Subtype");
        // A missing Subtype differs from all three names and is skipped too, as are Type0 and
        // Type3 fonts, whose widths are not handled here.
        if (subtype != "TrueType" && subtype != "Type1" && subtype != "MMType1") continue;
        const auto* descriptor_ref = font.find("FontDescriptor");
        // The helpers below look the descriptor up by its object id, so one written directly into
        // the font dictionary cannot be used.
        if (!descriptor_ref || !descriptor_ref->is_reference()) continue;
        const auto descriptor = *descriptor_ref->as_reference();
        const auto key = embedded_font_program_key(*document, descriptor);
        const auto bytes = read_embedded_font_data(*document, descriptor);
        if (!key || !bytes) continue;
        const auto* widths_value = font.find("Widths");
        if (!widths_value) continue;
        const auto widths_object = document->dereference(*widths_value);
        if (!widths_object || !widths_object->second->is_array()) continue;
        std::vector<Object> widths;
        for (const auto& e : **widths_object->second->as_array()) {
            const auto r = document->dereference(e);
            // An entry that does not resolve still gets a default Object as placeholder. Dropping
            // it would shift every later width to the wrong code.
            widths.push_back(r ? *r->second : Object());
        }
        const auto* first_object = font.find("FirstChar");
        // FirstChar counts as 0 when it is absent or does not read as an integer.
        const auto first = static_cast<std::uint32_t>(first_object ? first_object->as_i64().value_or(0) : 0);
        const auto [base, diffs] = get_simple_encoding_info(*document, font);
        const std::string base_font = get_name(font, "BaseFont").value_or("");
        const bool subset = width_mismatch_subset_flag(base_font);
        const bool symbolic = is_font_symbolic(*document, font);
        std::printf("F %u %.*s %u %d %s\n", id.number, static_cast<int>(key->first.size()), key->first.data(), first,
                    symbolic ? 1 : 0, base.empty() ? "-" : base.c_str());
        for (const auto& [code, name] : diffs) std::printf("D %u %s\n", code, name.c_str());
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // Entries without a numeric value print nothing but still use up their code. Seventeen
            // significant digits let the reader of the output recover the exact double.
            if (const auto v = declared_width(widths[i])) {
                std::printf("W %u %.17g\n", first + static_cast<std::uint32_t>(i), *v);
            }
        }
        // Written before any correction is computed, so the program is there for comparison even
        // when the Type 1 reader below gives up. The temporary stream is flushed and closed at the
        // end of this statement.
        std::ofstream(outdir + "/" + std::to_string(id.number) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (key->first == "FontFile") {
            const auto parsed = read_type1_for_widths(*bytes);
            // Such a font keeps its F, D and W lines and simply has no K lines.
            if (!parsed) continue;
            for (const auto& c : compute_type1_fontfile_width_corrections(*parsed, first, widths, base, diffs)) {
                std::printf("K %u %lld %d\n", first + static_cast<std::uint32_t>(c.index),
                            static_cast<long long>(c.width), type1_correction_is_kept(c, widths, subset) ? 1 : 0);
            }
        } else if (key->first == "FontFile2") {
            // No keep rule is called for TrueType, so each correction is printed with a fixed 1.
            // Unlike in one_program, the font's real symbolic flag goes in.
            for (const auto& c :
                 compute_truetype_width_corrections_inner(*bytes, first, widths, base, diffs, symbolic)) {
                std::printf("K %u %lld 1\n", first + static_cast<std::uint32_t>(c.index),
                            static_cast<long long>(c.width));
            }
        } else {
            // Any other program key is treated as holding a CFF program.
            const bool has_encoding = !base.empty() || !diffs.empty();
            // Built once per font and used by both keep rules: the Differences rule takes only its
            // encoding map, the general rule the whole context.
            const auto context = build_cff_type1_keep_context(*bytes, first, base, diffs, subset);
            for (const auto& c :
                 compute_cff_type1_width_corrections(*bytes, first, widths, base, diffs, subset, nullptr, false)) {
                bool kept = true;
                // The first test must come first, since has_encoding is true there as well.
                // Differences alone in a font that is no subset go to the Differences rule; a base
                // encoding, or a subset with Differences, goes to the general rule; with neither
                // base nor Differences the correction stays kept.
                if (base.empty() && !diffs.empty() && !subset) {
                    kept = cff_differences_correction_is_kept(c, first, diffs, context.encoding_map, widths);
                } else if (has_encoding) {
                    kept = cff_type1_correction_is_kept(c, context);
                }
                std::printf("K %u %lld %d\n", first + static_cast<std::uint32_t>(c.index),
                            static_cast<long long>(c.width), kept ? 1 : 0);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the argument count, because this form has only four arguments and would
    // otherwise end in the usage text.
    if (argc == 4 && std::string_view(argv[1]) == "--pdf") return pdf_fonts(argv[2], argv[3]);
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: pdfa_corrections_dump MEMBER FILE FIRST BASE WIDTHS [DIFFS] [subset]\n"
                     "       pdfa_corrections_dump --pdf FILE OUTDIR\n");
        return 2;
    }
    return one_program(argc, argv);
}
