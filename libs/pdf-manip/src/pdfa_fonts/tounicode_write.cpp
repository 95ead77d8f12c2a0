// The writer of every ToUnicode map the conversion makes. A destination is
// the code's whole text as UTF-16 units, so a ligature ("fi" as 0066 0069)
// and a character beyond U+FFFF (a surrogate pair) survive as one entry; a
// one-unit entry is written exactly as before.
#include <fmt/format.h>

#include "pdf_manip/pdfa_fonts/tounicode.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

constexpr std::size_t BFCHAR_BLOCK = 100;

template <class Entry>
std::string build_cmap(std::span<const Entry> entries, std::string_view codespace, int code_digits) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n";
    out += codespace;
    out += "\nendcodespacerange\n";
    for (std::size_t at = 0; at < entries.size(); at += BFCHAR_BLOCK) {
        const std::size_t n = std::min(BFCHAR_BLOCK, entries.size() - at);
        out += fmt::format("{} beginbfchar\n", n);
        for (const Entry& e : entries.subspan(at, n)) {
            out += fmt::format("<{:0{}X}> <", static_cast<unsigned>(e.code), code_digits);
            for (const char16_t u : e.units) out += fmt::format("{:04X}", static_cast<unsigned>(u));
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out +=
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    return out;
}

}  // namespace

std::string build_type0_tounicode_cmap(std::span<const TwoByteToUnicodeEntry> entries) {
    return build_cmap(entries, "<0000> <FFFF>", 4);
}

std::string build_type1_tounicode_cmap(std::span<const OneByteToUnicodeEntry> entries) {
    return build_cmap(entries, "<00> <FF>", 2);
}

}  // namespace pdf_manip::pdfa_fonts
