// The predefined CMaps of the built-in bundle as the font rules read them,
// and the codes a shown string holds under a CMap. Library-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf_font/cmap.hpp"

namespace pdf_compliance::check {

// The predefined CMap at `index` of `pdf_font::cmap::PREDEFINED_CMAP_NAMES`,
// read from the built-in bundle once per process (any thread may ask);
// null when it does not read.
const pdf_font::cmap::CMap* predefined_cmap(std::size_t index);

// One code of a shown string and its length in bytes.
struct ShownCode {
    std::uint32_t code = 0;
    std::uint8_t length = 1;
};

// The code that starts at `at` of `bytes` (at < bytes.size()): the shortest
// length whose bytes fall in a codespace range of that length, the CMap's
// own or, when it has none, its parent's; one byte when none matches, as
// viewers read it.
ShownCode next_shown_code(const pdf_font::cmap::CMap& cmap, std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace pdf_compliance::check
