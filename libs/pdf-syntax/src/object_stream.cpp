#include "pdf_syntax/object_stream.hpp"

#include <folivane_support/num.hpp>
#include <limits>

#include "pdf_syntax/object.hpp"

namespace pdf_syntax::xref {

namespace {

// An unsigned integer at the reader: plain digits ending at a delimiter, white
// space or the end are read here directly (the header is thousands of them);
// anything else goes to the number reader, which decides as always.
template <class T>
std::optional<T> read_unsigned(byte_reader::Reader& reader, std::optional<T> (*general)(byte_reader::Reader&)) {
    const Bytes tail = reader.tail();
    std::size_t n = 0;
    std::uint64_t v = 0;
    while (n < tail.size() && n < 18 && byte_reader::is_digit(tail[n])) v = v * 10 + (tail[n++] - '0');
    if (n > 0 && n < 18 && (n == tail.size() || byte_reader::is_stop(tail[n]))) {
        if (v > std::numeric_limits<T>::max()) return std::nullopt;
        reader.advance(n);
        return static_cast<T>(v);
    }
    return general(reader);
}

}  // namespace

std::optional<ObjectStreamOffsets> parse_object_stream_offsets(const object::stream::Stream& container, Bytes decoded) {
    const auto n = container.dict().get<std::uint64_t>("N");
    const auto first = container.dict().get<std::uint64_t>("First");
    if (!n || !first) return std::nullopt;
    byte_reader::Reader reader(decoded);
    ObjectStreamOffsets out;
    // N alone reserves nothing: the list grows with the pairs actually read,
    // so a huge N over a short header costs no memory before it fails.
    for (std::uint64_t i = 0; i < *n; ++i) {
        reader.skip_white_spaces_and_comments();
        const auto number = read_unsigned<std::uint32_t>(reader, object::number::read_u32);
        if (!number) return std::nullopt;
        reader.skip_white_spaces_and_comments();
        const auto offset = read_unsigned<std::uint64_t>(reader, object::number::read_usize);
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
