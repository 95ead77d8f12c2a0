// Values of the writable PDF object model: identifiers, the tagged `Object`,
// the insertion-ordered `Dictionary` and the `Stream`.
//
// All values are plain owned data: copying a value copies everything inside
// it, and one indirect object refers to another only through a reference
// that the document resolves.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/error.hpp"

namespace folivane_objkit::object {

using Bytes = std::vector<std::uint8_t>;

// The decoded size every stream decode accepts unless its caller says
// otherwise: 256 MiB, the same as the loader's default.
inline constexpr std::size_t DEFAULT_DECODE_LIMIT = 268'435'456;

// The identifier of an indirect object: object number, then generation.
struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;

    friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
    template <class H>
    friend H AbslHashValue(H h, const ObjectId& id) {
        return H::combine(std::move(h), id.number, id.generation);
    }
};

enum class StringFormat : std::uint8_t { Literal = 0, Hexadecimal = 1 };

// The variants of Object, in their fixed order.
enum class ObjectKind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    Name,
    String,
    Array,
    Dictionary,
    Stream,
    Reference
};

// A dictionary key: the bytes of the name, without the slash.
//
// It takes 8 bytes where a std::string took 32, because a large file holds
// hundreds of thousands of dictionary entries. A key of up to 7 bytes is
// kept in place; a longer one that PDF defines (such as "Resources" or
// "FontDescriptor") points at one shared constant copy; any other longer
// key owns a copy on the heap. Each text has exactly one of these forms, so
// two keys are equal when their words are, or when both own equal copies.
// It reads as a std::string_view, and its views of a key kept in place end
// with the key (as those of a short std::string do).
class Key {
public:
    Key() noexcept = default;
    Key(std::string_view text) { assign(text); }               // NOLINT(google-explicit-constructor)
    Key(const std::string& text) { assign(text); }             // NOLINT(google-explicit-constructor)
    Key(const char* text) { assign(std::string_view(text)); }  // NOLINT(google-explicit-constructor)
    Key(const Key& other) : word_(other.word_) {
        if (other.owns()) assign(other.view());
    }
    Key(Key&& other) noexcept : word_(std::exchange(other.word_, EMPTY)) {}
    Key& operator=(const Key& other) {
        if (this != &other) {
            Key copy(other);
            swap(copy);
        }
        return *this;
    }
    Key& operator=(Key&& other) noexcept {
        Key taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~Key() {
        if (owns()) release();
    }
    void swap(Key& other) noexcept { std::swap(word_, other.word_); }

    std::string_view view() const noexcept {
        if (word_ & INLINE) return {reinterpret_cast<const char*>(&word_) + 1, (word_ >> 1) & 7};
        if (word_ & SHARED) return *reinterpret_cast<const std::string_view*>(word_ & ~TAGS);
        const auto* block = reinterpret_cast<const std::uint32_t*>(word_);
        return {reinterpret_cast<const char*>(block + 1), *block};
    }
    operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view()); }

    // The read-only part of std::string's interface, for code written
    // against keys that were strings.
    std::size_t size() const noexcept { return view().size(); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return word_ == EMPTY; }
    const char* data() const noexcept { return view().data(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t i) const noexcept { return view()[i]; }
    char front() const noexcept { return view().front(); }
    char back() const noexcept { return view().back(); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    bool contains(std::string_view s) const noexcept { return view().find(s) != std::string_view::npos; }
    bool contains(char c) const noexcept { return view().find(c) != std::string_view::npos; }
    std::size_t find(std::string_view s, std::size_t from = 0) const noexcept { return view().find(s, from); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::size_t rfind(std::string_view s, std::size_t from = std::string_view::npos) const noexcept {
        return view().rfind(s, from);
    }
    std::size_t rfind(char c, std::size_t from = std::string_view::npos) const noexcept {
        return view().rfind(c, from);
    }
    std::string substr(std::size_t from = 0, std::size_t count = std::string_view::npos) const {
        return std::string(view().substr(from, count));
    }
    int compare(std::string_view s) const noexcept { return view().compare(s); }
    static constexpr std::size_t npos = std::string_view::npos;

    friend bool operator==(const Key& a, const Key& b) noexcept {
        return a.word_ == b.word_ || (a.owns() && b.owns() && a.view() == b.view());
    }
    friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept { return a.view() <=> b.view(); }
    template <class T>
    requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, Key>) friend bool operator==(
        const Key& a, const T& b) noexcept {
        return a.view() == std::string_view(b);
    }
    template <class T>
    requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, Key>) friend std::strong_ordering
    operator<=>(const Key& a, const T& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    template <class T>
    requires(std::convertible_to<const T&, std::string_view>) friend std::string operator+(const Key& a, const T& b) {
        std::string out(a.view());
        out += std::string_view(b);
        return out;
    }
    template <class T>
    requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, Key>) friend std::string operator+(
        const T& a, const Key& b) {
        std::string out(a);
        out += b.view();
        return out;
    }
    friend std::string operator+(char a, const Key& b) { return a + std::string(b.view()); }
    friend std::string operator+(const Key& a, char b) { return std::string(a.view()) + b; }
    friend std::ostream& operator<<(std::ostream& out, const Key& key);
    template <class H>
    friend H AbslHashValue(H h, const Key& key) {
        return H::combine(std::move(h), key.view());
    }
    template <class Sink>
    friend void AbslStringify(Sink& sink, const Key& key) {
        sink.Append(key.view());
    }

private:
    // The low bits of the word: 1 for a key kept in place (its length in
    // the next three bits, its bytes in the word's other seven bytes), 2 for
    // a pointer to a shared constant view, 0 for a pointer to an owned
    // block (a 32-bit length, then the bytes).
    static constexpr std::uintptr_t INLINE = 1;
    static constexpr std::uintptr_t SHARED = 2;
    static constexpr std::uintptr_t TAGS = 3;
    static constexpr std::uintptr_t EMPTY = INLINE;

    friend class Dictionary;
    bool owns() const noexcept { return (word_ & TAGS) == 0; }
    // The word of a key of at most 7 bytes, which it keeps in place.
    static std::uintptr_t inline_word(std::string_view text) noexcept {
        std::uintptr_t word = INLINE | (text.size() << 1);
        std::memcpy(reinterpret_cast<char*>(&word) + 1, text.data(), text.size());
        return word;
    }
    void assign(std::string_view text);
    void release() noexcept;

    std::uintptr_t word_ = EMPTY;
};

class Object;
class Dictionary;
struct Stream;
using Array = std::vector<Object>;

// An insertion-ordered map from key bytes to values.
//
// Setting an existing key keeps its place; removing a key moves the last
// entry into the vacated place. Saved dictionaries follow this order, so it
// is part of the file format we produce. Lookups scan small dictionaries and
// use a hash index once a dictionary grows.
class Dictionary {
public:
    struct Entry;

    Dictionary();
    Dictionary(std::initializer_list<std::pair<std::string_view, Object>> pairs);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) noexcept;
    ~Dictionary();

    // The value under the key, or DictKey carrying the key.
    std::expected<const Object*, Error> get(std::string_view key) const;
    std::expected<Object*, Error> get_mut(std::string_view key);
    // The value under the key, or null when absent.
    const Object* find(std::string_view key) const;
    Object* find_mut(std::string_view key);
    bool has(std::string_view key) const { return index_of(key).has_value(); }

    // Inserts at the end when the key is new; replaces the value in place otherwise.
    void set(std::string_view key, Object value);
    // The entries in the order given, as set one by one would leave them (a
    // repeated key keeps its first place and takes its last value), without
    // moving each again: for a parser that gathers a dictionary's entries
    // before it makes the dictionary.
    static Dictionary from_entries(std::vector<Entry> entries);
    // Removes the entry; the last entry moves into its place.
    std::optional<Object> remove(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    const Entry* begin() const;
    const Entry* end() const;
    // Visits every entry in order with mutable access to the value.
    template <class F>
    void for_each_mut(F&& f);

    // The /Type name bytes, or "Linearized" for a linearization dictionary.
    std::expected<std::string_view, Error> get_type() const;
    // Whether /Type is a Name equal to `type`.
    bool has_type(std::string_view type) const;

    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    struct Index;
    std::optional<std::size_t> index_of(std::string_view key) const;
    void rebuild_index();

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;  // present once the dictionary is large
};

// A stream object.
//
// Invariant kept by the setters: /Length is an Integer equal to the content
// length. The reader may hold a stream whose /Length still names something
// else until it fills the content.
struct Stream {
    Dictionary dict;
    Bytes content;
    bool allows_compression = true;
    std::optional<std::uint64_t> start_position;

    Stream(Dictionary dict, Bytes content);

    // New content, still encoded as /Filter says.
    void set_content(Bytes content);
    // New unencoded content: /DecodeParms and /Filter are removed.
    void set_plain_content(Bytes content);
    // The /Filter names in order.
    std::expected<std::vector<std::string>, Error> filters() const;

    // Decodes the content through the filter chain. `limit` caps the decoded
    // size; none means DEFAULT_DECODE_LIMIT (pass SIZE_MAX for no cap).
    // `strict` selects the strict reading. A /Filter that is not a name or an
    // array of names, and parameters given as references, fail the decode:
    // resolve them first (resolve_filter_references) when the stream comes
    // from a document. `expected` (0: unknown) is the size the decoded data
    // should have, such as an embedded file's /Params /Size: it only sizes
    // the last filter's first buffer when that filter is Flate, so a wrong
    // one costs at most a regrown buffer and never changes the result.
    std::expected<Bytes, Error> decode_filters_mode(std::optional<std::size_t> limit, bool strict,
                                                    std::size_t expected = 0) const;
    // The same decode for a dictionary and content held apart.
    static std::expected<Bytes, Error> decode_parts(const Dictionary& dict, std::span<const std::uint8_t> content,
                                                    std::optional<std::size_t> limit, bool strict,
                                                    std::size_t expected = 0);
    // Decodes in place (lenient, within DEFAULT_DECODE_LIMIT) and drops the
    // filters it decoded. Image filters (DCT, JPX, CCITT fax, JBIG2) are left
    // in place with their parameters, and so is every filter after one: their
    // data would not be the same data once "decoded". A decode that had to
    // skip damaged or missing data fails with InvalidStream instead of
    // making the loss permanent. On failure the stream is unchanged.
    std::expected<void, Error> decompress();
    std::expected<void, Error> decompress_with_limit(std::size_t limit);
    // The decoded content (lenient, within DEFAULT_DECODE_LIMIT), or the
    // stored content when no filter is named.
    std::expected<Bytes, Error> get_plain_content() const;
    // One complete inflate of a buffer (zlib wrapper or raw deflate). The
    // output stops at `limit` + 1 bytes; failures carry the codec's text.
    static std::expected<Bytes, std::string> inflate_complete(std::span<const std::uint8_t> input, bool zlib_wrapper,
                                                              std::optional<std::size_t> limit);
    // Reverses a /Predictor of FlateDecode or LZWDecode output.
    static std::expected<Bytes, Error> decompress_predictor(Bytes data, const Dictionary* params, bool strict);
    // The fax and JBIG2 steps of the chain.
    static std::expected<Bytes, Error> decode_ccitt_fax(std::span<const std::uint8_t> input, const Dictionary* params);
    static std::expected<Bytes, Error> decode_jbig2(std::span<const std::uint8_t> input);
    // zlib-compresses an unfiltered stream at `level` (0-9) and keeps the
    // result when it is at least 20 bytes shorter.
    std::expected<void, Error> compress_with_level(std::uint32_t level);

    // Looks up the object stored under an id (null when there is none).
    using ObjectLookup = std::function<const Object*(ObjectId)>;
    // Replaces references in /Filter and /DecodeParms, and in their array
    // elements, by copies of the objects they name. Fails, changing nothing,
    // when one cannot be followed.
    std::expected<void, Error> resolve_filter_references(const ObjectLookup& lookup);
    static std::expected<void, Error> resolve_filter_references(Dictionary& dict, const ObjectLookup& lookup);

    friend bool operator==(const Stream& a, const Stream& b);
};

namespace detail {
// A heap box with value semantics; keeps Object small although Stream is large.
template <class T>
class Box {
public:
    explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }

private:
    std::unique_ptr<T> ptr_;
};
}  // namespace detail

// The name of a Name object: the bytes without the slash, escapes resolved.
struct NameValue {
    std::string bytes;
};

struct StringValue {
    std::string bytes;
    StringFormat format = StringFormat::Literal;
};

namespace detail {
// How an Object holds a String: a class derived from StringValue may place
// its own member in StringValue's tail padding, the seven bytes after the
// format, and the compiler never writes there when it writes the
// StringValue. That is where every Object keeps its kind, so that an Object
// takes the size of a StringValue (40 bytes) where a std::variant of the
// same values took 48: a large file holds millions of them, in arrays and
// dictionary entries.
struct StringSlot : StringValue {
    ObjectKind kind;
};
}  // namespace detail

// A PDF value.
class Object {
public:
    // Null. A plain value is copied as its first eight bytes (copy_plain),
    // so null and a boolean, which use fewer, set them all: a copy reads
    // nothing left unwritten.
    Object() noexcept {
        clear_plain();
        set_kind(ObjectKind::Null);
    }
    template <std::same_as<bool> B>
    Object(B value) {  // NOLINT(google-explicit-constructor)
        clear_plain();
        emplace<bool>(ObjectKind::Boolean, static_cast<bool>(value));
    }
    // Integers become Integer (values are sign- or zero-extended to 64 bits).
    template <std::integral I>
    requires(!std::same_as<I, bool> && (std::is_signed_v<I> || sizeof(I) < 8)) Object(I value) {  // NOLINT
        emplace<std::int64_t>(ObjectKind::Integer, static_cast<std::int64_t>(value));
    }
    Object(double value) { emplace<double>(ObjectKind::Real, value); }                      // NOLINT
    Object(float value) { emplace<double>(ObjectKind::Real, static_cast<double>(value)); }  // NOLINT
    // A text becomes a Name of its UTF-8 bytes (never a String).
    Object(const char* text) { emplace<NameValue>(ObjectKind::Name, NameValue{text}); }  // NOLINT
    Object(std::string_view text) {                                                      // NOLINT
        emplace<NameValue>(ObjectKind::Name, NameValue{std::string(text)});
    }
    Object(const std::string& text) { emplace<NameValue>(ObjectKind::Name, NameValue{text}); }        // NOLINT
    Object(std::string&& text) { emplace<NameValue>(ObjectKind::Name, NameValue{std::move(text)}); }  // NOLINT
    Object(Array value) { emplace<Array>(ObjectKind::Array, std::move(value)); }                      // NOLINT
    Object(Dictionary value) { emplace<Dictionary>(ObjectKind::Dictionary, std::move(value)); }       // NOLINT
    Object(Stream value);                                                                             // NOLINT
    Object(ObjectId id) { emplace<ObjectId>(ObjectKind::Reference, id); }                             // NOLINT

    // Numbers, booleans, references and null own nothing: they are copied,
    // moved and dropped here, and only the other kinds take the calls.
    Object(const Object& other) {
        if (other.holds_plain_value())
            copy_plain(other);
        else
            copy_from(other);
    }
    Object(Object&& other) noexcept {
        if (other.holds_plain_value())
            copy_plain(other);
        else
            move_from(other);
    }
    Object& operator=(const Object& other) {
        if (holds_plain_value() && other.holds_plain_value()) {
            copy_plain(other);
            return *this;
        }
        return assign(other);
    }
    Object& operator=(Object&& other) noexcept {
        if (holds_plain_value() && other.holds_plain_value()) {
            copy_plain(other);
            return *this;
        }
        return assign(std::move(other));
    }
    ~Object() {
        if (!holds_plain_value()) destroy();
    }

    static Object null() { return Object(); }
    static Object real(double value) { return Object(value); }
    static Object name(std::string bytes) { return Object(NameValue{std::move(bytes)}); }
    // A dictionary key as a Name.
    template <std::same_as<Key> K>
    static Object name(const K& key) {
        return Object(NameValue{key.str()});
    }
    static Object string(std::string bytes, StringFormat format = StringFormat::Literal) {
        return Object(StringValue{std::move(bytes), format});
    }
    static Object reference(std::uint32_t number, std::uint16_t generation) {
        return Object(ObjectId{number, generation});
    }

    ObjectKind kind() const { return static_cast<ObjectKind>(storage_[KIND_AT]); }
    // "Null", "Boolean", "Integer", "Real", "Name", "String", "Array",
    // "Dictionary", "Stream" or "Reference".
    std::string_view type_name() const;

    bool is_null() const { return kind() == ObjectKind::Null; }
    bool is_bool() const { return kind() == ObjectKind::Boolean; }
    bool is_integer() const { return kind() == ObjectKind::Integer; }
    bool is_real() const { return kind() == ObjectKind::Real; }
    bool is_name() const { return kind() == ObjectKind::Name; }
    bool is_string() const { return kind() == ObjectKind::String; }
    bool is_array() const { return kind() == ObjectKind::Array; }
    bool is_dict() const { return kind() == ObjectKind::Dictionary; }
    bool is_stream() const { return kind() == ObjectKind::Stream; }
    bool is_reference() const { return kind() == ObjectKind::Reference; }

    // Typed accessors; a value of another variant gives ObjectType with the
    // wanted variant's type name as expected.
    std::expected<bool, Error> as_bool() const;
    std::expected<std::int64_t, Error> as_i64() const;
    // The Real, or the Integer converted to the nearest double.
    std::expected<double, Error> as_float() const;
    std::expected<std::string_view, Error> as_name() const;
    // The bytes of a String of either format.
    std::expected<std::string_view, Error> as_str() const;
    std::expected<ObjectId, Error> as_reference() const;
    std::expected<const Array*, Error> as_array() const;
    std::expected<Array*, Error> as_array_mut();
    std::expected<const Dictionary*, Error> as_dict() const;
    std::expected<Dictionary*, Error> as_dict_mut();
    std::expected<const Stream*, Error> as_stream() const;
    std::expected<Stream*, Error> as_stream_mut();

    // Unchecked views: null when the value is of another variant.
    const Array* if_array() const { return is_array() ? at<Array>() : nullptr; }
    Array* if_array() { return is_array() ? at<Array>() : nullptr; }
    const Dictionary* if_dict() const { return is_dict() ? at<Dictionary>() : nullptr; }
    Dictionary* if_dict() { return is_dict() ? at<Dictionary>() : nullptr; }
    const Stream* if_stream() const { return is_stream() ? at<detail::Box<Stream>>()->get() : nullptr; }
    Stream* if_stream() { return is_stream() ? at<detail::Box<Stream>>()->get() : nullptr; }
    const std::string* if_name() const { return is_name() ? &at<NameValue>()->bytes : nullptr; }
    const StringValue* if_string() const { return is_string() ? at<detail::StringSlot>() : nullptr; }
    const ObjectId* if_reference() const { return is_reference() ? at<ObjectId>() : nullptr; }
    const std::int64_t* if_integer() const { return is_integer() ? at<std::int64_t>() : nullptr; }
    const double* if_real() const { return is_real() ? at<double>() : nullptr; }
    const bool* if_bool() const { return is_bool() ? at<bool>() : nullptr; }

    // The debug text form (used inside messages).
    std::string debug() const;

    friend bool operator==(const Object& a, const Object& b);

private:
    explicit Object(NameValue n) { emplace<NameValue>(ObjectKind::Name, std::move(n)); }
    explicit Object(StringValue s) {
        ::new (static_cast<void*>(storage_)) detail::StringSlot{std::move(s), ObjectKind::String};
    }

    // Where the kind is kept: StringSlot's own member, and the same byte,
    // past the value, for every other kind (none of them takes more than
    // that many bytes).
    static constexpr std::size_t KIND_AT = sizeof(std::string) + sizeof(StringFormat);

    template <class T>
    T* at() {
        return std::launder(reinterpret_cast<T*>(storage_));
    }
    template <class T>
    const T* at() const {
        return std::launder(reinterpret_cast<const T*>(storage_));
    }
    void set_kind(ObjectKind kind) { storage_[KIND_AT] = static_cast<unsigned char>(kind); }
    template <class T, class... Args>
    void emplace(ObjectKind kind, Args&&... args) {
        static_assert(sizeof(T) <= KIND_AT && alignof(T) <= alignof(detail::StringSlot));
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
        set_kind(kind);
    }
    bool holds_plain_value() const {
        const ObjectKind k = kind();
        return k <= ObjectKind::Real || k == ObjectKind::Reference;
    }
    void clear_plain() noexcept { std::memset(storage_, 0, sizeof(std::int64_t)); }
    // The value of a plain kind fits in the first eight bytes.
    void copy_plain(const Object& other) {
        std::memmove(storage_, other.storage_, sizeof(std::int64_t));
        set_kind(other.kind());
    }
    Object& assign(const Object& other);
    Object& assign(Object&& other) noexcept;
    // Makes this (holding nothing alive) a copy of `other`, or takes its value.
    void copy_from(const Object& other);
    void move_from(Object& other) noexcept;
    // Ends the value's lifetime; the kind byte is left as it was.
    void destroy() noexcept;

    alignas(detail::StringSlot) unsigned char storage_[sizeof(detail::StringSlot)];
};

struct Dictionary::Entry {
    Key key;
    Object value;
};

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }

template <class F>
void Dictionary::for_each_mut(F&& f) {
    for (auto& e : entries_) f(std::as_const(e.key), e.value);
}

// Debug text of a Real: the shortest decimal that reads back as the same
// double, never with an exponent; "NaN", "inf" and "-inf" for non-finite values.
std::string real_debug_text(double value);

// A Real holding the value as a 32-bit float, so that it is written as the
// shortest decimal that reads back as that float ("0.4", not
// "0.4000000059604645"); 0 for a value that is not finite as a float.
Object real32(double value);

}  // namespace folivane_objkit::object
