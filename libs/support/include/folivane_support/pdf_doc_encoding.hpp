// PDFDocEncoding, the single-byte encoding of text strings without a byte
// order mark: one table for every reader, each applying its own rule to the
// codes the encoding leaves undefined.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_support::pdf_doc_encoding {

namespace detail {

constexpr std::array<char16_t, 256> make_table() {
    std::array<char16_t, 256> t{};
    t[9] = 9;
    t[10] = 10;
    t[13] = 13;
    // Accents at 24 to 31.
    constexpr char16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[24 + i] = low[i];
    for (int c = 32; c < 127; ++c) t[c] = static_cast<char16_t>(c);
    // Punctuation, ligatures and letters at 128 to 158.
    constexpr char16_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                   0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                   0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                   0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    for (int i = 0; i < 31; ++i) t[128 + i] = high[i];
    t[160] = 0x20AC;  // euro sign
    for (int c = 161; c < 256; ++c) {
        if (c != 173) t[c] = static_cast<char16_t>(c);
    }
    return t;
}

}  // namespace detail

// The character of each code; 0 where the encoding defines none (the other
// control codes below 24, 127, 159 and 173).
inline constexpr std::array<char16_t, 256> TABLE = detail::make_table();

constexpr bool is_defined(std::uint8_t code) { return TABLE[code] != 0; }

// What a reader makes of a code the table leaves undefined: the character it
// stands for, or none to drop the byte.
using UndefinedRule = std::optional<char32_t> (*)(std::uint8_t code);

// The code point of the same number, except U+FFFD for 0x80 to 0x9F: the
// annotation reader keeps control codes and the soft hyphen, and shows an
// unknown high code as a replacement character.
std::optional<char32_t> same_code_outside_c1(std::uint8_t code);

// The code point of the same number: redaction's rule, so that every byte
// reads as a character of its own and a masked string can be written back
// byte for byte outside the masked characters.
std::optional<char32_t> same_code(std::uint8_t code);

// The code of a character in the table, or the code a rule gave it back
// (`same_code`); none for a character the encoding cannot write.
std::optional<std::uint8_t> encode_char(char32_t ch, UndefinedRule rule);

// The code point of the same number, except U+FFFD for 0x9F: the signature
// readers' rule for field names and dates, with LowCodes::Verbatim.
std::optional<char32_t> same_code_but_9f(std::uint8_t code);

// How the codes below 0x80 read: as the table has them (the accents at 24 to
// 31, the undefined ones through the rule), or each as the code point of the
// same number, whatever the table says.
enum class LowCodes : std::uint8_t { Table, Verbatim };

// PDFDocEncoding bytes as UTF-8 text; undefined codes go through the rule.
std::string decode(std::string_view bytes, UndefinedRule rule, LowCodes low = LowCodes::Table);

// The bytes of a PDF text string as UTF-8 text, never failing: UTF-16BE after
// FE FF (a final odd byte dropped, an unpaired surrogate as U+FFFD), UTF-8
// after EF BB BF (ill-formed pieces as U+FFFD), PDFDocEncoding otherwise.
std::string decode_text_string(std::string_view bytes, UndefinedRule rule, LowCodes low = LowCodes::Table);

// The form readers' and the writable model's rules, beside the annotation
// reader's above: undefined codes are dropped, and a broken UTF-16BE or UTF-8
// form fails or is read lossily as the caller asks.
//
// PDFDocEncoding bytes to UTF-8 text: tab, line feed and carriage return pass
// through, codes the table leaves undefined are dropped.
std::string decode_bytes(std::string_view bytes);

// What a text string whose UTF-16BE (after FE FF) or UTF-8 (after EF BB BF)
// form is broken becomes: nothing (the writable model's rule, which reports
// it), or every byte, marks included, read as UTF-8 with each ill-formed
// piece replaced by U+FFFD (the form readers' rule, which always give a text).
enum class BrokenUnicode : std::uint8_t { Fail, Utf8Lossy };

// The text of a PDF text string's bytes: UTF-16BE after FE FF (an odd last
// byte as the high half of a unit), UTF-8 after EF BB BF, PDFDocEncoding
// (`decode_bytes`) otherwise. None only with BrokenUnicode::Fail.
std::optional<std::string> decode_text_string(std::string_view bytes, BrokenUnicode rule);

}  // namespace folivane_support::pdf_doc_encoding
