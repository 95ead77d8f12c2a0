#include "pdf_syntax/object_stream.hpp"

#include <folivane_support/num.hpp>

#include "pdf_syntax/object.hpp"

namespace pdf_syntax::xref {

std::optional<ObjectStreamOffsets> parse_object_stream_offsets(const object::stream::Stream& container,
                                                               Bytes decoded) {
    const auto n = container.dict().get<std::uint64_t>("N");
    const auto first = container.dict().get<std::uint64_t>("First");
    if (!n || !first) return std::nullopt;
    byte_reader::Reader reader(decoded);
    ObjectStreamOffsets out;
    // N alone reserves nothing: the list grows with the pairs actually read,
    // so a huge N over a short header costs no memory before it fails.
    for (std::uint64_t i = 0; i < *n; ++i) {
        reader.skip_white_spaces_and_comments();
        const auto number = object::number::read_u32(reader);
        if (!number) return std::nullopt;
        reader.skip_white_spaces_and_comments();
        const auto offset = object::number::read_usize(reader);
        if (!offset) return std::nullopt;
        const auto position = folivane_support::num::checked_add<std::uint64_t>(*first, *offset);
        if (!position) return std::nullopt;
        // Past the end of any buffer: the object at it cannot be read anyway.
        const auto at = folivane_support::num::checked_cast<std::size_t>(*position);
        out.emplace_back(*number, at.value_or(SIZE_MAX));
    }
    return out;
}

std::optional<ObjectStream> ObjectStream::create(const object::stream::Stream& container, SharedBytes decoded,
                                                 const reader::ReaderContext& ctx) {
    auto offsets = parse_object_stream_offsets(container, decoded.bytes());
    if (!offsets) return std::nullopt;
    return from_cached_offsets(std::move(decoded), ctx,
                               std::make_shared<const ObjectStreamOffsets>(std::move(*offsets)));
}

ObjectStream ObjectStream::from_cached_offsets(SharedBytes decoded, const reader::ReaderContext& ctx,
                                               std::shared_ptr<const ObjectStreamOffsets> offsets) {
    // The container was decrypted as a whole: what is read from it is not
    // decrypted again.
    reader::ReaderContext own = ctx;
    own.set_in_object_stream(true);
    return ObjectStream(std::move(own), std::move(decoded), std::move(offsets));
}

bool ObjectStream::get_into(std::uint32_t index, ValueReader value) const {
    if (index >= offsets_->size()) return false;
    const std::size_t position = (*offsets_)[index].second;
    if (position >= data_.size()) return false;
    byte_reader::Reader reader(data_);
    reader.jump(position);
    reader.skip_white_spaces_and_comments();
    return value.read(reader, ctx_, value.out);
}

}  // namespace pdf_syntax::xref
