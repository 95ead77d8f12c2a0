// ToUnicode maps as the PDF/A font steps read, write and repair them, without
// the renderer's CMap parser: the decoded stream, a small tokeniser, the
// UTF-16 units of a destination, a simple font's code-to-character map, the
// blank (white-space) entries, the writer of new maps, and the step that
// removes the values PDF/A forbids.
//
// Two readers of entries live here and they disagree on purpose:
// read_font_to_unicode_map splits the text its own way and reads no arrays;
// tounicode_blank_entries works on tokenise_cmap's tokens and reads arrays.
// None of the readers changes the document or reports an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

// ---- reading --------------------------------------------------------------

// One token of CMap text. Hex holds what stood between "<" and ">" with all
// white space removed; Word a run of characters that are neither white space
// nor a bracket.
struct CMapToken {
    enum class Kind { Hex, ArrayStart, ArrayEnd, Word };
    Kind kind;
    std::string text;  // empty for the brackets
    friend bool operator==(const CMapToken&, const CMapToken&) = default;
};

// Text (UTF-8) that is not empty and made of Unicode white space only.
bool blank_target(std::string_view text);

// The decoded content of the font's /ToUnicode stream (a reference, followed
// once); the stored bytes when decoding fails.
std::optional<Bytes> read_tounicode_bytes(const Document& document, const Dictionary& font);
std::vector<CMapToken> tokenise_cmap(std::string_view text);
// Groups of four hexadecimal digits, each at most FFFF; none for an empty
// text or a length that is not a multiple of four.
std::optional<std::vector<std::uint16_t>> utf16be_units(std::string_view hex);
// The destination with each forbidden unit (0000, FEFF, FFFE, FFFF, a lone
// surrogate) written as FFFD, upper case; none when nothing was replaced.
std::optional<std::string> sanitize_destination_hex(std::string_view hex);
// One-byte codes to one character each, from bfchar and bfrange entries
// whose destination is one number (arrays map nothing).
std::map<std::uint8_t, char32_t> read_font_to_unicode_map(const Document& document, const Dictionary& font);

struct BlankEntry {
    std::uint32_t code = 0;
    std::string text;  // UTF-8
    friend bool operator==(const BlankEntry&, const BlankEntry&) = default;
};
// The entries whose text is white space only, in the order found.
std::vector<BlankEntry> tounicode_blank_entries(std::span<const std::uint8_t> bytes);
// Every entry of a ToUnicode CMap, read from tokenise_cmap's tokens as
// tounicode_blank_entries reads them but keeping every destination: whole
// UTF-16 sequences (a ligature, a surrogate pair), array destinations and
// incrementing ranges (the last unit counts up; a range stops at code 0xFFFF
// and where the unit would pass FFFF). In the order found; a code may come
// twice, the later entry being the one that counts.
struct ToUnicodeEntry {
    std::uint32_t code = 0;
    std::u16string units;
    friend bool operator==(const ToUnicodeEntry&, const ToUnicodeEntry&) = default;
};
// Ranges stop adding entries once TOUNICODE_ENTRY_LIMIT are read.
inline constexpr std::size_t TOUNICODE_ENTRY_LIMIT = std::size_t{1} << 20;
std::vector<ToUnicodeEntry> tounicode_entries(std::span<const std::uint8_t> bytes);
std::set<std::uint8_t> tounicode_blank_codes(const Document& document, const Dictionary& font);
struct WhitespaceCids {
    std::set<std::uint16_t> codes;
    std::optional<std::uint16_t> lowest_space;  // the lowest code whose text is one U+0020
};
WhitespaceCids tounicode_whitespace_cids(const Document& document, const Dictionary& font);
// Gives `new_code` of the Type0 font the text code 0 has, when code 0 maps to
// white space and the font's ToUnicode is its own (not shared).
void name_the_duplicate_in_tounicode(Document& document, ObjectId font, std::uint16_t new_code);

// ---- writing --------------------------------------------------------------

// A code and its text as UTF-16 units: one unit for most characters, a
// surrogate pair beyond U+FFFF, several units for a ligature ("fi").
struct TwoByteToUnicodeEntry {
    std::uint16_t code = 0;
    std::u16string units;
};
struct OneByteToUnicodeEntry {
    std::uint8_t code = 0;
    std::u16string units;
};
// The UTF-16 units of UTF-8 text (none when it is not well-formed).
std::optional<std::u16string> utf16_of(std::string_view utf8);

// The complete text of an Adobe-Identity-UCS CMap with bfchar blocks of at
// most 100 entries, in the order given.
std::string build_type0_tounicode_cmap(std::span<const TwoByteToUnicodeEntry> entries);
std::string build_type1_tounicode_cmap(std::span<const OneByteToUnicodeEntry> entries);
// A code of a font CMap whose codes are one or two bytes long (GBK-EUC-H,
// 90ms-RKSJ-H): its length keeps <41> and <0041> apart.
struct MixedToUnicodeEntry {
    std::uint8_t length = 2;
    std::uint16_t code = 0;
    std::u16string units;
};
// The same map under the font CMap's own codespace ranges, each entry
// written with its own code length.
std::string build_mixed_tounicode_cmap(
    std::span<const MixedToUnicodeEntry> entries,
    std::span<const std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> codespace);

// ---- the forbidden-value repair --------------------------------------------

// One entry of a bfrange block: start and end code, the number of digits the
// start was written with, and an incrementing destination or an array.
struct BfRangeEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::size_t width = 0;
    std::variant<std::string, std::vector<std::string>> destination;
    // <start> <end> <dest>, or <start> <end> [<a><b>]; codes padded to `width`.
    std::string line() const;
};

// The replacement lines of one entry (possibly none), or none when the
// entry stays as it is.
std::optional<std::vector<std::string>> repair_bfrange_entry(const BfRangeEntry& entry);

// The ToUnicode text with its forbidden values replaced (bfchar) or its
// ranges split around them (bfrange); none when nothing needed a change.
// Lines that need no change keep their bytes.
std::optional<Bytes> fix_tounicode_forbidden_text(std::span<const std::uint8_t> text);
// The "tounicode_forbidden" step over every ToUnicode a font refers to; a
// stream shared by fonts is handled once. The number of streams rewritten.
std::uint64_t fix_tounicode_forbidden_values(Document& document);

// The control codes (below 32; never 9, 10, 13) a Type 1 or CFF program
// draws a real glyph for.
std::set<std::uint8_t> control_codes_the_program_draws(std::span<const std::uint8_t> program);

}  // namespace pdf_manip::pdfa_fonts
