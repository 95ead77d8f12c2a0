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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <variant>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/data.hpp"
#include "pdf_syntax/decoded_streams.hpp"
#include "pdf_syntax/limits.hpp"
#include "pdf_syntax/object/object_identifier.hpp"

namespace pdf_syntax::byte_reader {
class Reader;
}
namespace pdf_syntax::reader {
class ReaderContext;
template <class T>
struct Readable;
}  // namespace pdf_syntax::reader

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

struct MapRepr {
    absl::flat_hash_map<ObjectIdentifier, EntryType> map;
    // True when the map came from a scan of the whole file.
    bool repaired = false;
};

// Decrypts the bytes of one object with the string (is_stream false) or the
// stream crypt filter; none when the data cannot be decrypted.
using DecryptFn = std::function<std::optional<std::vector<std::uint8_t>>(ObjectIdentifier, Bytes, bool is_stream)>;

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

class XRef {
public:
    // The built-in empty table.
    XRef() = default;
    explicit XRef(std::shared_ptr<XRefInner> inner) : inner_(std::move(inner)) {}

    // A table over `file` with the given map, for code that already knows where
    // the objects are (tests and the table builders).
    static XRef from_map(SharedBytes file, MapRepr map, PdfLimits limits = PdfLimits::unlimited());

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
    std::optional<EntryType> entry(ObjectIdentifier id) const;

    // Rebuilds the map once per document; later calls return at once.
    void repair() const;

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

}  // namespace pdf_syntax::xref
