// How far each text line's style departs from the page's body style:
// weight, colour, face and family, and how common the line's own style is
// on the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learned/lines.hpp"

namespace pdf_engine::learned::style {

// Weight offset, colour share, font share, family share, page share.
using LineStyle = std::array<double, 5>;

// The font name without a subset prefix ("ABCDEF+"); empty when absent.
[[nodiscard]] std::string_view stripped_name(std::optional<std::string_view> font);
// The part of a stripped name before the first "," or "-".
[[nodiscard]] std::string_view family(std::string_view stripped);
// The size to a tenth of a point: size × 10 rounded half away from zero,
// saturated to 64 bits (NaN gives 0).
[[nodiscard]] std::int64_t size_key(double size);
// The weight class (100 to 900) the word's font name says, else its bold flag.
[[nodiscard]] std::int32_t weight(const features::PageWord& word);

// One list per block entry of the page lines, one record per line.
[[nodiscard]] std::vector<std::vector<LineStyle>> page_style_on_grouped(std::span<const lines::BlockLines> page_lines,
                                                                        std::span<const features::PageWord> words);

}  // namespace pdf_engine::learned::style
