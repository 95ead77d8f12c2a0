#include "pdf_syntax/filter/ascii_85.hpp"

#include "folivane_support/byte_class.hpp"
#include "output.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::ascii_85 {

namespace {

using folivane_support::byte_class::is_white_space;

// The value of `n` base-85 digits (already less 33), padded with the digit 84
// up to five; none when it is 2^32 or more.
bool group_value(const std::uint8_t* digits, int n, std::uint32_t& value) {
    std::uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = v * 85 + (i < n ? digits[i] : 84);
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

enum class Flush { Ok, Invalid, Full };

// Flushes a final group of 0 to 4 characters.
Flush flush_final(const std::uint8_t* digits, int n, detail::CappedOutput& out) {
    if (n == 0) return Flush::Ok;
    if (n == 1) {
        leniency::emit(leniency::ASCII85_LENIENT_PARTIAL);
        return Flush::Ok;
    }
    std::uint32_t v;
    if (!group_value(digits, n, v)) return Flush::Invalid;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return out.append(bytes, static_cast<std::size_t>(n - 1)) ? Flush::Ok : Flush::Full;
}

}  // namespace

Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit) {
    detail::CappedOutput out(limit, data.size() / 5 * 4);
    std::uint8_t digits[5];
    int n = 0;
    auto over = [&] { return out.finish_over_limit("pdf_syntax::filter", "ascii_85"); };

    const std::size_t size = data.size();
    for (std::size_t i = 0; i < size; ++i) {
        // Whole groups of five digits, the common case, go straight through.
        while (n == 0 && size - i >= 5) {
            std::uint64_t v = 0;
            bool digits_only = true;
            for (int k = 0; k < 5; ++k) {
                const unsigned d = data[i + k] - 33u;
                digits_only &= d < 85;
                v = v * 85 + d;
            }
            if (!digits_only) break;
            if (v > 0xFFFFFFFFu) return std::unexpected(DecodeStop::invalid());
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
            if (!out.append4(bytes)) return over();
            i += 5;
        }
        if (i >= size) break;
        const std::uint8_t b = data[i];
        if (b >= '!' && b <= 'u') {
            digits[n++] = static_cast<std::uint8_t>(b - '!');
            if (n == 5) {
                std::uint32_t v;
                if (!group_value(digits, 5, v)) return std::unexpected(DecodeStop::invalid());
                const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
                if (!out.append(bytes, 4)) return over();
                n = 0;
            }
        } else if (is_white_space(b)) {
            continue;
        } else if (b == 'z') {
            // "z" ends a group in progress as a final group.
            switch (flush_final(digits, n, out)) {
                case Flush::Ok: break;
                case Flush::Invalid: return std::unexpected(DecodeStop::invalid());
                case Flush::Full: return over();
            }
            n = 0;
            if (!out.fill(0, 4)) return over();
        } else if (b == '~') {
            break;
        } else {
            return std::unexpected(DecodeStop::invalid());
        }
    }
    switch (flush_final(digits, n, out)) {
        case Flush::Ok: break;
        case Flush::Invalid: return std::unexpected(DecodeStop::invalid());
        case Flush::Full: return over();
    }
    return std::move(out.bytes());
}

}  // namespace pdf_syntax::filter::ascii_85
