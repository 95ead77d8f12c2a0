// The identity of an indirect object: object number and generation number.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "pdf_syntax/debug.hpp"

namespace pdf_syntax::byte_reader {
class Reader;
}
namespace pdf_syntax::reader {
class ReaderContext;
}

namespace pdf_syntax::object {

struct ObjectIdentifier {
    std::int32_t obj_number = 0;
    std::int32_t gen_number = 0;

    friend bool operator==(const ObjectIdentifier&, const ObjectIdentifier&) = default;
    // Object number first, then generation, both as signed numbers.
    friend auto operator<=>(const ObjectIdentifier&, const ObjectIdentifier&) = default;
    template <class H>
    friend H AbslHashValue(H h, const ObjectIdentifier& id) {
        return H::combine(std::move(h), id.obj_number, id.gen_number);
    }

    // An object header "N G obj"; white space and comments may separate the tokens.
    static std::optional<ObjectIdentifier> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    // Steps over an object header with the plain integer grammar.
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘ObjectIdentifier { obj_number: 12, gen_number: 0 }’; the alternate form puts each field on its own line.
    std::string debug_string(bool alternate = false) const;
};

}  // namespace pdf_syntax::object

template <>
struct fmt::formatter<pdf_syntax::object::ObjectIdentifier>
    : pdf_syntax::DebugFormatter<pdf_syntax::object::ObjectIdentifier> {};
