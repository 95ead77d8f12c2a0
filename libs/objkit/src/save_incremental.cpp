// The incremental update: the previous revision's bytes as they are, then the
// objects that changed and one cross-reference section with its trailer,
// written by the same writers as the full save.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_support/num.hpp"
#include "save_detail.hpp"

namespace folivane_objkit::document {

using object::Dictionary;
using writer::CountingWrite;
using writer::IoError;
using writer::VecSink;
using writer::Writer;
using xref::XrefEntry;
using xref::XrefFormat;

namespace {

IoError refusal(std::string text) { return IoError::make(IoError::Kind::InvalidInput, std::move(text)); }

// What a save leaves out, and the base's linearization dictionary: it
// describes the base file's first page and stays where it is.
bool skipped_in_update(const Object& object) {
    if (detail::skipped_on_save(object)) return true;
    const Dictionary* dict = object.if_dict();
    if (!dict) {
        const auto* stream = object.if_stream();
        if (!stream) return false;
        dict = &stream->dict;
    }
    return dict->has("Linearized");
}

// The offset the base file's own last "startxref" names, when it lies
// inside the file: what every reader follows first, so the update's /Prev
// must name it even when our reader had to rebuild the table.
std::optional<std::uint64_t> last_startxref(std::span<const std::uint8_t> base) {
    const std::string_view text(reinterpret_cast<const char*>(base.data()), base.size());
    const std::size_t at = text.rfind("startxref");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + 9;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 19; ++i, ++digits)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // 0 is the placeholder of a linearized file's first-page trailer; a
    // section starts with "xref" or with a cross-reference stream object.
    if (digits == 0 || value == 0 || value >= base.size()) return std::nullopt;
    const std::string_view section = text.substr(value);
    if (!section.starts_with("xref") && !(section[0] >= '0' && section[0] <= '9')) return std::nullopt;
    return value;
}

// The update section after the base bytes in `out`: the changed objects,
// free entries for the numbers that are gone, one cross-reference section of
// the base's kind and the trailer. Offsets count from `start`, where the
// first byte appended to `out` will stand in the file.
writer::IoResult append_update(object::Bytes& out, std::uint64_t start, const Document& previous, Document& update,
                               const std::vector<std::pair<std::uint32_t, std::uint16_t>>& freed) {
    const auto& state = previous.encryption_state;
    if (previous.trailer.has("Encrypt"))
        return std::unexpected(refusal(
            "an incremental update of a still-encrypted document is not supported; the previous revision must be "
            "decrypted first"));
    if (state && !state->encrypt_object_id)
        return std::unexpected(
            refusal("cannot incrementally save this decrypted document: the /Encrypt object id was not recorded during "
                    "decryption"));

    VecSink sink(out);
    CountingWrite counter(sink, start);
    xref::Xref table(0, update.reference_table.format);
    for (const auto& [id, object] : update.objects) {
        if (skipped_in_update(object)) continue;
        if (state) {
            Object encrypted = object;
            if (auto done = encryption::encrypt_object(*state, id.number, id.generation, encrypted); !done)
                return std::unexpected(IoError::make(IoError::Kind::Other, Error(done.error()).message()));
            if (auto w = Writer::write_indirect_object(counter, id.number, id.generation, encrypted, table); !w)
                return w;
        } else if (auto w = Writer::write_indirect_object(counter, id.number, id.generation, object, table); !w) {
            return w;
        }
    }

    // Object 0 heads the free list of the freed numbers (and keeps the
    // section from being empty when nothing changed).
    table.insert(0, XrefEntry::unusable(freed.empty() ? 0 : freed.front().first));
    for (std::size_t i = 0; i < freed.size(); ++i) {
        const std::uint32_t next = i + 1 < freed.size() ? freed[i + 1].first : 0;
        const std::uint16_t generation =
            freed[i].second == 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(freed[i].second + 1);
        table.insert(freed[i].first, XrefEntry::free(next, generation));
    }

    Dictionary& trailer = update.trailer;
    for (std::string_view key : {"XRefStm", "DecodeParms", "Filter", "W", "Index", "Length", "Type"})
        trailer.remove(key);
    if (state) trailer.set("Encrypt", *state->encrypt_object_id);

    // The base's /Size counts numbers the decrypted model no longer holds
    // (its /Encrypt dictionary).
    std::uint32_t highest = update.max_id;
    if (const Object* size = previous.trailer.find("Size"); size && size->if_integer() && *size->if_integer() > 0)
        highest = std::max(highest, folivane_support::num::saturating_cast<std::uint32_t>(*size->if_integer() - 1));
    if (state) highest = std::max(highest, state->encrypt_object_id->number);
    if (!update.objects.empty()) highest = std::max(highest, update.objects.rbegin()->first.number);
    highest = std::max(highest, table.max_id());
    const std::uint64_t xref_offset = counter.bytes_written;
    if (xref_offset > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(writer::offset_too_large(xref_offset));

    if (update.reference_table.format == XrefFormat::Table) {
        trailer.set("Size", static_cast<std::int64_t>(highest) + 1);
        if (auto w = Writer::write_xref(sink, table); !w) return w;
        if (auto w = sink.write_str("trailer\n"); !w) return w;
        if (auto w = Writer::write_dictionary(sink, trailer); !w) return w;
    } else {
        if (highest == std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(refusal("no object number left for the cross-reference stream"));
        const std::uint32_t number = highest + 1;
        table.insert(number, XrefEntry::in_use(static_cast<std::uint32_t>(xref_offset), 0));
        writer::XrefStreamRows rows = Writer::create_xref_steam(table, 0);
        trailer.set("Type", Object::name("XRef"));
        trailer.set("Size", static_cast<std::int64_t>(number) + 1);
        trailer.set("W", object::Array{1, 4, 2});
        trailer.set("Index", std::move(rows.index));
        Writer::pack_xref_stream(trailer, rows.rows);
        const Object stream(object::Stream(trailer, std::move(rows.rows)));
        CountingWrite at_xref(sink, xref_offset);
        xref::Xref scratch;
        if (auto w = Writer::write_indirect_object(at_xref, number, 0, stream, scratch); !w) return w;
    }
    return sink.write_str(fmt::format("\nstartxref\n{}\n%%EOF", xref_offset));
}

}  // namespace

namespace {

// The update that holds `update`'s objects and frees the numbers in `freed`
// (ascending, each once): the bytes of `base` followed by it, or with
// `tail_only` the bytes to append after `base` alone (a line end first when
// `base` does not end with one), for a caller that keeps `base` where it is.
std::expected<object::Bytes, IoError> finish_incremental(
    std::span<const std::uint8_t> base, const Document& previous, const Document& current, Document& update,
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& freed, std::uint32_t highest, bool tail_only) {
    // The update's trailer starts as the previous one: an /Info the current
    // model no longer has would otherwise still be read from the update.
    for (std::string_view key : {"Root", "Info"}) {
        if (const Object* value = current.trailer.find(key))
            update.trailer.set(key, *value);
        else if (key == "Info")
            update.trailer.remove(key);
    }
    update.max_id = std::max(highest, current.max_id);

    object::Bytes out;
    if (tail_only) {
        out.reserve(4096);
    } else {
        out.reserve(base.size() + 4096);
        out.assign(base.begin(), base.end());
    }
    if (base.empty() || base.back() != '\n') out.push_back('\n');
    const std::uint64_t start = tail_only ? base.size() + out.size() : out.size();
    if (auto appended = append_update(out, start, previous, update, freed); !appended)
        return std::unexpected(std::move(appended.error()));
    return out;
}

// The update's start: /Prev at the base's last section.
std::expected<Document, IoError> begin_incremental(std::span<const std::uint8_t> base, const Document& previous) {
    // What the load mended of the base (its table, its page tree, pages
    // made objects of their own) is not in the base's bytes: an update on
    // them would leave every other reader to mend it again, and refer to
    // objects the file does not hold.
    if (previous.repaired.structure)
        return std::unexpected(
            refusal("the revision to update had to be repaired on loading; it must be saved whole first"));
    Document update = Document::new_from_prev(previous);
    if (auto start = last_startxref(base)) {
        update.trailer.set("Prev", folivane_support::num::saturating_cast<std::int64_t>(*start));
    } else if (previous.xref_start == 0) {
        return std::unexpected(refusal("the signed revision has no cross-reference section to build on"));
    }
    return update;
}

// Whether `current` holds an object under the number of `id`, in any
// generation.
bool holds_number(const Document& current, ObjectId id) {
    auto same_number = current.objects.lower_bound(ObjectId{id.number, 0});
    return same_number != current.objects.end() && same_number->first.number == id.number;
}

}  // namespace

namespace {

std::expected<object::Bytes, IoError> incremental_by_comparison(std::span<const std::uint8_t> base,
                                                                const Document& previous, const Document& current,
                                                                bool tail_only) {
    auto update = begin_incremental(base, previous);
    if (!update) return std::unexpected(std::move(update.error()));
    std::uint32_t highest = update->max_id;
    for (const auto& [id, object] : current.objects) {
        highest = std::max(highest, id.number);
        auto it = previous.objects.find(id);
        if (it == previous.objects.end() || !(it->second == object)) update->objects.emplace(id, object);
    }
    // Objects the current model no longer holds are freed, unless their
    // number lives on under another generation. Object streams and
    // cross-reference streams stay: older entries still point into them.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> freed;
    for (const auto& [id, object] : previous.objects) {
        if (skipped_in_update(object)) continue;
        if (holds_number(current, id)) continue;
        if (freed.empty() || freed.back().first != id.number) freed.emplace_back(id.number, id.generation);
    }
    return finish_incremental(base, previous, current, *update, freed, highest, tail_only);
}

std::expected<object::Bytes, IoError> incremental_of_changes(std::span<const std::uint8_t> base,
                                                             const Document& previous,
                                                             std::span<const std::pair<ObjectId, Object>> changed,
                                                             std::span<const ObjectId> added, const Document& current,
                                                             bool tail_only) {
    auto update = begin_incremental(base, previous);
    if (!update) return std::unexpected(std::move(update.error()));
    std::uint32_t highest = update->max_id;
    if (!current.objects.empty()) highest = std::max(highest, current.objects.rbegin()->first.number);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> freed;
    for (const auto& [id, old] : changed) {
        highest = std::max(highest, id.number);
        if (auto it = current.objects.find(id); it != current.objects.end()) {
            update->objects.emplace(id, it->second);
        } else if (!skipped_in_update(old) && !holds_number(current, id) &&
                   (freed.empty() || freed.back().first != id.number)) {
            freed.emplace_back(id.number, id.generation);
        }
    }
    for (const ObjectId id : added)
        if (auto it = current.objects.find(id); it != current.objects.end()) update->objects.emplace(id, it->second);
    return finish_incremental(base, previous, current, *update, freed, highest, tail_only);
}

}  // namespace

std::expected<object::Bytes, IoError> Document::save_incremental(std::span<const std::uint8_t> base,
                                                                 const Document& previous, const Document& current) {
    return incremental_by_comparison(base, previous, current, false);
}

std::expected<object::Bytes, IoError> Document::incremental_tail(std::span<const std::uint8_t> base,
                                                                 const Document& previous, const Document& current) {
    return incremental_by_comparison(base, previous, current, true);
}

std::expected<object::Bytes, IoError> Document::save_incremental_changes(
    std::span<const std::uint8_t> base, const Document& previous, std::span<const std::pair<ObjectId, Object>> changed,
    std::span<const ObjectId> added, const Document& current) {
    return incremental_of_changes(base, previous, changed, added, current, false);
}

std::expected<object::Bytes, IoError> Document::incremental_changes_tail(
    std::span<const std::uint8_t> base, const Document& previous, std::span<const std::pair<ObjectId, Object>> changed,
    std::span<const ObjectId> added, const Document& current) {
    return incremental_of_changes(base, previous, changed, added, current, true);
}

}  // namespace folivane_objkit::document
