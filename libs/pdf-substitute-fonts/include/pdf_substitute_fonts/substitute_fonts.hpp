// Complete TrueType font files carried inside the program, so that a font
// program can stand in for a standard or missing font without looking at the
// fonts installed on the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pdf_substitute_fonts {

// The bytes of the built-in font file of that exact name (for example
// "LiberationSans-Regular.ttf"), borrowed for the whole run; none for any
// other name. Any thread may call it.
std::optional<std::span<const std::uint8_t>> face(std::string_view file_name);

}  // namespace pdf_substitute_fonts
