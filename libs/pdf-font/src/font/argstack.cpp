/*
 * Reverses the used part of an argument stack in place and renders it as text, leaving out slots
 * from len_ on.
 */
#include "pdf_font/font/argstack.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pdf_font::font::argstack {

void ArgumentsStack::reverse() { std::reverse(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(len_)); }

std::string ArgumentsStack::dump() const {
    return fmt::format("[{}]", fmt::join(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(len_), ", "));
}

}  // namespace pdf_font::font::argstack
