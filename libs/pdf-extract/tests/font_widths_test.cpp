// Fonts without /Widths: the boxes of their characters come from the widths
// the standard fonts publish, or from the embedded program's own advances,
// and agree with poppler's word boxes; only what is still unknown is marked
// as a guess.
#include <gtest/gtest.h>

#include <sstream>

#include "folivane_extract/text.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"

namespace font_widths_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// One font dictionary to measure; guessed is the value that width_estimated must have on every
// character of the page.
struct Case {
    const char* label;
    std::string font;
    bool guessed;
};

// The text goes unescaped into a PDF literal string, so it must hold no unbalanced parentheses and
// no backslash. The font becomes object 50, which the resources name as F1.
std::string build(const Case& c, std::string_view text) {
    const std::string content = fmt::format("BT /F1 20 Tf 72 700 Td ({}) Tj ET", text);
    return one_page(content, "/Font << /F1 50 0 R >>", {{50, c.font}});
}

std::vector<Case> cases() {
    // The first three name standard faces, so their widths are known without /Widths. In the
    // Courier case code 81, the letter Q, draws W instead. Courier gives each glyph 600 units, so
    // ten characters at 20 points cover 120 points and end at x = 192. The last face has no source
    // of widths at all, so its boxes must be marked.
    std::vector<Case> out = {
        {"Helvetica", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", false},
        {"Times-Bold, WinAnsi", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>",
         false},
        {"Courier, Differences",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Differences [81 /W] >> >>", false},
        {"unknown face, nothing embedded", "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFace >>", true},
    };
    return out;
}

// The word boxes poppler reports for the page: (word, xMin, xMax).
std::vector<std::tuple<std::string, double, double>> peer_words(const std::string& pdf) {
    folivane_test::TempDir dir("font-widths");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    // The final dash sends the boxes to standard output, where the loop below picks them out of
    // run.output.
    const auto run = folivane_test::run_tool(fmt::format("pdftotext -bbox {} -", dir.file("in.pdf").string()),
                                             folivane_test::Stderr::Discard);
    std::vector<std::tuple<std::string, double, double>> words;
    std::size_t at = 0;
    // Each round starts its search at the closing tag of the word before, so no word is read twice
    // and the loop ends when no opening tag is left.
    while ((at = run.output.find("<word xMin=\"", at)) != std::string::npos) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The vertical edges are read only because they stand between the two horizontal ones;
        // they are not returned.
        std::sscanf(run.output.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1,
                    &y1);
        const auto open = run.output.find('>', at) + 1;
        const auto close = run.output.find("</word>", open);
        words.emplace_back(run.output.substr(open, close - open), x0, x1);
        at = close;
    }
    return words;
}

// The text of the page must be a single word without spaces, because its outer edges are compared
// with those of one poppler box. The fatal checks leave only this function, so a caller's loop
// still goes on to its next font.
void expect_like_poppler(const std::string& pdf, bool guessed) {
    const Document doc = load(pdf);
    const auto chars = extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    ASSERT_FALSE(chars->empty());
    // The character is printed as a number, which names the failing code point whatever the
    // terminal can show.
    for (const auto& c : *chars) EXPECT_EQ(c.width_estimated, guessed) << static_cast<std::uint32_t>(c.ch);
    // A guessed width has nothing to agree with, and without pdftotext there is no peer to ask. In
    // both cases the checks above are all that is tested.
    if (guessed || !folivane_test::have_tool("pdftotext")) return;
    const auto words = peer_words(pdf);
    ASSERT_EQ(words.size(), 1u);
    // The left edge of the first character and the right edge of the last cover the sum of the
    // advances between them. At 20 points one glyph unit is 0.02 points, so a total that is off by
    // a single unit already exceeds the tolerance of 0.01.
    EXPECT_NEAR(chars->front().bbox[0], std::get<1>(words[0]), 0.01);
    EXPECT_NEAR(chars->back().bbox[2], std::get<2>(words[0]), 0.01);
}

// The 'CFF ' table of an OpenType font: a bare CFF program as a FontFile3
// /Type1C stream holds it. Empty when the file is not such a font.
std::string bare_cff_of(const std::string& otf) {
    auto u16 = [&](std::size_t at) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended and spoiling
        // the higher bits. The bytes 0x01 0x87 give 391.
        return static_cast<std::size_t>(static_cast<unsigned char>(otf[at])) << 8 |
               static_cast<unsigned char>(otf[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // The table count is read at offset 4, so the twelve header bytes must be there first.
    if (otf.size() < 12 || otf.compare(0, 4, "OTTO") != 0) return {};
    const std::size_t tables = u16(4);
    // Records of 16 bytes follow the 12-byte header. The second condition stops before a record
    // that the file does not hold whole, whatever the count claims.
    for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= otf.size(); ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::size_t offset = u32(record + 8), length = u32(record + 12);
        // The offset is checked first, so the subtraction cannot go below zero, and no sum of
        // offset and length is formed that could wrap.
        if (otf.compare(record, 4, "CFF ") == 0 && offset <= otf.size() && length <= otf.size() - offset)
            return otf.substr(offset, length);
    }
    return {};
}

}  // namespace

TEST(FontWidths, FontsWithoutWidthsTableMeasureTheirGlyphsAsPopplerDoes) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        // The string starts with Q, the code that the Courier case remaps, and has no space, so
        // poppler reports it as one word.
        expect_like_poppler(build(c, "QX7SECRETW"), c.guessed);
    }
}

TEST(FontWidths, EmbeddedProgramsWithoutWidthsUseTheirOwnAdvances) {
    struct Program {
        const char* path;
        const char* subtype;
        const char* key;
    };
    const Program programs[] = {
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "TrueType", "FontFile2"},
        {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "Type1", "FontFile"},
        // The bare CFF program of the OpenType face, as a Type1C stream.
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Type1", "FontFile3"},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.path);
        // The key of the descriptor decides how the program is packed: FontFile3 gets the bare CFF
        // table, the other two the file as read.
        const bool cff = std::string_view(p.key) == "FontFile3";
        std::string program = folivane_test::read_file(p.path);
        if (cff) program = bare_cff_of(program);
        // An absent font file is a failure and not a skip, so this test needs both font packages
        // installed. An OpenType file without a CFF table ends here too.
        if (program.empty()) {
            ADD_FAILURE() << "no " << p.path << " (fonts-liberation2, fonts-urw-base35)";
            continue;
        }
        // A Type 1 program's clear part ends after "eexec" and its line end.
        const std::size_t clear = std::string_view(p.key) == "FontFile" ? program.find("eexec") + 6 : program.size();
        PdfBuilder b;
        // The page names its parent and the page tree names its kid, so the number of the tree is
        // reserved first and its content set once the page exists.
        const auto pages = b.reserve();
        // For Type 1 the two lengths split the file at the end of the clear part, with the rest
        // counted as Length2. For TrueType the clear part is the whole file and Length2 becomes 0.
        const auto file =
            cff ? b.add_stream("/Subtype /Type1C", program)
                : b.add_stream(fmt::format("/Length1 {} /Length2 {} /Length3 0", clear, program.size() - clear),
                               program);
        // The name Embedded is no standard face and there is no /Widths, which leaves the program
        // itself as the source of the advances.
        const auto descriptor = b.add(fmt::format(
            "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-544 -303 1302 980] /ItalicAngle 0 "
            "/Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /{} {} >>",
            p.key, PdfBuilder::ref(file)));
        const auto font = b.add(fmt::format(
            "<< /Type /Font /Subtype /{} /BaseFont /Embedded /Encoding /WinAnsiEncoding /FontDescriptor {} >>",
            p.subtype, PdfBuilder::ref(descriptor)));
        const auto content = b.add_stream("", "BT /F1 20 Tf 72 700 Td (QX7SECRETW) Tj ET");
        const auto page = b.add(
            fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 "
                        "{} >> >> >>",
                        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(font)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        expect_like_poppler(b.build(), false);
    }
}

}  // namespace font_widths_test
