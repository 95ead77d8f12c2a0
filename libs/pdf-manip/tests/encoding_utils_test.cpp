/*
 * Checks the mapping from glyph names to Unicode characters in two ways. A fixed table pins single
 * answers, refusals included, and a walk over the generated glyph list compares the answers for
 * longer names with the list's own values and counts them. The table covers names the walk cannot
 * reach, such as the uni forms and one-letter names.
 */
#include "pdf_manip/encoding_utils.hpp"

#include <gtest/gtest.h>

#include "pdf_standard_fonts/generated.hpp"

namespace {

using pdf_manip::encoding_utils::glyph_name_to_char;

// A uni name is answered only at seven bytes, uni plus four places, so uni00410 fails on length
// and uni004G on its last digit. D800 and DFFF, the two ends of the surrogate range, are not
// characters and give no answer.
TEST(GlyphNameToChar, FixedAnswers) {
    const struct {
        const char* name;
        std::optional<char32_t> expected;
    } cases[] = {
        {"uni0041", U'A'},
        {"uni20AC", U'\u20AC'},
        {"uni+041", U'A'},  // a plus in place of the first digit
        {"uniD800", std::nullopt},
        {"uniDFFF", std::nullopt},
        {"uni00410", std::nullopt},  // eight bytes
        {"uni004G", std::nullopt},
        {"a", U'a'},
        {"7", U'7'},
        {"A", U'A'},
        {"Delta", U'\u2206'},
        {"Omega", U'\u03A9'},
        {"mu", U'\u00B5'},
        {"alpha", U'\u03B1'},
        {"fi", U'\uFB01'},
        {"ffl", U'\uFB04'},
        {"Euro", U'\u20AC'},
        {"quoteright", U'\u2019'},
        {"space", U' '},
        {"eacute", U'\u00E9'},
        {".notdef", std::nullopt},
        {"a.sc", std::nullopt},
        {"afii10017", std::nullopt},
        {"u1F600", std::nullopt},
        {"u0041", std::nullopt},
        {"", std::nullopt},
        {"nosuchglyph", std::nullopt},
        {"nbspace", std::nullopt},
        {"apple", std::nullopt},
        {"Lslash", U'\u0141'},
        {"sigma1", U'\u03C2'},
        {"theta1", std::nullopt},  // Symbol's, outside the Greek letters
        {"minus", U'\u2212'},
        {"Tcommaaccent", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyph_name_to_char(c.name), c.expected);
    }
}

// The names answered are the 239 they have always been, each with the glyph
// list's value but for Omega.
TEST(GlyphNameToChar, TheListsValuesOfAFixedSetOfNames) {
    namespace list = pdf_standard_fonts::generated::glyph_names;
    int answered = 0;
    for (std::size_t i = 0; i < list::size(); ++i) {
        const auto& entry = list::entry(i);
        // One-byte names are left out of the count; the table above samples them.
        if (entry.name().size() < 2) continue;
        const auto c = glyph_name_to_char(entry.name());
        if (!c) continue;
        ++answered;
        SCOPED_TRACE(entry.name());
        // An entry's code points form a sequence, of which the first is compared.
        EXPECT_EQ(*c, entry.name() == "Omega" ? U'\u03A9' : entry.code_points[0]);
    }
    // Unanswered names are skipped by the loop, so only this total notices a name that was dropped
    // or newly added.
    EXPECT_EQ(answered, 239);
}

}  // namespace
