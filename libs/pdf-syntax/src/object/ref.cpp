#include "pdf_syntax/object/ref.hpp"

#include "../debug_fmt.hpp"
#include "pdf_syntax/object/number.hpp"

namespace pdf_syntax::object {

namespace {

std::string id_debug(std::string_view name, std::int32_t obj, std::int32_t gen, bool alternate) {
    return detail::debug_struct(name, {{"obj_number", std::to_string(obj)}, {"gen_number", std::to_string(gen)}},
                                alternate);
}

}  // namespace

std::optional<ObjectIdentifier> ObjectIdentifier::read(byte_reader::Reader& reader, const reader::ReaderContext&) {
    auto obj = number::read_i32(reader);
    if (!obj) return std::nullopt;
    reader.skip_white_spaces_and_comments();
    auto gen = number::read_i32(reader);
    if (!gen) return std::nullopt;
    reader.skip_white_spaces_and_comments();
    if (!reader.forward_tag("obj")) return std::nullopt;
    return ObjectIdentifier{*obj, *gen};
}

bool ObjectIdentifier::skip(byte_reader::Reader& reader, bool) {
    if (!number::skip_i32(reader)) return false;
    reader.skip_white_spaces_and_comments();
    if (!number::skip_i32(reader)) return false;
    reader.skip_white_spaces_and_comments();
    return reader.forward_tag("obj");
}

std::string ObjectIdentifier::debug_string(bool alternate) const {
    return id_debug("ObjectIdentifier", obj_number, gen_number, alternate);
}

namespace ref {

namespace {

// False where reading "N G R" at `at` is sure to fail; true where it may
// succeed. Most values read through a dictionary are numbers and names,
// which the reading would parse as one or two numbers before it failed. A
// first number that begins with a digit is read up to the next white space
// or delimiter, and so is a second one; a value that begins otherwise, or
// whose second number could begin with a sign or a point, is left to the
// reading.
bool may_be_ref(Bytes data, std::size_t at) {
    const std::size_t n = data.size();
    std::size_t i = at;
    if (i >= n || !byte_reader::is_digit(data[i])) return true;
    while (i < n && byte_reader::is_regular(data[i])) ++i;
    while (i < n && byte_reader::is_white_space(data[i])) ++i;
    if (i >= n) return false;
    const std::uint8_t b = data[i];
    if (b == '-' || b == '+' || b == '.') return true;
    if (!byte_reader::is_digit(b)) return false;
    while (i < n && byte_reader::is_regular(data[i])) ++i;
    while (i < n && byte_reader::is_white_space(data[i])) ++i;
    return i < n && data[i] == 'R';
}

}  // namespace

std::optional<ObjRef> ObjRef::read(byte_reader::Reader& reader, const reader::ReaderContext&) {
    if (!may_be_ref(reader.data(), reader.offset())) return std::nullopt;
    auto obj = number::read_i32(reader);
    if (!obj) return std::nullopt;
    reader.skip_white_spaces();
    auto gen = number::read_i32(reader);
    if (!gen) return std::nullopt;
    reader.skip_white_spaces();
    if (!reader.forward_tag("R")) return std::nullopt;
    return ObjRef{*obj, *gen};
}

bool ObjRef::skip(byte_reader::Reader& reader, bool) {
    if (!number::skip_i32(reader)) return false;
    reader.skip_white_spaces();
    if (!number::skip_i32(reader)) return false;
    reader.skip_white_spaces();
    return reader.forward_tag("R");
}

std::string ObjRef::debug_string(bool alternate) const { return id_debug("ObjRef", obj_number, gen_number, alternate); }

}  // namespace ref

}  // namespace pdf_syntax::object
