// Glyph ids for fonts whose programs address glyphs by name (Type 1 programs,
// Type 3 fonts): each name gets a stable id the first time it is seen, and the
// id leads back to the name. Also the per-code memo of glyph ids that simple
// fonts keep.
//
// A loaded font is shared by every page of its document and may be used by
// several threads at once, so both are safe to use from any thread.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_interpret::font::glyph_simulator {

// The maps grow as names are asked for, under a lock.
class GlyphSimulator {
public:
    // Knows 0 ↔ ".notdef"; the next name gets 1.
    GlyphSimulator();
    GlyphSimulator(const GlyphSimulator& other);
    GlyphSimulator& operator=(const GlyphSimulator& other);

    std::uint32_t string_to_glyph(std::string_view name) const;
    std::optional<std::string> glyph_to_string(std::uint32_t glyph_id) const;

private:
    mutable std::mutex mutex_;
    mutable absl::flat_hash_map<std::string, std::uint32_t> ids_;
    mutable std::vector<std::string> names_;
};

// The glyph id of each of the 256 codes of a simple font, found on first use.
// Finding one is deterministic, so threads racing on a slot store the same
// value and no lock is needed. A copy starts empty.
class CodeGlyphs {
public:
    CodeGlyphs() = default;
    CodeGlyphs(const CodeGlyphs&) {}
    CodeGlyphs& operator=(const CodeGlyphs&) {
        for (auto& slot : slots_) slot.store(0, std::memory_order_relaxed);
        return *this;
    }

    // The remembered id of `code`, else `find()` remembered.
    template <class F>
    std::uint32_t get(std::uint8_t code, F&& find) const {
        std::atomic<std::uint64_t>& slot = slots_[code];
        const std::uint64_t known = slot.load(std::memory_order_relaxed);
        if (known != 0) return static_cast<std::uint32_t>(known);
        const std::uint32_t gid = find();
        slot.store(FOUND | gid, std::memory_order_relaxed);
        return gid;
    }
    // The remembered id of `code`, if it was asked for already.
    std::optional<std::uint32_t> known(std::uint8_t code) const {
        const std::uint64_t value = slots_[code].load(std::memory_order_relaxed);
        if (value == 0) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

private:
    static constexpr std::uint64_t FOUND = std::uint64_t{1} << 32;
    mutable std::array<std::atomic<std::uint64_t>, 256> slots_{};
};

}  // namespace pdf_interpret::font::glyph_simulator
