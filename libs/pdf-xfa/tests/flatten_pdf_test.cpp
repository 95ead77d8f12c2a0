// The flattener end to end: forms packed from hand-written XDP and from the
// generator, flattened, and the output read back by qpdf, poppler and mupdf
// as black boxes; the consent rule for scripts; the process-wide cache;
// encrypted and hostile input.
#include "pdf_xfa/flatten_pdf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "folivane_test/xfa_variants.hpp"
#include "pdf_xfa/flatten_cache.hpp"
#include "pdf_xfa/session.hpp"
#include "xfa_fixtures.hpp"

namespace flatten_pdf_test {

using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
using pdf_xfa::flatten::FlattenOptions;
using pdf_xfa::flatten::ScriptMode;

// Holds the pdf.js script and its installed modules; the source directory comes in as a macro from
// the build.
const std::string TURN_PEER_DIR = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";

// A view and not a copy: the string must outlive each use of the span. A temporary passed in a
// call lives until the end of that full statement, which is enough for a flatten that returns its
// own bytes.
std::span<const std::uint8_t> as_span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies by length, zero bytes included, so that a binary PDF can be searched with find and
// written to disk unchanged.
std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// True only if each named tool is there. The skip itself has to be written in the test, because
// GTEST_SKIP returns from the function it stands in.
bool have_peers(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!folivane_test::have_tool(t)) return false;
    return true;
}

// A dynamic form as readers meet it: the XDP in the /XFA stream and a
// "please wait" page.
std::string packed(const std::string& xdp) {
    // The placeholder text on the page lets a test tell a real layout from page content that was
    // merely passed through.
    folivane_test::XfaPdfOptions options;
    options.needs_rendering = true;
    options.page_content = "BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET";
    return folivane_test::xfa_pdf(xdp, options).bytes;
}

// Returns an empty vector after recording a failure, so a test that goes on to use the bytes
// should first assert that there are some.
std::vector<std::uint8_t> flatten_ok(const std::string& bytes, const FlattenOptions& options = {}) {
    auto flat = pdf_xfa::flatten::flatten_xfa_to_pdf(as_span(bytes), options);
    EXPECT_TRUE(flat) << (flat ? "" : flat.error().display());
    return flat ? std::move(*flat) : std::vector<std::uint8_t>{};
}

// Runs of white space as one space, so wrapped and laid-out text compare.
std::string squeeze(const std::string& text) {
    // A pending space is written only when another visible character follows, and is noted only
    // once something has been written. Both ends are thereby trimmed: " a \n b " becomes "a b".
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// pdftotext's text of each page.
std::vector<std::string> page_texts(const std::filesystem::path& pdf) {
    // The quotes keep a path with spaces in one piece, and the final dash sends the text to
    // standard output.
    const auto r = run_tool(fmt::format("pdftotext -layout '{}' -", pdf.string()), Stderr::Discard);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> pages;
    std::stringstream in(r.output);
    // pdftotext ends each page with a form feed, so reading up to that character gives one entry
    // per page, in order. The feed after the last page adds no empty entry, because getline then
    // finds nothing more to read.
    for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
    return pages;
}

// Coordinates are in points from the page's top-left corner with y growing downwards, which is
// also how the field boxes they are compared with are given. Pages count from 0.
struct Word {
    std::size_t page = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

std::vector<Word> bbox_words(const std::filesystem::path& pdf) {
    const auto r = run_tool(fmt::format("pdftotext -bbox '{}' -", pdf.string()), Stderr::Discard);
    EXPECT_EQ(r.status, 0);
    std::vector<Word> words;
    std::size_t page = 0;
    // The raw string needs its own delimiter because the pattern itself contains a closing
    // parenthesis followed by a quote. The text group takes the word as the tool's markup spells
    // it, with entities left undecoded, so only values free of such characters can be compared
    // with it.
    const std::regex word_re(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::stringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        // Counts up at each page element, before any of its words are read. The count is therefore
        // 1 within the first page, and the words are stored with one less.
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        if (std::regex_search(line, m, word_re))
            words.push_back(Word{page - 1, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// The checks every flattened file passes: qpdf finds nothing wrong, no XFA
// is left, poppler no longer sees a form, the fonts are embedded subsets
// with a ToUnicode map, and both renderers draw every page without a word
// on standard error.
void expect_static_pdf(const std::filesystem::path& out, std::size_t pages) {
    // qpdf can report a damaged but readable file as a warning, so the output is searched as well
    // as the exit status.
    const auto check = run_tool(fmt::format("qpdf --check '{}'", out.string()), Stderr::Merge);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    // qpdf writes out the objects in readable form, including those packed in compressed object
    // streams, where a search of the raw bytes would not see a leftover key.
    const auto json = run_tool(fmt::format("qpdf --json '{}'", out.string()), Stderr::Discard);
    EXPECT_EQ(json.output.find("/XFA"), std::string::npos);
    EXPECT_EQ(json.output.find("/NeedsRendering"), std::string::npos);
    const auto info = run_tool(fmt::format("pdfinfo '{}'", out.string()), Stderr::Merge);
    // The blanks copy the tool's column layout, and the line break at the end keeps an expected 2
    // from matching a count such as 20.
    EXPECT_NE(info.output.find(fmt::format("Pages:           {}\n", pages)), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("XFA"), std::string::npos) << info.output;
    const auto fonts = run_tool(fmt::format("pdffonts '{}'", out.string()), Stderr::Merge);
    std::stringstream lines(fonts.output);
    std::size_t listed = 0;
    for (std::string line; std::getline(lines, line);) {
        // Skips the heading and the row of dashes below it; each remaining line is one font.
        if (line.starts_with("name") || line.starts_with("---")) continue;
        ++listed;
        // A subset font's name carries a prefix that ends in a plus sign. The three "yes" looked
        // for below are the columns for embedded, subset and Unicode map.
        EXPECT_NE(line.find('+'), std::string::npos) << line;
        EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
        EXPECT_NE(line.find("yes yes yes"), std::string::npos) << "emb sub uni: " << line;
    }
    // Without this a file with no fonts at all would pass, because the checks in the loop would
    // never run.
    EXPECT_GT(listed, 0u);
    TempDir dir("xfa-flatten-render");
    // The low resolution keeps the drawing quick. What counts is that each page can be drawn
    // without complaint, so the pictures are not looked at here.
    const auto ppm =
        run_tool(fmt::format("pdftoppm -r 30 -png '{}' '{}'", out.string(), dir.file("p").string()), Stderr::Merge);
    EXPECT_EQ(ppm.status, 0);
    EXPECT_EQ(ppm.output, "");
    // Only this renderer is optional within the helper: without it the checks above still count.
    // The callers make sure of the other tools.
    if (folivane_test::have_tool("mutool")) {
        const auto mu =
            run_tool(fmt::format("mutool draw -q -r 30 -o '{}' '{}'", dir.file("m%d.png").string(), out.string()),
                     Stderr::Merge);
        EXPECT_EQ(mu.status, 0);
        // mupdf's own build may lack colour management; that note is about
        // the tool, not the file.
        std::string said = mu.output;
        // Takes out just that one known note and leaves anything else the tool said to fail the
        // comparison.
        if (const auto at = said.find("warning: ICC support is not available\n"); at != std::string::npos)
            said.erase(at, std::string_view("warning: ICC support is not available\n").size());
        EXPECT_EQ(said, "");
        for (std::size_t p = 1; p <= pages; ++p)
            EXPECT_TRUE(std::filesystem::exists(dir.file(fmt::format("m{}.png", p)))) << p;
    }
}

TEST(FlattenXfa, TourFormPassesThePeersAsPdfAndAsXdp) {
    if (!have_peers({"qpdf", "pdftotext", "pdfinfo", "pdffonts", "pdftoppm"}))
        GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    const std::string xdp = pdf_xfa_test::fixture("flatten-tour.xdp");
    const std::string pdf = packed(xdp);
    // Holds captions, choices and field values alike, so static text and bound data must both
    // reach the page. They are looked for in squeezed text, where line breaks and column gaps do
    // not matter.
    const std::vector<std::string> expected = {
        "Flattening tour", "Customer", "ACME Widgets", "Notes",     "Deliver to the loading dock before noon",
        "Amount",          "1234.5",   "I agree",      "I decline", "Small",
        "Medium",          "Large",    "Country",      "Germany",   "Tour footer"};
    for (const bool from_xdp : {false, true}) {
        SCOPED_TRACE(from_xdp ? "XDP" : "PDF");
        TempDir dir("xfa-flatten-tour");
        const auto out = dir.file("out.pdf");
        // The flattener takes a bare XDP as well as a PDF around it, and either way has to satisfy
        // the same checks.
        const auto flat = flatten_ok(from_xdp ? xdp : pdf);
        ASSERT_FALSE(flat.empty());
        folivane_test::write_file(out, as_text(flat));
        expect_static_pdf(out, 2);
        const auto pages = page_texts(out);
        // Must stop the test here, since the two pages are read by index below.
        ASSERT_GE(pages.size(), 2u);
        const std::string all = squeeze(pages[0] + " " + pages[1]);
        for (const auto& text : expected) EXPECT_NE(all.find(text), std::string::npos) << text;
        // Twelve rows bound to twelve records, the last one flowed onto page 2.
        for (int i = 1; i <= 12; ++i) {
            // The padded number keeps the rows apart: "Item 1" would also be found inside "Item
            // 10", while "Item 01" would not.
            const std::string row = fmt::format("Item {:02d}", i);
            EXPECT_NE(squeeze(pages[i == 12 ? 1 : 0]).find(row), std::string::npos) << row;
            EXPECT_NE(all.find(fmt::format("{}", i * 3)), std::string::npos);
        }
        // The page that came with the PDF has to be replaced by the laid-out form, not kept beside
        // it.
        EXPECT_EQ(pages[0].find("Please wait"), std::string::npos);
    }
}

TEST(FlattenXfa, FieldValuesLieInsideTheirLayoutBoxes) {
    if (!have_peers({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
    // The tour form and a few generated static and dynamic ones: each text
    // value's words (as pdftotext places them) within 1 pt of its field's
    // box on its page.
    std::vector<std::string> pdfs = {packed(pdf_xfa_test::fixture("flatten-tour.xdp"))};
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        // Odd seeds give static forms and even ones dynamic, three of each. The seeds are
        // constants, so a failing form can be produced again.
        options.mix = seed % 2 ? folivane_test::xfa::Mix::Static : folivane_test::xfa::Mix::Dynamic;
        const auto form = folivane_test::xfa::generate(seed, options);
        pdfs.push_back(folivane_test::xfa::generated_pdf(form, folivane_test::XfaShape::Stream).bytes);
    }
    std::size_t checked = 0;
    for (std::size_t k = 0; k < pdfs.size(); ++k) {
        SCOPED_TRACE(fmt::format("form {}", k));
        // The session lays out the same bytes independently of the flattened file, and its boxes
        // serve as the expectation for the words read back from that file.
        auto session = pdf_xfa::session::XfaSession::open(as_span(pdfs[k]));
        ASSERT_TRUE(session) << session.error().display();
        TempDir dir("xfa-flatten-bbox");
        const auto out = dir.file("out.pdf");
        folivane_test::write_file(out, as_text(flatten_ok(pdfs[k])));
        const auto words = bbox_words(out);
        using pdf_xfa::session::XfaFieldType;
        for (const auto& field : session->fields()) {
            // A field without a box or page has no place to check, and an empty value draws
            // nothing to find.
            if (field.hidden || !field.rect || !field.page || field.value.empty()) continue;
            if (field.field_type != XfaFieldType::Text && field.field_type != XfaFieldType::Numeric) continue;
            // pdftotext splits at white space, so a value of several words would never equal one
            // word of its list.
            if (field.value.find_first_of(" \n\t") != std::string::npos) continue;
            const auto& r = *field.rect;
            bool found = false;
            for (const auto& w : words) {
                if (w.page != *field.page || w.text != field.value) continue;
                // The same value may stand in several places on a page, so it is enough that one
                // of its occurrences lies in this field's box, give or take a point on each side.
                if (w.x0 >= r.x - 1 && w.x1 <= r.x + r.width + 1 && w.y0 >= r.y - 1 && w.y1 <= r.y + r.height + 1)
                    found = true;
            }
            EXPECT_TRUE(found) << field.name << " = " << field.value << " not inside (" << r.x << ", " << r.y << ", "
                               << r.width << ", " << r.height << ") on page " << *field.page;
            ++checked;
        }
    }
    // Guards against filters that leave hardly anything: without a minimum, the test would pass
    // having compared nothing.
    EXPECT_GT(checked, 20u);
}

// Fields turned by a quarter, a half and three quarters about their top-left
// corner, and one about its centre: the session gives each the page box its
// turned self covers and the turn, the flattened page draws the value turned
// inside that box (pdftotext reads a word turned by 90 or 270 degrees as
// taller than wide, and one turned by 180 with its letters right to left),
// and the pdf.js peer turns the same boxes to the same places.
TEST(FlattenXfa, TurnedFieldsAreDrawnTurnedInTheBoxesThePeerGives) {
    if (!have_peers({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
    std::string body;
    // Gives f0, f90, f180 and f270 with their anchors at x = 100, 220, 340 and 460, all at y =
    // 300. The gaps are wide enough that no turned box reaches into another.
    for (int i = 0; i < 4; ++i)
        body +=
            fmt::format(R"(<field name="f{0}" x="{1}pt" y="300pt" w="100pt" h="20pt" rotate="{0}"><ui><textEdit/>)"
                        R"(</ui><font typeface="Helvetica" size="10pt"/><value><text>Turned{0}</text></value></field>)",
                        90 * i, 100 + 120 * i);
    // A turn of 450 degrees is a full turn and a quarter, so it has to come out as 90. The
    // position given here is the centre of the box and not its corner.
    body +=
        R"(<field name="c" x="100pt" y="500pt" w="100pt" h="20pt" rotate="450" anchorType="middleCenter">)"
        R"(<ui><textEdit/></ui><font typeface="Helvetica" size="10pt"/><value><text>Centred</text></value></field>)";
    const std::string xdp =
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="position">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)" +
        body + "</subform></template></xdp:xdp>";
    const std::string pdf = packed(xdp);
    auto session = pdf_xfa::session::XfaSession::open(as_span(pdf));
    ASSERT_TRUE(session) << session.error().display();
    struct Want {
        std::string name;
        pdf_xfa::session::XfaRect rect;
        std::uint16_t rotation;
    };
    // Boxes after a counter-clockwise turn. For f90 the 100 pt width points upwards from (220,
    // 300), so the box runs from y = 200 to 300 and is 20 wide. For f180 it runs left from x = 340
    // to 240 and up to 280. The centred one spreads 10 and 50 pt to each side of (100, 500), hence
    // 90 and 450.
    const std::vector<Want> want = {{"form1.f0", {100, 300, 100, 20}, 0},
                                    {"form1.f90", {220, 200, 20, 100}, 90},
                                    {"form1.f180", {240, 280, 100, 20}, 180},
                                    {"form1.f270", {440, 300, 20, 100}, 270},
                                    {"form1.c", {90, 450, 20, 100}, 90}};
    // The fields are read by index beside the wanted list below, so count and order both have to
    // agree.
    ASSERT_EQ(session->fields().size(), want.size());
    TempDir dir("xfa-flatten-turned");
    const auto out = dir.file("out.pdf");
    folivane_test::write_file(out, as_text(flatten_ok(pdf)));
    const auto words = bbox_words(out);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& field = session->fields()[i];
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.name, want[i].name);
        ASSERT_EQ(field.widgets.size(), 1u);
        const auto& r = field.widgets[0].rect;
        EXPECT_EQ(r, want[i].rect) << r.x << " " << r.y << " " << r.width << " " << r.height;
        EXPECT_EQ(field.widgets[0].rotation, want[i].rotation);
        // Each value occurs once on the page, so the first word with that text is the right one.
        const auto word =
            std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == field.value; });
        ASSERT_NE(word, words.end());
        EXPECT_TRUE(word->x0 >= r.x - 1 && word->x1 <= r.x + r.width + 1 && word->y0 >= r.y - 1 &&
                    word->y1 <= r.y + r.height + 1)
            << word->x0 << " " << word->y0 << " " << word->x1 << " " << word->y1;
        // Both sides are truth values: the word must be taller than wide for 90 and 270 degrees,
        // and must not be for 0 and 180. This catches text drawn upright in a box that was turned
        // correctly.
        EXPECT_EQ(word->y1 - word->y0 > word->x1 - word->x0, want[i].rotation % 180 == 90);
    }
    // Everything above has already been checked at this point; only the comparison with the peer
    // is left out when it is not installed.
    if (!folivane_test::have_tool("node") ||
        !std::filesystem::exists(TURN_PEER_DIR + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs"))
        GTEST_SKIP() << "the pdf.js peer is not installed (scripts/setup)";
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    const auto peer =
        run_tool(fmt::format("node {}/xfa-peer.mjs {}", TURN_PEER_DIR, dir.file("in.pdf").string()), Stderr::Discard);
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, and the assertion below can then show what the peer printed.
    const auto shown = nlohmann::json::parse(peer.output, nullptr, false);
    ASSERT_FALSE(shown.is_discarded()) << peer.output;
    // pdf.js places each field's upright box and turns its wrapper with a
    // CSS transform about the box's top-left corner: "rotate(-90deg)", then
    // "translate(-50%,-50%)" for a centre anchor.
    std::map<std::string, pdf_xfa::session::XfaRect> theirs;
    // Points at the latest element that carries a transform. The wrapper is listed ahead of the
    // field it turns, so the pointer is kept until the next wanted field and cleared after it,
    // lest a later upright field take over the turn.
    const nlohmann::json* turned = nullptr;
    for (const auto& e : shown["pages"][0]) {
        if (e.contains("transform")) turned = &e;
        if (!e["field"].is_string() || !e["left"].is_number()) continue;
        const auto name = "form1." + e["field"].get<std::string>();
        // Only the fields of the wanted list are kept, compared by full name, for which the peer's
        // bare name has been given the form's name in front.
        if (std::none_of(want.begin(), want.end(), [&](const Want& w) { return w.name == name; })) continue;
        const double left = e["left"], top = e["top"], w = e["width"], h = e["height"];
        double degrees = 0, shift = 0;
        // The turn belongs to this field only if the wrapper sits at the same left and top.
        // Otherwise the field counts as upright, with no turn and no shift.
        if (turned && (*turned)["left"] == e["left"] && (*turned)["top"] == e["top"]) {
            const std::string t = (*turned)["transform"];
            std::smatch m;
            // CSS counts clockwise turns as positive while the form counts counter-clockwise,
            // hence the changed sign: "rotate(-90deg)" is read as 90.
            if (std::regex_search(t, m, std::regex(R"(rotate\((-?[0-9.]+)deg\))"))) degrees = -std::stod(m[1]);
            if (t.find("translate(-50%,-50%)") != std::string::npos) shift = 0.5;
        }
        const double rad = degrees * std::numbers::pi / 180, cs = std::cos(rad), sn = std::sin(rad);
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        // Turns all four corners and takes the smallest and largest coordinates, which gives the
        // upright box around the turned one.
        for (const auto& [u0, v0] : {std::pair{0.0, 0.0}, std::pair{w, 0.0}, std::pair{0.0, h}, std::pair{w, h}}) {
            // CSS applies the transform listed last first, so the shift by half the size comes
            // before the turn. It moves the anchor to the centre of the box.
            const double u = u0 - shift * w, v = v0 - shift * h;
            // With y growing downwards a counter-clockwise turn takes the sine away from y. For
            // f90 the corner (100, 0) lands at x = 220 + 0 and y = 300 - 100 = 200, the top of the
            // expected box.
            const double x = left + u * cs + v * sn, y = top - u * sn + v * cs;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        theirs[name] = {x0, y0, x1 - x0, y1 - y0};
        turned = nullptr;
    }
    for (const auto& w : want) {
        // Must come before the lookup, as the index operator of a map would quietly add an empty
        // box for a name the peer did not give. The output is cut to 3,000 characters to keep the
        // message readable.
        ASSERT_TRUE(theirs.contains(w.name)) << w.name << "\n" << peer.output.substr(0, 3000);
        const auto& t = theirs[w.name];
        EXPECT_NEAR(t.x, w.rect.x, 0.5) << w.name;
        EXPECT_NEAR(t.y, w.rect.y, 0.5) << w.name;
        EXPECT_NEAR(t.width, w.rect.width, 0.5) << w.name;
        EXPECT_NEAR(t.height, w.rect.height, 0.5) << w.name;
    }
}

TEST(FlattenXfa, GeneratedFormsOfEveryMixFlattenCleanly) {
    if (!have_peers({"qpdf", "pdftotext"})) GTEST_SKIP() << "qpdf or pdftotext is not installed";
    using folivane_test::xfa::Mix;
    std::size_t values = 0;
    for (const Mix mix : {Mix::Static, Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts})
        for (std::uint64_t seed = 10; seed < 13; ++seed) {
            SCOPED_TRACE(fmt::format("{} {}", folivane_test::xfa::mix_name(mix), seed));
            folivane_test::xfa::GeneratorOptions options;
            options.mix = mix;
            const auto form = folivane_test::xfa::generate(seed, options);
            const auto pdf =
                folivane_test::xfa::generated_pdf(
                    form, seed % 2 ? folivane_test::XfaShape::Array : folivane_test::XfaShape::Stream, true)
                    .bytes;
            auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(pdf));
            ASSERT_TRUE(outcome) << outcome.error().display();
            TempDir dir("xfa-flatten-mix");
            const auto out = dir.file("out.pdf");
            folivane_test::write_file(out, as_text(outcome->pdf));
            const auto check = run_tool(fmt::format("qpdf --check '{}'", out.string()), Stderr::Merge);
            EXPECT_EQ(check.status, 0) << check.output;
            auto session = pdf_xfa::session::XfaSession::open(as_span(pdf));
            ASSERT_TRUE(session);
            // Flattening and the session must agree on the page count, or the page numbers of the
            // fields would not fit the pages read back.
            EXPECT_EQ(outcome->pages, session->page_count());
            const auto pages = page_texts(out);
            for (const auto& field : session->fields()) {
                // The last condition protects the lookup by page number in the list that pdftotext
                // gave.
                if (field.hidden || !field.page || field.value.empty() || *field.page >= pages.size()) continue;
                using pdf_xfa::session::XfaFieldType;
                if (field.field_type != XfaFieldType::Text && field.field_type != XfaFieldType::Numeric) continue;
                // Both sides are squeezed because a value may be wrapped over lines in the drawing
                // or hold runs of blanks of its own. Only presence on the right page is asked for
                // here, not the place.
                EXPECT_NE(squeeze(pages[*field.page]).find(squeeze(field.value)), std::string::npos)
                    << field.name << " = " << field.value;
                ++values;
            }
        }
    // Makes sure that the filters above left a useful number of values over all the forms
    // together.
    EXPECT_GT(values, 30u);
}

// ---- scripts and consent ------------------------------------------------

TEST(FlattenXfa, ScriptsRunOnlyWhenAskedFor) {
    if (!have_peers({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
    // The calculations give Amount = Qty * Price per row; the stored data has
    // no amounts, so without consent none shows and no script counter is kept.
    const std::string pdf = packed(pdf_xfa_test::fixture("invoice-calculate.xdp"));
    auto plain = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(pdf));
    ASSERT_TRUE(plain) << plain.error().display();
    // The counters are optional, and their absence is what says that no script was allowed to run.
    // The summary must leave them out as well and not report zeros.
    EXPECT_FALSE(plain->scripts);
    EXPECT_EQ(pdf_xfa::flatten::outcome_summary(*plain).find("formcalc_run"), std::string::npos);
    FlattenOptions asked;
    asked.scripts = ScriptMode::BestEffort;
    auto run = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(pdf), asked);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_TRUE(run->scripts);
    // Shows that the calculations really ran, which the page text alone would not tell apart from
    // stored amounts.
    EXPECT_GT(run->scripts->formcalc_run, 0u);
    TempDir dir("xfa-flatten-consent");
    folivane_test::write_file(dir.file("plain.pdf"), as_text(plain->pdf));
    folivane_test::write_file(dir.file("run.pdf"), as_text(run->pdf));
    const std::string before = squeeze(page_texts(dir.file("plain.pdf")).at(0));
    const std::string after = squeeze(page_texts(dir.file("run.pdf")).at(0));
    // 3 x 19.99, and the subtotal of the ten rows (3016.05).
    EXPECT_EQ(before.find("59.97"), std::string::npos) << before;
    EXPECT_NE(after.find("59.97"), std::string::npos) << after;
    // Leaves off the last digit of the subtotal, so the check does not hang on how the final cent
    // is rounded.
    EXPECT_NE(after.find("3016.0"), std::string::npos) << after;
    // Stored text has to show without consent too. This proves that the missing amount above is
    // not merely due to an empty page.
    EXPECT_NE(before.find("Blue Heron Supplies"), std::string::npos);
}

// JavaScript calculations in the sandbox: Amount = Qty * Price per row and
// Total over the rows, drawn on the page only when scripts were asked for.
TEST(FlattenXfa, SandboxedJavaScriptComputesTheDrawnValues) {
    if (!have_peers({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
    // Three data records make three rows of the repeating subform, and Total lies outside it and
    // reads all of them through resolveNodes. The comparison sign in the script is written as an
    // entity because the script is XML text.
    const std::string xdp =
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb">)"
        R"(<pageSet><pageArea name="P"><contentArea x="18pt" y="18pt" w="576pt" h="756pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
        R"(<subform name="Row" layout="lr-tb" w="500pt"><occur min="1" max="10"/><bind match="dataRef" ref="$.Row[*]"/>)"
        R"(<field name="Qty" w="100pt" h="20pt"><ui><textEdit/></ui></field>)"
        R"(<field name="Price" w="100pt" h="20pt"><ui><textEdit/></ui></field>)"
        R"(<field name="Amount" w="100pt" h="20pt"><ui><textEdit/></ui><calculate>)"
        R"(<script contentType="application/x-javascript">this.rawValue = Number(Qty.rawValue) * Number(Price.rawValue);)"
        R"(</script></calculate></field></subform>)"
        R"(<field name="Total" w="100pt" h="20pt"><ui><textEdit/></ui><calculate>)"
        R"(<script contentType="application/x-javascript">var a = xfa.resolveNodes("form1.Row[*].Amount"); var t = 0;)"
        R"( for (var i = 0; i &lt; a.length; i++) t += Number(a[i].rawValue); this.rawValue = t;</script>)"
        R"(</calculate></field></subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>)"
        R"(<Row><Qty>3</Qty><Price>17</Price></Row><Row><Qty>4</Qty><Price>25</Price></Row>)"
        R"(<Row><Qty>7</Qty><Price>11</Price></Row></form1></xfa:data></xfa:datasets></xdp:xdp>)";
    const std::string pdf = packed(xdp);
    FlattenOptions asked;
    asked.scripts = ScriptMode::Sandboxed;
    auto run = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(pdf), asked);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_TRUE(run->scripts);
    // One change for each of the three amounts and one for the total.
    EXPECT_EQ(run->scripts->changes, 4u);
    EXPECT_FALSE(run->scripts->rolled_back);
    TempDir dir("xfa-flatten-sandboxed");
    folivane_test::write_file(dir.file("run.pdf"), as_text(run->pdf));
    folivane_test::write_file(dir.file("plain.pdf"), as_text(flatten_ok(pdf)));
    // Each row lies on one line, so its quantity, price and amount are read together: 3 x 17 = 51,
    // 4 x 25 = 100, 7 x 11 = 77, and their sum 228 at the end. Without scripts the same page holds
    // the stored pairs and neither amounts nor total.
    EXPECT_EQ(squeeze(page_texts(dir.file("run.pdf")).at(0)), "3 17 51 4 25 100 7 11 77 228");
    EXPECT_EQ(squeeze(page_texts(dir.file("plain.pdf")).at(0)), "3 17 4 25 7 11");
}

// The dynamic rows form: its initialize script makes a third row (empty,
// as the template makes a row, not a copy of the first row's values) and
// the total's calculate, numbered before that script's subform, must add
// up all three rows.
TEST(FlattenXfa, SandboxedTotalCountsTheRowsAnInitializeScriptAdds) {
    if (!have_peers({"pdftotext"})) GTEST_SKIP() << "pdftotext is not installed";
    const std::string pdf = packed(pdf_xfa_test::fixture("javascript-rows.xdp"));
    FlattenOptions asked;
    asked.scripts = ScriptMode::Sandboxed;
    TempDir dir("xfa-flatten-rows");
    folivane_test::write_file(dir.file("run.pdf"), as_text(flatten_ok(pdf, asked)));
    folivane_test::write_file(dir.file("plain.pdf"), as_text(flatten_ok(pdf)));
    // Qty Price Amount per row, the Total, then the Note's FormCalc 1+1.
    EXPECT_EQ(squeeze(page_texts(dir.file("run.pdf")).at(0)), "1 2 2 2 5 10 12 2");
    // The stored data already has the two amounts, so only the total and the note are absent when
    // no script runs.
    EXPECT_EQ(squeeze(page_texts(dir.file("plain.pdf")).at(0)), "1 2 2 2 5 10");
}

TEST(FlattenXfa, ScriptModeFromTheEnvironment) {
    // Letter case does not matter, and a longer spelling for the sandbox is accepted. An empty or
    // unknown value gives the same mode as a variable that is not set.
    const struct {
        const char* value;
        ScriptMode mode;
    } cases[] = {{"strict", ScriptMode::Exact},           {"STRICT", ScriptMode::Exact},
                 {"sandboxed", ScriptMode::Sandboxed},    {"Sandboxed_Runtime", ScriptMode::Sandboxed},
                 {"best_effort", ScriptMode::BestEffort}, {"", ScriptMode::BestEffort},
                 {"anything", ScriptMode::BestEffort}};
    for (const auto& c : cases) {
        ::setenv("XFA_JS_EXECUTION_MODE", c.value, 1);
        EXPECT_EQ(pdf_xfa::flatten::script_mode_from_environment(), c.mode) << c.value;
    }
    ::unsetenv("XFA_JS_EXECUTION_MODE");
    // The environment belongs to the whole process, so the variable is removed again, both for
    // this last case and so that tests run afterwards do not see the value.
    EXPECT_EQ(pdf_xfa::flatten::script_mode_from_environment(), ScriptMode::BestEffort);
}

// ---- the cache -----------------------------------------------------------

std::string numbered_form(int n) {
    // The number goes into the data packet, so two calls with different numbers give different
    // bytes and therefore separate documents for the cache. The literal is a format string: a
    // brace added to it elsewhere would have to be doubled.
    return fmt::format(
        R"(<?xml version="1.0"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f" layout="tb"><pageSet><pageArea name="P"><contentArea x="0" y="0" w="612pt" h="792pt"/><medium short="612pt" long="792pt"/></pageArea></pageSet><field name="n" w="100pt" h="20pt"/></subform></template><xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><f><n>{}</n></f></xfa:data></xfa:datasets></xdp:xdp>)",
        n);
}

TEST(FlattenCache, SharesHitsBoundsEntriesAndKeepsNoFailure) {
    namespace cache = pdf_xfa::flatten_cache;
    // The cache is shared by the whole process, so entries left by other tests have to go first;
    // the counts below are exact.
    cache::clear();
    const std::string first = packed(numbered_form(0));
    // The run counter is compared by difference from here on, because earlier tests in the process
    // have already raised it.
    const auto runs = cache::flatten_runs();
    auto a = cache::flatten_cached(as_span(first));
    ASSERT_TRUE(a) << a.error().display();
    auto b = cache::flatten_cached(as_span(first));
    ASSERT_TRUE(b);
    // Equal addresses prove that the second call was given the stored result itself, and the run
    // count confirms that nothing was flattened for it.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(cache::flatten_runs(), runs + 1);
    EXPECT_EQ(as_text(**a).find("/XFA"), std::string::npos);

    // A different document is an entry of its own; the ninth pushes out the
    // least recently used, which the hit above made the first one not to be.
    std::vector<std::string> others;
    for (int i = 1; i <= 8; ++i) others.push_back(packed(numbered_form(i)));
    auto second = cache::flatten_cached(as_span(others[0]));
    ASSERT_TRUE(second);
    EXPECT_NE(second->get(), a->get());
    // Two documents are stored at this point. The call that follows touches the first one again,
    // which leaves the second as the least recently used.
    EXPECT_EQ(cache::entry_count(), 2u);
    (void)cache::flatten_cached(as_span(first));
    // Adds six more documents, which fills the cache to eight entries without dropping one.
    for (int i = 1; i < 7; ++i) ASSERT_TRUE(cache::flatten_cached(as_span(others[i])));
    EXPECT_EQ(cache::entry_count(), 8u);
    // The ninth document takes the place of others[0], the entry whose last use lies furthest
    // back, and the count stays at eight.
    ASSERT_TRUE(cache::flatten_cached(as_span(others[7])));
    EXPECT_EQ(cache::entry_count(), 8u);
    const auto before = cache::flatten_runs();
    ASSERT_TRUE(cache::flatten_cached(as_span(first)));
    EXPECT_EQ(cache::flatten_runs(), before) << "the first document was used recently";
    // Asking again for the dropped document must cost exactly one run. The check of the first
    // document has to come before it, since this call stores an entry again and pushes out
    // another.
    ASSERT_TRUE(cache::flatten_cached(as_span(others[0])));
    EXPECT_EQ(cache::flatten_runs(), before + 1) << "the least recently used was dropped";
    EXPECT_LE(cache::cached_bytes(), cache::MAX_BYTES);

    // A failure is flattened again every time.
    const std::string broken = "%PDF-1.7\nnot a document";
    const auto failed_runs = cache::flatten_runs();
    EXPECT_FALSE(cache::flatten_cached(as_span(broken)));
    EXPECT_FALSE(cache::flatten_cached(as_span(broken)));
    // Two calls with the same broken bytes cost two runs, so a refusal is not remembered.
    EXPECT_EQ(cache::flatten_runs(), failed_runs + 2);
    cache::clear();
}

// ---- encryption ----------------------------------------------------------

TEST(FlattenXfa, EncryptedFormsFlattenWithTheirPassword) {
    if (!have_peers({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
    const std::string plain = packed(pdf_xfa_test::fixture("flowed-invoice.xdp"));
    auto user = folivane_test::encrypted(plain, "user", "owner");
    ASSERT_TRUE(user) << user.error();
    auto refused = pdf_xfa::flatten::flatten_xfa_to_pdf(as_span(*user));
    ASSERT_FALSE(refused);
    // The kind of error is checked as well as its text: a file that needs a password fails while
    // loading, before any form is looked for.
    EXPECT_TRUE(refused.error().is<pdf_xfa::error::LoadFailed>()) << refused.error().debug_string();
    EXPECT_NE(refused.error().display().find("Decryption("), std::string::npos) << refused.error().display();
    // The cache keeps nothing for the refusal, and a copy made with the
    // password is not handed to a caller without it.
    pdf_xfa::flatten_cache::clear();
    // The result for these bytes is now stored, so the next call shows that the password takes
    // part in finding an entry and not the document's bytes alone.
    ASSERT_TRUE(pdf_xfa::flatten_cache::flatten_cached(as_span(*user), "user"));
    EXPECT_FALSE(pdf_xfa::flatten_cache::flatten_cached(as_span(*user)));
    pdf_xfa::flatten_cache::clear();

    FlattenOptions with;
    with.password = "user";
    // With an empty user password the file is encrypted but opens without one, which is why its
    // options stay at their defaults in the loop.
    auto owner_only = folivane_test::encrypted(plain, "", "owner");
    ASSERT_TRUE(owner_only);
    for (const auto& [bytes, options] :
         std::vector<std::pair<std::string, FlattenOptions>>{{*user, with}, {*owner_only, {}}}) {
        TempDir dir("xfa-flatten-encrypted");
        const auto flat = flatten_ok(bytes, options);
        ASSERT_FALSE(flat.empty());
        folivane_test::write_file(dir.file("out.pdf"), as_text(flat));
        // Written in the clear: the caller decides about protection.
        const auto check =
            run_tool(fmt::format("qpdf --show-encryption '{}'", dir.file("out.pdf").string()), Stderr::Merge);
        EXPECT_NE(check.output.find("File is not encrypted"), std::string::npos) << check.output;
        // An embedded font program shows that text was drawn. The name is searched for in the raw
        // bytes, which also needs the output to be unencrypted.
        EXPECT_NE(as_text(flat).find("/FontFile2"), std::string::npos);
    }
}

// ---- bad input -----------------------------------------------------------

std::string form_with_body(const std::string& body) {
    // Puts the body after the page set, where the form's children belong. The content area leaves
    // an 18 pt margin on each side of a letter page: 612 - 36 = 576 and 792 - 36 = 756. The body
    // is joined in as it is, so it may contain braces.
    return R"(<?xml version="1.0"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f" layout="tb"><pageSet><pageArea name="P"><contentArea x="18pt" y="18pt" w="576pt" h="756pt"/><medium short="612pt" long="792pt"/></pageArea></pageSet>)" +
           body + R"(</subform></template></xdp:xdp>)";
}

TEST(FlattenXfa, BadInputGivesAnErrorOrAPageWithoutTheBadPart) {
    // Errors: nothing to flatten.
    const std::string tour = pdf_xfa_test::fixture("flatten-tour.xdp");
    const std::string truncated_pdf = packed(tour).substr(0, 400);
    // The cases fail at different stages: some are no document at all, some hold no usable
    // template, and one has a valid template that gives no page content.
    const struct {
        const char* what;
        std::string bytes;
    } errors[] = {
        {"no template", packed(R"(<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><config/></xdp:xdp>)")},
        {"template not XML", packed("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform <<</template>"
                                    "</xdp:xdp>")},
        {"nothing to draw",
         packed(
             R"(<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f"/></template></xdp:xdp>)")},
        {"truncated file", truncated_pdf},
        {"truncated XDP", tour.substr(0, tour.find("<subform name=\"header\"") + 40)},
        {"not a document", "garbage"},
        {"empty", ""},
    };
    for (const auto& c : errors) {
        auto flat = pdf_xfa::flatten::flatten_xfa_to_pdf(as_span(c.bytes));
        EXPECT_FALSE(flat) << c.what;
        // The message is read only when there is an error; asking a successful result for one
        // would break its precondition.
        if (!flat) {
            EXPECT_FALSE(flat.error().display().empty()) << c.what;
        }
    }

    // An image that does not decode: the page is drawn without it.
    const std::string bad_image = form_with_body(
        R"(<draw name="pic" w="40pt" h="40pt"><value><image contentType="image/png">iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB</image></value></draw><draw name="t" w="200pt" h="20pt"><value><text>Still here</text></value></draw>)");
    auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(bad_image));
    ASSERT_TRUE(outcome) << outcome.error().display();
    // A skipped image is counted apart from the drawn ones, so the caller can tell that the page
    // is incomplete although the call succeeded.
    EXPECT_EQ(outcome->images, 0u);
    EXPECT_EQ(outcome->images_skipped, 1u);
    EXPECT_EQ(outcome->pages, 1u);
    EXPECT_NE(as_text(outcome->pdf).find("/FontFile2"), std::string::npos);

    // A template nested 100,000 subforms deep: refused or laid out, never a
    // stack overflow.
    std::string deep;
    // The start and end tags match, so the text is well formed and its depth alone is the problem.
    for (int i = 0; i < 100000; ++i) deep += "<subform>";
    deep += R"(<field name="x" w="10pt" h="10pt"/>)";
    for (int i = 0; i < 100000; ++i) deep += "</subform>";
    auto nested = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(form_with_body(deep)));
    // Both outcomes are accepted. What the test asks for is that the process survives, and that a
    // refusal says something.
    if (!nested) {
        EXPECT_FALSE(nested.error().display().empty());
    }
}

// A datasets packet of more elements than the flatten reads is refused
// before any model of it is built (the peak memory of the 50 MB case is in
// bench/xfa-flatten); the same form with a small packet flattens.
TEST(FlattenXfa, DatasetsPastTheElementCapAreRefused) {
    // Each record is an empty element of four characters, so the reserve fits exactly and the text
    // stays small compared with the number of elements in it.
    const auto form = [](std::size_t records) {
        std::string data;
        data.reserve(records * 4);
        for (std::size_t i = 0; i < records; ++i) data += "<r/>";
        return packed(
            R"(<?xml version="1.0"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f" layout="tb"><pageSet><pageArea name="P"><contentArea x="0" y="0" w="612pt" h="792pt"/><medium short="612pt" long="792pt"/></pageArea></pageSet><field name="n" w="100pt" h="20pt"/></subform></template><xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><f><n>kept</n>)" +
            data + "</f></xfa:data></xfa:datasets></xdp:xdp>");
    };
    // datasets, data, f and n, then the records: one element past the cap.
    auto refused = pdf_xfa::flatten::flatten_xfa_to_pdf(as_span(form(2'000'000 - 4 + 1)));
    ASSERT_FALSE(refused);
    // The records come to 1,999,997, and with the four elements around them the packet has
    // 2,000,001, the smallest count over the limit.
    EXPECT_EQ(refused.error().display(), "XML parse failed: datasets packet too large: more than 2000000 elements");
    auto small = pdf_xfa::flatten::flatten_xfa_to_pdf(as_span(form(1000)));
    ASSERT_TRUE(small) << small.error().display();
    // Returns instead of skipping, because the refusal, which is the point of the test, has been
    // checked by now and only the look at the small form needs the tool.
    if (!have_peers({"pdftotext"})) return;
    TempDir dir("xfa-flatten-datasets-cap");
    folivane_test::write_file(dir.file("small.pdf"), as_text(*small));
    EXPECT_NE(page_texts(dir.file("small.pdf")).at(0).find("kept"), std::string::npos);
}

TEST(FlattenXfa, PageCapKeepsThePagesAndReportsTheTruncation) {
    // Every row breaks to a new page while the height estimate stays small:
    // the overflow loop's cap stops the layout. The rows are tall enough
    // that the layout does not gather them onto one page as tiny ones.
    std::string rows;
    // Six rows of 120 pt would fit into the 756 pt of a page, so by height alone the 40 rows need
    // about seven pages. The forced breaks ask for one page per row.
    for (int i = 0; i < 40; ++i)
        rows += fmt::format(
            R"(<subform name="r{0}" w="100pt" h="120pt"><breakBefore targetType="pageArea"/><draw name="d" w="100pt" h="120pt"><value><text>Row {0}</text></value></draw></subform>)",
            i);
    auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(as_span(form_with_body(rows)));
    // Reaching the cap is no error: the pages laid out so far are delivered and the loss is
    // reported in the outcome.
    ASSERT_TRUE(outcome) << outcome.error().display();
    ASSERT_TRUE(outcome->truncated) << outcome->pages << " pages";
    ASSERT_TRUE(outcome->truncated->cap);
    EXPECT_EQ(outcome->pages, *outcome->truncated->cap);
    // With one row to a page, the rows that were dropped are those beyond the pages kept.
    EXPECT_EQ(outcome->truncated->dropped_visible, 40 - outcome->pages);
    EXPECT_NE(as_text(outcome->pdf).find(fmt::format("/Count {}", outcome->pages)), std::string::npos);
    EXPECT_NE(pdf_xfa::flatten::outcome_summary(*outcome).find("truncated=page_cap"), std::string::npos)
        << pdf_xfa::flatten::outcome_summary(*outcome);
}

}  // namespace flatten_pdf_test

namespace flatten_pdf_test {

// A static form whose pages and AcroForm widgets carry the drawing is shown
// from them, as other readers show it: the render cache hands back its own
// bytes. A dynamic one, one without AcroForm fields or without a config that
// says so is laid out as before.
TEST(FlattenXfa, StaticFormsWithWidgetsAreShownFromTheirPages) {
    const auto xdp = [](std::string_view render) {
        // An empty argument leaves the config packet out altogether. The line break inside the
        // tags of the setting is valid XML, and the setting has to be recognised in that spelling.
        const std::string config =
            render.empty() ? ""
                           : fmt::format(R"(<config xmlns="http://www.xfa.org/schema/xci/3.0/"><acrobat><acrobat7>)"
                                         "<dynamicRender\n>{}</dynamicRender\n></acrobat7></acrobat></config>",
                                         render);
        return R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)" + config +
               R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="position">)"
               R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
               R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
               R"(<field name="a" x="10pt" y="10pt" w="100pt" h="20pt"><ui><textEdit/></ui></field>)"
               R"(</subform></template></xdp:xdp>)";
    };
    const auto pdf = [&](std::string_view render, bool widgets) {
        folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
        options.page_content = "BT /F1 12 Tf 10 770 Td (Drawn on the page) Tj ET\n";
        // The widget covers the same area as the template's field. PDF measures from the bottom of
        // the page, so a box 10 pt from the top and 20 pt high starts at 792 - 10 - 20 = 762.
        if (widgets) options.acroform_text_fields = {{"s[0].a[0]", 10, 762, 100, 20}};
        const auto bytes = folivane_test::xfa_pdf(xdp(render), options).bytes;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    struct Case {
        std::string_view render;
        bool widgets;
        bool from_pages;
    };
    // Only the first case has both conditions, a config that forbids dynamic rendering and widgets
    // on the page. Each of the others lacks one of them and must be laid out.
    for (const Case c : {Case{"forbidden", true, true}, Case{"required", true, false}, Case{"forbidden", false, false},
                         Case{"", true, false}}) {
        const auto bytes = pdf(c.render, c.widgets);
        EXPECT_EQ(pdf_xfa::flatten::drawn_from_page_content(bytes), c.from_pages) << c.render << " " << c.widgets;
        const auto shown = pdf_xfa::flatten_cache::flatten_cached(bytes);
        ASSERT_TRUE(shown) << shown.error().display();
        // When the form is shown from its pages, the cache returns the input byte for byte. In the
        // other cases the result must differ from it, because a new document was made.
        EXPECT_EQ(**shown == bytes, c.from_pages) << c.render << " " << c.widgets;
    }
}

}  // namespace flatten_pdf_test
