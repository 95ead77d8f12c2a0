// Embedded Type 1 programs as the PDF/A font steps read and repair them: the
// tolerant keyword-driven reader (built-in encoding, CharStrings widths,
// FontMatrix scale), the glyph names as /CharSet text, the eexec cipher of
// the private part, and the steps that repair FontFile streams readers and
// validators reject although their glyphs are sound.
//
// The readers never fail: what they cannot read gives no result or an empty
// one. They are pure functions of their bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts {

// What the steps know of an embedded Type 1 program.
struct Type1Parsed {
    // "StandardEncoding", "ISOLatin1Encoding" or "ExpertEncoding" when the
    // clear text names it; empty for an Encoding array or none.
    std::string encoding_name;
    // The program's "dup code /name put" entries; .notdef never entered.
    std::map<std::uint8_t, std::string> encoding;
    // Advance widths in glyph units (before the FontMatrix) by glyph name,
    // fractions kept: TeX's fonts write "43 30299 46 div hsbw" (658.67), and
    // a width truncated to 658 would move a right declared 659 to a wrong 658.
    std::map<std::string, double, std::less<>> widths;
    // FontMatrix[0]; 0.001 when none is found.
    double font_matrix_scale = 0.001;
};

// Plain (clear text, "eexec", binary or hexadecimal section) or PFB
// segments. None only when the program cannot be split into its clear text
// and eexec section.
std::optional<Type1Parsed> parse_type1_program(std::span<const std::uint8_t> program);

// "/A/B/..." in CharStrings order, repeats kept, .notdef left out; empty
// when no names are found.
std::string extract_type1_glyph_names_to_charset(std::span<const std::uint8_t> program);
// The same over an already decrypted private part; none without names.
std::optional<std::string> extract_glyph_names_from_charstrings(std::span<const std::uint8_t> private_part);

// Whether the CharStrings entries read through to the dictionary's end
// ("/name length RD <bytes> ND" each): false when an entry breaks off, as in
// a program whose data was damaged. True for a program without CharStrings,
// which is not this reader's to judge. The validator's own test
// (`pdf_compliance::check::type1_charstrings_read_through`).
bool type1_charstrings_read_through(std::span<const std::uint8_t> program);

// eexec decryption (key 55665) of every byte, the four lead bytes kept.
std::vector<std::uint8_t> type1_binary_eexec_decrypt(std::span<const std::uint8_t> cipher);
// eexec encryption of 0xAA 0x00 0x00 0x00 followed by `plain`: four bytes
// longer than `plain`, and its first cipher byte is never white space.
std::vector<std::uint8_t> type1_binary_eexec_encrypt(std::span<const std::uint8_t> plain);

// ---- font steps ---------------------------------------------------------

// "pfb_streams": FontFile streams stored as PFB segments become the plain
// form with /Length1, /Length2 (and /Length3) counted from the segments.
std::uint64_t fix_pfb_font_streams(folivane_objkit::document::Document& document);
// "type1_stub_fonts": a descriptor with an empty /CharSet whose program is a
// stand-in takes the FontFile of another descriptor of the same base font,
// when that program draws every code the stub's fonts use.
std::uint64_t fix_type1_stub_font_files(folivane_objkit::document::Document& document);
// "type1_charstrings": "/CharStrings n dict def Private begin CharStrings
// begin" becomes "/CharStrings n dict dup begin".
std::uint64_t fix_type1_nonstandard_charstrings(folivane_objkit::document::Document& document);
// "type1_eexec_space": an eexec section whose first byte is white space is
// encrypted again from the fixed lead bytes, at the same length.
std::uint64_t fix_type1_eexec_space_prefix(folivane_objkit::document::Document& document);
// "charset": every Type 1 descriptor with a program gets the /CharSet its
// program's glyphs give, or loses one that cannot be read.
std::uint64_t fix_type1_charset(folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa_fonts
