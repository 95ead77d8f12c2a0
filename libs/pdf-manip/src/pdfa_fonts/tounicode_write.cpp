// The writer of every ToUnicode map the conversion makes. A destination is
// the code's whole text as UTF-16 units, so a ligature ("fi" as 0066 0069)
// and a character beyond U+FFFF (a surrogate pair) survive as one entry; a
// one-unit entry is written exactly as before.
#include <fmt/format.h>

#include "pdf_manip/pdfa_fonts/tounicode.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// A CMap operator block may hold at most 100 entries, so longer lists are cut up: 250 entries give
// blocks of 100, 100 and 50.
constexpr std::size_t BFCHAR_BLOCK = 100;

// Writes the entries in the order given. code_digits is the hex width of a code, two digits per
// byte, and has to agree with the codespace text the caller passes.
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
            // The units are joined without a separator, so U+1F600, held as D83D and DE00, is
            // written as <D83DDE00>.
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

// Here the code length varies by entry, so build_cmap, which knows one width, supplies the frame
// and the blocks are written separately. A codespace item is a byte length with its low and high
// code: length 2 with 0x8140 and 0x9FFC gives <8140> <9FFC>.
std::string build_mixed_tounicode_cmap(
    std::span<const MixedToUnicodeEntry> entries,
    std::span<const std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> codespace) {
    std::string ranges;
    for (const auto& [length, range] : codespace) {
        if (!ranges.empty()) ranges += "\n";
        ranges += fmt::format("<{:0{}X}> <{:0{}X}>", range.first, 2 * length, range.second, 2 * length);
    }
    // An empty entry list makes build_cmap write the header, the ranges and the trailer without a
    // bfchar block.
    std::string text = build_cmap(std::span<const MixedToUnicodeEntry>{}, ranges, 2);
    // The count line of the one range written by build_cmap.
    const std::string one = "1 begincodespacerange\n";
    // The count must match the number of range lines, so three ranges turn the fixed 1 into 3.
    if (const auto at = text.find(one); at != std::string::npos)
        text.replace(at, one.size(), fmt::format("{} begincodespacerange\n", codespace.size()));
    std::string blocks;
    for (std::size_t at = 0; at < entries.size(); at += BFCHAR_BLOCK) {
        const std::size_t n = std::min(BFCHAR_BLOCK, entries.size() - at);
        blocks += fmt::format("{} beginbfchar\n", n);
        for (const MixedToUnicodeEntry& e : entries.subspan(at, n)) {
            blocks += fmt::format("<{:0{}X}> <", static_cast<unsigned>(e.code), 2 * e.length);
            for (const char16_t u : e.units) blocks += fmt::format("{:04X}", static_cast<unsigned>(u));
            blocks += ">\n";
        }
        blocks += "endbfchar\n";
    }
    // The blocks must stand before endcmap, whose first occurrence is the operator itself, since
    // the text ahead of it holds just the fixed header and hex ranges.
    text.insert(text.find("endcmap\n"), blocks);
    return text;
}

std::string build_type1_tounicode_cmap(std::span<const OneByteToUnicodeEntry> entries) {
    return build_cmap(entries, "<00> <FF>", 2);
}

}  // namespace pdf_manip::pdfa_fonts
