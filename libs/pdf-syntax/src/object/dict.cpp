#include "pdf_syntax/object/dict.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>

#include "../debug_fmt.hpp"
#include "../siphash.hpp"
#include "pdf_syntax/object.hpp"
#include "skip_value.hpp"

namespace pdf_syntax::object::dict {

using byte_reader::Reader;

namespace {

// A value in a dictionary: outside content streams "N G R" is one value.
bool skip_value(Reader& reader, bool in_content_stream) {
    return detail::skip_reference_or_object(reader, in_content_stream);
}

// The keyword of a broken reference standing alone in key position, as in
// "/IDTree 123 0R" (the space before "R" lost): the number before it is
// the value, and the "R" is dropped with nothing after it taken as its
// value, so that the rest of the dictionary is kept. Any other bare word
// there still ends the dictionary, so that a dictionary cut short by
// "endobj" does not swallow the objects after it.
bool skip_stray_reference_keyword(Reader& reader) {
    // The generation number glued to it ("0R") goes with it.
    std::size_t at = 0;
    while (reader.peek_at(at) && *reader.peek_at(at) >= '0' && *reader.peek_at(at) <= '9') ++at;
    if (reader.peek_at(at) != std::optional<std::uint8_t>('R')) return false;
    const auto after = reader.peek_at(at + 1);
    if (after && byte_reader::is_regular(*after)) return false;
    reader.advance(at + 1);
    return true;
}

// The index's order: keys in unsigned byte order, a repeated key by where
// it was written. Keys mostly differ in their first byte, which is compared
// before the library call.
bool key_before(std::string_view x, std::size_t x_offset, std::string_view y, std::size_t y_offset) {
    if (!x.empty() && !y.empty() && x[0] != y[0])
        return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
    const int order = x.compare(y);
    return order != 0 ? order < 0 : x_offset < y_offset;
}

const std::shared_ptr<const Repr>& empty_repr() {
    static const std::shared_ptr<const Repr> repr =
        std::make_shared<const Repr>(Repr{reader::ReaderContext(xref::XRef{}), SharedBytes{}, KeyIndex{}});
    return repr;
}

}  // namespace

namespace {

// The grammar of `read_inner`: an optional opening pair, keys with their
// values stepped over (stray items read and dropped), up to the closing pair.
// `on_entry(key, value_start, value_end)` gets offsets in the reader's data.
// False when the text is no such dictionary.
template <class OnEntry>
bool step_entries(Reader& reader, const reader::ReaderContext& ctx, std::optional<std::string_view> opening,
                  std::string_view closing, OnEntry&& on_entry) {
    if (opening && !reader.forward_tag(*opening)) return false;
    for (;;) {
        reader.skip_white_spaces_and_comments();
        if (reader.remaining() >= 2 && reader.starts_with(closing)) {
            reader.advance(closing.size());
            return true;
        }
        if (reader.peek() == std::optional<std::uint8_t>('/')) {
            const std::size_t key_start = reader.offset();
            name::skip_name_like(reader, true);
            const Bytes key = reader.data().subspan(key_start + 1, reader.offset() - key_start - 1);
            reader.skip_white_spaces_and_comments();
            const std::size_t value_start = reader.offset();
            if (!skip_value(reader, ctx.in_content_stream())) return false;
            on_entry(key, value_start, reader.offset());
            continue;
        }
        // A stray item in key position is read and dropped; nothing after it
        // is taken as its value. The inline-image form allows none.
        if (!opening) return false;
        if (skip_stray_reference_keyword(reader)) continue;
        if (!Object::read(reader, ctx)) return false;
    }
}

}  // namespace

std::optional<Dict> read_inner(Reader& reader, const reader::ReaderContext& ctx,
                               std::optional<std::string_view> opening, std::string_view closing) {
    const std::size_t start = reader.offset();
    // The keys are gathered first and the index is made at its final size:
    // growing it key by key rehashed it several times for every dictionary
    // of a few entries, and documents read tens of thousands of them.
    absl::InlinedVector<std::pair<Bytes, std::size_t>, 16> keys;
    const bool read = step_entries(reader, ctx, opening, closing, [&](Bytes key, std::size_t value_start, std::size_t) {
        keys.emplace_back(key, value_start - start);
    });
    if (!read) return std::nullopt;
    // Without "#" escapes a key's bytes are its name: the short records of
    // the keys are put in the index's order here, so that the index's own
    // sort finds its entries in order and moves none of them.
    const bool escaped = std::any_of(keys.begin(), keys.end(), [](const std::pair<Bytes, std::size_t>& k) {
        return std::find(k.first.begin(), k.first.end(), '#') != k.first.end();
    });
    if (!escaped) {
        std::sort(keys.begin(), keys.end(),
                  [](const std::pair<Bytes, std::size_t>& a, const std::pair<Bytes, std::size_t>& b) {
                      return key_before(as_text(a.first), a.second, as_text(b.first), b.second);
                  });
    }
    std::vector<KeyIndex::value_type> entries;
    entries.reserve(keys.size());
    for (const auto& [key, offset] : keys) entries.emplace_back(escaped ? Name(key) : Name::from_decoded(key), offset);
    auto repr =
        std::make_shared<const Repr>(Repr{ctx, reader.share(start, reader.offset()), KeyIndex(std::move(entries))});
    return Dict(std::move(repr));
}

KeyIndex::KeyIndex(std::vector<value_type> entries) : entries_(std::move(entries)) {
    // Equal keys in the order written (offsets grow along the text), so
    // that the last of each run is the one kept; a sort of a few entries in
    // place, where a stable sort took a buffer for every dictionary.
    // The reader hands over its entries in order already, and the sort of a
    // sorted list still moved every entry twice.
    const auto before = [](const value_type& a, const value_type& b) {
        return key_before(a.first.view(), a.second, b.first.view(), b.second);
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), before)) std::sort(entries_.begin(), entries_.end(), before);
    auto kept = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const auto next = std::next(it);
        if (next != entries_.end() && next->first.view() == it->first.view()) continue;
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    entries_.erase(kept, entries_.end());
}

KeyIndex::const_iterator KeyIndex::find(std::string_view key) const {
    // Up to a dozen keys a walk comparing lengths first beats halving.
    constexpr std::size_t LINEAR = 12;
    if (entries_.size() <= LINEAR) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const std::string_view k = it->first.view();
            if (k.size() == key.size() && (k.empty() || k[0] == key[0]) && k == key) return it;
        }
        return entries_.end();
    }
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const value_type& e, std::string_view k) { return e.first.view() < k; });
    if (it != entries_.end() && it->first.view() == key) return it;
    return entries_.end();
}

Dict::Dict() : repr_(empty_repr()) {}

Dict Dict::empty() { return Dict(); }

std::optional<Dict> Dict::read(Reader& reader, const reader::ReaderContext& ctx) {
    return read_inner(reader, ctx, "<<", ">>");
}

bool Dict::scan(Reader& reader, const reader::ReaderContext& ctx, void (*entry)(void* state, Bytes key, Bytes value),
                void* state) {
    return step_entries(reader, ctx, "<<", ">>", [&](Bytes key, std::size_t value_start, std::size_t value_end) {
        entry(state, key, reader.data().subspan(value_start, value_end - value_start));
    });
}

bool Dict::skip(Reader& reader, bool in_content_stream) {
    if (!reader.forward_tag("<<")) return false;
    for (;;) {
        reader.skip_white_spaces_and_comments();
        if (reader.forward_tag(">>")) return true;
        if (reader.peek() == std::optional<std::uint8_t>('/')) {
            name::skip_name_like(reader, true);
            reader.skip_white_spaces_and_comments();
            const std::size_t value_start = reader.offset();
            if (!skip_value(reader, in_content_stream)) {
                reader.jump(value_start);
                return false;
            }
            continue;
        }
        const std::size_t item_start = reader.offset();
        if (skip_stray_reference_keyword(reader)) continue;
        if (!Object::skip(reader, in_content_stream)) {
            reader.jump(item_start);
            return false;
        }
    }
}

std::optional<ObjRef> Dict::get_ref(std::string_view key) const {
    auto offset = find(key);
    if (!offset) return std::nullopt;
    Reader reader(repr_->data.bytes().subspan(*offset), repr_->data.owner());
    return ObjRef::read(reader, repr_->ctx);
}

DictEntries Dict::entries() const { return DictEntries(*this); }

DictEntries::DictEntries(Dict dict) : dict_(std::move(dict)) {
    if (dict_.is_empty()) return;
    keys_.reserve(dict_.len());
    // The index is kept in unsigned byte order, a prefix before its extensions.
    for (const auto& [key, offset] : dict_.offsets()) keys_.push_back(key);
}

std::optional<std::pair<Name, MaybeRef<Object>>> DictEntries::next() {
    while (pos_ < keys_.size()) {
        const Name& key = keys_[pos_++];
        if (auto value = dict_.get_raw<Object>(key)) return std::pair<Name, MaybeRef<Object>>(key, std::move(*value));
    }
    return std::nullopt;
}

Dict Dict::without_parent_chain() const {
    return Dict(std::make_shared<const Repr>(Repr{repr_->ctx.without_parent_chain(), repr_->data, repr_->offsets}));
}

Dict Dict::rebound(const xref::XRef& xref) const {
    return Dict(std::make_shared<const Repr>(Repr{repr_->ctx.rebound(xref), repr_->data, repr_->offsets}));
}

absl::uint128 Dict::cache_key() const { return detail::cache_key_of(repr_->data.bytes()); }

std::string Dict::debug_string(bool alternate) const {
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(repr_->offsets.size());
    // Shown as stored: references unresolved, strings never decrypted.
    const auto detached = reader::ReaderContext::detached(false, PdfLimits::unlimited());
    for (const auto& [key, offset] : repr_->offsets) {
        Reader reader(repr_->data.bytes().subspan(offset), repr_->data.owner());
        auto value = MaybeRef<Object>::read(reader, detached);
        fields.emplace_back(std::string(key.as_str()), value ? object::debug_string(*value) : "\"<parse error>\"");
    }
    return detail::debug_struct("Dict", fields, alternate);
}

std::optional<InlineImageDict> InlineImageDict::read(Reader& reader, const reader::ReaderContext& ctx) {
    auto dict = read_inner(reader, ctx, std::nullopt, "ID");
    if (!dict) return std::nullopt;
    return InlineImageDict{std::move(*dict)};
}

}  // namespace pdf_syntax::object::dict
