// The built-in advance widths of the text measurer, in 1/1000 em, indexed
// by code point 0 to 127: the published widths of Times-Roman (Serif),
// Helvetica (SansSerif) and Courier (Monospace) for the printable ASCII codes
// 32 to 126 under the glyph names WinAnsiEncoding gives them (39 is
// quotesingle, 96 grave), and the width of the space for the codes 0 to 31
// and 127. They are read once from the standard fonts' own width tables, so
// that the measurer and the renderer never disagree on a width.
#pragma once

#include <array>
#include <cstdint>

#include "xfa_layout_engine/types.hpp"

namespace xfa_layout_engine::types {

// The table of a family, built on first use and kept for the whole run.
const std::array<std::uint16_t, 128>& builtin_width_table(FontFamily family);

}  // namespace xfa_layout_engine::types
