// Plain text of pages set in Type 3 fonts: a glyph's advance in the text
// path must be the one the page is laid out with (the Widths entry through
// the font matrix), whatever the glyph space's scale, so that words come
// out whole and only real word gaps become spaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine_fixtures.hpp"

namespace type3_text_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using folivane_test::PdfBuilder;

// Advances of a Computer Modern roman, in thousandths of the em.
const std::map<char, int> EM_WIDTHS = {
    {'R', 736}, {'D', 764}, {'C', 722}, {'M', 917}, {'a', 500}, {'c', 444}, {'e', 444}, {'i', 278},
    {'l', 278}, {'m', 833}, {'n', 556}, {'o', 500}, {'r', 392}, {'s', 394}, {'u', 556}, {'v', 528},
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    return buf;
}

// A Type 3 font as TeX's bitmap fonts are written: glyphs named /aNN by
// their code, no ToUnicode, Widths in glyph space. `x_scale` is the font
// matrix's horizontal factor; `y_scale` its vertical one.
std::uint32_t tex_bitmap_font(PdfBuilder& b, double x_scale, double y_scale) {
    std::string procs;
    std::string differences;
    std::string widths;
    const int first = EM_WIDTHS.begin()->first;
    const int last = EM_WIDTHS.rbegin()->first;
    for (int code = first; code <= last; ++code) {
        auto it = EM_WIDTHS.find(static_cast<char>(code));
        if (it == EM_WIDTHS.end()) {
            widths += "0 ";
            continue;
        }
        // Glyph space: the em is 1/x_scale units wide.
        const double w = it->second / 1000.0 / x_scale;
        const double h = 0.7 / y_scale;
        const std::string name = "a" + std::to_string(code);
        procs += "/" + name + " " +
                 PdfBuilder::ref(b.add_stream("", number(w) + " 0 0 0 " + number(w * 0.9) + " " + number(h) +
                                                      " d1 0 0 " + number(w * 0.9) + " " + number(h) + " re f")) +
                 " ";
        differences += std::to_string(code) + " /" + name + " ";
        widths += number(w) + " ";
    }
    return b.add("<< /Type /Font /Subtype /Type3 /FontMatrix [" + number(x_scale) + " 0 0 " + number(y_scale) +
                 " 0 0] /FontBBox [0 0 " + number(1 / x_scale) + " " + number(1 / y_scale) + "] /CharProcs << " +
                 procs + ">> /Encoding << /Type /Encoding /Differences [" + differences + "] >> /FirstChar " +
                 std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [" + widths + "] >>");
}

TEST(Type3TextTest, WordsStayWholeAtEveryFontMatrixScale) {
    struct Scale {
        double x, y;
    };
    const Scale scales[] = {{0.001, 0.001}, {0.00697, 0.00697}, {0.01004, 0.01004}, {0.0012, 0.0008}};
    // Word spaces of a third of an em as a text-array displacement (with
    // kerns inside words, as TeX writes them), and as moves to a new Tj
    // (RDCvis is 34.22 and Manual 33.07 points wide at 10 points).
    const std::string layouts[] = {
        "[(RDCvis)-333(Man)28(ual)-333(macromolecu)-10(lar)] TJ",
        "(RDCvis) Tj 37.55 0 Td (Manual) Tj 36.40 0 Td (macromolecular) Tj",
    };
    for (const auto& scale : scales) {
        for (const auto& content : layouts) {
            SCOPED_TRACE(number(scale.x) + " x " + number(scale.y) + ": " + content);
            PdfBuilder b;
            const auto font = tex_bitmap_font(b, scale.x, scale.y);
            const auto doc = open_doc(build_pages(b, {{.content = "BT /T3 10 Tf 72 700 Td " + content + " ET",
                                                       .resources = "/Font << /T3 " + PdfBuilder::ref(font) + " >>"}}));
            const auto text = doc.extract_text(0);
            ASSERT_TRUE(text) << text.error().message();
            EXPECT_EQ(*text, "RDCvis Manual macromolecular\n");
        }
    }
}

// The ligature glyphs of TeX's text fonts are named by their codes only;
// the font's name says which encoding put them there.
TEST(Type3TextTest, LigatureCodesOfNamedTeXFontsGiveTheirLetters) {
    struct Case {
        const char* name_entry;  // font dictionary entries naming the font
        int code;                // the code the page shows before "nd"
        const char* glyph;       // the glyph's name in /Differences
        const char* text;
    };
    const Case cases[] = {
        {"/BaseFont /CMR10", 12, "a12", "find\n"},
        {"/BaseFont /CMBX12", 14, "a14", "ffind\n"},
        {"/Name /F58 /FontDescriptor << /FontName /ABCDEF+CMTI10 >>", 13, "a13", "flnd\n"},
        {"/BaseFont /ECRM1000", 28, "a28", "find\n"},
        {"/BaseFont /ECBX1200", 31, "g31", "fflnd\n"},
        // Typewriter fonts keep other symbols at 11 to 15; unnamed fonts say nothing.
        {"/BaseFont /CMTT10", 12, "a12", "nd\n"},
        {"", 12, "a12", "nd\n"},
        {"/BaseFont /ECRM1000", 12, "a12", "nd\n"},
        // A glyph name that says what it is wins.
        {"/BaseFont /CMR10", 12, "fl", "flnd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name_entry) + " code " + std::to_string(c.code));
        PdfBuilder b;
        const std::string box = " 0 0 0 400 700 d1 0 0 400 700 re f";
        const std::string procs = "/" + std::string(c.glyph) + " " + PdfBuilder::ref(b.add_stream("", "500" + box)) +
                                  " /n " + PdfBuilder::ref(b.add_stream("", "556" + box)) + " /d " +
                                  PdfBuilder::ref(b.add_stream("", "556" + box));
        std::string widths;
        for (int code = c.code; code <= 'n'; ++code)
            widths += code == c.code ? "500 " : code == 'n' || code == 'd' ? "556 " : "0 ";
        const auto font = b.add("<< /Type /Font /Subtype /Type3 " + std::string(c.name_entry) +
                                " /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /CharProcs << " + procs +
                                " >> /Encoding << /Type /Encoding /Differences [" + std::to_string(c.code) + " /" +
                                c.glyph + " 100 /d 110 /n] >> /FirstChar " + std::to_string(c.code) +
                                " /LastChar 110 /Widths [" + widths + "] >>");
        char shown[8];
        std::snprintf(shown, sizeof shown, "\\%03o", c.code);
        const auto doc =
            open_doc(build_pages(b, {{.content = "BT /T3 10 Tf 72 700 Td (" + std::string(shown) + "nd) Tj ET",
                                      .resources = "/Font << /T3 " + PdfBuilder::ref(font) + " >>"}}));
        const auto text = doc.extract_text(0);
        ASSERT_TRUE(text) << text.error().message();
        EXPECT_EQ(*text, c.text);
    }
}

}  // namespace

}  // namespace type3_text_test
