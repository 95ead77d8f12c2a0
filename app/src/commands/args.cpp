// The argument reader. The fault descriptions follow one fixed set of forms
// ("invalid type: {found}, expected {what}", "invalid value: …",
// "invalid length …", "missing field `…`", "duplicate field `…`",
// "unknown variant `…`, expected one of …") so the front end sees the same
// wording for every command.
#include "folivane_lib/commands/args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace folivane_lib::commands {

namespace {

using Kind = JValue::Kind;
// The error side holds just the detail text, such as "missing field `text`". The command and
// argument names are put round it at the end, by arg_refusal in decode_args, so the readers below
// need not know which argument they serve.
template <class T>
using Result = std::expected<T, std::string>;

// For a value of the wrong kind altogether. The found part comes from describe_unexpected, so the
// caller supplies just the expected wording.
std::string invalid_type(const JValue& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected);
}
// For a value of an acceptable kind whose number does not fit, such as 300 where a u8 is wanted.
std::string invalid_value(const JValue& v, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_unexpected(v), expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }
std::string duplicate_field(std::string_view field) { return fmt::format("duplicate field `{}`", field); }
// The length fault for an array with elements left over. Four elements where three fit give
// "invalid length 4, expected fewer elements in array".
std::string too_many(std::size_t n) { return invalid_length(n, "fewer elements in array"); }

// Strict by kind: a number, boolean or null is refused and not turned into text. The string is
// copied out, so the result does not depend on the parsed tree staying alive.
Result<std::string> read_string(const JValue& v) {
    if (v.kind != Kind::String) return std::unexpected(invalid_type(v, "a string"));
    return v.str;
}
Result<bool> read_bool(const JValue& v) {
    if (v.kind != Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
    return v.boolean;
}
// A whole number within [lo, hi]; fractions are a type fault, whole numbers
// out of range a value fault.
template <class T>
Result<T> read_integer(const JValue& v, std::string_view name) {
    // These limits drive both range checks: for std::uint8_t they are 0 and 255, for std::int32_t
    // -2147483648 and 2147483647.
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    if (v.kind == Kind::Unsigned) {
        // The comparison is made in 64 bits, before the narrowing cast; casting first would let
        // 256 pass as 0 for a u8. The cast of hi is exact because a type's maximum is not
        // negative.
        if (v.u > static_cast<std::uint64_t>(hi)) return std::unexpected(invalid_value(v, name));
        return static_cast<T>(v.u);
    }
    if (v.kind == Kind::Signed) {
        // For an unsigned T a Signed value is refused without looking at its number, and as a
        // value fault, so -1 for a u32 reads "invalid value". The branch is settled at compile
        // time, which keeps the signed comparison out of unsigned instantiations.
        if constexpr (std::is_unsigned_v<T>) {
            return std::unexpected(invalid_value(v, name));
        } else {
            if (v.i < static_cast<std::int64_t>(lo)) return std::unexpected(invalid_value(v, name));
            return static_cast<T>(v.i);
        }
    }
    // A Float ends up here along with strings, null and the rest, even when it holds a whole
    // number such as 3.0.
    return std::unexpected(invalid_type(v, name));
}
// Takes numbers of all three kinds, so a coordinate may be written 10 or 10.5. Whole numbers
// beyond 2^53 can lose their last digits: 9007199254740993 becomes 9007199254740992. The name goes
// into the type fault, which lets read_f32 reuse this under its own name.
Result<double> read_f64(const JValue& v, std::string_view name = "f64") {
    switch (v.kind) {
        case Kind::Unsigned:
            return static_cast<double>(v.u);
        case Kind::Signed:
            return static_cast<double>(v.i);
        case Kind::Float:
            return v.f;
        default:
            return std::unexpected(invalid_type(v, name));
    }
}
// A number past a 32-bit float's range would become an infinity, which no
// page coordinate, size or scale can be and the writer cannot write (a line
// to it was saved as one of no length, and reported drawn): refused as a
// whole number out of range is.
Result<float> read_f32(const JValue& v) {
    auto d = read_f64(v, "f32");
    if (!d) return std::unexpected(std::move(d.error()));
    const auto f = static_cast<float>(*d);
    // Tested after the narrowing, since 1e39 is finite as a double and stops being so as a float.
    // Values too small for a float are not refused: 1e-50 becomes 0. The fault describes the value
    // as it was sent, not the narrowed one.
    if (!std::isfinite(f)) return std::unexpected(invalid_value(v, "f32"));
    return f;
}

// Reads an array of exactly N elements, with elem turning each one into a T. The faults come in
// reading order: a bad element is reported before a surplus one, because the surplus is checked
// after the loop.
template <class T, std::size_t N, class Elem>
Result<std::array<T, N>> read_fixed(const JValue& v, Elem elem) {
    // Built once for each instantiation, and shared by the type fault and the length fault.
    static const std::string expected = fmt::format("an array of length {}", N);
    if (v.kind != Kind::Array) return std::unexpected(invalid_type(v, expected));
    const std::size_t n = v.array_size();
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        // When the array runs out, i equals the number of elements that were there: [0.1, 0.2] for
        // a colour gives "invalid length 2, expected an array of length 3".
        if (i >= n) return std::unexpected(invalid_length(i, expected));
        // A packed array keeps its elements as raw bytes and not in items, so it has to be read
        // through element(i). Indexing items for one would go wrong.
        auto e = elem(v.packed ? v.element(i) : v.items[i]);
        if (!e) return std::unexpected(std::move(e.error()));
        out[i] = *e;
    }
    if (n > N) return std::unexpected(too_many(n));
    return out;
}

// Reads an array of any length, the empty one included, and stops at the first element that elem
// refuses; no partial list is returned. T has to be named by the caller, as it cannot be deduced
// from the arguments.
template <class T, class Elem>
Result<std::vector<T>> read_list(const JValue& v, Elem elem) {
    if (v.kind != Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    // array_size() covers the packed form as well, where items does not hold the elements.
    const std::size_t n = v.array_size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto e = v.packed ? elem(v.element(i)) : elem(v.items[i]);
        if (!e) return std::unexpected(std::move(e.error()));
        out.push_back(std::move(*e));
    }
    return out;
}

Result<std::vector<std::uint8_t>> read_bytes(const JValue& v) {
    // A packed array already holds its bytes, so they are copied in one go. An ordinary array
    // takes the slow path, where each element must be a whole number from 0 to 255 and one bad
    // element refuses the whole list.
    if (v.kind == Kind::Array && v.packed) return v.bytes;
    return read_list<std::uint8_t>(v, [](const JValue& e) { return read_integer<std::uint8_t>(e, "u8"); });
}

// ---- records ---------------------------------------------------------------

// One field of a record: its key, whether it must be present, and how to
// read it into the record.
template <class R>
struct Field {
    std::string_view key;
    bool required;
    // Type-erased, so that fields of different C++ types can sit in one vector. It writes into the
    // record on success and returns the detail text on failure.
    std::function<Result<void>(R&, const JValue&)> read;
};

// Joins a reader to a place in the record. get must return a reference to the member, since the
// value read is assigned through it. R is named at the call because it appears in no argument that
// could give it; Get and Read are deduced. A null goes to read like any other value.
template <class R, class Get, class Read>
Field<R> field(std::string_view key, Get get, Read read) {
    return Field<R>{key, true, [get, read](R& r, const JValue& v) -> Result<void> {
                        auto x = read(v);
                        if (!x) return std::unexpected(std::move(x.error()));
                        get(r) = std::move(*x);
                        return {};
                    }};
}
// Like field, but the member must be a std::optional. An absent key and an explicit null both
// leave it empty; a value that is present still has to pass read, so a wrong type is a fault and
// not treated as absent.
template <class R, class Get, class Read>
Field<R> optional_field(std::string_view key, Get get, Read read) {
    return Field<R>{key, false, [get, read](R& r, const JValue& v) -> Result<void> {
                        if (v.is_null()) {
                            get(r).reset();
                            return {};
                        }
                        auto x = read(v);
                        if (!x) return std::unexpected(std::move(x.error()));
                        get(r) = std::move(*x);
                        return {};
                    }};
}

struct RecordShape {
    std::string_view expected;  // "struct ReplaceTextSpanRequest"
    // Fields past this count may be left off the end of an array. They need to be optional ones
    // declared last, because the array form does not report a field it did not reach.
    std::size_t min_elements;   // array form
};

// Object form: members in order, unknown ones ignored, a field seen twice
// refused, then the first required field not seen. Array form: the fields in
// declaration order. `skip` names a member to pass over (the tag).
template <class R>
Result<R> read_record(const JValue& v, const std::vector<Field<R>>& fields, const RecordShape& shape,
                      std::string_view skip = {}, std::size_t array_offset = 0) {
    // Value-initialised, so a field that is not supplied keeps its default: an empty optional for
    // the optional ones.
    R r{};
    if (v.kind == Kind::Object) {
        // One flag for each entry in fields, by position. It serves both the duplicate check and
        // the search for missing fields.
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [name, value] : v.members) {
            if (!skip.empty() && name == skip) continue;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != name) continue;
                // Checked before the value is read, so the second copy is refused whatever it
                // holds. Members that match no field are not tracked and may repeat.
                if (seen[i]) return std::unexpected(duplicate_field(name));
                seen[i] = true;
                if (auto ok = fields[i].read(r, value); !ok) return std::unexpected(std::move(ok.error()));
                break;
            }
        }
        // Runs after all members are read, so a bad value is reported ahead of a missing field. If
        // several are missing, the one declared first is named, whatever the order of the members
        // sent.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
        return r;
    }
    if (v.kind == Kind::Array) {
        // Counts the elements after the offset. Taking the smaller of the two keeps the unsigned
        // subtraction from wrapping when the array is shorter than the offset: 0 elements with
        // offset 1 gives 0, not a huge number.
        const std::size_t n = v.array_size() - std::min(v.array_size(), array_offset);
        const std::string expected = fmt::format("{} with {} elements", shape.expected, fields.size());
        // Both length checks come before any element is read, unlike in read_fixed. With
        // fields.size() 4 and min_elements 3, arrays of 3 or 4 elements go on; 2 gives "invalid
        // length 2, expected struct ReplaceTextSpanRequest with 4 elements".
        if (n < shape.min_elements) return std::unexpected(invalid_length(n, expected));
        if (n > fields.size()) return std::unexpected(too_many(n));
        for (std::size_t i = 0; i < n; ++i) {
            // fields[i] pairs with element i + array_offset, so the order of the field table is
            // part of the accepted format. Reordering a table changes what array callers must
            // send, while object callers notice nothing but the order of missing-field faults.
            const JValue e = v.element(i + array_offset);
            if (auto ok = fields[i].read(r, e); !ok) return std::unexpected(std::move(ok.error()));
        }
        return r;
    }
    return std::unexpected(invalid_type(v, shape.expected));
}

// Readers usable as field readers.
const auto str = [](const JValue& v) { return read_string(v); };
const auto boolean = [](const JValue& v) { return read_bool(v); };
const auto u32 = [](const JValue& v) { return read_integer<std::uint32_t>(v, "u32"); };
const auto f32 = [](const JValue& v) { return read_f32(v); };
// The wrapper is needed: read_f64 has a second parameter with a default, and defaults are lost
// when a function is passed as a pointer, so field could not call it with one argument.
const auto f64 = [](const JValue& v) { return read_f64(v); };

Result<SpanAnchor> read_anchor(const JValue& v) {
    // As in the readers below, the table is static and built on the first call. Its lambdas
    // capture nothing from the call, so every later call can share it.
    static const std::vector<Field<SpanAnchor>> fields = {
        field<SpanAnchor>(
            "x", [](SpanAnchor& r) -> double& { return r.x; }, f64),
        field<SpanAnchor>(
            "y", [](SpanAnchor& r) -> double& { return r.y; }, f64),
        field<SpanAnchor>(
            "width", [](SpanAnchor& r) -> double& { return r.width; }, f64),
        field<SpanAnchor>(
            "height", [](SpanAnchor& r) -> double& { return r.height; }, f64),
    };
    // All four numbers are required in both forms; there is no partial anchor.
    return read_record(v, fields, {"struct SpanAnchor", 4});
}

Result<ParagraphLine> read_line(const JValue& v) {
    static const std::vector<Field<ParagraphLine>> fields = {
        field<ParagraphLine>(
            "text", [](ParagraphLine& r) -> std::string& { return r.text; }, str),
        optional_field<ParagraphLine>(
            "anchor", [](ParagraphLine& r) -> std::optional<SpanAnchor>& { return r.anchor; }, read_anchor),
    };
    // The minimum is 1 because anchor comes last and is optional: ["abc"] and ["abc", null] both
    // give a line without an anchor.
    return read_record(v, fields, {"struct ParagraphLine", 1});
}

Result<ReplaceTextSpanRequest> read_replace_span(const JValue& v) {
    using R = ReplaceTextSpanRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "page_index", [](R& r) -> std::uint32_t& { return r.page_index; }, u32),
        field<R>(
            "original_text", [](R& r) -> std::string& { return r.original_text; }, str),
        field<R>(
            "replacement_text", [](R& r) -> std::string& { return r.replacement_text; }, str),
        optional_field<R>(
            "anchor", [](R& r) -> std::optional<SpanAnchor>& { return r.anchor; }, read_anchor),
    };
    // Three of the four fields are enough in array form, as the trailing anchor may be left off.
    return read_record(v, fields, {"struct ReplaceTextSpanRequest", 3});
}

Result<ReplaceTextParagraphRequest> read_replace_paragraph(const JValue& v) {
    using R = ReplaceTextParagraphRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "page_index", [](R& r) -> std::uint32_t& { return r.page_index; }, u32),
        field<R>(
            "lines", [](R& r) -> std::vector<ParagraphLine>& { return r.lines; },
            [](const JValue& x) { return read_list<ParagraphLine>(x, read_line); }),
        field<R>(
            "replacement_text", [](R& r) -> std::string& { return r.replacement_text; }, str),
    };
    return read_record(v, fields, {"struct ReplaceTextParagraphRequest", 3});
}

Result<FormatTextSpanRequest> read_format_span(const JValue& v) {
    using R = FormatTextSpanRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "page_index", [](R& r) -> std::uint32_t& { return r.page_index; }, u32),
        field<R>(
            "original_text", [](R& r) -> std::string& { return r.original_text; }, str),
        optional_field<R>(
            "font_size", [](R& r) -> std::optional<float>& { return r.font_size; }, f32),
        optional_field<R>(
            "color", [](R& r) -> std::optional<std::array<float, 3>>& { return r.color; },
            [](const JValue& x) { return read_fixed<float, 3>(x, read_f32); }),
    };
    // Two fields are optional, yet the array form needs all four elements, so an unset size or
    // colour has to be written as null there. In object form the key can simply be left out.
    return read_record(v, fields, {"struct FormatTextSpanRequest", 4});
}

Result<SetTextRunFontRequest> read_run_font(const JValue& v) {
    using R = SetTextRunFontRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "page_index", [](R& r) -> std::uint32_t& { return r.page_index; }, u32),
        field<R>(
            "original_text", [](R& r) -> std::string& { return r.original_text; }, str),
        field<R>(
            "font_id", [](R& r) -> std::string& { return r.font_id; }, str),
    };
    return read_record(v, fields, {"struct SetTextRunFontRequest", 3});
}

Result<SetTextRunStyleRequest> read_run_style(const JValue& v) {
    using R = SetTextRunStyleRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "page_index", [](R& r) -> std::uint32_t& { return r.page_index; }, u32),
        field<R>(
            "original_text", [](R& r) -> std::string& { return r.original_text; }, str),
        optional_field<R>(
            "bold", [](R& r) -> std::optional<bool>& { return r.bold; }, boolean),
        optional_field<R>(
            "italic", [](R& r) -> std::optional<bool>& { return r.italic; }, boolean),
    };
    // An empty optional stays distinct from false here: leaving bold out or sending null gives no
    // value, while false is stored as a value. The array form needs all four elements.
    return read_record(v, fields, {"struct SetTextRunStyleRequest", 4});
}

Result<SetFieldValueRequest> read_field_value(const JValue& v) {
    using R = SetFieldValueRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "name", [](R& r) -> std::string& { return r.name; }, str),
        field<R>(
            "value", [](R& r) -> std::string& { return r.value; }, str),
    };
    return read_record(v, fields, {"struct SetFieldValueRequest", 2});
}

Result<NativeTtsRequest> read_tts(const JValue& v) {
    using R = NativeTtsRequest;
    static const std::vector<Field<R>> fields = {
        field<R>(
            "text", [](R& r) -> std::string& { return r.text; }, str),
        optional_field<R>(
            "rate", [](R& r) -> std::optional<float>& { return r.rate; }, f32),
        optional_field<R>(
            "voice", [](R& r) -> std::optional<std::string>& { return r.voice; }, str),
        optional_field<R>(
            "language", [](R& r) -> std::optional<std::string>& { return r.language; }, str),
    };
    // Only text is required in object form. The array form needs four elements, with null for each
    // setting not given.
    return read_record(v, fields, {"struct NativeTtsRequest", 4});
}

// ---- tagged requests ---------------------------------------------------------

template <class V>
Result<V> read_variant_fields(const JValue& v, const std::vector<Field<V>>& fields, std::string_view name) {
    // Offset 1 steps over the tag in array form, and "kind" is skipped in object form. The minimum
    // equals the field count, so an array must hold the tag and every field: for a text write,
    // ["text", "a", "b"] has 3 elements and 2 are counted.
    return read_record(v, fields, {name, fields.size()}, "kind", 1);
}

// Used for both XfaWriteRequest and FormWriteRequest. The name changes nothing but the wording of
// faults, so a new field here is added to both requests.
Result<WriteText> read_text_variant(const JValue& v, std::string_view name) {
    static const std::vector<Field<WriteText>> fields = {
        field<WriteText>(
            "name", [](WriteText& r) -> std::string& { return r.name; }, str),
        field<WriteText>(
            "value", [](WriteText& r) -> std::string& { return r.value; }, str),
    };
    return read_variant_fields(v, fields, name);
}
Result<WriteCheckbox> read_checkbox_variant(const JValue& v, std::string_view name) {
    static const std::vector<Field<WriteCheckbox>> fields = {
        field<WriteCheckbox>(
            "name", [](WriteCheckbox& r) -> std::string& { return r.name; }, str),
        field<WriteCheckbox>(
            "checked", [](WriteCheckbox& r) -> bool& { return r.checked; }, boolean),
    };
    return read_variant_fields(v, fields, name);
}
Result<WriteRadio> read_radio_variant(const JValue& v, std::string_view name) {
    // The wire key is "export", a reserved word in C++, so the member is called export_value;
    // faults use the wire key.
    static const std::vector<Field<WriteRadio>> fields = {
        field<WriteRadio>(
            "name", [](WriteRadio& r) -> std::string& { return r.name; }, str),
        field<WriteRadio>(
            "export", [](WriteRadio& r) -> std::string& { return r.export_value; }, str),
    };
    return read_variant_fields(v, fields, name);
}
Result<WriteChoice> read_choice_variant(const JValue& v, std::string_view name) {
    static const std::vector<Field<WriteChoice>> fields = {
        field<WriteChoice>(
            "name", [](WriteChoice& r) -> std::string& { return r.name; }, str),
        field<WriteChoice>(
            "value", [](WriteChoice& r) -> std::string& { return r.value; }, str),
    };
    return read_variant_fields(v, fields, name);
}
Result<WriteMultiChoice> read_multi_variant(const JValue& v, std::string_view name) {
    // values is required but may be an empty array, which gives an empty list. One element that is
    // not a string refuses the request.
    static const std::vector<Field<WriteMultiChoice>> fields = {
        field<WriteMultiChoice>(
            "name", [](WriteMultiChoice& r) -> std::string& { return r.name; }, str),
        field<WriteMultiChoice>(
            "values", [](WriteMultiChoice& r) -> std::vector<std::string>& { return r.values; },
            [](const JValue& x) { return read_list<std::string>(x, read_string); }),
    };
    return read_variant_fields(v, fields, name);
}

// The tag of an internally tagged request: the "kind" member of an object,
// or the first element of an array.
Result<std::string> read_tag(const JValue& v, std::string_view expected) {
    const JValue* tag = nullptr;
    // Declared out here so that it outlives the branch that fills it; tag may point at it until
    // the function returns.
    JValue first;
    if (v.kind == Kind::Object) {
        std::size_t count = 0;
        tag = v.member("kind", &count);
        // This is the place where a repeated tag is caught. read_record later passes over every
        // "kind" member and would not notice.
        if (count > 1) return std::unexpected(duplicate_field("kind"));
    } else if (v.kind == Kind::Array) {
        if (v.array_size() > 0) {
            first = v.element(0);
            tag = &first;
        }
    } else {
        return std::unexpected(invalid_type(v, expected));
    }
    // Reached by an object without the member and by an empty array alike; both give "missing
    // field `kind`".
    if (!tag) return std::unexpected(missing_field("kind"));
    if (tag->kind != Kind::String) return std::unexpected(invalid_type(*tag, "variant identifier"));
    return tag->str;
}

// Lists the names in the order given: tag "list" against two names a and b gives "unknown variant
// `list`, expected one of `a`, `b`".
std::string unknown_variant(std::string_view tag, std::span<const std::string_view> names) {
    std::string list;
    for (std::string_view n : names) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", tag, list);
}

// Lifts one variant's result into the request type that can hold any of them, and passes a fault
// through unchanged. Out must be named by the caller.
template <class Out, class In>
Result<Out> wrap(Result<In> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return Out{std::move(*r)};
}

Result<XfaWriteRequest> read_xfa_write(const JValue& v) {
    // Used just for the refusal text. Keep it in step with the comparisons below: a tag handled
    // there but absent here would work and yet not be offered in the fault.
    static constexpr std::string_view names[] = {"text", "checkbox", "radio"};
    // The tag is settled before any field is read, so an unknown tag is reported even if the
    // fields are wrong too. The same value v is then read again by the variant reader, which skips
    // the tag.
    auto tag = read_tag(v, "internally tagged enum XfaWriteRequest");
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (*tag == "text") return wrap<XfaWriteRequest>(read_text_variant(v, "struct variant XfaWriteRequest::Text"));
    if (*tag == "checkbox")
        return wrap<XfaWriteRequest>(read_checkbox_variant(v, "struct variant XfaWriteRequest::Checkbox"));
    if (*tag == "radio") return wrap<XfaWriteRequest>(read_radio_variant(v, "struct variant XfaWriteRequest::Radio"));
    return std::unexpected(unknown_variant(*tag, names));
}

Result<FormWriteRequest> read_form_write(const JValue& v) {
    // The first three tags share their readers with read_xfa_write; the last two exist for form
    // writes alone. Comparison is exact, so "multichoice" is unknown.
    static constexpr std::string_view names[] = {"text", "checkbox", "radio", "choice", "multiChoice"};
    auto tag = read_tag(v, "internally tagged enum FormWriteRequest");
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (*tag == "text") return wrap<FormWriteRequest>(read_text_variant(v, "struct variant FormWriteRequest::Text"));
    if (*tag == "checkbox")
        return wrap<FormWriteRequest>(read_checkbox_variant(v, "struct variant FormWriteRequest::Checkbox"));
    if (*tag == "radio") return wrap<FormWriteRequest>(read_radio_variant(v, "struct variant FormWriteRequest::Radio"));
    if (*tag == "choice")
        return wrap<FormWriteRequest>(read_choice_variant(v, "struct variant FormWriteRequest::Choice"));
    if (*tag == "multiChoice")
        return wrap<FormWriteRequest>(read_multi_variant(v, "struct variant FormWriteRequest::MultiChoice"));
    return std::unexpected(unknown_variant(*tag, names));
}

// The type T of the reader's result decides what the ArgValue holds, so the reader chosen in
// decode_value fixes the type a handler must later ask for.
template <class T>
Result<ArgValue> as_arg(Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return ArgValue(std::move(*r));
}

}  // namespace

// Gives an argument's position in the command's declaration. decode_args stores one value per
// declared argument in that same order, so the position serves for the values too.
std::size_t Args::index(std::string_view key) const {
    for (std::size_t i = 0; i < spec_->args.size(); ++i)
        if (spec_->args[i].key == key) return i;
    // An undeclared key is a mismatch between a handler and its spec, not bad input from the front
    // end, hence an exception and not a refusal text.
    throw std::logic_error(fmt::format("command {} has no argument {}", spec_->name, key));
}

std::string arg_refusal(std::string_view key, std::string_view command, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::expected<ArgValue, std::string> decode_value(ArgType type, const JValue& v) {
    switch (type) {
        case ArgType::String:
            return as_arg(read_string(v));
        case ArgType::Bool:
            return as_arg(read_bool(v));
        case ArgType::U32:
            return as_arg(read_integer<std::uint32_t>(v, "u32"));
        case ArgType::U64:
            return as_arg(read_integer<std::uint64_t>(v, "u64"));
        case ArgType::Usize:
            // Stored as a std::uint64_t exactly as U64 is; the two differ just in the name shown
            // in faults.
            return as_arg(read_integer<std::uint64_t>(v, "usize"));
        case ArgType::I32:
            return as_arg(read_integer<std::int32_t>(v, "i32"));
        case ArgType::F32:
            return as_arg(read_f32(v));
        case ArgType::F64:
            return as_arg(read_f64(v));
        case ArgType::StringList:
            return as_arg(read_list<std::string>(v, read_string));
        case ArgType::U32List:
            return as_arg(read_list<std::uint32_t>(v, u32));
        case ArgType::Rect4F32:
            return as_arg(read_fixed<float, 4>(v, read_f32));
        case ArgType::Color3F32:
            return as_arg(read_fixed<float, 3>(v, read_f32));
        case ArgType::Rect4F64:
            return as_arg(read_fixed<double, 4>(v, f64));
        case ArgType::RectList4F32:
            return as_arg(
                read_list<std::array<float, 4>>(v, [](const JValue& e) { return read_fixed<float, 4>(e, read_f32); }));
        case ArgType::PathList2F32:
            // Three levels deep: a list of paths, each a list of points, each exactly two floats.
            // [[[0, 0], [5, 5]], []] is accepted as one path of two points and one empty path.
            return as_arg(read_list<std::vector<std::array<float, 2>>>(v, [](const JValue& path) {
                return read_list<std::array<float, 2>>(
                    path, [](const JValue& p) { return read_fixed<float, 2>(p, read_f32); });
            }));
        case ArgType::ByteList:
            return as_arg(read_bytes(v));
        case ArgType::ReplaceTextSpanRequest:
            return as_arg(read_replace_span(v));
        case ArgType::ReplaceTextParagraphRequest:
            return as_arg(read_replace_paragraph(v));
        case ArgType::FormatTextSpanRequest:
            return as_arg(read_format_span(v));
        case ArgType::SetTextRunFontRequest:
            return as_arg(read_run_font(v));
        case ArgType::SetTextRunStyleRequest:
            return as_arg(read_run_style(v));
        case ArgType::XfaWriteRequest:
            return as_arg(read_xfa_write(v));
        case ArgType::FormWriteRequest:
            return as_arg(read_form_write(v));
        case ArgType::SetFieldValueRequest:
            return as_arg(read_field_value(v));
        case ArgType::NativeTtsRequest:
            return as_arg(read_tts(v));
    }
    // Reached when type matches none of the cases. With no default label, a compiler can warn when
    // an enumerator is added without a case.
    return std::unexpected(std::string("unknown argument type"));
}

// Walks the declared arguments and not the payload, so keys the command does not declare are
// ignored, and the first bad argument in declaration order is the one reported.
std::expected<Args, std::string> decode_args(const CommandSpec& spec, const JValue& payload) {
    std::vector<ArgValue> values;
    values.reserve(spec.args.size());
    for (const ArgSpec& arg : spec.args) {
        const JValue* value = nullptr;
        std::size_t count = 0;
        // A payload that is not an object leaves value null for every argument: required ones are
        // then refused as missing and optional ones come out empty.
        if (payload.kind == Kind::Object) value = payload.member(arg.key, &count);
        if (!value) {
            if (arg.optional) {
                // An empty ArgValue holds the place. Skipping it would shift the later values away
                // from the positions that Args::index returns.
                values.emplace_back();
                continue;
            }
            return std::unexpected(
                arg_refusal(arg.key, spec.name, fmt::format("command {} missing required key {}", spec.name, arg.key)));
        }
        // Comes before the null test, so a repeated key is refused even for an optional argument
        // sent as null.
        if (count > 1) return std::unexpected(arg_refusal(arg.key, spec.name, duplicate_field(arg.key)));
        // Null counts as absent for optional arguments alone. For a required one it goes on to
        // decode_value, where the readers refuse it as a type fault.
        if (arg.optional && value->is_null()) {
            values.emplace_back();
            continue;
        }
        auto decoded = decode_value(arg.type, *value);
        if (!decoded) return std::unexpected(arg_refusal(arg.key, spec.name, decoded.error()));
        values.push_back(std::move(*decoded));
    }
    return Args(spec, std::move(values));
}

std::expected<Args, std::string> decode_args(const CommandSpec& spec, const Payload& payload) {
    // A command without arguments does not look at its payload, so neither bytes nor malformed
    // JSON is refused. The return also guarantees that front() below has an element to give.
    if (spec.args.empty()) return Args(spec, {});
    if (std::holds_alternative<RawBytes>(payload)) {
        // The fault concerns the whole payload, but the refusal form needs a key, so the first
        // declared one is named. A JSON parse failure below does the same.
        const std::string_view key = spec.args.front().key;
        return std::unexpected(
            arg_refusal(key, spec.name,
                        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    spec.name, key)));
    }
    auto parsed = parse_json(std::get<JsonPayload>(payload).text);
    if (!parsed) return std::unexpected(arg_refusal(spec.args.front().key, spec.name, parsed.error()));
    return decode_args(spec, *parsed);
}

}  // namespace folivane_lib::commands
