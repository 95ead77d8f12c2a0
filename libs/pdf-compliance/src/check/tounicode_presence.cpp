// Whether a font has the ToUnicode CMap its level needs, judged from the
// font dictionary alone: its type, its encoding, the Symbolic flag and, for
// a composite font, the encoding CMap and the descendant's character
// collection. The run calls it only at the levels that ask for one
// (level A of PDF/A-1, levels A and U of parts 2 and 3, part 4).
#include <fmt/format.h>

#include <array>

#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tounicode.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;
using pdf_syntax::object::String;

// A font with one of these encodings, by name or as the base of an encoding dictionary, needs no
// ToUnicode map in the final test below.
constexpr std::array<std::string_view, 4> STANDARD_ENCODINGS = {"WinAnsiEncoding", "MacRomanEncoding",
                                                                "StandardEncoding", "MacExpertEncoding"};
constexpr std::array<std::string_view, 4> EXEMPT_ORDERINGS = {"GB1", "CNS1", "Japan1", "Korea1"};

bool is_standard_encoding(std::string_view name) {
    for (const std::string_view standard : STANDARD_ENCODINGS) {
        if (name == standard) return true;
    }
    return false;
}

// The first descendant's collection is one of Adobe's four CJK ones, whose
// CMaps map to Unicode by themselves.
bool exempt_collection(const Dict& font) {
    // Each step that fails answers false, so a font with missing or malformed descendant data is
    // not exempted and goes on to the other tests.
    const auto descendants = font.get<Array>("DescendantFonts");
    if (!descendants) return false;
    auto it = descendants->flex_iter();
    const auto first = it.next<Dict>();
    if (!first) return false;
    const auto info = lookup_retry<Dict>(*first, "CIDSystemInfo");
    if (!info) return false;
    const auto registry = info->get<String>("Registry");
    const auto ordering = info->get<String>("Ordering");
    // The ordering counts only together with the registry: "Japan1" under another registry is not
    // exempt.
    if (!registry || !ordering || registry->view() != "Adobe") return false;
    for (const std::string_view exempt : EXEMPT_ORDERINGS) {
        if (ordering->view() == exempt) return true;
    }
    return false;
}

// No value means that the flags are unknown, which the callers treat as not symbolic.
std::optional<std::int32_t> flags_of(const std::optional<Dict>& descriptor) {
    if (!descriptor) return std::nullopt;
    return descriptor->get<std::int32_t>("Flags");
}

// The part picks the clause and nothing else; the last branch serves parts 2 and 3.
void report_missing(std::vector<ComplianceIssue>& issues, std::uint8_t part, std::string_view name) {
    if (part == 4) {
        error(issues, "6.2.10.7", fmt::format("Font {} missing /ToUnicode CMap (§6.2.10.7)", name));
    } else if (part == 1) {
        error(issues, "6.3.8", fmt::format("Font {} missing /ToUnicode CMap (§6.3.8)", name));
    } else {
        error(issues, "6.2.11.7.2", fmt::format("Font {} missing /ToUnicode CMap (§6.2.11.7.2)", name));
    }
}

}  // namespace

// The stricter `unicode` mode skips the exemptions for CJK collections and symbolic fonts, leaving
// a font to pass by its map or a standard encoding. Without it, the exemptions are tried first,
// and what is left falls through to the same final test.
void check_tounicode_cmap(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, bool unicode,
                          std::vector<ComplianceIssue>& issues) {
    for_each_font(pdf, [&](std::uint32_t, std::string_view name, const Dict& font) {
        const auto subtype = font.get<Name>("Subtype");
        // A font without a subtype gets an empty kind, so it is treated as neither Type0, Type1
        // nor Type3.
        const std::string_view kind = subtype ? subtype->view() : std::string_view();
        if (kind == "Type3" && (!unicode || part == 4)) return;
        const bool type1_kind = kind == "Type1" || kind == "MMType1";
        if (!unicode) {
            const auto encoding = font.get<Name>("Encoding");
            if (encoding && (encoding->view() == "Identity-H" || encoding->view() == "Identity-V")) {
                // An Identity encoding that is not exempt goes on to the tests below, where its
                // name is not a standard one and the missing map is reported.
                if (exempt_collection(font)) return;
            } else if (kind == "Type0") {
                if (part != 1) return;
                // `encoding` holds names alone, so a composite font whose encoding is an embedded
                // CMap stream counts as having none and is reported without a ToUnicode map.
                if (font.get<Stream>("ToUnicode") || encoding) return;
                error(issues, "6.3.4",
                      fmt::format("Font {} (Type0/CIDFont) missing /ToUnicode with non-predefined CMap", name));
                error(issues, "6.3.5",
                      fmt::format("Font {} (Type0 composite) missing /ToUnicode with non-predefined CMap", name));
                return;
            }
            if (!type1_kind && part >= 2) {
                const auto flags = flags_of(font.get<Dict>("FontDescriptor"));
                // Bit value 4 is the Symbolic flag: flags of 6 have it, flags of 32 do not. Type1
                // and MMType1 fonts do not get this exemption.
                if (flags && (*flags & 4) != 0) return;
            }
        }
        if (font.get<Stream>("ToUnicode")) return;
        // The entry may be a name or a dictionary, so it is looked up as both, and at most one of
        // the two holds a value.
        const auto encoding_name = lookup_retry<Name>(font, "Encoding");
        const auto encoding_dict = lookup_retry<Dict>(font, "Encoding");
        bool standard = encoding_name && is_standard_encoding(encoding_name->view());
        if (!standard && encoding_dict) {
            const auto base = encoding_dict->get<Name>("BaseEncoding");
            // The base alone decides; other entries of the dictionary are not looked at.
            standard = base && is_standard_encoding(base->view());
        }
        const auto flags = flags_of(lookup_retry<Dict>(font, "FontDescriptor"));
        // With no encoding at all, part 1 reports each font except a Type1 or MMType1 font not
        // flagged symbolic. In later parts those two kinds are not reported here at all.
        if (!unicode && !encoding_name && !encoding_dict) {
            if (flags && (*flags & 4) != 0) {
                if (!type1_kind) {
                    report_missing(issues, part, name);
                } else if (part == 1) {
                    report_missing(issues, 1, name);
                }
            } else if (!type1_kind && part == 1) {
                report_missing(issues, 1, name);
            }
            // Without this return a font just let off would reach the last test and be reported
            // for having no standard encoding.
            return;
        }
        // An encoding dictionary without a BaseEncoding ends here as not standard, in either mode.
        if (!standard) report_missing(issues, part, name);
    });
}

}  // namespace pdf_compliance::check
