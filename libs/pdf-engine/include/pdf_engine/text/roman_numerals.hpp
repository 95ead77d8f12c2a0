// Roman numerals as list markers and table numbers read them. The text stage
// needs them to see a line announcing a table; the list finder to read a
// numbered marker.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_engine::lists {

// The value of a roman numeral in either case (irregular forms summed:
// "iix" is 8); none for an empty text or any other character.
[[nodiscard]] std::optional<std::uint32_t> roman_value(std::string_view text);

}  // namespace pdf_engine::lists
