// Indirect objects ("N G obj ... endobj") and the chain of objects under
// resolution that keeps lazy reference resolution finite.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>

#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object {
class Object;
}

namespace pdf_syntax::object::indirect {

// Resolution stops when the chain already holds more than this many objects.
inline constexpr std::size_t MAX_RESOLUTION_DEPTH = 512;

// Reads the header, applies the cycle and depth tests of a Shared context,
// reads the body through `body` with the extended context and consumes an
// optional "endobj". The header's identifier, or none (position: at the start
// when the header is unreadable, after "obj" on a refusal, at the body when the
// body is not readable).
std::optional<ObjectIdentifier> read_indirect(byte_reader::Reader& reader, const reader::ReaderContext& ctx,
                                              xref::ValueReader body);
// Steps over a header, one object (outside content streams) and an optional "endobj".
bool skip_indirect(byte_reader::Reader& reader);

template <class T>
struct IndirectObject {
    ObjectIdentifier identifier;
    T value;

    static std::optional<IndirectObject> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
        std::optional<T> value;
        auto id = read_indirect(reader, ctx, xref::value_reader_for<T>(&value));
        if (!id || !value) return std::nullopt;
        return IndirectObject{*id, std::move(*value)};
    }
    static bool skip(byte_reader::Reader& reader, bool /*in_content_stream*/) requires std::same_as<T, Object> {
        return skip_indirect(reader);
    }
};

}  // namespace pdf_syntax::object::indirect
