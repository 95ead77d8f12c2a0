// What the ToUnicode rules share beyond the public header: the tokens of a
// data line with their widths, the line walk with each line's text, and
// the CMap text itself. Library-internal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// A hexadecimal unsigned 32-bit number as a CMap token holds it: an
// optional "+", then digits of either case and nothing else; none for more
// than 32 bits.
std::optional<std::uint32_t> parse_cmap_hex(std::string_view text);

// One <...> token of a data line that reads as a number, with the count of
// its hexadecimal digits (a source code <0005> is two bytes wide).
struct CmapToken {
    std::uint32_t value;
    std::uint32_t digits;
};
std::vector<CmapToken> cmap_line_tokens(std::string_view line);

// Every line of a CMap's text, cut at line feeds (a carriage return before
// one dropped, one alone ending no line) and trimmed of white space.
void for_each_cmap_text_line(std::string_view text, const std::function<void(std::string_view)>& visit);

// The scanner's data lines with their trimmed text (`values` left empty).
void for_each_cmap_line(std::string_view text, const std::function<void(const CmapDataLine&, std::string_view)>& visit);

// A CMap's decoded bytes as text: UTF-8 with every invalid sequence
// replaced by U+FFFD.
std::string cmap_text(const std::vector<std::uint8_t>& bytes);

// Whether the value rules judge ToUnicode destinations at `level`: 2a, 2u,
// 3a, 3u and every part 4 level.
bool value_rule_runs_at(PdfALevel level);

}  // namespace pdf_compliance::check

namespace pdf_compliance::check {

// The destinations of one ToUnicode map by code, held as the map's entries
// (a range over every 32-bit code is never enumerated). The code width is
// the widest source code the map writes, 1 to 4 bytes.
class CodeMap {
public:
    static CodeMap read(std::string_view text);
    // The destination of `code` as written (0x00410042 for two
    // characters); the first entry that holds the code wins.
    std::optional<std::uint32_t> destination(std::uint32_t code) const;
    std::uint32_t code_bytes() const { return code_bytes_; }
    // A simple font shows one byte per code, whatever its map writes.
    void single_byte_codes() { code_bytes_ = 1; }
    // Whether some code maps to a private-use character.
    bool maps_private_use() const;

private:
    struct Entry {
        std::uint32_t low, high;
        // The first destination of a range, or the index of its first
        // element in `listed` for a destination array.
        std::uint32_t start;
        bool array;
    };
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> listed_;
    std::uint32_t code_bytes_ = 1;
};

// The map of a font's /ToUnicode, with the code width of its type; none when
// the font has no map that decodes.
std::optional<CodeMap> font_code_map(const pdf_syntax::object::Dict& font);

// One string a text operator shows: the font's resource name, the font, the
// string token, and whether it stands in a marked-content scope with
// replacement text.
struct ShownString {
    std::string_view font_name;
    const pdf_syntax::object::Dict& font;
    std::string_view token;
    bool replaced;
    // Shown in text rendering mode 3 (invisible).
    bool invisible;
};

// The marked content (page from 0, MCID) whose structure element or one of
// its ancestors has /ActualText.
using ReplacedContent = std::set<std::pair<std::size_t, std::int32_t>>;
ReplacedContent replaced_content(const pdf_syntax::pdf::Pdf& pdf);

// Calls `visit` for every string the page's drawing shows with a font Tf
// selected (in any rendering mode): its content, the forms it draws, the
// tiling patterns it paints with and its annotations' normal appearances,
// as the font walker reads them. A scope has replacement text when its BDC
// property list (inline or a /Properties resource) holds /ActualText, when
// its MCID is in `replaced`, or when it stands in such a scope.
void for_each_shown_string(const pdf_syntax::page::Page& page, std::size_t page_index, const ReplacedContent& replaced,
                           const std::function<void(const ShownString&)>& visit);

// The codes of a string token in a map's code width (a trailing partial code
// left out).
std::vector<std::uint32_t> shown_codes_of(std::string_view token, std::uint32_t code_bytes);

}  // namespace pdf_compliance::check
