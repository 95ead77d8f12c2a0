#include "pdf_manip/text_edit.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cmath>
#include <regex>
#include <span>
#include <sstream>

#include "folivane_objkit/writer.hpp"
#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_run.hpp"

namespace {

namespace te = pdf_manip::text_edit;
using manip_test::load;
using manip_test::PdfBuilder;
using manip_test::quoted;
using manip_test::run_tool;
using manip_test::TempDir;

constexpr const char* HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
constexpr const char* TIMES = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";

// A document whose pages show the given contents with the given /Font
// entries ("/F1 <<...>>"); `extra` adds objects first, numbered from 3
// (the fonts may refer to them), and `resources_extra` more resource keys.
struct Doc {
    std::vector<std::string> contents;
    std::string fonts = fmt::format("/F1 {}", HELVETICA);
    std::vector<std::string> extra;
    std::string resources_extra;
    bool share_first_content = false;  // every page draws the first stream
    bool no_contents = false;

    std::string build() const {
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        for (const auto& e : extra) b.add(e);
        std::string kids;
        std::uint32_t first_stream = 0;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            std::uint32_t c = first_stream;
            if (i == 0 || !share_first_content) c = b.add_stream("", contents[i]);
            if (i == 0) first_stream = c;
            const std::string contents_entry = no_contents ? "" : "/Contents " + PdfBuilder::ref(c);
            const auto p = b.add(fmt::format(
                "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] {} /Resources << /Font << {} >> {} >> >>",
                PdfBuilder::ref(pages), contents_entry, fonts, resources_extra));
            kids += PdfBuilder::ref(p) + " ";
        }
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
        b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        return b.build();
    }
};

std::vector<std::uint8_t> bytes_of(te::Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return out;
}

std::vector<pdf_manip::text_run::TextRun> runs_of(const te::Document& doc, std::uint32_t page = 1) {
    auto fonts = pdf_manip::text_run::FontMap::from_page(doc, page);
    auto editor = pdf_manip::content_editor::editor_for_page(doc, page);
    EXPECT_TRUE(fonts && editor);
    if (!fonts || !editor) return {};
    return pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
}

std::string content_of(const te::Document& doc, std::uint32_t page = 1) {
    auto editor = pdf_manip::content_editor::editor_for_page(doc, page);
    auto bytes = editor->encode();
    return std::string(bytes->begin(), bytes->end());
}

// The glyphs mutool draws on a page: (character, x, y).
struct TracedGlyph {
    std::string text;
    double x = 0;
    double y = 0;
};
std::vector<TracedGlyph> traced(const std::filesystem::path& pdf, int page = 1) {
    const auto r = run_tool(fmt::format("mutool trace {} {}", quoted(pdf), page));
    std::vector<TracedGlyph> out;
    const std::regex g(R"re(<g unicode="([^"]*)" glyph="[^"]*" x="([^"]+)" y="([^"]+)")re");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), g); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
    return out;
}

std::string normalised(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The page's lines as pdftotext -layout reads them, white space runs as one
// space, empty lines left out.
std::vector<std::string> layout_lines(const std::filesystem::path& pdf) {
    std::vector<std::string> lines;
    std::istringstream in(run_tool(fmt::format("pdftotext -layout {} -", quoted(pdf))).output);
    for (std::string line; std::getline(in, line);)
        if (!normalised(line).empty() && line != "\f") lines.push_back(normalised(line));
    return lines;
}

te::Outcome replace(te::Document& doc, std::string_view original, std::string_view replacement,
                    std::optional<te::Anchor> anchor = std::nullopt, std::uint32_t page = 1) {
    auto r = te::replace_text(doc, page, original, replacement, anchor);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? *r : te::Outcome{};
}

// Checks one replacement with the peers: pdftotext reads the new text and
// not the old, the new glyphs start where the old ones did and every glyph
// outside the edited ones keeps its place (mutool trace), qpdf is content.
void check_with_peers(const std::string& pdf, std::string_view original, std::string_view replacement,
                      std::string_view expected_text) {
    TempDir dir("text-edit");
    auto doc = load(pdf);
    const auto before_path = dir.path() / "before.pdf";
    manip_test::write_file(before_path, pdf);
    const auto outcome = replace(doc, original, replacement);
    ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << ": " << outcome.detail.value_or("");
    const auto after_path = dir.path() / "after.pdf";
    manip_test::save_and_check(doc, after_path);
    if (manip_test::have_tool("pdftotext")) {
        EXPECT_EQ(normalised(manip_test::pdftotext_page(after_path, 1)), expected_text);
    }
    if (manip_test::have_tool("pdftoppm")) {
        // Renders at 100 dpi are the same outside the old words' boxes.
        const auto bbox = run_tool(fmt::format("pdftotext -bbox {} -", quoted(before_path))).output;
        const std::regex word(
            R"re(<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>)re");
        std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
        std::istringstream words{std::string(original)};
        for (std::string w; words >> w;) {
            for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it) {
                if ((*it)[5] != w) continue;
                box = {std::min(box[0], std::stod((*it)[1])), std::min(box[1], std::stod((*it)[2])),
                       std::max(box[2], std::stod((*it)[3])), std::max(box[3], std::stod((*it)[4]))};
                break;
            }
        }
        ASSERT_LT(box[0], box[2]);
        for (const char* name : {"before", "after"})
            run_tool(fmt::format("pdftoppm -r 100 -gray -singlefile {} {}",
                                 quoted(dir.path() / (std::string(name) + ".pdf")), quoted(dir.path() / name)));
        const std::string a = manip_test::read_file(dir.path() / "before.pgm");
        const std::string b = manip_test::read_file(dir.path() / "after.pgm");
        ASSERT_EQ(a.size(), b.size());
        // "P5\n850 1100\n255\n" and then the rows.
        const std::size_t width = 850, height = 1100, header = a.size() - width * height;
        const double s = 100.0 / 72.0;
        std::size_t outside = 0;
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t i = header + y * width + x;
                if (a[i] == b[i]) continue;
                const bool inside =
                    x + 3 >= box[0] * s && x <= box[2] * s + 3 && y + 3 >= box[1] * s && y <= box[3] * s + 3;
                outside += !inside;
            }
        }
        EXPECT_EQ(outside, 0u);
    }
    if (!manip_test::have_tool("mutool")) return;
    const auto before = traced(before_path);
    const auto after = traced(after_path);
    std::string old_text;
    for (const auto& g : before) old_text += g.text;
    const std::string wanted = std::regex_replace(std::string(original), std::regex(" "), "");
    const std::size_t start = std::regex_replace(old_text, std::regex(" "), "").find(wanted);
    ASSERT_NE(start, std::string::npos);
    // The same glyph count before the edited ones: the first new glyph is at
    // the same index as the first old one.
    std::size_t first = 0;
    for (std::size_t seen = 0; first < before.size(); ++first) {
        if (before[first].text == " ") continue;
        if (seen++ == start) break;
    }
    ASSERT_LT(first, after.size());
    EXPECT_NEAR(after[first].x, before[first].x, 0.01);
    EXPECT_NEAR(after[first].y, before[first].y, 0.01);
    // The glyphs after the edited ones, counted from the end.
    // Characters, not bytes: each glyph of mutool's trace is one character.
    const auto glyph_count = [](std::string_view text) {
        return static_cast<std::size_t>(
            std::ranges::count_if(text, [](char c) { return c != ' ' && (c & 0xC0) != 0x80; }));
    };
    const std::size_t old_count = glyph_count(original);
    const std::size_t new_count = glyph_count(replacement);
    std::size_t old_end = first;
    for (std::size_t n = 0; old_end < before.size() && n < old_count; ++old_end)
        if (before[old_end].text != " ") ++n;
    std::size_t new_end = first;
    for (std::size_t n = 0; new_end < after.size() && n < new_count; ++new_end)
        if (after[new_end].text != " ") ++n;
    ASSERT_EQ(before.size() - old_end, after.size() - new_end);
    for (std::size_t i = 0; old_end + i < before.size(); ++i) {
        if (before[old_end + i].text == " ") continue;
        EXPECT_EQ(after[new_end + i].text, before[old_end + i].text);
        EXPECT_NEAR(after[new_end + i].x, before[old_end + i].x, 0.01) << i;
        EXPECT_NEAR(after[new_end + i].y, before[old_end + i].y, 0.01) << i;
    }
}

}  // namespace

// Two fixtures: a standard font with a word inside one Tj followed by more
// text in the same line, and a TJ line whose word gaps are moves and whose
// word is split over two operations (as TeX and LibreOffice write them).
TEST(TextEdit, PeersSeeTheNewTextInPlace) {
    Doc plain;
    plain.contents = {"BT /F1 12 Tf 72 700 Td (Hello world and more) Tj ( next) Tj ET"};
    check_with_peers(plain.build(), "world", "there", "Hello there and more next");

    Doc split;
    split.fonts = std::string("/F1 ") + TIMES;
    split.contents = {"BT /F1 11 Tf 1 0 0 1 90 640 Tm [(The)-333(qu)] TJ [(ick)-333(brown)-333(fox)] TJ ET"};
    check_with_peers(split.build(), "quick", "slow", "The slow brown fox");

    // A line ended and opened again in a new text object where the pen
    // stopped is one line, as the span list reads it.
    Doc reopened;
    reopened.contents = {"BT /F1 12 Tf 72 700 Td (The two ) Tj ET BT /F1 12 Tf 118.02 700 Td (types of) Tj ET"};
    check_with_peers(reopened.build(), "two types", "six types", "The six types of");

    // Opened again a little ahead of the pen (0.6 pt, as LibreOffice does
    // after a parenthesis): still one line.
    Doc ahead;
    ahead.contents = {"BT /F1 10 Tf 72 700 Td (repositories \\() Tj ET BT /F1 10 Tf 130.39 700 Td (binfilter) Tj ET"};
    check_with_peers(ahead.build(), "repositories (binfilter", "repositories (filters", "repositories (filters");

    // A fraction's numerator raised in a smaller size, each part in a text
    // object of its own (Docling's AMT handbook): the numerator and the rest
    // are one line, as the span list reads "1/4 inch, the". Found as one
    // match of two sizes (the application then edits the changed words in
    // its box); the line before the numerator stays apart, as in the list.
    Doc fraction;
    fraction.contents = {
        "BT /F1 10 Tf 72 700 Td (up to ) Tj ET BT /F1 6 Tf 97.02 703.2 Td (1) Tj ET "
        "BT /F1 10 Tf 100.356 700 Td (/4 inch, the) Tj ET"};
    for (const auto& [original, reason] :
         {std::pair{"1/4 inch, the", te::MIXED_STYLE_SPAN}, std::pair{"to 1/4 inch", te::TEXT_NOT_FOUND}}) {
        auto doc = load(fraction.build());
        const auto outcome = te::replace_text(doc, 1, original, "x", std::nullopt);
        ASSERT_TRUE(outcome.has_value()) << original;
        EXPECT_FALSE(outcome->replaced) << original;
        EXPECT_EQ(outcome->reason, std::string(reason)) << original;
    }
}

// A turned line set glyph by glyph, each placed by its own Tm, as office
// programs write chart labels: one line to the matcher, as to the span list,
// measured along it; the new text is drawn from the first glyph's place.
TEST(TextEdit, ATurnedLineSetGlyphByGlyphIsOneLine) {
    Doc turned;
    turned.contents = {
        "BT /F1 12 Tf 0.5 0.866 -0.866 0.5 300 100 Tm (F) Tj 0.5 0.866 -0.866 0.5 303.666 106.35 Tm (e) Tj "
        "0.5 0.866 -0.866 0.5 307.002 112.128 Tm (b) Tj ET"};
    auto doc = load(turned.build());
    ASSERT_TRUE(replace(doc, "Feb", "Fed").replaced) << content_of(doc);
    std::string text;
    for (const auto& run : runs_of(doc)) text += run.text;
    EXPECT_EQ(text, "Fed") << content_of(doc);
    if (!manip_test::have_tool("mutool")) return;
    // mutool draws the new glyphs where the old ones stood, along the line.
    TempDir dir("text-edit-turned");
    const auto after = dir.path() / "after.pdf";
    manip_test::save_and_check(doc, after);
    const auto glyphs = traced(after);
    const std::vector<TracedGlyph> expected = {{"F", 300, 100}, {"e", 303.666, 106.35}, {"d", 307.002, 112.128}};
    ASSERT_EQ(glyphs.size(), expected.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(glyphs[i].text, expected[i].text);
        EXPECT_NEAR(glyphs[i].x, expected[i].x, 0.01) << glyphs[i].text;
        EXPECT_NEAR(glyphs[i].y, expected[i].y, 0.01) << glyphs[i].text;
    }
}

TEST(TextEdit, KeepsTheTextStateAndUsesOnlyTextOperators) {
    Doc d;
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello world) Tj (!) Tj ET"};
    auto doc = load(d.build());
    const auto before = runs_of(doc);
    ASSERT_TRUE(replace(doc, "world", "Welt").replaced);
    const auto after = runs_of(doc);
    ASSERT_EQ(after.back().text, "!");
    EXPECT_NEAR(after.back().x, before.back().x, 1e-6);
    const std::string content = content_of(doc);
    const auto bt = content.find("BT");
    const auto et = content.find("ET");
    EXPECT_EQ(content.find(" q", bt), std::string::npos) << content;
    EXPECT_EQ(content.find("Q\n", bt), std::string::npos) << content;
    EXPECT_LT(content.find("<57656C74>"), et) << content;
}

TEST(TextEdit, FitsByScalingUpToTheLimit) {
    struct Case {
        const char* replacement;
        const char* fit;  // null: refused as too long
    };
    // In Helvetica "world" is 2.389 em wide, "word" 1.833, "World" 2.611
    // (9 % more) and "worlds!" 3.167 (33 % more).
    const Case cases[] = {{"word", "none"}, {"World", "horizontal-scale"}, {"worlds!", nullptr}};
    for (const auto& c : cases) {
        Doc d;
        d.contents = {"BT /F1 12 Tf 72 700 Td (Hello world) Tj (!) Tj ET"};
        auto doc = load(d.build());
        const auto before_bytes = bytes_of(doc);
        const auto before = runs_of(doc);
        const auto outcome = replace(doc, "world", c.replacement);
        if (!c.fit) {
            EXPECT_FALSE(outcome.replaced) << c.replacement;
            EXPECT_EQ(outcome.reason, std::string(te::REPLACEMENT_TOO_LONG));
            EXPECT_NE(outcome.detail.value_or("").find("pt wider"), std::string::npos);
            EXPECT_EQ(bytes_of(doc), before_bytes);
            continue;
        }
        ASSERT_TRUE(outcome.replaced) << c.replacement << " " << outcome.detail.value_or("");
        EXPECT_EQ(outcome.fit_applied, std::string(c.fit)) << c.replacement;
        const auto after = runs_of(doc);
        EXPECT_NEAR(after.back().x, before.back().x, 1e-4) << c.replacement;
        const std::string content = content_of(doc);
        if (std::string(c.fit) == "horizontal-scale") {
            // Squeezed, then the scaling in force before is restored.
            EXPECT_TRUE(std::regex_search(content, std::regex(R"(9\d\.\d+ Tz\n.*TJ\n100 Tz)"))) << content;
        } else {
            EXPECT_EQ(content.find("Tz"), std::string::npos) << content;
        }
    }
}

// Every refusal the library gives, each from a fixture, each leaving the
// document as it was.
TEST(TextEdit, RefusalsLeaveTheDocumentUnchanged) {
    const std::string type3 =
        "/T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 3 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
        "/Widths [500] >>";
    const std::string broken_program =
        "/F1 << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Broken /FirstChar 32 /LastChar 126 /Widths [" +
        [] {
            std::string w;
            for (int i = 32; i <= 126; ++i) w += "500 ";
            return w;
        }() +
        "] /Encoding /WinAnsiEncoding /FontDescriptor 3 0 R >>";
    struct Case {
        const char* name;
        Doc doc;
        std::string original;
        std::string replacement;
        std::optional<te::Anchor> anchor;
        std::uint32_t page;
        std::string_view reason;
        std::string detail_names = {};  // a text the detail must hold
    };
    const auto one = [](std::string content) {
        Doc d;
        d.contents = {std::move(content)};
        return d;
    };
    std::vector<Case> cases;
    cases.push_back({"too long", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), "Hello", "Hello there, world",
                     std::nullopt, 1, te::REPLACEMENT_TOO_LONG});
    cases.push_back(
        {"absent", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), "Goodbye", "Bye", std::nullopt, 1, te::TEXT_NOT_FOUND});
    cases.push_back({"anchor elsewhere", one("BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (Hello) Tj ET"), "Hello",
                     "Howdy", te::Anchor{300, 300, 40, 12}, 1, te::TEXT_NOT_FOUND});
    {
        Doc d;
        d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"};
        d.no_contents = true;
        cases.push_back({"no content", d, "Hello", "Howdy", std::nullopt, 1, te::NO_CONTENT_STREAM});
    }
    cases.push_back({"empty original", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), " ", "x", std::nullopt, 1,
                     te::EMPTY_ORIGINAL_TEXT});
    cases.push_back(
        {"page", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), "Hello", "Howdy", std::nullopt, 2, te::PAGE_NOT_FOUND});
    // Not even the embedded Liberation substitute draws CJK.
    cases.push_back({"kanji", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), "Hello", "\xE6\xBC\xA2", std::nullopt, 1,
                     te::ENCODING_NOT_SUPPORTED});
    {
        Doc d;
        d.fonts = type3;
        d.extra = {"<< /Length 0 >>"};
        d.contents = {"BT /T3 12 Tf 72 700 Td (aa) Tj ET"};
        // PdfBuilder writes "<< /Length 0 >>" as a dictionary: a content-less
        // glyph procedure is enough, nothing renders it here. Not even a
        // substitute draws CJK, and the font without a /BaseFont is named
        // by its resource.
        cases.push_back({"type 3", d, "aa", "\xE6\xBC\xA2", std::nullopt, 1, te::ENCODING_NOT_SUPPORTED, "/T3"});
    }
    {
        Doc d;
        d.fonts = broken_program;
        // A FontFile2 of bytes that are no font program.
        d.extra = {"<< /Type /FontDescriptor /FontName /ABCDEF+Broken /Flags 32 /FontFile2 4 0 R >>",
                   "<< /Length 3 >>\nstream\nxyz\nendstream"};
        d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"};
        cases.push_back({"unreadable program", d, "Hello", "\xCE\xA9", std::nullopt, 1, te::GLYPH_RISK_DETECTED});
    }
    cases.push_back({"actual text", one("/Span << /ActualText (Hi) >> BDC BT /F1 12 Tf 72 700 Td (Hello) Tj ET EMC"),
                     "Hello", "Howdy", std::nullopt, 1, te::TAGGED_TEXT_CONFLICT});
    {
        Doc d;
        d.contents = {"q /X1 Do Q"};  // built by hand below
        cases.push_back({"form xobject", d, "Hello", "Howdy", std::nullopt, 1, te::UNSUPPORTED_CONTAINER});
        // The page shows the word too, but the form draws it where it was
        // picked: the answer says where it is drawn, not "not found".
        d.contents = {"BT /F1 12 Tf 300 100 Td (Hello) Tj ET q /X1 Do Q"};
        cases.push_back({"form xobject at the picked place", d, "Hello", "Howdy", te::Anchor{72, 700, 30, 12}, 1,
                         te::UNSUPPORTED_CONTAINER});
    }
    {
        Doc d;
        d.fonts = std::string("/F1 ") + HELVETICA + " /F2 " + TIMES;
        d.contents = {"BT /F1 12 Tf 72 700 Td (Hello ) Tj /F2 12 Tf (world) Tj ET"};
        cases.push_back({"two fonts", d, "Hello world", "Hi", std::nullopt, 1, te::MIXED_STYLE_SPAN});
    }
    cases.push_back({"unreadable content", one("BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n<< /A"), "Hello", "Howdy",
                     std::nullopt, 1, te::INTERNAL_ERROR});

    for (auto& c : cases) {
        std::string pdf = c.doc.build();
        if (std::string_view(c.name).starts_with("form xobject")) {
            // The form XObject, written by hand: PdfBuilder's extra objects
            // are plain bodies.
            PdfBuilder b;
            const auto catalog = b.reserve();
            const auto pages = b.reserve();
            const auto form = b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                                       "/Resources << /Font << /F1 {} >> >>",
                                                       HELVETICA),
                                           "BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
            const auto content = b.add_stream("", c.doc.contents.front());
            const auto page =
                b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} "
                                  "/Resources << /Font << /F1 {} >> /XObject << /X1 {} >> >> >>",
                                  PdfBuilder::ref(pages), PdfBuilder::ref(content), HELVETICA, PdfBuilder::ref(form)));
            b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
            b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
            b.trailer("/Root " + PdfBuilder::ref(catalog));
            pdf = b.build();
        }
        auto doc = load(pdf);
        const auto before = bytes_of(doc);
        auto r = te::replace_text(doc, c.page, c.original, c.replacement, c.anchor);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_FALSE(r->replaced) << c.name;
        EXPECT_EQ(r->reason.value_or(""), c.reason) << c.name << ": " << r->detail.value_or("");
        EXPECT_FALSE(r->detail.value_or("").empty()) << c.name;
        EXPECT_NE(r->detail.value_or("").find(c.detail_names), std::string::npos) << r->detail.value_or("");
        EXPECT_EQ(bytes_of(doc), before) << c.name;
    }
}

// Text in a Type 3 font: letters it draws keep the font; a word with a
// letter it lacks is set in the standard substitute, as for the other simple
// fonts, at the run's place, with the em the font has and standing as its
// glyphs stand; peers read the new word and draw the page the same outside
// it. The fonts: an em of one text unit (as TeX's bitmap fonts have), one
// drawn at size 1 with glyphs as large as the text around them, and one
// whose glyph space is flipped, shown in a flipped text space.
TEST(TextEdit, Type3TextTheFontLacksIsSetInASubstitute) {
    struct Case {
        const char* name;
        const char* matrix;
        int width;
        const char* glyph;    // the glyph procedure of a and b
        const char* show;     // the text object up to the first Tj
        const char* size;     // the substitute's Tf operands
        const char* scaling;  // a Tz the substitute is drawn with, or ""
    };
    const Case cases[] = {
        {"em of one unit", "[0.001 0 0 0.001 0 0]", 600, "600 0 0 0 400 600 d1 0 0 400 600 re f",
         "BT /T3 12 Tf 72 700 Td", "/FTE1 12 Tf", ""},
        {"drawn at size 1", "[0.012 0 0 0.012 0 0]", 600, "600 0 0 0 400 600 d1 0 0 400 600 re f",
         "BT /T3 1 Tf 72 700 Td", "/FTE1 14.4 Tf", ""},
        {"flipped glyph space", "[0.001 0 0 -0.001 0 0]", 600, "600 0 0 -600 400 0 d1 0 -600 400 600 re f",
         "BT /T3 12 Tf 1 0 0 -1 72 700 Tm", "/FTE1 -12 Tf", "-100 Tz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.fonts = fmt::format(
            "/T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix {} /CharProcs << /a 3 0 R /b 3 "
            "0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [{} "
            "{}] >>",
            c.matrix, c.width, c.width);
        d.extra = {fmt::format("<< /Length {} >>\nstream\n{}\nendstream", std::strlen(c.glyph), c.glyph)};
        d.contents = {std::string(c.show) + " (ab ) Tj (ba) Tj ( ab) Tj ET"};
        const std::string pdf = d.build();
        {
            auto doc = load(pdf);
            const auto kept = replace(doc, "ba", "ab");
            ASSERT_TRUE(kept.replaced) << kept.detail.value_or("");
            EXPECT_EQ(kept.font_substituted, false);
            EXPECT_EQ(kept.font_used, std::string("/T3"));
        }
        auto doc = load(pdf);
        const auto before = runs_of(doc);
        const auto outcome = replace(doc, "ba", "Zi");
        ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << ": " << outcome.detail.value_or("");
        EXPECT_EQ(outcome.font_substituted, true);
        EXPECT_EQ(outcome.font_used, std::string("Helvetica"));
        const std::string content = content_of(doc);
        EXPECT_NE(content.find(c.size), std::string::npos) << content;
        if (*c.scaling) {
            EXPECT_NE(content.find(c.scaling), std::string::npos) << content;
        }
        // The text after the word starts where it did.
        EXPECT_NEAR(runs_of(doc).back().x, before.back().x, 1e-4);
        // The font has no space, so pdftotext reads the words run together
        // but for the room the narrower word leaves.
        check_with_peers(pdf, "ba", "Zi", "abZi ab");
    }
}

// Text in a font resource the page does not define, which readers show in
// Helvetica: it is found where the span list shows it, and the new text is
// set in Helvetica, in a resource of its own.
TEST(TextEdit, TextInAnUndefinedFontIsFoundAndSetInHelvetica) {
    Doc d;
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj /F9 12 Tf 0 -20 Td (Lost font) Tj ET"};
    auto doc = load(d.build());
    const auto outcome = replace(doc, "Lost font", "Found");
    ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << ": " << outcome.detail.value_or("");
    EXPECT_EQ(outcome.font_substituted, true);
    EXPECT_EQ(outcome.font_used, std::string("Helvetica"));
    const std::string content = content_of(doc);
    EXPECT_NE(content.find("/FTE1 12 Tf"), std::string::npos) << content;
    EXPECT_NE(content.find("/F9 12 Tf"), std::string::npos) << content;
    const auto refused = replace(doc, "Found", "\xE6\xBC\xA2");
    EXPECT_EQ(refused.replaced, false);
}

TEST(TextEdit, UndrawableCharactersGetADiagnostic) {
    Doc d;
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"};
    auto doc = load(d.build());
    const auto outcome = replace(doc, "Hello", "\xE6\xBC\xA2");
    EXPECT_EQ(outcome.reason, std::string(te::ENCODING_NOT_SUPPORTED));
    ASSERT_EQ(outcome.diagnostics.size(), 1u);
    EXPECT_EQ(outcome.diagnostics[0].code, "unsupported-characters");
    EXPECT_NE(outcome.diagnostics[0].message.find("\xE6\xBC\xA2"), std::string::npos);
}

// Text beyond WinAnsi is drawn in an embedded subset of the Liberation face
// of the run's kind, in a resource of its own.
TEST(TextEdit, TextBeyondWinAnsiGetsAnEmbeddedLiberationSubset) {
    Doc d;
    d.fonts = "/F1 3 0 R";
    d.extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"};
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ( World) Tj ( again) Tj ET"};
    const std::string pdf = d.build();
    check_with_peers(pdf, "World", "\xCE\xA9", "Hello \xCE\xA9 again");
    auto doc = load(pdf);
    const auto outcome = replace(doc, "World", "\xCE\xA9");
    ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << outcome.detail.value_or("");
    EXPECT_TRUE(outcome.font_substituted);
    EXPECT_EQ(outcome.font_used, std::string("LiberationSerif-Bold"));
    TempDir dir("text-edit-embed");
    manip_test::save_and_check(doc, dir.path() / "out.pdf");
    if (manip_test::have_tool("pdffonts")) {
        const auto fonts = run_tool("pdffonts " + quoted(dir.path() / "out.pdf")).output;
        const auto at = fonts.find("+LiberationSerif-Bold");
        ASSERT_NE(at, std::string::npos) << fonts;
        const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
        EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
        EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
        EXPECT_NE(fonts.find("Times-Bold "), std::string::npos) << fonts;  // the other runs keep theirs
    }
}

TEST(TextEdit, AnchorPicksTheOccurrence) {
    Doc d;
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 12 Tf 72 600 Td (Hello) Tj ET"};
    auto doc = load(d.build());
    const auto outcome = replace(doc, "Hello", "Hallo", te::Anchor{72, 600, 29, 12});
    ASSERT_TRUE(outcome.replaced);
    EXPECT_EQ(outcome.occurrence_index, 1u);
    EXPECT_EQ(outcome.occurrence_count, 2u);
    const auto runs = runs_of(doc);
    std::vector<std::string> texts;
    for (const auto& r : runs)
        if (!r.text.empty()) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "Hallo"}));
}

// The run's font cannot draw a character: a standard face of its kind draws
// the new text from a font resource of its own; the shared font dictionary
// and the other text that uses it stay as they were.
TEST(TextEdit, SubstituteGoesIntoANewResource) {
    Doc d;
    d.fonts = "/F1 3 0 R";
    // Widths for H, e, l and o only, as a subset's producer writes them.
    std::string widths;
    for (int code = 72; code <= 111; ++code)
        widths += code == 72 ? "722 " : code == 101 ? "444 " : code == 108 ? "278 " : code == 111 ? "500 " : "0 ";
    d.extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /FirstChar 72 /LastChar 111 /Widths [" + widths +
               "] >>"};
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ( Hello) Tj ET"};
    auto doc = load(d.build());
    const auto font_before = **doc.get_object({3, 0});
    const auto outcome = replace(doc, "Hello", "Help");
    ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << outcome.detail.value_or("");
    EXPECT_EQ(outcome.font_substituted, true);
    EXPECT_EQ(outcome.font_used, std::string("Times-Bold"));
    EXPECT_EQ(**doc.get_object({3, 0}), font_before);
    const std::string content = content_of(doc);
    EXPECT_NE(content.find("/FTE1 12 Tf"), std::string::npos) << content;
    EXPECT_NE(content.find("/F1 12 Tf\n"), content.rfind("/F1 12 Tf\n")) << content;
    TempDir dir("text-edit-sub");
    manip_test::save_and_check(doc, dir.path() / "out.pdf");
    if (manip_test::have_tool("pdftotext")) {
        EXPECT_EQ(normalised(manip_test::pdftotext_page(dir.path() / "out.pdf", 1)), "Help Hello");
    }
    if (manip_test::have_tool("pdffonts")) {
        const auto fonts = run_tool("pdffonts " + quoted(dir.path() / "out.pdf")).output;
        EXPECT_NE(fonts.find("Times-Bold "), std::string::npos) << fonts;
    }
}

// A code the font's ToUnicode map leaves out gets an entry in a private copy
// of the map, so that extraction reads the new text.
TEST(TextEdit, NewCodesGetToUnicodeEntries) {
    Doc d;
    d.fonts = "/F1 3 0 R";
    // The map names only H, e, l and o; the encoding also knows "p".
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def 1 begincodespacerange <00> <FF> "
        "endcodespacerange 4 beginbfchar <48> <0048> <65> <0065> <6C> <006C> <6F> <006F> endbfchar endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    d.extra = {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                           "/ToUnicode 4 0 R >>"),
               fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap)};
    d.contents = {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"};
    auto doc = load(d.build());
    const auto shared = **doc.get_object({3, 0});
    const auto outcome = replace(doc, "Hello", "Help");
    ASSERT_TRUE(outcome.replaced) << outcome.detail.value_or("");
    EXPECT_EQ(outcome.font_substituted, false);
    EXPECT_EQ(outcome.font_used, std::string("Helvetica"));
    EXPECT_EQ(**doc.get_object({3, 0}), shared);
    TempDir dir("text-edit-tounicode");
    manip_test::save_and_check(doc, dir.path() / "out.pdf");
    if (manip_test::have_tool("pdftotext")) {
        EXPECT_EQ(normalised(manip_test::pdftotext_page(dir.path() / "out.pdf", 1)), "Help");
    }
}

TEST(TextEdit, ParagraphReflowsIntoItsLines) {
    // Justified lines: the word gaps are wide moves.
    Doc d;
    d.contents = {
        "BT /F1 12 Tf 72 700 Td [(The)-1200(first)-1200(line)-1200(of)-1200(it)] TJ 0 -14 Td "
        "[(and)-1200(the)-1200(second)-1200(one)] TJ 0 -14 Td [(the)-1200(very)-1200(end)] TJ ET"};
    const std::vector<te::Line> lines = {{"The first line of it", te::Anchor{72, 700, 150, 12}},
                                         {"and the second one", te::Anchor{72, 686, 150, 12}},
                                         {"the very end", te::Anchor{72, 672, 100, 12}}};
    {
        auto doc = load(d.build());
        const auto widths = [&] {
            std::vector<double> w;
            for (const auto& r : runs_of(doc)) w.push_back(r.width);
            return w;
        }();
        auto r = te::replace_paragraph(doc, 1, lines, "A new text that is longer than the old one was, in three lines");
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(r->replaced) << r->reason.value_or("") << ": " << r->detail.value_or("");
        TempDir dir("text-edit-paragraph");
        const auto out = dir.path() / "out.pdf";
        manip_test::save_and_check(doc, out);
        if (manip_test::have_tool("pdftotext")) {
            EXPECT_EQ(layout_lines(out), (std::vector<std::string>{"A new text that is longer",
                                                                   "than the old one was, in", "three lines"}));
            // Each line's words within its old width.
            const auto bbox = run_tool(fmt::format("pdftotext -bbox {} -", quoted(out))).output;
            const std::regex word(R"re(<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">)re");
            for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it) {
                const double x1 = std::stod((*it)[3]);
                const double y1 = std::stod((*it)[4]);
                const std::size_t line = static_cast<std::size_t>(std::lround((792 - y1 - 700 + 3) / -14.0));
                ASSERT_LT(line, widths.size());
                EXPECT_LE(x1, 72 + widths[line] + 0.01) << line;
            }
        }
    }
    {
        auto doc = load(d.build());
        const auto before = bytes_of(doc);
        auto r = te::replace_paragraph(
            doc, 1, lines, "A new text that is so much longer than the old one that it needs a fourth line to fit");
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->replaced);
        EXPECT_EQ(r->reason, std::string(te::REPLACEMENT_TOO_LONG));
        EXPECT_NE(r->detail.value_or("").find("does not fit into the paragraph's 3 lines."), std::string::npos);
        EXPECT_EQ(bytes_of(doc), before);
    }
    {
        // A paragraph of one line says so in the singular.
        auto doc = load(d.build());
        auto r = te::replace_paragraph(doc, 1, std::span(lines).first(1),
                                       "A new text that is so much longer than the old one that it cannot fit");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->reason, std::string(te::REPLACEMENT_TOO_LONG));
        EXPECT_NE(r->detail.value_or("").find("does not fit into the paragraph's 1 line."), std::string::npos)
            << r->detail.value_or("");
    }
}

// A paragraph edit changes the words it changes and nothing else: a word
// of a justified line (wide word gaps, set by the moves of one TJ each) is
// replaced where it stood, the other lines keep their operations, a word
// standing inside a longer one is told apart, and a change over a line's
// hyphenated end moves the new word onto the next line, whose rest is set
// again at the font's own gaps to make room.
TEST(TextEdit, ParagraphEditTouchesOnlyTheChangedWords) {
    Doc d;
    d.fonts = std::string("/F1 ") + TIMES;
    d.contents = {
        "BT /F1 10 Tf 72 700 Td [(This)-600(language)-600(de-)] TJ 0 -12 Td "
        "[(scribes)-600(other)-600(kinds)-600(the)-600(end)] TJ 0 -12 Td [(of)-600(objects)-600(here.)] TJ ET"};
    const std::vector<te::Line> lines = {{"This language de-", te::Anchor{72, 700, 80, 10}},
                                         {"scribes other kinds the end", te::Anchor{72, 688, 130, 10}},
                                         {"of objects here.", te::Anchor{72, 676, 70, 10}}};
    const std::string first_line = "[(This) -600(language) -600(de-)] TJ";
    const std::string last_line = "[(of) -600(objects) -600(here.)] TJ";
    struct Case {
        const char* replacement;
        std::vector<std::string> text;  // pdftotext -layout, line by line
        bool first_kept;
    } cases[] = {
        {"This language de- scribez other kinds the end of objects here.",
         {"This language de-", "scribez other kinds the end", "of objects here."},
         true},
        {"This language de- scribes other kinds a end of objects here.",
         {"This language de-", "scribes other kinds a end", "of objects here."},
         true},
        {"This language explains other kinds the end of objects here.",
         {"This language", "explains other kinds the end", "of objects here."},
         false},
    };
    for (const Case& c : cases) {
        auto doc = load(d.build());
        auto r = te::replace_paragraph(doc, 1, lines, c.replacement);
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(r->replaced) << c.replacement << ": " << r->reason.value_or("") << ": " << r->detail.value_or("");
        const std::string content = content_of(doc);
        EXPECT_EQ(content.find(first_line) != std::string::npos, c.first_kept) << content;
        EXPECT_NE(content.find(last_line), std::string::npos) << content;
        TempDir dir("text-edit-words");
        const auto out = dir.path() / "out.pdf";
        manip_test::save_and_check(doc, out);
        if (!manip_test::have_tool("pdftotext")) continue;
        EXPECT_EQ(layout_lines(out), c.text) << c.replacement;
    }
}

// A picked span the content shows in runs of two fonts (an italic word, a
// formula) is not one match: the word the user changed is replaced inside
// the span's box, the other runs left as they were.
TEST(TextEdit, AChangedWordOfAMixedSpanIsFoundInItsBox) {
    Doc d;
    d.fonts = fmt::format("/F1 {} /F2 {}", HELVETICA, TIMES);
    d.contents = {"BT /F1 12 Tf 72 700 Td (The ) Tj /F2 12 Tf (quick) Tj /F1 12 Tf ( brown fox) Tj ET"};
    auto doc = load(d.build());
    const te::Anchor anchor{72, 700, 120, 12};
    auto r = te::replace_text(doc, 1, "The quick brown fox", "The quick brown cat", anchor);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->replaced) << r->reason.value_or("") << ": " << r->detail.value_or("");
    EXPECT_NE(content_of(doc).find("(quick) Tj"), std::string::npos) << content_of(doc);
    // Without the box the whole span is what is looked for, as before.
    auto again = load(d.build());
    auto unplaced = te::replace_text(again, 1, "The quick brown fox", "The quick brown cat", std::nullopt);
    ASSERT_TRUE(unplaced.has_value());
    EXPECT_EQ(unplaced->reason, std::string(te::MIXED_STYLE_SPAN));
    TempDir dir("text-edit-mixed");
    const auto out = dir.path() / "out.pdf";
    manip_test::save_and_check(doc, out);
    if (manip_test::have_tool("pdftotext")) {
        EXPECT_EQ(normalised(manip_test::pdftotext_page(out, 1)), "The quick brown cat");
    }
}

// A content stream two pages draw: the edit of the first gets a stream of its
// own, and the second page renders exactly as before.
TEST(TextEdit, SharedContentStreamLeavesTheOtherPage) {
    Doc d;
    d.contents = {"BT /F1 24 Tf 72 700 Td (Shared words) Tj ET", ""};
    d.share_first_content = true;
    const std::string pdf = d.build();
    auto doc = load(pdf);
    ASSERT_TRUE(replace(doc, "words", "text").replaced);
    EXPECT_NE(content_of(doc, 2).find("Shared words"), std::string::npos);
    if (!manip_test::have_tool("pdftoppm")) return;
    TempDir dir("text-edit-shared");
    manip_test::write_file(dir.path() / "before.pdf", pdf);
    manip_test::save_and_check(doc, dir.path() / "after.pdf");
    for (const char* name : {"before", "after"})
        run_tool(fmt::format("pdftoppm -r 50 -gray -f 2 -l 2 -singlefile {} {}",
                             quoted(dir.path() / (std::string(name) + ".pdf")), quoted(dir.path() / name)));
    EXPECT_EQ(manip_test::read_file(dir.path() / "before.pgm"), manip_test::read_file(dir.path() / "after.pgm"));
    EXPECT_EQ(normalised(manip_test::pdftotext_page(dir.path() / "after.pdf", 1)), "Shared text");
}

// A composite font (Identity-H): the new text's codes come from the inverse
// of its ToUnicode map, two bytes each.
TEST(TextEdit, CompositeFontCodesHaveTheirOwnLength) {
    Doc d;
    d.fonts = "/F1 3 0 R";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def 1 begincodespacerange <0000> "
        "<FFFF> endcodespacerange 4 beginbfchar <0048> <0048> <0065> <0065> <006C> <006C> <006F> <006F> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    d.extra = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H /DescendantFonts [4 0 R] "
        "/ToUnicode 5 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 600 >>",
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap)};
    d.contents = {"BT /F1 12 Tf 72 700 Td <00480065006C006C006F> Tj ET"};
    auto doc = load(d.build());
    const auto outcome = replace(doc, "Hello", "olleH");
    ASSERT_TRUE(outcome.replaced) << outcome.reason.value_or("") << outcome.detail.value_or("");
    EXPECT_EQ(outcome.font_substituted, false);
    std::string texts;
    for (const auto& r : runs_of(doc)) texts += r.text;
    EXPECT_EQ(texts, "olleH");
    EXPECT_NE(content_of(doc).find("<006F006C006C00650048>"), std::string::npos) << content_of(doc);
}
