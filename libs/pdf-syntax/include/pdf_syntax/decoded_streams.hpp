// The per-document cache of decoded stream bytes.
//
// Font programs and other streams that several pages share are decoded once
// and handed out as shared, immutable buffers. The cache belongs to the
// document's cross-reference table and is bounded: once the buffers it holds
// add up to CAPACITY bytes, further results are handed back without being kept.
// Its mutex guards one lookup or one insertion and is never held while a
// stream is decoded, so two threads may decode the same stream at once; the
// cache then keeps one of the two results.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pdf_syntax/filter/jbig2.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace pdf_syntax::xref {

using object::ObjectIdentifier;

// A reference-counted, immutable byte list.
using SharedBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

struct DecodedStreamsInner {
    struct Entry {
        SharedBuffer bytes;
        // The raw bytes the entry was decoded from (address and length). An
        // identifier alone does not tell two streams apart when a malformed
        // object holds streams as direct values, or after the map was rebuilt
        // and the identifier points elsewhere; a hit needs the same source.
        const std::uint8_t* source = nullptr;
        std::size_t source_len = 0;
    };
    // Decoded bytes of streams that are bodies of indirect objects.
    absl::flat_hash_map<ObjectIdentifier, Entry> by_object;
    // Sum of the lengths of the buffers held.
    std::uint64_t total_bytes = 0;
};

class DecodedStreams {
public:
    static constexpr std::uint64_t CAPACITY = std::uint64_t{64} << 20;

    DecodedStreams() = default;
    DecodedStreams(const DecodedStreams&) = delete;
    DecodedStreams& operator=(const DecodedStreams&) = delete;

    // The buffer kept for `id` when it was decoded from `source`.
    std::optional<SharedBuffer> get(ObjectIdentifier id, std::span<const std::uint8_t> source) const;
    // Keeps `bytes` for `id` unless the total would pass CAPACITY; true when
    // kept. A buffer already kept under `id` is replaced.
    bool insert(ObjectIdentifier id, std::span<const std::uint8_t> source, SharedBuffer bytes);

    std::uint64_t total_bytes() const;
    std::size_t len() const;

private:
    mutable std::mutex mutex_;
    DecodedStreamsInner inner_;
};

// The document's JBIG2Globals streams, each read once for every image that
// names it: its decoded bytes and what the JBIG2 decoder made of them
// (`filter::jbig2::Globals`), or that its bytes could not be decoded. What
// the entries hold is bounded: past CAPACITY the least recently used ones
// go (images still decoding with one keep it alive until they finish). Like
// `DecodedStreams` its mutex guards one lookup or insertion and is never
// held while anything is decoded.
class Jbig2GlobalsCache {
public:
    static constexpr std::uint64_t CAPACITY = std::uint64_t{64} << 20;
    // Null for a globals stream whose bytes could not be decoded.
    using Entry = std::shared_ptr<const filter::jbig2::Globals>;

    Jbig2GlobalsCache() = default;
    Jbig2GlobalsCache(const Jbig2GlobalsCache&) = delete;
    Jbig2GlobalsCache& operator=(const Jbig2GlobalsCache&) = delete;

    // The entry kept for `id` when it was read from `source`.
    std::optional<Entry> get(ObjectIdentifier id, std::span<const std::uint8_t> source);
    // Keeps `entry` for `id` and gives back the entry kept: one already
    // there for the same source wins, so threads that read the stream at
    // once go on with one entry.
    Entry insert(ObjectIdentifier id, std::span<const std::uint8_t> source, Entry entry);

    std::uint64_t total_bytes() const;
    std::size_t len() const;

private:
    struct Slot {
        Entry entry;
        const std::uint8_t* source = nullptr;
        std::size_t source_len = 0;
        std::uint64_t last_use = 0;
        std::uint64_t counted = 0;  // its held bytes when last seen
    };
    // Brings `slot`'s count up to date and lets the others go, least
    // recently used first, while more than CAPACITY is held.
    void touch(ObjectIdentifier id, Slot& slot);

    mutable std::mutex mutex_;
    absl::flat_hash_map<ObjectIdentifier, Slot> by_object_;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace pdf_syntax::xref
