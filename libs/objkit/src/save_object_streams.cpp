// The full save with object streams: every non-stream object of generation 0
// that may be packed goes into object streams of up to 100 objects; the rest
// is written directly, and a cross-reference stream describes both.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "emitter.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/object_stream.hpp"
#include "folivane_support/parallel.hpp"
#include "save_detail.hpp"

namespace folivane_objkit::document {

using object_stream::ObjectStream;
using writer::CountingWrite;
using writer::IoError;
using writer::IoResult;
using writer::Writer;

IoResult Document::save_with_object_streams(writer::ByteSink& sink, const encryption::EncryptionState* state) {
    if (version < "1.5") version = "1.5";
    sync_max_id();
    reference_table.format = xref::XrefFormat::Stream;
    detail::strip_stale_trailer_keys(trailer, xref::XrefFormat::Stream);
    const std::uint32_t table_size = max_id == std::numeric_limits<std::uint32_t>::max() ? max_id : max_id + 1;
    xref::Xref table(table_size, xref::XrefFormat::Stream);
    CountingWrite counter(sink);

    // Sort the objects first: what is packed, what is written directly.
    // Cross-reference streams, object streams and linearization
    // dictionaries belong to the file the document came from and are left
    // out, as the plain save does.
    const bool linearized = ObjectStream::is_linearized(*this);
    const Object* encrypt = trailer.find("Encrypt");
    const ObjectId* encrypt_id = encrypt ? encrypt->if_reference() : nullptr;
    // The objects of an encrypted document are already encrypted one by
    // one with their own keys. Packed, they are stored in the clear inside
    // an object stream that is encrypted as a whole, so packing needs the
    // state they were encrypted with; without it they are all written
    // directly. The /Encrypt dictionary itself is never packed.
    const bool packs = encrypt == nullptr || (state != nullptr && encrypt_id != nullptr);
    std::vector<ObjectStream> streams;
    std::vector<const std::pair<const ObjectId, Object>*> direct;
    // Read through the const map, as the plain save reads it: a record or a
    // journal open on it need not take the whole document for written.
    for (const auto& entry : std::as_const(objects)) {
        const auto& [id, obj] = entry;
        if (detail::skipped_on_save(obj)) continue;
        // The eligibility rules of ObjectStream::can_be_compressed, with the
        // linearization test made once for the whole document.
        bool packable = packs && !obj.is_stream() && id.generation == 0 && !(encrypt_id && id == *encrypt_id);
        if (packable) {
            if (const object::Dictionary* d = obj.if_dict()) {
                const Object* type = d->find("Type");
                const std::string* name = type ? type->if_name() : nullptr;
                if (name && *name == "Catalog" && linearized) packable = false;
            }
        }
        if (!packable) {
            direct.push_back(&entry);
            continue;
        }
        if (streams.empty() || streams.back().objects.size() >= ObjectStream::MAX_OBJECTS) streams.emplace_back();
        if (encrypt != nullptr) {
            Object plain = obj;
            if (auto clear = encryption::decrypt_object(*state, id.number, id.generation, plain); !clear)
                return std::unexpected(IoError::make(IoError::Kind::Other, Error(clear.error()).message()));
            (void)streams.back().add_object(id, std::move(plain));
        } else {
            (void)streams.back().add_object(id, obj);
        }
    }
    if (streams.size() > std::numeric_limits<std::uint32_t>::max() - 1 - max_id) {
        return std::unexpected(IoError::make(IoError::Kind::InvalidInput, "no object numbers left for object streams"));
    }

    // The object streams are serialised and compressed in parallel; each
    // result depends only on its own objects.
    std::vector<std::expected<object::Stream, Error>> built(streams.size(),
                                                            std::unexpected(Error(error::MissingXrefEntry{})));
    folivane_support::parallel::for_ranges(streams.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            built[k] = streams[k].to_stream_object();
            if (!built[k] || encrypt == nullptr) continue;
            Object stream(std::move(*built[k]));
            const auto number = static_cast<std::uint32_t>(max_id + 1 + k);
            if (auto sealed = encryption::encrypt_object(*state, number, 0, stream); !sealed)
                built[k] = std::unexpected(Error(sealed.error()));
            else
                built[k] = std::move(*stream.if_stream());
        }
    });

    {
        writer::detail::Emitter out(counter);
        if (sink.direct_buffer()) out.reserve_more(detail::estimated_size(objects) / 2);
        out.put("%PDF-");
        out.put(detail::header_version(version, xref::XrefFormat::Stream));
        out.put('\n');
        for (std::uint8_t b : binary_mark) {
            if (b < 0x80) {
                if (auto r = out.finish(); !r) return r;
                return std::unexpected(IoError::make(IoError::Kind::InvalidData, "Invalid binary mark"));
            }
        }
        out.put('%');
        out.put_bytes(binary_mark);
        out.put('\n');
        for (const auto* entry : direct) {
            writer::detail::emit_indirect_object(out, entry->first.number, entry->first.generation, entry->second,
                                                 table);
            if (auto r = out.checkpoint(); !r) return r;
        }
        for (std::size_t k = 0; k < streams.size(); ++k) {
            if (!built[k]) return std::unexpected(IoError::make(IoError::Kind::Other, built[k].error().message()));
            const auto number = static_cast<std::uint32_t>(max_id + 1 + k);
            std::uint16_t index = 0;
            for (const auto& [id, obj] : streams[k].objects) {
                table.insert(id.number, xref::XrefEntry::compressed(number, index));
                ++index;
            }
            writer::detail::emit_indirect_object(out, number, 0, Object(std::move(*built[k])), table);
            if (auto r = out.checkpoint(); !r) return r;
        }
        if (auto r = out.finish(); !r) return r;
    }
    max_id += static_cast<std::uint32_t>(streams.size());

    const std::uint64_t xref_offset = counter.bytes_written;
    if (xref_offset > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(writer::offset_too_large(xref_offset));
    }
    if (auto r = write_cross_reference_stream(counter, table, static_cast<std::uint32_t>(xref_offset)); !r) return r;
    return counter.write_str(fmt::format("\nstartxref\n{}\n%%EOF", xref_offset));
}

bool Document::read_from_object_streams() const {
    return std::any_of(reference_table.entries.begin(), reference_table.entries.end(),
                       [](const auto& entry) { return entry.second.kind == xref::XrefEntry::Kind::Compressed; });
}

IoResult Document::save_keeping_object_streams(writer::ByteSink& sink, const encryption::EncryptionState* state) {
    return read_from_object_streams() ? save_with_object_streams(sink, state) : save_internal(sink);
}

}  // namespace folivane_objkit::document
