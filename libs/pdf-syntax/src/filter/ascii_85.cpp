/*
 * Decodes ASCII85 text, in which five characters stand for four bytes. `decode_into` does the work
 * for both entry points, and a `Reading` tells it how to treat NUL bytes and a "z" inside a group.
 * `decode_groups` reports why decoding ended and leaves an unfinished group to its caller;
 * `decode` turns the end into a result or an error and flushes that group itself. Output goes
 * through a `CappedOutput`, whose refusal to take more bytes ends decoding.
 */
#include "pdf_syntax/filter/ascii_85.hpp"

#include "folivane_support/byte_class.hpp"
#include "output.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::ascii_85 {

namespace {

// The value of `n` base-85 digits (already less 33), padded with the digit 84
// up to five; none when it is 2^32 or more.
bool group_value(const std::uint8_t* digits, int n, std::uint32_t& value) {
    // Needs 64 bits: five digits of 84 make 85^5 - 1 = 4437053124, which is more than 32 bits can
    // hold.
    std::uint64_t v = 0;
    // Padding with the highest digit makes the leading bytes come out right when the value is cut.
    // "@/" has digits 31 and 14, which pad to 0x6100A151; its first byte, 0x61, is the one
    // encoded.
    for (int i = 0; i < 5; ++i) v = v * 85 + (i < n ? digits[i] : 84);
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

enum class Flush { Ok, Invalid, Full };

// Flushes a final group of 0 to 4 characters, the read side's way.
Flush flush_final(const std::uint8_t* digits, int n, detail::CappedOutput& out) {
    if (n == 0) return Flush::Ok;
    // One character carries too few bits for a byte, so it is dropped and reported as a leniency
    // instead of failing.
    if (n == 1) {
        leniency::emit(leniency::ASCII85_LENIENT_PARTIAL);
        return Flush::Ok;
    }
    std::uint32_t v;
    if (!group_value(digits, n, v)) return Flush::Invalid;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    // `n` characters give n - 1 bytes: two give one, four give three.
    return out.append(bytes, static_cast<std::size_t>(n - 1)) ? Flush::Ok : Flush::Full;
}

// Decodes groups into `out` until one of the ends of `GroupsEnd`; the digits
// of the group in progress stay in `g`.
GroupsEnd decode_into(ByteView data, detail::CappedOutput& out, Reading reading, Groups& g) {
    using folivane_support::byte_class::is_white_space;
    std::uint8_t* digits = g.digits.data();
    int& n = g.pending;
    const std::size_t size = data.size();
    for (std::size_t i = 0; i < size; ++i) {
        // Whole groups of five digits, the common case, go straight through.
        while (n == 0 && size - i >= 5) {
            std::uint64_t v = 0;
            bool digits_only = true;
            for (int k = 0; k < 5; ++k) {
                // Unsigned subtraction turns bytes below '!' into huge numbers, so the single test
                // `d < 85` rejects them along with those above 'u'.
                const unsigned d = data[i + k] - 33u;
                digits_only &= d < 85;
                v = v * 85 + d;
            }
            // Something other than a digit is among the five, so the loop below takes them one by
            // one; `v` is meaningless here and is thrown away.
            if (!digits_only) break;
            if (v > 0xFFFFFFFFu) {
                for (int k = 0; k < 5; ++k) digits[k] = static_cast<std::uint8_t>(data[i + k] - 33u);
                return GroupsEnd::Overflow;
            }
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
            if (!out.append4(bytes)) return GroupsEnd::OverLimit;
            i += 5;
        }
        // The fast loop moves `i` itself and may have used up the input.
        if (i >= size) break;
        const std::uint8_t b = data[i];
        if (b >= '!' && b <= 'u') {
            digits[n++] = static_cast<std::uint8_t>(b - '!');
            if (n == 5) {
                std::uint32_t v;
                if (!group_value(digits, 5, v)) return GroupsEnd::Overflow;
                const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
                if (!out.append(bytes, 4)) return GroupsEnd::OverLimit;
                n = 0;
            }
        } else if (b == 0 ? reading.nul == NulByte::WhiteSpace : is_white_space(b)) {
            // White space may stand anywhere, even inside a group, and leaves the pending digits
            // alone. A NUL that the reading does not count as white space falls through to
            // OutsideAlphabet.
            continue;
        } else if (b == 'z') {
            if (n != 0) {
                // The pending digits stay in `g`, so the caller can still see the group that was
                // cut short.
                if (reading.z_in_group == ZInGroup::Stops) return GroupsEnd::ZInGroup;
                // "z" ends a group in progress as a final group.
                switch (flush_final(digits, n, out)) {
                    case Flush::Ok:
                        break;
                    case Flush::Invalid:
                        return GroupsEnd::Overflow;
                    case Flush::Full:
                        return GroupsEnd::OverLimit;
                }
                n = 0;
            }
            // "z" stands for a whole group of four zero bytes.
            if (!out.fill(0, 4)) return GroupsEnd::OverLimit;
        } else if (b == '~') {
            // Decoding stops at the tilde, and whatever follows it is not looked at.
            return GroupsEnd::Tilde;
        } else {
            return GroupsEnd::OutsideAlphabet;
        }
    }
    return GroupsEnd::InputEnded;
}

}  // namespace

Groups decode_groups(ByteView data, OutputLimit limit, Reading reading) {
    // Five characters give four bytes, so 100 characters are estimated at 80. This is not an upper
    // bound, since each "z" adds four bytes.
    detail::CappedOutput out(limit, data.size() / 5 * 4);
    Groups g;
    g.end = decode_into(data, out, reading, g);
    g.bytes = std::move(out.bytes());
    return g;
}

Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit) {
    detail::CappedOutput out(limit, data.size() / 5 * 4);
    auto over = [&] { return out.finish_over_limit("pdf_syntax::filter", "ascii_85"); };
    Groups g;
    switch (decode_into(data, out, {NulByte::WhiteSpace, ZInGroup::EndsGroup}, g)) {
        case GroupsEnd::InputEnded:
        case GroupsEnd::Tilde:
            break;
        case GroupsEnd::OverLimit:
            return over();
        // With `EndsGroup` passed above, this end does not occur; it is listed so that the switch
        // names it.
        case GroupsEnd::ZInGroup:
        case GroupsEnd::OutsideAlphabet:
        case GroupsEnd::Overflow:
            return std::unexpected(DecodeStop::invalid());
    }
    // Reached both at a tilde and at the plain end of input, so a missing end marker is accepted.
    switch (flush_final(g.digits.data(), g.pending, out)) {
        case Flush::Ok:
            break;
        case Flush::Invalid:
            return std::unexpected(DecodeStop::invalid());
        case Flush::Full:
            return over();
    }
    return std::move(out.bytes());
}

}  // namespace pdf_syntax::filter::ascii_85
