// The text of unembedded Symbol and ZapfDingbats codes under the encodings a
// font dictionary may name. The text extraction and the interpreter read
// them alike, and both readers' tests run this one table. The expected text
// is what pdftotext and mutool read, unless marked: a predefined encoding
// the dictionary names is read over the font's own, an unknown name is not
// (mutool reads the font's own dingbats as control characters).
#pragma once

#include <cstdint>
#include <optional>

namespace folivane_font_test {

struct SymbolTextCase {
    const char* base_font;
    // The font dictionary's /Encoding entry, or empty.
    const char* encoding;
    std::uint8_t code;
    std::optional<char32_t> text;
};

inline const SymbolTextCase SYMBOL_TEXT_CASES[] = {
    {"Symbol", "", 'a', U'\u03B1'},
    {"Symbol", "/Encoding /WinAnsiEncoding", 'a', U'a'},
    {"Symbol", "/Encoding /WinAnsiEncoding", 0x80, U'\u20AC'},
    {"Symbol", "/Encoding /MacRomanEncoding", 0x80, U'\u00C4'},
    {"Symbol", "/Encoding /MacExpertEncoding", 'b', U'\uF762'},
    {"Symbol", "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [99 /alpha] >>", 'a', U'a'},
    {"Symbol", "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [99 /alpha] >>", 'c', U'\u03B1'},
    {"Symbol", "/Encoding << /Differences [99 /alpha] >>", 'a', U'\u03B1'},
    {"Symbol", "/Encoding /FooEncoding", 'b', U'\u03B2'},
    // The peers differ (pdftotext the font's own alpha, mutool a): read as
    // the other predefined encodings are.
    {"Symbol", "/Encoding /StandardEncoding", 'a', U'a'},
    {"ZapfDingbats", "", '4', U'\u2714'},
    {"ZapfDingbats", "/Encoding /WinAnsiEncoding", '4', U'4'},
    {"ZapfDingbats", "/Encoding /WinAnsiEncoding", 0x8E, U'\u017D'},
    {"ZapfDingbats", "/Encoding << /BaseEncoding /WinAnsiEncoding >>", 'l', U'l'},
    // As for Symbol (pdftotext the font's own U+2741, mutool a).
    {"ZapfDingbats", "/Encoding /StandardEncoding", 'a', U'a'},
    {"ZapfDingbats", "/Encoding /FooEncoding", '4', U'\u2714'},
    // pdftotext; mutool reads a71 as G.
    {"ZapfDingbats", "/Encoding << /Differences [98 /a71] >>", 'b', U'\u25CF'},
    // The peers differ (pdftotext the black circle, mutool G): the font's own name for it.
    {"ZapfDingbats", "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [98 /a71] >>", 'b', U'\u25CF'},
};

}  // namespace folivane_font_test
