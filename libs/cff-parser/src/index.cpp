#include "cff_parser/index.hpp"

namespace cff_parser::index {

namespace {

struct OffsetArray {
    std::span<const std::uint8_t> offsets;
    std::uint8_t offset_size;
    // The last offset: one more than the length of the object data, or 0.
    std::uint32_t last;
};

std::optional<OffsetArray> read_offset_array(std::uint32_t count, reader::Reader& r) {
    const auto offset_size = r.read_u8();
    if (!offset_size || *offset_size < 1 || *offset_size > 4) return std::nullopt;
    const std::uint64_t array_len = (std::uint64_t{count} + 1) * *offset_size;
    const auto offsets = r.read_bytes(array_len);
    if (!offsets) return std::nullopt;
    const auto last = reader::read_be_at(*offsets, std::uint64_t{count} * *offset_size, *offset_size);
    return OffsetArray{*offsets, *offset_size, last.value_or(0)};
}

}  // namespace

std::optional<Index> parse_index(reader::Reader& r) {
    const auto count = r.read_u16();
    if (!count) return std::nullopt;
    return parse_index_impl(*count, r);
}

std::optional<Index> parse_index_impl(std::uint32_t count, reader::Reader& r) {
    if (count == 0) return Index{};
    const auto array = read_offset_array(count, r);
    if (!array) return std::nullopt;
    // A last offset of 0 describes no data at all; the header stays consumed.
    if (array->last == 0) return Index{};
    const auto data = r.read_bytes(array->last - 1);
    if (!data) return std::nullopt;
    return Index{*data, array->offsets, array->offset_size};
}

bool skip_index(reader::Reader& r) {
    const auto count = r.read_u16();
    if (!count) return false;
    return skip_index_impl(*count, r);
}

bool skip_index_impl(std::uint32_t count, reader::Reader& r) {
    if (count == 0) return true;
    const auto array = read_offset_array(count, r);
    if (!array) return false;
    if (array->last == 0) return true;
    return r.advance(array->last - 1);
}

}  // namespace cff_parser::index
