// The reader: turns the bytes of a whole PDF file into a writable document.
//
// It finds the header and the last cross-reference section, follows the
// chain of earlier sections (the newest revision's entries win), rebuilds
// the table by scanning for object headers when the file's end cannot be
// read, and then parses every object on the data-parallel pool, expanding
// object streams as it goes. The result does not depend on thread timing:
// everything the workers produce is merged in a fixed order.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/error.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/object_stream.hpp"
#include "folivane_objkit/parser.hpp"
#include "folivane_objkit/xref.hpp"

namespace pdf_syntax::xref {
struct TrailerData;
}

namespace folivane_objkit::reader {

using load_options::LoadOptions;

// One possible location of an object found by the repair scan.
struct Candidate {
    std::uint32_t offset = 0;  // first digit of the object number
    std::uint16_t generation = 0;
    bool in_stream_data = false;  // the header lies inside the data of a stream

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The state of one load. Made per load and used once.
class Reader final : public parser::ObjectSource {
public:
    Reader(std::span<const std::uint8_t> buffer, LoadOptions options);
    // Wipes the password it was given.
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads the file into a document. Call once.
    std::expected<document::Document, Error> read(const LoadOptions::ObjectFilter& filter);

    // The first steps of read() alone: the header, the binary mark, the
    // chain of cross-reference sections and the trailer, into `document`'s
    // fields, without an object. For a caller that then reads only the
    // objects it needs through get_object. A file whose own table cannot be
    // used as it is (read() would scan the file for its objects) is refused
    // with what reading the table failed with; so is an encrypted one. Call
    // once, instead of read().
    std::expected<void, Error> read_head();

    // Repairs the table from a scan of the buffer (the read side's scan):
    // one location per number, the members of object streams, and the
    // trailer the scan chose. None when no header is found.
    std::optional<std::pair<xref::Xref, object::Dictionary>> rebuild_xref();

    // Parses every in-use object of the document's table on the pool and
    // expands object streams. Never fails: what cannot be read is logged and
    // left out.
    void load_objects_raw(const LoadOptions::ObjectFilter& filter);

    // After a load through the file's own table: in-use entries whose
    // object was not found at its offset take the location a scan of the
    // file finds for them, and the objects are loaded again. Files whose
    // offsets are merely shifted keep every object.
    void relocate_missing_objects(const LoadOptions::ObjectFilter& filter);

    // After a rebuild: a document whose catalog or page tree was lost (a
    // file cut short) gets a new page tree over the page objects it still
    // holds, and a catalog when it has none, as the read side finds those
    // pages. False when there is no catalog and no page to make one for.
    bool restore_page_tree();

    // An object numbered 0 (which no cross-reference section can list) is
    // given a free number, and the references to it follow.
    void renumber_object_zero();
    // When the trailer's /Root leads to no page, the catalog of the
    // document that does (the last one in the file) takes its place. False
    // when none does.
    bool settle_catalog();

    // Authenticates, then loads and decrypts a document whose trailer has
    // /Encrypt. A missing password that is needed fails with
    // PasswordRequired, a wrong one with InvalidPassword.
    std::expected<void, Error> load_encrypted_document(const LoadOptions::ObjectFilter& filter);

    // The object lookup of the grammar (indirect stream lengths). Safe to
    // call from many threads at once.
    std::expected<object::Object, Error> get_object(object::ObjectId id,
                                                    parser::ResolvingIds& resolving) const override;
    std::optional<std::size_t> max_decompressed_size() const override { return options.max_decompressed_size; }
    void note_damaged_object() const override { streams_repaired_.store(true, std::memory_order_relaxed); }

    // One indirect object at the start of `bytes`; stream positions stay
    // relative to `bytes`.
    std::expected<std::pair<object::ObjectId, object::Object>, Error> parse_raw_object(
        std::span<const std::uint8_t> bytes) const;

    std::span<const std::uint8_t> buffer;
    document::Document document;
    std::optional<encryption::EncryptionState> encryption_state;
    std::optional<std::string> password;
    LoadOptions options;

private:
    // Steps 1 to 10 of read(): whether the table is the file's own (not
    // rebuilt from a scan), and what reading the file's own failed with.
    // Without `rebuild` a table that cannot be used is refused instead.
    struct SectionsRead {
        bool from_file = false;
        std::optional<Error> failure;
    };
    std::expected<SectionsRead, Error> read_sections(bool rebuild);

    // The trailer the repair scan chose, read with this grammar.
    std::optional<object::Dictionary> repaired_trailer(const pdf_syntax::xref::TrailerData& found) const;
    // The last dictionary with /Root that follows a "trailer" keyword.
    std::optional<object::Dictionary> last_trailer_keyword_dictionary() const;

    // What the load mended, for the document's record of it (Repairs).
    bool structure_repaired_ = false;
    mutable std::atomic<bool> streams_repaired_{false};

    // Numbers whose newest cross-reference entry is free: deleted objects,
    // which an older object stream may still hold.
    absl::flat_hash_set<std::uint32_t> freed_numbers_;
    using SharedObjectStream = std::shared_ptr<const object_stream::ObjectStream>;

    // Decrypts one object read from the file; a failure is logged and the
    // object must then be left out.
    bool decrypt_loaded(object::ObjectId id, object::Object& value) const;

    std::expected<SharedObjectStream, Error> container(std::uint32_t number, parser::ResolvingIds& resolving) const;
    std::expected<SharedObjectStream, Error> read_container(std::uint32_t number,
                                                            parser::ResolvingIds& resolving) const;

    // Object streams opened by get_object, kept so that many lengths stored
    // in one object stream decode it once.
    mutable std::mutex containers_mutex_;
    mutable absl::flat_hash_map<std::uint32_t, std::expected<SharedObjectStream, Error>> containers_;
};

// Copies up to `into.size()` bytes of the file from `offset` into `into` and
// answers how many it copied (fewer at the end of the file, or on a failure).
// For a caller that has the file open beside the bytes it hands in (a
// mapping): a check of many scattered bytes then reads them without making
// the pages they lie on part of the process.
using BytesAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The newest revision of a file as far as an update of a few objects needs
// it: the header's version, the trailer and the merged cross-reference table
// read as a full load reads them, and the objects read one at a time when
// asked for. What the update writes is only what the edit touched, so the
// rest of the file is never parsed. Refused (see Reader::read_head) where a
// full load would repair or decrypt: such a file's update needs the model.
// The bytes must outlive the head.
class RevisionHead {
public:
    static std::expected<RevisionHead, Error> read(std::span<const std::uint8_t> bytes, LoadOptions options = {});
    // The head would read freed memory once the temporary is gone.
    static std::expected<RevisionHead, Error> read(object::Bytes&& bytes, LoadOptions options = {}) = delete;

    // The fields beside the objects as a full load sets them; of the objects
    // only those fetched (and whatever an edit put there since).
    document::Document& document() { return reader_->document; }
    const document::Document& document() const { return reader_->document; }

    // The object under `id`, read from the file into document() on first
    // use (fetch before a journal is opened on the objects: a read is no
    // change). A number the table lists as free or not at all is an error.
    std::expected<object::Object*, Error> fetch(object::ObjectId id);
    // The dictionary a value leads to (a reference is fetched), or none.
    object::Dictionary* fetch_dictionary(const object::Object* value);
    // Whether the trailer's /Root leads to a page through the first kid of
    // every node: a full load that found none would look for another catalog
    // or rebuild the file, so an update built on this head would differ.
    bool leads_to_a_page();
    // Whether a full load would take the file's table as it lies: every
    // entry that places an object in the file finds an object's "N G obj"
    // there (or is 0), every object stream's member a container the table
    // lists so, and no object is numbered 0. Reads the bytes at each offset,
    // no object. (Pages given inside /Kids, which a full load makes objects
    // of their own, are left to the readers: an update beside them reads as
    // the file did, and walking every page would read most of the file.)
    // With `read_at` the headers are read through it (each offset's first
    // bytes), the same answer without the bytes of every offset mapped in.
    bool needs_no_repair(const BytesAt& read_at = {});
    // The bytes to append to the file for an edit of document(): the fields
    // the update is built over are taken before `edit` runs (as a fresh read
    // of the file gives them), and the objects it changes are recorded while
    // it runs, so fetch those first (a read is no change). None when the
    // edit answers false or the update cannot be written.
    std::optional<object::Bytes> update_tail(const std::function<bool(document::Document&)>& edit);

private:
    explicit RevisionHead(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
    std::unique_ptr<Reader> reader_;
};

}  // namespace folivane_objkit::reader
