/*
 * Pins the units, box sizes, font classification and font widths that layout arithmetic rests on,
 * along with the copying behaviour of an optional value holder. Expected numbers are in points and
 * mostly follow from widths in thousandths of an em times the font size. The width tests build on
 * each other: one checks the built-in tables in use, two check a supplied table that replaces
 * them, and another compares the built-in tables with published data. Tests that need installed
 * fonts skip when these are absent.
 */
#include "xfa_layout_engine/types.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <string>

#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "xfa_layout_engine/width_tables.hpp"

namespace {

using namespace xfa_layout_engine::types;

TEST(Measurement, Parse) {
    struct Case {
        const char* text;
        std::optional<Measurement> expected;
    };
    // A bare number means inches. Space is accepted around the text and between number and unit,
    // but units must be lower case. Digits may be missing before the point and not after it, so
    // .5in parses while 2. and 1162.mm do not. Exponents, a plus sign and trailing characters make
    // the whole text fail instead of giving a partial value.
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"in", std::nullopt},
        {"2", Measurement{2, MeasurementUnit::In}},
        {" 2in ", Measurement{2, MeasurementUnit::In}},
        {".5in", Measurement{0.5, MeasurementUnit::In}},
        {"-1.5 mm", Measurement{-1.5, MeasurementUnit::Mm}},
        {"10pt", Measurement{10, MeasurementUnit::Pt}},
        {"10 pt", Measurement{10, MeasurementUnit::Pt}},
        {"2.54cm", Measurement{2.54, MeasurementUnit::Cm}},
        {"1em", Measurement{1, MeasurementUnit::Em}},
        {"3%", Measurement{3, MeasurementUnit::Percent}},
        {"12 PT", std::nullopt},
        {"5PT", std::nullopt},
        {"1e3pt", std::nullopt},
        {"+1in", std::nullopt},
        {"-", std::nullopt},
        {"1-2", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1162.mm", std::nullopt},
        {"2.", std::nullopt},
        {"10px", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Measurement::parse(c.text), c.expected) << c.text;
}

TEST(Measurement, ToPoints) {
    struct Case {
        const char* text;
        double points;
    };
    // The conversion takes no font or container, so the relative units have fixed values too: 1em
    // is 12 points and 100% is 3.
    const Case cases[] = {{"1in", 72}, {"2.54cm", 72}, {"25.4mm", 72}, {"12pt", 12},
                          {"1em", 12}, {"100%", 3},    {"2", 144},     {"-0.5in", -36}};
    // The result is dereferenced without a check, so each text in the table has to be one that
    // parses.
    for (const auto& c : cases) EXPECT_NEAR(Measurement::parse(c.text)->to_points(), c.points, 1e-9) << c.text;
}

TEST(BoxModel, OuterSize) {
    BoxModel b;
    b.margin_left = 1;
    b.margin_right = 2;
    b.margin_top = 3;
    b.margin_bottom = 4;
    b.border_width = 0.5;
    // The border counts on both sides: 10 + 1 + 2 + 2 x 0.5 = 14 across, and 20 + 3 + 4 + 2 x 0.5
    // = 28 down.
    EXPECT_EQ(b.outer_size(10, 20), (std::pair<double, double>{14, 28}));
    // The limits apply to the outer size, after margins and border: 14 is raised to 50 and 28 is
    // cut to 25.
    b.min_width = 50;
    b.max_height = 25;
    EXPECT_EQ(b.outer_size(10, 20), (std::pair<double, double>{50, 25}));
    b.width = 7;  // a fixed size ignores the limits
    b.height = 300;
    EXPECT_EQ(b.outer_size(10, 20), (std::pair<double, double>{7, 300}));

    BoxModel c;
    // The caption's reserve of 20 is added along the axis of its placement, to the width for Left
    // and to the height for Top. Inline adds nothing, and neither does a side placement once the
    // reserve is unset.
    c.caption = Caption{20.0, std::nullopt, "Name", std::nullopt, CaptionPlacement::Left};
    EXPECT_EQ(c.outer_size(10, 10), (std::pair<double, double>{30, 10}));
    c.caption->placement = CaptionPlacement::Top;
    EXPECT_EQ(c.outer_size(10, 10), (std::pair<double, double>{10, 30}));
    c.caption->placement = CaptionPlacement::Inline;
    EXPECT_EQ(c.outer_size(10, 10), (std::pair<double, double>{10, 10}));
    c.caption->reserve.reset();
    c.caption->placement = CaptionPlacement::Right;
    EXPECT_EQ(c.outer_size(10, 10), (std::pair<double, double>{10, 10}));
}

// Limits that contradict each other never give NaN or abort: the maximum
// when it is finite, else the minimum, else 0; a fixed size still wins.
TEST(BoxModel, ContradictoryLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double min, max;
        std::optional<double> fixed;
        double expected;
    };
    // The content is 30 in each row. A minimum of 50 with a maximum of 20 gives 20. An infinite
    // minimum also yields to the finite maximum, but a maximum of minus infinity is not finite, so
    // the minimum of 50 decides.
    const Case cases[] = {
        {50, 20, std::nullopt, 20},
        {nan, 20, std::nullopt, 20},
        {50, nan, std::nullopt, 50},
        {nan, nan, std::nullopt, 0},
        {50, 20, 7.0, 7},
        {inf, 20, std::nullopt, 20},
        {50, -inf, std::nullopt, 50},
    };
    for (const auto& c : cases) {
        BoxModel b;
        // Both axes get the same limits, so each row covers the width and the height.
        b.min_width = b.min_height = c.min;
        b.max_width = b.max_height = c.max;
        b.width = b.height = c.fixed;
        const auto [w, h] = b.outer_size(30, 30);
        // NaN compares unequal to everything, itself included, so this also fails if a NaN gets
        // through.
        EXPECT_EQ(w, c.expected) << c.min << " " << c.max;
        EXPECT_EQ(h, c.expected) << c.min << " " << c.max;
    }
    BoxModel b;
    // With default limits a NaN content width becomes 0, and the height keeps its own value.
    const auto [w, h] = b.outer_size(nan, 5);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 5);
}

TEST(FontFamily, FromTypeface) {
    struct Case {
        const char* name;
        FontFamily family;
    };
    // Case does not matter. A name with "serif" in it counts as Serif even after "sans", while
    // "DejaVu Sans Mono" is Monospace. Unrecognised names and the empty one fall back to
    // SansSerif.
    const Case cases[] = {{"Courier New", FontFamily::Monospace},
                          {"Consolas", FontFamily::Monospace},
                          {"DejaVu Sans Mono", FontFamily::Monospace},
                          {"Times New Roman", FontFamily::Serif},
                          {"GEORGIA", FontFamily::Serif},
                          {"Book Antiqua", FontFamily::Serif},
                          {"Microsoft Sans Serif", FontFamily::Serif},
                          {"sans-serif", FontFamily::Serif},
                          {"Arial", FontFamily::SansSerif},
                          {"Myriad Pro", FontFamily::SansSerif},
                          {"", FontFamily::SansSerif}};
    for (const auto& c : cases) EXPECT_EQ(font_family_from_typeface(c.name), c.family) << c.name;
}

TEST(FontMetrics, BuiltInWidths) {
    FontMetrics helvetica;
    // The default is the sans-serif table at size 10, so a width of 556 thousandths gives 5.56.
    EXPECT_NEAR(helvetica.measure_width("n"), 5.56, 1e-12);
    // The letter is two bytes in UTF-8 but is measured once, so the text is decoded into
    // characters before widths are looked up.
    EXPECT_NEAR(helvetica.measure_width("\xC3\xA9"), 5.56, 1e-12);  // beyond 127: the width of n
    EXPECT_NEAR(helvetica.measure_width("\t"), 2.78, 1e-12);
    EXPECT_EQ(helvetica.measure_width(""), 0);
    EXPECT_NEAR(helvetica.measure_width("Hello"), (722 + 556 + 222 + 222 + 556) / 100.0, 1e-12);
    FontMetrics times;
    times.family = FontFamily::Serif;
    times.size = 12;
    // These are the straight quote and the grave accent, 513 thousandths together, or 6.156 at
    // size 12.
    EXPECT_NEAR(times.measure_width("'`"), (180 + 333) * 12 / 1000.0, 1e-12);
    FontMetrics courier;
    courier.family = FontFamily::Monospace;
    // Three characters at 600 thousandths each make 18, although the last one takes three bytes.
    EXPECT_NEAR(courier.measure_width("iW\xE4\xB8\xAD"), 18.0, 1e-12);
    EXPECT_NEAR(helvetica.line_height(), 12.0, 1e-12);
    // The descender is negative and is subtracted: (718 + 207) / 1000 x 10 = 9.25.
    helvetica.units_per_em = 1000;
    helvetica.ascender = 718;
    helvetica.descender = -207;
    EXPECT_NEAR(helvetica.line_height(), 9.25, 1e-12);
    // Zero units per em means no font data, which returns to the default of 12 and avoids a
    // division by zero.
    helvetica.units_per_em = 0;
    EXPECT_NEAR(helvetica.line_height(), 12.0, 1e-12);
}

TEST(FontMetrics, ResolvedWidths) {
    FontMetrics m;
    m.size = 10;
    // Forty entries cover codes 0 to 39, so "!" at 33 is inside the table and "z" at 122 is past
    // its end.
    m.resolved_widths = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>(40, 500));
    // Without units_per_em the built-in table is used.
    EXPECT_NEAR(m.measure_width("n"), 5.56, 1e-12);
    // A non-zero value switches the supplied table on but does not scale it: 500 gives 5.0 at size
    // 10, where dividing by 2048 would give about 2.44.
    m.units_per_em = 2048;
    EXPECT_NEAR(m.measure_width("!"), 5.0, 1e-12);
    EXPECT_NEAR(m.measure_width("z"), 5.0, 1e-12);  // past the table: the space's width
    m.resolved_widths = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>(10, 500));
    EXPECT_EQ(m.measure_width("z"), 0);  // a table of 32 entries or fewer has no space
    EXPECT_EQ(m.space_width(), 0);
}

// A font in 2048 units per em, its widths scaled to 1/1000 em as the
// injection must: text then measures as wide as the font draws it (Liberation
// Sans is metric-compatible with Helvetica's clones).
TEST(FontMetrics, ResolvedWidthsAreThousandthsOfAnEm) {
    const char* path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path, 0, &face), 0);
    // The scaling below has 2048 written into it, so a font with another em size must stop the
    // test here.
    ASSERT_EQ(face->units_per_EM, 2048);
    std::vector<std::uint16_t> widths(128, 0);
    for (char32_t c = 32; c < 127; ++c) {
        // Without scaling, FreeType reports advances in font units, so no pixel size has to be set
        // first.
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
        // An advance of 1139 units, for example, becomes 556. Rounding to nearest keeps each width
        // within half a thousandth of an em.
        widths[c] = static_cast<std::uint16_t>(std::lround(face->glyph->metrics.horiAdvance * 1000.0 / 2048));
    }
    FontMetrics m;
    m.size = 10;
    // Without this the supplied widths would be ignored, and the comparison would test the
    // built-in table against itself.
    m.units_per_em = face->units_per_EM;
    m.resolved_widths = std::make_shared<const std::vector<std::uint16_t>>(widths);
    FontMetrics builtin;
    const std::string text = "The quick brown fox jumps over the lazy dog 0123456789";
    // At size 10, rounding can move each character by up to 0.005, so the sum over the sentence
    // needs a tolerance.
    EXPECT_NEAR(m.measure_width(text), builtin.measure_width(text), 0.05);
    EXPECT_NEAR(m.measure_width("n"), 5.56, 0.01);
    // The face goes first, because closing the library also frees the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The built-in tables are the published widths of the standard fonts under
// the WinAnsi glyph names, and those of the URW clones' AFM files.
TEST(WidthTables, EqualThePublishedWidthsAndTheUrwAfmFiles) {
    using pdf_standard_fonts::StandardFont;
    struct Table {
        const std::array<std::uint16_t, 128>* widths;
        StandardFont font;
        const char* afm;
    };
    const auto& serif = builtin_width_table(FontFamily::Serif);
    const auto& sans_serif = builtin_width_table(FontFamily::SansSerif);
    const auto& monospace = builtin_width_table(FontFamily::Monospace);
    const Table tables[] = {{&serif, StandardFont::TimesRoman, "NimbusRoman-Regular.afm"},
                            {&sans_serif, StandardFont::Helvetica, "NimbusSans-Regular.afm"},
                            {&monospace, StandardFont::Courier, "NimbusMonoPS-Regular.afm"}};
    const std::string afm_dir = "/usr/share/fonts/type1/urw-base35/";
    const bool have_afm = std::filesystem::exists(afm_dir + "NimbusSans-Regular.afm");
    for (const auto& t : tables) {
        std::map<std::string, int> afm;
        if (have_afm) {
            std::ifstream in(afm_dir + t.afm);
            // Captures the width and the glyph name: "C 110 ; WX 556 ; N n ;" stores 556 under n.
            // The code may be -1, since glyphs outside the font's own encoding are looked up by
            // name as well.
            const std::regex entry(R"(^C -?\d+ ; WX (\d+) ; N (\S+) ;)");
            std::smatch m;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, m, entry)) afm[m[2]] = std::stoi(m[1]);
        }
        const std::size_t index = pdf_standard_fonts::metrics_index(t.font);
        const auto space = pdf_standard_fonts::published_width(index, "space");
        for (int code = 0; code < 128; ++code) {
            // Control codes and 127 have no glyph of their own and must carry the width of the
            // space, which is why a tab measures like one.
            const auto name = code >= 32 && code <= 126
                                  ? pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi,
                                                                 static_cast<std::uint8_t>(code))
                                  : std::optional<std::string_view>("space");
            // The name and the published width are dereferenced below, so a missing one has to end
            // the test here.
            ASSERT_TRUE(name) << code;
            const auto published =
                code >= 32 && code <= 126 ? pdf_standard_fonts::published_width(index, *name) : space;
            ASSERT_TRUE(published) << *name;
            EXPECT_EQ((*t.widths)[code], *published) << t.afm << " code " << code << " " << *name;
            if (have_afm) {
                // Using at makes a glyph missing from the file an error, where the index operator
                // would insert a width of 0.
                EXPECT_EQ((*t.widths)[code], afm.at(std::string(*name))) << t.afm << " " << *name;
            }
        }
    }
    // Code 39 is the straight quote, narrower than the accent in both proportional fonts. These
    // literals hold even if the lookup by name changes.
    EXPECT_EQ(serif['\''], 180);
    EXPECT_EQ(sans_serif['\''], 191);
    EXPECT_EQ(monospace['\''], 600);
    EXPECT_EQ(serif['`'], 333);
    EXPECT_EQ(sans_serif['`'], 333);
    // The skip comes last so that the published widths are compared in any case; an earlier
    // failure still counts as a failure.
    if (!have_afm) GTEST_SKIP() << "fonts-urw-base35 AFM files are not installed (published widths compared)";
}

}  // namespace

TEST(HeapOptional, CopiesOwnTheirValue) {
    using xfa_layout_engine::types::HeapOptional;
    // A default object is empty: it tests false, equals nullopt and gives the fallback.
    HeapOptional<std::string> a;
    EXPECT_FALSE(a);
    EXPECT_EQ(a, std::nullopt);
    EXPECT_EQ(a.value_or("none"), "none");
    a = std::string("target");
    // The copy must have its own string. If the two shared one, appending to b would change a as
    // well.
    HeapOptional<std::string> b = a;
    *b += "2";
    EXPECT_EQ(*a, "target");
    EXPECT_EQ(*b, "target2");
    EXPECT_NE(a, b);
    // Assigning over a value already held replaces it, and equality compares the contents, not the
    // storage.
    b = a;
    EXPECT_EQ(a, b);
    const std::optional<std::string> none;
    // Assigning an empty std::optional clears b and leaves a untouched, though b was just copied
    // from it.
    b = none;
    EXPECT_FALSE(b.has_value());
    EXPECT_TRUE(a.has_value());
    b = std::optional<std::string>("x");
    EXPECT_EQ(b, std::optional<std::string>("x"));
    EXPECT_EQ(b, "x");
    // Converting to std::optional copies, so b still has its value for the move that follows.
    const std::optional<std::string> back = b;
    EXPECT_EQ(back, "x");
    HeapOptional<std::string> moved = std::move(b);
    EXPECT_EQ(moved, "x");
    // After a reset the object equals one that never held a value.
    moved.reset();
    EXPECT_EQ(moved, HeapOptional<std::string>());
}
