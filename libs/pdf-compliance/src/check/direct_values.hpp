// The direct values of a dictionary and the elements of an array as
// written, each told by its first byte and parsed only when a rule asks:
// the per-object rules (names, implementation limits) look at a few kinds
// of value, and parsing every value of every cached object into an object
// first cost them most of their time. Nested dictionaries and arrays are
// walked in their source text, without building an index for them.
// References are never followed. Library-internal.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check::direct {

using pdf_syntax::byte_reader::Reader;
using pdf_syntax::reader::ReaderContext;

// Number: a value that starts like a number. Among the values of a
// dictionary it may be the first number of a reference ("5 0 R"), which
// `is_reference` tells; the elements of an array come as Reference and
// Number apart, since the walk must step over a reference as one element.
enum class Kind : std::uint8_t { Reference, Number, String, Name, Dict, Array, Other };

inline Kind kind_at(const Reader& at) {
    const auto c = at.peek();
    if (!c) return Kind::Other;
    switch (*c) {
        case '/':
            return Kind::Name;
        case '(':
            return Kind::String;
        case '[':
            return Kind::Array;
        case '<':
            return at.peek_at(1) == std::optional<std::uint8_t>('<') ? Kind::Dict : Kind::String;
        default:
            break;
    }
    const bool numeric = (*c >= '0' && *c <= '9') || *c == '+' || *c == '-' || *c == '.';
    return numeric ? Kind::Number : Kind::Other;
}

// Whether a reference ("N G R") stands at the reader.
inline bool is_reference(const Reader& at) {
    Reader probe = at;
    return pdf_syntax::object::ref::ObjRef::skip(probe, false);
}

// The value at the reader read as T; none when it does not read.
template <class T>
std::optional<T> read_as(Reader at, const ReaderContext& ctx) {
    return pdf_syntax::reader::Readable<T>::read(at, ctx);
}

// Steps over the value at the reader (a reference as one value); false
// when it cannot be read.
inline bool skip_value(Reader& at) {
    const std::size_t start = at.offset();
    if (pdf_syntax::object::ref::ObjRef::skip(at, false)) return true;
    at.jump(start);
    return pdf_syntax::object::Object::skip(at, false);
}

// Calls visit(kind, reader) for the elements from the reader on, in order,
// up to "]", the end of the bytes or the first element that cannot be read.
// A visitor returning true ends the walk, and the result says so.
template <class Visit>
bool any_element_from(Reader at, Visit&& visit) {
    for (;;) {
        at.skip_white_spaces_and_comments();
        if (at.at_end() || at.peek() == std::optional<std::uint8_t>(']')) return false;
        Kind kind = kind_at(at);
        if (kind == Kind::Number && is_reference(at)) kind = Kind::Reference;
        if (visit(kind, static_cast<const Reader&>(at))) return true;
        if (!skip_value(at)) return false;
    }
}

// The elements of an array object.
template <class Visit>
bool any_element(const pdf_syntax::object::Array& array, Visit&& visit) {
    return any_element_from(Reader(array.data().bytes(), array.data().owner()), visit);
}

// The elements of the array whose "[" stands at the reader.
template <class Visit>
bool any_element_at(Reader at, Visit&& visit) {
    if (!at.forward_tag("[")) return false;
    return any_element_from(at, visit);
}

// Calls visit(key, kind, reader) for every entry of a dictionary object's
// key index, a reader standing at the value's first byte. The index keeps
// no order: rules whose outcome depends on the order of keys sort
// themselves. A visitor returning true ends the walk, and the result says
// so.
template <class Visit>
bool any_entry(const pdf_syntax::object::Dict& dict, Visit&& visit) {
    const auto& data = dict.data();
    for (const auto& [key, offset] : dict.offsets()) {
        Reader at(data.bytes(), data.owner());
        at.jump(offset);
        at.skip_white_spaces_and_comments();
        if (visit(key, kind_at(at), static_cast<const Reader&>(at))) return true;
    }
    return false;
}

// The same for the dictionary whose "<<" stands at the reader, walked in
// its text: each key as written, up to ">>" or the first entry that cannot
// be read.
template <class Visit>
bool any_entry_at(Reader at, const ReaderContext& ctx, Visit&& visit) {
    if (!at.forward_tag("<<")) return false;
    for (;;) {
        at.skip_white_spaces_and_comments();
        if (at.at_end() || at.forward_tag(">>")) return false;
        const auto key = pdf_syntax::object::Name::read(at, ctx);
        if (!key) return false;
        at.skip_white_spaces_and_comments();
        if (visit(*key, kind_at(at), static_cast<const Reader&>(at))) return true;
        if (!skip_value(at)) return false;
    }
}

}  // namespace pdf_compliance::check::direct
