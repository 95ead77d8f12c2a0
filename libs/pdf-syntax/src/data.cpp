/*
 * Caches decoded stream bytes and object-stream offset tables per object, within a byte budget.
 * Both kinds share one entry per identifier, and `lru_` orders the entries from most to least
 * recently used. Lookups and stores take `mutex_`, but decoding and computing run without it, so
 * two threads may do the same work; the first result stored wins. Methods ending in `_locked`
 * expect the caller to hold the mutex.
 */
#include "pdf_syntax/data.hpp"

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::data {

namespace {
// What one header pair costs in the budget.
constexpr std::uint64_t PAIR_COST = sizeof(std::pair<std::uint32_t, std::size_t>);
}  // namespace

// Keeps `entries_` and `lru_` in step: each new map entry gets one list node, and the entry
// remembers that node's position so it can be moved without a search.
Data::Entry& Data::entry_locked(ObjectIdentifier id) const {
    auto [it, inserted] = entries_.try_emplace(id);
    if (inserted) {
        lru_.push_front(id);
        it->second.lru = lru_.begin();
    }
    return it->second;
}

void Data::touch_locked(Entry& entry) const {
    if (entry.lru != lru_.begin()) lru_.splice(lru_.begin(), lru_, entry.lru);
}

void Data::evict_locked(ObjectIdentifier keep) const {
    // Callers move `keep` to the front first, so it can be at the back only when it is the last
    // entry left. It then stays even if it alone exceeds the budget.
    while (total_ > budget_ && !lru_.empty()) {
        const ObjectIdentifier victim = lru_.back();
        if (victim == keep) break;  // the entry just stored always stays
        auto it = entries_.find(victim);
        total_ -= it->second.cost;
        lru_.pop_back();
        entries_.erase(it);
    }
}

std::optional<SharedBytes> Data::cached(ObjectIdentifier id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // An entry may exist with only an offset table, which counts as a miss here.
    if (it == entries_.end() || !it->second.bytes) return std::nullopt;
    touch_locked(it->second);
    return it->second.bytes;
}

SharedBytes Data::store(ObjectIdentifier id, std::vector<std::uint8_t> bytes) const {
    SharedBytes shared = SharedBytes::from_vector(std::move(bytes));
    std::lock_guard lock(mutex_);
    Entry& entry = entry_locked(id);
    touch_locked(entry);
    if (entry.bytes) return *entry.bytes;  // another thread was first
    entry.bytes = shared;
    // Added rather than assigned, since the entry may already carry the cost of its offset table;
    // eviction subtracts the sum.
    entry.cost += shared.size();
    total_ += shared.size();
    evict_locked(id);
    return shared;
}

std::optional<SharedBytes> Data::get_with(ObjectIdentifier id, const reader::ReaderContext& ctx) const {
    if (auto hit = cached(id)) return hit;
    auto container = ctx.xref().get_with<object::Stream>(id, ctx);
    if (!container) return std::nullopt;
    auto decoded = container->decoded();
    if (!decoded) return std::nullopt;
    return store(id, std::move(*decoded));
}

std::shared_ptr<const ObjectStreamOffsets> Data::get_object_stream_offsets_or_init(
    ObjectIdentifier id, const std::function<std::optional<ObjectStreamOffsets>()>& compute) const {
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it != entries_.end() && it->second.offsets) {
            touch_locked(it->second);
            return it->second.offsets;
        }
    }
    auto computed = compute();
    // A failed computation is not recorded, so the next call tries again.
    if (!computed) return nullptr;
    auto table = std::make_shared<const ObjectStreamOffsets>(std::move(*computed));
    std::lock_guard lock(mutex_);
    Entry& entry = entry_locked(id);
    touch_locked(entry);
    if (entry.offsets) return entry.offsets;
    entry.offsets = table;
    // With 16-byte pairs, a table of 100 pairs costs 1600.
    const std::uint64_t cost = table->size() * PAIR_COST;
    entry.cost += cost;
    total_ += cost;
    evict_locked(id);
    return table;
}

std::size_t Data::cached_containers() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::uint64_t Data::cached_bytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace pdf_syntax::data
