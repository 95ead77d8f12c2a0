// The read side's dictionary: a shared handle to an immutable record of the
// dictionary's source text, an index from each key to where its value starts,
// and the reader context through which references resolve. Values are parsed
// on every access, as the type the caller asks for.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/numeric/int128.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/ref.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object {
class Object;
}

namespace pdf_syntax::object::dict {

using name::Name;
using ref::MaybeRef;
using ref::ObjRef;

// Key (decoded name) to the offset, within the source, of its value's first
// byte, kept in ascending byte order of the keys. Dictionaries hold a handful
// of keys, most of them looked up once or never: a short sorted list is built
// without hashing any key and searched with a few comparisons, where a hash
// table hashed every key when built and again on each lookup. A crafted
// dictionary of many keys is still searched in logarithmic time.
class KeyIndex {
public:
    using value_type = std::pair<Name, std::size_t>;
    using const_iterator = std::vector<value_type>::const_iterator;

    KeyIndex() = default;
    // From entries in the order written; a repeated key keeps the offset of
    // its last occurrence.
    explicit KeyIndex(std::vector<value_type> entries);

    const_iterator find(std::string_view key) const;
    const_iterator find(const Name& key) const { return find(key.view()); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t capacity() const { return entries_.capacity(); }

private:
    std::vector<value_type> entries_;
};

struct Repr {
    reader::ReaderContext ctx;
    // From the opening "<<" through the closing ">>" (for an inline image, from
    // where reading began through "ID"); shares the owner of the bytes.
    SharedBytes data;
    KeyIndex offsets;
};

class DictEntries;

class Dict {
public:
    // The empty dictionary.
    Dict();
    explicit Dict(std::shared_ptr<const Repr> repr) : repr_(std::move(repr)) {}

    // The value with a reference followed; none when absent, unreadable as T,
    // or the reference does not resolve to a T.
    template <class T>
    std::optional<T> get(std::string_view key) const {
        auto raw = get_raw<T>(key);
        if (!raw) return std::nullopt;
        return std::move(*raw).resolve(repr_->ctx);
    }
    // The value as written: a reference comes back unresolved.
    template <class T>
    std::optional<MaybeRef<T>> get_raw(std::string_view key) const {
        auto offset = find(key);
        if (!offset) return std::nullopt;
        byte_reader::Reader reader(repr_->data.bytes().subspan(*offset), repr_->data.owner());
        return MaybeRef<T>::read(reader, repr_->ctx);
    }
    template <class T>
    std::optional<T> get(const Name& key) const {
        return get<T>(key.view());
    }
    template <class T>
    std::optional<MaybeRef<T>> get_raw(const Name& key) const {
        return get_raw<T>(key.view());
    }
    // The value when it is an indirect reference.
    std::optional<ObjRef> get_ref(std::string_view key) const;
    std::optional<ObjRef> get_ref(const Name& key) const { return get_ref(key.view()); }
    // Whether the key is in the index; the value is not read.
    bool contains_key(std::string_view key) const { return find(key).has_value(); }
    bool contains_key(const Name& key) const { return contains_key(key.view()); }

    // Keys in ascending byte order with their values (references unresolved);
    // keys whose value cannot be read are passed over.
    DictEntries entries() const;
    std::size_t len() const { return repr_->offsets.size(); }
    bool is_empty() const { return repr_->offsets.empty(); }

    // A new dictionary with no entries, belonging to no document.
    static Dict empty();
    // Same source and keys, with a context whose chain of objects under
    // resolution is empty, so later lookups through it are not refused on
    // account of the objects that were being resolved when it was read.
    Dict without_parent_chain() const;
    // Same source and keys, its references resolved in `xref`: the
    // dictionary as a table that holds the same bytes for it reads it.
    Dict rebound(const xref::XRef& xref) const;

    // SipHash-1-3 (128 bits, zero key) of the source length and the source.
    absl::uint128 cache_key() const;

    const reader::ReaderContext& ctx() const { return repr_->ctx; }
    const SharedBytes& data() const { return repr_->data; }
    const KeyIndex& offsets() const { return repr_->offsets; }
    bool same_record(const Dict& other) const { return repr_ == other.repr_; }

    // `read_inner` with "<<" and ">>"; "stream" is not looked for.
    static std::optional<Dict> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    // Steps through the dictionary at the reader as `read` reads it (the same
    // text fails, the reader ends at the same place) and hands each key (no
    // "/") and the text of its value to `entry`, keeping nothing: for a caller
    // that decides from one or two entries whether it needs the object at all.
    static bool scan(byte_reader::Reader& reader, const reader::ReaderContext& ctx,
                     void (*entry)(void* state, Bytes key, Bytes value), void* state);
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘Dict { Type: Name("Page"), Kids: ObjRef { ... } }’, in the index's order.
    std::string debug_string(bool alternate = false) const;

private:
    std::optional<std::size_t> find(std::string_view key) const {
        const KeyIndex& index = repr_->offsets;
        if (index.empty()) return std::nullopt;  // no hashing at all
        auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }

    std::shared_ptr<const Repr> repr_;
};

class DictEntries {
public:
    explicit DictEntries(Dict dict);
    std::optional<std::pair<Name, MaybeRef<Object>>> next();

private:
    Dict dict_;
    std::vector<Name> keys_;
    std::size_t pos_ = 0;
};

// Builds a dictionary: an optional opening pair, then keys with their values
// stepped over (stray items dropped), up to the closing pair.
std::optional<Dict> read_inner(byte_reader::Reader& reader, const reader::ReaderContext& ctx,
                               std::optional<std::string_view> opening, std::string_view closing);

// The dictionary of an inline image: entries after "BI" up to "ID", read with a
// Detached content-stream context.
struct InlineImageDict {
    Dict dict;
    static std::optional<InlineImageDict> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
};

}  // namespace pdf_syntax::object::dict

template <>
struct fmt::formatter<pdf_syntax::object::dict::Dict> : pdf_syntax::DebugFormatter<pdf_syntax::object::dict::Dict> {};
