// Texts of form entries: decoding strings and names read from a document,
// and WinAnsiEncoding or a symbol font's own encoding for the values drawn
// with the standard 14 fonts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_forms/metrics.hpp"

namespace folivane_forms::encoding {

// A PDF text string's bytes as text: UTF-16BE after FE FF, UTF-8 after
// EF BB BF, PDFDocEncoding otherwise; broken UTF-16 or UTF-8 falls back to
// all the bytes read as UTF-8 with U+FFFD for each ill-formed piece.
std::string decode_pdf_text_bytes(std::string_view bytes);
// A name's bytes: themselves when valid UTF-8, else ISO 8859-1.
std::string decode_name_bytes(std::string_view bytes);

// One WinAnsi byte per character of the UTF-8 text; none when any character
// has no code (U+0080 to U+009F included) or the text is not valid UTF-8.
std::optional<std::string> encode_winansi(std::string_view text);
// One code of the symbol font's built-in encoding per character of the
// UTF-8 text (`metrics::symbol_code`); none when any character has no code
// or the text is not valid UTF-8.
std::optional<std::string> encode_symbolic(metrics::SymbolFace face, std::string_view text);

// A piece of a line of a field in a symbol font: characters the font has a
// code for (`symbolic`), or characters it lacks, which another face draws.
struct SymbolRun {
    bool symbolic = false;
    // UTF-8, a slice of the line.
    std::string_view text;
    bool operator==(const SymbolRun&) const = default;
};
// The UTF-8 line cut into runs, each character in the symbol font when it
// has a code there (`metrics::symbol_code`), else in the other face. A space
// or control character, which both draw alike, stays in the run before it
// (the first run after it at the start of the line), so a value the symbol
// font lacks only between its words is one run; a line of nothing else is
// one symbolic run, an empty line none. None when the text is not valid
// UTF-8.
std::optional<std::vector<SymbolRun>> symbol_runs(metrics::SymbolFace face, std::string_view text);
// The body of a literal string: \n, \r, \(, \) and \\ escaped, all else copied.
std::string escape_string_bytes(std::string_view bytes);

}  // namespace folivane_forms::encoding
