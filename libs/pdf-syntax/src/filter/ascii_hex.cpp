/*
 * Decodes hexadecimal text up to the first '>' or the end of the input. A table built at compile
 * time sorts each byte into digit value, white space or invalid, with one table for each way of
 * treating NUL. Digits are paired across white space, an invalid byte fails the whole decode, and
 * output beyond the limit ends it.
 */
#include "pdf_syntax/filter/ascii_hex.hpp"

#include <array>
#include <cstring>

#include "folivane_support/byte_class.hpp"
#include "output.hpp"

namespace pdf_syntax::filter::ascii_hex {

namespace {

// Both markers lie above the digit values 0 to 15, so `v < 16` alone tells a digit.
constexpr std::uint8_t WHITE = 16;
constexpr std::uint8_t BAD = 17;

constexpr std::array<std::uint8_t, 256> make_classes(bool nul_is_white_space) {
    std::array<std::uint8_t, 256> t{};
    // Everything starts as invalid; digits and white space are then filled in over it.
    for (auto& v : t) v = BAD;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<std::uint8_t>(c);
        if (nul_is_white_space ? folivane_support::byte_class::is_white_space(b)
                               : folivane_support::byte_class::is_white_space_without_nul(b))
            t[c] = WHITE;
    }
    return t;
}
constexpr auto CLASSES = make_classes(true);
constexpr auto CLASSES_WITHOUT_NUL = make_classes(false);

}  // namespace

Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit, NulByte nul) {
    const std::array<std::uint8_t, 256>& classes = nul == NulByte::WhiteSpace ? CLASSES : CLASSES_WITHOUT_NUL;
    // memchr is skipped for empty input, whose data pointer may be null.
    const void* gt = data.empty() ? nullptr : std::memchr(data.data(), '>', data.size());
    const std::size_t end =
        gt ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(gt) - data.data()) : data.size();
    // Rounded up because an odd last digit also yields a byte: three digits give two.
    detail::CappedOutput out(limit, (end + 1) / 2);

    std::uint8_t high = 0;
    bool have_high = false;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t v = classes[data[i]];
        if (v < 16) {
            if (have_high) {
                if (!out.push(static_cast<std::uint8_t>(high << 4 | v)))
                    return out.finish_over_limit("pdf_syntax::filter", "ascii_hex");
                have_high = false;
            } else {
                high = v;
                have_high = true;
            }
        } else if (v == BAD) {
            return std::unexpected(DecodeStop::invalid());
        }
    }
    // A digit left alone is read as if a 0 followed it: "ABC" gives 0xAB and 0xC0.
    if (have_high && !out.push(static_cast<std::uint8_t>(high << 4)))
        return out.finish_over_limit("pdf_syntax::filter", "ascii_hex");
    return std::move(out.bytes());
}

}  // namespace pdf_syntax::filter::ascii_hex
