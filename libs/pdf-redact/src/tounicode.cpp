// The ToUnicode CMap reader: a scanner of tokens, three block readers and
// the caps that bound what one map may make us hold.
#include "pdf_redact/tounicode.hpp"

namespace pdf_redact::tounicode {

namespace {

bool is_space(std::uint8_t b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

// The value of one hex digit, or -1 for any other character; parse_hex_string tests for the
// negative before it shifts.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One to four bytes: big_endian fits such a code into 32 bits, and read_tounicode_codes uses the
// length as an index into a table of five.
bool usable_length(const Code& code) { return !code.empty() && code.size() <= 4; }

// Takes the first byte as the highest, so 01 02 gives 1 * 256 + 2 = 258. Check usable_length
// before calling: with a fifth byte the first would be shifted out.
std::uint32_t big_endian(const Code& code) {
    std::uint32_t v = 0;
    for (std::uint8_t b : code) v = v << 8 | b;
    return v;
}

}  // namespace

// Skips white space and % comments, then cuts one token at pos: a <...> string, a whole [...]
// array or a bare word. Each branch moves pos on by at least one byte, so a token is never empty
// (parse_bfrange_block reads its front) and a loop over the scanner ends. The result is nullopt
// only when the data is used up.
std::optional<std::string> Scanner::next_token() {
    while (pos < data.size()) {
        if (is_space(data[pos])) {
            ++pos;
        } else if (data[pos] == '%') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
        } else {
            break;
        }
    }
    if (pos >= data.size()) return std::nullopt;
    const std::size_t start = pos;
    if (data[pos] == '<') {
        while (pos < data.size() && data[pos] != '>') ++pos;
        // A string left open runs to the end of the data without its '>', and parse_hex_string
        // then refuses it.
        if (pos < data.size()) ++pos;
    } else if (data[pos] == '[') {
        // Counts nested brackets, so an inner ']' does not end the token. The first byte is a '[',
        // so depth is at least 1 before it is first lowered.
        std::size_t depth = 0;
        while (pos < data.size()) {
            if (data[pos] == '[') ++depth;
            if (data[pos] == ']' && --depth == 0) {
                ++pos;
                break;
            }
            ++pos;
        }
    } else {
        // A word also ends where a string or an array begins without a space: "beginbfchar<01>" is
        // two tokens.
        while (pos < data.size() && !is_space(data[pos]) && data[pos] != '%' && data[pos] != '<' && data[pos] != '[')
            ++pos;
    }
    return std::string(reinterpret_cast<const char*>(data.data()) + start, pos - start);
}

RedactError unsupported(std::string_view font, std::string_view reason) {
    return error::UnsupportedToUnicode{std::string(font), std::string(reason)};
}

// Gives the bytes between the angle brackets, ignoring white space. <> is accepted and gives no
// bytes, so the callers that need a code test its length themselves.
std::expected<Code, RedactError> parse_hex_string(std::string_view token, std::string_view font) {
    // The size is tested first: front and back need a character, and size - 2 below would wrap on
    // a shorter token.
    if (token.size() < 2 || token.front() != '<' || token.back() != '>')
        return std::unexpected(unsupported(font, "expected hex string"));
    std::string digits;
    for (char c : token.substr(1, token.size() - 2))
        if (!is_space(static_cast<std::uint8_t>(c))) digits.push_back(c);
    // A missing last digit counts as 0: <123> becomes the bytes 12 30.
    if (digits.size() % 2) digits.push_back('0');
    Code out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex_value(digits[i]), lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected(unsupported(font, "non-hex char"));
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Reads lo and hi in pairs up to the end word. Pairs read before an error stay in codespace;
// read_tounicode_codes then returns the error and drops them.
std::expected<void, RedactError> parse_codespace_block(Scanner& scanner, std::vector<std::pair<Code, Code>>& codespace,
                                                       std::string_view font) {
    while (true) {
        auto token = scanner.next_token();
        if (!token) return std::unexpected(unsupported(font, "unterminated codespacerange block"));
        if (*token == "endcodespacerange") return {};
        auto lo = parse_hex_string(*token, font);
        if (!lo) return std::unexpected(lo.error());
        auto hi_token = scanner.next_token();
        if (!hi_token) return std::unexpected(unsupported(font, "missing codespace hi value"));
        auto hi = parse_hex_string(*hi_token, font);
        if (!hi) return std::unexpected(hi.error());
        // The sizes are equal by the time usable_length runs, so testing lo covers hi too.
        if (lo->size() != hi->size() || !usable_length(*lo))
            return std::unexpected(unsupported(font, "codespace range with mismatched or out-of-bounds byte length"));
        codespace.emplace_back(std::move(*lo), std::move(*hi));
    }
}

// Writes what parse_hex_string reads back: 00 41 becomes <0041>, and no bytes become <>.
std::string hex_string(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2 + 2);
    out.push_back('<');
    for (const std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    out.push_back('>');
    return out;
}

std::expected<void, RedactError> parse_bfchar_block(Scanner& scanner, TounicodeCodes& codes, std::string_view font) {
    while (true) {
        auto token = scanner.next_token();
        if (!token) return std::unexpected(unsupported(font, "unterminated bfchar block"));
        if (*token == "endbfchar") return {};
        auto source = parse_hex_string(*token, font);
        if (!source) return std::unexpected(source.error());
        // The destination is kept as written: a string, a name or an array.
        auto destination = scanner.next_token();
        if (!destination) return std::unexpected(unsupported(font, "bfchar entry missing destination"));
        // An empty source, <>, gets through parse_hex_string and is stopped here.
        if (!usable_length(*source))
            return std::unexpected(unsupported(font, "bfchar source has unsupported byte length"));
        if (auto pushed = try_push_code(codes, std::move(*source), std::move(*destination), font); !pushed)
            return pushed;
    }
}

namespace {

// The elements of an array token ("[<0041> /space]"), each a token.
std::vector<std::string> array_elements(std::string_view token) {
    std::vector<std::string> out;
    if (token.size() < 2) return out;
    const std::string_view inner = token.substr(1, token.size() - 2);
    // The scanner only views the caller's token, but the tokens it returns are copies, so the
    // elements may outlive it. A nested array comes out as one element.
    Scanner scanner{std::span(reinterpret_cast<const std::uint8_t*>(inner.data()), inner.size()), 0};
    while (auto element = scanner.next_token()) out.push_back(std::move(*element));
    return out;
}

// The destination of the code `offset` places after a range's first: its
// hex string with the offset added as a big-endian number (the last byte
// counts up and carries), none when the sum needs more bytes than the
// string has.
std::optional<std::string> shifted(const Code& first, std::uint32_t offset) {
    Code out = first;
    std::uint64_t carry = offset;
    // Stops as soon as nothing is carried, leaving the higher bytes alone. <00FF> with offset 1:
    // the last byte sums to 256, so it becomes 00 and carries 1, and the result is <0100>. <FF>
    // with offset 1 still carries after its only byte and gives none.
    for (std::size_t i = out.size(); i-- > 0 && carry;) {
        carry += out[i];
        out[i] = static_cast<std::uint8_t>(carry & 0xFF);
        carry >>= 8;
    }
    if (carry) return std::nullopt;
    return hex_string(out);
}

}  // namespace

// Expands each lo, hi, destination entry into one code per value. Unlike a bfchar entry, a
// destination outside an array must be a hex string: a bare name is refused.
std::expected<void, RedactError> parse_bfrange_block(Scanner& scanner, TounicodeCodes& codes, std::string_view font) {
    while (true) {
        auto token = scanner.next_token();
        if (!token) return std::unexpected(unsupported(font, "unterminated bfrange block"));
        if (*token == "endbfrange") return {};
        auto lo = parse_hex_string(*token, font);
        if (!lo) return std::unexpected(lo.error());
        auto hi_token = scanner.next_token();
        if (!hi_token) return std::unexpected(unsupported(font, "bfrange entry missing srcHi"));
        auto hi = parse_hex_string(*hi_token, font);
        if (!hi) return std::unexpected(hi.error());
        auto destination = scanner.next_token();
        if (!destination) return std::unexpected(unsupported(font, "bfrange entry missing destination"));
        if (lo->size() != hi->size() || !usable_length(*lo))
            return std::unexpected(
                unsupported(font, "bfrange src bounds with mismatched or out-of-bounds byte length"));
        const std::uint32_t low = big_endian(*lo), high = big_endian(*hi);
        // Must come before the span test, whose unsigned subtraction would wrap for a reversed
        // range.
        if (high < low) return std::unexpected(unsupported(font, "bfrange srcHi < srcLo"));
        // The difference is one less than the number of codes, so a range may hold
        // RANGE_SPAN_LIMIT + 1 of them. Testing it here refuses a huge range before any of its
        // codes is built.
        if (high - low > RANGE_SPAN_LIMIT)
            return std::unexpected(
                unsupported(font, "bfrange span exceeds safety cap (refused as malformed/adversarial)"));
        // A hex destination is the first code's text, the next codes' the
        // same number counted up; an array gives each code its element.
        std::optional<Code> first;
        std::vector<std::string> elements;
        if (destination->front() == '[') {
            elements = array_elements(*destination);
        } else {
            auto text = parse_hex_string(*destination, font);
            if (!text) return std::unexpected(text.error());
            first = std::move(*text);
        }
        const std::size_t length = lo->size();
        // The counter has 64 bits because high may be FFFFFFFF: a 32-bit one would wrap to 0 and
        // the loop would not end.
        for (std::uint64_t v = low; v <= high; ++v) {
            Code code(length);
            // Writes v back at the source's own length, lowest byte last: 258 at length 2 is 01
            // 02, at length 3 it is 00 01 02.
            for (std::size_t i = 0; i < length; ++i) code[length - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
            const auto offset = static_cast<std::uint32_t>(v - low);
            std::string text;
            if (first) {
                // A range whose text counts past the bytes of its string
                // (0000 to FFFF from 0041) maps those last codes to
                // nothing a reader agrees on: they keep no text.
                if (auto next = shifted(*first, offset)) text = std::move(*next);
            } else if (offset < elements.size()) {
                // Each offset comes up once, so the element can be moved out. Codes past the end
                // of a short array are still pushed, with an empty text: [<0041> /space] over <01>
                // to <03> leaves 03 without one.
                text = std::move(elements[offset]);
            }
            if (auto pushed = try_push_code(codes, std::move(code), std::move(text), font); !pushed) return pushed;
        }
    }
}

// Adds to both lists together, so a code and its destination share an index. The test comes before
// the push and counts the codes of all blocks so far, as they fill the same TounicodeCodes. A code
// mapped twice is kept twice.
std::expected<void, RedactError> try_push_code(TounicodeCodes& codes, Code code, std::string destination,
                                               std::string_view font) {
    if (codes.codes.size() >= CODE_LIMIT)
        return std::unexpected(
            unsupported(font, "cumulative extracted-code count exceeds safety cap (refused as malformed/adversarial)"));
    codes.codes.push_back(std::move(code));
    codes.destinations.push_back(std::move(destination));
    return {};
}

// Hands each block to its reader, which goes on from the same scanner position and returns after
// the block's end word. Other tokens are passed over, and the first error ends the reading without
// a partial result.
std::expected<TounicodeCodes, RedactError> read_tounicode_codes(std::span<const std::uint8_t> data,
                                                                std::string_view font, bool one_byte_codes) {
    Scanner scanner{data, 0};
    TounicodeCodes out;
    while (auto token = scanner.next_token()) {
        // Starts out as success, so a token that opens no block passes the test below.
        std::expected<void, RedactError> read;
        if (*token == "begincodespacerange")
            read = parse_codespace_block(scanner, out.codespace, font);
        else if (*token == "beginbfrange")
            read = parse_bfrange_block(scanner, out, font);
        else if (*token == "beginbfchar")
            read = parse_bfchar_block(scanner, out, font);
        if (!read) return std::unexpected(read.error());
    }
    // Tested after the whole map is read, so the blocks may come in any order.
    if (out.codespace.empty()) return std::unexpected(unsupported(font, "no codespacerange declared"));
    if (out.codes.empty()) return std::unexpected(unsupported(font, "no bfchar/bfrange entries extracted"));
    // Such a font skips the length comparison below, but still needs a codespace range and at
    // least one code.
    if (one_byte_codes) return out;
    // The lengths the ranges declare, gathered once: a map may declare many
    // ranges and hold a million codes.
    bool lengths[5] = {};
    // The index lies between 1 and 4, since parse_codespace_block let only such lengths in. With
    // <00> <FF> as the only range, a two-byte code is refused below.
    for (const auto& [lo, hi] : out.codespace) lengths[lo.size()] = true;
    for (const Code& code : out.codes)
        if (!lengths[code.size()])
            return std::unexpected(unsupported(font, "code byte-length does not match any codespacerange"));
    return out;
}

}  // namespace pdf_redact::tounicode
