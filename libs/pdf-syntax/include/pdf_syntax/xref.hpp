// The cross-reference table as the object model sees it: the map from object
// identifiers to where the objects are, and the typed lookup through it.
//
// An `XRef` is a cheap handle. The default one is the built-in empty table that
// belongs to no document: every lookup through it yields none. A document's
// table is a shared record holding the file data, the map behind a
// reader-writer lock and the document limits. The record owns no reader
// context and no value, so the values that keep the table alive never form a
// cycle with it.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <variant>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/data.hpp"
#include "pdf_syntax/decoded_streams.hpp"
#include "pdf_syntax/limits.hpp"
#include "pdf_syntax/metadata.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace pdf_syntax::byte_reader {
class Reader;
}
namespace pdf_syntax::reader {
class ReaderContext;
template <class T>
struct Readable;
}  // namespace pdf_syntax::reader
namespace pdf_syntax::object {
class Object;
}
namespace pdf_syntax::page {
class SharedResourceDicts;
}

namespace pdf_syntax::xref {

using object::ObjectIdentifier;

struct EntryType {
    // The object stands at a byte offset of the file.
    struct Normal {
        std::uint64_t offset = 0;
        friend bool operator==(const Normal&, const Normal&) = default;
    };
    // The object is element `index` of the object stream `obj_stream` (generation 0).
    struct ObjStream {
        std::uint32_t obj_stream = 0;
        std::uint32_t index = 0;
        friend bool operator==(const ObjStream&, const ObjStream&) = default;
    };

    std::variant<Normal, ObjStream> value;

    static EntryType normal(std::uint64_t offset) { return EntryType{Normal{offset}}; }
    static EntryType obj_stream(std::uint32_t stream, std::uint32_t index) {
        return EntryType{ObjStream{stream, index}};
    }
    friend bool operator==(const EntryType&, const EntryType&) = default;
};

// The map from identifiers to entries. Object numbers are mostly dense and
// mostly of generation 0, so those entries live in a vector indexed by the
// number (sequential to fill, one load to probe); the others, and numbers far
// beyond the entries held, in a hash map. Iteration gives the vector's
// entries in number order, then the others; its values are copies.
class EntryMap {
public:
    using value_type = std::pair<ObjectIdentifier, EntryType>;

    class const_iterator {
    public:
        value_type operator*() const;
        struct Arrow {
            value_type value;
            const value_type* operator->() const { return &value; }
        };
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const {
            return dense_ == other.dense_ && (dense_ < map_->dense_.size() || sparse_ == other.sparse_);
        }

    private:
        friend class EntryMap;
        const EntryMap* map_ = nullptr;
        std::size_t dense_ = 0;
        absl::flat_hash_map<ObjectIdentifier, EntryType>::const_iterator sparse_;
    };
    using iterator = const_iterator;

    std::size_t size() const { return dense_count_ + sparse_.size(); }
    bool empty() const { return size() == 0; }
    // Room for numbers below `n` without regrowing.
    void reserve(std::size_t n);
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator find(ObjectIdentifier id) const;
    bool contains(ObjectIdentifier id) const { return find(id) != end(); }
    // Inserts, or replaces the entry of an identifier already present.
    std::pair<const_iterator, bool> insert_or_assign(ObjectIdentifier id, EntryType entry);
    // Inserts unless the identifier is present.
    std::pair<const_iterator, bool> emplace(ObjectIdentifier id, EntryType entry);

private:
    struct Slot {
        EntryType entry = EntryType::normal(0);
        bool present = false;
    };
    std::pair<const_iterator, bool> put(ObjectIdentifier id, EntryType entry, bool replace);
    bool grow_to_hold(std::int64_t number);
    const_iterator at_dense(std::size_t i) const;
    const_iterator at_sparse(absl::flat_hash_map<ObjectIdentifier, EntryType>::const_iterator it) const;

    std::vector<Slot> dense_;
    std::size_t dense_count_ = 0;
    absl::flat_hash_map<ObjectIdentifier, EntryType> sparse_;
};

struct MapRepr {
    EntryMap map;
    // True when the map came from a scan of the whole file.
    bool repaired = false;
};

// Decrypts the bytes of one object with the string (is_stream false) or the
// stream crypt filter; none when the data cannot be decrypted.
using DecryptFn = std::function<std::optional<std::vector<std::uint8_t>>(ObjectIdentifier, Bytes, bool is_stream)>;

// How a table was read from the file's own chain: where the last section
// starts, the deepest level of the walk (0 for one section) and the size of
// the file read.
struct ChainRecord {
    std::uint64_t start = 0;
    std::uint32_t deepest = 0;
    std::size_t size = 0;
};

struct XRefInner {
    std::shared_ptr<const data::Data> data;
    // Held for one hash probe on lookups; for writing only by the one-time repair.
    mutable std::shared_mutex map_lock;
    MapRepr map;
    PdfLimits limits;
    // The catalog's Pages reference, recorded when the table is built.
    std::optional<ObjectIdentifier> pages;
    // Unset for a document that is not encrypted.
    DecryptFn decrypt;
    // Decoded stream bytes kept for the document (Stream::decoded_shared).
    DecodedStreams decoded_streams;
    // The document's security state behind `decrypt`; null when the document
    // is not encrypted. The derived key is kept rather than the password, so
    // a later rebuild of the map can decrypt without asking for it again.
    std::shared_ptr<const crypto::Decryptor> decryptor;
    // EncryptMetadata false: Metadata streams are stored in the clear.
    bool encrypt_metadata = true;
    // The catalog: the trailer's Root, or the catalog the rebuild found.
    std::optional<ObjectIdentifier> root;
    // The trailer's Info dictionary, read once when the table is built.
    metadata::Metadata metadata;
    // The catalog's Version: 0 to 7 for 1.0 to 1.7, 8 for 2.0, 255 when absent or unknown.
    std::uint8_t version = 255;
    // Whether the catalog has an OCProperties dictionary.
    bool has_ocgs = false;
    // How many times the lazy repair scanned the file (at most once).
    std::atomic<std::uint32_t> rebuilds{0};
    // Set when the table was read from the file's chain (root_xref).
    std::optional<ChainRecord> chain;
    // The resource dictionaries that several pages name (page.cpp), owned by
    // the document: the kept dictionaries hold this table through their
    // contexts, so the table holding them would keep itself alive.
    std::weak_ptr<page::SharedResourceDicts> shared_resource_dicts;
};

// How the lookup reads one value of the type it was asked for: `read` parses a
// value at the reader and stores it in `out`; `reset` drops a stored value.
struct ValueReader {
    bool (*read)(byte_reader::Reader& reader, const reader::ReaderContext& ctx, void* out);
    void (*reset)(void* out);
    void* out;
};

template <class T>
ValueReader value_reader_for(std::optional<T>* out) {
    return ValueReader{
        [](byte_reader::Reader& r, const reader::ReaderContext& c, void* o) {
            auto value = reader::Readable<T>::read(r, c);
            if (!value) return false;
            *static_cast<std::optional<T>*>(o) = std::move(value);
            return true;
        },
        [](void* o) { static_cast<std::optional<T>*>(o)->reset(); },
        out,
    };
}

class ObjectWalk;
class XRef;

// Why a table could not be built from the file's own cross-reference data or
// from a rebuild: unusable data (`Invalid`, the caller may try the rebuild) or
// an encryption that cannot be set up (`Decryption`, reported as it is).
struct XRefError {
    enum class Kind : std::uint8_t { Invalid, Decryption };
    Kind kind = Kind::Invalid;
    crypto::DecryptionError decryption = crypto::DecryptionError::PasswordProtected;

    static XRefError invalid() { return XRefError{}; }
    static XRefError decryption_error(crypto::DecryptionError e) { return XRefError{Kind::Decryption, e}; }
    bool is_decryption() const { return kind == Kind::Decryption; }
    friend bool operator==(const XRefError&, const XRefError&) = default;
};

// What `XRef::create` takes as the trailer: the source text of a trailer (or
// cross-reference stream) dictionary, or only the catalog found by the rebuild.
struct TrailerData {
    std::variant<SharedBytes, ObjectIdentifier> value;

    static TrailerData dict(SharedBytes text) { return TrailerData{std::move(text)}; }
    static TrailerData root(ObjectIdentifier id) { return TrailerData{id}; }
};

// How an encrypted document gets its decryptor: by checking a password
// against its Encrypt dictionary, or as one already derived (the rebuilds).
struct KeySource {
    Bytes password;
    std::shared_ptr<const crypto::Decryptor> decryptor;
    bool encrypt_metadata = true;
};

// While one lives, the identifiers of the objects this thread looks up or
// probes in any table (and the object streams that hold them) are added to
// `ids`: what a walk read, so that a later table can tell whether it would
// read the same. Recorders nest; the innermost one records.
class ReadRecord {
public:
    ReadRecord();
    ~ReadRecord();
    ReadRecord(const ReadRecord&) = delete;
    ReadRecord& operator=(const ReadRecord&) = delete;

    absl::flat_hash_set<ObjectIdentifier> ids;

private:
    ReadRecord* outer_;
};

class XRef {
public:
    // The built-in empty table.
    XRef() = default;
    explicit XRef(std::shared_ptr<XRefInner> inner) : inner_(std::move(inner)) {}

    // A table over `file` with the given map, for code that already knows where
    // the objects are (tests and the table builders).
    static XRef from_map(SharedBytes file, MapRepr map, PdfLimits limits = PdfLimits::unlimited());

    // Builds a document's table from a map and its trailer: sets up the
    // decryptor (before anything else is read), then reads the catalog, its
    // Pages reference and the document information.
    static std::expected<XRef, XRefError> create(SharedBytes file, MapRepr map, const TrailerData& trailer,
                                                 const KeySource& keys, PdfLimits limits);

    bool is_empty() const { return inner_ == nullptr; }
    // Number of entries of the map; 0 for the empty table.
    std::size_t len() const;
    // The limits given at opening; unlimited for the empty table.
    PdfLimits limits() const { return inner_ ? inner_->limits : PdfLimits::unlimited(); }
    // The file data; null for the empty table.
    const data::Data* data() const { return inner_ ? inner_->data.get() : nullptr; }
    const std::shared_ptr<XRefInner>& inner() const { return inner_; }
    bool is_encrypted() const { return inner_ && inner_->decrypt; }
    bool is_repaired() const;
    // Number of lazy rebuilds of the map so far: 0 or 1.
    std::uint32_t rebuild_count() const { return inner_ ? inner_->rebuilds.load() : 0; }
    std::optional<EntryType> entry(ObjectIdentifier id) const;

    // Rebuilds the map once per document; later calls return at once.
    void repair() const;

    // Decodes, on several threads at once, the object streams that hold the
    // given objects and are not cached yet, so that the lookups that follow
    // find them decoded. Leniency events raised on the helper threads are
    // handed to the calling thread. Only worth it for many containers; does
    // nothing for fewer than four.
    void prefetch_object_streams(std::span<const ObjectIdentifier> objects) const;
    // Whether some entry of the map lies in an object stream.
    bool has_object_streams() const;

    // Every object of the document in file order (objects in object streams at
    // their container's place), resolved one at a time; unreadable ones are
    // passed over. Only for a document's table.
    ObjectWalk objects() const;

    // What the table's construction recorded; none, empty or defaults for the
    // empty table.
    std::optional<ObjectIdentifier> root_ref() const { return inner_ ? inner_->root : std::nullopt; }
    std::optional<ObjectIdentifier> pages_ref() const { return inner_ ? inner_->pages : std::nullopt; }
    const metadata::Metadata& metadata() const;
    std::uint8_t catalog_version() const { return inner_ ? inner_->version : 255; }
    bool has_ocgs() const { return inner_ && inner_->has_ocgs; }
    // Null for the empty table and for a document that is not encrypted.
    std::shared_ptr<const crypto::Decryptor> decryptor() const { return inner_ ? inner_->decryptor : nullptr; }
    // Installs the decryptor of an encrypted document (construction only).
    void install_decryptor(std::shared_ptr<const crypto::Decryptor> decryptor, bool encrypt_metadata) const;

    // The bytes of object (obj, gen) decrypted for a string (is_stream false) or
    // a stream; a copy when the document is not encrypted.
    std::optional<std::vector<std::uint8_t>> decrypt(std::int32_t obj_number, std::int32_t gen_number, Bytes bytes,
                                                     bool is_stream) const;

    // The object `id` read as T, references resolved with the chain of `ctx`.
    template <class T>
    std::optional<T> get_with(ObjectIdentifier id, const reader::ReaderContext& ctx) const {
        std::optional<T> out;
        lookup(id, ctx, value_reader_for<T>(&out));
        return out;
    }
    // The same lookup started with a fresh context for this table.
    template <class T>
    std::optional<T> get(ObjectIdentifier id) const {
        std::optional<T> out;
        lookup_fresh(id, value_reader_for<T>(&out));
        return out;
    }

    // The untyped lookup behind get_with: true when `value` stored a value.
    bool lookup(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value) const;
    bool lookup_fresh(ObjectIdentifier id, ValueReader value) const;

    friend bool operator==(const XRef& a, const XRef& b) { return a.inner_ == b.inner_; }

private:
    bool lookup_once(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value, bool allow_repair) const;

    std::shared_ptr<XRefInner> inner_;
};

// The lazy walk behind `XRef::objects`: the identifiers of the map, sorted by
// their place in the file when the walk was made, each resolved on demand with
// a fresh context.
class ObjectWalk {
public:
    struct Entry {
        ObjectIdentifier id;
        // File position, then index within an object stream; the largest
        // position when the object's container cannot be placed.
        std::uint64_t position = 0;
        std::uint32_t index = 0;
    };

    ObjectWalk(XRef xref, std::vector<Entry> entries) : xref_(std::move(xref)), entries_(std::move(entries)) {}

    // The next object that can be read; none once the list is used up.
    std::optional<object::Object> next();
    // The identifier of the object the last successful `next` gave.
    std::optional<ObjectIdentifier> last_id() const { return last_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    XRef xref_;
    std::vector<Entry> entries_;
    std::size_t pos_ = 0;
    std::optional<ObjectIdentifier> last_;
};

// Reads the table from the file's own cross-reference data: the section named
// by the last "startxref" and its chain of predecessors.
std::expected<XRef, XRefError> root_xref(const SharedBytes& file, Bytes password, PdfLimits limits);
// The same with the decryptor an earlier open of the same file derived: no
// password is checked, so a file that opens only with its user password can
// be read again without it being kept.
std::expected<XRef, XRefError> root_xref_with_decryptor(const SharedBytes& file,
                                                        std::shared_ptr<const crypto::Decryptor> decryptor,
                                                        bool encrypt_metadata, PdfLimits limits);
// The same table for `file` when it is the file of `earlier` with an update
// appended whose section names the earlier last section as /Prev: the
// earlier table's entries stand for the chain below the new section instead
// of being read again. Falls back to root_xref whenever `earlier` was not
// read from that chain as it stands (repaired, another file, a hybrid
// section).
std::expected<XRef, XRefError> root_xref_after(const SharedBytes& file, const XRef& earlier, Bytes password,
                                               PdfLimits limits);

// Rebuilds the table by scanning the whole file for objects. Invalid when no
// trailer or catalog is found; Decryption when the file is encrypted and the
// password does not open it.
std::expected<XRef, XRefError> fallback(const SharedBytes& file, Bytes password, PdfLimits limits);

// The rebuild a document's opening uses: as `fallback`, except that a file in
// which neither a trailer nor a catalog is found (cut short, say) still gives
// a table of the objects found, with no catalog, so that the pages among them
// can be looked for. Invalid when no object is found, or when the file shows
// a security handler (without its trailer it cannot be decrypted).
std::expected<XRef, XRefError> fallback_for_open(const SharedBytes& file, Bytes password, PdfLimits limits);

}  // namespace pdf_syntax::xref
