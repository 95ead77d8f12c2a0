// CFF encodings: one-byte codes to glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cff_parser/charset.hpp"
#include "cff_parser/reader.hpp"

namespace cff_parser::encoding {

// The predefined encodings as string ids indexed by code (0 = no character).
extern const std::array<std::uint16_t, 256> STANDARD_ENCODING;
extern const std::array<std::uint16_t, 256> EXPERT_ENCODING;

struct Encoding {
    enum class Kind : std::uint8_t { Standard, Expert, Format0, Format1 };

    Kind kind = Kind::Standard;
    // Format0: the codes of glyphs 1, 2, ...; Format1: ranges (first code, nLeft).
    std::span<const std::uint8_t> data{};
    // Pairs of code (one byte) and SID (16-bit).
    std::span<const std::uint8_t> supplements{};

    std::optional<std::uint16_t> code_to_gid(const charset::Charset& charset, std::uint8_t code) const;
};

// Reads a custom encoding at the reader's offset.
std::optional<Encoding> parse_encoding(reader::Reader& r);

}  // namespace cff_parser::encoding
