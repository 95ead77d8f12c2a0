// PDF/A conformance levels the library names in its results and errors.
#pragma once

#include <cstdint>
#include <string_view>

namespace folivane::compliance {

enum class PdfAProfile : std::uint8_t { A1b, A2b, A3b };

// "A1b", "A2b", "A3b".
std::string_view to_string(PdfAProfile profile);

}  // namespace folivane::compliance
