// Any PDF value of the read side. Values are immutable views of the bytes they
// were read from; dictionaries and arrays keep their source text and reader
// context and are parsed further only when asked.
#pragma once

#include <absl/numeric/int128.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/object/indirect.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/null.hpp"
#include "pdf_syntax/object/number.hpp"
#include "pdf_syntax/object/object_identifier.hpp"
#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/object/ref.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/object/tuple.hpp"

namespace pdf_syntax::object {

using array::Array;
using dict::Dict;
using indirect::IndirectObject;
using name::Name;
using null::Null;
using number::Number;
using rect::Rect;
using ref::MaybeRef;
using ref::ObjRef;
using stream::Stream;
using string::String;

// Nesting guard of the object reader and skipper.
inline constexpr std::uint16_t MAX_NESTING_DEPTH = 256;

class Object {
public:
    // Kinds in their fixed order.
    using Value = std::variant<Null, bool, Number, String, Name, Dict, Array, Stream>;
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Name, Dict, Array, Stream };

    Object() : value_(Null{}) {}
    Object(Null v) : value_(v) {}
    // Exactly bool: other scalars do not quietly become booleans.
    template <std::same_as<bool> B>
    Object(B v) : value_(std::in_place_index<1>, v) {}
    Object(Number v) : value_(v) {}
    Object(String v) : value_(std::move(v)) {}
    Object(Name v) : value_(std::move(v)) {}
    Object(Dict v) : value_(std::move(v)) {}
    Object(Array v) : value_(std::move(v)) {}
    Object(Stream v) : value_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }
    bool is_null() const { return kind() == Kind::Null; }
    std::optional<bool> as_bool() const;
    const Number* as_number() const { return get_if<Number>(); }
    const String* as_string() const { return get_if<String>(); }
    const Name* as_name() const { return get_if<Name>(); }
    const Dict* as_dict() const { return get_if<Dict>(); }
    const Array* as_array() const { return get_if<Array>(); }
    const Stream* as_stream() const { return get_if<Stream>(); }

    // Any object, behind the nesting guard; a dictionary followed by "stream" is a stream.
    static std::optional<Object> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    // Steps over one object; with in_content_stream, N G R is three values.
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘Number(Number(Integer(5)))’, ‘Name("Type")’, ‘Dict(Dict { ... })’ and so on.
    std::string debug_string(bool alternate = false) const;
    // The interpreter's cache key: SipHash-1-3 (128 bits, zero key) of a
    // message that depends on the kind; equal source text gives equal keys.
    absl::uint128 cache_key() const;

private:
    Value value_;
};

// The debug text of a possibly indirect value: exactly that of the held
// reference or object, always compact.
std::string debug_string(const MaybeRef<Object>& value);

// The integer view of a Number object within the signed 32-bit range.
std::optional<std::int32_t> i32_from_object(const Object& object);

}  // namespace pdf_syntax::object

template <>
struct fmt::formatter<pdf_syntax::object::Object> : pdf_syntax::DebugFormatter<pdf_syntax::object::Object> {};
