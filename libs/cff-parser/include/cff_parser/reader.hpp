// A bounds-checked big-endian cursor over borrowed font bytes.
//
// Positions are 32-bit: a read that would reach past the first 4 294 967 295
// bytes fails whatever the length of the data, so offsets taken from the font
// can never wrap.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace cff_parser::reader {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data, std::uint32_t offset = 0) : data_(data), offset_(offset) {}

    std::span<const std::uint8_t> data() const { return data_; }
    std::uint32_t offset() const { return offset_; }
    void set_offset(std::uint32_t offset) { offset_ = offset; }
    bool at_end() const { return offset_ >= data_.size(); }
    // Bytes left from the offset to the end (0 when the offset lies beyond it).
    std::size_t remaining() const { return at_end() ? 0 : data_.size() - offset_; }

    // The `n` bytes at the offset, which then moves past them.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::uint64_t n) {
        const std::uint64_t end = std::uint64_t{offset_} + n;
        if (end > std::numeric_limits<std::uint32_t>::max() || end > data_.size()) return std::nullopt;
        auto bytes = data_.subspan(offset_, static_cast<std::size_t>(n));
        offset_ = static_cast<std::uint32_t>(end);
        return bytes;
    }

    // Moves the offset on by `n` without looking at the data; fails only when
    // the position would leave the 32-bit range.
    bool advance(std::uint64_t n) {
        const std::uint64_t end = std::uint64_t{offset_} + n;
        if (end > std::numeric_limits<std::uint32_t>::max()) return false;
        offset_ = static_cast<std::uint32_t>(end);
        return true;
    }

    std::optional<std::uint8_t> read_u8() {
        auto b = read_bytes(1);
        if (!b) return std::nullopt;
        return (*b)[0];
    }
    std::optional<std::uint16_t> read_u16() {
        auto b = read_bytes(2);
        if (!b) return std::nullopt;
        return static_cast<std::uint16_t>(((*b)[0] << 8) | (*b)[1]);
    }
    std::optional<std::uint32_t> read_u32() { return read_offset(4); }
    // An unsigned big-endian number of 1 to 4 bytes.
    std::optional<std::uint32_t> read_offset(std::uint8_t size) {
        if (size < 1 || size > 4) return std::nullopt;
        auto b = read_bytes(size);
        if (!b) return std::nullopt;
        std::uint32_t v = 0;
        for (std::uint8_t byte : *b) v = (v << 8) | byte;
        return v;
    }

private:
    std::span<const std::uint8_t> data_;
    std::uint32_t offset_;
};

// An unsigned big-endian number of `size` bytes (1 to 4) at `pos` of `bytes`,
// or none when it does not lie wholly inside.
inline std::optional<std::uint32_t> read_be_at(std::span<const std::uint8_t> bytes, std::uint64_t pos,
                                               std::uint8_t size) {
    if (size < 1 || size > 4 || pos > bytes.size() || bytes.size() - pos < size) return std::nullopt;
    std::uint32_t v = 0;
    for (std::uint8_t i = 0; i < size; ++i) v = (v << 8) | bytes[static_cast<std::size_t>(pos) + i];
    return v;
}

}  // namespace cff_parser::reader
