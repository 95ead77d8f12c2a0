/*
 * Gives each distinct glyph name a number in order of first sight and turns the number back into
 * the name; both directions share one mutex.
 */
#include "pdf_interpret/font/glyph_simulator.hpp"

namespace pdf_interpret::font::glyph_simulator {

GlyphSimulator::GlyphSimulator() {
    names_.emplace_back(".notdef");
    // Takes id 0, so the first new name gets 1.
    ids_.emplace(".notdef", 0);
}

GlyphSimulator::GlyphSimulator(const GlyphSimulator& other) {
    std::lock_guard lock(other.mutex_);
    ids_ = other.ids_;
    names_ = other.names_;
}

GlyphSimulator& GlyphSimulator::operator=(const GlyphSimulator& other) {
    if (this == &other) return *this;
    // Locks both mutexes without deadlock, even if another thread assigns the other way round.
    std::scoped_lock lock(mutex_, other.mutex_);
    ids_ = other.ids_;
    names_ = other.names_;
    return *this;
}

std::uint32_t GlyphSimulator::string_to_glyph(std::string_view name) const {
    std::lock_guard lock(mutex_);
    if (auto it = ids_.find(absl::string_view(name.data(), name.size())); it != ids_.end()) return it->second;
    // The id is the name's index in names_, so names are only ever appended.
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(std::string(name), id);
    return id;
}

std::optional<std::string> GlyphSimulator::glyph_to_string(std::uint32_t glyph_id) const {
    std::lock_guard lock(mutex_);
    if (glyph_id >= names_.size()) return std::nullopt;
    return names_[glyph_id];
}

}  // namespace pdf_interpret::font::glyph_simulator
