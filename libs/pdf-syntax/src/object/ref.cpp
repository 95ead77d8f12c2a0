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

std::optional<ObjRef> ObjRef::read(byte_reader::Reader& reader, const reader::ReaderContext&) {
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
