// Parallel object loading, object-stream expansion and the object lookup
// that the grammar uses for indirect stream lengths.
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "folivane_objkit/reader.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/parallel.hpp"
#include "reader_common.hpp"

namespace folivane_objkit::reader {

using object::Bytes;
using object::Dictionary;
using object::Object;
using object::ObjectId;
using object::Stream;
using object_stream::ObjectStream;
using xref::XrefEntry;

namespace {

// Object streams opened inside the opening of another one are marked in the
// set of ids being resolved by this generation, which no object stream can
// have (they are always generation 0). The marks find a loop of containers.
constexpr std::uint16_t CONTAINER_MARK = 0xFFFF;
// Deeper nests of containers are given up.
constexpr std::size_t MAX_CONTAINER_DEPTH = 32;
// Tables with fewer entries are parsed on the calling thread.
constexpr std::size_t READER_LOAD_SERIAL_ENTRIES = 1024;

std::size_t container_depth(const parser::ResolvingIds& resolving) {
    std::size_t depth = 0;
    for (const ObjectId& id : resolving) depth += id.generation == CONTAINER_MARK ? 1 : 0;
    return depth;
}

// A stream's start position made absolute: parsed at `offset`, it counted
// from there. Dropped when the sum does not fit.
void absolute_start(Stream& s, std::uint64_t offset) {
    if (!s.start_position) return;
    if (*s.start_position > std::numeric_limits<std::uint64_t>::max() - offset) {
        s.start_position.reset();
    } else {
        *s.start_position += offset;
    }
}

// The data of a stream whose /Length could not be resolved, up to its
// "endstream": an object stream read with no data would lose every object
// inside it, a content stream everything its page draws. Without one (a
// file cut inside the data) up to "endobj", else to the end of the file,
// as a stream parsed with its length in hand is read.
void recover_data_by_endstream(Stream& s, std::span<const std::uint8_t> buf) {
    if (!s.content.empty() || !s.start_position || *s.start_position > buf.size()) return;
    const auto start = static_cast<std::size_t>(*s.start_position);
    const std::string_view text(reinterpret_cast<const char*>(buf.data()), buf.size());
    std::size_t end = text.find("endstream", start);
    if (end == std::string_view::npos) end = text.find("endobj", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\n') --end;
    if (end > start && text[end - 1] == '\r') --end;
    s.set_content(
        Bytes(buf.begin() + static_cast<std::ptrdiff_t>(start), buf.begin() + static_cast<std::ptrdiff_t>(end)));
}

// The data of a stream the parser left empty because its /Length was not
// known then, once `length` (the /Length resolved, or none) is: cut where it
// says, else up to "endstream". Without a usable /Length the data runs to its
// "endstream", as the read side (and every viewer) reads it: the page the
// viewer shows is then the page search and redaction read. The full load and
// the lookup of one object both end here, so an object read alone is the one
// the full load gives.
void fill_data_by_length(Stream& s, std::optional<std::int64_t> length, std::span<const std::uint8_t> buf,
                         const parser::ObjectSource& source, ObjectId id) {
    if (!length) {
        folivane_support::log::error(TARGET, "stream dictionary of '{} {} R' is missing the Length entry", id.number,
                                     id.generation);
        source.note_damaged_object();
        recover_data_by_endstream(s, buf);
        return;
    }
    if (!s.start_position || *length < 0 || *s.start_position > buf.size() ||
        static_cast<std::uint64_t>(*length) > buf.size() - *s.start_position) {
        // A stream read empty by its own /Length 0 has no start kept:
        // only data that cannot be cut where its length says is damage.
        if (s.start_position) source.note_damaged_object();
        recover_data_by_endstream(s, buf);
        return;
    }
    const auto start = static_cast<std::size_t>(*s.start_position);
    s.set_content(Bytes(buf.begin() + static_cast<std::ptrdiff_t>(start),
                        buf.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(*length))));
}

// Reads an object stream; a stream whose data is damaged is read again from
// what its filters could still decode, so the objects before the damage
// are kept. Failures are logged.
std::expected<ObjectStream, Error> read_object_stream(Stream& stream, ObjectId id, std::optional<std::size_t> limit) {
    auto os = ObjectStream::new_with_limit(stream, limit);
    if (os) return os;
    folivane_support::log::warn(TARGET, "object stream {} {} R cannot be read: {}", id.number, id.generation,
                                os.error().message());
    if (!os.error().is<error::InvalidStream>()) return os;
    // A decoding that fails leaves the stream as it was read: the copy for
    // the second attempt is made only now, not for every object stream.
    Stream copy = stream;
    auto partial = copy.decode_filters_mode(limit, false);
    if (!partial) return os;
    copy.set_plain_content(std::move(*partial));
    auto again = ObjectStream::new_with_limit(copy, limit);
    if (again) {
        folivane_support::log::warn(TARGET, "object stream {} {} R: kept {} from its damaged data", id.number,
                                    id.generation,
                                    folivane_support::text::counted(again->objects.size(), "object", "objects"));
    }
    return again;
}

// What one cross-reference entry gave.
struct EntryResult {
    std::optional<std::pair<ObjectId, Object>> object;
    // An expanded object stream: its objects, its id and its offset.
    std::vector<std::pair<ObjectId, Object>> stream_objects;
    ObjectId container{};
    std::uint64_t container_offset = 0;
    bool needs_length = false;
    // Still encrypted: its data is known only once its /Length is.
    bool needs_decryption = false;
    bool deferred = false;
};

}  // namespace

std::expected<std::pair<ObjectId, Object>, Error> Reader::parse_raw_object(std::span<const std::uint8_t> bytes) const {
    parser::ResolvingIds resolving;
    return parser::_indirect_object(bytes, 0, std::nullopt, this, resolving);
}

std::expected<Object, Error> Reader::get_object(ObjectId id, parser::ResolvingIds& resolving) const {
    if (!resolving.insert(id).second) {
        folivane_support::log::warn(TARGET, "reference cycle detected resolving object {} {}", id.number,
                                    id.generation);
        return std::unexpected(error::ReferenceCycle{id.number, id.generation});
    }
    const XrefEntry* entry = document.reference_table.get(id.number);
    if (!entry) return std::unexpected(error::MissingXrefEntry{});
    switch (entry->kind) {
        case XrefEntry::Kind::Free:
        case XrefEntry::Kind::Unusable:
            return std::unexpected(error::MissingXrefEntry{});
        case XrefEntry::Kind::InUse: {
            if (entry->generation() != id.generation) return std::unexpected(error::MissingXrefEntry{});
            if (entry->offset() > buffer.size()) return std::unexpected(error::InvalidOffset{entry->offset()});
            auto parsed =
                parser::_indirect_object(buffer.subspan(entry->offset()), entry->offset(), id, this, resolving);
            if (!parsed) return std::unexpected(parsed.error());
            Object value = std::move(parsed->second);
            if (Stream* s = value.if_stream()) {
                absolute_start(*s, entry->offset());
                // Data the parser could not cut (its /Length unknown then)
                // is filled as the full load fills it, before decryption.
                if (s->content.empty() && s->start_position) {
                    std::optional<std::int64_t> length;
                    if (const Object* len = s->dict.find("Length")) {
                        if (const std::int64_t* n = len->if_integer()) {
                            length = *n;
                        } else if (const ObjectId* ref = len->if_reference()) {
                            if (auto resolved = get_object(*ref, resolving); resolved && resolved->if_integer())
                                length = *resolved->if_integer();
                        }
                    }
                    fill_data_by_length(*s, length, buffer, *this, id);
                }
            }
            // Objects of an encrypted file are decrypted as they are fetched,
            // once the password has given the key; the /Encrypt dictionary
            // itself is never encrypted.
            if (encryption_state && encryption_state->encrypt_object_id != id) {
                if (auto ok = encryption::decrypt_object(*encryption_state, id.number, id.generation, value); !ok) {
                    return std::unexpected(Error(ok.error()));
                }
            }
            return value;
        }
        case XrefEntry::Kind::Compressed: {
            auto os = container(entry->container(), resolving);
            if (!os) return std::unexpected(os.error());
            auto it = (*os)->objects.find(id);
            if (it == (*os)->objects.end()) return std::unexpected(error::MissingXrefEntry{});
            return it->second;
        }
    }
    return std::unexpected(error::MissingXrefEntry{});
}

std::expected<Reader::SharedObjectStream, Error> Reader::container(std::uint32_t number,
                                                                   parser::ResolvingIds& resolving) const {
    // A container opened from outside any other container does not depend
    // on the chain that asked for it, so it is read once and kept.
    const std::size_t depth = container_depth(resolving);
    if (depth == 0) {
        std::lock_guard lock(containers_mutex_);
        if (auto it = containers_.find(number); it != containers_.end()) return it->second;
    }
    if (resolving.contains(ObjectId{number, CONTAINER_MARK}) || depth >= MAX_CONTAINER_DEPTH) {
        folivane_support::log::warn(TARGET, "reference cycle detected resolving object {} {}", number, 0);
        return std::unexpected(error::ReferenceCycle{number, 0});
    }
    auto result = read_container(number, resolving);
    if (depth == 0) {
        std::lock_guard lock(containers_mutex_);
        containers_.try_emplace(number, result);
    }
    return result;
}

std::expected<Reader::SharedObjectStream, Error> Reader::read_container(std::uint32_t number,
                                                                        parser::ResolvingIds& resolving) const {
    // The container gets a chain of its own: lengths met while reading it
    // are not part of the chain that asked. Only the containers being opened
    // are carried over.
    parser::ResolvingIds own;
    for (const ObjectId& id : resolving) {
        if (id.generation == CONTAINER_MARK) own.insert(id);
    }
    own.insert(ObjectId{number, CONTAINER_MARK});
    auto obj = get_object(ObjectId{number, 0}, own);
    if (!obj) return std::unexpected(obj.error());
    Stream* s = obj->if_stream();
    if (!s) return std::unexpected(error::object_type("Stream", obj->type_name()));
    recover_data_by_endstream(*s, buffer);
    auto os = ObjectStream::new_with_limit(*s, options.max_decompressed_size);
    if (!os) return std::unexpected(os.error());
    return std::make_shared<const ObjectStream>(std::move(*os));
}

void Reader::load_objects_raw(const LoadOptions::ObjectFilter& filter) {
    // The entries of objects stored at an offset, in table order: only they
    // are read here (the others are found inside the object streams).
    std::vector<std::pair<std::uint32_t, XrefEntry>> entries;
    // Streams the table names as containers are read as object streams
    // whatever their /Type says, as the read side reads them.
    absl::flat_hash_set<std::uint32_t> named_containers;
    for (const auto& [number, entry] : document.reference_table.entries) {
        if (entry.kind == XrefEntry::Kind::Compressed) named_containers.insert(entry.container());
        if (entry.kind == XrefEntry::Kind::InUse) entries.emplace_back(number, entry);
    }
    std::vector<EntryResult> results(entries.size());
    auto is_container = [&](const Stream& s, ObjectId id) {
        return s.dict.has_type("ObjStm") ||
               (id.generation == 0 && named_containers.contains(id.number) && s.dict.has("N") && s.dict.has("First"));
    };

    auto work = [&](std::size_t index) {
        const auto& [number, entry] = entries[index];
        EntryResult& out = results[index];
        const std::uint32_t offset = entry.offset();
        std::expected<std::pair<ObjectId, Object>, Error> parsed = std::unexpected(error::InvalidOffset{offset});
        if (offset <= buffer.size()) {
            parser::ResolvingIds resolving;
            parsed = parser::_indirect_object(buffer.subspan(offset), offset, std::nullopt, this, resolving);
        }
        if (!parsed) {
            folivane_support::log::error(TARGET, "Object load error at offset {}: {}", offset, parsed.error().debug());
            return;
        }
        ObjectId id = parsed->first;
        Object value = std::move(parsed->second);
        if (Stream* s = value.if_stream()) absolute_start(*s, offset);
        Stream* s = value.if_stream();
        if (encryption_state) {
            // The /Encrypt dictionary is no part of the decrypted document.
            if (encryption_state->encrypt_object_id == id) return;
            if (s && s->content.empty() && s->dict.has_type("ObjStm")) recover_data_by_endstream(*s, buffer);
            if (s && s->content.empty() && !s->dict.has_type("ObjStm")) {
                // Decrypted once the data is cut by the /Length found later.
                out.needs_length = true;
                out.needs_decryption = true;
                out.object.emplace(id, std::move(value));
                return;
            }
            if (!decrypt_loaded(id, value)) return;
        }
        if (filter && !filter(id, value)) return;
        if (s && is_container(*s, id)) {
            if (options.defer_object_streams) {
                out.deferred = true;
                out.object.emplace(id, std::move(value));
                return;
            }
            recover_data_by_endstream(*s, buffer);
            auto os = read_object_stream(*s, id, options.max_decompressed_size);
            if (!os) return;
            out.container = id;
            out.container_offset = offset;
            out.stream_objects.reserve(os->objects.size());
            for (auto& [member, obj] : os->objects) {
                if (member.generation != 0 || freed_numbers_.contains(member.number)) continue;
                const XrefEntry* listed = document.reference_table.get(member.number);
                if (listed && listed->kind == XrefEntry::Kind::Compressed && listed->container() != id.number) {
                    continue;
                }
                // The table stores this number directly under another
                // generation: a member of generation 0 is an older copy
                // that nothing can name, and keeping it gave the document
                // two objects of one number (steps then worked on both).
                if (listed && listed->kind == XrefEntry::Kind::InUse && listed->generation() != member.generation) {
                    continue;
                }
                if (filter) {
                    auto replaced = filter(member, obj);
                    if (!replaced) continue;
                    out.stream_objects.push_back(std::move(*replaced));
                } else {
                    out.stream_objects.emplace_back(member, std::move(obj));
                }
            }
            return;
        }
        if (s && s->content.empty()) out.needs_length = true;
        out.object.emplace(id, std::move(value));
    };
    // A small table parses in well under a millisecond on this thread;
    // handing it to the pool costs more than that whenever the other cores
    // are busy (the workers are woken, spin and yield while the caller waits).
    if (entries.size() < READER_LOAD_SERIAL_ENTRIES) {
        for (std::size_t i = 0; i < entries.size(); ++i) work(i);
    } else {
        folivane_support::parallel::for_each_index(entries.size(), 8, work);
    }

    // Gathered in table order: a later entry with the same id wins.
    std::map<ObjectId, Object> objects;
    std::vector<ObjectId> fixups;
    std::vector<ObjectId> to_decrypt;
    std::vector<ObjectId> deferred;
    std::vector<std::size_t> containers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        EntryResult& r = results[i];
        if (r.object) {
            if (r.needs_length) fixups.push_back(r.object->first);
            if (r.needs_decryption) to_decrypt.push_back(r.object->first);
            if (r.deferred) deferred.push_back(r.object->first);
            // Mostly in ascending order: the end is the place to look first.
            objects.insert_or_assign(objects.end(), r.object->first, std::move(r.object->second));
        }
        if (!r.stream_objects.empty()) containers.push_back(i);
    }
    // Objects of object streams fill only what is missing: an object read at
    // its own offset wins. When two object streams hold the same number and
    // the table ties it to neither, the later one in the file (the newer
    // revision) wins.
    std::stable_sort(containers.begin(), containers.end(), [&](std::size_t a, std::size_t b) {
        return results[a].container_offset > results[b].container_offset;
    });
    for (std::size_t i : containers) {
        for (auto& [id, obj] : results[i].stream_objects) objects.try_emplace(id, std::move(obj));
    }
    document.objects = std::move(objects);

    // Streams whose indirect /Length was not known while they were parsed.
    for (const ObjectId& id : fixups) {
        auto target = document.get_object_mut(id);
        if (!target) continue;
        Stream* s = (*target)->if_stream();
        if (!s) continue;
        std::optional<std::int64_t> length;
        if (const Object* len = s->dict.find("Length")) {
            if (auto d = document.dereference(*len); d && d->second->is_integer()) length = *d->second->if_integer();
        }
        fill_data_by_length(*s, length, buffer, *this, id);
    }
    // Encrypted streams whose data was cut only now: decrypted last, then
    // offered to the filter like every other object.
    for (const ObjectId& id : to_decrypt) {
        auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        if (!decrypt_loaded(id, it->second) || (filter && !filter(id, it->second))) document.objects.erase(it);
    }
    document.unexpanded_object_streams = std::move(deferred);
}

bool Reader::decrypt_loaded(ObjectId id, Object& value) const {
    auto ok = encryption::decrypt_object(*encryption_state, id.number, id.generation, value);
    if (ok) return true;
    // Ciphertext saved as if it were plain would be garbage: the object is
    // left out, and the failure is said.
    folivane_support::log::warn(TARGET, "object {} {} R cannot be decrypted and is left out: {}", id.number,
                                id.generation, ok.error().message());
    return false;
}

}  // namespace folivane_objkit::reader
