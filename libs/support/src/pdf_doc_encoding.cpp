/*
 * Converts between PDF string bytes and Unicode text, with UTF-8 as the output form. A table
 * covers the defined codes and a caller's rule settles the undefined ones. Text strings are first
 * sorted by their leading byte order mark into UTF-16BE, UTF-8 or single-byte codes. One text
 * string decoder repairs broken Unicode as it goes, the other detects it and lets the caller
 * choose between failure and a lossy reading.
 */
#include "folivane_support/pdf_doc_encoding.hpp"

#include "folivane_support/text.hpp"

namespace folivane_support::pdf_doc_encoding {

std::optional<char32_t> same_code_outside_c1(std::uint8_t code) {
    return code >= 0x80 && code <= 0x9F ? U'\uFFFD' : char32_t{code};
}

std::optional<char32_t> same_code_but_9f(std::uint8_t code) { return code == 0x9F ? U'\uFFFD' : char32_t{code}; }

std::optional<char32_t> same_code(std::uint8_t code) { return char32_t{code}; }

// Searches upwards from 0, so the lowest code wins if several give the same character. An empty
// rule leaves the undefined codes out of the search.
std::optional<std::uint8_t> encode_char(char32_t ch, UndefinedRule rule) {
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        if (is_defined(c) ? TABLE[c] == ch : (rule && rule(c) == ch)) return c;
    }
    return std::nullopt;
}

std::string decode(std::string_view bytes, UndefinedRule rule, LowCodes low) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto code = static_cast<std::uint8_t>(ch);
        // Verbatim keeps bytes below 0x80 as they are, even where the table has another character
        // or none.
        if (code < 0x80 && low == LowCodes::Verbatim) {
            out.push_back(ch);
        } else if (is_defined(code)) {
            // The rule is called without a null test, so it must be set if an undefined code can
            // occur. When it returns nothing, the byte is dropped.
            text::append_utf8(out, TABLE[code]);
        } else if (const auto c = rule(code)) {
            text::append_utf8(out, *c);
        }
    }
    return out;
}

namespace {

std::string decode_utf16be(std::string_view bytes) {
    std::string out;
    // The division drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>((static_cast<std::uint8_t>(bytes[2 * i]) << 8) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD, and the unit after it is still read on its own.
        text::append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(u));
    }
    return out;
}

}  // namespace

std::string decode_text_string(std::string_view bytes, UndefinedRule rule, LowCodes low) {
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return decode_utf16be(bytes.substr(2));
    if (bytes.size() > 2 && bytes.starts_with("\xEF\xBB\xBF")) return text::lossy_utf8(bytes.substr(3));
    return decode(bytes, rule, low);
}

namespace {

// A high surrogate without its low half, or a low half alone, makes the
// whole text broken: the form readers then read every byte lossily.
std::optional<std::string> decode_utf16be_strict(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    const auto unit_at = [&](std::size_t i) -> char16_t {
        const auto hi = static_cast<std::uint8_t>(data[i]);
        // An odd last byte counts as the high half of a unit whose low half is zero: a final 41
        // reads as U+4100.
        const std::uint8_t lo = i + 1 < data.size() ? static_cast<std::uint8_t>(data[i + 1]) : 0;
        return static_cast<char16_t>((hi << 8) | lo);
    };
    for (std::size_t i = 0; i < data.size(); i += 2) {
        const char16_t u = unit_at(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= data.size()) return std::nullopt;
            const char16_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            text::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

// Undefined codes vanish from the result, because the rule gives no character for them.
std::string decode_bytes(std::string_view bytes) {
    return decode(bytes, [](std::uint8_t) -> std::optional<char32_t> { return std::nullopt; });
}

std::optional<std::string> decode_text_string(std::string_view bytes, BrokenUnicode rule) {
    std::optional<std::string> text;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
        static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
        text = decode_utf16be_strict(bytes.substr(2));
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        if (text::is_valid_utf8(bytes.substr(3))) text = std::string(bytes.substr(3));
    } else {
        return decode_bytes(bytes);
    }
    if (text || rule == BrokenUnicode::Fail) return text;
    // The lossy reading takes in the mark as well, so a broken UTF-16 string starts with two
    // U+FFFD, for FE and FF.
    return text::lossy_utf8(bytes);
}

}  // namespace folivane_support::pdf_doc_encoding
