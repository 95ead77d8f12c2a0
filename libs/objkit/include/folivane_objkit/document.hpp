// The writable, in-memory PDF document.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "folivane_objkit/destinations.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/error.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/outlines.hpp"
#include "folivane_objkit/toc.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_objkit/xref.hpp"

namespace folivane_objkit::document {

using object::Object;
using object::ObjectId;

class Document;

// What a journal kept of the objects before their first change: each id
// reached for writing, with its value then (none when it was absent).
struct ObjectJournal {
    std::map<ObjectId, std::optional<Object>> before;
};

// The document's object map. It reads as a std::map; while a journal is
// open, every way of reaching an object for writing (the non-const lookups,
// insertions, erasures, mutable iteration) first keeps the object's value in
// the journal, so an edit learns what it changed without a copy of the whole
// map taken ahead or a comparison with one afterwards. Passing the map on as
// a plain non-const std::map would write unseen; nothing does.
//
// A record, once started, lists the ids reached for writing since (not their
// values) for as long as the owner keeps the map: an incremental save learns
// from it which objects may differ from the file the map was read from. It
// moves with the map; a copy starts without one, and mutable iteration or
// replacing the whole map loses it (the owner then compares instead).
class ObjectMap : public std::map<ObjectId, Object> {
public:
    using Base = std::map<ObjectId, Object>;

    ObjectMap() = default;
    ObjectMap(Base objects) : Base(std::move(objects)) {}
    // A copy is an independent map: it never shares or carries the journal.
    ObjectMap(const ObjectMap& other) : Base(other) {}
    ObjectMap& operator=(const ObjectMap& other) {
        if (this != &other) {
            note_replacing(other);
            Base::operator=(other);
            record_.reset();
            watch_.reset();
        }
        return *this;
    }
    ObjectMap(ObjectMap&&) = default;
    ObjectMap& operator=(ObjectMap&& other) {
        note_replacing(other);
        Base::operator=(std::move(other));
        record_ = std::move(other.record_);
        other.record_.reset();
        watch_ = std::move(other.watch_);
        other.watch_.reset();
        return *this;
    }
    ObjectMap& operator=(Base objects) {
        note_replacing(objects);
        Base::operator=(std::move(objects));
        record_.reset();
        watch_.reset();
        return *this;
    }

    // Starts a record (dropping one there is) under the owner's tag.
    void start_record(std::uint64_t tag) { record_.emplace(Record{tag, {}}); }
    // The ids reached for writing since the record with `tag` started, or
    // none when there is no such record (never started, started under another
    // tag, or lost).
    const std::set<ObjectId>* record(std::uint64_t tag) const {
        return record_ && record_->tag == tag ? &record_->ids : nullptr;
    }

    // A second list of the same kind, for an index kept beside the map that
    // empties it each time it has caught up (`clear_watched`), where the
    // record above must last until a save. Lost as the record is lost.
    void start_watch(std::uint64_t tag) { watch_.emplace(Record{tag, {}}); }
    const std::set<ObjectId>* watched(std::uint64_t tag) const {
        return watch_ && watch_->tag == tag ? &watch_->ids : nullptr;
    }
    void clear_watched() {
        if (watch_) watch_->ids.clear();
    }

    // Opens a journal (dropping one left open).
    void start_journal() { journal_.emplace(); }
    bool journaling() const { return journal_.has_value(); }
    // Closes the journal and answers it.
    std::optional<ObjectJournal> take_journal() {
        auto out = std::move(journal_);
        journal_.reset();
        return out;
    }

    // ---- reads (never journaled) ---------------------------------------
    using Base::contains;
    using Base::count;
    const_iterator find(const ObjectId& id) const { return Base::find(id); }
    const Object& at(const ObjectId& id) const { return Base::at(id); }
    const_iterator begin() const { return Base::begin(); }
    const_iterator end() const { return Base::end(); }
    iterator end() { return Base::end(); }
    const_reverse_iterator rbegin() const { return Base::rbegin(); }
    const_reverse_iterator rend() const { return Base::rend(); }
    reverse_iterator rend() { return Base::rend(); }
    const_iterator lower_bound(const ObjectId& id) const { return Base::lower_bound(id); }
    const_iterator upper_bound(const ObjectId& id) const { return Base::upper_bound(id); }

    // ---- ways to write (journaled) -------------------------------------
    iterator find(const ObjectId& id) {
        note(id);
        return Base::find(id);
    }
    Object& at(const ObjectId& id) {
        note(id);
        return Base::at(id);
    }
    Object& operator[](const ObjectId& id) {
        note(id);
        return Base::operator[](id);
    }
    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& id, Args&&... args) {
        note(key_of(id));
        return Base::emplace(std::forward<K>(id), std::forward<Args>(args)...);
    }
    template <class K, class... Args>
    iterator emplace_hint(const_iterator hint, K&& id, Args&&... args) {
        note(key_of(id));
        return Base::emplace_hint(hint, std::forward<K>(id), std::forward<Args>(args)...);
    }
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const ObjectId& id, Args&&... args) {
        note(id);
        return Base::try_emplace(id, std::forward<Args>(args)...);
    }
    template <class V>
    std::pair<iterator, bool> insert_or_assign(const ObjectId& id, V&& value) {
        note(id);
        return Base::insert_or_assign(id, std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(const value_type& entry) {
        note(entry.first);
        return Base::insert(entry);
    }
    std::pair<iterator, bool> insert(value_type&& entry) {
        note(entry.first);
        return Base::insert(std::move(entry));
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    size_type erase(const ObjectId& id) {
        note(id);
        return Base::erase(id);
    }
    iterator erase(iterator it) {
        note(it->first);
        return Base::erase(it);
    }
    iterator erase(const_iterator it) {
        note(it->first);
        return Base::erase(it);
    }
    // Takes an entry out whole, its object moved, not copied (journaled as
    // erase is).
    node_type extract(const_iterator it) {
        note(it->first);
        return Base::extract(it);
    }
    iterator erase(const_iterator first, const_iterator last) {
        for (auto it = first; it != last; ++it) note(it->first);
        return Base::erase(first, last);
    }
    void clear() {
        note_all();
        Base::clear();
    }
    void swap(ObjectMap& other) {
        note_replacing(other);
        other.note_replacing(*this);
        Base::swap(other);
        std::swap(record_, other.record_);
        std::swap(watch_, other.watch_);
    }
    // Mutable iteration may write any object: the journal keeps them all.
    iterator begin() {
        note_all();
        return Base::begin();
    }
    reverse_iterator rbegin() {
        note_all();
        return Base::rbegin();
    }
    iterator lower_bound(const ObjectId& id) {
        note_all();
        return Base::lower_bound(id);
    }
    iterator upper_bound(const ObjectId& id) {
        note_all();
        return Base::upper_bound(id);
    }

private:
    // The id of an emplace's first argument: the id itself or a whole entry.
    template <class K>
    static const ObjectId& key_of(const K& first) {
        if constexpr (std::is_convertible_v<const K&, const ObjectId&>) {
            return first;
        } else {
            return first.first;
        }
    }
    void note(const ObjectId& id) {
        if (record_) record_->ids.insert(id);
        if (watch_) watch_->ids.insert(id);
        if (!journal_ || journal_->before.contains(id)) return;
        auto it = Base::find(id);
        journal_->before.emplace(id, it == Base::end() ? std::nullopt : std::optional<Object>(it->second));
    }
    void note_all() {
        record_.reset();
        watch_.reset();
        if (!journal_) return;
        for (const auto& [id, value] : static_cast<const Base&>(*this))
            if (!journal_->before.contains(id)) journal_->before.emplace(id, value);
    }

    // Before the whole map is replaced by `incoming`: every object now, and
    // the ids only `incoming` holds as absent.
    void note_replacing(const Base& incoming) {
        if (!journal_) return;
        note_all();
        for (const auto& entry : incoming) journal_->before.try_emplace(entry.first, std::nullopt);
    }

    std::optional<ObjectJournal> journal_;
    struct Record {
        std::uint64_t tag = 0;
        std::set<ObjectId> ids;
    };
    std::optional<Record> record_;
    std::optional<Record> watch_;
};

// Walks the page tree depth-first in page order. Tolerates broken trees: it
// never fails, skips what it cannot use, and a step budget (the number of
// objects) and a nesting limit bound it on cyclic or degenerate input.
// The document must not change while the walker exists.
class PageTreeIter {
public:
    explicit PageTreeIter(const Document& document);

    // The next page id as written in its kid reference, or none at the end.
    std::optional<ObjectId> next();
    // The dictionary of the page `next` gave last (none before the first),
    // valid while the document is unchanged.
    const object::Dictionary* page_dict() const { return page_dict_; }
    // A lower-bound estimate of the pages still to come.
    std::size_t size_hint() const;
    // Runs the walk to its end and returns the number of ids.
    std::size_t count();

    // The kid list of a page-tree node, or none.
    static std::optional<std::span<const Object>> kids(const Document& document, ObjectId node);

private:
    static constexpr std::size_t MAX_PENDING = 256;

    const Document* document_;
    std::vector<std::span<const Object>> pending_;
    std::optional<std::span<const Object>> current_;
    std::size_t budget_ = 0;
    const object::Dictionary* page_dict_ = nullptr;
};

class Document {
public:
    // An empty document: version "1.4", binary mark BB AD C0 DE,
    // cross-reference form Stream.
    Document();
    // The base of an incremental update on top of `prev`.
    static Document new_from_prev(const Document& prev);
    // An independent deep copy.
    Document clone() const { return *this; }
    // A copy like clone() that holds only the listed objects (ids the
    // document lacks are skipped). Everything else (trailer, version,
    // cross-reference table, encryption state) is copied as clone() does.
    Document clone_objects(std::span<const ObjectId> ids) const;

    // ---- container -------------------------------------------------------
    // Stores the value under a new number above every number in use.
    ObjectId add_object(Object value);
    // The object at the end of the reference chain stored under `id`.
    std::expected<const Object*, Error> get_object(ObjectId id) const;
    std::expected<Object*, Error> get_object_mut(ObjectId id);
    // Follows references (at most 128); the id is that of the object returned.
    std::expected<std::pair<std::optional<ObjectId>, const Object*>, Error> dereference(const Object& value) const;
    std::expected<const object::Dictionary*, Error> catalog() const;
    std::expected<object::Dictionary*, Error> catalog_mut();
    std::expected<const object::Dictionary*, Error> get_dictionary(ObjectId id) const;
    std::expected<object::Dictionary*, Error> get_dictionary_mut(ObjectId id);
    // The dictionary held or referenced under `key`.
    std::expected<const object::Dictionary*, Error> get_dict_in_dict(const object::Dictionary& dict,
                                                                     std::string_view key) const;
    // The /Encrypt dictionary named by the trailer.
    std::expected<const object::Dictionary*, Error> get_encrypted() const;

    // ---- encryption ------------------------------------------------------
    // The crypt filters declared in the /Encrypt dictionary's /CF (empty when
    // none is usable).
    encryption::CryptFilterMap get_crypt_filters() const;
    // Encrypts every object with the state and adds the /Encrypt dictionary.
    // A state that cannot give a file that opens again is refused before
    // anything changes; the document is never left partly encrypted.
    std::expected<void, Error> encrypt(const encryption::EncryptionState& state);
    // Checks the password, decrypts every object, unpacks object streams,
    // drops /Encrypt and keeps the state for a later encrypt. When an object
    // cannot be decrypted nothing is changed and the failure is reported.
    std::expected<void, Error> decrypt(std::string_view password);
    // The same with the key of a state decoded earlier from this /Encrypt
    // dictionary, no password checked. A dictionary that is not the state's
    // (another version, revision, permissions or password hashes) is refused
    // with InvalidPassword and nothing changes.
    std::expected<void, Error> decrypt_with(const encryption::EncryptionState& known);
    // Whether the password opens the document as owner or user password
    // (checked against /Encrypt, or against the kept state once decrypted).
    std::expected<void, Error> authenticate_password(std::string_view password) const;
    std::expected<void, Error> authenticate_owner_password(std::string_view password) const;

    // Visits every value reachable from the trailer (each indirect object
    // once), applying `action` before descending. Returns the reached ids in
    // discovery order.
    std::vector<ObjectId> traverse_objects(const std::function<void(Object&)>& action);
    // Removes the object and every reference to it from reachable arrays and
    // dictionaries (stream dictionaries and the trailer included).
    std::optional<Object> delete_object(ObjectId id);
    // Removes every object not reachable from the trailer; ids ascending.
    std::vector<ObjectId> prune_objects();

    // ---- page tree -------------------------------------------------------
    PageTreeIter page_iter() const { return PageTreeIter(*this); }
    // Page number (from 1) to page id, in walk order.
    std::map<std::uint32_t, ObjectId> get_pages() const;
    // The id of page `number` (from 1), the walk stopping there: for an edit
    // of one page, which should not cost a walk of the whole tree. None when
    // the document has fewer pages.
    std::optional<ObjectId> page_at(std::uint32_t number) const;
    std::vector<ObjectId> get_page_contents(ObjectId page) const;
    // The pages of the walk whose /Contents name `stream` (directly or in
    // their array), ascending. An edit about to rewrite a stream in place
    // asks this on every call: the answer comes from an index built by one
    // walk on first use and kept up from then on with the ids the object map
    // saw written, each changed page read again alone, so the cost does not
    // grow with the page count. A change that may move pages in or out of
    // the tree (a node, a new page, the catalog) builds it again.
    std::vector<ObjectId> pages_drawing(ObjectId stream);
    // Points the /Parent of every page and node the page walk reaches at the
    // node that lists it, and drops a /Parent from the root: attributes a
    // page inherits (/Resources, /MediaBox, /CropBox, /Rotate) are looked up
    // along /Parent, and must come from the nodes above it in the tree, as
    // a reader of the file sees them. Returns the number of dictionaries
    // changed (0 for a sound tree).
    std::size_t mend_page_parents();
    // Gives every page and node the walk reaches through a /Kids array
    // that holds it as a direct dictionary an object of its own (its
    // /Parent the node that listed it), and every direct content stream of
    // those pages too: a page must be an indirect object for anything to
    // refer to it (a widget's /P, an outline's destination), and the read
    // side reads both forms. Returns the number of objects made.
    std::size_t make_page_objects_indirect();
    // The stream's decoded content, with references in /Filter and
    // /DecodeParms followed through this document. `limit` as in
    // Stream::decode_filters_mode (none: the default limit), and `expected`
    // likewise.
    std::expected<object::Bytes, Error> decode_stream(const object::Stream& stream, std::optional<std::size_t> limit,
                                                      bool strict, std::size_t expected = 0) const;
    // The decoded content streams of the page, each followed by a line feed.
    object::Bytes get_page_content(ObjectId page) const;
    // Deletes pages by number; numbers that name no page are ignored.
    void delete_pages(std::span<const std::uint32_t> page_numbers);

    // ---- outlines --------------------------------------------------------
    std::expected<toc::Toc, Error> get_toc() const;
    std::expected<std::vector<outlines::Outline>, Error> get_outlines(
        std::optional<Object> mark, std::optional<std::vector<outlines::Outline>> list,
        destinations::NamedDestinations& named) const;
    std::expected<std::optional<outlines::Outline>, Error> get_outline(const object::Dictionary& item,
                                                                       destinations::NamedDestinations& named) const;
    std::expected<std::optional<outlines::Outline>, Error> build_outline_result(
        const Object& dest, const Object& title, destinations::NamedDestinations& named) const;
    // Reads a name tree node (and its kids) into the map.
    std::expected<void, Error> get_named_destinations(const object::Dictionary& node,
                                                      destinations::NamedDestinations& named) const;

    // ---- loading ---------------------------------------------------------
    // Reads a whole file (at most 256 MiB) and loads it with default options.
    static std::expected<Document, Error> load(const std::filesystem::path& path);
    static std::expected<Document, Error> load_mem(std::span<const std::uint8_t> buffer);
    // Refuses a buffer above the options' maximum document size, then reads it.
    static std::expected<Document, Error> load_mem_with_options(std::span<const std::uint8_t> buffer,
                                                                load_options::LoadOptions options);

    // ---- saving ----------------------------------------------------------
    // Writes the whole document followed by a classic table or a
    // cross-reference stream, as `reference_table.format` says.
    writer::IoResult save_internal(writer::ByteSink& sink);
    // Saves into a file atomically: the output goes to a temporary file
    // beside the target that then replaces it; on failure the target is untouched.
    // The file is flushed to the disk before the rename, and the folder after
    // it unless `flush_folder` is false: a caller writing many files into one
    // folder flushes it once after the last (sync_folder below).
    writer::IoResult save(const std::filesystem::path& path, bool flush_folder = true);
    // The full save with the non-stream objects packed into object streams
    // and a cross-reference stream; raises the version to 1.5 when older.
    // A document encrypted with `state` (by `encrypt`, which does not keep
    // it) has the objects it packs taken back to the clear and each object
    // stream encrypted as a whole; an encrypted document saved without its
    // state has every object written directly.
    writer::IoResult save_with_object_streams(writer::ByteSink& sink,
                                              const encryption::EncryptionState* state = nullptr);
    // Whether the file this document was read from kept objects in object
    // streams (its cross-reference data lists objects stored in one).
    bool read_from_object_streams() const;
    // The full save in the form of the file the document was read from:
    // `save_with_object_streams` when that file packed objects, so that a
    // save does not grow the file by unpacking them; `save_internal` else.
    writer::IoResult save_keeping_object_streams(writer::ByteSink& sink,
                                                 const encryption::EncryptionState* state = nullptr);
    // An incremental update: the bytes of `base`, which `previous` was
    // loaded from, followed by one update section that takes `previous` to
    // `current`: the objects that differ, free entries (a linked list headed
    // by object 0) for the numbers `current` no longer holds, one
    // cross-reference section of the base's kind (whose /Prev names the
    // base's last "startxref" when it is sound) and the trailer with
    // `current`'s /Root and /Info. Objects a save leaves out are not written,
    // nor the base's linearization dictionary. A decrypted `previous` has its
    // objects encrypted again with its own state; a still-encrypted one is
    // refused.
    static std::expected<object::Bytes, writer::IoError> save_incremental(std::span<const std::uint8_t> base,
                                                                          const Document& previous,
                                                                          const Document& current);
    // The same update for a change whose objects are already known, without
    // comparing the two models: `changed` the ids `previous` held that
    // `current` holds changed or no longer (with `previous`'s values),
    // `added` the ids only `current` holds, both ascending. Of `previous`
    // only the fields beside its objects are read, so an undo step's record
    // of the change serves (its objects may be gone).
    static std::expected<object::Bytes, writer::IoError> save_incremental_changes(
        std::span<const std::uint8_t> base, const Document& previous,
        std::span<const std::pair<ObjectId, Object>> changed, std::span<const ObjectId> added, const Document& current);
    // The bytes either of the two above would put after `base`, alone, for
    // a caller that keeps `base` in place and appends them: the same bytes,
    // with the offsets they will have there.
    static std::expected<object::Bytes, writer::IoError> incremental_tail(std::span<const std::uint8_t> base,
                                                                          const Document& previous,
                                                                          const Document& current);
    static std::expected<object::Bytes, writer::IoError> incremental_changes_tail(
        std::span<const std::uint8_t> base, const Document& previous,
        std::span<const std::pair<ObjectId, Object>> changed, std::span<const ObjectId> added, const Document& current);
    // Sets /Size and writes "trailer\n" and the trailer dictionary.
    writer::IoResult write_trailer(writer::ByteSink& out);
    // Allocates a number and writes the cross-reference stream object.
    writer::IoResult write_cross_reference_stream(writer::CountingWrite& out, xref::Xref& table, std::uint32_t offset);

    // ---- fields ----------------------------------------------------------
    std::string version = "1.4";
    object::Bytes binary_mark = {0xBB, 0xAD, 0xC0, 0xDE};
    object::Dictionary trailer;
    xref::Xref reference_table{0, xref::XrefFormat::Stream};
    ObjectMap objects;
    std::uint32_t max_id = 0;
    std::size_t xref_start = 0;
    std::optional<encryption::EncryptionState> encryption_state;
    std::vector<ObjectId> unexpanded_object_streams;
    // What the load mended of a damaged file. An update appended to such a
    // file builds on the damage, which every other reader must then mend as
    // well; a whole rewrite of the model reads clean.
    struct Repairs {
        // The cross-reference data was rebuilt from a scan, objects were
        // found away from their offsets, or the catalog or page tree was
        // made anew or its pages made objects of their own.
        bool structure = false;
        // A stream's data ended elsewhere than its /Length says, or an
        // object was read with its stray items dropped.
        bool streams = false;
        bool any() const { return structure || streams; }
        friend bool operator==(const Repairs&, const Repairs&) = default;
    };
    Repairs repaired;

private:
    // Raises max_id to the largest object number present.
    void sync_max_id();

    struct ContentIndex {
        // The object map's watch this index follows; 0 before the first build.
        std::uint64_t tag = 0;
        std::optional<ObjectId> root;
        std::optional<ObjectId> tree;
        struct Page {
            std::vector<ObjectId> streams;
            // The /Contents array when it is an object of its own.
            std::optional<ObjectId> array;
        };
        std::map<ObjectId, Page> pages;
        std::map<ObjectId, std::vector<ObjectId>> drawers;
        std::map<ObjectId, std::vector<ObjectId>> array_users;
    };
    ContentIndex content_index_;
    void build_content_index();
    bool catch_up_content_index();
    void index_page(ObjectId page);
    void unindex_page(ObjectId page);
};

// Flushes a folder's entries (the renames of files saved into it) to the
// disk. File systems that cannot flush a folder count as flushed.
writer::IoResult sync_folder(const std::filesystem::path& folder);

}  // namespace folivane_objkit::document
