/*
 * Implements the PDF value model: an Object that holds one value of its kind, a Dictionary of such
 * objects, and a Stream that pairs a dictionary with bytes. Dictionary entries stay in one vector;
 * a larger dictionary also keeps a hash index from key to position, which must change with every
 * insertion and removal. A Key is a single word that holds short text itself, points to a shared
 * table entry or owns a heap block. Object manages its payload by hand, so copy_from, move_from
 * and destroy must agree on how each kind is stored.
 */
#include "folivane_objkit/object.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "utf8.hpp"

namespace folivane_objkit::object {

// ---------------------------------------------------------------------------
// Key

namespace {
// The longer keys PDF defines, and the names most often used beside them:
// each is held once, here, however many dictionaries use it.
constexpr std::string_view SHARED_KEYS[] = {"AFRelationship",
                                            "AcroForm",
                                            "ActualText",
                                            "AdditionalStreams",
                                            "Alternate",
                                            "Alternates",
                                            "Annotation",
                                            "AntiAlias",
                                            "Artifact",
                                            "AuthEvent",
                                            "AvgWidth",
                                            "BaseEncoding",
                                            "BaseFont",
                                            "BaseState",
                                            "BitsPerComponent",
                                            "BitsPerCoordinate",
                                            "BitsPerFlag",
                                            "BitsPerSample",
                                            "BlackIs1",
                                            "BlackPoint",
                                            "BleedBox",
                                            "BoxColorInfo",
                                            "ByteRange",
                                            "CIDFontType0C",
                                            "CIDSystemInfo",
                                            "CIDToGIDMap",
                                            "CMapName",
                                            "CMapType",
                                            "Category",
                                            "CenterWindow",
                                            "CharProcs",
                                            "ClassMap",
                                            "Collection",
                                            "ColorSpace",
                                            "ColorTransform",
                                            "Colorants",
                                            "Components",
                                            "ContactInfo",
                                            "Contents",
                                            "Coverage",
                                            "CreationDate",
                                            "DCTDecode",
                                            "DecodeParms",
                                            "DefaultCMYK",
                                            "DefaultForPrinting",
                                            "DefaultGray",
                                            "DefaultRGB",
                                            "DescendantFonts",
                                            "DestOutputProfile",
                                            "DestOutputProfileRef",
                                            "Destination",
                                            "Differences",
                                            "Direction",
                                            "DisplayDocTitle",
                                            "DocChecksum",
                                            "EarlyChange",
                                            "EmbeddedFile",
                                            "EmbeddedFiles",
                                            "EncodedByteAlign",
                                            "Encoding",
                                            "EncryptMetadata",
                                            "EndIndent",
                                            "EndOfBlock",
                                            "EndOfLine",
                                            "ExportState",
                                            "ExtGState",
                                            "FDecodeParms",
                                            "FieldMDP",
                                            "FileAccess",
                                            "Filespec",
                                            "FirstChar",
                                            "FitWindow",
                                            "FlateDecode",
                                            "FontBBox",
                                            "FontDescriptor",
                                            "FontFamily",
                                            "FontFile",
                                            "FontFile2",
                                            "FontFile3",
                                            "FontMatrix",
                                            "FontName",
                                            "FontStretch",
                                            "FontWeight",
                                            "Footnote",
                                            "FormType",
                                            "FullScreen",
                                            "Function",
                                            "FunctionType",
                                            "Functions",
                                            "GlyphOrientationVertical",
                                            "HalftoneName",
                                            "HalftoneType",
                                            "HideMenubar",
                                            "HideToolbar",
                                            "HideWindowUI",
                                            "Identity-H",
                                            "Identity-V",
                                            "ImageMask",
                                            "Interpolate",
                                            "ItalicAngle",
                                            "JBIG2Globals",
                                            "JavaScript",
                                            "Keywords",
                                            "LastChar",
                                            "LastModified",
                                            "Linearized",
                                            "Location",
                                            "MacRomanEncoding",
                                            "MarkInfo",
                                            "MaxWidth",
                                            "MediaBox",
                                            "Metadata",
                                            "MissingWidth",
                                            "Namespaces",
                                            "NeedAppearances",
                                            "NeedsRendering",
                                            "NonFullScreenPageMode",
                                            "NumCopies",
                                            "OCProperties",
                                            "OpenAction",
                                            "OpenType",
                                            "Ordering",
                                            "Outlines",
                                            "OutputCondition",
                                            "OutputConditionIdentifier",
                                            "OutputIntents",
                                            "PDFDocEncoding",
                                            "PTEX.FileName",
                                            "PTEX.FullBanner",
                                            "PTEX.Fullbanner",
                                            "PTEX.InfoDict",
                                            "PTEX.PageNumber",
                                            "PageElement",
                                            "PageLabels",
                                            "PageLayout",
                                            "PageMode",
                                            "PaintType",
                                            "ParentTree",
                                            "ParentTreeNextKey",
                                            "PatternType",
                                            "PieceInfo",
                                            "Placement",
                                            "PreRelease",
                                            "Predictor",
                                            "PresSteps",
                                            "PrintArea",
                                            "PrintClip",
                                            "PrintPageRange",
                                            "PrintScaling",
                                            "PrintState",
                                            "Producer",
                                            "Properties",
                                            "QuadPoints",
                                            "RBGroups",
                                            "Reference",
                                            "Registry",
                                            "RegistryName",
                                            "Requirements",
                                            "Resources",
                                            "SMaskInData",
                                            "ShadingType",
                                            "SigFlags",
                                            "SpaceAfter",
                                            "SpaceBefore",
                                            "StandardEncoding",
                                            "StartIndent",
                                            "StemSnapH",
                                            "StemSnapV",
                                            "StructElem",
                                            "StructParent",
                                            "StructParents",
                                            "StructTreeRoot",
                                            "SubFilter",
                                            "Subtype2",
                                            "Supplement",
                                            "TextAlign",
                                            "TextIndent",
                                            "TilingType",
                                            "ToUnicode",
                                            "TransferFunction",
                                            "TransformMethod",
                                            "TransformParams",
                                            "UserUnit",
                                            "VerticesPerRow",
                                            "ViewArea",
                                            "ViewClip",
                                            "ViewerPreferences",
                                            "WhitePoint",
                                            "WinAnsiEncoding"};

// Returns the address of the table's own string_view, or null for a key that is not listed. The
// array has static storage, so the address stays valid and a Key can keep it without owning
// anything.
const std::string_view* shared_key(std::string_view text) {
    // Built once, on first use, and never freed, so lookups still work while other static objects
    // are being destroyed.
    static const auto* const table = [] {
        auto* map = new absl::flat_hash_map<std::string_view, const std::string_view*>();
        map->reserve(std::size(SHARED_KEYS));
        for (const std::string_view& key : SHARED_KEYS) map->emplace(key, &key);
        return map;
    }();
    const auto it = table->find(text);
    return it == table->end() ? nullptr : it->second;
}
}  // namespace

static_assert(std::endian::native == std::endian::little, "a key kept in place starts at the word's second byte");
// A key is one 8-byte word: up to seven bytes of text fit beside the first byte. A new member in
// Key, Object or Entry that changes these sizes stops the build here.
static_assert(sizeof(Key) == 8 && sizeof(Dictionary::Entry) == 48);

// Picks one of three forms for the text: in place, shared or owned. The old word is overwritten
// without being freed, so the key must not own a heap block when this is called.
void Key::assign(std::string_view text) {
    // Every text of up to seven bytes must take this form, since index_of compares such keys by
    // word alone. "Filter" has 6 bytes and stays in place; "DecodeParms" has 11 and goes on to the
    // shared table.
    if (text.size() <= 7) {
        word_ = inline_word(text);
        return;
    }
    if (const std::string_view* shared = shared_key(text)) {
        // A string_view object is aligned, so the low bits of its address are zero and can carry
        // the SHARED mark, which tells this word from an owned block.
        word_ = reinterpret_cast<std::uintptr_t>(shared) | SHARED;
        return;
    }
    // The length is stored in 32 bits, so a longer text is refused before anything is allocated.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("dictionary key too long");
    // The block is a 4-byte length followed by the text, with no terminator: an unlisted key of 11
    // bytes takes 15.
    auto* block = static_cast<std::uint32_t*>(::operator new(sizeof(std::uint32_t) + text.size()));
    *block = static_cast<std::uint32_t>(text.size());
    std::memcpy(block + 1, text.data(), text.size());
    word_ = reinterpret_cast<std::uintptr_t>(block);
}

// Valid only while the word is the plain address of a heap block; an in-place or shared word must
// not reach this, as it was not allocated here.
void Key::release() noexcept { ::operator delete(reinterpret_cast<void*>(word_)); }

std::ostream& operator<<(std::ostream& out, const Key& key) { return out << key.view(); }

// ---------------------------------------------------------------------------
// Dictionary

namespace {
// Below this size a linear scan beats hashing; above it lookups stay constant
// time even for huge name dictionaries.
constexpr std::size_t INDEX_THRESHOLD = 12;
}  // namespace

namespace {
// Keys and views of keys hash and compare alike, so the index keyed by Key
// is searched with a std::string_view.
struct KeyHash {
    using is_transparent = void;
    // Hashes the text and not the key's word: two equal keys with heap blocks of their own have
    // different words but must land in the same slot.
    std::size_t operator()(std::string_view key) const { return absl::Hash<std::string_view>{}(key); }
};
struct KeyEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
}  // namespace

// Maps each key to its position in entries_. The map holds Key objects of its own, so it does not
// depend on where the vector keeps its entries, only on their order.
struct Dictionary::Index {
    absl::flat_hash_map<Key, std::uint32_t, KeyHash, KeyEq> positions;
};

// These members are defaulted here, after Index is complete, because destroying the owned index
// needs its full type.
Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;
Dictionary::Dictionary(Dictionary&& other) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept = default;

// Goes through set, so a repeated key keeps its first position and takes the last value. The
// elements of an initializer list are const, so the values are copied.
Dictionary::Dictionary(std::initializer_list<std::pair<std::string_view, Object>> pairs) {
    entries_.reserve(pairs.size());
    for (const auto& [key, value] : pairs) set(key, value);
}

// The index is not shared: the copy builds its own from the copied entries, whose positions are
// the same.
Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
    if (other.index_) rebuild_index();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    // Without this test, assigning a dictionary to itself would reset the index and then find
    // other.index_ empty too, leaving a large dictionary without one.
    if (this != &other) {
        entries_ = other.entries_;
        // The old index describes the old entries, so it must go even when other has none to
        // rebuild from.
        index_.reset();
        if (other.index_) rebuild_index();
    }
    return *this;
}

// Expects the keys in entries_ to be unique. The new index is filled aside and put in place last,
// so if an allocation throws, the old one is still there.
void Dictionary::rebuild_index() {
    auto index = std::make_unique<Index>();
    index->positions.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index->positions.emplace(entries_[i].key, static_cast<std::uint32_t>(i));
    }
    index_ = std::move(index);
}

// Every lookup goes through here. The position it returns holds only until the next insertion or
// removal. Once an index exists it is trusted alone: a key missing from it counts as absent even
// if entries_ has it.
std::optional<std::size_t> Dictionary::index_of(std::string_view key) const {
    if (index_) {
        auto it = index_->positions.find(key);
        if (it == index_->positions.end()) return std::nullopt;
        return it->second;
    }
    // A short key is kept in place and so equals only the same word.
    if (key.size() <= 7) {
        // The searched text is packed once into the same form as a stored key, so each step of the
        // scan compares one integer.
        const std::uintptr_t word = Key::inline_word(key);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key.word_ == word) return i;
        }
        return std::nullopt;
    }
    // Longer keys are compared as text, because two equal keys may own different heap blocks and
    // so differ as words.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) return i;
    }
    return std::nullopt;
}

// Returns null when the key is absent. The pointer refers into the entry vector, so a later set
// may invalidate it by growing the vector, and remove by moving entries.
const Object* Dictionary::find(std::string_view key) const {
    auto i = index_of(key);
    return i ? &entries_[*i].value : nullptr;
}

// The value may be changed freely through this pointer, as the index depends on keys and positions
// only. It lasts no longer than one from find.
Object* Dictionary::find_mut(std::string_view key) {
    auto i = index_of(key);
    return i ? &entries_[*i].value : nullptr;
}

// Like find, but absence becomes an error that names the key; on success the pointer is not null.
std::expected<const Object*, Error> Dictionary::get(std::string_view key) const {
    if (const Object* v = find(key)) return v;
    return std::unexpected(error::dict_key(key));
}

std::expected<Object*, Error> Dictionary::get_mut(std::string_view key) {
    if (Object* v = find_mut(key)) return v;
    return std::unexpected(error::dict_key(key));
}

// An existing key keeps its position and only its value is replaced, so neither the order nor the
// index changes. A new key goes to the end.
void Dictionary::set(std::string_view key, Object value) {
    if (auto i = index_of(key)) {
        entries_[*i].value = std::move(value);
        return;
    }
    entries_.push_back(Entry{Key(key), std::move(value)});
    if (index_) {
        // The new entry is already in the vector, so its position is the size less one.
        index_->positions.emplace(entries_.back().key, static_cast<std::uint32_t>(entries_.size() - 1));
    } else if (entries_.size() > INDEX_THRESHOLD) {
        // The thirteenth entry is the first to pass the threshold of 12; the index built then
        // covers all thirteen.
        rebuild_index();
    }
}

// Takes over a whole vector of entries without a lookup and a move for each one. That is possible
// only if no key repeats, so this is checked first, and nothing is moved out of the entries until
// the answer is known.
Dictionary Dictionary::from_entries(std::vector<Entry> entries) {
    Dictionary out;
    const std::size_t n = entries.size();
    bool repeated = false;
    if (n > INDEX_THRESHOLD) {
        auto index = std::make_unique<Index>();
        index->positions.reserve(n);
        // For a large input, filling the index doubles as the check: an insertion that fails means
        // the key was seen before. The index is then abandoned, since its positions would not
        // match the merged entries.
        for (std::size_t i = 0; i < n && !repeated; ++i)
            repeated = !index->positions.emplace(entries[i].key, static_cast<std::uint32_t>(i)).second;
        if (!repeated) out.index_ = std::move(index);
    } else {
        // Each key is compared with those before it, at most 66 comparisons for 12 entries.
        for (std::size_t i = 1; i < n && !repeated; ++i)
            for (std::size_t j = 0; j < i && !repeated; ++j) repeated = entries[i].key == entries[j].key;
    }
    if (!repeated) {
        out.entries_ = std::move(entries);
        return out;
    }
    out.entries_.reserve(n);
    // With a repeated key the entries are added one at a time, as set would: A=1, B=2, A=3 becomes
    // A=3, B=2.
    for (Entry& e : entries) out.set(e.key, std::move(e.value));
    return out;
}

// Takes constant time once the position is known, but does not keep the order: the last entry
// moves into the gap. Removing B from A, B, C, D leaves A, D, C. An absent key gives nullopt and
// changes nothing.
std::optional<Object> Dictionary::remove(std::string_view key) {
    auto found = index_of(key);
    if (!found) return std::nullopt;
    const std::size_t i = *found;
    // The value is taken out before its slot is overwritten by the last entry.
    Object removed = std::move(entries_[i].value);
    if (index_) index_->positions.erase(key);
    const std::size_t last = entries_.size() - 1;
    // When the removed entry is itself the last, there is nothing to move, and this test avoids
    // moving an entry onto itself.
    if (i != last) {
        entries_[i] = std::move(entries_[last]);
        // The moved entry's key is read from its new slot, as the old slot has been moved from. An
        // index is kept even when the dictionary shrinks below the threshold.
        if (index_) index_->positions[entries_[i].key] = static_cast<std::uint32_t>(i);
    }
    entries_.pop_back();
    return removed;
}

// The entries are contiguous, so plain pointers serve as iterators. Adding or removing entries
// while looping invalidates them.
const Dictionary::Entry* Dictionary::begin() const { return entries_.data(); }
const Dictionary::Entry* Dictionary::end() const { return entries_.data() + entries_.size(); }

// A Type that is not a name is treated as if it were missing. The Linearized key then serves as
// the type whatever its value, and when that is missing too, it is the key the error names. A view
// of the Type name refers into this dictionary.
std::expected<std::string_view, Error> Dictionary::get_type() const {
    if (const Object* t = find("Type")) {
        if (const std::string* name = t->if_name()) return std::string_view(*name);
    }
    if (has("Linearized")) return std::string_view("Linearized");
    return std::unexpected(error::dict_key("Linearized"));
}

// Looks at Type alone, without the Linearized fallback of get_type, so a dictionary with only
// Linearized has no type here.
bool Dictionary::has_type(std::string_view type) const {
    const Object* t = find("Type");
    if (!t) return false;
    const std::string* name = t->if_name();
    return name && *name == type;
}

// Order does not matter: A=1, B=2 equals B=2, A=1. Keys are unique in each dictionary, so with
// equal sizes it is enough that every entry of a has an equal one in b.
bool operator==(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (const auto& e : a) {
        const Object* other = b.find(e.key);
        if (!other || !(e.value == *other)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Stream

Stream::Stream(Dictionary d, Bytes c) : dict(std::move(d)), content(std::move(c)) {
    // Length is set from the bytes, replacing any value that came with the dictionary. The size is
    // read from the member, because the parameter has been moved from.
    dict.set("Length", static_cast<std::int64_t>(content.size()));
}

// Filter and DecodeParms are left as they are, so the bytes must already be encoded the way the
// dictionary says.
void Stream::set_content(Bytes c) {
    content = std::move(c);
    dict.set("Length", static_cast<std::int64_t>(content.size()));
}

// For bytes that are not encoded: the entries that describe an encoding go, so that no reader
// tries to decode plain data.
void Stream::set_plain_content(Bytes c) {
    dict.remove("DecodeParms");
    dict.remove("Filter");
    // Here the size is taken from the parameter, so this must come before the move.
    dict.set("Length", static_cast<std::int64_t>(c.size()));
    content = std::move(c);
}

// Gives the filter names in array order. A missing Filter is an error and not an empty list,
// whereas an empty array does give an empty list. An indirect reference is not followed and ends
// in the type error.
std::expected<std::vector<std::string>, Error> Stream::filters() const {
    auto filter = dict.get("Filter");
    if (!filter) return std::unexpected(filter.error());
    const Object& f = **filter;
    if (const std::string* name = f.if_name()) return std::vector<std::string>{*name};
    if (const Array* arr = f.if_array()) {
        std::vector<std::string> names;
        names.reserve(arr->size());
        for (const Object& item : *arr) {
            auto n = item.as_name();
            // One item that is not a name fails the whole list, since skipping it would describe a
            // different chain of filters.
            if (!n) return std::unexpected(n.error());
            names.emplace_back(*n);
        }
        return names;
    }
    return std::unexpected(error::object_type("Name or Array", f.type_name()));
}

// Also compares the compression flag and the start position, so two streams with the same
// dictionary and bytes can still differ.
bool operator==(const Stream& a, const Stream& b) {
    return a.allows_compression == b.allows_compression && a.dict == b.dict && a.content == b.content &&
           a.start_position == b.start_position;
}

// ---------------------------------------------------------------------------
// Object

Object::Object(Stream value) { emplace<detail::Box<Stream>>(ObjectKind::Stream, std::move(value)); }

Object& Object::assign(const Object& other) {
    if (this == &other) return *this;
    if (kind() == other.kind()) {
        // The same kind assigns in place, as a variant does: a string or a
        // container reuses the room it has.
        switch (kind()) {
            case ObjectKind::Name:
                *at<NameValue>() = *other.at<NameValue>();
                return *this;
            case ObjectKind::String:
                // Assigned through the StringValue base, so the text and its format change while
                // the kind beside them stays String.
                static_cast<StringValue&>(*at<detail::StringSlot>()) = *other.if_string();
                return *this;
            case ObjectKind::Array:
                *at<Array>() = *other.at<Array>();
                return *this;
            case ObjectKind::Dictionary:
                *at<Dictionary>() = *other.at<Dictionary>();
                return *this;
            case ObjectKind::Stream:
                *at<detail::Box<Stream>>() = *other.at<detail::Box<Stream>>();
                return *this;
            // Kinds without a case here, such as integers and references, hold no room worth
            // reusing and take the general path below.
            default:
                break;
        }
    }
    // The copy is made first: `other` may live inside this value.
    Object copy(other);
    // Copying may throw, but by now it is done, so a failure leaves the old value whole. From here
    // to the end of move_from the storage holds no live value, which is why that step must not
    // throw.
    destroy();
    move_from(copy);
    return *this;
}

Object& Object::assign(Object&& other) noexcept {
    if (this == &other) return *this;
    // Taken out first: `other` may live inside this value (a dictionary
    // replaced by one of its own entries).
    Object taken(std::move(other));
    destroy();
    // Constructs into the storage that destroy has just emptied; taken then cleans up whatever is
    // left of the moved value.
    move_from(taken);
    return *this;
}

// Constructs a value in storage that must hold no live one: nothing is destroyed first, so a
// payload still there would leak.
void Object::copy_from(const Object& other) {
    if (other.holds_plain_value()) {
        copy_plain(other);
        return;
    }
    switch (other.kind()) {
        case ObjectKind::Name:
            emplace<NameValue>(ObjectKind::Name, *other.at<NameValue>());
            return;
        // The kind lies in the tail padding of the string value, so the two are constructed
        // together as one StringSlot.
        case ObjectKind::String:
            ::new (static_cast<void*>(storage_)) detail::StringSlot{*other.if_string(), ObjectKind::String};
            return;
        case ObjectKind::Array:
            emplace<Array>(ObjectKind::Array, *other.at<Array>());
            return;
        case ObjectKind::Dictionary:
            emplace<Dictionary>(ObjectKind::Dictionary, *other.at<Dictionary>());
            return;
        case ObjectKind::Stream:
            emplace<detail::Box<Stream>>(ObjectKind::Stream, *other.at<detail::Box<Stream>>());
            return;
        default:
            break;
    }
    // Reached only by a kind that has no case above; the object becomes a valid Null.
    set_kind(ObjectKind::Null);
}

// Has the same precondition as copy_from. The source keeps its kind and a moved-from payload,
// which its own destructor still has to destroy.
void Object::move_from(Object& other) noexcept {
    if (other.holds_plain_value()) {
        copy_plain(other);
        return;
    }
    switch (other.kind()) {
        case ObjectKind::Name:
            emplace<NameValue>(ObjectKind::Name, std::move(*other.at<NameValue>()));
            return;
        case ObjectKind::String:
            ::new (static_cast<void*>(storage_)) detail::StringSlot{
                std::move(static_cast<StringValue&>(*other.at<detail::StringSlot>())), ObjectKind::String};
            return;
        case ObjectKind::Array:
            emplace<Array>(ObjectKind::Array, std::move(*other.at<Array>()));
            return;
        case ObjectKind::Dictionary:
            emplace<Dictionary>(ObjectKind::Dictionary, std::move(*other.at<Dictionary>()));
            return;
        case ObjectKind::Stream:
            emplace<detail::Box<Stream>>(ObjectKind::Stream, std::move(*other.at<detail::Box<Stream>>()));
            return;
        default:
            break;
    }
    set_kind(ObjectKind::Null);
}

// Ends the payload's lifetime but leaves the kind as it was. Calling it twice would destroy the
// payload twice, so the storage must be filled again or the object itself must be ending.
void Object::destroy() noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(detail::StringSlot, kind) == KIND_AT, "the kind must sit in StringValue's tail padding");
#pragma GCC diagnostic pop
    // The kind adds no bytes: a string with its kind is as large as the string alone, and that is
    // the size of every Object.
    static_assert(sizeof(detail::StringSlot) == sizeof(StringValue) && sizeof(Object) == sizeof(StringValue));
    switch (kind()) {
        case ObjectKind::Name:
            at<NameValue>()->~NameValue();
            return;
        case ObjectKind::String:
            at<detail::StringSlot>()->~StringSlot();
            return;
        case ObjectKind::Array:
            at<Array>()->~Array();
            return;
        case ObjectKind::Dictionary:
            at<Dictionary>()->~Dictionary();
            return;
        case ObjectKind::Stream:
            at<detail::Box<Stream>>()->~Box();
            return;
        // The other kinds hold no payload with a destructor to run.
        default:
            return;
    }
}

// These names go into the type errors of the accessors below. The switch has no default, so a
// compiler can warn when a new kind lacks a case.
std::string_view Object::type_name() const {
    switch (kind()) {
        case ObjectKind::Null:
            return "Null";
        case ObjectKind::Boolean:
            return "Boolean";
        case ObjectKind::Integer:
            return "Integer";
        case ObjectKind::Real:
            return "Real";
        case ObjectKind::Name:
            return "Name";
        case ObjectKind::String:
            return "String";
        case ObjectKind::Array:
            return "Array";
        case ObjectKind::Dictionary:
            return "Dictionary";
        case ObjectKind::Stream:
            return "Stream";
        case ObjectKind::Reference:
            return "Reference";
    }
    return "Null";
}

std::expected<bool, Error> Object::as_bool() const {
    if (const bool* b = if_bool()) return *b;
    return std::unexpected(error::object_type("Boolean", type_name()));
}

// Accepts integers only: a Real of 3.0 is an error and is not converted.
std::expected<std::int64_t, Error> Object::as_i64() const {
    if (const std::int64_t* i = if_integer()) return *i;
    return std::unexpected(error::object_type("Integer", type_name()));
}

// Integers are accepted and converted. Beyond 2^53 the result may be rounded: 9007199254740993
// becomes 9007199254740992.
std::expected<double, Error> Object::as_float() const {
    if (const double* r = if_real()) return *r;
    if (const std::int64_t* i = if_integer()) return static_cast<double>(*i);
    return std::unexpected(error::object_type("Integer or Real", type_name()));
}

// The view borrows the object's own string, so it ends when the object is changed or destroyed.
std::expected<std::string_view, Error> Object::as_name() const {
    if (const std::string* n = if_name()) return std::string_view(*n);
    return std::unexpected(error::object_type("Name", type_name()));
}

// Gives the stored bytes, whether the string was written as a literal or in another format. They
// are not converted to any text encoding.
std::expected<std::string_view, Error> Object::as_str() const {
    if (const StringValue* s = if_string()) return std::string_view(s->bytes);
    return std::unexpected(error::object_type("String", type_name()));
}

// Returns the id only; finding the object it refers to is left to the caller.
std::expected<ObjectId, Error> Object::as_reference() const {
    if (const ObjectId* id = if_reference()) return *id;
    return std::unexpected(error::object_type("Reference", type_name()));
}

std::expected<const Array*, Error> Object::as_array() const {
    if (const Array* a = if_array()) return a;
    return std::unexpected(error::object_type("Array", type_name()));
}

// The pointer allows changes in place and is not null on success. Assigning a value of another
// kind to this object destroys the array it points to.
std::expected<Array*, Error> Object::as_array_mut() {
    if (Array* a = if_array()) return a;
    return std::unexpected(error::object_type("Array", type_name()));
}

std::expected<const Dictionary*, Error> Object::as_dict() const {
    if (const Dictionary* d = if_dict()) return d;
    return std::unexpected(error::object_type("Dictionary", type_name()));
}

std::expected<Dictionary*, Error> Object::as_dict_mut() {
    if (Dictionary* d = if_dict()) return d;
    return std::unexpected(error::object_type("Dictionary", type_name()));
}

std::expected<const Stream*, Error> Object::as_stream() const {
    if (const Stream* s = if_stream()) return s;
    return std::unexpected(error::object_type("Stream", type_name()));
}

std::expected<Stream*, Error> Object::as_stream_mut() {
    if (Stream* s = if_stream()) return s;
    return std::unexpected(error::object_type("Stream", type_name()));
}

bool operator==(const Object& a, const Object& b) {
    // Different kinds are never equal, even for the same number: Integer 1 is not Real 1.0. The
    // test also makes sure that both sides yield a pointer in the cases below.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ObjectKind::Null:
            return true;
        case ObjectKind::Boolean:
            return *a.if_bool() == *b.if_bool();
        case ObjectKind::Integer:
            return *a.if_integer() == *b.if_integer();
        case ObjectKind::Real:
            return *a.if_real() == *b.if_real();  // IEEE: NaN != NaN, 0 == -0
        case ObjectKind::Name:
            return *a.if_name() == *b.if_name();
        case ObjectKind::String:
            // The format counts too, so the same bytes written as a literal and in hexadecimal are
            // unequal.
            return a.if_string()->bytes == b.if_string()->bytes && a.if_string()->format == b.if_string()->format;
        case ObjectKind::Array:
            return *a.if_array() == *b.if_array();
        case ObjectKind::Dictionary:
            return *a.if_dict() == *b.if_dict();
        case ObjectKind::Stream:
            return *a.if_stream() == *b.if_stream();
        case ObjectKind::Reference:
            // Compares the ids and not the objects they refer to.
            return *a.if_reference() == *b.if_reference();
    }
    return false;
}

// Rounds to float precision, then widens by way of the shortest decimal text. For 0.1 the float
// prints as "0.1", which reads back as the double 0.1; a direct cast would give
// 0.10000000149011612.
Object real32(double value) {
    const auto f = static_cast<float>(value);
    // NaN and infinity become 0.0, as do values that turn infinite as a float, such as 1e39.
    if (!std::isfinite(f)) return Object::real(0.0);
    std::array<char, 64> buf{};
    const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    double widened = f;
    std::from_chars(buf.data(), written.ptr, widened);
    return Object::real(widened);
}

// Fixed notation gives the shortest digits that read back to the same double, with no exponent. A
// whole number has no decimal point, so Real 1.0 prints as "1", just like an integer.
std::string real_debug_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Large enough for any finite double in this notation: the largest has 309 digits, and the
    // smallest need a sign, "0." and up to 324 decimals.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

namespace {

// Appends to one shared string and recurses as deep as the containers nest. References are printed
// and not followed, so objects that refer to each other in a circle do not loop. A dictionary may
// print as "<</Type /Page/Kids [1 0 R]>>".
void append_debug(std::string& out, const Object& obj) {
    switch (obj.kind()) {
        case ObjectKind::Null:
            out += "Null";
            break;
        case ObjectKind::Boolean:
            out += *obj.if_bool() ? "true" : "false";
            break;
        case ObjectKind::Integer:
            fmt::format_to(std::back_inserter(out), "{}", *obj.if_integer());
            break;
        case ObjectKind::Real:
            out += real_debug_text(*obj.if_real());
            break;
        case ObjectKind::Name:
            out += '/';
            out += folivane_objkit::detail::lossy_utf8(*obj.if_name());
            break;
        case ObjectKind::String: {
            const StringValue& s = *obj.if_string();
            if (s.format == StringFormat::Literal) {
                out += '(';
                // Parentheses and backslashes are not escaped and invalid UTF-8 is replaced, so
                // this text is for reading and not for parsing back.
                out += folivane_objkit::detail::lossy_utf8(s.bytes);
                out += ')';
            } else {
                out += '<';
                // Taken as unsigned, so a byte such as 0xff prints as "ff" and not as a negative
                // number. The text "AB" gives <4142>.
                for (unsigned char c : s.bytes) fmt::format_to(std::back_inserter(out), "{:02x}", c);
                out += '>';
            }
            break;
        }
        case ObjectKind::Array: {
            out += '[';
            bool first = true;
            for (const Object& item : *obj.if_array()) {
                if (!first) out += ' ';
                first = false;
                append_debug(out, item);
            }
            out += ']';
            break;
        }
        case ObjectKind::Dictionary:
        case ObjectKind::Stream: {
            // A stream prints its dictionary in the same way, followed by a fixed marker in place
            // of its bytes.
            const Dictionary& d = obj.is_dict() ? *obj.if_dict() : obj.if_stream()->dict;
            out += "<<";
            // Entries print in stored order, so two dictionaries that compare equal can give
            // different text.
            for (const auto& e : d) {
                out += '/';
                out += folivane_objkit::detail::lossy_utf8(e.key);
                out += ' ';
                append_debug(out, e.value);
            }
            out += ">>";
            if (obj.is_stream()) out += "stream...endstream";
            break;
        }
        case ObjectKind::Reference: {
            const ObjectId& id = *obj.if_reference();
            fmt::format_to(std::back_inserter(out), "{} {} R", id.number, id.generation);
            break;
        }
    }
}

}  // namespace

std::string Object::debug() const {
    std::string out;
    append_debug(out, *this);
    return out;
}

}  // namespace folivane_objkit::object
