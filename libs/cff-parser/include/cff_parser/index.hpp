// CFF INDEX: a counted array of variable-length objects, kept as borrowed slices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cff_parser/reader.hpp"

namespace cff_parser::index {

struct Index {
    // The object bytes.
    std::span<const std::uint8_t> data{};
    // The raw offset array, count + 1 entries of `offset_size` bytes each.
    std::span<const std::uint8_t> offsets{};
    std::uint8_t offset_size = 1;

    // Number of objects.
    std::uint32_t len() const {
        const std::size_t entries = offsets.size() / offset_size;
        return entries == 0 ? 0 : static_cast<std::uint32_t>(entries - 1);
    }
    bool empty() const { return len() == 0; }

    // The bytes of object `i`, or none when its offsets are unreadable, zero,
    // run backwards or reach past the data.
    std::optional<std::span<const std::uint8_t>> get(std::uint32_t i) const {
        if (i == UINT32_MAX) return std::nullopt;
        const auto start = reader::read_be_at(offsets, std::uint64_t{i} * offset_size, offset_size);
        const auto end = reader::read_be_at(offsets, (std::uint64_t{i} + 1) * offset_size, offset_size);
        if (!start || !end || *start == 0 || *end == 0) return std::nullopt;
        const std::uint32_t s = *start - 1;
        const std::uint32_t e = *end - 1;
        if (s > e || e > data.size()) return std::nullopt;
        return data.subspan(s, e - s);
    }
};

// Reads an INDEX whose 16-bit count stands at the reader's offset.
std::optional<Index> parse_index(reader::Reader& r);
// Reads the rest of an INDEX whose count is already known.
std::optional<Index> parse_index_impl(std::uint32_t count, reader::Reader& r);
// Steps over an INDEX whose 16-bit count stands at the reader's offset. The
// offset array is checked; the object data is not.
bool skip_index(reader::Reader& r);
bool skip_index_impl(std::uint32_t count, reader::Reader& r);

}  // namespace cff_parser::index
