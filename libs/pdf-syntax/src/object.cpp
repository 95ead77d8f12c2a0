/*
 * Reads, steps over, prints and hashes one PDF value, choosing its kind from the first byte.
 * Reading and skipping hand the work to the reader of that kind, and both count their nesting in
 * the reader itself, so that a value inside a value is held to one depth limit however the calls
 * are mixed. Printing and hashing work on a value already read and follow no references.
 */
#include "pdf_syntax/object.hpp"

#include <bit>
#include <cstring>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>

#include "debug_fmt.hpp"
#include "siphash.hpp"

namespace pdf_syntax::object {

using byte_reader::Reader;

namespace {

constexpr std::string_view TARGET = "pdf_syntax::object";

// Raises the reader's nesting counter for the lifetime of the guard.
class NestingGuard {
public:
    explicit NestingGuard(Reader& reader) : reader_(reader), depth_(reader.depth()) {
        reader_.set_depth(static_cast<std::uint16_t>(depth_ + 1));
    }
    ~NestingGuard() { reader_.set_depth(depth_); }
    // A copy would put the old depth back when it is destroyed, while the first guard is still in
    // use.
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    Reader& reader_;
    // The depth before the raise. The destructor writes it back, so every early return in read and
    // skip leaves the counter as it was.
    std::uint16_t depth_;
};

}  // namespace

// False and "not a boolean" stay apart: the first is an optional holding false, the second an
// empty one.
std::optional<bool> Object::as_bool() const {
    if (auto* b = get_if<bool>()) return *b;
    return std::nullopt;
}

// An empty result stands for the end of the input, too deep a nesting and malformed text alike.
// The position is not put back here after a failure, so a caller that wants to try something else
// must save the offset first.
std::optional<Object> Object::read(Reader& reader, const reader::ReaderContext& ctx) {
    // Tested before the guard raises the counter: a reader that starts at depth 0 gets
    // MAX_NESTING_DEPTH nested calls, and the next one is refused.
    if (reader.depth() >= MAX_NESTING_DEPTH) {
        folivane_support::log::warn(TARGET, "Inline object nesting depth exceeds {}, aborting read", MAX_NESTING_DEPTH);
        return std::nullopt;
    }
    NestingGuard guard(reader);
    auto first = reader.peek();
    if (!first) return std::nullopt;
    switch (*first) {
        case '+':
        case '-':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (auto n = number::read_number(reader)) return Object(*n);
            return std::nullopt;
        case 't':
        case 'f':
            if (auto b = number::read_bool(reader)) return Object(*b);
            return std::nullopt;
        case 'n':
            if (reader.forward_tag("null")) return Object(Null{});
            return std::nullopt;
        case '/':
            if (auto n = Name::read(reader, ctx)) return Object(std::move(*n));
            return std::nullopt;
        case '(':
            if (auto s = String::read(reader, ctx)) return Object(std::move(*s));
            return std::nullopt;
        case '<': {
            // The second byte tells a dictionary "<<" from a hexadecimal string such as "<41>". A
            // lone "<" at the end of the input is neither.
            auto second = reader.peek_at(1);
            if (!second) return std::nullopt;
            if (*second != '<') {
                if (auto s = String::read(reader, ctx)) return Object(std::move(*s));
                return std::nullopt;
            }
            // The dictionary is read on a copy, because only the text after it shows whether it
            // belongs to a stream. Until that is settled, the caller's reader stays at "<<", also
            // when the dictionary turns out to be malformed.
            Reader scratch = reader;
            auto dict = dict::read_inner(scratch, ctx, "<<", ">>");
            if (!dict) return std::nullopt;
            const std::size_t after_dict = scratch.offset();
            scratch.skip_white_spaces_and_comments();
            if (scratch.starts_with("stream")) {
                // The dictionary just read serves the stream as well: reading it
                // again would cost time exponential in the nesting of such items.
                Reader stream_reader = reader;
                // Back to the byte right after ">>", before the white space and comments that the
                // scratch reader has passed, so that the stream reader goes over that gap itself.
                stream_reader.jump(after_dict);
                auto stream = Stream::read_after_dict(stream_reader, std::move(*dict));
                if (!stream) return std::nullopt;
                reader.jump(stream_reader.offset());
                return Object(std::move(*stream));
            }
            // The reader ends after the white space and comments that follow the dictionary, not
            // right after ">>": for "<< /A 1 >> /B" it stands at "/B".
            reader.jump(scratch.offset());
            return Object(std::move(*dict));
        }
        case '[':
            if (auto a = Array::read(reader, ctx)) return Object(std::move(*a));
            return std::nullopt;
        default:
            // Bytes such as "]", ">" or ")" cannot begin a value. They must fail here and not fall
            // through to the null below, or the closing mark of a container would pass for an
            // element.
            if (byte_reader::is_white_space(*first) || byte_reader::is_delimiter(*first)) return std::nullopt;
            // Any other word ("R", "endobj", a stray keyword) reads as null.
            name::skip_name_like(reader, false);
            return Object(Null{});
    }
}

// Accepts a value by its outline without building it. The content-stream flag is passed down
// because "12 0 R" is one element of a container only outside content streams. As in read, the
// position after a failure is the caller's concern.
bool Object::skip(Reader& reader, bool in_content_stream) {
    if (reader.depth() >= MAX_NESTING_DEPTH) {
        folivane_support::log::warn(TARGET, "Inline object nesting depth exceeds {}, aborting skip", MAX_NESTING_DEPTH);
        return false;
    }
    NestingGuard guard(reader);
    auto first = reader.peek();
    if (!first) return false;
    switch (*first) {
        case '+':
        case '-':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return Number::skip(reader, in_content_stream);
        case 't':
            return reader.forward_tag("true");
        case 'f':
            return reader.forward_tag("false");
        case 'n':
            return reader.forward_tag("null");
        case '[':
            return Array::skip(reader, in_content_stream);
        case '(':
            return String::skip(reader, in_content_stream);
        case '/':
            return name::skip_name_like(reader, true);
        case '<':
            // Dict::skip stops right after ">>" and does not look for a "stream" keyword, so
            // stream data is not stepped over here, while read takes it in.
            if (reader.peek_at(1) == std::optional<std::uint8_t>('<')) return Dict::skip(reader, in_content_stream);
            return String::skip(reader, in_content_stream);
        default:
            return name::skip_name_like(reader, false);
    }
}

// Each overload passes the name of its kind and the text of the inner value to debug_tuple. The
// alternate flag goes to both, so that the wrapper and its content are laid out alike.
std::string Object::debug_string(bool alternate) const {
    struct Visitor {
        bool alt;
        std::string operator()(const Null&) const { return detail::debug_tuple("Null", {"Null"}, alt); }
        std::string operator()(bool b) const { return detail::debug_tuple("Boolean", {b ? "true" : "false"}, alt); }
        std::string operator()(const Number& n) const {
            return detail::debug_tuple("Number", {n.debug_string(alt)}, alt);
        }
        std::string operator()(const String& s) const {
            return detail::debug_tuple("String", {s.debug_string(alt)}, alt);
        }
        std::string operator()(const Name& n) const { return detail::debug_tuple("Name", {n.debug_string(alt)}, alt); }
        std::string operator()(const Dict& d) const { return detail::debug_tuple("Dict", {d.debug_string(alt)}, alt); }
        std::string operator()(const Array& a) const {
            return detail::debug_tuple("Array", {a.debug_string(alt)}, alt);
        }
        std::string operator()(const Stream& s) const {
            return detail::debug_tuple("Stream", {s.debug_string(alt)}, alt);
        }
    };
    return std::visit(Visitor{alternate}, value_);
}

// Scalars are hashed by value and containers by their text. A reference inside a container counts
// as its written "N G R", so a change in the object it points to does not change the key.
absl::uint128 Object::cache_key() const {
    detail::SipHasher128 hasher;
    switch (kind()) {
        case Kind::Null:
            break;
        case Kind::Boolean: {
            const std::uint8_t b = std::get<bool>(value_) ? 1 : 0;
            hasher.write(Bytes(&b, 1));
            break;
        }
        case Kind::Number:
            // Hashed by the bits of the double, so numbers written differently, such as 1.5 and
            // 1.50, share a key when they read as the same double.
            hasher.write_u64(std::bit_cast<std::uint64_t>(std::get<Number>(value_).as_f64()));
            break;
        case Kind::String:
            hasher.write_u64(std::get<String>(value_).size());
            hasher.write(std::get<String>(value_).as_bytes());
            break;
        case Kind::Name:
            hasher.write_u64(std::get<Name>(value_).size());
            hasher.write(std::get<Name>(value_).as_bytes());
            break;
        case Kind::Dict:
            return std::get<Dict>(value_).cache_key();
        case Kind::Array:
            return std::get<Array>(value_).cache_key();
        case Kind::Stream:
            // The key of a stream comes from its dictionary alone; the data is not decoded for it.
            return std::get<Stream>(value_).dict().cache_key();
    }
    return hasher.finish();
}

// A reference is printed as such and not resolved. Arrays and dictionaries print their elements
// through this function, so these take the plain form even when the container is asked for the
// alternate one.
std::string debug_string(const MaybeRef<Object>& value) {
    if (auto r = value.as_ref()) return r->debug_string(false);
    return value.as_direct()->debug_string(false);
}

std::optional<std::int32_t> i32_from_object(const Object& object) {
    const Number* n = object.as_number();
    if (!n) return std::nullopt;
    // The value is taken at 64 bits first, so that checked_cast sees it before it is narrowed.
    return folivane_support::num::checked_cast<std::int32_t>(n->as_i64());
}

}  // namespace pdf_syntax::object
