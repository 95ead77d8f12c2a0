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
    if (len > CAPACITY || inner_.total_bytes > CAPACITY - len) return false;
    auto [it, inserted] = inner_.by_object.try_emplace(id);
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

}  // namespace pdf_syntax::xref
