// The ToUnicode rules of the PDF/A font clauses: whether a font carries the
// ToUnicode CMap its level needs, and which Unicode values such a CMap may
// map codes to.
//
// The values are read with a light line scanner of our own, not the CMap
// parser of the font library: it recognises bfchar and bfrange blocks line
// by line (a line ends at a line feed; a carriage return alone ends none)
// and reads every <hex> token of a data line as one unsigned 32-bit number,
// so a destination <D835DC00> is the single value 0xD835DC00 and a
// destination of three or more UTF-16 units gives no value unless its
// leading units are zero.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// One data line of a bfchar or bfrange block: its hexadecimal tokens read as
// numbers in line order (tokens that are no number left out, so positions
// count only the ones read). A bfrange destination array contributes its
// elements after the two source codes.
struct CmapDataLine {
    // True inside a bfchar block, false inside a bfrange block only.
    bool bfchar;
    bool bfrange;
    std::vector<std::uint32_t> values;
};

// The values of the <...> tokens of one line.
std::vector<std::uint32_t> cmap_line_values(std::string_view line);

// Calls `visit` with every data line of a CMap's text (its decoded bytes,
// read as UTF-8 with replacement), in order. A marker counts only where it
// ends its trimmed line ("2 beginbfchar"), an end marker only as the whole
// line.
void for_each_cmap_data_line(std::string_view text, const std::function<void(const CmapDataLine&)>& visit);

// A font's /ToUnicode stream decoded (the lookup with a second attempt);
// none when it is missing, not a stream, or fails to decode.
std::optional<std::vector<std::uint8_t>> decoded_tounicode(const pdf_syntax::object::Dict& font);

// What a ToUnicode destination stands for.
enum class UnicodeValue {
    // A value the value rules let pass (a character, or several written as
    // one number such as 0x00410042).
    Allowed,
    // U+0000, U+FEFF, U+FFFE: "forbidden", under the first clause tag.
    Forbidden,
    // U+FFFF: "forbidden", under the second clause tag.
    Noncharacter,
    // A lone UTF-16 surrogate unit, or a pair in the wrong order.
    Surrogate,
    // U+E000 to U+F8FF, or a surrogate pair for a code point of planes 15
    // and 16: judged by the accessibility rule against replacement text.
    PrivateUse,
};

// The class of one destination value, and for a surrogate pair the code
// point it encodes.
struct DestinationClass {
    UnicodeValue kind;
    // The character for a well-formed surrogate pair, else the value.
    std::uint32_t code_point;
};
DestinationClass classify_destination(std::uint32_t value);

// Fonts without the ToUnicode CMap their level needs. `part` is 1 to 4 and
// `unicode` the flag of the U levels and part 4; the run calls it at 1a,
// 2a, 2u, 3a, 3u, 4, 4f and 4e (level B asks no CMap). Findings carry no
// location.
void check_tounicode_cmap(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, bool unicode,
                          std::vector<ComplianceIssue>& issues);

// ToUnicode destinations no PDF/A level with a Unicode requirement allows
// (U+0000, U+FEFF, U+FFFE, U+FFFF, lone surrogates): per font, one finding
// at the page that handed it over; then every other CMap-like stream of the
// document, for maps reached only through /UseCMap, with at most one
// finding. Records nothing at 1a, 1b, 2b and 3b. Private-use values are
// judged by `check_tounicode_pua_actualtext`.
void check_tounicode_values(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues);

// ToUnicode destinations that are C0 control characters (PDF/A-4): U+0001 to
// U+0008, U+000B, U+000C, U+000E to U+001F, judged on the first destination
// of each data line.
void check_tounicode_c0_forbidden(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// Text shown with a code that a font's ToUnicode maps to a private-use
// character, outside every marked-content sequence whose property list or
// structure element (or one of its ancestors) has /ActualText. Levels 2a and
// 3a; one finding per font and page.
void check_tounicode_pua_actualtext(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
