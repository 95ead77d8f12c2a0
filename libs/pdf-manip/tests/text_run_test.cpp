#include "pdf_manip/text_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "type1_builder.hpp"

namespace {

using manip_test::load;
using manip_test::PdfBuilder;
using pdf_manip::text_run::extract_text_runs;
using pdf_manip::text_run::FontMap;
using pdf_manip::text_run::TextRun;

// A one-page document: `fonts` are "/Name <<dict>>" entries of the page's
// /Font resources, `extra` more objects the fonts refer to by number.
struct Fixture {
    PdfBuilder b;
    std::uint32_t pages = b.reserve();
    std::uint32_t page = b.reserve();

    std::string finish(const std::string& fonts, std::string_view content, const std::string& page_extra = "") {
        const auto c = b.add_stream("", content);
        b.set(page, fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << "
                                "/Font << {} >> >> {} >>",
                                PdfBuilder::ref(pages), PdfBuilder::ref(c), fonts, page_extra));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        return b.build();
    }
};

std::vector<TextRun> page_runs(const std::string& pdf, std::uint32_t page = 1) {
    auto doc = load(pdf);
    auto fonts = FontMap::from_page(doc, page);
    EXPECT_TRUE(fonts.has_value()) << (fonts ? "" : fonts.error().to_string());
    auto editor = pdf_manip::content_editor::editor_for_page(doc, page);
    EXPECT_TRUE(editor.has_value());
    if (!fonts || !editor) return {};
    return extract_text_runs(editor->operations, *fonts);
}

// A Type0 font whose embedded CMap mixes one-byte codes (00-80) and
// two-byte codes (8140-9FFC), with a ToUnicode map and /W widths. The
// two-byte codes are their own CIDs: mutool reads a ToUnicode map through
// the CIDs and drops CIDs outside the code space.
std::string mixed_cmap_document(std::string_view content) {
    Fixture f;
    const auto cmap = f.b.add_stream(
        "/Type /CMap /CMapName /Mixed-H /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >>",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Mixed-H def\n"
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "2 begincidrange <00> <80> 0 <8140> <817E> 33088 endcidrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const auto to_unicode = f.b.add_stream("",
                                           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                           "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
                                           "3 beginbfchar <41> <0041> <42> <0042> <8140> <3042> endbfchar\n"
                                           "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const auto descendant = f.b.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mixed /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /Mixed /Flags 4 /FontBBox [0 "
        "-200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> /DW 1000 /W [65 [600 "
        "700] 33088 [900]] >>");
    const std::string font = fmt::format(
        "/F1 << /Type /Font /Subtype /Type0 /BaseFont /Mixed /Encoding {} /DescendantFonts [{}] /ToUnicode {} >>",
        PdfBuilder::ref(cmap), PdfBuilder::ref(descendant), PdfBuilder::ref(to_unicode));
    return f.finish(font, content);
}

// A Type 3 font whose glyph space is ten times finer than usual: widths in
// hundredths, /FontMatrix [0.01 0 0 0.01 0 0].
std::string type3_document(std::string_view content) {
    Fixture f;
    const auto a = f.b.add_stream("", "50 0 d0 0 0 40 70 re f");
    const auto bb = f.b.add_stream("", "25 0 d0 0 0 20 70 re f");
    const std::string font = fmt::format(
        "/T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << "
        "/a {} /b {} >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths "
        "[50 25] /Resources << >> >>",
        PdfBuilder::ref(a), PdfBuilder::ref(bb));
    return f.finish(font, content);
}

// A symbolic simple font /F1 without /Encoding that embeds `program` under
// `file_key` (FontFile, FontFile2), every code from `first` to `last` as
// wide as `width`.
std::string symbolic_embedded_font(Fixture& f, std::string_view subtype, std::string_view file_key,
                                   const std::string& program, int first, int last, int width) {
    const auto file = f.b.add_stream(fmt::format("/Length1 {}", program.size()), program);
    std::string widths;
    for (int c = first; c <= last; ++c) widths += fmt::format("{} ", width);
    return fmt::format(
        "/F1 << /Type /Font /Subtype /{0} /BaseFont /ABCDEF+Embedded /FirstChar {1} /LastChar {2} /Widths [{3}] "
        "/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Embedded /Flags 4 /FontBBox [0 -200 1000 900] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{4} {5} >> >>",
        subtype, first, last, widths, file_key, PdfBuilder::ref(file));
}

// An embedded Type 1 program whose own encoding names TeX's math symbols
// (a symbolic font without /Encoding, as pdfTeX embeds CMSY): the run reads
// what the names mean, as mutool and the read side read them, not the codes'
// ASCII letters.
TEST(TextRun, ABuiltInEncodingReadsTexMathGlyphNames) {
    using namespace folivane_font_test::type1;
    using namespace folivane_font_test::type1::ops;
    Type1Spec spec;
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array 0 1 255 {1 index exch /.notdef put} "
        "for dup 104 /angbracketleft put dup 60 /Rfractur put dup 48 /prime put readonly def\n";
    for (const char* name : {".notdef", "angbracketleft", "Rfractur", "prime"})
        spec.charstrings.emplace_back(name, Bytes(Charstring().ns({0, 500}).op(HSBW).op(ENDCHAR)));
    const Bytes program = build_type1(spec);
    Fixture f;
    const std::string font =
        symbolic_embedded_font(f, "Type1", "FontFile", std::string(program.begin(), program.end()), 48, 104, 500);
    const auto runs = page_runs(f.finish(font, "BT /F1 10 Tf 100 700 Td (h<0) Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "\u27E8\u211C\u2032");
}

// An embedded TrueType program over a symbolic font without /Encoding and
// without ToUnicode text: codes read as the read side reads them, through
// the program's cmap and its glyph names (0xA5 of the Mac Roman cmap is the
// bullet), not as the standard encoding's characters (0xA5 would be the yen).
TEST(TextRun, ASymbolicTrueTypeProgramReadsThroughItsCmap) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no DejaVu Sans at " << path;
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Fixture f;
    const std::string font = symbolic_embedded_font(f, "TrueType", "FontFile2", program, 65, 165, 600);
    const auto runs = page_runs(f.finish(font, "BT /F1 10 Tf 100 700 Td <A5204C> Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "\u2022 L");
}

// Symbol and ZapfDingbats without a program: codes the /Differences leave
// read through the font's own encoding (ZapfDingbats' l is a71, the black
// circle, u is a74, the black diamond), not the standard encoding's letters;
// a /Differences name reads as the font's character too. A predefined
// encoding the dictionary names reads over the font's own, as the page's
// text does.
TEST(TextRun, SymbolicStandardFontsReadTheirOwnEncoding) {
    Fixture f;
    const auto runs = page_runs(f.finish(
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Type /Encoding /Differences [128 "
        "/a89] >> >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> /F3 << /Type /Font /Subtype /Type1 "
        "/BaseFont /ZapfDingbats /Encoding /WinAnsiEncoding >>",
        "BT /F1 10 Tf 100 700 Td (lu\200) Tj /F2 10 Tf (ap) Tj /F3 10 Tf (4) Tj ET"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "\u25CF\u25C6\u2768");
    EXPECT_EQ(runs[1].text, "\u03B1\u03C0");
    EXPECT_EQ(runs[2].text, "4");
}

TEST(TextRun, SplitsCodesByTheCMapCodeSpace) {
    // "A", the two-byte code 8140, "B": three codes, not two pairs.
    const auto runs = page_runs(mixed_cmap_document("BT /F1 10 Tf 100 700 Td <41814042> Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "A\u3042B");
    EXPECT_EQ(runs[0].codes, 3u);
    // CIDs 65 (600), 33088 (900) and 66 (700), at 10 pt.
    EXPECT_NEAR(runs[0].width, 22.0, 1e-9);
}

TEST(TextRun, Type3WidthsFollowTheFontMatrix) {
    const auto runs = page_runs(type3_document("BT /T3 20 Tf 50 600 Td (ab) Tj (a) Tj ET"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "ab");
    // (50 + 25) glyph units x 0.01 x 20 pt, not x 0.001.
    EXPECT_NEAR(runs[0].width, 15.0, 1e-6);
    EXPECT_NEAR(runs[1].x, 65.0, 1e-6);
    EXPECT_NEAR(runs[1].width, 10.0, 1e-6);
}

TEST(TextRun, GeometryOfTheTextState) {
    // Helvetica without /Widths takes the standard widths: "H" 722, "i" 222,
    // space 278.
    const std::string helvetica = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    struct Case {
        const char* content;
        std::size_t run;
        double x, y, width, tail;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 100 700 Td (Hi) Tj ET", 0, 100, 700, 9.44, 0},
        // Character spacing after every code, word spacing after code 32 only.
        {"BT /F1 10 Tf 2 Tc 3 Tw 100 700 Td (H i) Tj ET", 0, 100, 700, 7.22 + 2.78 + 2.22 + 3 * 2 + 3, 2},
        // Horizontal scaling scales glyphs and spacing.
        {"BT /F1 10 Tf 1 Tc 50 Tz 100 700 Td (Hi) Tj ET", 0, 100, 700, (9.44 + 2) / 2, 0.5},
        // TJ numbers: a leading one moves the origin, later ones the width.
        {"BT /F1 10 Tf 100 700 Td [-100 (H) 500 (i) -200] TJ ET", 0, 101, 700, 7.22 - 5 + 2.22 + 2, 2},
        // ' and " move to the next line first; " sets Tw and Tc.
        {"BT /F1 10 Tf 12 TL 100 700 Td (H) ' ET", 0, 100, 688, 7.22, 0},
        {"BT /F1 10 Tf 12 TL 100 700 Td 4 1 ( ) \" ET", 0, 100, 688, 2.78 + 1 + 4, 5},
        // The text matrix moves on by each run's advance.
        {"BT /F1 10 Tf 100 700 Td (H) Tj (i) Tj ET", 1, 107.22, 700, 2.22, 0},
        // cm and the text matrix: origin and width in the list's space.
        {"2 0 0 2 10 20 cm BT /F1 10 Tf 1 0 0 1 5 5 Tm 3 Ts (H) Tj ET", 0, 20, 36, 14.44, 0},
        // Rotated text: the width is measured along the baseline.
        {"BT /F1 10 Tf 0 1 -1 0 300 300 Tm (Hi) Tj ET", 0, 300, 300, 9.44, 0},
        // q/Q restore the CTM and the text state; an unbalanced Q is ignored.
        {"Q q 2 0 0 2 0 0 cm /F1 20 Tf Q BT 100 700 Td (H) Tj ET", 0, 100, 700, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Fixture f;
        const auto runs = page_runs(f.finish(helvetica, c.content));
        ASSERT_GT(runs.size(), c.run);
        const TextRun& r = runs[c.run];
        EXPECT_NEAR(r.x, c.x, 1e-6);
        EXPECT_NEAR(r.y, c.y, 1e-6);
        EXPECT_NEAR(r.width, c.width, 1e-6);
        EXPECT_NEAR(r.tail, c.tail, 1e-6);
        EXPECT_EQ(r.first_op + 1, r.end_op);
    }
}

TEST(TextRun, ResourcesInheritedFromThePageTree) {
    // The font sits on /Pages only.
    auto doc = load(manip_test::text_document({"Inherited"}));
    auto fonts = FontMap::from_page(doc, 1);
    ASSERT_TRUE(fonts.has_value());
    EXPECT_NE(fonts->find("F1"), nullptr);
    auto editor = pdf_manip::content_editor::editor_for_page(doc, 1);
    ASSERT_TRUE(editor.has_value());
    const auto runs = extract_text_runs(editor->operations, *fonts);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Inherited");
    EXPECT_GT(runs[0].width, 0.0);
}

TEST(TextRun, PageOutOfRange) {
    auto doc = load(manip_test::text_document({"a", "b"}));
    auto fonts = FontMap::from_page(doc, 3);
    ASSERT_FALSE(fonts.has_value());
    EXPECT_EQ(fonts.error().to_string(), "page index 3 out of range (document has 2 pages)");
    EXPECT_FALSE(FontMap::from_page(doc, 0).has_value());
}

TEST(TextRun, FormFontsShadowThePageFontsInsideTheFormOnly) {
    // The page's F1 is plain WinAnsi Helvetica; the form's and the
    // appearance's F1 put "Z" at code 65.
    Fixture f;
    const std::string own_f1 =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Differences [65 /Z] >> >>";
    const auto form =
        f.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << " + own_f1 + " >> >>",
                       "BT /F1 10 Tf (A) Tj ET");
    const auto appearance =
        f.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << " + own_f1 + " >> >>",
                       "BT /F1 10 Tf (AA) Tj ET");
    const auto annot = f.b.add(fmt::format("<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /AP << /N {} >> >>",
                                           PdfBuilder::ref(appearance)));
    auto doc = load(f.finish(
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /F2 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Times-Roman >>",
        "BT /F1 10 Tf (A) Tj ET /Fm0 Do BT /F1 10 Tf (A) Tj ET",
        fmt::format("/Annots [{}] /XObject << /Fm0 {} >>", PdfBuilder::ref(annot), PdfBuilder::ref(form))));
    // The form's resources sit beside /Font in the page, so place them there.
    auto page_fonts = FontMap::from_page(doc, 1);
    ASSERT_TRUE(page_fonts.has_value());
    auto editor = pdf_manip::content_editor::editor_for_page(doc, 1);
    ASSERT_TRUE(editor.has_value());
    const auto page = extract_text_runs(editor->operations, *page_fonts);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].text, "A");
    EXPECT_EQ(page[1].text, "A");

    for (const auto id : {form, appearance}) {
        SCOPED_TRACE(id);
        const folivane_objkit::object::ObjectId stream_id{id, 0};
        const FontMap inner = FontMap::from_xobject_stream(doc, stream_id, *page_fonts);
        // The base's other fonts stay; the base itself is unchanged.
        EXPECT_NE(inner.find("F2"), nullptr);
        EXPECT_EQ(page_fonts->find("F1")->info.encoding['A'], U'A');
        auto bytes = (*doc.get_object(stream_id))->if_stream()->get_plain_content();
        ASSERT_TRUE(bytes.has_value());
        auto ops = pdf_manip::inline_image::decode_impl(*bytes, false);
        ASSERT_TRUE(ops.has_value());
        const auto runs = extract_text_runs(*ops, inner);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].text, id == form ? "Z" : "ZZ");
        // Courier's width, not Helvetica's.
        EXPECT_NEAR(runs[0].width, id == form ? 6.0 : 12.0, 1e-9);
    }
    // A stream that is missing or no stream gives the base map.
    EXPECT_EQ(FontMap::from_xobject_stream(doc, {999, 0}, *page_fonts).size(), page_fonts->size());
    EXPECT_EQ(FontMap::from_xobject_stream(doc, {annot, 0}, *page_fonts).size(), page_fonts->size());
}

TEST(TextRun, BrokenToUnicodeFallsBackToTheEncoding) {
    // 17 MiB of blanks compress to a few kilobytes and pass the ToUnicode limit.
    const std::string bomb = folivane_test::flate(std::string(17u << 20, ' '));
    const struct {
        const char* name;
        std::string entries;
        std::string data;
    } cases[] = {
        {"not a CMap", "", "garbage <<< [[[ beginbfchar <41> endbfchar"},
        {"broken Flate", "/Filter /FlateDecode", "\x78\x9c this is not deflate data"},
        {"past the limit", "/Filter /FlateDecode", bomb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto tu = f.b.add_stream(c.entries, c.data);
        const auto runs = page_runs(
            f.finish(fmt::format("/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                                 "/ToUnicode {} >>",
                                 PdfBuilder::ref(tu)),
                     "BT /F1 10 Tf (Text) Tj ET"));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].text, "Text");
    }
}

// Unbalanced operators give runs all the same, and a font the resources do
// not define is read as the read side shows it, Helvetica in its standard
// encoding: the text the page shows stays findable.
TEST(TextRun, UnbalancedContentAndAMissingFontStillGiveRuns) {
    Fixture f;
    const auto runs = page_runs(f.finish("/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                         "Q Q ET /Missing 12 Tf (abc) Tj [(d) 10 (e)] TJ 5 Tj ' BT /F1 10 Tf ET"));
    ASSERT_EQ(runs.size(), 4u);
    const char* texts[] = {"abc", "de", "", ""};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, texts[i]);
        EXPECT_EQ(runs[i].font, "Missing");
    }
    EXPECT_EQ(runs[0].codes, 3u);
    // Helvetica's a, b and c at 12 pt.
    EXPECT_NEAR(runs[0].width, (556 + 556 + 500) * 0.012, 1e-9);
    EXPECT_EQ(runs[2].codes, 0u);
}

TEST(TextRun, PredefinedCMapWithoutToUnicodeReadsTheCollection) {
    // 90ms-RKSJ-H: one-byte ASCII and two-byte Shift-JIS; 82A0 is "あ".
    Fixture f;
    const auto descendant = f.b.add(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Japan1) /Supplement 2 >> /DW 1000 >>");
    const auto runs = page_runs(f.finish(fmt::format("/F1 << /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding "
                                                     "/90ms-RKSJ-H /DescendantFonts [{}] >>",
                                                     PdfBuilder::ref(descendant)),
                                         "BT /F1 10 Tf <4182A042> Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].codes, 3u);
    EXPECT_EQ(runs[0].text, "A\u3042B");
}

// ---- against mutool trace ---------------------------------------------

struct TraceGlyph {
    double x, y, adv;
    std::string unicode;
    bool drawn;
};

// The glyphs of page 1 with the span's horizontal trm scale applied to adv.
// The fixtures draw without cm on an unrotated page whose box starts at 0,
// so the trace's positions are PDF space.
std::vector<TraceGlyph> trace(const std::filesystem::path& pdf) {
    const auto r = manip_test::run_tool("mutool trace " + manip_test::quoted(pdf) + " 1");
    std::vector<TraceGlyph> out;
    double scale = 1.0;
    static const std::regex span_re(R"re(<span [^>]*trm="([-\d.]+) )re");
    static const std::regex glyph_re(
        R"re(<g unicode="([^"]*)"( glyph="[^"]*")? x="([-\d.]+)" y="([-\d.]+)" adv="([-\d.]+)")re");
    std::istringstream lines(r.output);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, span_re)) scale = std::stod(m[1]);
        if (std::regex_search(line, m, glyph_re))
            out.push_back({std::stod(m[3]), std::stod(m[4]), std::stod(m[5]) * scale, m[1], m[2].matched});
    }
    return out;
}

TEST(TextRun, AgreesWithMutoolTrace) {
    if (!manip_test::have_tool("mutool")) GTEST_SKIP() << "mutool is not installed";
    manip_test::TempDir dir("text-runs");
    const std::string documents[] = {
        mixed_cmap_document("BT /F1 10 Tf 100 700 Td <4181404142> Tj 0 -20 Td [<41> -250 <8140> 120 <42>] TJ ET"),
        type3_document("BT /T3 20 Tf 50 600 Td (ab) Tj [(b) -300 (a)] TJ 2 Tc (ba) Tj ET"),
    };
    int n = 0;
    for (const auto& pdf : documents) {
        const auto path = dir.file(fmt::format("fixture-{}.pdf", ++n));
        manip_test::write_file(path, pdf);
        SCOPED_TRACE(path.filename().string());
        const auto runs = page_runs(pdf);
        const auto glyphs = trace(path);
        std::size_t at = 0;
        for (const auto& run : runs) {
            std::vector<TraceGlyph> own;
            std::size_t drawn = 0;
            while (at < glyphs.size() && (drawn < run.codes || !glyphs[at].drawn)) {
                drawn += glyphs[at].drawn ? 1 : 0;
                own.push_back(glyphs[at++]);
            }
            ASSERT_EQ(drawn, run.codes);
            EXPECT_NEAR(run.x, own.front().x, 0.01);
            EXPECT_NEAR(run.y, own.front().y, 0.01);
            const TraceGlyph& last = own.back();
            EXPECT_NEAR(run.x + run.width - run.tail, last.x + last.adv, 0.05);
            std::string text;
            for (const auto& g : own) text += g.unicode;
            EXPECT_EQ(run.text, text);
        }
        EXPECT_EQ(at, glyphs.size());
    }
}

}  // namespace
