// Opening the document, its views, revision counting and undo snapshots.
#include "folivane_lib/open_document.hpp"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "folivane_lib/image_decoders.hpp"
#include "folivane_lib/script_consent.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_support/log.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using open_error::OpenError;
using open_error::OpenErrorCode;
using pdf_engine::document::PdfDocument;

namespace {

std::optional<std::string> non_empty(std::optional<std::string> password) {
    if (password && password->empty()) return std::nullopt;
    return password;
}

// Bits of the permission value P, numbered from 1 as in the PDF standard.
constexpr std::int64_t P_PRINT = 4;
constexpr std::int64_t P_MODIFY = 8;
constexpr std::int64_t P_COPY = 16;
constexpr std::int64_t P_ANNOTATE = 32;
constexpr std::int64_t P_FILL_FORMS = 256;
constexpr std::int64_t P_ASSEMBLE = 1024;
constexpr std::int64_t P_ANY_CHANGE = P_MODIFY | P_ANNOTATE | P_FILL_FORMS;

DocumentAccess access_of(const Document& document, std::string_view password) {
    if (!document.encryption_state) return full_access();
    DocumentAccess access = full_access();
    access.encrypted = true;
    if (opened_as_owner(document, password)) return access;
    const std::int64_t p = document.encryption_state->p_value;
    access.owner = false;
    access.can_print = (p & P_PRINT) != 0;
    access.can_modify = (p & P_MODIFY) != 0;
    access.can_copy = (p & P_COPY) != 0;
    access.can_annotate = (p & P_ANNOTATE) != 0;
    access.can_fill_forms = (p & P_FILL_FORMS) != 0;
    access.can_assemble = (p & P_ASSEMBLE) != 0;
    access.read_only = (p & P_ANY_CHANGE) == 0;
    return access;
}

// A signature dictionary stored as an indirect object marks a signed file,
// unless it is the usage-rights signature the catalog's /Perms names: that
// one only tells Adobe Reader which features to offer, signs no one's
// consent, and a change to the document drops it instead of being refused.
bool has_document_signature(const Document& document) {
    return folivane_sign::sign::has_signature_dictionary(document, usage_rights_ids(document));
}

// The page count in the parser's refusal "TooLarge(<entries>, <pages>)";
// none when it refused for another reason (pages are 0 when the
// cross-reference table was too large).
std::optional<std::uint64_t> pages_over_parser_limit(const pdf_engine::error::EngineError& error) {
    const auto* invalid = error.get_if<pdf_engine::error::InvalidPdf>();
    if (!invalid) return std::nullopt;
    std::string_view text = invalid->message;
    if (!text.starts_with("TooLarge(") || !text.ends_with(")")) return std::nullopt;
    const auto comma = text.rfind(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view digits = text.substr(comma + 2, text.size() - comma - 3);
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t pages = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pages = pages * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (pages == 0) return std::nullopt;
    return pages;
}

// The writable model within the edit limits.
auto load_model(std::span<const std::uint8_t> file, const std::optional<std::string>& password) {
    folivane_objkit::load_options::LoadOptions options;
    options.password = password;
    options.max_document_size = EDIT_LOAD_LIMIT;
    options.max_decompressed_size = EDIT_LOAD_LIMIT;
    return Document::load_mem_with_options(file, std::move(options));
}

}  // namespace

DocumentAccess full_access() { return DocumentAccess{}; }

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) length = 0;
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

bool opened_as_owner(const Document& document, std::string_view password) {
    if (!document.encryption_state) return false;
    Document scratch;
    if (const Object* id = document.trailer.find("ID")) scratch.trailer.set("ID", *id);
    const ObjectId encrypt = scratch.add_object(document.encryption_state->encode());
    scratch.trailer.set("Encrypt", encrypt);
    return scratch.authenticate_owner_password(password).has_value();
}

std::expected<OpenDocument, OpenError> OpenDocument::open_checked(const std::string& path,
                                                                  std::optional<std::string> password,
                                                                  OpenLimits limits) {
    // Taken before the read: a change made while it reads shows as a change.
    auto stamp = stamped(path);
    auto bytes = open_error::read_within_limits(path, limits.max_bytes);
    if (!bytes) {
        OpenError error = std::move(bytes.error());
        error.detail = open_error::hide_path(error.detail, path);
        return std::unexpected(std::move(error));
    }
    auto opened = open_bytes_checked(std::move(*bytes), std::move(password), limits);
    if (!opened && !path.empty()) {
        OpenError error = std::move(opened.error());
        error.detail = open_error::hide_path(error.detail, path);
        return std::unexpected(std::move(error));
    }
    if (opened) opened->set_disk_file(std::move(stamp));
    return opened;
}

std::expected<OpenDocument, OpenError> OpenDocument::open_bytes_checked(Bytes bytes,
                                                                        std::optional<std::string> password,
                                                                        OpenLimits limits) {
    install_image_decoders();
    install_annotation_appearances();
    install_xfa_flattener();
    password = non_empty(std::move(password));
    if (bytes.empty()) return std::unexpected(OpenError{OpenErrorCode::Empty, "the file is 0 bytes"});
    if (bytes.size() > limits.max_bytes)
        return std::unexpected(OpenError{OpenErrorCode::TooLarge, fmt::format("the file is {} bytes; the limit is {}",
                                                                              bytes.size(), limits.max_bytes)});

    // The engine reads the bytes the view keeps, not a copy of them.
    ViewBytes view(std::move(bytes));
    const Bytes& file = view.bytes();
    auto engine = password ? PdfDocument::open_with_password(view.share(), *password) : PdfDocument::open(view.share());
    if (!engine) {
        // The parser stops at its own page ceiling (the same 50,000 as ours)
        // before our count below can run: tell the user it is the page count,
        // not the file's size, that is over the limit.
        if (auto pages = pages_over_parser_limit(engine.error()); pages && *pages > limits.max_pages) {
            return std::unexpected(
                OpenError{OpenErrorCode::TooManyPages,
                          fmt::format("the document has {} pages; the limit is {}", *pages, limits.max_pages)});
        }
        return std::unexpected(open_error::classify_engine_error(engine.error(), password.has_value(), file));
    }
    auto shared = std::make_shared<const PdfDocument>(std::move(*engine));
    if (shared->page_count() > limits.max_pages)
        return std::unexpected(OpenError{
            OpenErrorCode::TooManyPages,
            fmt::format("the document has {} pages; the limit is {}", shared->page_count(), limits.max_pages)});

    auto document = load_model(file, password);
    if (!document) return std::unexpected(open_error::classify_objkit_error(document.error()));

    OpenDocument doc;
    doc.access_ = access_of(*document, password ? std::string_view(*password) : std::string_view());
    doc.render_doc_ = make_render_doc(shared);
    doc.engine_ = std::move(shared);
    doc.view_id_ = next_view_id();
    if (has_document_signature(*document)) {
        doc.base_bytes_ = file;
        if (document->encryption_state)
            doc.base_key_ = std::make_shared<const folivane_objkit::encryption::EncryptionState>(
                document->encryption_state->clone());
    }
    doc.content_hash_ = sha256_hex(file);
    doc.saved_revision_ = 0;
    doc.model_ = std::move(*document);
    doc.start_base_record();
    doc.view_bytes_ = std::move(view);
    doc.view_full_size_ = doc.view_bytes_.size();
    // A model opened with a password is kept: reading it again would mean
    // keeping the password for as long as the document is open.
    if (!password && !limits.keep_model) doc.release_opened_model();
    return doc;
}

void OpenDocument::release_opened_model() {
    if (!model_) return;
    OpenedFacts facts;
    DocumentInfo info;
    computed_live_facts(info);
    facts.xfa_detected = info.xfa_detected;
    facts.form_type = std::move(info.form_type);
    facts.active_content = std::move(info.active_content);
    facts.outline = live_outline();
    facts.attachments = pdf_manip::attachments::list_attachments(*model_);
    facts.form_scripts = script_consent::count_form_scripts(*model_);
    facts.repaired = info.repaired;
    opened_facts_ = std::move(facts);
    model_.reset();
}

const Document& OpenDocument::model() const {
    if (!model_) {
        // Until the model is first held, the view's bytes are the bytes it
        // was read from at open: nothing but the model changes them.
        if (!opened_facts_) {
            model_.emplace();
        } else {
            auto read = load_model(view_bytes_.bytes(), std::nullopt);
            if (!read)
                throw std::runtime_error(
                    fmt::format("the document's writable model could not be read again: {}", read.error().message()));
            model_ = std::move(*read);
            // Read from the bytes of the open, which are the base's.
            if (base_bytes_ && base_bytes_->size() == view_bytes_.size()) start_base_record();
        }
    }
    return *model_;
}

std::vector<pdf_manip::attachments::AttachmentInfo> OpenDocument::attachments() const {
    if (!model_ && opened_facts_) return opened_facts_->attachments;
    return pdf_manip::attachments::list_attachments(model());
}

FormScriptCounts OpenDocument::form_script_counts() const {
    if (!model_ && opened_facts_) return opened_facts_->form_scripts;
    return script_consent::count_form_scripts(model());
}

Document& OpenDocument::model() { return const_cast<Document&>(std::as_const(*this).model()); }

std::expected<OpenDocument, std::string> OpenDocument::open_bytes_with_password(Bytes bytes,
                                                                                std::optional<std::string> password) {
    auto opened = open_bytes_checked(std::move(bytes), std::move(password), OpenLimits{});
    if (opened) return std::move(*opened);
    switch (opened.error().code) {
        case OpenErrorCode::EncryptedNeedsPassword:
            return std::unexpected(std::string(PASSWORD_REQUIRED_TEXT));
        case OpenErrorCode::WrongPassword:
            return std::unexpected(std::string(PASSWORD_INCORRECT_TEXT));
        default:
            return std::unexpected(std::move(opened.error().detail));
    }
}

std::uint64_t next_view_id() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

SharedEngine OpenDocument::make_render_doc(const SharedEngine& engine) {
    if (!engine || !pdf_engine::xfa::has_xfa(*engine)) return engine;
    auto flat = pdf_engine::xfa::flatten_cached(engine->bytes(), engine->password());
    if (!flat) return engine;
    auto opened = PdfDocument::open(std::move(*flat));
    if (!opened) return engine;
    return std::make_shared<const PdfDocument>(std::move(*opened));
}

void OpenDocument::invalidate_page_caches() { span_cache_.clear(); }

SpanAnswer SpanCache::find(std::uint32_t page) {
    auto it = index_.find(page);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
}

void SpanCache::emplace(std::uint32_t page, SpanAnswer answer) {
    if (!answer || answer->size() > budget_) return;
    if (auto it = index_.find(page); it != index_.end()) {
        bytes_ -= it->second->second->size();
        order_.erase(it->second);
        index_.erase(it);
    }
    bytes_ += answer->size();
    order_.emplace_back(page, std::move(answer));
    index_[page] = std::prev(order_.end());
    keep_recent(budget_);
}

void SpanCache::keep_recent(std::size_t bytes) {
    while (bytes_ > bytes && !order_.empty()) {
        bytes_ -= order_.front().second->size();
        index_.erase(order_.front().first);
        order_.pop_front();
    }
}

void SpanCache::clear() {
    order_.clear();
    index_.clear();
    bytes_ = 0;
}

namespace {

// The pages wholly inside a large buffer, handed back to the system just
// before the buffer is freed (they read as zeros when the heap hands them
// out again). The allocator writes its own records in the first bytes of a
// block it takes back, and after its end: the pages holding those stay.
void return_pages(const Bytes& bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    constexpr std::size_t LARGE = std::size_t{1} << 20;
    constexpr std::uintptr_t RECORDS = 64;
    if (bytes.capacity() < LARGE) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + RECORDS + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes.capacity()) & ~(page - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)bytes;
#endif
}

std::shared_ptr<Bytes> held(Bytes bytes) {
    return std::shared_ptr<Bytes>(new Bytes(std::move(bytes)), [](Bytes* held) {
        return_pages(*held);
        delete held;
    });
}

}  // namespace

ViewBytes::ViewBytes() : store_(held({})) {}

ViewBytes::ViewBytes(Bytes bytes) : store_(held(std::move(bytes))) {}

ViewBytes& ViewBytes::operator=(Bytes bytes) {
    store_ = held(std::move(bytes));
    return *this;
}

const Bytes& ViewBytes::bytes() const {
    static const Bytes none;
    return store_ ? *store_ : none;
}

void ViewBytes::append(std::span<const std::uint8_t> tail) {
    if (!store_) store_ = held({});
    Bytes& bytes = *store_;
    if (bytes.capacity() - bytes.size() >= tail.size()) {
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return;
    }
    const std::size_t needed = bytes.size() + tail.size();
    Bytes room;
    room.reserve(needed + std::max<std::size_t>(needed / 6, 64 * 1024));
    auto grown = held(std::move(room));
    grown->insert(grown->end(), bytes.begin(), bytes.end());
    grown->insert(grown->end(), tail.begin(), tail.end());
    store_ = std::move(grown);
}

std::expected<void, std::string> OpenDocument::rebuild_views() {
    invalidate_page_caches();
    Bytes bytes;
    // Room for the document as the view holds it now and for the updates
    // the next edits append, as ViewBytes::append leaves when it grows: the
    // writing then never moves the bytes, nor does the first append. Room
    // not written to stays address space only.
    const std::size_t now = view_bytes_.size();
    bytes.reserve(now + std::max<std::size_t>(now / 6, 64 * 1024));
    folivane_objkit::writer::VecSink sink(bytes);
    if (auto saved = model().save_internal(sink); !saved)
        return std::unexpected(fmt::format("Failed to serialize document: {}", saved.error().message));
    ViewBytes fresh(std::move(bytes));
    auto engine = PdfDocument::open(fresh.share());
    if (!engine) return std::unexpected(fmt::format("Failed to re-parse after mutation: {}", engine.error().message()));
    engine_ = std::make_shared<const PdfDocument>(std::move(*engine));
    view_id_ = next_view_id();
    render_doc_ = make_render_doc(engine_);
    view_bytes_ = std::move(fresh);
    view_full_size_ = view_bytes_.size();
    view_patches_ = 0;
    view_patch_limit_ = MAX_VIEW_PATCHES_ON_REWRITE;
    ++views_generation_;
    return {};
}

std::expected<void, std::string> OpenDocument::sync_after_patch(const Document& before) {
    return sync_with_update(before, [&] { return Document::incremental_tail(view_bytes_.bytes(), before, model()); });
}

std::expected<void, std::string> OpenDocument::sync_after_changes(const DocSnapshot& changes) {
    if (!changes.sparse) return sync_after_patch(changes.document);
    return sync_with_update(
        changes.document,
        [&] {
            return Document::incremental_changes_tail(view_bytes_.bytes(), changes.document, changes.changed,
                                                      changes.added, model());
        },
        &changes);
}

namespace {

// The key of a font's reference in the record of adopted fonts.
std::uint64_t font_key(const pdf_syntax::object::ref::ObjRef& ref) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ref.obj_number)) << 32) |
           static_cast<std::uint32_t>(ref.gen_number);
}

// The fonts of `earlier` that `later` (the same document with the recorded
// changes appended) may take over: those whose dictionary and every object
// it leads to, followed through references, the changes did not touch. A
// walk that meets an object the model lacks, or more objects than a font
// has, keeps the font out. `known` holds the objects each font `earlier`
// took over leads to (empty when it is not that view's record): a font
// whose objects the changes all left alone is the same font again, found
// without the walk (its record moves on from `known` to `reached`).
// `reached` is given the objects of every font kept.
std::vector<pdf_syntax::object::ref::ObjRef> unchanged_fonts(
    const PdfDocument& earlier, const Document& model, const DocSnapshot& changes,
    std::unordered_map<std::uint64_t, std::vector<ObjectId>>& known,
    std::unordered_map<std::uint64_t, std::vector<ObjectId>>& reached) {
    std::vector<pdf_syntax::object::ref::ObjRef> kept;
    const std::vector<pdf_syntax::object::ref::ObjRef> loaded = earlier.loaded_font_refs();
    if (loaded.empty()) return kept;
    // By number: an object freed and made again under another generation
    // counts as touched too.
    absl::flat_hash_set<std::uint32_t> touched;
    for (const auto& [id, value] : changes.changed) touched.insert(id.number);
    for (const ObjectId id : changes.added) touched.insert(id.number);
    constexpr std::size_t MAX_FONT_OBJECTS = 512;
    absl::flat_hash_set<ObjectId> seen;
    std::vector<ObjectId> work;
    std::vector<const folivane_objkit::object::Object*> values;
    for (const auto& ref : loaded) {
        if (ref.obj_number < 0 || ref.gen_number < 0 || ref.gen_number > 65535) continue;
        // The walk reads nothing but the objects it reaches: with none of
        // them changed, it would reach the same ones and keep the font.
        // Every record holds the font's own object; one moved on is empty.
        if (auto found = known.find(font_key(ref)); found != known.end() && !found->second.empty()) {
            const bool untouched = std::none_of(found->second.begin(), found->second.end(),
                                                [&](ObjectId id) { return touched.contains(id.number); });
            if (untouched) {
                kept.push_back(ref);
                reached.emplace(found->first, std::move(found->second));
                continue;
            }
        }
        seen.clear();
        work.assign(1,
                    ObjectId{static_cast<std::uint32_t>(ref.obj_number), static_cast<std::uint16_t>(ref.gen_number)});
        bool same = true;
        while (same && !work.empty()) {
            const ObjectId id = work.back();
            work.pop_back();
            if (!seen.insert(id).second) continue;
            auto it = model.objects.find(id);
            if (touched.contains(id.number) || it == model.objects.end() || seen.size() > MAX_FONT_OBJECTS) {
                same = false;
                break;
            }
            values.assign(1, &it->second);
            while (!values.empty()) {
                const folivane_objkit::object::Object* value = values.back();
                values.pop_back();
                if (const ObjectId* target = value->if_reference()) {
                    work.push_back(*target);
                } else if (const auto* items = value->if_array()) {
                    for (const auto& item : *items) values.push_back(&item);
                } else if (const auto* dict = value->if_dict()) {
                    for (const auto& entry : *dict) values.push_back(&entry.value);
                } else if (const auto* stream = value->if_stream()) {
                    for (const auto& entry : stream->dict) values.push_back(&entry.value);
                }
            }
        }
        if (!same) continue;
        kept.push_back(ref);
        reached.emplace(font_key(ref), std::vector<ObjectId>(seen.begin(), seen.end()));
    }
    return kept;
}

}  // namespace

template <class MakeUpdate>
std::expected<void, std::string> OpenDocument::sync_with_update(const Document& before, MakeUpdate&& make_update,
                                                                const DocSnapshot* changes) {
    const std::size_t full = view_full_size_ ? view_full_size_ : view_bytes_.size();
    const bool patchable = !view_bytes_.empty() && !model().encryption_state && !before.encryption_state &&
                           view_patches_ < view_patch_limit_ &&
                           view_bytes_.size() - std::min(view_bytes_.size(), full) <= full / 2;
    if (!patchable) return sync_after_mutation();
    auto tail = make_update();
    if (!tail) return sync_after_mutation();
    const std::size_t unpatched = view_bytes_.size();
    view_bytes_.append(*tail);
    std::optional<PdfDocument> opened;
    // A view the engine had to repair is slower to read than a whole one.
    // The bytes are the view's with the update appended: the view's
    // cross-reference entries stand for everything below the update.
    if (auto engine =
            engine_ ? PdfDocument::open_after(view_bytes_.share(), *engine_) : PdfDocument::open(view_bytes_.share());
        engine && !engine->pdf().xref_rebuilt())
        opened.emplace(std::move(*engine));
    if (!opened) {
        view_bytes_.truncate(unpatched);
        return sync_after_mutation();
    }
    // The fonts the update left alone need not be loaded again by the page
    // runs of the new view.
    AdoptedFonts adopted;
    if (changes && engine_ && !engine_->pdf().xref_rebuilt()) {
        std::unordered_map<std::uint64_t, std::vector<ObjectId>> none;
        auto& known = adopted_fonts_.view == view_id_ ? adopted_fonts_.reached : none;
        opened->adopt_fonts(*engine_, unchanged_fonts(*engine_, model(), *changes, known, adopted.reached));
    }
    invalidate_page_caches();
    engine_ = std::make_shared<const PdfDocument>(std::move(*opened));
    view_id_ = next_view_id();
    adopted.view = view_id_;
    adopted_fonts_ = std::move(adopted);
    render_doc_ = make_render_doc(engine_);
    view_full_size_ = full;
    ++view_patches_;
    ++views_generation_;
    ++revision_counter_;
    revision_ = revision_counter_;
    modified_ = true;
    ++views_generation_;
    return {};
}

std::expected<void, std::string> OpenDocument::sync_after_mutation() {
    if (auto rebuilt = rebuild_views(); !rebuilt) return rebuilt;
    ++revision_counter_;
    revision_ = revision_counter_;
    modified_ = true;
    ++views_generation_;
    return {};
}

DocSnapshot OpenDocument::capture_snapshot() const {
    DocSnapshot snapshot{model().clone(), base_bytes_, revision_, access_, needs_full_rewrite_, false, {}, {}};
    return snapshot;
}

namespace {

// Puts a sparse snapshot's objects and other fields in place and leaves in
// it what they replaced: applied again, it goes back.
void swap_sparse(Document& model, DocSnapshot& snapshot) {
    std::vector<std::pair<ObjectId, folivane_objkit::object::Object>> changed;
    std::vector<ObjectId> added;
    for (auto& [id, value] : snapshot.changed) {
        auto it = model.objects.find(id);
        if (it == model.objects.end()) {
            added.push_back(id);
            model.objects.emplace(id, std::move(value));
        } else {
            changed.emplace_back(id, std::move(it->second));
            it->second = std::move(value);
        }
    }
    for (const ObjectId id : snapshot.added) {
        auto it = model.objects.find(id);
        if (it == model.objects.end()) continue;
        changed.emplace_back(id, std::move(it->second));
        model.objects.erase(it);
    }
    snapshot.changed = std::move(changed);
    snapshot.added = std::move(added);
    // The fields beside the objects trade places whole.
    snapshot.document.objects.swap(model.objects);
    std::swap(model, snapshot.document);
    if (!snapshot.holds_reference_table)
        std::swap(model.reference_table.entries, snapshot.document.reference_table.entries);
}

}  // namespace

DocSnapshot OpenDocument::sparse_snapshot(DocSnapshot full) const {
    if (full.sparse) return full;
    auto& old = full.document.objects;
    const auto& now = model().objects;
    full.changed.clear();
    full.added.clear();
    auto a = old.begin();
    auto b = now.begin();
    while (a != old.end() || b != now.end()) {
        if (b == now.end() || (a != old.end() && a->first < b->first)) {
            full.changed.emplace_back(a->first, std::move(a->second));
            ++a;
        } else if (a == old.end() || b->first < a->first) {
            full.added.push_back(b->first);
            ++b;
        } else {
            if (!(a->second == b->second)) full.changed.emplace_back(a->first, std::move(a->second));
            ++a;
            ++b;
        }
    }
    old.clear();
    full.sparse = true;
    return full;
}

DocSnapshot OpenDocument::begin_journaled_snapshot() {
    // The model's fields but its objects and cross-reference entries.
    Document& now = model();
    auto entries = std::move(now.reference_table.entries);
    now.reference_table.entries.clear();
    DocSnapshot snapshot{now.clone_objects({}), base_bytes_, revision_, access_, needs_full_rewrite_, true, {}, {}};
    now.reference_table.entries = std::move(entries);
    snapshot.holds_reference_table = false;
    now.objects.start_journal();
    return snapshot;
}

DocSnapshot OpenDocument::journaled_snapshot(DocSnapshot started) {
    auto journal = model().objects.take_journal();
    started.changed.clear();
    started.added.clear();
    if (!journal) return started;
    // The journal holds every object reached for writing; those that came
    // out as they were are left out, as the comparison would leave them.
    const auto& now = model().objects;
    for (auto& [id, before] : journal->before) {
        auto it = now.find(id);
        if (!before) {
            if (it != now.end()) started.added.push_back(id);
        } else if (it == now.end() || !(it->second == *before)) {
            started.changed.emplace_back(id, std::move(*before));
        }
    }
    return started;
}

namespace {

// The bytes an object holds, about: its data and a few bytes per entry.
std::uint64_t open_document_object_weight(const folivane_objkit::object::Object& value, int depth);

std::uint64_t open_document_dict_weight(const folivane_objkit::object::Dictionary& dict, int depth) {
    std::uint64_t sum = 16;
    for (const auto& entry : dict) sum += 16 + entry.key.size() + open_document_object_weight(entry.value, depth + 1);
    return sum;
}

std::uint64_t open_document_object_weight(const folivane_objkit::object::Object& value, int depth) {
    constexpr std::uint64_t ENTRY = 16;
    if (depth > 64) return ENTRY;
    if (const auto* s = value.if_stream()) return ENTRY + s->content.size() + open_document_dict_weight(s->dict, depth);
    if (const auto* d = value.if_dict()) return open_document_dict_weight(*d, depth);
    if (const auto* a = value.if_array()) {
        std::uint64_t sum = ENTRY;
        for (const auto& entry : *a) sum += open_document_object_weight(entry, depth + 1);
        return sum;
    }
    if (const auto* str = value.if_string()) return ENTRY + str->bytes.size();
    return ENTRY;
}

}  // namespace

std::uint64_t OpenDocument::sparse_cost(const DocSnapshot& snapshot) {
    std::uint64_t sum = snapshot.base_bytes ? snapshot.base_bytes->size() : 0;
    sum += 16 * (snapshot.added.size() + snapshot.document.reference_table.entries.size());
    for (const auto& [id, value] : snapshot.changed) sum += 16 + open_document_object_weight(value, 0);
    return sum;
}

std::uint64_t OpenDocument::snapshot_cost() const {
    return view_bytes_.size() + (base_bytes_ ? base_bytes_->size() : 0);
}

history::HistoryState OpenDocument::history_state() const { return history_.state(modified_); }

std::expected<bool, std::string> OpenDocument::undo() {
    return history_.undo([this](DocSnapshot&& snapshot) { return restore(std::move(snapshot)); });
}

std::expected<bool, std::string> OpenDocument::redo() {
    return history_.redo([this](DocSnapshot&& snapshot) { return restore(std::move(snapshot)); });
}

std::expected<DocSnapshot, std::string> OpenDocument::restore(DocSnapshot snapshot) {
    const bool sparse = snapshot.sparse;
    DocSnapshot replaced =
        sparse ? DocSnapshot{Document(), base_bytes_, revision_, access_, needs_full_rewrite_, true, {}, {}}
               : capture_snapshot();
    invalidate_page_caches();
    access_ = snapshot.access;
    revision_ = snapshot.revision;
    needs_full_rewrite_ = snapshot.needs_full_rewrite;
    // Kept base bytes may be newer than the snapshot's (an incremental save
    // since): the next update must build on the file as it is now.
    if (!base_bytes_ && snapshot.base_bytes) {
        base_bytes_ = std::move(snapshot.base_bytes);
        base_record_ = 0;
    }
    if (sparse) {
        swap_sparse(model(), snapshot);
        replaced.document = std::move(snapshot.document);
        replaced.holds_reference_table = snapshot.holds_reference_table;
        replaced.changed = std::move(snapshot.changed);
        replaced.added = std::move(snapshot.added);
    } else {
        model_ = std::move(snapshot.document);
    }

    auto rebuilt = rebuild_views();
    if (!rebuilt) {
        if (sparse)
            swap_sparse(model(), replaced);
        else
            model_ = replaced.document.clone();
        access_ = replaced.access;
        revision_ = replaced.revision;
        needs_full_rewrite_ = replaced.needs_full_rewrite;
        if (auto again = rebuild_views(); !again) {
            folivane_support::log::warn("folivane_lib::pdf_session", "views not rebuilt after a failed restore: {}",
                                        again.error());
            return std::unexpected(std::move(again.error()));
        }
        return std::unexpected(std::move(rebuilt.error()));
    }
    modified_ = !saved_revision_ || *saved_revision_ != revision_;
    return replaced;
}

void OpenDocument::put_back_model(DocSnapshot snapshot) {
    if (snapshot.sparse) {
        swap_sparse(model(), snapshot);
    } else {
        model_ = std::move(snapshot.document);
    }
    access_ = snapshot.access;
    needs_full_rewrite_ = snapshot.needs_full_rewrite;
    if (snapshot.base_bytes != base_bytes_) base_record_ = 0;
    base_bytes_ = std::move(snapshot.base_bytes);
}

}  // namespace folivane_lib::pdf_session
