#include "pdf_syntax/xref.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <folivane_support/log.hpp>
#include <limits>
#include <mutex>
#include <thread>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object_stream.hpp"
#include "pdf_syntax/reader.hpp"
#include "xref_scan.hpp"

namespace pdf_syntax::xref {

namespace {

// Object streams held in object streams are followed level by level; a chain
// of distinct containers this deep is no real file, and the bound keeps the
// recursion within the stack even for lookups without a chain of their own.
constexpr int MAX_OBJECT_STREAM_NESTING = 64;
thread_local int g_object_stream_nesting = 0;

thread_local ReadRecord* g_read_record = nullptr;

void note_read(ObjectIdentifier id) {
    if (g_read_record != nullptr) g_read_record->ids.insert(id);
}

struct NestingGuard {
    NestingGuard() { ++g_object_stream_nesting; }
    ~NestingGuard() { --g_object_stream_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

const metadata::Metadata& empty_metadata() {
    static const metadata::Metadata empty;
    return empty;
}

}  // namespace

XRef XRef::from_map(SharedBytes file, MapRepr map, PdfLimits limits) {
    auto inner = std::make_shared<XRefInner>();
    inner->data = std::make_shared<const data::Data>(std::move(file));
    inner->map = std::move(map);
    inner->limits = limits;
    return XRef(std::move(inner));
}

std::size_t XRef::len() const {
    if (!inner_) return 0;
    std::shared_lock lock(inner_->map_lock);
    return inner_->map.map.size();
}

bool XRef::is_repaired() const {
    if (!inner_) return false;
    std::shared_lock lock(inner_->map_lock);
    return inner_->map.repaired;
}

ReadRecord::ReadRecord() : outer_(g_read_record) { g_read_record = this; }

ReadRecord::~ReadRecord() { g_read_record = outer_; }

std::optional<EntryType> XRef::entry(ObjectIdentifier id) const {
    if (!inner_) return std::nullopt;
    note_read(id);
    std::shared_lock lock(inner_->map_lock);
    auto it = inner_->map.map.find(id);
    if (it == inner_->map.map.end()) return std::nullopt;
    return it->second;
}

const metadata::Metadata& XRef::metadata() const { return inner_ ? inner_->metadata : empty_metadata(); }

void XRef::install_decryptor(std::shared_ptr<const crypto::Decryptor> decryptor, bool encrypt_metadata) const {
    if (!inner_) return;
    if (!decryptor || decryptor->is_none()) {
        inner_->decryptor = nullptr;
        inner_->decrypt = nullptr;
        return;
    }
    inner_->decryptor = decryptor;
    inner_->encrypt_metadata = encrypt_metadata;
    inner_->decrypt = [decryptor](ObjectIdentifier id, Bytes bytes, bool is_stream) {
        // Object keys take the low bytes of both numbers.
        return decryptor->decrypt(static_cast<std::uint32_t>(id.obj_number), static_cast<std::uint32_t>(id.gen_number),
                                  bytes, is_stream);
    };
}

void XRef::repair() const {
    if (!inner_) return;
    std::unique_lock lock(inner_->map_lock);
    if (inner_->map.repaired) return;
    // The scan resolves nothing through this table (it works on a table of its
    // own), so holding the write lock for the whole scan cannot deadlock.
    detail::ScanKeys keys;
    keys.security.decryptor = inner_->decryptor;
    keys.security.encrypt_metadata = inner_->encrypt_metadata;
    auto scanned = detail::scan_file(inner_->data->file(), keys);
    MapRepr next;
    next.map = scanned ? std::move(scanned->map) : decltype(next.map){};
    detail::keep_resolvable_entries(inner_->data->file(), inner_->map.map, next.map);
    next.repaired = true;
    inner_->map = std::move(next);
    inner_->rebuilds.fetch_add(1);
}

std::optional<std::vector<std::uint8_t>> XRef::decrypt(std::int32_t obj_number, std::int32_t gen_number, Bytes bytes,
                                                       bool is_stream) const {
    if (!inner_ || !inner_->decrypt) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    // An empty string holds nothing to decrypt; writers often leave it so
    // even under AES, where a real ciphertext has at least one block.
    if (bytes.empty() && !is_stream) return std::vector<std::uint8_t>();
    const ObjectIdentifier id{obj_number, gen_number};
    // With EncryptMetadata false the document's metadata streams are written
    // in the clear; decrypting them would turn them into noise.
    if (is_stream && !inner_->encrypt_metadata) {
        if (auto dict = get<object::Dict>(id)) {
            if (auto type = dict->get<object::Name>("Type"); type && *type == "Metadata")
                return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
    }
    auto plain = inner_->decrypt(id, bytes, is_stream);
    if (!plain && !is_stream) {
        folivane_support::log::warn(TARGET, "failed to decrypt string of object {}", id.debug_string());
        leniency::emit(leniency::DECRYPTION_FAILED);
    }
    return plain;
}

bool XRef::lookup(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value) const {
    return lookup_once(id, ctx, value, true);
}

bool XRef::lookup_fresh(ObjectIdentifier id, ValueReader value) const {
    const reader::ReaderContext ctx(*this);
    return lookup(id, ctx, value);
}

bool XRef::lookup_once(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value,
                       bool allow_repair) const {
    if (!inner_) return false;
    note_read(id);
    std::optional<EntryType> entry;
    bool repaired = false;
    {
        // Held for the probe only: nothing is parsed under the lock.
        std::shared_lock lock(inner_->map_lock);
        auto it = inner_->map.map.find(id);
        if (it == inner_->map.map.end()) return false;
        entry = it->second;
        repaired = inner_->map.repaired;
    }

    // The flags change only when they are set, so for the usual context the
    // copy still shares its data here.
    reader::ReaderContext work = ctx;
    work.set_in_content_stream(false);

    if (const auto* in_stream = std::get_if<EntryType::ObjStream>(&entry->value)) {
        work.set_current_object(id);
        if (static_cast<std::int64_t>(in_stream->obj_stream) == id.obj_number && id.gen_number == 0) {
            folivane_support::log::warn(TARGET, "cycle detected in object stream");
            return false;
        }
        if (work.is_shared()) {
            const auto chain = work.parent_chain();
            if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
                folivane_support::log::warn(TARGET, "cycle detected in object stream");
                return false;
            }
            work.push_parent(id);
        }
        if (g_object_stream_nesting >= MAX_OBJECT_STREAM_NESTING) {
            folivane_support::log::warn(TARGET, "object streams nested deeper than {}, stopping at {}",
                                        MAX_OBJECT_STREAM_NESTING, id.debug_string());
            return false;
        }
        if (in_stream->obj_stream > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return false;
        const NestingGuard guard;
        const ObjectIdentifier container_id{static_cast<std::int32_t>(in_stream->obj_stream), 0};
        // The container may come from the cache without being looked up.
        note_read(container_id);
        const data::Data& data = *inner_->data;

        // The decoded container and its header are cached; the container's
        // own object is fetched only when one of them is not.
        std::optional<object::Stream> container;
        auto fetch = [&]() -> const object::Stream* {
            if (!container) container = get_with<object::Stream>(container_id, work);
            return container ? &*container : nullptr;
        };
        std::optional<SharedBytes> bytes = data.cached(container_id);
        if (!bytes) {
            const object::Stream* stream = fetch();
            if (stream == nullptr) return false;
            auto decoded = stream->decoded();
            if (!decoded) return false;
            bytes = data.store(container_id, std::move(*decoded));
        }
        auto offsets =
            data.get_object_stream_offsets_or_init(container_id, [&]() -> std::optional<ObjectStreamOffsets> {
                const object::Stream* stream = fetch();
                if (stream == nullptr) return std::nullopt;
                return parse_object_stream_offsets(*stream, bytes->bytes());
            });
        if (!offsets) return false;
        return ObjectStream::from_cached_offsets(*bytes, work, std::move(offsets)).get_into(in_stream->index, value);
    }

    const auto offset = std::get<EntryType::Normal>(entry->value).offset;
    // The object's own header names the current object: read_indirect sets
    // it (with the chain entry) in the one private copy it makes, where
    // setting it here as well copied the context's data twice per lookup.
    work.set_in_object_stream(false);
    const SharedBytes& file = inner_->data->file();
    byte_reader::Reader reader(file);
    const std::size_t position = offset < file.size() ? static_cast<std::size_t>(offset) : file.size();
    reader.jump(position);
    if (auto header = object::indirect::read_indirect(reader, work, value)) {
        if (*header == id) return true;
        value.reset(value.out);  // another object stands here: the map is wrong
    } else {
        reader.jump(position);
        // An object of another type is no damage; nothing readable at all is.
        if (reader::skip_not_in_content_stream<object::IndirectObject<object::Object>>(reader)) return false;
    }

    if (repaired || !allow_repair) {
        folivane_support::log::error(TARGET, "attempt was made at repairing xref, but object {} still couldn't be read",
                                     id.debug_string());
        return false;
    }
    folivane_support::log::warn(TARGET, "broken xref, attempting to repair");
    repair();
    return lookup_once(id, work, value, false);
}

void XRef::prefetch_object_streams(std::span<const ObjectIdentifier> objects) const {
    if (!inner_) return;
    std::vector<ObjectIdentifier> containers;
    {
        std::shared_lock lock(inner_->map_lock);
        absl::flat_hash_set<ObjectIdentifier> seen;
        for (const auto& id : objects) {
            auto it = inner_->map.map.find(id);
            if (it == inner_->map.map.end()) continue;
            const EntryType entry = it->second;
            const auto* in_stream = std::get_if<EntryType::ObjStream>(&entry.value);
            if (in_stream == nullptr ||
                in_stream->obj_stream > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                continue;
            const ObjectIdentifier container{static_cast<std::int32_t>(in_stream->obj_stream), 0};
            if (seen.insert(container).second) containers.push_back(container);
        }
    }
    const data::Data& data = *inner_->data;
    std::erase_if(containers, [&](const ObjectIdentifier& c) { return data.cached(c).has_value(); });
    constexpr std::size_t MIN_CONTAINERS = 4;
    // The open waits for the slowest helper: on a busy machine each extra
    // thread is one more that may be preempted mid-decode, which costs more
    // than it saves (measured: eight threads opened a 1,321-page file in
    // 55-80 ms where four took 43-55 ms), while four already take most of
    // the decoding off the caller on an idle one.
    constexpr std::size_t MAX_THREADS = 4;
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({hw, MAX_THREADS, containers.size() / 2});
    if (containers.size() < MIN_CONTAINERS || threads < 2) return;

    std::atomic<std::size_t> next{0};
    std::mutex events_mutex;
    std::vector<leniency::LeniencyEvent> events;
    auto work = [&](bool helper) {
        if (helper) leniency::start_collecting();
        for (std::size_t i = next.fetch_add(1); i < containers.size(); i = next.fetch_add(1)) {
            // The cache is bounded; past its budget, decoding ahead only
            // pushes out what was decoded a moment ago.
            if (data.cached_bytes() >= data::Data::BUDGET) break;
            const ObjectIdentifier id = containers[i];
            auto stream = get<object::Stream>(id);
            if (!stream) continue;
            auto decoded = stream->decoded();
            if (!decoded) continue;
            const SharedBytes bytes = data.store(id, std::move(*decoded));
            data.get_object_stream_offsets_or_init(id,
                                                   [&] { return parse_object_stream_offsets(*stream, bytes.bytes()); });
        }
        if (helper) {
            auto mine = leniency::take_collected();
            std::lock_guard lock(events_mutex);
            events.insert(events.end(), mine.begin(), mine.end());
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, true);
    work(false);
    for (auto& t : pool) t.join();
    for (const auto& event : events) leniency::emit(event);
}

bool XRef::has_object_streams() const {
    if (!inner_) return false;
    std::shared_lock lock(inner_->map_lock);
    for (const auto& [id, entry] : inner_->map.map)
        if (std::holds_alternative<EntryType::ObjStream>(entry.value)) return true;
    return false;
}

ObjectWalk XRef::objects() const {
    std::vector<ObjectWalk::Entry> entries;
    if (inner_) {
        std::shared_lock lock(inner_->map_lock);
        const auto& map = inner_->map.map;
        entries.reserve(map.size());
        for (const auto& [id, entry] : map) {
            ObjectWalk::Entry e{id, std::numeric_limits<std::uint64_t>::max(), 0};
            if (const auto* normal = std::get_if<EntryType::Normal>(&entry.value)) {
                e.position = normal->offset;
            } else {
                const auto& in_stream = std::get<EntryType::ObjStream>(entry.value);
                const ObjectIdentifier container{static_cast<std::int32_t>(in_stream.obj_stream), 0};
                auto it = in_stream.obj_stream <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                              ? map.find(container)
                              : map.end();
                if (it != map.end()) {
                    const EntryType container_entry = it->second;
                    if (const auto* placed = std::get_if<EntryType::Normal>(&container_entry.value)) {
                        e.position = placed->offset;
                        e.index = in_stream.index;
                    }
                }
            }
            entries.push_back(e);
        }
    }
    // Equal keys (a container and its first member) are ordered by identifier,
    // so that the walk is the same on every run.
    std::sort(entries.begin(), entries.end(), [](const ObjectWalk::Entry& a, const ObjectWalk::Entry& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.index != b.index) return a.index < b.index;
        return a.id < b.id;
    });
    return ObjectWalk(*this, std::move(entries));
}

std::optional<object::Object> ObjectWalk::next() {
    while (pos_ < entries_.size()) {
        const ObjectIdentifier id = entries_[pos_++].id;
        const reader::ReaderContext ctx(xref_);
        if (auto object = xref_.get_with<object::Object>(id, ctx)) {
            last_ = id;
            return object;
        }
    }
    return std::nullopt;
}

}  // namespace pdf_syntax::xref
