// Glyph ids for fonts whose programs address glyphs by name (Type 1 programs,
// Type 3 fonts): each name gets a stable id the first time it is seen, and the
// id leads back to the name.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_interpret::font::glyph_simulator {

// Single-thread: the maps grow as names are asked for.
class GlyphSimulator {
public:
    // Knows 0 ↔ ".notdef"; the next name gets 1.
    GlyphSimulator();

    std::uint32_t string_to_glyph(std::string_view name) const;
    std::optional<std::string> glyph_to_string(std::uint32_t glyph_id) const;

private:
    mutable absl::flat_hash_map<std::string, std::uint32_t> ids_;
    mutable std::vector<std::string> names_;
};

}  // namespace pdf_interpret::font::glyph_simulator
