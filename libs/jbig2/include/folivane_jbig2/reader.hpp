// A reader over segment data: whole bytes (big-endian numbers) and single
// bits, most significant first. Reads past the end fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "folivane_jbig2/error.hpp"

namespace folivane_jbig2 {

// Reads a borrowed span through one cursor, bit_, which counts bits from the start, so byte and
// bit reads share a position. Byte reads begin at the byte that holds the cursor: after three bits
// of byte 0, read_u8 returns all of byte 0, and align() must come first to start at byte 1. The
// bytes must outlive the reader and the spans it hands out.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t byte_position() const { return static_cast<std::size_t>(bit_ >> 3); }
    // The test keeps the subtraction from wrapping once the position is past the end. A partly
    // read byte still counts as left.
    std::size_t bytes_left() const { return byte_position() < data_.size() ? data_.size() - byte_position() : 0; }
    std::span<const std::uint8_t> data() const { return data_; }
    // The bytes from the current byte position to the end.
    std::span<const std::uint8_t> tail() const { return data_.subspan(std::min(byte_position(), data_.size())); }
    // The position may land past the data; bytes_left() is then 0 and the next read fails.
    void skip_bytes(std::size_t n) { bit_ = (std::uint64_t{byte_position()} + n) * 8; }
    // Moves to the next byte boundary unless the position is on one.
    void align() { bit_ = (bit_ + 7) & ~std::uint64_t{7}; }

    std::expected<std::uint8_t, DecodeError> read_u8() {
        const std::size_t at = byte_position();
        if (at >= data_.size()) return std::unexpected(DecodeError::unexpected_eof());
        bit_ = (std::uint64_t{at} + 1) * 8;
        return data_[at];
    }
    std::expected<std::int8_t, DecodeError> read_i8() {
        auto b = read_u8();
        if (!b) return std::unexpected(b.error());
        return static_cast<std::int8_t>(*b);
    }
    std::expected<std::uint16_t, DecodeError> read_u16() {
        // Checked for the whole number first, so a failed read leaves the position where it was.
        if (bytes_left() < 2) return std::unexpected(DecodeError::unexpected_eof());
        const std::size_t at = byte_position();
        bit_ = (std::uint64_t{at} + 2) * 8;
        return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    std::expected<std::uint32_t, DecodeError> read_u32() {
        if (bytes_left() < 4) return std::unexpected(DecodeError::unexpected_eof());
        const std::size_t at = byte_position();
        bit_ = (std::uint64_t{at} + 4) * 8;
        return std::uint32_t{data_[at]} << 24 | std::uint32_t{data_[at + 1]} << 16 | std::uint32_t{data_[at + 2]} << 8 |
               data_[at + 3];
    }
    std::expected<std::uint32_t, DecodeError> read_bit() {
        const std::size_t at = byte_position();
        if (at >= data_.size()) return std::unexpected(DecodeError::unexpected_eof());
        // Bit position 10 is byte 1, shifted right by 7 - 2 = 5.
        const std::uint32_t bit = (data_[at] >> (7 - (bit_ & 7))) & 1;
        ++bit_;
        return bit;
    }

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t bit_ = 0;
};

}  // namespace folivane_jbig2
