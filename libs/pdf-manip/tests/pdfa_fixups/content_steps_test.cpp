// The content-stream token steps: what they rewrite, and the bytes they
// must leave alone (strings, names, dictionaries, inline-image data).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "our_render.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_content_steps_test {

using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fixups;

struct Case {
    std::string in;
    std::string want;
    std::uint64_t count;
};

// Runs `step` at `level` over a page whose one content stream holds
// `content`; the decoded content after it.
std::string after_step(std::uint64_t (*step)(FixupContext&), const std::string& content, std::uint64_t& count,
                       pdf_manip::pdfa::PdfATarget level = pdf_manip::pdfa::PdfATarget::Pdfa1b) {
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    FixupOptions options;
    options.level = level;
    FixupContext context(doc, options);
    count = step(context);
    const auto page = doc.get_pages().begin()->second;
    const auto bytes = doc.get_page_content(page);
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(ConcatenatedOperators, Table) {
    const Case cases[] = {
        {"1 0 0 1 0 0 cmBI /W 1 /H 1 /BPC 8 /CS /G ID x EI", "1 0 0 1 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI", 1},
        {"q Q Qq Q", "q Q Q q Q", 1},
        {"/P <<>> BDCBT ET EMC", "/P <<>> BDC BT ET EMC", 1},
        {"/X0 DoQq ", "/X0 Do Q q ", 1},
        {"q /X0 DoQ", "q /X0 Do Q", 1},
        {"0 0 10 10 ref", "0 0 10 10 re f ", 1},
        {"0 0 10 10 ref0 0 m", "0 0 10 10 re f 0 0 m", 1},
        // A number split off with no operator after it would be left over
        // at the end: the word stays whole.
        {"0 0 10 10 ref0 % 1 m\n(a) 2", "0 0 10 10 ref0 % 1 m\n(a) 2", 0},
        {"0 0 10 10 ref5 (x) Tj", "0 0 10 10 re f 5 (x) Tj", 1},
        {"(Qq) Tj /Qq BMC <5171> Tj [(Qq) 1] TJ /P <</Qq 1>> BDC",
         "(Qq) Tj /Qq BMC <5171> Tj [(Qq) 1] TJ /P <</Qq 1>> BDC", 0},
        {"xQq Qqx QqQq", "xQq Qqx QqQq", 0},
        {"% Qq in a comment\nq Q", "% Qq in a comment\nq Q", 0},
        // Inline-image data that reads like glued operators stays as it is.
        {"BI /W 4 /H 1 /BPC 8 /CS /G ID Qq r\nEI Q", "BI /W 4 /H 1 /BPC 8 /CS /G ID Qq r\nEI Q", 0},
        {"BI /W 3 /H 1 /BPC 8 /CS /G ID ref EI Qq", "BI /W 3 /H 1 /BPC 8 /CS /G ID ref EI Q q", 1},
        // Eight bytes of data that hold " EI " themselves: the length the
        // dictionary gives decides where the image ends.
        {"BI /W 8 /H 1 /BPC 8 /CS /G ID Qq EI Qq EI Qq", "BI /W 8 /H 1 /BPC 8 /CS /G ID Qq EI Qq EI Q q", 1},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_concatenated_operators, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST(RenderingIntents, Table) {
    const Case cases[] = {
        {"/Foo ri", "/RelativeColorimetric ri", 1},
        {"/Perceptual ri /AbsoluteColorimetric ri", "/Perceptual ri /AbsoluteColorimetric ri", 0},
        {"/Perceptual   ri q", "/Perceptual   ri q", 0},
        {"/Bad   ri q", "/RelativeColorimetric ri q", 1},
        {"/Foo rix", "/Foo rix", 0},
        // Shown text, comments and image data are not operators.
        {"BT (/Foo ri) Tj ET % /Foo ri\n/Saturation ri", "BT (/Foo ri) Tj ET % /Foo ri\n/Saturation ri", 0},
        {"BI /W 8 /H 1 /BPC 8 /CS /G ID /Bad ri EI /X ri",
         "BI /W 8 /H 1 /BPC 8 /CS /G ID /Bad ri EI /RelativeColorimetric ri", 1},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_rendering_intent_operands, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST(UnknownOperators, Table) {
    const Case cases[] = {
        {"1 0 0 RG 5 w 10 20 xx 30 40 m", "1 0 0 RG 5 w\n 30 40 m", 1},
        {"q ) Q }", "q  Q ", 1},
        {"1.5e-3 w", "1.5e-3 w", 0},
        {"0 0 m 10 10", "0 0 m 10 10", 0},
        {"BX /A 1 xyz EX q Q", "BX\n EX q Q", 1},
        {"BI /W 3 /H 1 /BPC 8 /CS /G ID xyz EI Q", "BI /W 3 /H 1 /BPC 8 /CS /G ID xyz EI Q", 0},
        // An "EI" followed by binary bytes is inside the data, as the
        // content reader takes it: the image ends at the later EI.
        {"BI /W 2 /H 1 /F /AHx ID a EI \x80x b\nEI Q", "BI /W 2 /H 1 /F /AHx ID a EI \x80x b\nEI Q", 0},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nEI$ x\nEI Q", "BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nEI$ x\nEI Q", 0},
        {"/P <</A [1 (x) ]>> BDC (a) Tj EMC true null pop", "/P <</A [1 (x) ]>> BDC (a) Tj EMC\n", 1},
        // A NUL after an operator ends it: the colour stays.
        {std::string("1 0 0 RG\0 0 0 m", 15), std::string("1 0 0 RG\0 0 0 m", 15), 0},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_unknown_content_operators, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

// A dictionary ends at the ">>" that closes it, not at a string's ">" or
// a ">>" inside a string or comment: ending early left a ">" outside that
// this step drops as stray, and the page's marked content lost its close.
TEST(UnknownOperators, DictionaryClosings) {
    const std::string kept[] = {
        "/Span <</ActualText<FEFF0041>>> BDC (a) Tj EMC",
        "/Span <</ActualText<FEFF0041> >> BDC (a) Tj EMC",
        "/Span <</ActualText(a)>> BDC (a) Tj EMC",
        "/Span <</A <</B<FEFF0044>>>>> BDC (a) Tj EMC",
        "/Span <</A<<<41>>>/B<42>>> BDC (a) Tj EMC",
        "/Span <</ActualText<>>> BDC (a) Tj EMC",
        "/Span <</ActualText(a>>)>> BDC (a) Tj EMC",
        "/Span <</ActualText(a>)>> BDC (a) Tj EMC",
        "/Span <</A 1 % >> in a comment\n>> BDC (a) Tj EMC",
        "/Span <</A [<41> (]) % ]\n<42>]>> BDC (a) Tj EMC",
        "BT [(a) % ] in a comment\n(b)] TJ ET",
        "BI /W 1 /H 1 /BPC 8 /CS /G /DP <</Predictor 1 /X<41>>> ID x EI Q",
    };
    for (const std::string& in : kept) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_unknown_content_operators, in, count), in) << in;
        EXPECT_EQ(count, 0u) << in;
    }
    // After such a dictionary, what the step is for still happens.
    std::uint64_t count = 0;
    EXPECT_EQ(after_step(fix_unknown_content_operators, "/Span <</ActualText<41>>> BDC xx (a) Tj EMC >", count),
              "/Span <</ActualText<41>>> BDC\n (a) Tj EMC ");
    EXPECT_EQ(count, 1u);
}

// A page's content streams are one content stream: a stream that begins
// inside a string, array or dictionary the one before it opened is not read
// on its own, where its first bytes are a word no operator has and a stray
// ")" whose removal cut the page's text ("Pot" left of "Potato").
TEST(UnknownOperators, StreamsThatGoOnWithTheirPredecessorsToken) {
    struct Split {
        std::string first, second, want_second;
    };
    const Split cases[] = {
        {"BT /F1 24 Tf 72 720 Td (Pot", "ato) Tj ET", "ato) Tj ET"},
        {"BT /F1 24 Tf 72 720 Td (a\\) (b", "c) Tj ET", "c) Tj ET"},
        {"BT /F1 24 Tf [(a) 10", "(b)] TJ ET", "(b)] TJ ET"},
        {"/Span <</ActualText (x", ")>> BDC EMC", ")>> BDC EMC"},
        {"BT /F1 24 Tf <41", "42> Tj ET", "42> Tj ET"},
        // A stream that starts between tokens is still the step's.
        {"BT /F1 24 Tf (Pot) Tj", "xx (ato) Tj ET", "\n (ato) Tj ET"},
        {"BT (a) Tj % (open in a comment\n", "xx ET", "\n ET"},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.first + " | " + c.second);
        folivane_test::PdfBuilder b;
        b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>");
        b.set_stream(4, "", c.first);
        b.set_stream(5, "", c.second);
        b.trailer("/Root 1 0 R");
        auto doc = manip_test::load(b.build());
        FixupOptions options;
        FixupContext context(doc, options);
        fix_unknown_content_operators(context);
        const auto stream = [&](std::uint32_t n) {
            const auto& s = *doc.objects.at(ObjectId{n, 0}).if_stream();
            const auto bytes = doc.decode_stream(s, std::nullopt, false);
            return std::string(bytes->begin(), bytes->end());
        };
        EXPECT_EQ(stream(4), c.first);
        EXPECT_EQ(stream(5), c.want_second);
    }
}

TEST(NonFiniteNumbers, Table) {
    const Case cases[] = {
        {"[NaN 1 -Infinity] TJ", "[0 1 0] TJ", 2},
        {"/NaN 1NaN NaNx 1 w", "/NaN 1NaN NaNx 1 w", 0},
        {"(NaN) Tj <4E614E> Tj % NaN\n+Infinity w", "(NaN) Tj <4E614E> Tj % NaN\n0 w", 1},
        {"NaN", "0", 1},
        // Inline-image data that reads "NaN" stays as it is.
        {"BI /W 3 /H 1 /BPC 8 /CS /G ID NaN EI Q Infinity w", "BI /W 3 /H 1 /BPC 8 /CS /G ID NaN EI Q 0 w", 1},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_non_finite_numbers_in_streams, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST(OddHexStrings, Table) {
    const Case cases[] = {
        {"<ABC> Tj", "<ABC0> Tj", 1},
        {"< A B C > Tj", "< A B C 0> Tj", 1},
        {"<4G1> Tj", "<41> Tj", 1},
        {"<ABCD> Tj <<>> BDC", "<ABCD> Tj <<>> BDC", 0},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID <x EI <A> Tj", "BI /W 2 /H 1 /BPC 8 /CS /G ID <x EI <A0> Tj", 1},
        {"0 g % a <comment\n0 0 m", "0 g % a <comment\n0 0 m", 0},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_odd_hex_strings_in_streams, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST(LongStreamStrings, CutByLevelAndClosed) {
    struct LevelCase {
        pdf_manip::pdfa::PdfATarget level;
        std::string text;
        std::size_t kept;  // bytes between the parentheses after the step
    };
    const std::string plain(40000, 'a');
    // The 32767th byte a backslash that escapes nothing: the cut moves back.
    std::string escaped(32766, 'b');
    escaped += "\\\\\\\\";
    const LevelCase cases[] = {
        {pdf_manip::pdfa::PdfATarget::Pdfa2b, plain, 32767},
        {pdf_manip::pdfa::PdfATarget::Pdfa1b, plain, 40000},
        {pdf_manip::pdfa::PdfATarget::Pdfa1b, std::string(70000, 'c'), 65535},
        {pdf_manip::pdfa::PdfATarget::Pdfa2b, escaped + std::string(100, 'd'), 32766},
    };
    for (const LevelCase& c : cases) {
        auto doc = manip_test::load(folivane_test::simple_document(1, "BT (" + c.text + ") Tj ET 0 0 m"));
        FixupOptions options;
        options.level = c.level;
        FixupContext context(doc, options);
        (void)fix_long_strings_in_streams(context);
        const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_TRUE(text.starts_with("BT (")) << text.substr(0, 20);
        const auto close = text.find(") Tj ET 0 0 m");
        ASSERT_NE(close, std::string::npos);
        EXPECT_EQ(close - 4, c.kept);
    }
}

// The deepest q nesting of content bytes, counted over whitespace tokens.
int deepest(const std::string& content) {
    int depth = 0, most = 0;
    std::size_t i = 0;
    while (i < content.size()) {
        const std::size_t end = std::min(content.find_first_of(" \n\r\t", i), content.size());
        const std::string token = content.substr(i, end - i);
        if (token == "q") most = std::max(most, ++depth);
        if (token == "Q") --depth;
        i = end + 1;
    }
    return most;
}

// pdftoppm -r 72 of in.pdf and out.pdf in `dir`, as in.ppm and out.ppm.
bool render_in_and_out(manip_test::TempDir& dir) {
    for (const char* name : {"in", "out"})
        if (manip_test::run_tool(fmt::format("pdftoppm -r 72 -singlefile {} {}",
                                             manip_test::quoted(dir.file(std::string(name) + ".pdf")),
                                             manip_test::quoted(dir.path() / name)))
                .status != 0)
            return false;
    return true;
}

// Thirty-five nested saves, each scaling by 0.9 and stroking a square in a
// colour of its own: the deep runs move into forms, no stream nests deeper
// than 27, and the page draws the same pixels.
TEST(GraphicsNesting, DeepRunsMoveIntoForms) {
    std::string content;
    for (int i = 0; i < 35; ++i)
        content +=
            fmt::format("q 0.9 0 0 0.9 5 5 cm {} {} {} RG 2 w 10 10 180 180 re S\n", i % 2, i / 2 % 2, i / 4 % 2);
    for (int i = 0; i < 35; ++i) content += "Q\n";
    content += "0 0 1 rg 0 0 20 20 re f";  // drawn in the page's own space
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.set_stream(4, "", content);
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    auto doc = manip_test::load(file);
    std::vector<std::string> warnings;
    FixupOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    const auto report = run_fixups(doc, options);
    EXPECT_EQ(report.content_stream_repairs, 1u);  // one run of eight levels, moved
    EXPECT_TRUE(warnings.empty());
    for (const auto& [id, object] : doc.objects)
        if (const auto* stream = object.if_stream()) {
            const auto bytes = doc.decode_stream(*stream, std::nullopt, true);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_LE(deepest(std::string(bytes->begin(), bytes->end())), 27) << id.number;
        }
    if (!manip_test::have_tool("pdftoppm") || !manip_test::have_tool("qpdf"))
        GTEST_SKIP() << "pdftoppm or qpdf missing";
    manip_test::TempDir dir("nesting");
    manip_test::write_file(dir.file("in.pdf"), file);
    manip_test::save_and_check(doc, dir.file("out.pdf"));
    // qpdf's own reading of every stream of the output: none nests deeper.
    const auto qdf =
        manip_test::run_tool("qpdf --qdf --object-streams=disable " + manip_test::quoted(dir.file("out.pdf")) + " " +
                             manip_test::quoted(dir.file("qdf.pdf")));
    ASSERT_EQ(qdf.status, 0) << qdf.output;
    const std::string text = manip_test::read_file(dir.file("qdf.pdf"));
    std::size_t at = 0;
    while ((at = text.find("stream\n", at)) != std::string::npos) {
        const std::size_t end = text.find("endstream", at);
        EXPECT_LE(deepest(text.substr(at + 7, end - at - 7)), 27);
        at = end + 9;
    }
    ASSERT_TRUE(render_in_and_out(dir));
    const std::string a = manip_test::read_file(dir.file("in.ppm"));
    const std::string c = manip_test::read_file(dir.file("out.ppm"));
    EXPECT_TRUE(a == c) << "the output draws other pixels than the input";
    // Our renderer, which draws the forms the deep runs moved into, too.
    const std::string ours = fixups_test::our_render(manip_test::read_file(dir.file("out.pdf")));
    EXPECT_EQ(ours.size(), 200u * 200u * 4u);
    EXPECT_TRUE(fixups_test::our_render(file) == ours) << "our renderer draws other pixels after the nesting repair";
}

// Saves glued to the array that follows them ("q[]0 d", as PSTricks writes)
// nest as deep as spaced ones: the deep run moves into a form all the same.
TEST(GraphicsNesting, SavesGluedToADelimiterCount) {
    std::string content;
    for (int i = 0; i < 30; ++i) content += "q[]0 d 0.9 0 0 0.9 5 5 cm\n";
    for (int i = 0; i < 30; ++i) content += "Q[]0 d\n";
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.set_stream(4, "", content);
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    FixupOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
    const auto report = run_fixups(doc, options);
    EXPECT_EQ(report.content_stream_repairs, 1u);
    const auto* page = doc.objects.at(ObjectId{4, 0}).if_stream();
    const auto bytes = doc.decode_stream(*page, std::nullopt, true);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("/FxNest1 Do"), std::string::npos);
}

// Inside a text object no Do may stand: there the saves are removed, and
// the warning says so.
TEST(GraphicsNesting, InsideTextTheSavesAreCut) {
    std::string content = "BT /F1 12 Tf ";
    for (int i = 0; i < 30; ++i) content += "q ";
    for (int i = 0; i < 30; ++i) content += "Q ";
    content += "ET";
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    std::vector<std::string> warnings;
    FixupOptions options;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    FixupContext context(doc, options);
    EXPECT_EQ(fix_content_stream_nesting(context), 6u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("graphics state nesting over 27 in stream ")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with(" was cut; the page may draw differently")) << warnings[0];
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    EXPECT_EQ(deepest(std::string(bytes.begin(), bytes.end())), 27);
}

// PDFBox Preflight refuses a stream with 28 saves open (in page content,
// a form or a pattern cell), though PDF/A-1 allows 28: a converted stream
// keeps at most 27, wherever it stands and however the steps reach it
// (moved into a form, cut inside text, cut across a page's streams). A
// page's streams nest as one: saves the first leaves open count in the
// second.
TEST(GraphicsNesting, AtMostTwentySevenStayOpen) {
    struct Row {
        const char* where;
        int depth;
        std::uint64_t count;  // what the steps report
    };
    const Row rows[] = {
        {"page", 27, 0}, {"page", 28, 1}, {"page", 29, 1},        {"form", 28, 1},  {"form", 29, 1},  {"cell", 28, 1},
        {"cell", 29, 1}, {"text", 28, 2}, {"two streams", 28, 2}, {"split", 28, 1}, {"split", 29, 1},
    };
    const auto nest = [](int depth, const std::string& body) {
        std::string out;
        for (int i = 0; i < depth; ++i) out += "q 1 0 0 1 1 1 cm ";
        out += body;
        for (int i = 0; i < depth; ++i) out += " Q";
        return out;
    };
    for (const Row& row : rows) {
        const std::string where = row.where;
        std::string page = "/Fm0 Do /Pattern cs /P0 scn 0 0 50 50 re f";
        std::string form = "0 0 m 10 10 l S";
        std::string cell = "0 0 2 2 re f";
        std::string second = "0 0 m 5 5 l S";
        if (where == "page") page = nest(row.depth, page);
        if (where == "form") form = nest(row.depth, form);
        if (where == "cell") cell = nest(row.depth, cell);
        if (where == "text") {
            std::string saves;
            for (int i = 0; i < row.depth; ++i) saves += "q ";
            for (int i = 0; i < row.depth; ++i) saves += "Q ";
            page = "BT " + saves + "ET " + page;
        }
        if (where == "two streams") {
            // Every save opened in the first stream and closed in the
            // second: none of them can move into a form.
            page.clear();
            for (int i = 0; i < row.depth; ++i) page += "q ";
            for (int i = 0; i < row.depth; ++i) second += " Q";
        }
        if (where == "split") {
            // Fourteen saves left open by the first stream, the rest opened
            // and all closed in the second: no save deeper than 27 crosses
            // the boundary.
            page.clear();
            for (int i = 0; i < 14; ++i) page += "q ";
            second = nest(row.depth - 14, second);
            for (int i = 0; i < 14; ++i) second += " Q";
        }
        folivane_test::PdfBuilder b;
        b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.set(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 7 0 R] /Resources << /XObject "
              "<< /Fm0 5 0 R >> /Pattern << /P0 6 0 R >> >> >>");
        b.set_stream(4, "", page);
        b.set_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << >>", form);
        b.set_stream(6, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >>",
                     cell);
        b.set_stream(7, "", second);
        b.trailer("/Root 1 0 R");
        auto doc = manip_test::load(b.build());
        FixupOptions options;
        options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
        options.warn = [](std::string) {};
        FixupContext context(doc, options);
        // In the pass's order.
        std::uint64_t count = fix_page_content_stream_nesting(context);
        count += fix_content_stream_nesting(context);
        EXPECT_EQ(count, row.count) << where << " " << row.depth;
        // Every stream on its own, and the page's two as one sequence.
        std::string joined;
        for (const auto& [id, object] : doc.objects)
            if (const auto* stream = object.if_stream()) {
                const auto bytes = doc.decode_stream(*stream, std::nullopt, true);
                ASSERT_TRUE(bytes.has_value());
                const std::string text(bytes->begin(), bytes->end());
                EXPECT_LE(deepest(text), 27) << where << " " << row.depth << ", stream " << id.number << ": " << text;
                if (id.number == 4 || id.number == 7) joined += text + "\n";
            }
        EXPECT_LE(deepest(joined), 27) << where << " " << row.depth << ": " << joined;
    }
}

// A Type 3 glyph nested 32 deep: with resources of its own the font takes
// the form, and the page draws the same; without them the glyph reads its
// page's resources, where no form could be found, so the saves are cut, said.
TEST(GraphicsNesting, Type3GlyphRunsMoveIntoFormsOfTheirFont) {
    std::string glyph = "1000 0 0 0 1000 1000 d1\n";
    for (int i = 0; i < 32; ++i)
        glyph += fmt::format("q 0.95 0 0 0.95 {} {} cm 0 0 1000 1000 re {}\n", 10, 10, i % 2 ? "S" : "f");
    for (int i = 0; i < 32; ++i) glyph += "Q\n";
    for (const bool own_resources : {true, false}) {
        folivane_test::PdfBuilder b;
        b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.set(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 120] /Contents 4 0 R /Resources << /Font << /T3 5 0 R "
              ">> >> >>");
        b.set_stream(4, "", "BT /T3 100 Tf 10 10 Td (a) Tj ET");
        b.set(5, std::string("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
                             "0] /CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                             "/LastChar 97 /Widths [1000]") +
                     (own_resources ? " /Resources << >>" : "") + " >>");
        b.set_stream(6, "", glyph);
        b.trailer("/Root 1 0 R");
        const std::string file = b.build();
        auto doc = manip_test::load(file);
        std::vector<std::string> warnings;
        FixupOptions options;
        options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
        FixupContext context(doc, options);
        EXPECT_GT(fix_content_stream_nesting(context), 0u) << own_resources;
        const auto* stream = doc.objects.find(ObjectId{6, 0})->second.if_stream();
        ASSERT_NE(stream, nullptr);
        const auto bytes = doc.decode_stream(*stream, std::nullopt, true);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_LE(deepest(std::string(bytes->begin(), bytes->end())), 28) << own_resources;
        if (!own_resources) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_TRUE(warnings[0].ends_with(" was cut; the page may draw differently")) << warnings[0];
            continue;
        }
        EXPECT_TRUE(warnings.empty());
        const auto* font = doc.objects.find(ObjectId{5, 0})->second.if_dict();
        const auto* resources = font->find("Resources")->if_dict();
        ASSERT_NE(resources, nullptr);
        const auto* forms = resources->find("XObject") ? resources->find("XObject")->if_dict() : nullptr;
        ASSERT_NE(forms, nullptr);
        EXPECT_NE(forms->find("FxNest1"), nullptr);
        if (!manip_test::have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
        manip_test::TempDir dir("nesting-type3");
        manip_test::write_file(dir.file("in.pdf"), file);
        manip_test::save_and_check(doc, dir.file("out.pdf"));
        ASSERT_TRUE(render_in_and_out(dir));
        const std::string before = manip_test::read_file(dir.file("in.ppm"));
        ASSERT_GT(std::count(before.begin() + 16, before.end(), '\0'), 0) << "the glyph draws nothing";
        EXPECT_TRUE(before == manip_test::read_file(dir.file("out.ppm")))
            << "the glyph draws other pixels after the nesting repair";
    }
}

// Bytes that look like what the token steps repair but are image data,
// shown text or a resource name: the whole pass leaves every one of them as
// it was, and the page reads and draws the same.
TEST(ContentSteps, ImageDataTextAndNamesAreLeftAlone) {
    const std::string image = "NaN Qq /Bad ri 12345678901 <";  // 28 bytes, one row of gray
    const std::string content = "q 180 0 0 20 10 70 cm BI /W 28 /H 1 /BPC 8 /CS /G ID " + image +
                                " EI Q BT /F12345678901 12 Tf 10 40 Td (NaN) Tj 0 -14 Td (/Foo ri) Tj ET";
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << "
          "/F12345678901 5 0 R >> >> >>");
    b.set_stream(4, "", content);
    b.set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    auto doc = manip_test::load(file);
    FixupOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
    (void)run_fixups(doc, options);
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    // The hidden-EI step writes the image's data in hexadecimal: the same
    // bytes, and every byte around the image as it was.
    std::string want = content;
    std::string hex;
    for (const char c : image) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    want.replace(want.find(" ID "), image.size() + 7, " /F /AHx\nID " + hex + ">\nEI");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want + "\n");
    if (!manip_test::have_tool("pdftoppm") || !manip_test::have_tool("pdftotext"))
        GTEST_SKIP() << "pdftoppm or pdftotext missing";
    manip_test::TempDir dir("untouched");
    manip_test::write_file(dir.file("in.pdf"), file);
    manip_test::save_and_check(doc, dir.file("out.pdf"));
    ASSERT_TRUE(render_in_and_out(dir));
    EXPECT_TRUE(manip_test::read_file(dir.file("in.ppm")) == manip_test::read_file(dir.file("out.ppm")));
    const auto text = [&](const char* name) {
        return manip_test::run_tool("pdftotext " + manip_test::quoted(dir.file(name)) + " -").output;
    };
    EXPECT_EQ(text("in.pdf"), text("out.pdf"));
    EXPECT_NE(text("out.pdf").find("/Foo ri"), std::string::npos);
}

TEST(ContentTokens, Table) {
    const Case cases[] = {
        {"2147483648 0 m", "2147483647 0 m", 1},
        {"-2147483649 0 m -2147483648 0 l", "-2147483647 0 m -2147483648 0 l", 1},
        {"12345678901234567890 w -12345678901234567890 w", "2147483647 w -2147483647 w", 2},
        {"40000.5 -1e6 1e-40 0.0 1e3 cm", "32767 -32767 0 0.0 1e3 cm", 3},
        // A kerning step of a TJ array beyond the limit becomes steps within
        // it that move the next glyph as far.
        {"[(s) -32947.5 (4) 70000.25 (x)] TJ [1 40000.5] 0 d",
         "[(s) -32767 -180.5 (4) 32767 32767 4466.25 (x)] TJ [1 32767] 0 d", 3},
        {"<48 65 6C z 6C 6F> Tj <<>> BDC", "<48 65 6C  6C 6F> Tj <<>> BDC", 1},
        // A translation beyond the limit becomes translations within it,
        // then the matrix: the same transformation.
        {"2.5 0 0 2.5 120.5 -37101.75 cm 0 0 m",
         "1 0 0 1 120.5 -32767 cm 1 0 0 1 0 -4334.75 cm 2.5 0 0 2.5 0 0 cm 0 0 m", 1},
        {"(12345678901) Tj % 12345678901\n/F12345678901 1 Tf", "(12345678901) Tj % 12345678901\n/F12345678901 1 Tf", 0},
        {"0 0 m12345678901 1 w", "0 0 m12345678901 1 w", 0},
        // Eight bytes of gray data, known from the dictionary: copied as they are.
        {"BI /W 4 /H 2 /BPC 8 /CS /G ID 9999<99Q EI 99999999999 w",
         "BI /W 4 /H 2 /BPC 8 /CS /G ID 9999<99Q EI 2147483647 w", 1},
        {"BI /W 4 /H 1 /F /AHx ID 99999999999> EI Q", "BI /W 4 /H 1 /F /AHx ID 99999999999> EI Q", 0},
        // Data that run past the size the dictionary gives: the image ends
        // at its EI, as the content reader takes it, and its "<zz" is data.
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID ab<zz 99999999999\nEI Q",
         "BI /W 2 /H 1 /BPC 8 /CS /G ID ab<zz 99999999999\nEI Q", 0},
        // "ID" ended by a delimiter or a tab opens data as the reader reads
        // them: numbers there are pixels, not operands to mend.
        {"BI /W 12 /H 1 /BPC 8 /CS /G ID[99999999999 EI 99999999999 w",
         "BI /W 12 /H 1 /BPC 8 /CS /G ID[99999999999 EI 2147483647 w", 1},
        {"BI /W 11 /H 1 /BPC 8 /CS /G ID\t99999999999 EI 99999999999 w",
         "BI /W 11 /H 1 /BPC 8 /CS /G ID\t99999999999 EI 2147483647 w", 1},
    };
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after_step(fix_content_stream_tokens, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
    EXPECT_EQ(inline_image_data_length("BI /W 10 /H 3 /CS /RGB /BPC 8 "), 90u);
    EXPECT_EQ(inline_image_data_length("BI /W 10 /H 3 /IM true "), 6u);
    EXPECT_EQ(inline_image_data_length("BI /W 10 /H 3 /CS /Indexed /BPC 8 "), 0u);
    EXPECT_EQ(inline_image_data_length("BI /Width 10 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 1 "), 15u);
    // PDF/A-2 takes reals up to 3.403e38.
    std::uint64_t count = 0;
    EXPECT_EQ(after_step(fix_content_stream_tokens, "40000.5 0 m", count, pdf_manip::pdfa::PdfATarget::Pdfa2b),
              "40000.5 0 m");
    EXPECT_EQ(count, 0u);
    // Beyond it, the largest float, in digits: PDF numbers have no exponent.
    EXPECT_EQ(after_step(fix_content_stream_tokens, "1e39 0 m -4.0e38 w", count, pdf_manip::pdfa::PdfATarget::Pdfa2b),
              "340282346638528859811704183484516925440 0 m -340282346638528859811704183484516925440 w");
    EXPECT_EQ(count, 2u);
}

}  // namespace fixups_content_steps_test
