// The document's file data, shared by every value read from it, and the
// per-document cache of decoded object streams.
//
// Each object stream (container) is decoded once and its header of
// (object number, offset) pairs parsed once, however many of its objects are
// asked for and from however many threads. The cache is bounded: when the
// decoded bytes it holds pass BUDGET, the containers used least recently are
// dropped (the most recent one always stays, so a single huge container is
// not decoded again for each of its objects). Dropping is safe because the
// decoded bytes are shared buffers: every value read from a container keeps
// its bytes alive by itself.
//
// One mutex guards the cache; it is held for one probe or one insertion and
// never while a container is fetched, decoded or parsed. Two threads that miss
// at the same time both do the work; the first to store wins and both get the
// stored result.
#pragma once

#include <absl/hash/hash.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace pdf_syntax::reader {
class ReaderContext;
}

namespace pdf_syntax::data {

using object::ObjectIdentifier;

// The header of an object stream: (object number, position of the object's
// body in the decoded bytes, First already added), in header order.
using ObjectStreamOffsets = std::vector<std::pair<std::uint32_t, std::size_t>>;

class Data {
public:
    // Bytes of decoded containers (and their headers) kept at most.
    static constexpr std::uint64_t BUDGET = std::uint64_t{64} << 20;

    explicit Data(SharedBytes file, std::uint64_t budget = BUDGET) : file_(std::move(file)), budget_(budget) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // The whole file; every byte offset of the cross-reference map counts from its start.
    const SharedBytes& file() const { return file_; }

    // The decoded bytes of the object stream `id`: from the cache, or fetched
    // through the context's table and decoded (then kept). None when the
    // container cannot be found or decoded; nothing is kept then.
    std::optional<SharedBytes> get_with(ObjectIdentifier id, const reader::ReaderContext& ctx) const;
    // The cached decoded bytes of `id`, if any.
    std::optional<SharedBytes> cached(ObjectIdentifier id) const;
    // Keeps `bytes` as the decoded container `id` (unless another thread was
    // first) and returns the kept bytes.
    SharedBytes store(ObjectIdentifier id, std::vector<std::uint8_t> bytes) const;

    // The parsed header of the container `id`: from the cache, or computed by
    // `compute` without the lock held and then kept. None when `compute` gives
    // none; nothing is kept then, so a later call tries again.
    std::shared_ptr<const ObjectStreamOffsets> get_object_stream_offsets_or_init(
        ObjectIdentifier id, const std::function<std::optional<ObjectStreamOffsets>()>& compute) const;

    // Number of containers and bytes currently kept (for tests and diagnostics).
    std::size_t cached_containers() const;
    std::uint64_t cached_bytes() const;

private:
    struct Entry {
        std::optional<SharedBytes> bytes;
        std::shared_ptr<const ObjectStreamOffsets> offsets;
        std::uint64_t cost = 0;
        std::list<ObjectIdentifier>::iterator lru;
    };

    Entry& entry_locked(ObjectIdentifier id) const;
    void touch_locked(Entry& entry) const;
    void evict_locked(ObjectIdentifier keep) const;

    SharedBytes file_;
    std::uint64_t budget_;
    mutable std::mutex mutex_;
    // A node map: its entries never move, while an open-addressing table
    // relocates them through raw slot storage when it drops tombstones, which
    // g++ 12 cannot follow through the shared owners (a false
    // -Wmaybe-uninitialized in every file that inserts). One node per decoded
    // container, beside a decode: the allocation does not show.
    mutable std::unordered_map<ObjectIdentifier, Entry, absl::Hash<ObjectIdentifier>> entries_;
    // Most recently used first.
    mutable std::list<ObjectIdentifier> lru_;
    mutable std::uint64_t total_ = 0;
};

}  // namespace pdf_syntax::data
