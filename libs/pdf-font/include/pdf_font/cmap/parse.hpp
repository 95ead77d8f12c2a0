// Reading a CMap from its source: binary CMaps (magic "bcmap") go to the
// binary reader, everything else is read as PostScript CMap text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf_font/cmap.hpp"

namespace pdf_font::cmap::parse {

// Usecmap chains deeper than this are refused.
inline constexpr std::uint32_t MAX_DEPTH = 15;

// The CMap in `data`, or none when the data are refused. Callers start at
// depth 0; usecmap parents are asked of `resolver` and read at depth + 1.
std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth);

}  // namespace pdf_font::cmap::parse
