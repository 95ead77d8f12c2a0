/*
 * Remembers decoded streams, looked-up stream entries and the results of content scans, so that
 * several rules can ask for the same thing without repeating the work. `stream_entry` finds a
 * stream, `decoded` turns it into a shared buffer, and that buffer is then the key under which
 * `colour_use` and `resource_names` keep their scans. Each answer is computed on first request.
 */
#include "pdf_compliance/check/stream_cache.hpp"

#include "check/content_streams.hpp"

namespace pdf_compliance::check {

namespace {

// Object number in the high half, generation in the low: object 1, generation 2 gives 4294967298.
// The casts to 32 bits come first so that a negative number cannot spread its sign bits into the
// other half.
std::uint64_t key_of(pdf_syntax::object::ObjectIdentifier id) {
    return (std::uint64_t{static_cast<std::uint32_t>(id.obj_number)} << 32) | static_cast<std::uint32_t>(id.gen_number);
}

std::optional<std::string> subtype_of(const std::optional<pdf_syntax::object::Stream>& stream) {
    if (!stream) return std::nullopt;
    const auto name = stream->dict().get<pdf_syntax::object::Name>("Subtype");
    if (!name) return std::nullopt;
    return std::string(name->view());
}

}  // namespace

// None when the stream cannot be decoded. A stream whose context names no current object is
// decoded on every call, as there is no key to keep it under.
std::optional<DecodedBuffer> DecodedStreamCache::decoded(const pdf_syntax::object::Stream& stream) {
    const auto id = stream.dict().ctx().current_object();
    const pdf_syntax::Bytes source = stream.data().bytes();
    if (id) {
        const auto it = entries_.find(key_of(*id));
        // The object number alone is not enough: the entry must also have been made from the same
        // source bytes, by address and length. Otherwise the stream is decoded again and may
        // replace the entry.
        if (it != entries_.end() && it->second.source == source.data() && it->second.source_len == source.size()) {
            ++hits_;
            // A failed decoding is kept as an entry without bytes, so it is not tried again.
            if (!it->second.bytes) return std::nullopt;
            return it->second.bytes;
        }
    }
    ++decodings_;
    auto bytes = stream.decoded();
    DecodedBuffer buffer;
    if (bytes) buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    if (id) {
        const std::uint64_t size = buffer ? buffer->size() : 0;
        // A buffer that would take the total past `CAPACITY` is still returned but not kept;
        // nothing is evicted to make room.
        if (kept_bytes_ + size <= CAPACITY) {
            Entry& entry = entries_[key_of(*id)];
            // The replaced buffer leaves the total before the new one is added, so that
            // `kept_bytes_` stays the sum of the buffers held.
            if (entry.bytes) kept_bytes_ -= entry.bytes->size();
            entry = Entry{buffer, source.data(), source.size()};
            kept_bytes_ += size;
        }
    }
    if (!buffer) return std::nullopt;
    return buffer;
}

std::optional<pdf_syntax::object::Stream> DecodedStreamCache::stream_entry(const pdf_syntax::object::Dict& holder,
                                                                           const pdf_syntax::object::Name& key) {
    // A bound on the entries, so a file of millions of streams cannot grow
    // the map without end; past it streams are read each time.
    constexpr std::size_t MAX_STREAMS = 1u << 16;
    const auto reference = holder.get_ref(key);
    // A value written directly in the dictionary has no object number to be remembered by.
    if (!reference) return holder.get<pdf_syntax::object::Stream>(key);
    const std::uint64_t k = key_of(reference->id());
    if (const auto it = streams_.find(k); it != streams_.end()) return it->second.stream;
    auto stream = holder.get<pdf_syntax::object::Stream>(key);
    // An entry that is not a stream is stored too, as none, which spares a second attempt.
    if (streams_.size() < MAX_STREAMS) streams_.emplace(k, StreamEntry{stream, subtype_of(stream)});
    return stream;
}

std::optional<pdf_syntax::object::Stream> DecodedStreamCache::stream_entry(const pdf_syntax::object::Dict& holder,
                                                                           const pdf_syntax::object::Name& key,
                                                                           std::string_view subtype) {
    if (const auto reference = holder.get_ref(key)) {
        if (const auto it = streams_.find(key_of(reference->id())); it != streams_.end()) {
            // A missing subtype compares unequal to any requested one, so an untyped stream, or an
            // entry that is no stream, gives none.
            if (it->second.subtype != subtype) return std::nullopt;
            return it->second.stream;
        }
    }
    // Goes through the other overload so that the entry is remembered for the next call.
    auto stream = stream_entry(holder, key);
    if (subtype_of(stream) != subtype) return std::nullopt;
    return stream;
}

DecodedStreamCache::Scans& DecodedStreamCache::scans_of(const DecodedBuffer& content) {
    // Keyed by the buffer, which the entry holds, so the address cannot
    // come back for other bytes while the entry lives.
    Scans& scans = scans_[content.get()];
    if (!scans.content) scans.content = content;
    return scans;
}

bool DecodedStreamCache::holds_type3_font(const pdf_syntax::object::Dict& fonts) {
    if (fonts.is_empty()) return false;
    // Entered as false before the fonts are read: that is the right answer if the loop finds no
    // Type3 font, and the loop overwrites it through `at` if it does.
    const auto [at, added] = type3_fonts_.try_emplace(fonts.cache_key(), false);
    if (!added) return at->second;
    auto entries = fonts.entries();
    while (auto entry = entries.next()) {
        const auto font = fonts.get<pdf_syntax::object::Dict>(entry->first);
        const auto subtype = font ? font->get<pdf_syntax::object::Name>("Subtype") : std::nullopt;
        if (subtype && subtype->view() == "Type3") return at->second = true;
    }
    return false;
}

// `content` must not be null, since its bytes are read on the first call; the same holds for
// `resource_names`. The two scans are filled independently of each other.
DeviceColourUse DecodedStreamCache::colour_use(const DecodedBuffer& content) {
    Scans& scans = scans_of(content);
    if (!scans.colour) scans.colour = detect_device_color_ops(pdf_syntax::Bytes(*content));
    return *scans.colour;
}

const DecodedStreamCache::ResourceNames& DecodedStreamCache::resource_names(const DecodedBuffer& content) {
    Scans& scans = scans_of(content);
    if (!scans.resources) scans.resources = drawn_resource_names(pdf_syntax::Bytes(*content));
    return *scans.resources;
}

const DecodedStreamCache::ResourceNames& DecodedStreamCache::page_resource_names(pdf_syntax::Bytes content) {
    // No owner of the bytes is kept here, unlike in `scans_of`, so the caller has to keep the
    // content alive and unchanged for as long as it uses this cache; other bytes at the same
    // address and length would get the old names.
    const auto key = std::make_pair(content.data(), content.size());
    if (const auto it = page_names_.find(key); it != page_names_.end()) return it->second;
    return page_names_.emplace(key, drawn_resource_names(content)).first->second;
}

}  // namespace pdf_compliance::check
