// The Type 1 branch of the PDF/A width rule: the widths a simple font's
// dictionary declares against the hsbw/sbw widths of the glyph descriptions
// in its embedded Type 1 program (/FontFile).
//
// The program is read here without a font library, the way the rule needs
// it: split into clear text and private part (segments or the eexec
// keyword, binary or hexadecimal), FontMatrix, lenIV and the built-in
// encoding read from the text, the private part and each charstring
// decrypted with the landed Type 1 decryption, and each charstring's width
// operand read. Glyphs built from others (seac, directly or through a
// subroutine that holds it) are left out: their width is the accent
// composition's, which no /Widths entry is measured against.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

// What the width rule reads of one Type 1 program.
struct T1Parsed {
    // The built-in encoding: the clear text's entries, then the private
    // part's before /CharStrings (which win for a code in both).
    std::map<std::uint8_t, std::string> builtin_encoding;
    // Charstring width (glyph units, as written) by glyph name; composites
    // and charstrings whose width cannot be read are not here.
    std::map<std::string, std::int32_t, std::less<>> glyph_widths;
    // Names of the glyphs left out as composites, in program order (a name
    // met twice is listed twice).
    std::vector<std::string> composites;
    // The first number of /FontMatrix; 0.001 when it cannot be read.
    double scale = 0.001;
};

// Reads a Type 1 program; none when it has no private part to read (no
// eexec keyword, nothing after it, a segment walk that runs past the end or
// starts with a binary segment, fewer than 5 bytes).
std::optional<T1Parsed> t1_read_program(std::span<const std::uint8_t> program);

// The "dup <code> /<name> put" lines of a Type 1 Encoding written in
// `text`, one per line; empty when `text` is not UTF-8.
std::map<std::uint8_t, std::string> t1_parse_encoding(std::string_view text);

// A simple font's /Differences as the width rules read it: a cursor from 0,
// set by a number to its low eight bits, each UTF-8 name entered under it,
// the cursor going up by one after every name and staying at 255.
std::map<std::uint8_t, std::string> t1_read_differences(const pdf_syntax::object::Array& differences);

// The private part as plaintext: hexadecimal when its first 32 bytes are hex
// digits or white space (read up to the first byte that is neither),
// eexec-decrypted, the first four bytes dropped.
std::vector<std::uint8_t> t1_eexec_decrypt(std::span<const std::uint8_t> private_part);

// Compares the declared widths (entry i for code first_char + i) with the
// program's. At most one finding, tag "6.3.5-fw", location "page <page
// position + 1>". The font dictionary's /Encoding (resolved from the
// document it belongs to) names the glyphs.
void check_type1_simple_widths(std::span<const std::uint8_t> program, const pdf_syntax::object::Dict& font,
                               std::string_view resource_name, std::int32_t first_char, std::int32_t last_char,
                               std::span<const std::int32_t> widths, std::optional<std::int32_t> missing_width,
                               std::uint32_t page_position, std::vector<ComplianceIssue>& issues);
// The same over a program already read (the width rule keeps each program's
// reading for the run), comparing only the codes in `shown` when it is
// given: subsets declare widths for codes they hold no glyph for, and a
// code nothing shows draws nothing. A declared 0 for a glyph the program
// has is judged only then.
void check_type1_simple_widths(const T1Parsed& program, const pdf_syntax::object::Dict& font,
                               std::string_view resource_name, std::int32_t first_char, std::int32_t last_char,
                               std::span<const std::int32_t> widths, std::optional<std::int32_t> missing_width,
                               std::uint32_t page_position, std::vector<ComplianceIssue>& issues,
                               const std::bitset<256>* shown = nullptr);

}  // namespace pdf_compliance::check
