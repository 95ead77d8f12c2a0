// What the structure rules share: the dictionaries of a /K array, an
// element's type as bytes and as text, and the private-use scan of
// replacement text. Library-internal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "check/colour_walk.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check::struct_walk {

// Calls `visit` with each dictionary of the /K array in order; numbers
// (marked-content identifiers) and other values between them are passed
// over, and the walk ends at a reference that does not resolve.
template <class Visit>
void for_each_dict(const pdf_syntax::object::Array& kids, Visit&& visit) {
    auto it = kids.iter<pdf_syntax::object::Object>();
    while (auto element = it.next()) {
        if (const auto* dict = element->as_dict()) {
            if (!visit(*dict)) return;
        }
    }
}

// The element's /S as its bytes; none when missing or not a name.
inline std::optional<std::string> type_of(const pdf_syntax::object::Dict& element) {
    const auto name = element.get<pdf_syntax::object::Name>("S");
    if (!name) return std::nullopt;
    return std::string(name->view());
}

// A type as text: its bytes when UTF-8, else "?".
inline std::string type_text(std::string_view type) {
    return folivane_support::text::is_valid_utf8(type) ? std::string(type) : std::string("?");
}

struct PrivateUse {
    std::uint32_t code_point;
    // From planes 15 and 16, through a surrogate pair.
    bool supplementary;
};

// The first private-use character of a UTF-16BE string (FE FF and at least
// one more unit); plain and UTF-8 text is not scanned.
inline std::optional<PrivateUse> first_private_use(pdf_syntax::Bytes bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFE || bytes[1] != 0xFF) return std::nullopt;
    const std::size_t end = bytes.size() - (bytes.size() % 2);
    for (std::size_t i = 2; i + 2 <= end; i += 2) {
        const std::uint32_t unit = (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
        if (bytes[i] >= 0xE0 && bytes[i] <= 0xF8) return PrivateUse{unit, false};
        if (bytes[i] >= 0xD8 && bytes[i] <= 0xDB && i + 4 <= end && bytes[i + 2] >= 0xDC && bytes[i + 2] <= 0xDF) {
            const std::uint32_t low = (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
            const std::uint32_t code = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
            if (code >= 0xF0000) return PrivateUse{code, true};
            i += 2;
        }
    }
    return std::nullopt;
}

}  // namespace pdf_compliance::check::struct_walk
