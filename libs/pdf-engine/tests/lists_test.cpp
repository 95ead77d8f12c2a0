/*
 * Checks how list markers are read from the start of a line and how several markers are judged to
 * form a list. marker_at() turns text, with optional hints about how it was drawn, into a kind and
 * the offset of the item text; is_a_run() then compares such markers by kind and value. The run
 * cases get their markers from marker_at() through markers_of(), so a reading error shows up there
 * too. The remaining tests cover the smaller text checks separately, which helps to locate a
 * failure. Offsets count UTF-8 bytes, not characters.
 */
#include "pdf_engine/blocks/lists.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lists_test {

namespace {

using namespace pdf_engine::lists;

// body is the byte offset at which the item text starts, after marker and blanks: a bullet of
// three bytes and one space give 4. It is not looked at when kind is empty.
struct MarkerCase {
    const char* text;
    std::optional<MarkerKind> kind;  // none: no marker
    std::size_t body = 0;
};

TEST(MarkerAt, ReadsTheMarkerKindsFromText) {
    // A section stores its depth, whether its first part is roman, and a key with three decimal
    // digits per part: 1.2 becomes 1 × 1000 + 2 = 1002, and 1.2.3 becomes 1002003. A paragraph
    // sign stores 27 × the number plus the letter's position, so 12 is 324, 12a is 325 and 13 is
    // 351; letters sort between whole numbers. A single "i" is read as a letter, since one marker
    // cannot tell whether it is roman; Marker::value() settles that later.
    const MarkerCase cases[] = {
        // Bullets from the list need no space; dashes do.
        {"\u2022 Item", Bullet{}, 4},
        {"  \u25CF  Item", Bullet{}, 7},
        {"\u2022Item", Bullet{}, 3},
        {"\u2713done", Bullet{}, 3},
        {"\u2022   ", std::nullopt},
        {"- item", Bullet{}, 2},
        {"\u2013 item", Bullet{}, 4},
        {"-item", std::nullopt},
        {"-5 degrees", std::nullopt},
        // Quote marks and private-use glyphs only before a capital.
        {"> Quoted", Bullet{}, 2},
        {"\u00BBNext", Bullet{}, 2},
        {"> lower", std::nullopt},
        {"\uF0B7 item", Bullet{}, 4},
        {"\uF0B7item", std::nullopt},
        // Numbers, letters and roman numerals with their punctuation.
        {"1. First", Number{1}, 3},
        {"12) Twelve", Number{12}, 4},
        {"(3) three", Number{3}, 4},
        {"999. x", Number{999}, 5},
        {"1999. A year", std::nullopt},
        {"1.First", std::nullopt},
        {"(a) item", Letter{'a'}, 4},
        {"[b] item", Letter{'b'}, 4},
        {"a) item", Letter{'a'}, 3},
        {"(iv) item", Roman{4}, 5},
        {"ii. item", Roman{2}, 4},
        {"(i) item", Letter{'i'}, 4},
        {"(ab) item", std::nullopt},
        {"(a1) item", std::nullopt},
        {"(a] item", std::nullopt},
        {"abcdefg. item", std::nullopt},
        {"1.", std::nullopt},
        // Initials and names are not lettered items.
        {"J. R. Smith wrote", std::nullopt},
        {"j. R. Smith wrote", Letter{'j'}, 3},
        {"A. Smith, B. Jones", std::nullopt},
        {"A. Smith and B. Jones", std::nullopt},
        {"A. Smith & B. Jones", std::nullopt},
        {"A. Introduction", Letter{'A'}, 3},
        // Dotted section numbers before a capitalised title.
        {"1.2 Scope", Section{2, false, 1002}, 4},
        {"1.2. Scope", Section{2, false, 1002}, 5},
        {"1.2.3 Terms", Section{3, false, 1002003}, 6},
        {"IV.2 Results", Section{2, true, 4002}, 5},
        {"1.2 scope", std::nullopt},
        {"1.2.3.4 Deep", std::nullopt},
        {"1..2 Gap", std::nullopt},
        {"1234.5 Big", std::nullopt},
        {"2.1 Introduction ........ 7", std::nullopt},
        {"2.1 Introduction \u2026. 7", std::nullopt},
        {"\u00C9.1 Title", std::nullopt},
        {"1.2 \u00C9t\u00E9", Section{2, false, 1002}, 4},
        // Paragraph signs.
        {"\u00A7 12 Scope", SectionSign{324}, 6},
        {"\u00A712a Scope", SectionSign{325}, 6},
        {"\u00A712 scope", std::nullopt},
        {"\u00A712345 Scope", std::nullopt},
        {"\u00A7 Scope", std::nullopt},
        // Nothing.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Plain text", std::nullopt},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = marker_at(c.text);
        // A mismatch ends the whole test here, before the empty optional could be dereferenced
        // below, so later rows are not run. The trace names the row that failed.
        ASSERT_EQ(m.has_value(), c.kind.has_value());
        if (!m) continue;
        EXPECT_EQ(m->kind, *c.kind);
        EXPECT_EQ(m->body, c.body);
    }
}

// Each of these three helpers sets one hint and leaves the others unset. The argument is the byte
// offset where the specially drawn run ends, counted from the start of the line with its leading
// blanks.
MarkerHints sym(std::size_t end) {
    MarkerHints h;
    h.symbol_run_end = end;
    return h;
}
MarkerHints raised(std::size_t end) {
    MarkerHints h;
    h.raised_number_end = end;
    return h;
}
MarkerHints lone(std::size_t end) {
    MarkerHints h;
    h.lone_glyph_end = end;
    return h;
}

TEST(MarkerAt, UsesTheCallersHints) {
    struct Case {
        const char* text;
        MarkerHints hints;
        std::optional<MarkerKind> kind;
        std::size_t body = 0;
    };
    // In "  oItem" the o occupies byte 2, so a run end of 3 covers it, while 2 covers nothing but
    // blanks. Symbol runs and raised numbers need no space before the item text. A lone glyph must
    // be one character and neither a digit nor a currency sign; its code point is kept so that
    // runs can compare it. The arrow takes three bytes, hence body 4 with its space, and an end of
    // 1 would cut it in half.
    const Case cases[] = {
        // A symbol-font run is a bullet whatever its characters.
        {"\xC2\xA7Item", sym(2), Bullet{}, 2},
        {"  oItem", sym(3), Bullet{}, 3},
        {"  oItem", sym(2), std::nullopt},  // not beyond the leading space
        {"o", sym(1), std::nullopt},        // no item text
        // The text's own marker wins over the later hints.
        {"1. Item", lone(1), Number{1}, 3},
        // A raised number of 1 to 3 digits.
        {"12Item", raised(2), Number{12}, 2},
        {"1234Item", raised(4), std::nullopt},
        {"1aItem", raised(2), std::nullopt},
        // A lone glyph set apart.
        {"oItem", lone(1), Glyph{'o'}, 1},
        {"\u2192 Item", lone(3), Glyph{0x2192}, 4},
        {"$ 5", lone(1), std::nullopt},
        {"\u20AC 5", lone(3), std::nullopt},
        {"7 Item", lone(1), std::nullopt},
        {"ab Item", lone(2), std::nullopt},
        // Offsets beyond the text or inside a character are not used.
        {"oItem", sym(99), std::nullopt},
        {"\u2192Item", lone(1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = marker_at(c.text, c.hints);
        ASSERT_EQ(m.has_value(), c.kind.has_value());
        if (!m) continue;
        EXPECT_EQ(m->kind, *c.kind);
        EXPECT_EQ(m->body, c.body);
    }
}

// The flag matters for letters only: "i" is 9 in an alphabet and 1 as a numeral, and "b" has no
// roman value at all. Case makes no difference, as C is 3 and X is 10.
TEST(Marker, ValueOfEachKind) {
    struct Case {
        MarkerKind kind;
        bool roman;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {Number{7}, false, 7},
        {Roman{4}, true, 4},
        {Section{2, false, 1002}, false, 1002},
        {SectionSign{325}, false, 325},
        {Letter{'a'}, false, 1},
        {Letter{'C'}, false, 3},
        {Letter{'i'}, false, 9},
        {Letter{'i'}, true, 1},
        {Letter{'v'}, true, 5},
        {Letter{'X'}, true, 10},
        {Letter{'b'}, true, std::nullopt},
        {Bullet{}, false, std::nullopt},
        {Glyph{'o'}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const Marker m{c.kind, 0};
        EXPECT_EQ(m.value(c.roman), c.value) << c.kind.index();
        // This relies on the order of the variant: the five numbered kinds come before Bullet and
        // Glyph. Adding or moving an alternative means this bound has to be checked again.
        EXPECT_EQ(m.is_numbered(), c.kind.index() < 5);
    }
}

// Works without hints, so it yields no Glyph markers. An unreadable text is reported and left out;
// EXPECT is used because the fatal ASSERT macros need a function returning void.
std::vector<Marker> markers_of(std::initializer_list<const char*> texts) {
    std::vector<Marker> out;
    for (const char* t : texts) {
        const auto m = marker_at(t);
        EXPECT_TRUE(m.has_value()) << t;
        if (m) out.push_back(*m);
    }
    return out;
}

// Neighbouring markers must agree in kind and rise in value. "i." alone reads as a letter, but
// beside "ii." the whole run is valued as roman, giving 1, 2, 3. That mode needs a roman value for
// every letter, which "a)" lacks. Sections may also step into a new chapter at .0 or .1, so 1009
// to 2000 or 2001 passes and 2003 does not. The paragraph signs give 324, 325, 326 and 351.
// Bullets may differ in shape, glyphs may not.
TEST(IsARun, RisingValuesAndSameBullets) {
    struct Case {
        std::vector<Marker> markers;
        bool run;
        const char* why;
    };
    const Case cases[] = {
        {markers_of({"1. A", "2. B", "4. C"}), true, "numbers may skip"},
        {markers_of({"1. A", "1. B"}), false, "values must rise"},
        {markers_of({"1. A"}), false, "one marker"},
        {{}, false, "no marker"},
        {markers_of({"a) A", "b) B", "d) C"}), true, "letters may skip one"},
        {markers_of({"a) A", "d) B"}), false, "letters may not skip two"},
        {markers_of({"i. A", "ii. B", "iii. C"}), true, "roman mode reads the letter i"},
        {markers_of({"a) A", "b) B", "iv) C"}), false, "a has no roman value"},
        {markers_of({"1.9 A", "2.0 B"}), true, "new chapter at .0"},
        {markers_of({"1.9 A", "2.1 B"}), true, "new chapter at .1"},
        {markers_of({"1.9 A", "2.3 B"}), false, "new chapter part way through"},
        {markers_of({"1.2 A", "1.2.1 B"}), false, "section depths differ"},
        {markers_of({"I.1 A", "2.1 B"}), false, "roman and decimal sections"},
        {markers_of({"\u00A712 A", "\u00A712a B", "\u00A712b C", "\u00A713 D"}), true, "paragraph signs"},
        {markers_of({"1. A", "b) B"}), false, "number then letter"},
        {markers_of({"\u2022 A", "- B", "\u25CF C"}), true, "any bullets"},
        {markers_of({"\u2022 A", "1. B"}), false, "bullet then number"},
        {{Marker{Glyph{'o'}, 1}, Marker{Glyph{'o'}, 1}}, true, "same glyph"},
        {{Marker{Glyph{'o'}, 1}, Marker{Glyph{'x'}, 1}}, false, "different glyphs"},
        {{Marker{Glyph{'o'}, 1}, Marker{Bullet{}, 1}}, false, "glyph then bullet"},
    };
    for (const Case& c : cases) EXPECT_EQ(is_a_run(c.markers), c.run) << c.why;
}

// Irregular numerals are summed, not rejected. In "iix" both i's stand before the larger x and
// both are subtracted, 10 - 1 - 1 = 8; looking just at the next numeral would give 10. "ixm" gives
// 1000 - 10 - 1 = 989. One foreign character or a space voids the whole text.
TEST(RomanValue, SumsRegularAndIrregularNumerals) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"iv", 4},    {"IX", 9},          {"xlix", 49},          {"MCMXC", 1990},
        {"iix", 8},   {"iiii", 4},        {"iiiiiiiiii", 10},    {"mmmm", 4000},
        {"ixm", 989}, {"", std::nullopt}, {"i v", std::nullopt}, {"ivy", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(roman_value(c.text), c.value) << c.text;
}

// Font names match regardless of case and with a prefix or suffix around the known name; a missing
// name is no symbol font.
TEST(TextTests, SymbolFontsItemsInitialsAndLeaders) {
    EXPECT_TRUE(is_symbol_font("ZapfDingbats"));
    EXPECT_TRUE(is_symbol_font("ABCDEF+SYMBOLMT"));
    EXPECT_TRUE(is_symbol_font("Wingdings-Regular"));
    EXPECT_FALSE(is_symbol_font("Helvetica"));
    EXPECT_FALSE(is_symbol_font(std::nullopt));

    // The second argument is the text after the glyph. A quote mark needs a capital, with or
    // without a space before it, whereas the private-use glyph is content with a space before a
    // small letter.
    EXPECT_TRUE(opens_like_an_item('>', " Next"));
    EXPECT_TRUE(opens_like_an_item('>', "\u00C9t\u00E9"));
    EXPECT_FALSE(opens_like_an_item('>', " next"));
    EXPECT_FALSE(opens_like_an_item('>', ""));
    EXPECT_TRUE(opens_like_an_item(0xF0B7, " next"));
    EXPECT_FALSE(opens_like_an_item(0xF0B7, "next"));

    struct Case {
        const char* text;
        bool initial;
        bool surname;
    };
    // The texts start with the blank that follows "A." in a line, and without it nothing matches.
    // An initial is one capital and a dot, followed by a blank, a hyphen or the end, so "JR." and
    // "J.R." fail. A surname needs small letters after its capital, then a comma, "and" or "&",
    // then an initial.
    const Case names[] = {
        {" J. Smith", true, false},   {" J-P. Dupont", false, false},
        {" J.", true, false},         {" J.-P.", true, false},
        {"J. Smith", false, false},   {" j. Smith", false, false},
        {" JR. Smith", false, false}, {" J.R. Smith", false, false},
        {" Smith, J.", false, true},  {" O'Brien and K. Lee", false, true},
        {" Smith & J.", false, true}, {" M\u00FCller, \u00C9.", false, true},
        {" Smith J.", false, false},  {" SMITH, J.", false, false},
        {" Smith,", false, false},    {" Smith2, J.", false, false},
        {"", false, false},
    };
    for (const Case& c : names) {
        EXPECT_EQ(opens_with_an_initial(c.text), c.initial) << c.text;
        EXPECT_EQ(opens_with_a_surname_then_an_initial(c.text), c.surname) << c.text;
    }

    // Dots may be separated by blanks, and an ellipsis counts for several: with one more dot it is
    // enough. Letters break the row, so two groups of three do not add up.
    EXPECT_TRUE(has_dot_leader("Intro ....12"));
    EXPECT_TRUE(has_dot_leader(". . . . 3"));
    EXPECT_TRUE(has_dot_leader("\u2026."));
    EXPECT_FALSE(has_dot_leader("a...b...c"));
    EXPECT_FALSE(has_dot_leader(""));
}

// The number is the offset just after the marker, and the flag says whether a blank must follow.
// Item text is required either way, and an offset past the end gives no marker instead of reading
// beyond the text.
TEST(Finish, NeedsItemTextAndOptionalSpace) {
    EXPECT_EQ(finish("1. x", 2, Number{1}, true), (Marker{Number{1}, 3}));
    EXPECT_EQ(finish("1.x", 2, Number{1}, true), std::nullopt);
    EXPECT_EQ(finish("1.x", 2, Number{1}, false), (Marker{Number{1}, 2}));
    EXPECT_EQ(finish("1.  ", 2, Number{1}, true), std::nullopt);
    EXPECT_EQ(finish("1.", 2, Number{1}, false), std::nullopt);
    EXPECT_EQ(finish("1.", 5, Number{1}, false), std::nullopt);
}

// The body offset counts from the start of the line, not from the given offset: the 3 is at byte 2
// and "Go" at byte 5.
TEST(OrdinalAt, ReadsFromTheGivenOffset) {
    EXPECT_EQ(ordinal_at("  3) Go", 2), (Marker{Number{3}, 5}));
    EXPECT_EQ(ordinal_at("  3) Go", 9), std::nullopt);
}

}  // namespace

}  // namespace lists_test
