// Log targets that several source files of one module share.
#pragma once

#include <string_view>

namespace pdf_interpret::color {
inline constexpr std::string_view TARGET = "pdf_interpret::color";
}

namespace pdf_interpret::font {
inline constexpr std::string_view TARGET = "pdf_interpret::font";
}

namespace pdf_interpret::interpret {
inline constexpr std::string_view TARGET = "pdf_interpret::interpret";
}

namespace pdf_interpret::shading {
inline constexpr std::string_view TARGET = "pdf_interpret::shading";
}
