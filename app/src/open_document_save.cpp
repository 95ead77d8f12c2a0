// Saving the open document: the full rewrite (keeping its encryption), the
// incremental update of signed files, the copy without signatures, the
// compressed and print copies, and the encrypted copy and decryption.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/save_check.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::writer::CountingWrite;
using folivane_objkit::writer::VecSink;
using folivane_objkit::writer::Writer;
using pdf_engine::document::PdfDocument;

namespace {

constexpr std::string_view READ_ONLY_TEXT =
    "document-read-only: this PDF's permissions do not allow changes. Open it with the owner password to save "
    "changes.";
constexpr std::string_view SIGNED_NEEDS_FULL_REWRITE_TEXT =
    "signed-document-needs-full-rewrite: this document is signed, and the redaction removes content the signature "
    "covers. Saving it over the original would break the signature. Save a copy without the signature instead.";
constexpr std::string_view PRINT_NOT_PERMITTED_TEXT =
    "print-not-permitted: this PDF's permissions do not allow printing.";
// Every permission of an encrypted copy: print, modify, copy, annotate, fill
// forms, extract for accessibility, assemble, print at high quality.
constexpr std::int64_t ALL_PERMISSIONS = 0xF3C;

std::expected<Bytes, std::string> save_plain(Document& document) {
    Bytes out;
    VecSink sink(out);
    if (auto saved = document.save_internal(sink); !saved) return std::unexpected(saved.error().message);
    return out;
}

// The whole model written again, encrypted with its own state when it has
// one (on a clone: the model itself stays decrypted). `hex_strings` switches
// the encrypted strings to the hexadecimal form.
std::expected<Bytes, std::string> write_keeping_encryption(const Document& document, bool hex_strings,
                                                           std::string_view failure,
                                                           std::string_view encryption_failure) {
    Document clone = document.clone();
    if (clone.encryption_state) {
        const auto state = clone.encryption_state->clone();
        clone.encryption_state.reset();
        if (auto encrypted = clone.encrypt(state); !encrypted)
            return std::unexpected(fmt::format("{}: {}", encryption_failure, encrypted.error().message()));
        if (hex_strings)
            for (auto& [id, object] : clone.objects) hex_encode_strings(object);
    }
    auto bytes = save_plain(clone);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", failure, bytes.error()));
    return bytes;
}

// The bytes about to replace a file, read back with the engine: they must
// keep the catalog and the pages of the engine's view of the document. An
// encrypted file may need its user password to be read, which the open
// document does not keep: the same model written in the clear stands in.
std::expected<void, std::string> check_before_replace(const Bytes& bytes, const Document& model,
                                                      const PdfDocument* engine, std::string_view failure) {
    if (!engine) return {};
    const save_check::DocumentShape expected = save_check::shape_of(*engine);
    auto checked = save_check::check_written(bytes, expected);
    if (!checked && model.encryption_state) {
        Document plain = model.clone();
        plain.encryption_state.reset();
        auto clear = save_plain(plain);
        if (!clear) return std::unexpected(fmt::format("{}: {}", failure, clear.error()));
        checked = save_check::check_written(*clear, expected);
    }
    if (!checked) return std::unexpected(fmt::format("{}: {}", failure, checked.error()));
    return {};
}

// The signature values, the form's /SigFlags and the catalog's /Perms go.
void strip_signatures(Document& document) {
    for (auto& [id, object] : document.objects) {
        Dictionary* dict = object.if_dict();
        if (!dict) continue;
        if (const Object* ft = dict->find("FT"); ft && ft->if_name() && *ft->if_name() == "Sig") dict->remove("V");
        if (dict->has("Fields")) dict->remove("SigFlags");
        if (dict->has_type("Catalog")) {
            dict->remove("Perms");
            // A form written inside the catalog is no indirect object of its own.
            if (Object* form = dict->find_mut("AcroForm"); form && form->if_dict()) form->if_dict()->remove("SigFlags");
        }
    }
}

bool skipped_in_update(const Object& object) {
    const Dictionary* dict = object.if_dict();
    if (!dict) {
        const auto* stream = object.if_stream();
        if (!stream) return false;
        dict = &stream->dict;
    }
    if (dict->has("Linearized")) return true;
    auto type = dict->get_type();
    return type && (*type == "XRef" || *type == "Linearized" || *type == "ObjStm");
}

// One row of the update's cross-reference section.
struct XrefRow {
    bool in_use = false;
    std::uint64_t field = 0;  // offset, or the next free number
    std::uint16_t generation = 0;
};

void append_classic_xref(Bytes& out, const std::map<std::uint32_t, XrefRow>& rows) {
    auto put = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    put("xref\n");
    auto it = rows.begin();
    while (it != rows.end()) {
        auto end = it;
        std::uint64_t next = it->first;
        while (end != rows.end() && end->first == next) {
            ++end;
            ++next;
        }
        put(fmt::format("{} {}\n", it->first, std::distance(it, end)));
        for (; it != end; ++it)
            put(fmt::format("{:010} {:05} {}\r\n", it->second.field, it->second.generation,
                            it->second.in_use ? 'n' : 'f'));
    }
}

std::pair<Bytes, folivane_objkit::object::Array> xref_stream_rows(const std::map<std::uint32_t, XrefRow>& rows) {
    Bytes data;
    folivane_objkit::object::Array index;
    auto it = rows.begin();
    while (it != rows.end()) {
        auto end = it;
        std::uint64_t next = it->first;
        while (end != rows.end() && end->first == next) {
            ++end;
            ++next;
        }
        index.emplace_back(static_cast<std::int64_t>(it->first));
        index.emplace_back(static_cast<std::int64_t>(std::distance(it, end)));
        for (; it != end; ++it) {
            const auto field = static_cast<std::uint32_t>(it->second.field);
            const std::uint8_t row[7] = {static_cast<std::uint8_t>(it->second.in_use ? 1 : 0),
                                         static_cast<std::uint8_t>(field >> 24),
                                         static_cast<std::uint8_t>(field >> 16),
                                         static_cast<std::uint8_t>(field >> 8),
                                         static_cast<std::uint8_t>(field),
                                         static_cast<std::uint8_t>(it->second.generation >> 8),
                                         static_cast<std::uint8_t>(it->second.generation)};
            data.insert(data.end(), row, row + 7);
        }
    }
    return {std::move(data), std::move(index)};
}

// The update section after the base bytes: the changed objects, free entries
// for the objects that are gone, one cross-reference section of the base's
// kind and the trailer. Offsets count from the start of `out`.
std::expected<void, std::string> append_update(Bytes& out, const Document& previous, Document& update,
                                               const std::vector<std::pair<std::uint32_t, std::uint16_t>>& freed) {
    using folivane_objkit::xref::XrefFormat;
    const auto& state = previous.encryption_state;
    if (previous.trailer.has("Encrypt"))
        return std::unexpected(std::string(
            "an incremental update of a still-encrypted document is not supported; the previous revision must be "
            "decrypted first"));
    if (state && !state->encrypt_object_id)
        return std::unexpected(std::string(
            "cannot incrementally save this decrypted document: the /Encrypt object id was not recorded during "
            "decryption"));

    VecSink sink(out);
    CountingWrite counter(sink, out.size());
    folivane_objkit::xref::Xref table(0, update.reference_table.format);
    for (const auto& [id, object] : update.objects) {
        if (skipped_in_update(object)) continue;
        if (state) {
            Object encrypted = object;
            if (auto done = folivane_objkit::encryption::encrypt_object(*state, id.number, id.generation, encrypted);
                !done)
                return std::unexpected(folivane_objkit::Error(done.error()).message());
            if (auto w = Writer::write_indirect_object(counter, id.number, id.generation, encrypted, table); !w)
                return std::unexpected(w.error().message);
        } else if (auto w = Writer::write_indirect_object(counter, id.number, id.generation, object, table); !w) {
            return std::unexpected(w.error().message);
        }
    }

    std::map<std::uint32_t, XrefRow> rows;
    for (const auto& [number, entry] : table.entries) rows[number] = XrefRow{true, entry.offset(), entry.generation()};
    // Object 0 heads the free list of the freed numbers (and keeps the
    // section from being empty when nothing changed).
    rows[0] = XrefRow{false, freed.empty() ? 0 : freed.front().first, 65535};
    if (!freed.empty()) {
        for (std::size_t i = 0; i < freed.size(); ++i) {
            const std::uint32_t next = i + 1 < freed.size() ? freed[i + 1].first : 0;
            const std::uint16_t generation =
                freed[i].second == 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(freed[i].second + 1);
            rows[freed[i].first] = XrefRow{false, next, generation};
        }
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
    for (const auto& [number, row] : rows) highest = std::max(highest, number);
    const std::uint64_t xref_offset = counter.bytes_written;
    if (xref_offset > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(folivane_objkit::writer::offset_too_large(xref_offset).message);

    if (update.reference_table.format == XrefFormat::Table) {
        trailer.set("Size", static_cast<std::int64_t>(highest) + 1);
        append_classic_xref(out, rows);
        const std::string head = "trailer\n";
        out.insert(out.end(), head.begin(), head.end());
        if (auto w = Writer::write_dictionary(sink, trailer); !w) return std::unexpected(w.error().message);
    } else {
        if (highest == std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(std::string("no object number left for the cross-reference stream"));
        const std::uint32_t number = highest + 1;
        rows[number] = XrefRow{true, xref_offset, 0};
        auto [data, index] = xref_stream_rows(rows);
        trailer.set("Type", Object::name("XRef"));
        trailer.set("Size", static_cast<std::int64_t>(number) + 1);
        trailer.set("W", folivane_objkit::object::Array{1, 4, 2});
        trailer.set("Index", std::move(index));
        const Object stream(folivane_objkit::object::Stream(trailer, std::move(data)));
        CountingWrite at_xref(sink, xref_offset);
        folivane_objkit::xref::Xref scratch;
        if (auto w = Writer::write_indirect_object(at_xref, number, 0, stream, scratch); !w)
            return std::unexpected(w.error().message);
    }
    const std::string tail = fmt::format("\nstartxref\n{}\n%%EOF", xref_offset);
    out.insert(out.end(), tail.begin(), tail.end());
    return {};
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

}  // namespace

void hex_encode_strings(Object& object) {
    if (const auto* s = object.if_string()) {
        object = Object::string(s->bytes, folivane_objkit::object::StringFormat::Hexadecimal);
    } else if (auto* array = object.if_array()) {
        for (Object& element : *array) hex_encode_strings(element);
    } else if (auto* dict = object.if_dict()) {
        dict->for_each_mut([](const std::string&, Object& value) { hex_encode_strings(value); });
    } else if (auto* stream = object.if_stream()) {
        stream->dict.for_each_mut([](const std::string&, Object& value) { hex_encode_strings(value); });
    }
}

std::expected<Bytes, std::string> incremental_update(std::span<const std::uint8_t> base_bytes,
                                                     const Document& document) {
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    auto previous = Document::load_mem_with_options(base_bytes, std::move(options));
    if (!previous)
        return std::unexpected(
            fmt::format("Failed to save PDF: could not re-read the signed revision: {}", previous.error().message()));

    Document update = Document::new_from_prev(*previous);
    if (auto start = last_startxref(base_bytes)) {
        update.trailer.set("Prev", folivane_support::num::saturating_cast<std::int64_t>(*start));
    } else if (previous->xref_start == 0) {
        return std::unexpected(
            std::string("Failed to save PDF: could not append the incremental update: the signed revision has no "
                        "cross-reference section to build on"));
    }
    std::uint32_t highest = update.max_id;
    for (const auto& [id, object] : document.objects) {
        highest = std::max(highest, id.number);
        auto it = previous->objects.find(id);
        if (it == previous->objects.end() || !(it->second == object)) update.objects.emplace(id, object);
    }
    highest = std::max(highest, document.max_id);
    // Objects the current model no longer holds are freed, unless their
    // number lives on under another generation. Object streams and
    // cross-reference streams stay: older entries still point into them.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> freed;
    for (const auto& [id, object] : previous->objects) {
        if (skipped_in_update(object)) continue;
        auto same_number = document.objects.lower_bound(ObjectId{id.number, 0});
        if (same_number != document.objects.end() && same_number->first.number == id.number) continue;
        if (freed.empty() || freed.back().first != id.number) freed.emplace_back(id.number, id.generation);
    }

    for (std::string_view key : {"Root", "Info"})
        if (const Object* value = document.trailer.find(key)) update.trailer.set(key, *value);
    update.max_id = highest;

    Bytes out;
    out.reserve(base_bytes.size() + 4096);
    out.assign(base_bytes.begin(), base_bytes.end());
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    if (auto appended = append_update(out, *previous, update, freed); !appended)
        return std::unexpected(
            fmt::format("Failed to save PDF: could not append the incremental update: {}", appended.error()));
    return out;
}

std::expected<Bytes, std::string> OpenDocument::serialize_full() {
    if (needs_full_rewrite_) document_.prune_objects();
    return write_keeping_encryption(document_, true, "Failed to save PDF",
                                    "Failed to save PDF: could not keep its encryption");
}

std::expected<void, std::string> OpenDocument::save_to(const std::filesystem::path& path) {
    if (access_.read_only) return std::unexpected(std::string(READ_ONLY_TEXT));
    std::expected<Bytes, std::string> bytes;
    if (!base_bytes_) {
        bytes = serialize_full();
    } else if (needs_full_rewrite_) {
        return std::unexpected(std::string(SIGNED_NEEDS_FULL_REWRITE_TEXT));
    } else {
        bytes = incremental_update(*base_bytes_, document_);
    }
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, document_, engine_.get(), "Failed to save PDF"); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto written = atomic_file::replace(path, *bytes); !written)
        return std::unexpected(fmt::format("Failed to save PDF: {}", written.error().message));
    if (base_bytes_) base_bytes_ = *bytes;
    modified_ = false;
    needs_full_rewrite_ = false;
    saved_revision_ = revision_;
    view_bytes_ = std::move(*bytes);
    return {};
}

std::expected<void, std::string> OpenDocument::save_unsigned_copy(const std::filesystem::path& path) {
    // Worked on a copy, so that a failed write leaves the open document
    // (and its signatures) as they were.
    Document copy = document_.clone();
    strip_signatures(copy);
    copy.prune_objects();
    auto bytes =
        write_keeping_encryption(copy, true, "Failed to save PDF", "Failed to save PDF: could not keep its encryption");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, copy, engine_.get(), "Failed to save PDF"); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto written = atomic_file::replace(path, *bytes); !written)
        return std::unexpected(fmt::format("Failed to save PDF: {}", written.error().message));

    document_ = std::move(copy);
    base_bytes_.reset();
    needs_full_rewrite_ = false;
    modified_ = false;
    // The views come from the plain serialisation: an encrypted copy would
    // not open again without its user password.
    if (auto rebuilt = rebuild_views(); !rebuilt)
        return std::unexpected(fmt::format("Failed to re-parse saved PDF: {}", rebuilt.error()));
    view_bytes_ = std::move(*bytes);
    history_.clear();
    ++revision_counter_;
    revision_ = revision_counter_;
    saved_revision_ = revision_;
    return {};
}

void OpenDocument::prune_unreferenced_if_unsigned() {
    if (!base_bytes_) document_.prune_objects();
}

namespace {

// Compresses every stream without filters; the number that shrank.
std::uint64_t compress_streams(Document& document) {
    std::uint64_t count = 0;
    for (auto& [id, object] : document.objects) {
        auto* stream = object.if_stream();
        if (!stream || !stream->allows_compression || stream->dict.has("Filter")) continue;
        if (stream->dict.has_type("XRef") || stream->dict.has_type("ObjStm")) continue;
        if (!stream->compress_with_level(6)) continue;
        if (stream->dict.has("Filter")) ++count;
    }
    return count;
}

void rename_references(Object& object, const std::map<ObjectId, ObjectId>& renamed) {
    if (const auto* id = object.if_reference()) {
        if (auto it = renamed.find(*id); it != renamed.end()) object = Object(it->second);
    } else if (auto* array = object.if_array()) {
        for (Object& element : *array) rename_references(element, renamed);
    } else if (auto* dict = object.if_dict()) {
        dict->for_each_mut([&](const std::string&, Object& value) { rename_references(value, renamed); });
    } else if (auto* stream = object.if_stream()) {
        stream->dict.for_each_mut([&](const std::string&, Object& value) { rename_references(value, renamed); });
    }
}

// Streams equal in dictionary and content are merged into the first; the
// number merged.
std::uint64_t deduplicate_streams(Document& document) {
    std::unordered_map<std::string, std::vector<ObjectId>> by_content;
    std::map<ObjectId, ObjectId> renamed;
    for (const auto& [id, object] : document.objects) {
        const auto* stream = object.if_stream();
        if (!stream || stream->dict.has_type("XRef") || stream->dict.has_type("ObjStm")) continue;
        auto& seen = by_content[std::string(stream->content.begin(), stream->content.end())];
        bool merged = false;
        for (const ObjectId& kept : seen) {
            if (document.objects.at(kept) == object) {
                renamed.emplace(id, kept);
                merged = true;
                break;
            }
        }
        if (!merged) seen.push_back(id);
    }
    if (renamed.empty()) return 0;
    for (auto& [id, object] : document.objects) rename_references(object, renamed);
    document.trailer.for_each_mut([&](const std::string&, Object& value) { rename_references(value, renamed); });
    for (const auto& [id, kept] : renamed) document.objects.erase(id);
    return renamed.size();
}

}  // namespace

std::expected<std::pair<Document, CompressResult>, std::string> OpenDocument::compress_to(
    const std::filesystem::path& path) const {
    Document clone = document_.clone();
    CompressResult result;
    result.objects_before = clone.objects.size();
    result.streams_compressed = compress_streams(clone);
    result.duplicates_merged = deduplicate_streams(clone);
    result.unused_removed = clone.prune_objects().size();
    result.objects_after = clone.objects.size();
    auto bytes = write_keeping_encryption(clone, false, "Failed to save compressed PDF",
                                          "Failed to save compressed PDF: could not keep its encryption");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, clone, engine_.get(), "Failed to save compressed PDF"); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto written = atomic_file::replace(path, *bytes); !written)
        return std::unexpected(fmt::format("Failed to save compressed PDF: {}", written.error().message));
    result.bytes_before = view_bytes_.size();
    result.bytes_after = bytes->size();
    return std::pair{std::move(clone), result};
}

std::expected<Bytes, std::string> OpenDocument::print_copy() const {
    if (access_.encrypted && !access_.owner && !access_.can_print)
        return std::unexpected(std::string(PRINT_NOT_PERMITTED_TEXT));
    if (engine_ && pdf_engine::xfa::has_xfa(*engine_)) {
        auto flat = pdf_engine::xfa::flatten_cached(engine_->bytes());
        if (!flat) return std::unexpected(fmt::format("Failed to prepare the form for printing: {}", flat.error()));
        return Bytes(flat->bytes().begin(), flat->bytes().end());
    }
    Document clone = document_.clone();
    clone.encryption_state.reset();
    auto bytes = save_plain(clone);
    if (!bytes) return std::unexpected(fmt::format("Failed to prepare the document for printing: {}", bytes.error()));
    return bytes;
}

std::expected<void, std::string> write_export_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path, std::string_view kind,
                                                    std::string_view hint) {
    if (bytes.empty()) return std::unexpected(fmt::format("Conversion produced an empty {} file. {}", kind, hint));
    if (auto written = atomic_file::replace(path, bytes); !written)
        return std::unexpected(fmt::format("Failed to save {} file: {}", kind, written.error().message));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(fmt::format("Failed to verify {} output: {}", kind, ec.message()));
    if (size == 0) return std::unexpected(fmt::format("Written {} file is empty (0 bytes).", kind));
    return {};
}

std::expected<void, std::string> OpenDocument::encrypt(std::string_view user_password, std::string_view owner_password,
                                                       const std::filesystem::path& path) const {
    // A document opened from an encrypted file is protected afresh under the
    // new passwords, not with its old key.
    Document clone = document_.clone();
    clone.encryption_state.reset();
    // Readers try the empty password as the owner password, and every right
    // is granted: an empty owner password would let anyone open the copy.
    // The user password then guards the owner's access too.
    const std::string_view owner = owner_password.empty() ? user_password : owner_password;
    auto state = folivane_objkit::encryption::aes256_encryption_state(owner, user_password, ALL_PERMISSIONS);
    if (!state) return std::unexpected(fmt::format("Failed to encrypt PDF: {}", state.error().message()));
    if (auto encrypted = clone.encrypt(*state); !encrypted)
        return std::unexpected(fmt::format("Failed to encrypt PDF: {}", encrypted.error().message()));
    auto bytes = save_plain(clone);
    if (!bytes) return std::unexpected(fmt::format("Failed to encrypt PDF: {}", bytes.error()));
    if (auto written = atomic_file::replace(path, *bytes); !written)
        return std::unexpected(fmt::format("Failed to write encrypted PDF: {}", written.error().message));
    return {};
}

std::expected<void, std::string> OpenDocument::decrypt(std::string_view password) {
    if (!document_.encryption_state) return std::unexpected(std::string("Document is not encrypted"));
    if (!(access_.encrypted && access_.owner) && !opened_as_owner(document_, password))
        return std::unexpected(std::string(PASSWORD_INCORRECT_TEXT));
    document_.encryption_state.reset();
    access_ = full_access();
    return sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
