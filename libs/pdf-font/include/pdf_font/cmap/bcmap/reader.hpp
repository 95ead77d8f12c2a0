// A bounds-checked big-endian byte cursor for the binary CMap format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_font::cmap::bcmap::reader {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return data_.size() - offset_; }
    bool at_end() const { return offset_ >= data_.size(); }

    std::optional<std::uint8_t> read_u8();
    std::optional<std::uint16_t> read_u16();
    std::optional<std::uint32_t> read_u32();
    // The next `count` bytes, or none (nothing consumed) when fewer remain.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::size_t count);
    // The bytes up to the next `stop` byte, which is consumed too; none when
    // there is no such byte.
    std::optional<std::span<const std::uint8_t>> eat_until(std::uint8_t stop);
    bool skip(std::size_t count);

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

}  // namespace pdf_font::cmap::bcmap::reader
