// The ToUnicode CMap reader of redaction: the code-space ranges and every
// source code a map's bfchar and bfrange entries name, with the text each
// maps to, so that a redacted page can keep the mappings of the codes it
// still draws and drop the others. It reads nothing else and refuses any
// shape it does not understand, and any map beyond its caps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_redact/error.hpp"

namespace pdf_redact::tounicode {

using Code = std::vector<std::uint8_t>;

struct TounicodeCodes {
    // Low and high bounds, 1 to 4 bytes each and of equal length, as read.
    std::vector<std::pair<Code, Code>> codespace;
    // Every source code of a bfchar entry or inside a bfrange entry, in the
    // order read; a code may repeat.
    std::vector<Code> codes;
    // What each code maps to, as the map would write it for that code alone:
    // a bfchar destination token as read (a hex string, a name or an
    // array), a bfrange code's hex string with the range's offset added or
    // its element of the range's array. Empty for a code that a range's
    // array is too short to map. Parallel to `codes`.
    std::vector<std::string> destinations;
};

// Codes held for one font at most.
inline constexpr std::size_t CODE_LIMIT = 1'048'576;
// High minus low of one bfrange entry at most.
inline constexpr std::uint32_t RANGE_SPAN_LIMIT = 65'535;

struct Scanner {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;

    // The next token as a copy, or none at the end of the data.
    std::optional<std::string> next_token();
};

RedactError unsupported(std::string_view font, std::string_view reason);
std::expected<Code, RedactError> parse_hex_string(std::string_view token, std::string_view font);
std::expected<void, RedactError> parse_codespace_block(Scanner& scanner, std::vector<std::pair<Code, Code>>& codespace,
                                                       std::string_view font);
std::expected<void, RedactError> parse_bfchar_block(Scanner& scanner, TounicodeCodes& codes, std::string_view font);
std::expected<void, RedactError> parse_bfrange_block(Scanner& scanner, TounicodeCodes& codes, std::string_view font);
std::expected<void, RedactError> try_push_code(TounicodeCodes& codes, Code code, std::string destination,
                                               std::string_view font);
// The bytes as a hex string of two upper-case digits a byte.
std::string hex_string(std::span<const std::uint8_t> bytes);
// The map's codes; `font` is the resource name every refusal carries. The
// map of a simple font (`one_byte_codes`) is read whatever lengths its code
// space declares: such a font's codes are one byte each, and readers take
// its map's codes so (Adobe's PDF Library declares <0000> <FFFF> over
// one-byte codes).
std::expected<TounicodeCodes, RedactError> read_tounicode_codes(std::span<const std::uint8_t> data,
                                                                std::string_view font, bool one_byte_codes = false);

}  // namespace pdf_redact::tounicode
