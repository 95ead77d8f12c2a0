/*
 * Keys glyph outlines by glyph and live font object, and keeps built outlines in a map with
 * least-recently-used eviction. Each use queues a key and stamp in recency_, and only the record
 * matching its entry's current stamp counts; eviction and compaction drop the rest. A returned
 * reference should be used before the next lookup, which may evict the entry or overwrite
 * scratch_.
 */
#include "pdf_render/glyph_cache.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "pdf_interpret/util.hpp"

namespace pdf_render::glyph_cache {

namespace {

// Font objects by address, with a weak handle telling whether the object seen
// at that address is still the one numbered. Shared by every thread: pages
// rendered in parallel draw fonts of their own.
struct FontRegistry {
    struct Slot {
        std::weak_ptr<const pdf_interpret::font::FontKind> font;
        std::uint64_t serial = 0;
    };
    std::mutex mutex;
    absl::flat_hash_map<const void*, Slot> slots;
    std::uint64_t next = 1;
    std::size_t prune_at = 1024;

    std::uint64_t serial_of(const std::shared_ptr<const pdf_interpret::font::FontKind>& font) {
        std::lock_guard lock(mutex);
        auto& slot = slots[font.get()];
        // An expired handle means a new object lives at an old address.
        const auto held = slot.font.lock();
        // Serial 0 marks a slot just created, since next starts at 1.
        if (slot.serial == 0 || held != font) {
            slot.font = font;
            slot.serial = next++;
        }
        const std::uint64_t serial = slot.serial;
        if (slots.size() >= prune_at) {
            absl::erase_if(slots, [](const auto& kv) { return kv.second.font.expired(); });
            // Doubling the survivors spaces out the sweeps: 700 live fonts put the next at 1400
            // slots, 300 at the floor of 1024.
            prune_at = std::max<std::size_t>(1024, slots.size() * 2);
        }
        return serial;
    }
};

FontRegistry& registry() {
    // Never deleted, so it outlives static destruction at exit.
    static FontRegistry* r = new FontRegistry();
    return *r;
}

}  // namespace

absl::uint128 font_identity(const std::shared_ptr<const pdf_interpret::font::FontKind>& font) {
    if (!font) return 0;
    // The non-zero high half keeps every real font distinct from the 0 of a null one.
    return absl::MakeUint128(0x666f6e74u, registry().serial_of(font));
}

GlyphKey glyph_key(const pdf_interpret::font::OutlineGlyph& glyph) {
    return pdf_interpret::util::hash128(glyph.glyph_id, glyph.code, font_identity(glyph.font));
}

const BezPath& GlyphOutlineCache::get_or_insert_with(GlyphKey key, const std::function<BezPath()>& build) {
    if (!enabled_) {
        ++builds_;
        scratch_ = build();
        return *scratch_;
    }
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.stamp += 1;
        recency_.push_back(Record{key, it->second.stamp});
        compact_if_needed();
        // Compaction never touches entries.
        return entries_.find(key)->second.path;
    }
    ++builds_;
    // Built before anything is evicted, so a throwing build leaves the entries as they were.
    BezPath path = build();
    if (capacity_ == 0) {
        scratch_ = std::move(path);
        return *scratch_;
    }
    if (entries_.size() >= capacity_) evict_lru();
    entries_[key] = Entry{std::move(path), 1};
    recency_.push_back(Record{key, 1});
    compact_if_needed();
    return entries_.find(key)->second.path;
}

void GlyphOutlineCache::evict_lru() {
    if (!recency_.empty()) {
        if (entries_.empty()) {
            recency_.clear();
            return;
        }
        while (!recency_.empty()) {
            const Record r = recency_.front();
            recency_.pop_front();
            auto it = entries_.find(r.key);
            // After a hit the queue holds stamps 1 and 2 while the entry says 2, so record 1 is
            // skipped. Older records of a key leave before its live one, so a reinserted key can
            // restart at 1.
            if (it != entries_.end() && it->second.stamp == r.stamp) {
                entries_.erase(it);
                return;
            }
        }
    }
    if (!entries_.empty()) entries_.erase(entries_.begin());
}

void GlyphOutlineCache::compact_recency() {
    std::deque<Record> live;
    for (const Record& r : recency_) {
        auto it = entries_.find(r.key);
        if (it != entries_.end() && it->second.stamp == r.stamp) live.push_back(r);
    }
    recency_ = std::move(live);
}

void GlyphOutlineCache::compact_if_needed() {
    // With capacity 100 the 401st record triggers compaction.
    if (recency_.size() > std::max<std::size_t>(16, 4 * capacity_)) compact_recency();
}

}  // namespace pdf_render::glyph_cache
