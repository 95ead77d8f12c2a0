#include "pdf_interpret/font/glyph_simulator.hpp"

namespace pdf_interpret::font::glyph_simulator {

GlyphSimulator::GlyphSimulator() {
    names_.emplace_back(".notdef");
    ids_.emplace(".notdef", 0);
}

std::uint32_t GlyphSimulator::string_to_glyph(std::string_view name) const {
    if (auto it = ids_.find(std::string(name)); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(std::string(name), id);
    return id;
}

std::optional<std::string> GlyphSimulator::glyph_to_string(std::uint32_t glyph_id) const {
    if (glyph_id >= names_.size()) return std::nullopt;
    return names_[glyph_id];
}

}  // namespace pdf_interpret::font::glyph_simulator
