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

namespace folivane_font_test {

// Which unembedded fonts read and draw as Symbol or ZapfDingbats by their
// /BaseFont (Word writes SymbolMT, with ",Bold" and ",Italic" for the faux
// styles), whatever the subtype. The expected text is what pdftotext and
// mutool read, unless marked. `symbol_font` is the standard font drawn, or
// empty for the Latin fallback.
struct SymbolNameCase {
    const char* base_font;
    // The font descriptor's /Flags; 0 for no descriptor.
    int flags;
    std::uint8_t code;
    char32_t text;
    const char* symbol_font;
};

inline const SymbolNameCase SYMBOL_NAME_CASES[] = {
    {"SymbolMT", 0, 'a', U'\u03B1', "Symbol"},
    {"SymbolMT", 4, 'g', U'\u03B3', "Symbol"},
    // pdftotext; mutool reads a font the flags call non-symbolic by the
    // standard encoding.
    {"SymbolMT", 32, 'b', U'\u03B2', "Symbol"},
    {"Symbol,Bold", 4, 'a', U'\u03B1', "Symbol"},
    {"Symbol,Italic", 0, 'a', U'\u03B1', "Symbol"},
    {"Symbol,BoldItalic", 4, 'a', U'\u03B1', "Symbol"},
    {"SymbolMT,Bold", 4, 'a', U'\u03B1', "Symbol"},
    {"SymbolMT,Italic", 4, 'a', U'\u03B1', "Symbol"},
    {"SymbolMT,BoldItalic", 4, 'a', U'\u03B1', "Symbol"},
    {"Symbol#20MT", 4, 'a', U'\u03B1', "Symbol"},
    // Both peers read a subset-tagged name as another font's; a subset tag
    // on an unembedded font is the producer's slip, and the program reads
    // the name without it, as for every other standard font.
    {"ABCDEF+SymbolMT", 4, 'a', U'\u03B1', "Symbol"},
    {"Symbol-Bold", 4, 'a', U'a', ""},
    {"SymbolMT-Bold", 4, 'a', U'a', ""},
    {"SymbolITC", 4, 'a', U'a', ""},
    {"Wingdings", 4, 'a', U'a', ""},
    {"ArialMT", 32, 'a', U'a', ""},
    {"ZapfDingbats", 4, '4', U'\u2714', "ZapfDingbats"},
    {"ITCZapfDingbats", 4, '4', U'4', ""},
    {"ZapfDingbats,Bold", 4, '4', U'4', ""},
    // The peers read "4": Dingbats is the name of URW's ZapfDingbats, which
    // Ghostscript and TeX producers name without embedding it.
    {"Dingbats", 4, '4', U'\u2714', "ZapfDingbats"},
};

}  // namespace folivane_font_test
