// ASCIIHexDecode, ASCII85Decode and RunLengthDecode.
#include <algorithm>

#include "folivane_support/byte_class.hpp"
#include "filters/decoders.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace folivane_objkit::object::detail {

namespace {

// These filters leave NUL out of their white space.
constexpr bool is_filter_whitespace(std::uint8_t b) { return folivane_support::byte_class::is_white_space_without_nul(b); }

Error ascii85_error(std::string_view reason) { return error::DecompressError::ascii85(reason); }

}  // namespace

std::expected<Bytes, Error> decode_ascii_hex(std::span<const std::uint8_t> input) {
    Bytes out;
    out.reserve(input.size() / 2);
    bool high = true;
    for (const std::uint8_t b : input) {
        if (is_filter_whitespace(b)) continue;
        if (b == '>') break;
        int v = -1;
        if (b >= '0' && b <= '9') v = b - '0';
        if (b >= 'A' && b <= 'F') v = b - 'A' + 10;
        if (b >= 'a' && b <= 'f') v = b - 'a' + 10;
        if (v < 0) return std::unexpected(error::DecompressError::ascii_hex("invalid hex digit"));
        if (high) {
            out.push_back(static_cast<std::uint8_t>(v << 4));
        } else {
            out.back() = static_cast<std::uint8_t>(out.back() | v);
        }
        high = !high;
    }
    return out;
}

std::expected<Bytes, Error> decode_ascii85(std::span<const std::uint8_t> input, std::size_t limit, bool strict,
                                           DecodeNotes& notes) {
    std::span<const std::uint8_t> data = input;
    if (strict) {
        while (!data.empty() && is_filter_whitespace(data.back())) data = data.first(data.size() - 1);
        if (data.size() < 2 || data[data.size() - 2] != '~' || data.back() != '>') {
            return std::unexpected(ascii85_error("missing the ~> end-of-data marker"));
        }
        data = data.first(data.size() - 2);
    } else if (data.size() >= 2 && data[data.size() - 2] == '~' && data.back() == '>') {
        data = data.first(data.size() - 2);
    } else {
        folivane_support::log::warn(FILTER_LOG_TARGET, "ASCII85 stream is missing its EOD marker");
    }

    Bytes out;
    out.reserve(std::min(cap_for(limit), data.size() / 5 * 4 + 4));
    unsigned n = 0;
    std::uint32_t v = 0;
    auto push_group = [&](std::uint32_t value, unsigned bytes) {
        for (unsigned k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
    };
    auto add_digit = [&](std::uint32_t digit) -> std::expected<void, Error> {
        auto m = folivane_support::num::checked_mul<std::uint32_t>(v, 85);
        if (!m) return std::unexpected(ascii85_error("multiplication overflow"));
        auto s = folivane_support::num::checked_add<std::uint32_t>(*m, digit);
        if (!s) return std::unexpected(ascii85_error("group value does not fit in 32 bits"));
        v = *s;
        return {};
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (out.size() > limit) return std::unexpected(limit_exceeded(limit));
        const std::uint8_t b = data[i];
        if (is_filter_whitespace(b)) continue;
        if (b == 'z') {
            if (n != 0) return std::unexpected(ascii85_error("z character is not allowed in the middle of a group"));
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (b < '!' || b > 'u') {
            if (strict) return std::unexpected(ascii85_error("byte outside the ASCII85 alphabet"));
            // The tilde of an end marker followed by trailing white space ends
            // the data normally; any other byte cuts it short.
            if (b != '~') notes.lose("ASCII85 data holds a byte outside its alphabet; the rest was not decoded");
            break;
        }
        if (auto r = add_digit(b - '!'); !r) return std::unexpected(r.error());
        if (++n == 5) {
            push_group(v, 4);
            n = 0;
            v = 0;
        }
    }
    if (n == 1 && strict) return std::unexpected(ascii85_error("final group of a single character"));
    if (n >= 1) {
        const unsigned kept = n;
        for (unsigned k = n; k < 5; ++k) {
            if (auto r = add_digit(84); !r) return std::unexpected(r.error());
        }
        push_group(v, kept - 1);
    }
    if (out.size() > limit) return std::unexpected(limit_exceeded(limit));
    return out;
}

Bytes decode_run_length(std::span<const std::uint8_t> input, std::size_t limit) {
    const std::size_t cap = cap_for(limit);
    Bytes out;
    std::size_t i = 0;
    while (i < input.size() && out.size() < cap) {
        const std::uint8_t b = input[i++];
        if (b == 128) break;
        if (b < 128) {
            const std::size_t n =
                std::min<std::size_t>({static_cast<std::size_t>(b) + 1, input.size() - i, cap - out.size()});
            out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                       input.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += static_cast<std::size_t>(b) + 1;
        } else {
            if (i >= input.size()) break;
            const std::size_t n = std::min<std::size_t>(257 - b, cap - out.size());
            out.insert(out.end(), n, input[i++]);
        }
    }
    return out;
}

}  // namespace folivane_objkit::object::detail
