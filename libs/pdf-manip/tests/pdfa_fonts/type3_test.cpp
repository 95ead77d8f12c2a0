// Type 3 fonts for PDF/A: the width operator moved to the front of a glyph
// procedure, the widths read from procedures, the /Widths rewrite with its
// added space glyph, and the .notdef procedure under an ordinary name.
#include "pdf_manip/pdfa_fonts/type3.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Array;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

std::string bytes_text(const folivane_objkit::object::Bytes& b) { return {b.begin(), b.end()}; }

std::string show(const Object& o) {
    if (o.is_integer()) return std::to_string(*o.as_i64());
    if (o.is_real()) return fmt::format("{}", *o.as_float());
    if (o.is_name()) return "/" + std::string(*o.as_name());
    if (o.is_reference()) return fmt::format("{} R", o.as_reference()->number);
    return "?";
}

std::string show(const Array& a) {
    std::string out;
    for (const Object& o : a) out += (out.empty() ? "" : " ") + show(o);
    return out;
}

std::string keys(const Dictionary& d) {
    std::string out;
    for (const auto& e : d) out += (out.empty() ? "" : " ") + e.key;
    return out;
}

std::string content_of(const Document& d, const Object& value) {
    const Object* o = &value;
    if (o->is_reference()) o = *d.get_object(*o->as_reference());
    return bytes_text((*o->as_stream())->content);
}

const Array& array_at(const Document& d, const Dictionary& holder, std::string_view key) {
    const Object* o = holder.find(key);
    if (o->is_reference()) o = *d.get_object(*o->as_reference());
    return **o->as_array();
}

TEST(PdfaType3, WidthOperatorMovesToTheFront) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"500 0 d0 0 0 m", std::nullopt},
        {"% made by hand\n500 0 d0 0 0 m", std::nullopt},
        {"q 500 0 0 0 600 700 d1 Q", "500 0 0 0 600 700 d1\nq Q"},
        {"q 1 0 0 1 0 0 cm 500 0 d0 Q", "500 0 d0\nq 1 0 0 1 0 0 cm Q"},
        // The prefix keeps its own line end; the rest follows it directly.
        {"  0 g\n-.5 +3. d0\n0 0 m", "-.5 +3. d0\n0 g\n0 0 m"},
        {"q\n500 0 d0", "500 0 d0\nq\n"},
        {"q 0 d0", std::nullopt},
        {"q /a 0 d0", std::nullopt},
        {"1 2 3 0 d0", std::nullopt},
        {"q Q", std::nullopt},
        {"q . 0 d0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto out =
            normalize_type3_charproc_stream({reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()});
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (out) {
            EXPECT_EQ(bytes_text(*out), *c.out);
        }
    }
}

TEST(PdfaType3, ProceduresOfTheFontAreRewrittenInPlace) {
    // One procedure behind a reference, one written in /CharProcs, one
    // already in order and one that does not decode (it stays as stored).
    auto d = doc_with({{3, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 4 0 R /b 5 0 R /c 6 0 R >> >>"},
                       {4, "stream:|q 500 0 d0 Q"},
                       {5, "stream:|500 0 d0 Q"},
                       {6, "stream:/Filter /FlateDecode|q 500 0 d0 Q"}});
    ASSERT_TRUE(normalize_type3_charproc_width_ops(d, {3, 0}, std::nullopt));
    const Dictionary& procs = **dict(d, 3).find("CharProcs")->as_dict();
    EXPECT_EQ(content_of(d, *procs.find("a")), "500 0 d0\nq Q");
    EXPECT_EQ(content_of(d, *procs.find("b")), "500 0 d0 Q");
    EXPECT_EQ(content_of(d, *procs.find("c")), "q 500 0 d0 Q");
    EXPECT_FALSE(normalize_type3_charproc_width_ops(d, {3, 0}, std::nullopt));
    EXPECT_FALSE(normalize_type3_charproc_width_ops(d, {3, 0}, ObjectId{9, 0}));
}

TEST(PdfaType3, WidthOfAProcedure) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> width;
    };
    const Case cases[] = {
        {"stream:|500 0 0 0 400 600 d1 0 0 m", 500},
        {"stream:|0 0 d0", 0},
        {"stream:|q 250.5 0 d0 Q", 251},
        {"stream:|-250.5 0 d0", -251},
        {"stream:|/w 0 d0", std::nullopt},
        {"stream:|d0 500 0 d0", std::nullopt},
        // Not content: the raw tokens decide, d0 too early passed over.
        {"stream:|) d0 250.6 0 d0", 251},
        {"stream:|) 250.6 0 0 0 1 1 d1", 251},
        {"stream:|) x 0 d0", std::nullopt},
        {"stream:|q Q", std::nullopt},
        {"<< /a 1 >>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto d = doc_with({{3, "<< /g 4 0 R >>"}, {4, c.body}});
        EXPECT_EQ(type3_charproc_width(d, dict(d, 3), "g"), c.width);
        EXPECT_EQ(type3_charproc_width(d, dict(d, 3), "missing"), std::nullopt);
    }
}

TEST(PdfaType3, WidthOfAnAddedSpace) {
    struct Case {
        std::int64_t first;
        std::string widths;
        std::string procs;
        std::int64_t width;
    };
    const Case cases[] = {
        {32, "[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 278]", "<< >>", 278},
        {32, "[333.4]", "<< >>", 333},
        {40, "[0 0]", "<< /32 4 0 R >>", 410},
        {40, "[0 -5]", "<< >>", 250},
        {60, "[500 /x 251]", "<< >>", 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths);
        const auto d = doc_with({{3, c.widths}, {5, c.procs}, {4, "stream:|410 0 d0"}});
        EXPECT_EQ(derive_type3_space_width(d, c.first, **(*d.get_object({3, 0}))->as_array(), dict(d, 5)), c.width);
    }
}

std::string type3_font(std::string_view rest) {
    return fmt::format(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] {} >>", rest);
}

TEST(PdfaType3, WidthsFollowTheProcedures) {
    // Declared 400 against 500 is corrected, and so is 499.5 against 500:
    // validators compare the two exactly. A procedure whose wx has a fraction
    // is stated as written, 500.0 as the integer; entries that already equal
    // their procedure stay. The space procedure exists, so nothing is added.
    auto d = doc_with({{3, type3_font("/FirstChar 32 /LastChar 38 /Widths [300 400 499.5 0 35.27 35 500] "
                                      "/CharProcs 4 0 R /Encoding << /Differences [32 /space /x /y /f /g /h /i] >>")},
                       {4, "<< /space 5 0 R /x 6 0 R /y 7 0 R /f 8 0 R /g 8 0 R /h 8 0 R /i 9 0 R >>"},
                       {5, "stream:|300 0 d0"},
                       {6, "stream:|0 0 m 500 0 d0"},
                       {7, "stream:|500 0 d0"},
                       {8, "stream:|35.27 0 0 0 30 30 d1"},
                       {9, "stream:|500.0 0 d0"}});
    EXPECT_EQ(fix_type3_font_widths(d), 1u);
    EXPECT_EQ(show(array_at(d, dict(d, 3), "Widths")), "300 500 500 35.27 35.27 35.27 500");
    EXPECT_EQ(content_of(d, *dict(d, 4).find("x")), "500 0 d0\n0 0 m ");
    EXPECT_EQ(fix_type3_font_widths(d), 0u);
}

TEST(PdfaType3, RangeGrowsToTheProcedures) {
    std::string procs;
    for (int i = 1; i <= 120; ++i) procs += fmt::format("/a{} 5 0 R ", i);
    std::string widths;
    for (int i = 1; i <= 100; ++i) widths += "500 ";
    auto d =
        doc_with({{3, type3_font("/FirstChar 1 /LastChar 100 /Widths [" + widths +
                                 "] /CharProcs 4 0 R /Encoding << /Differences [32 /space] >>")},
                  // A Differences code past 255 does not raise /LastChar.
                  {7, type3_font("/FirstChar 1 /LastChar 100 /Widths [" + widths +
                                 "] /CharProcs << /space 6 0 R >> /Encoding << /Differences [32 /space 300 /z] >>")},
                  {4, "<< " + procs + "/space 6 0 R >>"},
                  {5, "stream:|500 0 d0"},
                  {6, "stream:|500 0 d0"}});
    EXPECT_EQ(fix_type3_font_widths(d), 1u);
    const Dictionary& font = dict(d, 3);
    EXPECT_EQ(*font.find("FirstChar")->as_i64(), 1);
    EXPECT_EQ(*font.find("LastChar")->as_i64(), 120);
    const Array& w = array_at(d, font, "Widths");
    ASSERT_EQ(w.size(), 120u);
    EXPECT_EQ(show(w[119]), "500");  // a120 reached through its a-name
    EXPECT_EQ(*dict(d, 7).find("LastChar")->as_i64(), 100);
}

TEST(PdfaType3, SpaceGlyphIsAddedBelowFirstChar) {
    // Code 40 is drawn by /a, 41 by a procedure named a41, 42 by none.
    auto d = doc_with({{3, type3_font("/FirstChar 40 /LastChar 42 /Widths 8 0 R /CharProcs 4 0 R /Encoding 5 0 R")},
                       {4, "<< /a 6 0 R /a41 7 0 R >>"},
                       {5, "<< /Type /Encoding /Differences [40 /a] >>"},
                       {6, "stream:|600 0 d0"},
                       {7, "stream:|q 700 0 0 0 10 10 d1 Q"},
                       {8, "[0 0 0]"}});
    EXPECT_EQ(fix_type3_font_widths(d), 1u);
    const Dictionary& font = dict(d, 3);
    EXPECT_EQ(*font.find("FirstChar")->as_i64(), 32);
    EXPECT_EQ(*font.find("LastChar")->as_i64(), 42);
    EXPECT_TRUE(font.find("Widths")->is_reference());
    // The space keeps the advance code 32 had: outside the range, none.
    EXPECT_EQ(show(array_at(d, font, "Widths")), "0 0 0 0 0 0 0 0 600 700 0");
    EXPECT_EQ(keys(dict(d, 4)), "a a41 space");
    EXPECT_EQ(content_of(d, *dict(d, 4).find("space")), "0 0 d0\n");
    EXPECT_EQ(content_of(d, *dict(d, 4).find("a41")), "700 0 0 0 10 10 d1\nq Q");
    EXPECT_EQ(show(**dict(d, 5).find("Differences")->as_array()), "32 /space 40 /a");
    // No base encoding was named, so none is written: readers would take its
    // characters for glyph names they do not know.
    EXPECT_FALSE(dict(d, 5).has("BaseEncoding"));
}

TEST(PdfaType3, SpaceGlyphKeepsTheAdvanceOfCode32) {
    // Code 32 is in the range with 278 (or a real) and has no procedure: the
    // added glyph advances as far, and a width of 0 stays 0 rather than
    // taking code 48's or an average.
    struct Case {
        std::string widths;
        std::string space;
        std::string entry;
    };
    const Case cases[] = {
        {"[278 0 0]", "278 0 d0\n", "278"},
        {"[333.4 0 0]", "333 0 d0\n", "333"},
        {"[0 0 0]", "0 0 d0\n", "0"},
        {"[/x 0 0]", "0 0 d0\n", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths);
        auto d = doc_with({{3, type3_font("/FirstChar 32 /LastChar 34 /Widths " + c.widths +
                                          " /CharProcs 4 0 R /Encoding << /Differences [34 /a34] >>")},
                           {4, "<< /a34 5 0 R >>"},
                           {5, "stream:|0 0 d0"}});
        EXPECT_EQ(fix_type3_font_widths(d), 1u);
        EXPECT_EQ(content_of(d, *dict(d, 4).find("space")), c.space);
        EXPECT_EQ(show(array_at(d, dict(d, 3), "Widths")[0]), c.entry);
    }
}

TEST(PdfaType3, BaseEncodingThatDrawsNothingIsDropped) {
    // The Differences name every code that reaches a procedure: the base
    // goes. WinAnsi's 36 is dollar too, which the Differences name already.
    struct Case {
        std::string encoding;
        std::string procs;
        bool dropped;
    };
    const Case cases[] = {
        {"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>", "<< /dollar 5 0 R >>", true},
        // WinAnsi's code 65 reaches the procedure A.
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>", "<< /dollar 5 0 R /A 5 0 R >>", false},
        // WinAnsi gives bullet to its empty codes past 40.
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>", "<< /dollar 5 0 R /bullet 5 0 R >>", false},
        // Without the base, readers take StandardEncoding, whose 39 is quoteright.
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>", "<< /dollar 5 0 R /quoteright 5 0 R >>",
         false},
        // Named: the Differences cover code 65.
        {"<< /BaseEncoding /StandardEncoding /Differences [36 /dollar 65 /x] >>", "<< /dollar 5 0 R /A 5 0 R >>", true},
        {"<< /BaseEncoding /MyEncoding /Differences [36 /dollar] >>", "<< /dollar 5 0 R >>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding + " " + c.procs);
        auto d = doc_with(
            {{3, type3_font("/FirstChar 36 /LastChar 36 /Widths [500] /CharProcs " + c.procs + " /Encoding 4 0 R")},
             {4, c.encoding},
             {5, "stream:|500 0 d0"}});
        fix_type3_font_widths(d);
        EXPECT_EQ(!dict(d, 4).has("BaseEncoding"), c.dropped);
        EXPECT_TRUE(dict(d, 4).has("Differences"));
    }
    // An encoding object another font shares is left as it is.
    auto d = doc_with({{3, type3_font("/FirstChar 36 /LastChar 36 /Widths [500] /CharProcs << /dollar 5 0 R >> "
                                      "/Encoding 4 0 R")},
                       {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 4 0 R >>"},
                       {4, "<< /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>"},
                       {5, "stream:|500 0 d0"}});
    fix_type3_font_widths(d);
    EXPECT_TRUE(dict(d, 4).has("BaseEncoding"));
}

TEST(PdfaType3, MalformedFontsAreLeftAlone) {
    const std::string cases[] = {
        "/FirstChar -1 /LastChar 3 /Widths [1] /CharProcs << >>",
        "/FirstChar 1.0 /LastChar 3 /Widths [1] /CharProcs << >>",
        "/FirstChar 1 /LastChar 3 /Widths [] /CharProcs << >>",
        "/FirstChar 1 /LastChar 3 /Widths [1] /CharProcs 9 0 R",
        "/FirstChar 1 /LastChar 3 /Widths [1]",
        "/FirstChar 0 /LastChar 99999999 /Widths [1] /CharProcs << /space 4 0 R >>",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        auto d = doc_with({{3, type3_font(c)}, {4, "stream:|1 0 d0"}});
        const Dictionary before = dict(d, 3);
        EXPECT_EQ(fix_type3_font_widths(d), 0u);
        EXPECT_TRUE(dict(d, 3) == before);
    }
}

TEST(PdfaType3, NotdefProcedureTakesAnOrdinaryName) {
    auto d = doc_with({{3, type3_font("/CharProcs 4 0 R /Encoding << /Differences [0 /.notdef 65 /a 66 /.notdef] >>")},
                       {4, "<< /.notdef 5 0 R /a 6 0 R >>"},
                       {5, "stream:|0 0 d0"},
                       {6, "stream:|1 0 d0"},
                       // No .notdef procedure: the Differences stay.
                       {7, type3_font("/CharProcs << /a 6 0 R >> /Encoding << /Differences [0 /.notdef] >>")},
                       // A gnotdef of its own is kept; the moved one takes the next name.
                       {8, type3_font("/CharProcs << /.notdef 5 0 R /gnotdef 6 0 R >> /Encoding 9 0 R")},
                       {9, "<< /Differences [1 /.notdef /gnotdef] >>"}});
    EXPECT_EQ(fix_type3_notdef_charprocs(d), 2u);
    EXPECT_EQ(keys(dict(d, 4)), "a gnotdef");
    EXPECT_EQ(show(*dict(d, 4).find("gnotdef")), "5 R");
    EXPECT_EQ(show(**(*dict(d, 3).find("Encoding")->as_dict())->find("Differences")->as_array()),
              "0 /gnotdef 65 /a 66 /gnotdef");
    EXPECT_EQ(show(**(*dict(d, 7).find("Encoding")->as_dict())->find("Differences")->as_array()), "0 /.notdef");
    const Dictionary& own = **dict(d, 8).find("CharProcs")->as_dict();
    EXPECT_EQ(keys(own), "gnotdef gnotdef1");
    EXPECT_EQ(show(*own.find("gnotdef")), "6 R");
    EXPECT_EQ(show(**dict(d, 9).find("Differences")->as_array()), "1 /gnotdef1 /gnotdef");
}

TEST(PdfaType3, EmptyProcedureIsEntered) {
    auto d = doc_with({{3, type3_font("/CharProcs << >>")}, {4, type3_font("/CharProcs 5 0 R")}, {5, "<< >>"}});
    EXPECT_TRUE(insert_type3_empty_charproc(d, {3, 0}, std::nullopt, "space", -250));
    EXPECT_EQ(content_of(d, *(*dict(d, 3).find("CharProcs")->as_dict())->find("space")), "-250 0 d0\n");
    EXPECT_TRUE(insert_type3_empty_charproc(d, {4, 0}, ObjectId{5, 0}, "sp", 500));
    EXPECT_EQ(content_of(d, *dict(d, 5).find("sp")), "500 0 d0\n");
    EXPECT_FALSE(insert_type3_empty_charproc(d, {4, 0}, ObjectId{9, 0}, "sp", 1));
    EXPECT_FALSE(insert_type3_empty_charproc(d, {5, 0}, std::nullopt, "sp", 1));
}

TEST(PdfaType3, EncodingFixesMergeAndWrite) {
    auto d = doc_with({{3, "<< /Type /Font /Subtype /Type3 /Encoding 5 0 R >>"},
                       {4, "<< /Type /Font /Subtype /Type3 /Encoding 5 0 R >>"},
                       {5, "<< /Differences [65 /A /B] /Kept true >>"},
                       {6, "<< /Type /Font /Subtype /Type3 /Encoding 7 0 R >>"},
                       {7, "<< /Differences [65 /A /B] /Kept true >>"}});
    const std::vector<std::pair<std::uint32_t, std::string>> current{{65, "A"}, {66, "B"}};
    const std::vector<std::pair<std::uint32_t, std::string>> replacements{{66, "Bsmall"}, {70, "F"}};
    const std::vector<std::pair<std::uint32_t, std::string>> additions{{200, "Euro"}, {66, "Bx"}};
    // Shared: the font gets a direct dictionary, the shared one stays.
    EXPECT_TRUE(apply_encoding_fixes(d, {3, 0}, "", current, replacements, additions, ObjectId{5, 0}));
    const Dictionary& direct = **dict(d, 3).find("Encoding")->as_dict();
    EXPECT_EQ(show(**direct.find("Differences")->as_array()), "65 /A /Bsmall 66 /Bx 200 /Euro");
    EXPECT_EQ(show(*direct.find("BaseEncoding")), "/StandardEncoding");
    EXPECT_EQ(show(**dict(d, 5).find("Differences")->as_array()), "65 /A /B");
    // Not shared: written into the object, its other keys kept.
    EXPECT_TRUE(apply_encoding_fixes(d, {6, 0}, "WinAnsiEncoding", current, replacements, {}, ObjectId{7, 0}));
    EXPECT_EQ(show(**dict(d, 7).find("Differences")->as_array()), "65 /A /Bsmall");
    EXPECT_EQ(show(*dict(d, 7).find("BaseEncoding")), "/WinAnsiEncoding");
    EXPECT_TRUE(dict(d, 7).has("Kept"));
    EXPECT_FALSE(apply_encoding_fixes(d, {6, 0}, "", {}, replacements, {}, std::nullopt));
}

}  // namespace
