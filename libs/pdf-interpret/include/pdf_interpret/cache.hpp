// The document-wide resource cache: parsed resources found again by 128-bit
// keys computed from their content, and a bounded store of decoded images.
//
// Both stores sit behind their own mutex, held only to look up and to store;
// values are built outside the lock, so two threads missing the same key both
// build it and the later store wins. Copies of a `Cache` share both stores.
//
// A third store keeps the loaded fonts of a document's font dictionaries, so
// that pages sharing a font dictionary load it once: keyed by the
// dictionary's object reference together with the identity of the document
// (its cross-reference table) and of the font and CMap resolvers the font was
// loaded with, since a cache may outlive or serve more than one of each.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/numeric/int128.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "pdf_syntax/object/ref.hpp"
#include "pdf_syntax/object/stream.hpp"

namespace pdf_interpret::font {
class Font;
}
namespace pdf_interpret::interpret {
struct InterpreterWarning;
}

namespace pdf_interpret::cache {

using Key = absl::uint128;

// Hash of a 128-bit key that keeps its bits (keys are already uniform).
struct KeyHash {
    std::size_t operator()(Key k) const {
        return static_cast<std::size_t>(absl::Uint128Low64(k) ^ absl::Uint128High64(k));
    }
};

// One stored outcome: a value of some type, or none for a failure remembered
// by `get_or_insert_with`.
struct Entry {
    std::shared_ptr<const void> value;
    const std::type_info* type = nullptr;
};

// Decoded images, least recently used first out. At most 32 entries and
// 256 MiB of pixel data are kept.
class ImageCache {
public:
    static constexpr std::size_t MAX_ENTRIES = 32;
    static constexpr std::size_t MAX_BYTES = 268'435'456;

    // The stored value when it is a T; the key becomes the most recently used.
    template <class T>
    std::optional<T> lookup(Key key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        touch(key);
        if (!it->second.value.value || *it->second.value.type != typeid(T)) return std::nullopt;
        return *static_cast<const T*>(it->second.value.value.get());
    }
    // The stored value itself when it is a T.
    template <class T>
    std::shared_ptr<const T> lookup_shared(Key key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        touch(key);
        if (!it->second.value.value || *it->second.value.type != typeid(T)) return nullptr;
        return std::static_pointer_cast<const T>(it->second.value.value);
    }
    // Stores `value` of `size` bytes and evicts from the old end until both
    // bounds hold again (an entry above the byte bound alone is evicted at once).
    template <class T>
    void insert(Key key, T value, std::size_t size) {
        insert_entry(key, Entry{std::make_shared<const T>(std::move(value)), &typeid(T)}, size);
    }
    template <class T>
    void insert_shared(Key key, std::shared_ptr<const T> value, std::size_t size) {
        insert_entry(key, Entry{std::move(value), &typeid(T)}, size);
    }

    std::size_t len() const { return entries_.size(); }
    std::size_t total_bytes() const { return total_bytes_; }
    bool contains(Key key) const { return entries_.contains(key); }

private:
    void touch(Key key);
    void insert_entry(Key key, Entry entry, std::size_t size);

    struct Slot {
        Entry value;
        std::size_t size = 0;
    };
    std::deque<Key> order_;
    absl::flat_hash_map<Key, Slot, KeyHash> entries_;
    std::size_t total_bytes_ = 0;
};

// Which document and resolvers a shared font was loaded for. The handles
// are held weakly: they prove identity (a live or expired owner is never
// confused with a later object at the same address) without keeping a
// closed document alive.
struct FontOwner {
    std::weak_ptr<const void> document;
    std::weak_ptr<const void> font_resolver;
    std::weak_ptr<const void> cmap_resolver;
};

// A font of the store with the warnings its load reported: a page run that
// finds it reports them again as its own, as if it had loaded the font.
struct StoredFont {
    std::shared_ptr<font::Font> font;
    std::shared_ptr<const std::vector<interpret::InterpreterWarning>> warnings;
};

// The fonts of indirect font dictionaries, oldest first out. A font holds its
// widths, encoding and Unicode maps; its programs and CMaps are shared with
// the resource store, so the bound is on the count.
class FontStore {
public:
    static constexpr std::size_t MAX_FONTS = 256;

    // The stored font of `ref` loaded for `owner`; none when there is none.
    std::optional<StoredFont> find(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref);
    // Stores `font` unless a font for the same owner and reference is there
    // already (another thread loaded it first); gives the stored one.
    StoredFont insert(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref, StoredFont font);

    std::size_t len() const { return entries_.size(); }
    std::uint64_t hits() const { return hits_; }
    // The fonts stored for `owner`, oldest first.
    std::vector<std::pair<pdf_syntax::object::ref::ObjRef, StoredFont>> of_owner(const FontOwner& owner) const;

private:
    struct Slot {
        FontOwner owner;
        pdf_syntax::object::ref::ObjRef ref;
        StoredFont font;
    };
    static Key key_of(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref);
    static bool same_owner(const FontOwner& a, const FontOwner& b);

    std::deque<Key> order_;
    absl::flat_hash_map<Key, Slot, KeyHash> entries_;
    std::uint64_t hits_ = 0;
};

class Cache {
public:
    // Two empty stores.
    Cache();

    // The stored T for the key; on a miss (or an entry of another type, or a
    // remembered failure) the producer runs without the lock and only a success
    // is stored.
    template <class T, class F>
    std::optional<T> get_or_insert_some(Key key, F&& produce) const {
        if (auto found = find(key, &typeid(T))) {
            if (found->value) return *static_cast<const T*>(found->value.get());
        }
        std::optional<T> made = std::forward<F>(produce)();
        if (made) store(key, Entry{std::make_shared<const T>(*made), &typeid(T)});
        return made;
    }

    // As `get_or_insert_some`, but any entry answers (a failure or a value of
    // another type gives none) and the producer's outcome is stored either way.
    template <class T, class F>
    std::optional<T> get_or_insert_with(Key key, F&& produce) const {
        if (auto found = find(key, nullptr)) {
            if (found->value && *found->type == typeid(T)) return *static_cast<const T*>(found->value.get());
            return std::nullopt;
        }
        std::optional<T> made = std::forward<F>(produce)();
        if (made) {
            store(key, Entry{std::make_shared<const T>(*made), &typeid(T)});
        } else {
            store(key, Entry{});
        }
        return made;
    }

    // The key of a font-related stream: hash128 of (tag, the dictionary's
    // cache key, the raw bytes). Tags in use: "tounicode", "encoding-cmap",
    // "cid", "truetype", "cff", "cff-names", "type1", "type1-names".
    static Key font_stream_key(const pdf_syntax::object::stream::Stream& stream, std::string_view tag);
    // font_stream_key, noting a key whose stream's dictionary refers to no
    // other object: what is made from such a stream follows from the bytes
    // the key was made of alone, so its entry may go to a later revision of
    // the document (adopt_stream_entries).
    Key stream_key(const pdf_syntax::object::stream::Stream& stream, std::string_view tag) const;
    // The key of what is read from an object's text alone (a font's widths):
    // hash128 of (tag, the text), noted as stream_key notes a stream that
    // refers to nothing else. None when the text may hold a reference, whose
    // target the text does not show.
    std::optional<Key> text_key(std::string_view tag, std::span<const std::uint8_t> text) const;
    // Takes over the entries of `earlier`'s resource store whose keys
    // stream_key or text_key noted there. `earlier` is the store of an earlier revision
    // of the same document, opened alike.
    void adopt_stream_entries(const Cache& earlier) const;

    // Runs `f` with the image store locked; `f` must not decode anything.
    template <class F>
    decltype(auto) with_images(F&& f) const {
        std::lock_guard lock(shared_->image_mutex);
        return std::forward<F>(f)(shared_->images);
    }

    // The document font store, locked only for the lookup or the store.
    std::optional<StoredFont> shared_font(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref) const;
    StoredFont share_font(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref, StoredFont font) const;
    // Fonts stored and lookups answered from the font store (for tests and statistics).
    std::size_t font_len() const;
    std::uint64_t font_hits() const;
    // The fonts of the font store loaded for `owner`, oldest first.
    std::vector<std::pair<pdf_syntax::object::ref::ObjRef, StoredFont>> fonts_of(const FontOwner& owner) const;

    // Number of entries in the resource store (for tests and statistics).
    std::size_t resource_len() const;
    bool same_as(const Cache& other) const { return shared_ == other.shared_; }

private:
    // The entry under the lock: with `type` set, an entry of another type
    // counts as absent.
    std::optional<Entry> find(Key key, const std::type_info* type) const;
    void store(Key key, Entry entry) const;

    struct Shared {
        mutable std::mutex resource_mutex;
        absl::flat_hash_map<Key, Entry, KeyHash> resources;
        // Keys of stream_key whose streams refer to nothing else.
        absl::flat_hash_set<Key, KeyHash> self_contained;
        mutable std::mutex image_mutex;
        ImageCache images;
        mutable std::mutex font_mutex;
        FontStore fonts;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace pdf_interpret::cache
