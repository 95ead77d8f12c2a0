// The built-in font programs of the 14 standard fonts: bare CFF programs in
// the program's read-only data (URW base 35: Nimbus Sans, Nimbus Roman, Nimbus
// Mono PS, Standard Symbols PS and D050000L).
#pragma once

#include <cstdint>
#include <span>

#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_standard_fonts {

// The bare CFF program that stands in for `font`, borrowed for the whole run.
std::span<const std::uint8_t> cff_program(StandardFont font);

}  // namespace pdf_standard_fonts
