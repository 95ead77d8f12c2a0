// What the ToUnicode rules share beyond the public header: the tokens of a
// data line with their widths, the line walk with each line's text, and
// the CMap text itself. Library-internal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/tounicode.hpp"

namespace pdf_compliance::check {

// One <...> token of a data line that reads as a number, with the count of
// its hexadecimal digits (a source code <0005> is two bytes wide).
struct CmapToken {
    std::uint32_t value;
    std::uint32_t digits;
};
std::vector<CmapToken> cmap_line_tokens(std::string_view line);

// The scanner's data lines with their trimmed text (`values` left empty).
void for_each_cmap_line(std::string_view text, const std::function<void(const CmapDataLine&, std::string_view)>& visit);

// A CMap's decoded bytes as text: UTF-8 with every invalid sequence
// replaced by U+FFFD.
std::string cmap_text(const std::vector<std::uint8_t>& bytes);

// Whether the value rules judge ToUnicode destinations at `level`: 2a, 2u,
// 3a, 3u and every part 4 level.
bool value_rule_runs_at(PdfALevel level);

}  // namespace pdf_compliance::check
