// A view of codestream bytes with a position counted in bits. Header readers
// take whole bytes at byte positions; packet headers, tag trees and raw
// code-block segments take single bits with the 0xFF bit-stuffing rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace folivane_jpeg2000::reader {

class BitReader {
public:
    BitReader() = default;
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::span<const std::uint8_t> data() const { return data_; }
    std::size_t len() const { return data_.size(); }
    std::size_t bit_pos() const { return bit_pos_; }
    // Whole bytes consumed so far (a partly read byte counts as consumed).
    std::size_t byte_pos() const { return (bit_pos_ + 7) / 8; }
    void set_byte_pos(std::size_t pos) { bit_pos_ = pos * 8; }
    std::size_t remaining_bytes() const { return byte_pos() < data_.size() ? data_.size() - byte_pos() : 0; }
    bool at_end() const { return byte_pos() >= data_.size(); }

    // The byte `ahead` bytes from the (byte-aligned) position, without moving.
    std::optional<std::uint8_t> peek_u8(std::size_t ahead = 0) const {
        const std::size_t at = byte_pos() + ahead;
        if (at >= data_.size()) return std::nullopt;
        return data_[at];
    }
    std::optional<std::uint8_t> read_u8() {
        auto b = peek_u8();
        if (b) bit_pos_ = (byte_pos() + 1) * 8;
        return b;
    }
    std::optional<std::uint16_t> read_u16() {
        if (remaining_bytes() < 2) return std::nullopt;
        const std::size_t at = byte_pos();
        bit_pos_ = (at + 2) * 8;
        return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    std::optional<std::uint32_t> read_u32() {
        if (remaining_bytes() < 4) return std::nullopt;
        const std::size_t at = byte_pos();
        bit_pos_ = (at + 4) * 8;
        return static_cast<std::uint32_t>(data_[at]) << 24 | static_cast<std::uint32_t>(data_[at + 1]) << 16 |
               static_cast<std::uint32_t>(data_[at + 2]) << 8 | data_[at + 3];
    }
    std::optional<std::uint64_t> read_u64() {
        auto hi = read_u32();
        if (!hi) return std::nullopt;
        auto lo = read_u32();
        if (!lo) return std::nullopt;
        return static_cast<std::uint64_t>(*hi) << 32 | *lo;
    }
    // Moves over `count` whole bytes; false (without moving) when fewer remain.
    bool skip_bytes(std::size_t count) {
        if (remaining_bytes() < count) return false;
        bit_pos_ = (byte_pos() + count) * 8;
        return true;
    }
    // The next `count` bytes as a view, moving over them.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::size_t count) {
        if (remaining_bytes() < count) return std::nullopt;
        auto view = data_.subspan(byte_pos(), count);
        bit_pos_ = (byte_pos() + count) * 8;
        return view;
    }

    // One bit, most significant first. After the last bit of a 0xFF byte the
    // top bit of the next byte is stuffed: skipped when 0; a 1 there (a
    // marker) or a 0xFF as the final byte fails.
    std::optional<std::uint32_t> read_bit() {
        const std::size_t byte = bit_pos_ / 8;
        if (byte >= data_.size()) return std::nullopt;
        const std::uint32_t bit = (data_[byte] >> (7 - bit_pos_ % 8)) & 1u;
        ++bit_pos_;
        if (bit_pos_ % 8 == 0 && data_[byte] == 0xFF) {
            if (byte + 1 >= data_.size()) return std::nullopt;
            const bool stuffed = (data_[byte + 1] & 0x80) != 0;
            ++bit_pos_;
            if (stuffed) return std::nullopt;
        }
        return bit;
    }
    std::optional<std::uint32_t> read_bits(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            auto bit = read_bit();
            if (!bit) return std::nullopt;
            value = value << 1 | *bit;
        }
        return value;
    }
    // Moves to the next byte boundary (after a bit-level read).
    void align() { bit_pos_ = byte_pos() * 8; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t bit_pos_ = 0;
};

}  // namespace folivane_jpeg2000::reader
