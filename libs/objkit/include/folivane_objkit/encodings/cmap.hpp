// Errors of the ToUnicode CMap reader.
#pragma once

#include <cstdint>
#include <string>

#include "folivane_objkit/cmap_section.hpp"

namespace folivane_objkit::encodings::cmap {

// Carries one CMap reading failure as a plain value: a kind, plus the section parser's own error
// as detail.
struct UnicodeCMapError {
    enum class Kind : std::uint8_t { Parse, InvalidCodeRange };
    Kind kind = Kind::InvalidCodeRange;
    cmap_section::CMapParseError parse = cmap_section::CMapParseError::Error;  // Parse only

    std::string message() const;
    std::string debug() const;
    // Compares parse for both kinds, so InvalidCodeRange errors are equal only while parse keeps
    // the same value, such as its default.
    friend bool operator==(const UnicodeCMapError&, const UnicodeCMapError&) = default;
};

}  // namespace folivane_objkit::encodings::cmap
