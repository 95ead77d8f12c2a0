/*
 * Turns number text and stream bytes into values that the PDF/A steps can act on, and reports bad
 * input in the result instead of throwing. The hexadecimal and floating-point parsers accept a
 * text only as a whole, so trailing characters make it no number at all. Stream decoding returns
 * flags beside the bytes, since a caller has to know whether it holds complete data, a salvaged
 * part or the still encoded content. No state is shared, and the functions can be called in any
 * order.
 */
#include "pdf_manip/pdfa_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_support/num.hpp"

namespace pdf_manip::pdfa_rules {

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t round_half_away(double value) {
    // std::round rounds halves away from zero; the cast clamps and maps NaN to 0.
    return folivane_support::num::saturating_cast<std::int64_t>(std::round(value));
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    return folivane_support::num::parse_plus_decimal<std::int64_t>(text);
}

std::optional<std::uint32_t> parse_u32_dec(std::string_view text) {
    return folivane_support::num::parse_plus_decimal<std::uint32_t>(text);
}

// Accepts one leading plus sign and digits of either case, but no minus sign and no 0x prefix.
// "+1F" gives 1 * 16 + 15 = 31; an empty text or a lone "+" gives nullopt.
std::optional<std::uint32_t> parse_u32_hex(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Wider than the result so that an overflow can be seen. The check after each digit keeps the
    // value within 32 bits, so the next step cannot overflow 64. Leading zeros are harmless,
    // however many there are.
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Checks the grammar by hand before converting, which keeps out spellings from_chars would take,
// such as "inf" and "nan". ".5" and "5." are numbers; "." and "1e" are not.
std::optional<double> parse_f64(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars rejects a leading plus, so conversion starts after the sign and a minus is
    // applied at the end. "-0" thus keeps its negative zero.
    const std::size_t mantissa = i;
    // The decimal order of the first significant digit, for a value that
    // from_chars finds out of range: positive means too large.
    std::int64_t order = 0;
    bool significant = false;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (text[i] != '0') significant = true;
        // Leading zeros do not count: "123" and "00123" both reach order 3.
        if (significant) ++order;
        ++digits;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (!significant) {
                if (text[i] != '0') {
                    significant = true;
                } else {
                    // Zeros between the point and the first significant digit lower the order, so
                    // "0.001" ends at -2.
                    --order;
                }
            }
            ++digits;
            ++i;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const std::size_t exponent = i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == exponent_digits) return std::nullopt;
        const auto e = folivane_support::num::parse_plus_decimal<std::int64_t>(text.substr(exponent, i - exponent));
        // The bound keeps the addition to order from overflowing. An exponent too long for 64 bits
        // is replaced by the bound with its sign, which is still far beyond the range of a double.
        const std::int64_t limit = std::int64_t{1} << 40;
        order += e ? std::clamp<std::int64_t>(*e, -limit, limit) : (text[exponent] == '-' ? -limit : limit);
    }
    if (i != text.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + mantissa, text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same code, and the order separates
        // them: "1e400" has order 401 and becomes infinity, "1e-400" has -399 and becomes 0.
        value = significant && order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The flags after the bytes tell whether they are decoded, whether they are complete and, where
// given, whether the limit was exceeded. When the first flag is false the bytes are the stream's
// content still encoded, so it must be tested before they are parsed.
StepBytes decode_for_step(const folivane_objkit::document::Document& document,
                          const folivane_objkit::object::Stream& stream) {
    using folivane_objkit::object::DEFAULT_DECODE_LIMIT;
    if (!stream.dict.has("Filter")) return {stream.content, true, true};
    // The strict reading first: it succeeds on sound data, which is nearly
    // all, and tells whether the lenient one would have dropped anything.
    auto whole = document.decode_stream(stream, DEFAULT_DECODE_LIMIT, true);
    if (whole) return {std::move(*whole), true, true};
    // Past the limit the lenient reading would only spend as much again.
    if (const auto* d = whole.error().get_if<folivane_objkit::error::Decompress>();
        d && d->error.kind == folivane_objkit::error::DecompressError::Kind::MemoryLimitExceeded)
        return {stream.content, false, false, true};
    auto part = document.decode_stream(stream, DEFAULT_DECODE_LIMIT, false);
    // The lenient reading gives nothing, not an error, for data it cannot
    // read at all: that is an undecodable stream, not an empty one.
    if (!part || (part->empty() && !stream.content.empty())) return {stream.content, false, false};
    // Decoded but possibly cut short, hence the false flag for completeness: the strict reading
    // has already failed on this data.
    return {std::move(*part), true, false};
}

std::expected<folivane_objkit::object::Bytes, ManipError> inflate_for_step(std::span<const std::uint8_t> bytes,
                                                                           std::size_t limit) {
    auto out = folivane_objkit::object::Stream::inflate_complete(bytes, true, limit);
    if (!out) return std::unexpected(ManipError::message(fmt::format("FlateDecode failed: {}", out.error())));
    // An oversized result gets its own error, which callers can tell from a failed inflate.
    // Exactly limit bytes still pass.
    if (out->size() > limit) return std::unexpected(ManipError(error::FlateLimit{limit}));
    return std::move(*out);
}

}  // namespace pdf_manip::pdfa_rules
