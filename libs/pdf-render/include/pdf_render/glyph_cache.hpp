// Glyph outlines kept from one glyph draw to the next, and from page to page
// while the caller keeps the cache: a least-recently-used store of paths in
// glyph space, keyed by a 128-bit glyph key.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/numeric/int128.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/geometry.hpp"

namespace pdf_render::glyph_cache {

using pdf_interpret::geometry::BezPath;
using GlyphKey = absl::uint128;

inline constexpr std::size_t DEFAULT_CAPACITY = 4096;

// The identity of the loaded font object behind a glyph: a number given to
// each font object the first time a glyph of it is drawn, never given to
// another object while the process lives. Glyph ids of some fonts are handed
// out by first use per font object (Type 1 programs addressed by glyph name),
// so an id alone, or with the font dictionary's key, can mean another glyph on
// the next page; the object's identity cannot.
absl::uint128 font_identity(const std::shared_ptr<const pdf_interpret::font::FontKind>& font);

// SipHash-1-3 (zero key) of the glyph id as four little-endian bytes, the
// character code likewise, then the 16-byte font identity.
GlyphKey glyph_key(const pdf_interpret::font::OutlineGlyph& glyph);

class GlyphOutlineCache {
public:
    explicit GlyphOutlineCache(std::size_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}

    // The outline for the key; `build` runs only on a miss. The reference
    // stays valid until the next call on this cache.
    const BezPath& get_or_insert_with(GlyphKey key, const std::function<BezPath()>& build);
    // Removes the least recently used entry.
    void evict_lru();
    // Drops records of `recency` that no longer match their entry.
    void compact_recency();

    std::size_t len() const { return entries_.size(); }
    std::size_t recency_len() const { return recency_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool contains(GlyphKey key) const { return entries_.contains(key); }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // Outlines built since the cache was made (misses, and every call of a
    // disabled cache).
    std::uint64_t builds() const { return builds_; }

private:
    struct Record {
        GlyphKey key;
        std::uint64_t stamp;
    };
    struct Entry {
        BezPath path;
        std::uint64_t stamp = 0;
    };
    struct KeyHash {
        std::size_t operator()(GlyphKey k) const {
            return static_cast<std::size_t>(absl::Uint128Low64(k) ^ (absl::Uint128High64(k) * 0x9E3779B97F4A7C15ull));
        }
    };

    void compact_if_needed();

    std::deque<Record> recency_;
    std::optional<BezPath> scratch_;
    absl::flat_hash_map<GlyphKey, Entry, KeyHash> entries_;
    std::size_t capacity_;
    bool enabled_ = true;
    std::uint64_t builds_ = 0;
};

}  // namespace pdf_render::glyph_cache
