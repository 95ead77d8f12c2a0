/*
 * Two mutex-guarded caches for decoded stream data, keyed by object identifier. A hit also
 * requires that the source span has the same address and length as when the entry was stored; the
 * bytes themselves are not compared. `DecodedStreams` turns new data away once its capacity is
 * reached, while `Jbig2GlobalsCache` makes room by dropping the entries used longest ago.
 */
#include "pdf_syntax/decoded_streams.hpp"

namespace pdf_syntax::xref {

std::optional<SharedBuffer> DecodedStreams::get(ObjectIdentifier id, std::span<const std::uint8_t> source) const {
    std::lock_guard lock(mutex_);
    auto it = inner_.by_object.find(id);
    if (it == inner_.by_object.end()) return std::nullopt;
    if (it->second.source != source.data() || it->second.source_len != source.size()) return std::nullopt;
    return it->second.bytes;
}

bool DecodedStreams::insert(ObjectIdentifier id, std::span<const std::uint8_t> source, SharedBuffer bytes) {
    if (!bytes) return false;
    const std::uint64_t len = bytes->size();
    std::lock_guard lock(mutex_);
    // Comparing with CAPACITY - len avoids an overflowing sum, and the first test keeps that
    // subtraction from wrapping below zero.
    if (len > CAPACITY || inner_.total_bytes > CAPACITY - len) return false;
    auto [it, inserted] = inner_.by_object.try_emplace(id);
    // An entry for the same object is replaced, so its size leaves the total before the new one is
    // added.
    if (!inserted) inner_.total_bytes -= it->second.bytes->size();
    it->second = DecodedStreamsInner::Entry{std::move(bytes), source.data(), source.size()};
    inner_.total_bytes += len;
    return true;
}

std::uint64_t DecodedStreams::total_bytes() const {
    std::lock_guard lock(mutex_);
    return inner_.total_bytes;
}

std::size_t DecodedStreams::len() const {
    std::lock_guard lock(mutex_);
    return inner_.by_object.size();
}

std::optional<Jbig2GlobalsCache::Entry> Jbig2GlobalsCache::get(ObjectIdentifier id,
                                                               std::span<const std::uint8_t> source) {
    std::lock_guard lock(mutex_);
    auto it = by_object_.find(id);
    if (it == by_object_.end()) return std::nullopt;
    if (it->second.source != source.data() || it->second.source_len != source.size()) return std::nullopt;
    Entry entry = it->second.entry;
    touch(id, it->second);
    return entry;
}

// Returns the entry to use, which may not be the one passed in: if the same source is already
// stored, the earlier entry is kept and returned, so callers end up sharing it.
Jbig2GlobalsCache::Entry Jbig2GlobalsCache::insert(ObjectIdentifier id, std::span<const std::uint8_t> source,
                                                   Entry entry) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = by_object_.try_emplace(id);
    Slot& slot = it->second;
    if (!inserted && slot.source == source.data() && slot.source_len == source.size()) {
        Entry kept = slot.entry;
        touch(id, slot);
        return kept;
    }
    total_bytes_ -= slot.counted;
    // The new slot starts with a counted size of 0; `touch` then adds its real size.
    slot = Slot{entry, source.data(), source.size(), 0, 0};
    touch(id, slot);
    return entry;
}

// Marks the slot as just used, measures it again and evicts if needed. The size is asked for on
// each use because it may have changed: a slot counted at 100 that now holds 250 raises the total
// by 150. The caller must hold the mutex.
void Jbig2GlobalsCache::touch(ObjectIdentifier id, Slot& slot) {
    slot.last_use = ++clock_;
    const std::uint64_t held = slot.entry ? slot.entry->held_bytes() : 0;
    total_bytes_ = total_bytes_ - slot.counted + held;
    slot.counted = held;
    while (total_bytes_ > CAPACITY) {
        auto oldest = by_object_.end();
        // Finds the smallest `last_use` by scanning all entries, skipping the one in use so that
        // the `slot` reference stays valid.
        for (auto it = by_object_.begin(); it != by_object_.end(); ++it)
            if (!(it->first == id) && (oldest == by_object_.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == by_object_.end()) break;  // only `slot` is left
        total_bytes_ -= oldest->second.counted;
        by_object_.erase(oldest);
    }
}

std::uint64_t Jbig2GlobalsCache::total_bytes() const {
    std::lock_guard lock(mutex_);
    return total_bytes_;
}

std::size_t Jbig2GlobalsCache::len() const {
    std::lock_guard lock(mutex_);
    return by_object_.size();
}

}  // namespace pdf_syntax::xref
