/*
 * Works out which single-byte codes a content stream shows in one font. The token walk follows the
 * selected font through Tf, q and Q, and at each text-showing operator hands the string operands
 * to the decoder, which turns a literal or hexadecimal string into bytes. The codes gather in one
 * set, so repeats and order do not matter.
 */
#include "pdf_compliance/check/shown_codes.hpp"

#include <cstddef>
#include <optional>

namespace pdf_compliance::check {

namespace {

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// A token that is no string yields no codes, so the numbers and brackets of a TJ array can be
// passed in as they are.
void add_codes(ShownCodes& set, std::string_view token) {
    for (const std::uint8_t code : extract_simple_codes(token)) set.set(code);
}

}  // namespace

// Drops white space and anything else that is not a hex digit, so "4 1" becomes "41".
std::string hex_digits(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (hex_value(c)) out.push_back(c);
    }
    return out;
}

std::vector<std::uint8_t> extract_simple_codes(std::string_view token) {
    std::vector<std::uint8_t> codes;
    // Both delimiters must be there, or the `size() - 2` below would wrap around.
    if (token.size() < 2) return codes;
    if (token.front() == '(' && token.back() == ')') {
        const std::string_view s = token.substr(1, token.size() - 2);
        codes.reserve(s.size());
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c != '\\') {
                codes.push_back(static_cast<std::uint8_t>(c));
                ++i;
                continue;
            }
            // A lone backslash at the end escapes nothing and gives no code.
            if (i + 1 == s.size()) break;
            const char e = s[i + 1];
            i += 2;
            switch (e) {
                case 'n':
                    codes.push_back(0x0A);
                    break;
                case 'r':
                    codes.push_back(0x0D);
                    break;
                case 't':
                    codes.push_back(0x09);
                    break;
                case 'b':
                    codes.push_back(0x08);
                    break;
                case 'f':
                    codes.push_back(0x0C);
                    break;
                // A backslash before a line end continues the string and gives no code; CR LF
                // counts as one line end, so its LF is consumed too.
                case '\r':
                    if (i < s.size() && s[i] == '\n') ++i;
                    break;
                case '\n':
                    break;
                default:
                    if (is_octal(e)) {
                        // Takes up to three octal digits and keeps the low eight bits: \101 gives
                        // 65, and \777 is 511, kept as 255.
                        unsigned value = static_cast<unsigned>(e - '0');
                        for (int more = 0; more < 2 && i < s.size() && is_octal(s[i]); ++more, ++i) {
                            value = value * 8 + static_cast<unsigned>(s[i] - '0');
                        }
                        codes.push_back(static_cast<std::uint8_t>(value & 0xFF));
                    } else {
                        // \\, \( and \) give the byte, as does any other.
                        codes.push_back(static_cast<std::uint8_t>(e));
                    }
            }
        }
        return codes;
    }
    if (token.front() == '<' && token.back() == '>') {
        const std::string digits = hex_digits(token.substr(1, token.size() - 2));
        codes.reserve(digits.size() / 2 + 1);
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            // The dereferences rely on `hex_digits` having kept hex digits only. An odd last digit
            // is padded with zero: <414> gives 0x41 and 0x40.
            const std::uint8_t high = *hex_value(digits[i]);
            const std::uint8_t low = i + 1 < digits.size() ? *hex_value(digits[i + 1]) : 0;
            codes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
    }
    return codes;
}

// `font` is the resource name without its slash. Nothing counts as selected until a Tf names it.
ShownCodes collect_rendered_codes_from_tokens(const ContentTokens& tokens, std::string_view font) {
    ShownCodes set;
    bool selected = false;
    std::vector<bool> saved;  // the selection at each open q
    // Where the last "[" stands: a TJ's operands reach back to it (or to the
    // start of the list when there is none). The stretch already read for an
    // earlier TJ that reached back to the same place is not read again, so
    // content of many TJ and one "[" or none is read once, not once per
    // operator; the set is the same.
    std::optional<std::size_t> last_open;
    std::size_t read_start = 0, read_end = 0;
    bool have_read = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == "[") last_open = i;
        if (token == "Tf") {
            // The operands of Tf are the name and then the size, so the name stands two tokens
            // back. With fewer tokens before it, the selection stays as it was.
            if (i >= 2) {
                const std::string_view name = tokens[i - 2];
                selected = !name.empty() && name.front() == '/' && name.substr(1) == font;
            }
            continue;
        }
        if (token == "q") {
            saved.push_back(selected);
            continue;
        }
        if (token == "Q") {
            // A Q without an open q leaves the selection alone.
            if (!saved.empty()) {
                selected = saved.back();
                saved.pop_back();
            }
            continue;
        }
        if (!selected || i == 0) continue;
        // The string is the last operand of all three, even of the double quote operator, which
        // takes two numbers before it.
        if (token == "Tj" || token == "'" || token == "\"") {
            add_codes(set, tokens[i - 1]);
        } else if (token == "TJ") {
            const std::size_t start = last_open ? *last_open + 1 : 0;
            // With no "[" and TJ at 5 and 9, the first reads tokens 0 to 4 and the second goes on
            // from 5. A new "[" changes `start`, so reading begins afresh behind it.
            const std::size_t from = have_read && read_start == start ? read_end : start;
            for (std::size_t j = from; j < i; ++j) add_codes(set, tokens[j]);
            read_start = start;
            read_end = i;
            have_read = true;
        }
    }
    return set;
}

}  // namespace pdf_compliance::check
