/*
 * Reads CFF DICT data, in which operands come before their operator. parse_next skips over
 * operands to the next operator and remembers where they began; parse_operands then goes back and
 * decodes them into a fixed array, and the typed getters interpret that array. Callers therefore
 * pay for decoding only at operators they care about. The getters see the operands of the latest
 * parse_operands call, so the three steps must run in that order.
 */
#include "cff_parser/dict.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_support/num.hpp"

namespace cff_parser::dict {

namespace {

// Bytes 28 to 30 lie in the gap because they introduce numbers. 31 and 255 are treated as
// operators, so they end an operand run instead of being measured as a number.
bool is_operator_byte(std::uint8_t b) { return b <= 27 || b == 31 || b == 255; }

// Length of the operand starting at `pos`, or none when it is cut off.
std::optional<std::size_t> operand_length(std::span<const std::uint8_t> data, std::size_t pos) {
    const std::uint8_t b = data[pos];
    std::size_t len = 0;
    if (b == 28) {
        len = 3;
    } else if (b == 29) {
        len = 5;
    } else if (b == 30) {
        // A real number is packed as nibbles and ends at the first 0xF in either half of a byte.
        // The bytes 1E E2 A2 5F have length 4, including the lead byte.
        for (std::size_t i = pos + 1; i < data.size(); ++i) {
            if ((data[i] >> 4) == 0xF || (data[i] & 0xF) == 0xF) return i + 1 - pos;
        }
        return std::nullopt;
    } else if (b >= 32 && b <= 246) {
        len = 1;
    } else {
        len = 2;  // 247 to 254
    }
    if (data.size() - pos < len) return std::nullopt;
    return len;
}

std::optional<std::int32_t> to_i32(double v) { return folivane_support::num::saturating_cast<std::int32_t>(v); }

}  // namespace

// Appends the text of one nibble, or sets end for the terminator 0xF. It fails on the reserved
// value 0xD and when the buffer is full.
bool parse_float_nibble(std::uint8_t nibble, std::array<char, MAX_REAL_TEXT>& text, std::size_t& len, bool& end) {
    auto put = [&](char c) {
        if (len >= text.size()) return false;
        text[len++] = c;
        return true;
    };
    switch (nibble) {
        case 0xA:
            return put('.');
        case 0xB:
            return put('E');
        case 0xC:
            // This nibble stands for two characters, so room for both is checked before either is
            // written.
            if (text.size() - len < 2) return false;
            return put('E') && put('-');
        case 0xD:
            return false;
        case 0xE:
            return put('-');
        case 0xF:
            end = true;
            return true;
        default:
            return put(static_cast<char>('0' + nibble));
    }
}

std::optional<double> parse_decimal(std::string_view text) {
    // Check the shape first: from_chars alone would also take "inf" and "nan".
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t body = i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, a lone "." does not.
    if (digits == 0) return std::nullopt;
    bool exponent_negative = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+')) exponent_negative = text[i++] == '-';
        std::size_t exp_digits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;

    // from_chars rejects a leading '+', so the sign is applied afterwards.
    double value = 0;
    const char* first = text.data() + body;
    const char* last = text.data() + n;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The value is left unset in this case, so the exponent's sign decides: 1E400 becomes infinity
    // and 1E-400 becomes 0.
    if (ec == std::errc::result_out_of_range) {
        value = exponent_negative ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{} || ptr != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Returns none both at the end of the data and at a cut-off item, so callers cannot tell the two
// apart and keep what they have read so far.
std::optional<std::uint16_t> DictionaryParser::parse_next() {
    // At this point offset_ is just past the previous operator, which is where the operands of the
    // next one begin.
    operands_offset_ = offset_;
    operands_len_ = 0;
    while (offset_ < data_.size()) {
        const std::uint8_t b = data_[offset_];
        if (is_operator_byte(b)) {
            if (b == 12) {
                if (offset_ + 1 >= data_.size()) return std::nullopt;
                const std::uint8_t b1 = data_[offset_ + 1];
                offset_ += 2;
                // Two-byte operators are moved to 1200 and up so that they cannot collide with
                // one-byte ones: 12 followed by 7 becomes 1207.
                return static_cast<std::uint16_t>(1200 + b1);
            }
            offset_ += 1;
            return b;
        }
        const auto len = operand_length(data_, offset_);
        if (!len) return std::nullopt;
        offset_ += *len;
    }
    return std::nullopt;
}

// Works on the operator last returned by parse_next and has to be called before the next one is
// fetched. On failure the array may be partly filled, so its contents should not be used.
bool DictionaryParser::parse_operands() {
    operands_len_ = 0;
    std::size_t pos = operands_offset_;
    // Operands beyond MAX_OPERANDS are dropped without an error.
    while (pos < data_.size() && operands_len_ < MAX_OPERANDS) {
        const std::uint8_t b = data_[pos];
        if (is_operator_byte(b)) break;
        const auto len = operand_length(data_, pos);
        if (!len) return false;
        double value = 0;
        if (b == 28) {
            // The cast to 16 bits restores the sign: FF FF is -1.
            value = static_cast<std::int16_t>((data_[pos + 1] << 8) | data_[pos + 2]);
        } else if (b == 29) {
            const std::uint32_t u = (std::uint32_t{data_[pos + 1]} << 24) | (std::uint32_t{data_[pos + 2]} << 16) |
                                    (std::uint32_t{data_[pos + 3]} << 8) | data_[pos + 4];
            value = static_cast<std::int32_t>(u);
        } else if (b == 30) {
            std::array<char, MAX_REAL_TEXT> text{};
            std::size_t text_len = 0;
            bool end = false;
            for (std::size_t i = pos + 1; i < pos + *len && !end; ++i) {
                if (!parse_float_nibble(data_[i] >> 4, text, text_len, end)) return false;
                // The low nibble is padding when the high one already ended the number, so it must
                // not be decoded.
                if (!end && !parse_float_nibble(data_[i] & 0xF, text, text_len, end)) return false;
            }
            const auto parsed = parse_decimal(std::string_view(text.data(), text_len));
            if (!parsed) return false;
            value = *parsed;
        } else if (b >= 32 && b <= 246) {
            // Covers -107 to 107 in a single byte; 139 is 0.
            value = static_cast<int>(b) - 139;
        } else if (b >= 247 && b <= 250) {
            // Continues at 108: the bytes 247 0 give 108, and 250 255 give 3 * 256 + 255 + 108 =
            // 1131.
            value = (static_cast<int>(b) - 247) * 256 + data_[pos + 1] + 108;
        } else {
            // The negative mirror image: 251 0 gives -108 and 254 255 gives -1131.
            value = -(static_cast<int>(b) - 251) * 256 - data_[pos + 1] - 108;
        }
        operands_[operands_len_++] = value;
        pos += *len;
    }
    return true;
}

// Requires exactly one operand, and a negative number gives none.
std::optional<std::uint32_t> DictionaryParser::parse_offset() const {
    if (operands_len_ != 1) return std::nullopt;
    const auto v = to_i32(operands_[0]);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// The file stores the size before the offset, and the pair keeps that order.
std::optional<std::pair<std::uint32_t, std::uint32_t>> DictionaryParser::parse_range() const {
    if (operands_len_ != 2) return std::nullopt;
    const auto size = to_i32(operands_[0]);
    const auto offset = to_i32(operands_[1]);
    if (!size || !offset || *size < 0 || *offset < 0) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(*size), static_cast<std::uint32_t>(*offset)};
}

std::optional<std::uint16_t> DictionaryParser::parse_sid() const {
    const auto v = parse_offset();
    if (!v || *v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::optional<std::array<double, 6>> DictionaryParser::parse_font_matrix() const {
    if (operands_len_ != 6) return std::nullopt;
    return std::array<double, 6>{operands_[0], operands_[1], operands_[2], operands_[3], operands_[4], operands_[5]};
}

}  // namespace cff_parser::dict
