// Saving the open document: the full rewrite (keeping its encryption), the
// incremental update of signed files, the copy without signatures, the
// compressed and print copies, and the encrypted copy and decryption.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/save_check.hpp"
#include "folivane_lib/save_error.hpp"
#include "folivane_objkit/reader.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_manip/encrypt.hpp"
#include "pdf_manip/optimize.hpp"
#include "pdf_manip/signatures.hpp"
#include "pdf_redact/font_resubset.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::writer::VecSink;
using pdf_engine::document::PdfDocument;
using save_error::SaveError;
using save_error::SaveErrorKind;

namespace {

// A file that packed its objects into object streams is written with them
// again: unpacked, the same document takes half as much room again.
// An encrypted document comes with the state it was encrypted with, which
// packing its objects needs.
std::expected<Bytes, std::string> save_plain(Document& document,
                                             const folivane_objkit::encryption::EncryptionState* state = nullptr) {
    Bytes out;
    VecSink sink(out);
    if (auto saved = document.save_keeping_object_streams(sink, state); !saved)
        return std::unexpected(saved.error().message);
    return out;
}

// The whole model written again, encrypted with its own state when it has
// one (on a clone: the model itself stays decrypted). `hex_strings` switches
// the encrypted strings to the hexadecimal form. A failure is of `kind`.
std::expected<Bytes, SaveError> write_keeping_encryption(Document& document, bool hex_strings, SaveErrorKind kind) {
    if (!document.encryption_state) {
        // A document in the clear is written as it stands, and what the
        // writer sets on it for the file (the trailer's /Size and the keys
        // of the old cross-reference form, the version and table form object
        // streams need, the numbers they take) is put back after. A clone of
        // the whole model, kept only from those, was a fifth of a long
        // session's peak: 11 MB of a 76 MB save after 300 redactions.
        const auto trailer = document.trailer;
        const auto version = document.version;
        const auto max_id = document.max_id;
        const auto format = document.reference_table.format;
        auto bytes = save_plain(document);
        document.trailer = trailer;
        document.version = version;
        document.reference_table.format = format;
        const auto& objects = std::as_const(document.objects);
        document.max_id = objects.empty() ? max_id : std::max(max_id, objects.rbegin()->first.number);
        if (!bytes) return std::unexpected(SaveError{kind, std::move(bytes.error())});
        return std::move(*bytes);
    }
    Document clone = document.clone();
    std::optional<folivane_objkit::encryption::EncryptionState> state;
    if (clone.encryption_state) {
        state = clone.encryption_state->clone();
        clone.encryption_state.reset();
        if (auto encrypted = clone.encrypt(*state); !encrypted)
            return std::unexpected(
                SaveError{kind, fmt::format("could not keep its encryption: {}", encrypted.error().message())});
        if (hex_strings)
            for (auto& [id, object] : clone.objects) hex_encode_strings(object);
    }
    auto bytes = save_plain(clone, state ? &*state : nullptr);
    if (!bytes) return std::unexpected(SaveError{kind, std::move(bytes.error())});
    return std::move(*bytes);
}

// The bytes about to replace a file, read back with the engine: they must
// keep the catalog and the pages of the engine's view of the document. An
// encrypted file may need its user password to be read, which the open
// document does not keep: the same model written in the clear stands in.
std::expected<void, SaveError> check_before_replace(const Bytes& bytes, const Document& model,
                                                    const PdfDocument* engine, SaveErrorKind kind) {
    if (!engine) return {};
    const save_check::DocumentShape expected = save_check::shape_of(*engine);
    auto checked = save_check::check_written(bytes, expected);
    if (!checked && model.encryption_state) {
        Document plain = model.clone();
        plain.encryption_state.reset();
        auto clear = save_plain(plain);
        if (!clear) return std::unexpected(SaveError{kind, std::move(clear.error())});
        checked = save_check::check_written(*clear, expected);
    }
    if (!checked) return std::unexpected(SaveError{kind, std::move(checked.error())});
    return {};
}

// The file replaced atomically by the bytes; a failure is of `kind`.
std::expected<void, SaveError> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                            SaveErrorKind kind) {
    if (auto written = atomic_file::replace(path, bytes); !written)
        return std::unexpected(SaveError{kind, std::move(written.error().message)});
    return {};
}

// Whether the file at `path` holds exactly `bytes` (a missing or unreadable
// file does not).
bool holds_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size != bytes.size()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::array<char, 1 << 16> chunk{};
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t want = std::min(chunk.size(), bytes.size() - at);
        if (!in.read(chunk.data(), static_cast<std::streamsize>(want))) return false;
        if (std::memcmp(chunk.data(), bytes.data() + at, want) != 0) return false;
        at += want;
    }
    return true;
}

}  // namespace

void hex_encode_strings(Object& object) {
    if (const auto* s = object.if_string()) {
        object = Object::string(s->bytes, folivane_objkit::object::StringFormat::Hexadecimal);
    } else if (auto* array = object.if_array()) {
        for (Object& element : *array) hex_encode_strings(element);
    } else if (auto* dict = object.if_dict()) {
        dict->for_each_mut([](std::string_view, Object& value) { hex_encode_strings(value); });
    } else if (auto* stream = object.if_stream()) {
        stream->dict.for_each_mut([](std::string_view, Object& value) { hex_encode_strings(value); });
    }
}

std::expected<Bytes, SaveError> incremental_update(
    std::span<const std::uint8_t> base_bytes, const Document& document, std::optional<std::string> password,
    std::shared_ptr<const folivane_objkit::encryption::EncryptionState> key) {
    folivane_objkit::load_options::LoadOptions options;
    options.password = std::move(password);
    options.encryption_state = std::move(key);
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    auto previous = Document::load_mem_with_options(base_bytes, std::move(options));
    if (!previous)
        return std::unexpected(SaveError{SaveErrorKind::SignedRevisionUnreadable, previous.error().message()});
    auto bytes = Document::save_incremental(base_bytes, *previous, document);
    if (!bytes) return std::unexpected(SaveError{SaveErrorKind::UpdateNotAppended, std::move(bytes.error().message)});
    return std::move(*bytes);
}

namespace {

// A tag no record of this process has had, from 1.
std::uint64_t next_record_tag() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

void OpenDocument::start_base_record() const {
    base_record_ = 0;
    if (!base_bytes_ || !model_) return;
    base_record_ = next_record_tag();
    model_->objects.start_record(base_record_);
}

std::optional<Bytes> OpenDocument::recorded_update() const {
    if (!base_bytes_ || base_record_ == 0 || !model_) return std::nullopt;
    const Document& current = *model_;
    const std::set<ObjectId>* touched = current.objects.record(base_record_);
    // An encrypted model's objects are written encrypted with the state the
    // comparing update reads from the base itself.
    if (!touched || current.encryption_state) return std::nullopt;
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    auto head = folivane_objkit::reader::RevisionHead::read(*base_bytes_, std::move(options));
    if (!head) return std::nullopt;
    // Of the objects edits reached, those that now differ from the base's
    // (written), and those gone (freed, with the base's value).
    std::vector<std::pair<ObjectId, Object>> gone;
    std::vector<ObjectId> written;
    for (const ObjectId id : *touched) {
        auto now = current.objects.find(id);
        auto old = head->fetch(id);
        if (now != current.objects.end()) {
            if (!old || !(**old == now->second)) written.push_back(id);
        } else if (old) {
            gone.emplace_back(id, **old);
        }
    }
    auto bytes = Document::save_incremental_changes(*base_bytes_, head->document(), gone, written, current);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::expected<Bytes, SaveError> OpenDocument::update_on_base() const {
    // Every revision of the signed file is encrypted under its key, and an
    // update appended to it can only be too: the file would keep the
    // password the user removed. Without it the file is written whole, which
    // breaks the signatures; that is the copy without them.
    if (password_removed_from_signed()) return std::unexpected(SaveError{SaveErrorKind::SignedPasswordRemoved, {}});
    if (auto recorded = recorded_update()) return std::move(*recorded);
    return incremental_update(*base_bytes_, model(), std::nullopt, base_key_);
}

void OpenDocument::prune_keeping_steps() {
    Document& document = model();
    // An open journal keeps what it sees erased, for its own step.
    if (document.objects.journaling()) {
        document.prune_objects();
        return;
    }
    const std::vector<ObjectId> reached = document.traverse_objects([](Object&) {});
    const std::set<ObjectId> reachable(reached.begin(), reached.end());
    std::vector<std::pair<ObjectId, Object>> pruned;
    for (auto it = std::as_const(document.objects).begin(); it != std::as_const(document.objects).end();) {
        if (reachable.contains(it->first)) {
            ++it;
            continue;
        }
        // Moved out, not copied: a redacted manual's old pages are most of
        // what the save holds at its peak.
        auto node = document.objects.extract(it++);
        pruned.emplace_back(node.key(), std::move(node.mapped()));
    }
    if (pruned.empty()) return;
    // A step that keeps its changes only puts back what it replaced; the
    // objects it left alone are taken from the model, and these are no
    // longer there. A whole copy of the model needs nothing.
    std::vector<DocSnapshot*> steps;
    for (DocSnapshot* step : {history_.next_undo(), history_.next_redo()})
        if (step && step->sparse) steps.push_back(step);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        DocSnapshot& step = *steps[i];
        std::set<ObjectId> known(step.added.begin(), step.added.end());
        for (const auto& entry : step.changed) known.insert(entry.first);
        const bool last = i + 1 == steps.size();
        for (auto& [id, value] : pruned) {
            if (known.contains(id)) continue;
            if (last) {
                step.changed.emplace_back(id, std::move(value));
            } else {
                step.changed.emplace_back(id, value);
            }
        }
    }
}

std::expected<Bytes, SaveError> OpenDocument::serialize_full() {
    if (needs_full_rewrite_) prune_keeping_steps();
    fonts_cut_in_file_ = false;
    if (redacted_pages_.empty()) return write_keeping_encryption(model(), true, SaveErrorKind::SaveFailed);
    // The file gets the fonts of the redacted pages cut to what the document
    // still shows (nothing of the removed text's glyphs or characters stays
    // in a program); the model gets its own programs back once written.
    Document& document = model();
    std::vector<std::pair<ObjectId, Object>> whole;
    fonts_cut_in_file_ = cut_redacted_fonts(document, &whole);
    // The redacted pages' codes served this cut; held on, they would add to
    // the write's peak. A later save reads those pages again.
    page_codes_.clear();
    auto bytes = write_keeping_encryption(document, true, SaveErrorKind::SaveFailed);
    for (auto& [id, object] : whole) document.objects.insert_or_assign(id, std::move(object));
    return bytes;
}

bool OpenDocument::cut_redacted_fonts(Document& document, std::vector<std::pair<ObjectId, Object>>* originals) const {
    if (redacted_pages_.empty()) return false;
    const std::vector<ObjectId> pages(redacted_pages_.begin(), redacted_pages_.end());
    const auto report = pdf_redact::font_resubset::resubset_fonts_of_pages(document, pages, originals, &page_codes_);
    return report.programs_cut > 0 || report.maps_trimmed > 0;
}

std::expected<void, SaveError> OpenDocument::save_to(const std::filesystem::path& path) {
    if (access_.read_only) return std::unexpected(SaveError{SaveErrorKind::ReadOnly, {}});
    fonts_cut_in_file_ = false;
    std::expected<Bytes, SaveError> bytes;
    // A signed file whose structure the open had to mend is saved whole: an
    // update appended to it would build on the damage (a rebuilt table, a
    // page tree made anew), and other readers would find no page in it.
    const bool whole = !base_bytes_ || (!needs_full_rewrite_ && model().repaired.structure);
    if (whole) {
        // A rewritten file no longer matches its usage rights' signature,
        // which readers would then report as broken: they go.
        drop_usage_rights(model());
        bytes = serialize_full();
    } else if (needs_full_rewrite_) {
        return std::unexpected(SaveError{SaveErrorKind::SignedNeedsFullRewrite, {}});
    } else if (!modified_ && saved_revision_ == revision_) {
        // Nothing changed since the signed bytes: an update section with no
        // object in it would still leave the signatures covering less than
        // the whole file, which readers (and our own check) report as a
        // change after signing. The file keeps its bytes; a new name gets
        // an exact copy of them.
        if (holds_bytes(path, *base_bytes_)) return {};
        if (auto written = replace_file(path, *base_bytes_, SaveErrorKind::SaveFailed); !written) return written;
        return {};
    } else {
        bytes = update_on_base();
    }
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, model(), engine_.get(), SaveErrorKind::SaveFailed); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto written = replace_file(path, *bytes, SaveErrorKind::SaveFailed); !written) return written;
    if (base_bytes_) {
        base_bytes_ = *bytes;
        start_base_record();
        // The saved file keeps every section the signed file had.
        view_patch_limit_ = MAX_VIEW_PATCHES;
    }
    // The file now on disk is the model written whole: nothing of the
    // damage its load mended is left in it.
    if (whole) model().repaired = {};
    modified_ = false;
    needs_full_rewrite_ = false;
    saved_revision_ = revision_;
    // The views keep reading the bytes that hold the model's own fonts
    // when the file's were cut: a later undo of the redaction draws its
    // text again with every glyph.
    if (!fonts_cut_in_file_) view_bytes_ = std::move(*bytes);
    return {};
}

std::expected<void, SaveError> OpenDocument::save_unsigned_copy(const std::filesystem::path& path) {
    // Worked on a copy, so that a failed write leaves the open document
    // (and its signatures) as they were.
    Document copy = model().clone();
    pdf_manip::signatures::strip_signature_values(copy, pdf_manip::signatures::Permissions::Always);
    copy.prune_objects();
    // The copy becomes the model with no step to undo: its fonts are cut
    // for good, as a full save cuts the file's.
    cut_redacted_fonts(copy, nullptr);
    auto bytes = write_keeping_encryption(copy, true, SaveErrorKind::SaveFailed);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, copy, engine_.get(), SaveErrorKind::SaveFailed); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto written = replace_file(path, *bytes, SaveErrorKind::SaveFailed); !written) return written;

    model_ = std::move(copy);
    base_bytes_.reset();
    base_key_.reset();
    base_record_ = 0;
    needs_full_rewrite_ = false;
    modified_ = false;
    // The views come from the plain serialisation: an encrypted copy would
    // not open again without its user password.
    if (auto rebuilt = rebuild_views(); !rebuilt)
        return std::unexpected(SaveError{SaveErrorKind::SavedFileUnreadable, std::move(rebuilt.error())});
    view_bytes_ = std::move(*bytes);
    history_.clear();
    ++revision_counter_;
    revision_ = revision_counter_;
    saved_revision_ = revision_;
    return {};
}

void OpenDocument::prune_unreferenced_if_unsigned() {
    if (!base_bytes_) model().prune_objects();
}

std::expected<std::pair<Document, CompressResult>, SaveError> OpenDocument::compress_to(
    const std::filesystem::path& path) const {
    Document clone = model().clone();
    // A compressed copy is a full save of the redacted document too (its
    // undo, when it replaces the open one, brings the whole fonts back). The
    // pages the redaction replaced go first: their text would count as shown.
    if (!redacted_pages_.empty()) {
        clone.prune_objects();
        cut_redacted_fonts(clone, nullptr);
    }
    CompressResult result;
    result.objects_before = clone.objects.size();
    auto compressed = pdf_manip::optimize::compress_streams(clone);
    if (!compressed) return std::unexpected(SaveError{SaveErrorKind::CompressFailed, compressed.error().to_string()});
    result.streams_compressed = *compressed;
    result.duplicates_merged = pdf_manip::optimize::deduplicate_streams(clone);
    result.unused_removed = pdf_manip::optimize::remove_unused_objects(clone);
    result.objects_after = clone.objects.size();
    auto bytes = write_keeping_encryption(clone, false, SaveErrorKind::CompressFailed);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto checked = check_before_replace(*bytes, clone, engine_.get(), SaveErrorKind::CompressFailed); !checked)
        return std::unexpected(std::move(checked.error()));
    // A copy that is not smaller is no compression: nothing is written and
    // the open document keeps its bytes, instead of reporting a larger file
    // as a success.
    if (!view_bytes_.empty() && bytes->size() >= view_bytes_.size())
        return std::unexpected(
            SaveError{SaveErrorKind::AlreadyCompact, std::to_string(bytes->size() - view_bytes_.size())});
    if (auto written = replace_file(path, *bytes, SaveErrorKind::CompressFailed); !written)
        return std::unexpected(std::move(written.error()));
    result.bytes_before = view_bytes_.size();
    result.bytes_after = bytes->size();
    return std::pair{std::move(clone), result};
}

std::expected<Bytes, SaveError> OpenDocument::print_copy() const {
    if (access_.encrypted && !access_.owner && !access_.can_print)
        return std::unexpected(SaveError{SaveErrorKind::PrintNotPermitted, {}});
    if (engine_ && pdf_engine::xfa::has_xfa(*engine_)) {
        auto flat = pdf_engine::xfa::flatten_cached(engine_->bytes(), engine_->password());
        if (!flat) return std::unexpected(SaveError{SaveErrorKind::FormNotPrintable, fmt::format("{}", flat.error())});
        return Bytes(flat->bytes().begin(), flat->bytes().end());
    }
    Document clone = model().clone();
    clone.encryption_state.reset();
    // A redaction leaves what it replaced to the writer, as for the save.
    if (needs_full_rewrite_) clone.prune_objects();
    auto bytes = save_plain(clone);
    if (!bytes) return std::unexpected(SaveError{SaveErrorKind::PrintCopyFailed, std::move(bytes.error())});
    return std::move(*bytes);
}

std::expected<void, SaveError> write_export_bytes(std::span<const std::uint8_t> bytes,
                                                  const std::filesystem::path& path, std::string_view kind,
                                                  std::string_view hint) {
    const auto failed = [kind](SaveErrorKind k, std::string detail) {
        return std::unexpected(SaveError{k, std::move(detail), std::string(kind)});
    };
    if (bytes.empty()) return failed(SaveErrorKind::ExportEmpty, std::string(hint));
    if (auto written = atomic_file::replace(path, bytes); !written)
        return failed(SaveErrorKind::ExportNotWritten, written.error().message);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return failed(SaveErrorKind::ExportNotVerified, ec.message());
    if (size == 0) return failed(SaveErrorKind::ExportWrittenEmpty, {});
    return {};
}

namespace {

// The permission switches by the names the front end sends.
std::expected<void, std::string> grant(pdf_manip::encrypt::EncryptConfig& config,
                                       const std::vector<std::string>& names) {
    using Config = pdf_manip::encrypt::EncryptConfig;
    static constexpr std::pair<std::string_view, bool Config::*> SWITCHES[] = {
        {"print", &Config::allow_print},
        {"printHighQuality", &Config::allow_print_high_quality},
        {"modify", &Config::allow_modify},
        {"copy", &Config::allow_copy},
        {"annotate", &Config::allow_annotate},
        {"fillForms", &Config::allow_fill_forms},
        {"accessibility", &Config::allow_accessibility},
        {"assemble", &Config::allow_assemble},
    };
    for (const std::string& name : names) {
        const auto* found =
            std::find_if(std::begin(SWITCHES), std::end(SWITCHES), [&](const auto& s) { return s.first == name; });
        if (found == std::end(SWITCHES)) return std::unexpected(fmt::format("Unknown permission: {}", name));
        config.*(found->second) = true;
    }
    return {};
}

}  // namespace

std::expected<void, SaveError> OpenDocument::encrypt(std::string_view user_password, std::string_view owner_password,
                                                     const std::filesystem::path& path,
                                                     const std::optional<std::vector<std::string>>& permissions) const {
    // A document opened from an encrypted file is protected afresh under the
    // new passwords, not with its old key. An empty owner password becomes
    // the user password inside encrypt_and_save, so the empty password never
    // opens the copy with the owner's rights.
    pdf_manip::encrypt::EncryptConfig config;
    config.user_password = std::string(user_password);
    config.owner_password = std::string(owner_password);
    config.method = pdf_manip::encrypt::EncryptMethod::AesKey256;
    if (!permissions) {
        config.allow_all();
    } else if (auto granted = grant(config, *permissions); !granted) {
        return std::unexpected(SaveError{SaveErrorKind::EncryptFailed, granted.error(), {}});
    }
    Document clone = model().clone();
    clone.encryption_state.reset();
    // After a redaction the copy, like the save, keeps no object that
    // nothing refers to (a removed mark, a replaced content stream).
    if (needs_full_rewrite_) clone.prune_objects();
    Bytes bytes;
    VecSink sink(bytes);
    if (auto encrypted = pdf_manip::encrypt::encrypt_and_save(clone, config, sink); !encrypted)
        return std::unexpected(SaveError{SaveErrorKind::EncryptFailed, encrypted.error().to_string()});
    if (auto written = atomic_file::replace(path, bytes); !written)
        return std::unexpected(SaveError{SaveErrorKind::EncryptedCopyNotWritten, written.error().message});
    return {};
}

std::expected<void, SaveError> OpenDocument::decrypt(std::string_view password) {
    if (!model().encryption_state) return std::unexpected(SaveError{SaveErrorKind::NotEncrypted, {}});
    if (!(access_.encrypted && access_.owner) && !opened_as_owner(model(), password))
        return std::unexpected(SaveError{SaveErrorKind::PasswordIncorrect, {}});
    model().encryption_state.reset();
    access_ = full_access();
    if (auto synced = sync_after_mutation(); !synced)
        return std::unexpected(SaveError{SaveErrorKind::ViewsNotRebuilt, std::move(synced.error())});
    return {};
}

}  // namespace folivane_lib::pdf_session
