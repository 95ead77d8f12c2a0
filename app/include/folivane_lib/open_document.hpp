// The application's one open PDF: the writable model every edit works on,
// paired with read-only engine views parsed from the same bytes, its undo
// history, revision bookkeeping, saving (full rewrite or, for signed files,
// an incremental update), document information and encryption.
//
// An OpenDocument has no lock of its own; it is used under the application
// state's document lock, one command at a time. The engine and render views
// are shared handles: renderers take a reference under the lock and render
// outside it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folivane_lib/disk_stamp.hpp"
#include "folivane_lib/doc_snapshot.hpp"
#include "folivane_lib/document_access.hpp"
#include "folivane_lib/history.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_lib/open_error.hpp"
#include "folivane_lib/save_error.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_sign/sign.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/text_info.hpp"
#include "pdf_manip/attachments.hpp"
#include "pdf_syntax/bytes.hpp"

namespace pdf_redact::font_resubset {
struct PageCodes;
}

namespace pdf_xfa::session {
class XfaSession;  // pdf_xfa/session.hpp
}

namespace folivane_lib::commands {
struct TextBlockDto;  // commands/answer_records.hpp
}

namespace folivane_lib::pdf_session {

using Bytes = std::vector<std::uint8_t>;
using SharedEngine = std::shared_ptr<const pdf_engine::document::PdfDocument>;
using folivane_objkit::object::ObjectId;

// The bytes the engine views were opened from, held once and shared with
// them. An incremental update of the view is appended in place when the
// buffer has room: a view made earlier reads only its own bytes, which never
// move, so a renderer still holding it is not disturbed. Only when the room
// runs out are the bytes copied, into a buffer with room for more updates.
//
// A buffer of a megabyte or more hands its pages back to the system when the
// last view reading it lets it go: every whole rewrite of the view and every
// copy for room leaves the old buffer behind, and a heap that keeps what is
// freed (the command-line tool's) would otherwise hold each of them.
class ViewBytes {
public:
    ViewBytes();
    explicit ViewBytes(Bytes bytes);
    ViewBytes& operator=(Bytes bytes);

    // (A moved-from value reads as empty.)
    const Bytes& bytes() const;
    std::size_t size() const { return bytes().size(); }
    bool empty() const { return bytes().empty(); }
    // The bytes as they are now, kept alive by the result.
    pdf_syntax::SharedBytes share() const {
        const Bytes& now = bytes();
        return pdf_syntax::SharedBytes(store_, std::span<const std::uint8_t>(now.data(), now.size()));
    }
    // Appends `tail`. Room for a sixth more is made when the buffer must be
    // copied, so that the next updates fit.
    void append(std::span<const std::uint8_t> tail);
    // Drops what was appended after the first `size` bytes; no view made
    // since the append may be alive.
    void truncate(std::size_t size) {
        if (store_ && size < store_->size()) store_->resize(size);
    }

private:
    std::shared_ptr<Bytes> store_;
};

// The limits a caller passes when opening.
struct OpenLimits {
    std::uint64_t max_bytes = open_error::MAX_OPEN_BYTES;
    std::uint64_t max_pages = open_error::MAX_OPEN_PAGES;
    // Keeps the writable model the open reads instead of letting it go: for
    // a caller that runs commands on the document at once and then closes
    // it (the command-line tool), where letting it go means reading every
    // object a second time for the first command that needs them.
    bool keep_model = false;
};

// The writable model's limits on the document and on each decoded stream.
inline constexpr std::size_t EDIT_LOAD_LIMIT = 268'435'456;

inline constexpr std::string_view PASSWORD_REQUIRED_TEXT = "password-required: this PDF is protected with a password.";
inline constexpr std::string_view PASSWORD_INCORRECT_TEXT = "password-incorrect: that password does not open this PDF.";
inline constexpr std::string_view XFA_NOTICE =
    "XFA document: all pages are shown read-only. Convert to a standard PDF to edit and search.";

// {"encrypted":…,"owner":…,…,"read_only":…} in field order.
nlohmann::ordered_json to_json(const DocumentAccess& access);

// The access of a document without encryption: everything allowed.
DocumentAccess full_access();

struct PageInfo {
    std::uint32_t index = 0;
    double width_pt = 0;
    double height_pt = 0;
    friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// What scripts and actions a document carries.
struct ActiveContentInfo {
    bool has_active_content = false;
    bool has_javascript = false;
    bool has_open_action = false;
    bool has_additional_actions = false;
    bool has_launch_actions = false;
    bool has_submit_form = false;
    bool has_uri_actions = false;
    bool has_xfa = false;
    // Kind names in the order first found, each once.
    std::vector<std::string> flags;

    // Sets has_active_content and appends the kind unless already listed.
    void mark(std::string_view kind);
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const ActiveContentInfo&, const ActiveContentInfo&) = default;
};

struct DocumentInfo {
    std::uint32_t page_count = 0;
    std::vector<PageInfo> pages;
    std::optional<std::string> title;
    std::optional<std::string> author;
    // "acro_form" or "none".
    std::string form_type = "none";
    bool xfa_detected = false;
    std::optional<std::string> xfa_notice;
    ActiveContentInfo active_content;
    DocumentAccess access;
    // A signer's signature is on the document: changes are appended after
    // it, and the front end says so before the first one.
    bool is_signed = false;
    // On a signed document certified by /Perms /DocMDP: the /P of that
    // certification (1 no changes, 2 form filling and signing, 3 those and
    // comments), so that the front end's question says when a change ends
    // it. Left out of the JSON when absent.
    std::optional<int> certification;
    // Usage rights (/Perms /UR3): dropped by the first change, which the
    // front end says before it is made.
    bool usage_rights = false;
    // Left out of the JSON when absent; the callers that know the tab set it.
    std::optional<std::uint64_t> session_id;
    // The open had to mend damage of the file, and a save writes it whole
    // (so does signing, once the user agreed); "repaired": true in the JSON,
    // left out otherwise.
    bool repaired = false;

    nlohmann::ordered_json to_json() const;
};

struct OutlineItemInfo {
    std::string title;
    std::uint32_t page_index = 0;
    std::vector<OutlineItemInfo> children;
    // Where the item's heading is: its distance in points from the top edge
    // of the page as shown (crop box, rotation); 0 for destinations that show
    // the whole page; none when the destination keeps the reader's current
    // position ("top": null in the answer).
    std::optional<double> top = 0.0;

    nlohmann::ordered_json to_json() const;
    friend bool operator==(const OutlineItemInfo&, const OutlineItemInfo&) = default;
};

struct LayerInfo {
    std::string id;
    std::string name;
    bool visible = true;
    bool locked = false;
    nlohmann::ordered_json to_json() const;
};

struct CompressResult {
    std::uint64_t objects_before = 0;
    std::uint64_t objects_after = 0;
    std::uint64_t streams_compressed = 0;
    std::uint64_t duplicates_merged = 0;
    std::uint64_t unused_removed = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    nlohmann::ordered_json to_json() const;
};

// The scripts a document's form carries: XFA scripts by language and the
// AcroForm fields' JavaScript actions.
struct FormScriptCounts {
    std::uint32_t javascript = 0;
    std::uint32_t formcalc = 0;
    std::uint32_t acroform = 0;
};

// One page's span records as `get_page_text_spans` answers them, written once
// per page and document state: a search, the scanned-page scan and the page
// on screen all read the same text.
using SpanAnswer = std::shared_ptr<const std::string>;

// The span answers of one document state, most recently used last, within a
// byte budget: a search through a document of thousands of pages reads every
// page once, and keeping every answer (a few hundred kilobytes each with
// their character boxes) would hold the whole document's text for good. The
// front end keeps the little it needs of each page itself, so this cache
// only spares the core a second extraction of the pages last asked for (the
// page on screen, the pages a query typed letter by letter reads again).
class SpanCache {
public:
    static constexpr std::size_t DEFAULT_BUDGET = std::size_t{16} << 20;
    // What stays once the commands rest: the last few pages asked for (the
    // page on screen and its neighbours), not the pages a search or a run of
    // page turns passed on the way.
    static constexpr std::size_t RESTING_BUDGET = std::size_t{1} << 20;
    explicit SpanCache(std::size_t budget = DEFAULT_BUDGET) : budget_(budget) {}

    // The page's answer, now the most recently used; none when not kept.
    SpanAnswer find(std::uint32_t page);
    // Keeps the answer, then drops the least recently used ones beyond the
    // budget (an answer larger than the whole budget is not kept).
    void emplace(std::uint32_t page, SpanAnswer answer);
    bool contains(std::uint32_t page) const { return index_.contains(page); }
    const SpanAnswer& at(std::uint32_t page) const { return index_.at(page)->second; }
    std::size_t size() const { return index_.size(); }
    std::size_t bytes() const { return bytes_; }
    void clear();
    // Drops the least recently used answers until at most `bytes` are kept.
    void keep_recent(std::size_t bytes);

private:
    std::list<std::pair<std::uint32_t, SpanAnswer>> order_;
    std::unordered_map<std::uint32_t, std::list<std::pair<std::uint32_t, SpanAnswer>>::iterator> index_;
    std::size_t bytes_ = 0;
    std::size_t budget_;
};

// The span records of a page for the front end, in block and span order,
// without spans that are empty or only white space. Reads only the engine's
// shared read-only handle, so it may run on any thread without the document
// lock.
std::expected<std::vector<pdf_engine::text_info::TextSpanInfo>, pdf_engine::EngineError> page_text_span_records(
    const pdf_engine::document::PdfDocument& engine, std::uint32_t page);
// The same made from the page's blocks, as the engine's extract_text_blocks
// gives them.
std::vector<pdf_engine::text_info::TextSpanInfo> span_records_of(const pdf_engine::document::PdfDocument& engine,
                                                                 std::uint32_t page,
                                                                 std::vector<pdf_engine::text::TextBlock> blocks);
// The trimmed texts of the records whose approximate glyph box (turned with
// the record's baseline) overlaps one of the areas (two opposite corners
// each, in page space), in record order.
std::vector<std::string> span_texts_in(std::span<const pdf_engine::text_info::TextSpanInfo> records,
                                       std::span<const std::array<float, 4>> areas);
// The words (runs of characters other than white space) of every page's text
// as the view reads it; a page whose text cannot be read counts none.
std::uint64_t word_count(const pdf_engine::document::PdfDocument& engine);

// What converting an XFA form would cost in text: the words of the pages as
// they are shown now and of the standard PDF the conversion would make.
struct XfaTextLoss {
    std::uint64_t shown_words = 0;
    std::uint64_t converted_words = 0;
};

// A view id no view of this process has had, starting at 1; the table
// export's command-line tool draws one for the document it reads.
std::uint64_t next_view_id();

class OpenDocument {
public:
    // ---- opening ---------------------------------------------------------
    // Reads the file within the limits and opens its bytes; the path's text
    // never appears in an error's detail ("<file>" stands for it).
    static std::expected<OpenDocument, open_error::OpenError> open_checked(const std::string& path,
                                                                           std::optional<std::string> password,
                                                                           OpenLimits limits = {});
    static std::expected<OpenDocument, open_error::OpenError> open_bytes_checked(Bytes bytes,
                                                                                 std::optional<std::string> password,
                                                                                 OpenLimits limits = {});
    // open_bytes_checked with the default limits; failures as one line
    // ("password-required: …", "password-incorrect: …" or the detail).
    static std::expected<OpenDocument, std::string> open_bytes_with_password(Bytes bytes,
                                                                             std::optional<std::string> password);

    OpenDocument(OpenDocument&&) noexcept = default;
    OpenDocument& operator=(OpenDocument&&) noexcept = default;

    // ---- views and revisions ----------------------------------------------
    // Serialises the writable model and parses it into fresh views; counts
    // no revision. On failure the old views stay.
    std::expected<void, std::string> rebuild_views();
    // rebuild_views, then one new revision (modified).
    std::expected<void, std::string> sync_after_mutation();
    // sync_after_mutation for an edit of a few objects: the objects that
    // differ from `before` (the model the current view was made from) are
    // appended to the view's bytes as one update section and only that is
    // parsed again, instead of the whole document. Falls back to the full
    // rebuild for an encrypted document, a view that has grown by half its
    // size or by 16 sections since its last full rebuild, or an update that
    // does not build or that the reader would have to repair.
    std::expected<void, std::string> sync_after_patch(const folivane_objkit::document::Document& before);
    // sync_after_patch for a change already recorded as a sparse undo
    // snapshot (sparse_snapshot, made against the model the view was made
    // from): its objects name what to append, so the two models are not
    // compared again.
    std::expected<void, std::string> sync_after_changes(const DocSnapshot& changes);
    // The view pages are drawn from: an XFA form's flattened copy when one
    // can be made, else the engine view itself.
    static SharedEngine make_render_doc(const SharedEngine& engine);
    void invalidate_page_caches();

    // ---- undo ---------------------------------------------------------------
    // The current state as an undo step would restore it.
    DocSnapshot capture_snapshot() const;
    // The byte cost an undo step taken now is recorded with.
    std::uint64_t snapshot_cost() const;
    history::HistoryState history_state() const;
    std::expected<bool, std::string> undo();
    std::expected<bool, std::string> redo();
    // The snapshot reduced to what differs from the document as it is now:
    // the objects changed or removed since it was taken and the ids added.
    // For an undo step of an edit that changes little of a large document.
    DocSnapshot sparse_snapshot(DocSnapshot full) const;
    // The start of an undo step that records its changes as they are made:
    // the model's fields beside its objects and the flags now, and a journal
    // opened on the objects; journaled_snapshot closes the journal into the
    // sparse snapshot. No copy of the objects is taken ahead.
    DocSnapshot begin_journaled_snapshot();
    DocSnapshot journaled_snapshot(DocSnapshot started);
    // What a sparse snapshot holds, in bytes (about): the budget's charge.
    static std::uint64_t sparse_cost(const DocSnapshot& snapshot);
    // Puts the snapshot in place and answers the state it replaced.
    std::expected<DocSnapshot, std::string> restore(DocSnapshot snapshot);
    // Puts back the snapshot's writable model and flags without touching the
    // views: for an edit that failed after changing the model but before
    // counting a revision, so the model matches the views again.
    void put_back_model(DocSnapshot snapshot);
    // After a refused edit that had counted a revision and was put back:
    // the revision and flags it found.
    void restore_after_refusal(std::uint64_t revision, bool modified, bool needs_full_rewrite);
    // The page order an area redaction left the document with, kept for the
    // next one while the views are the ones that redaction brought up to
    // date (the model changes only with its views); none after any other
    // change.
    const std::vector<folivane_objkit::object::ObjectId>* redacted_page_order() const;
    void keep_redacted_page_order(std::vector<folivane_objkit::object::ObjectId> pages);
    // The pages an area redaction changed: each full save writes the fonts
    // they use cut to what the document still shows, while the model keeps
    // them whole (an undo then finds every glyph its text needs).
    void note_redacted_pages(std::span<const folivane_objkit::object::ObjectId> pages) {
        redacted_pages_.insert(pages.begin(), pages.end());
    }
    // What a redacted page's new content shows in each font, read from the
    // operations the redaction wrote: the save's cut of the fonts takes it
    // instead of reading the page again, while the page still draws that
    // content.
    void note_page_codes(folivane_objkit::object::ObjectId page,
                         std::shared_ptr<const pdf_redact::font_resubset::PageCodes> codes) {
        if (codes) page_codes_.insert_or_assign(page, std::move(codes));
    }
    // Marks the document as differing from its saved state.
    void mark_modified() { modified_ = true; }
    // The document stands in for a file it was never saved to (a restored
    // recovery copy): no revision matches the disk, so it stays modified
    // through any undo or redo until it is saved.
    void forget_saved_revision() {
        saved_revision_.reset();
        modified_ = true;
    }

    // ---- XFA conversion -------------------------------------------------------
    // Replaces the XFA form by its static conversion, made from the writable
    // model as it is now (so the latest values are drawn); the undo history,
    // the saved marker, the change counter and the encryption (state, /ID and
    // access) carry over, and one revision is counted. Refusals: "This
    // document has no active XFA template to convert.", "Converting XFA to a
    // static PDF failed: {}", the opening's message; each leaves the
    // document as it was. When the converted pages would hold fewer words
    // than the pages shown now, nothing changes unless `accept_text_loss`:
    // the two counts are answered instead, for the user to decide.
    std::expected<std::optional<XfaTextLoss>, std::string> flatten_xfa(bool accept_text_loss = false);

    // ---- XFA session ------------------------------------------------------------
    // The XFA form as the user fills it: one session kept between commands
    // while only its own writes change the document, so that what its
    // scripts did in memory (a field hidden, rows added) stays in force for
    // the next write. Anything else that changes the document's views (an
    // edit, undo or redo, a conversion, a save that rewrites) or the consent
    // to its scripts drops it; the next XFA command opens the form again
    // from the model, which holds all the session wrote.
    // The kept session, or none.
    pdf_xfa::session::XfaSession* kept_xfa_session();
    // Keeps the session for the document as it is now (call after the
    // views show what the session wrote).
    void keep_xfa_session(std::shared_ptr<pdf_xfa::session::XfaSession> session);
    void drop_xfa_session() { kept_xfa_.session.reset(); }
    // The kept session handed over (none when none is kept); the document
    // keeps none afterwards.
    std::shared_ptr<pdf_xfa::session::XfaSession> take_kept_xfa_session();

    // ---- saving -------------------------------------------------------------
    std::expected<void, save_error::SaveError> save_to(const std::filesystem::path& path);
    // The full rewrite, keeping the document's encryption.
    std::expected<Bytes, save_error::SaveError> serialize_full();
    // The kept base bytes (there must be some) followed by the update of
    // what changed since: from the record of the objects edits reached when
    // it holds for these bytes, else by reading the whole base again and
    // comparing every object (`incremental_update`).
    std::expected<Bytes, save_error::SaveError> update_on_base() const;
    // Cuts the fonts of the redacted pages in `document` (the model or a
    // copy of it) to what it still shows; whether anything was cut.
    // `originals` receives what was replaced.
    bool cut_redacted_fonts(
        folivane_objkit::document::Document& document,
        std::vector<std::pair<folivane_objkit::object::ObjectId, folivane_objkit::object::Object>>* originals) const;
    // Saves a copy with the signature values removed over the path, and
    // carries on as that unsigned document.
    std::expected<void, save_error::SaveError> save_unsigned_copy(const std::filesystem::path& path);
    void prune_unreferenced_if_unsigned();
    // Writes a compressed copy; the open document is not changed (the caller
    // may adopt the returned model).
    std::expected<std::pair<folivane_objkit::document::Document, CompressResult>, save_error::SaveError> compress_to(
        const std::filesystem::path& path) const;
    std::expected<Bytes, save_error::SaveError> print_copy() const;
    // Signs the document as a save would write it now, by an incremental
    // update, with the PKCS#12 identity at `cert_path` (paths checked by the
    // caller); writes the signed file and carries on as it: views and model
    // reloaded, history cleared, saved. Failures leave the document as it was
    // ("Failed to read certificate file: {}", "Failed to load PKCS#12
    // certificate: {}", "Failed to sign PDF: {}", "Failed to write signed PDF:
    // {}", "Failed to reload signed PDF: {}", "Failed to re-parse signed PDF: {}").
    // A file whose load had to mend damage (folivane_sign::sign::
    // needs_repaired_copy) that would be signed as it lies in the file is
    // signed as its repaired copy, the full rewrite, with `repair` (the
    // user's consent) and refused without it, nothing written, with
    // folivane_sign::sign::DAMAGED_FILE_TEXT.
    std::expected<void, std::string> sign(const std::filesystem::path& cert_path, std::string_view password,
                                          std::string_view reason, const std::filesystem::path& output_path,
                                          bool repair = false);
    // Every signature with its verdict, judged on the bytes a save would
    // write now (so an edit not yet saved shows as a change after signing,
    // not as a broken signature), with the application's trust anchors or
    // the given ones.
    std::vector<SignatureVerifyResult> verify_signatures() const;
    std::vector<SignatureVerifyResult> verify_signatures(const folivane_sign::ValidationOptions& options) const;
    // Adds the signer of the signature in `field_name` to the user's trust
    // anchors, when its certificate's SHA-256 is still `fingerprint` (the
    // one the user was shown and agreed to); answers the file written.
    // Refusals: "There is no signature named {}.", "The signature's
    // certificate is not the one shown: check the signature again.", "This
    // signature carries no readable certificate.", "No folder for the trust
    // list.", or the file's failure.
    std::expected<std::filesystem::path, std::string> trust_signer(std::string_view field_name,
                                                                   std::string_view fingerprint) const;

    // ---- information --------------------------------------------------------
    DocumentInfo document_info() const;
    std::vector<OutlineItemInfo> outline() const;
    // The embedded files in the name tree's order.
    std::vector<pdf_manip::attachments::AttachmentInfo> attachments() const;
    FormScriptCounts form_script_counts() const;
    std::expected<void, std::string> set_document_info(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& author);
    std::expected<void, std::string> redact_metadata();
    const folivane_objkit::object::Dictionary* catalog() const;
    std::set<ObjectId> usage_rights_signature_ids() const;
    // Whether the catalog's /Perms grants usage rights (/UR3 or /UR): the
    // extended features a form's maker enabled for Adobe Reader. They are
    // not a signature: a change drops them (the full rewrite breaks their
    // byte range anyway), and the front end says so first.
    bool has_usage_rights() const;
    // Whether the document carries a signature of a signer (not only usage
    // rights): its saves append to the signed bytes.
    bool is_signed() const { return base_bytes_.has_value(); }

    // ---- text queries ---------------------------------------------------------
    // page_text_span_records of the document's engine handle.
    std::expected<std::vector<pdf_engine::text_info::TextSpanInfo>, pdf_engine::EngineError> extract_page_text_spans(
        std::uint32_t page) const;
    // span_texts_in of the page's span records.
    std::expected<std::vector<std::string>, pdf_engine::EngineError> span_texts_under(
        std::uint32_t page, std::span<const std::array<float, 4>> areas) const;
    // The pages (from 0) on which the query occurs.
    std::vector<std::uint32_t> search_text(std::string_view query) const;
    // The page's blocks as block assembly builds them, each with its kind
    // ("paragraph", "heading" or "other") and box; "Failed to segment page
    // {index}: {reason}".
    std::expected<std::vector<commands::TextBlockDto>, std::string> page_text_blocks(std::uint32_t page) const;

    // ---- encryption ---------------------------------------------------------
    // Writes a copy protected with AES-256 under the new passwords, granting
    // the permissions named ("print", "printHighQuality", "modify", "copy",
    // "annotate", "fillForms", "accessibility", "assemble"); none given
    // grants them all. An unknown name is refused before anything is written.
    std::expected<void, save_error::SaveError> encrypt(
        std::string_view user_password, std::string_view owner_password, const std::filesystem::path& path,
        const std::optional<std::vector<std::string>>& permissions = std::nullopt) const;
    // Removes the protection from the open document (a counted edit).
    std::expected<void, save_error::SaveError> decrypt(std::string_view password);

    // ---- state --------------------------------------------------------------
    // The writable model, read from the view's bytes on first use when the
    // open left it unread (see model_).
    const folivane_objkit::document::Document& document() const { return model(); }
    // For edits; each edit ends with sync_after_mutation.
    folivane_objkit::document::Document& document_mut() { return model(); }
    // Whether the writable model is held now (an opened document nobody has
    // edited or read the model of yet holds only its engine views).
    bool model_held() const { return model_.has_value(); }
    const SharedEngine& engine() const { return engine_; }
    const SharedEngine& render_doc() const { return render_doc_; }
    const Bytes& view_bytes() const { return view_bytes_.bytes(); }
    const std::optional<Bytes>& base_bytes() const { return base_bytes_; }
    const std::string& content_hash() const { return content_hash_; }
    std::optional<std::uint64_t> saved_revision() const { return saved_revision_; }
    std::uint64_t revision() const { return revision_; }
    std::uint64_t views_generation() const { return views_generation_; }
    bool modified() const { return modified_; }
    bool needs_full_rewrite() const { return needs_full_rewrite_; }
    // The password was taken off a document whose signed revision is
    // encrypted: no update on that revision can be in the clear, so it is
    // saved only as a copy without the signatures (the recovery copy is the
    // full rewrite).
    bool password_removed_from_signed() const { return base_bytes_ && base_key_ && !model().encryption_state; }
    void set_needs_full_rewrite(bool value) { needs_full_rewrite_ = value; }
    // The stamp of the file the document was read from or last saved to
    // (none for one opened from bytes): a save over that file checks it, so
    // another program's change to the file is not written over unasked.
    const std::optional<StampedFile>& disk_file() const { return disk_file_; }
    void set_disk_file(std::optional<StampedFile> file) { disk_file_ = std::move(file); }
    const DocumentAccess& access() const { return access_; }
    bool scripts_allowed() const { return scripts_allowed_; }
    void set_scripts_allowed(bool value) { scripts_allowed_ = value; }
    // The fields whose calculation script ran into its time limit: left out
    // of later recalculations until the user grants the scripts again.
    const std::set<std::string, std::less<>>& stopped_calculations() const { return stopped_calculations_; }
    std::set<std::string, std::less<>>& stopped_calculations() { return stopped_calculations_; }
    history::History<DocSnapshot>& history() { return history_; }
    const history::History<DocSnapshot>& history() const { return history_; }
    SpanCache& span_cache() { return span_cache_; }
    // What a background job proves the document unchanged by: the id of the
    // current engine view, drawn afresh for every view this process makes (an
    // address could be reused by the next document's view once this one is
    // gone), and the views generation.
    std::pair<std::uint64_t, std::uint64_t> fingerprint() const { return {view_id_, views_generation_}; }

private:
    OpenDocument() = default;
    // The view patched with the update `make_update` writes over the view's
    // bytes (`before` being the model the view was made from), or rebuilt
    // whole when a patch does not fit; one new revision either way. With the
    // record of what changed (`changes`), the patched view takes over the
    // fonts of the view before whose objects the update left alone.
    template <class MakeUpdate>
    std::expected<void, std::string> sync_with_update(const folivane_objkit::document::Document& before,
                                                      MakeUpdate&& make_update, const DocSnapshot* changes = nullptr);

    // The model, read again from the view's bytes when the open let it go;
    // reading it can throw (only when memory runs out: the same bytes were
    // read the same way at open), which fails the command and leaves the
    // document as it was.
    const folivane_objkit::document::Document& model() const;
    folivane_objkit::document::Document& model();
    // What the document's information and outline read from the model, kept
    // from the open while the model is not held.
    struct OpenedFacts {
        bool xfa_detected = false;
        std::string form_type;
        ActiveContentInfo active_content;
        std::vector<OutlineItemInfo> outline;
        std::vector<pdf_manip::attachments::AttachmentInfo> attachments;
        FormScriptCounts form_scripts;
        bool repaired = false;
    };
    void computed_live_facts(DocumentInfo& info) const;
    std::vector<OutlineItemInfo> live_outline() const;
    // Lets the model go after the open: a document that is only viewed never
    // needs it, and for a large file it is most of what the open holds (every
    // object, dictionaries and streams alike, as read from the object
    // streams). Its facts the viewer asks for are kept; the first edit or
    // other read of the model reads it again from the unchanged view bytes.
    void release_opened_model();
    // Starts the model's record of the objects edits reach, against the base
    // bytes as they are now (the model must be what they hold); none when
    // there are no base bytes or no model.
    void start_base_record() const;
    // The update over the base bytes built from that record: the objects it
    // names that differ from the base's (read from the base one by one),
    // without reading the whole base again. None when there is no record
    // for this base (lost, or never started), or the base needs a full read.
    std::optional<Bytes> recorded_update() const;
    // The validation results of verify_signatures, before they become records.
    std::vector<folivane_sign::ValidationResult> validation_results(
        const folivane_sign::ValidationOptions& options) const;
    // Drops every object nothing reachable refers to before a full rewrite.
    // The next undo and redo steps that keep only their changes are given
    // what they may still need of those objects: a state they put back can
    // refer to them again.
    void prune_keeping_steps();

    std::optional<std::uint64_t> saved_revision_;
    mutable std::optional<folivane_objkit::document::Document> model_;
    std::optional<OpenedFacts> opened_facts_;
    ViewBytes view_bytes_;
    // The view's size when it was last written whole: appended update
    // sections stop once they would make up half the view.
    std::size_t view_full_size_ = 0;
    // Update sections appended since then: the reader follows a chain of at
    // most 64 sections, and the opened file may bring some of its own. A
    // view we wrote whole has one, so more fit on it before the next
    // whole rewrite.
    static constexpr std::size_t MAX_VIEW_PATCHES = 16;
    static constexpr std::size_t MAX_VIEW_PATCHES_ON_REWRITE = 48;
    std::size_t view_patches_ = 0;
    std::size_t view_patch_limit_ = MAX_VIEW_PATCHES;
    history::History<DocSnapshot> history_{history::MAX_ENTRIES, history::MAX_BYTES};
    std::string content_hash_;
    std::optional<Bytes> base_bytes_;
    // The key the signed revision is encrypted with (its state as the open
    // or the signing decoded it): the save reads that revision again with it
    // and encrypts its update under it, so a file that opens only with its
    // user password is saved in place without the password being kept. Held
    // only here, in memory, and wiped with the document.
    std::shared_ptr<const folivane_objkit::encryption::EncryptionState> base_key_;
    // The tag of the model's record against base_bytes_ (0: none).
    mutable std::uint64_t base_record_ = 0;
    SharedEngine engine_;
    SharedEngine render_doc_;
    SpanCache span_cache_;
    std::uint64_t views_generation_ = 0;
    std::uint64_t view_id_ = 0;
    // The fonts the view `view` took over from the one before, each with the
    // objects its dictionary leads to: while an update touches none of
    // those, the font is still unchanged, and the next patch need not walk
    // its objects again to hand it on.
    struct AdoptedFonts {
        std::uint64_t view = 0;
        std::unordered_map<std::uint64_t, std::vector<folivane_objkit::object::ObjectId>> reached;
    };
    AdoptedFonts adopted_fonts_;
    // What keep_redacted_page_order was given, with the views' fingerprint
    // then.
    struct RedactedPageOrder {
        std::pair<std::uint64_t, std::uint64_t> views{0, 0};
        std::vector<folivane_objkit::object::ObjectId> pages;
    };
    RedactedPageOrder redacted_page_order_;
    std::set<folivane_objkit::object::ObjectId> redacted_pages_;
    std::map<folivane_objkit::object::ObjectId, std::shared_ptr<const pdf_redact::font_resubset::PageCodes>>
        page_codes_;
    // Whether the last full serialisation wrote those fonts cut.
    bool fonts_cut_in_file_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t revision_counter_ = 0;
    bool modified_ = false;
    bool needs_full_rewrite_ = false;
    std::optional<StampedFile> disk_file_;
    DocumentAccess access_;
    bool scripts_allowed_ = false;
    // The kept XFA session with the views generation and consent it was
    // kept at.
    struct KeptXfaSession {
        std::shared_ptr<pdf_xfa::session::XfaSession> session;
        std::uint64_t views_generation = 0;
        bool scripts_allowed = false;
    };
    KeptXfaSession kept_xfa_;
    std::set<std::string, std::less<>> stopped_calculations_;
};

// The usage rights live beside the signing, which drops them from a
// repaired copy it writes whole.
using folivane_sign::sign::drop_usage_rights;
using folivane_sign::sign::usage_rights_ids;
using folivane_sign::sign::USAGE_RIGHTS_KEYS;

// Whether the password is the document's owner password (checked on a
// scratch document; the document itself is not touched).
bool opened_as_owner(const folivane_objkit::document::Document& document, std::string_view password);

// The read side of bytes encrypted under a kept key (the signed revision's,
// or a file just signed under it), within the engine's default limits: the
// key stands in for the password, which is not kept. None when the state is
// not one the read side knows or the bytes do not read with it.
std::optional<pdf_syntax::pdf::Pdf> read_with_key(pdf_syntax::SharedBytes bytes,
                                                  const folivane_objkit::encryption::EncryptionState& key);

// The base bytes followed by one update section that holds the objects that
// differ from the base revision and frees the ones that are gone (the
// writable model's incremental save over the base re-read within the edit
// limits; an encrypted base with the password that opened it, or with the
// key an earlier read of it decoded).
std::expected<Bytes, save_error::SaveError> incremental_update(
    std::span<const std::uint8_t> base_bytes, const folivane_objkit::document::Document& document,
    std::optional<std::string> password = std::nullopt,
    std::shared_ptr<const folivane_objkit::encryption::EncryptionState> key = nullptr);

// Bytes of the file `base` was mapped from, read at an offset without the
// mapping (folivane_objkit::reader::BytesAt): the object headers the table
// points at are then checked without every page they lie on becoming part of
// the process. Empty: they are read from `base`.
using FileBytesAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The update that sets the title and author (those given) in the document
// information of `base`, as the bytes to append to it, built from the newest
// revision alone: its trailer and cross-reference sections, the object
// headers the table points at, the page-tree nodes and the information
// dictionary; nothing else of the file is read. None where the file must be
// read whole for it (encrypted, or a structure a full load would repair):
// the caller then edits the opened document instead.
std::optional<Bytes> document_info_tail(std::span<const std::uint8_t> base, const std::optional<std::string>& title,
                                        const std::optional<std::string>& author, const FileBytesAt& read_at = {});
// Whether `updated` (a base with that tail after it) reads back the same way
// with those values in its document information.
bool document_info_reads_back(std::span<const std::uint8_t> updated, const std::optional<std::string>& title,
                              const std::optional<std::string>& author);

// Switches every string inside the object to the hexadecimal written form
// (references are not followed).
void hex_encode_strings(folivane_objkit::object::Object& object);

// Writes an export package: empty bytes refused, atomic replace, size read back.
std::expected<void, save_error::SaveError> write_export_bytes(std::span<const std::uint8_t> bytes,
                                                              const std::filesystem::path& path, std::string_view kind,
                                                              std::string_view hint);

// Four numbers of an array (references followed), or none.
std::optional<std::array<float, 4>> numbers4(const folivane_objkit::document::Document& document,
                                             const folivane_objkit::object::Object* object);

// A text as a PDF text string: PDFDocEncoding when every character has a
// code there that ISO 8859-1 gives the same meaning (and the bytes cannot be
// mistaken for UTF-8), UTF-16BE with its byte-order mark otherwise.
folivane_objkit::object::Object pdf_text_string(std::string_view utf8);

// Lower-case hexadecimal SHA-256.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace folivane_lib::pdf_session
