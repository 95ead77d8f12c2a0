// Object streams: a stream whose decoded bytes begin with a header of N pairs
// of integers (object number, offset from First) followed by the objects'
// bodies without "obj" and "endobj". An `ObjectStream` is one container opened
// for reading; it is made for one lookup (or one rebuild step) and dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/data.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "pdf_syntax/reader.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::xref {

using data::ObjectStreamOffsets;

// The container's header: N pairs read from the start of the decoded bytes,
// N and First taken from its dictionary. None when N or First is missing or any
// of the 2N integers cannot be read (a short header is refused, not cut).
std::optional<ObjectStreamOffsets> parse_object_stream_offsets(const object::stream::Stream& container, Bytes decoded);

class ObjectStream {
public:
    // Parses the header of `container` (none when it is invalid).
    static std::optional<ObjectStream> create(const object::stream::Stream& container, SharedBytes decoded,
                                              const reader::ReaderContext& ctx);
    // A view over bytes and a header that are already known.
    static ObjectStream from_cached_offsets(SharedBytes decoded, const reader::ReaderContext& ctx,
                                            std::shared_ptr<const ObjectStreamOffsets> offsets);

    // The object at `index` read as T; none past the header or when the body is
    // not a T. The object number in the header is not consulted.
    template <class T>
    std::optional<T> get(std::uint32_t index) const {
        std::optional<T> out;
        get_into(index, value_reader_for<T>(&out));
        return out;
    }
    bool get_into(std::uint32_t index, ValueReader value) const;

    const ObjectStreamOffsets& offsets() const { return *offsets_; }
    const reader::ReaderContext& ctx() const { return ctx_; }

private:
    ObjectStream(reader::ReaderContext ctx, SharedBytes data, std::shared_ptr<const ObjectStreamOffsets> offsets)
        : ctx_(std::move(ctx)), data_(std::move(data)), offsets_(std::move(offsets)) {}

    reader::ReaderContext ctx_;
    SharedBytes data_;
    std::shared_ptr<const ObjectStreamOffsets> offsets_;
};

}  // namespace pdf_syntax::xref
