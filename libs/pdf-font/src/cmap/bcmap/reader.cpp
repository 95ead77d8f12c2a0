// The bounds-checked byte cursor of the binary CMap format.
#include "pdf_font/cmap/bcmap/reader.hpp"

#include <algorithm>

namespace pdf_font::cmap::bcmap::reader {

// A failed read leaves the cursor where it was; this holds for every method of the reader.
std::optional<std::uint8_t> Reader::read_u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[offset_++];
}

std::optional<std::uint16_t> Reader::read_u16() {
    if (remaining() < 2) return std::nullopt;
    const auto v = static_cast<std::uint16_t>(data_[offset_] << 8 | data_[offset_ + 1]);
    offset_ += 2;
    return v;
}

std::optional<std::uint32_t> Reader::read_u32() {
    if (remaining() < 4) return std::nullopt;
    // Most significant byte first. The casts come before the shifts because a byte would otherwise
    // be promoted to int, and 0x80 or more shifted by 24 would reach its sign bit.
    const std::uint32_t v = static_cast<std::uint32_t>(data_[offset_]) << 24 |
                            static_cast<std::uint32_t>(data_[offset_ + 1]) << 16 |
                            static_cast<std::uint32_t>(data_[offset_ + 2]) << 8 | data_[offset_ + 3];
    offset_ += 4;
    return v;
}

// Returns a view into the underlying data, valid only as long as that data is.
std::optional<std::span<const std::uint8_t>> Reader::read_bytes(std::size_t count) {
    if (remaining() < count) return std::nullopt;
    auto bytes = data_.subspan(offset_, count);
    offset_ += count;
    return bytes;
}

std::optional<std::span<const std::uint8_t>> Reader::eat_until(std::uint8_t stop) {
    auto rest = data_.subspan(offset_);
    auto it = std::find(rest.begin(), rest.end(), stop);
    if (it == rest.end()) return std::nullopt;
    const auto count = static_cast<std::size_t>(it - rest.begin());
    auto bytes = rest.first(count);
    // The stop byte is consumed but not returned: on 41 42 00 05 with stop 0 the result is 41 42
    // and the cursor stands at 05.
    offset_ += count + 1;
    return bytes;
}

bool Reader::skip(std::size_t count) {
    if (remaining() < count) return false;
    offset_ += count;
    return true;
}

}  // namespace pdf_font::cmap::bcmap::reader
