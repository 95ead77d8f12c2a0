// The private-use codes of the symbol faces read as the characters they
// stand for, whatever form the face's BaseFont name takes.
#include <gtest/gtest.h>

#include <string>

#include "folivane_extract/text.hpp"

namespace {

using folivane_extract::text::read_symbol_codes;

// Every face is known by its name the same way: with a subset tag, with the
// encoding a composite font's name carries, and with both.
TEST(SymbolCodes, EveryFaceIsKnownByTheSameNameForms) {
    struct Case {
        const char* font;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Symbol 0xB7, the bullet.
        {"Symbol", "\xEF\x82\xB7", "\xE2\x80\xA2"},
        {"ABCDEF+SymbolMT", "\xEF\x82\xB7", "\xE2\x80\xA2"},
        {"ABCDEF+SymbolMT-Identity-H", "\xEF\x82\xB7", "\xE2\x80\xA2"},
        {"SymbolMT-Identity-V", "\xEF\x82\xB7", "\xE2\x80\xA2"},
        {"Symbol-identity-h", "\xEF\x82\xB7", "\xE2\x80\xA2"},
        // ZapfDingbats 0x34, the check mark.
        {"ABCDEF+ZapfDingbats-Identity-H", "\xEF\x80\xB4", "\xE2\x9C\x94"},
        // Wingdings 0xFC, the check mark; Webdings 0x61 too.
        {"ABCDEF+Wingdings-Regular-Identity-H", "\xEF\x83\xBC", "\xE2\x9C\x94"},
        {"Wingdings-Identity-V", "\xEF\x83\xBC", "\xE2\x9C\x94"},
        {"ABCDEF+Webdings-Identity-H", "\xEF\x81\xA1", "\xE2\x9C\x94"},
        // The encoding is no face: other fonts stay as they are.
        {"ABCDEF+Calibri-Identity-H", "\xEF\x82\xB7", "\xEF\x82\xB7"},
        {"Identity-H", "\xEF\x82\xB7", "\xEF\x82\xB7"},
        {"ABCDEF+Wingdings2-Identity-H", "\xEF\x83\xBC", "\xEF\x83\xBC"},
        {"SymbolMT-Identity-Hx", "\xEF\x82\xB7", "\xEF\x82\xB7"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_symbol_codes(c.text, c.font), c.expected) << c.font;
}

}  // namespace
