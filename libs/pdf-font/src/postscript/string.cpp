// Decoding names and strings: hex escapes in names; literal, hexadecimal and
// ASCII85 strings.
#include <cstdint>

#include "pdf_font/postscript.hpp"

namespace pdf_font::postscript {

namespace {

// Gives no value for a non-digit instead of a sentinel, since 0 is itself a valid digit value;
// decode_hex and Name::decode_into both turn that empty result into a failed decode.
std::optional<std::uint8_t> hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

bool is_eol(std::uint8_t c) { return c == '\r' || c == '\n'; }

// Works on the string body alone: bare parentheses are copied like other bytes and their nesting
// is not checked. No step writes more bytes than it consumes, so reserving the input size is
// enough. The one failure is a backslash as the last byte, and out then keeps what was decoded
// before it.
bool decode_literal(Bytes in, std::vector<std::uint8_t>& out) {
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const std::uint8_t c = in[i];
        if (is_eol(c)) {
            // Any run of line ends reads as one LF.
            out.push_back('\n');
            while (i < in.size() && is_eol(in[i])) ++i;
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= in.size()) return false;
        const std::uint8_t e = in[i + 1];
        // Steps over the backslash and the escape byte before the switch, so the continuation and
        // octal cases start scanning at the byte that follows.
        i += 2;
        switch (e) {
            case '\r':
            case '\n':
                // Line continuation: the line end and any that follow vanish.
                while (i < in.size() && is_eol(in[i])) ++i;
                break;
            case 'b':
                out.push_back(0x08);
                break;
            case 'f':
                out.push_back(0x0C);
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = e - '0';
                    // At most two more octal digits join the first, and a shorter run ends at the
                    // first other byte: \0534 reads 053, which is '+', and leaves the 4 as an
                    // ordinary character.
                    for (int k = 0; k < 2 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++k, ++i) {
                        value = value * 8 + (in[i] - '0');
                    }
                    if (value <= 0xFF) out.push_back(static_cast<std::uint8_t>(value));
                } else {
                    // \( \) \\ and any unknown escape stand for the byte itself.
                    out.push_back(e);
                }
                break;
        }
    }
    return true;
}

// Pairs digits across white space; another byte that is not a digit fails the whole string. An odd
// last digit is the high half of a byte whose low half is 0, so "901fa" gives 90 1F A0.
bool decode_hex(Bytes in, std::vector<std::uint8_t>& out) {
    out.reserve((in.size() + 1) / 2);
    std::uint8_t high = 0;
    bool pending = false;
    for (std::uint8_t c : in) {
        if (reader::is_white_space(c)) continue;
        auto v = hex_value(c);
        if (!v) return false;
        if (pending) {
            out.push_back(static_cast<std::uint8_t>(high << 4 | *v));
        } else {
            high = *v;
        }
        pending = !pending;
    }
    if (pending) out.push_back(static_cast<std::uint8_t>(high << 4));
    return true;
}

// Writes the pending group of `count` digits (padded with 'u'), or fails for
// a lone digit or a value beyond 32 bits.
bool flush_ascii85(std::uint8_t (&group)[5], std::size_t count, std::vector<std::uint8_t>& out) {
    if (count == 0) return true;
    if (count == 1) return false;
    std::uint64_t value = 0;
    // Padding with the highest digit, 84, makes up for the digits cut off. "5l" holds digits 20
    // and 75: padded with 84 the value is 1090685999, whose top byte is 0x41, while padding with 0
    // would give 1090071875 and the byte 0x40.
    for (std::size_t k = 0; k < 5; ++k) value = value * 85 + (k < count ? group[k] : 84);
    if (value > 0xFFFFFFFFu) return false;
    // A group of count digits carries count - 1 bytes, taken from the top of the 32-bit value
    // down.
    for (std::size_t k = 0; k + 1 < count; ++k) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
    return true;
}

// Reading ends at '~' or at the end of the input, whichever comes first, and what follows the '~'
// is not looked at. The reserve is only an estimate, because each 'z' grows from one character to
// four bytes.
bool decode_ascii85(Bytes in, std::vector<std::uint8_t>& out) {
    out.reserve(in.size() / 5 * 4);
    std::uint8_t group[5] = {};
    std::size_t count = 0;
    for (std::uint8_t c : in) {
        if (reader::is_white_space(c)) continue;
        if (c == '~') break;
        if (c == 'z') {
            // A 'z' inside an unfinished group closes that group first, so the order of the bytes
            // is kept; one lone digit before it fails the decode.
            if (!flush_ascii85(group, count, out)) return false;
            count = 0;
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (c < '!' || c > 'u') return false;
        group[count++] = static_cast<std::uint8_t>(c - '!');
        if (count == 5) {
            // Five digits reach 85^5 - 1 = 4437053124, above the 32-bit limit of 4294967295, so
            // the sum needs 64 bits for the range check to see the excess.
            std::uint64_t value = 0;
            for (std::uint8_t d : group) value = value * 85 + d;
            if (value > 0xFFFFFFFFu) return false;
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
            count = 0;
        }
    }
    return flush_ascii85(group, count, out);
}

}  // namespace

namespace name {

bool Name::decode_into(std::vector<std::uint8_t>& out) const {
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '#') {
            out.push_back(bytes[i]);
            continue;
        }
        // Both digits must lie inside the name: in "a#2" the '#' is at index 1, index 3 is past
        // the end, and the decode fails.
        if (i + 2 >= bytes.size()) return false;
        auto hi = hex_value(bytes[i + 1]);
        auto lo = hex_value(bytes[i + 2]);
        if (!hi || !lo) return false;
        out.push_back(static_cast<std::uint8_t>(*hi << 4 | *lo));
        // Skips the two digits; the loop's own increment then passes the '#'.
        i += 2;
    }
    return true;
}

std::expected<std::vector<std::uint8_t>, Error> Name::decode() const {
    std::vector<std::uint8_t> out;
    if (!decode_into(out)) return std::unexpected(Error::Malformed);
    return out;
}

}  // namespace name

namespace string {

bool String::decode_into(std::vector<std::uint8_t>& out) const {
    // The three decoders only append, so a reused buffer has to be emptied here first.
    out.clear();
    switch (kind) {
        case Kind::Literal:
            return decode_literal(bytes, out);
        case Kind::Hex:
            return decode_hex(bytes, out);
        case Kind::Ascii85:
            return decode_ascii85(bytes, out);
    }
    return false;
}

}  // namespace string

}  // namespace pdf_font::postscript
