// CFF DICT data: operands followed by their operator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace cff_parser::dict {

// Operators as numbers: one-byte operators are their byte, escaped ones 1200 + second byte.
namespace op {
inline constexpr std::uint16_t VERSION = 0;
inline constexpr std::uint16_t NOTICE = 1;
inline constexpr std::uint16_t FULL_NAME = 2;
inline constexpr std::uint16_t FAMILY_NAME = 3;
inline constexpr std::uint16_t CHARSET = 15;
inline constexpr std::uint16_t ENCODING = 16;
inline constexpr std::uint16_t CHAR_STRINGS = 17;
inline constexpr std::uint16_t PRIVATE = 18;
inline constexpr std::uint16_t SUBRS = 19;
inline constexpr std::uint16_t DEFAULT_WIDTH_X = 20;
inline constexpr std::uint16_t NOMINAL_WIDTH_X = 21;
inline constexpr std::uint16_t FONT_MATRIX = 1207;
inline constexpr std::uint16_t ROS = 1230;
inline constexpr std::uint16_t FD_ARRAY = 1236;
inline constexpr std::uint16_t FD_SELECT = 1237;
}  // namespace op

inline constexpr std::size_t MAX_OPERANDS = 48;
// Longest text a real operand may spell out.
inline constexpr std::size_t MAX_REAL_TEXT = 64;

class DictionaryParser {
public:
    explicit DictionaryParser(std::span<const std::uint8_t> data) : data_(data) {}

    // Finds the next operator and remembers where its operands start; none at
    // the end of the data or when an operand is cut off.
    std::optional<std::uint16_t> parse_next();
    // Decodes the operands of the operator just found (at most 48); false when
    // one of them does not decode.
    bool parse_operands();
    std::span<const double> operands() const { return {operands_.data(), operands_len_}; }

    // Operand conversions of the operator just decoded. An offset is exactly one
    // operand, truncated toward zero and saturated to 32 bits (NaN giving 0), and
    // absent when negative.
    std::optional<std::uint32_t> parse_offset() const;
    // Private: exactly two such operands, size then offset.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_range() const;
    // A string id: one operand converted like an offset, kept when it fits 16 bits.
    std::optional<std::uint16_t> parse_sid() const;
    // Six operands; none for any other count.
    std::optional<std::array<double, 6>> parse_font_matrix() const;

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
    std::size_t operands_offset_ = 0;
    std::array<double, MAX_OPERANDS> operands_{};
    std::size_t operands_len_ = 0;
};

// Appends the text of one nibble of a real operand to `text` (holding `len`
// characters); false when the nibble is invalid or the text would grow past 64
// characters. Sets `end` at the terminating nibble.
bool parse_float_nibble(std::uint8_t nibble, std::array<char, MAX_REAL_TEXT>& text, std::size_t& len, bool& end);

// Converts decimal text (optional sign, digits with an optional point, optional
// exponent) as a whole; none for anything else.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace cff_parser::dict
