// Text fields with auto size (font size 0 in /DA): the value the writer
// draws fits the box, a single line by its width and height, a multiline
// text wrapped and shrunk until all of its lines fit. pdftotext and mutool
// read the saved file's words back, each inside the field's box.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "form_fixture.hpp"

namespace folivane_forms_auto_size_test {
namespace {

namespace fs = std::filesystem;
namespace ft = folivane_test;
using namespace folivane_forms::writeback;

// One filled field on its own page. `flags` goes into /Ff and `rect` into /Rect as they stand;
// `name` only labels failure messages. The strings are literals, so the table can be constexpr.
struct AutoSizeCase {
    const char* name;
    std::uint32_t flags;
    std::array<int, 4> rect;  // x0, y0, x1, y1 on a 300 x 300 page
    const char* value;
};

// The value 4096 (1 << 12) is the multiline bit of /Ff; 0 leaves a plain single-line field. The
// cases never share a page, since each gets a document of its own.
constexpr AutoSizeCase CASES[] = {
    {"multiline, a sentence too long for 12 points",
     4096,
     {50, 200, 150, 240},
     "The quick brown fox jumps over the lazy dog and keeps on running"},
    {"multiline, a word wider than the box", 4096, {50, 120, 150, 180}, "Supercalifragilisticexpialidocious"},
    {"single line, wider than the box", 0, {50, 60, 150, 80}, "A single line wider than its box"},
};

// Builds a one-page PDF whose only field is also its own widget. It has no /V and no /AP, so any
// text the tools later read back comes from the fill.
std::string fixture(const AutoSizeCase& c) {
    ft::PdfBuilder b;
    const std::string rect = "[" + std::to_string(c.rect[0]) + " " + std::to_string(c.rect[1]) + " " +
                             std::to_string(c.rect[2]) + " " + std::to_string(c.rect[3]) + "]";
    const auto field = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (f) /Ff " + std::to_string(c.flags) +
                             " /DA (/Helv 0 Tf 0 g) /Rect " + rect + " >>");
    const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The page needs its parent's number before the page tree can list the page, so the number is
    // reserved here and the object set afterwards.
    const auto pages = b.reserve();
    const auto page =
        b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 300 300] /Annots [" + b.ref(field) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    // /DR maps the name Helv, which the field's /DA selects, to the font object.
    const auto form = b.add("<< /Fields [" + b.ref(field) + "] /DR << /Font << /Helv " + b.ref(helv) + " >> >> >>");
    b.trailer("/Root " +
              b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>")));
    return b.build();
}

// The file after the value is filled in, as the window fills it.
std::string filled(const AutoSizeCase& c) {
    auto doc = folivane_forms::testing::open_write(fixture(c));
    const auto r = apply_field_value(doc, "f", FieldWriteValue::text_value(c.value));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string. The `if` below keeps a failed result from being dereferenced.
    EXPECT_TRUE(r) << c.name;
    if (r) {
        // One widget, hence exactly one appearance.
        EXPECT_EQ(r->appearances_generated, 1u) << c.name;
    }
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    EXPECT_TRUE(doc.save_internal(sink)) << c.name;
    return std::string(bytes.begin(), bytes.end());
}

// Splits at any whitespace, so a line break made by wrapping compares equal to the space in the
// value. A word broken across two lines still yields two entries and fails the comparison.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Boxes read back, in page points from the top-left corner.
struct Found {
    // Used only in failure messages: the word itself from pdftotext, a fixed "line" from mutool.
    std::string text;
    double x0, y0, x1, y1;
};

// Flips the field's rectangle using the page height of 300, which must match the fixture's
// /MediaBox: {50, 200, 150, 240} becomes left 50, right 150, top 60, bottom 100. An empty list
// passes, so callers must check separately that something was found.
void expect_inside(const std::vector<Found>& found, const AutoSizeCase& c, const std::string& who) {
    // The page's y runs down in both peers' output.
    const double left = c.rect[0], right = c.rect[2], top = 300 - c.rect[3], bottom = 300 - c.rect[1];
    constexpr double SLACK = 0.5;
    for (const Found& f : found) {
        EXPECT_GE(f.x0, left - SLACK) << who << ", " << c.name << ": " << f.text;
        EXPECT_LE(f.x1, right + SLACK) << who << ", " << c.name << ": " << f.text;
        EXPECT_GE(f.y0, top - SLACK) << who << ", " << c.name << ": " << f.text;
        EXPECT_LE(f.y1, bottom + SLACK) << who << ", " << c.name << ": " << f.text;
    }
}

TEST(AutoSizeText, TheWholeValueFitsItsBox) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("auto_size_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Counts tool runs over all cases, not distinct tools; only zero matters.
    int peers = 0;
    for (const AutoSizeCase& c : CASES) {
        const fs::path file = dir / "filled.pdf";
        ft::write_file(file, filled(c));
        if (ft::have_tool("pdftotext")) {
            ++peers;
            const auto r = ft::run_tool("pdftotext -bbox " + file.string() + " -", ft::Stderr::Discard);
            // Groups 1 to 4 are the box, group 5 the word as it stands in the markup. Entities are
            // not decoded, so case values should avoid characters such as & and <.
            const std::regex word(
                R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
            std::vector<Found> found;
            std::vector<std::string> texts;
            // The iterator refers to both the output and the regex, so both are named variables
            // that outlive the loop.
            for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), word); it != std::sregex_iterator();
                 ++it) {
                const auto& m = *it;
                found.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
                texts.push_back(m[5]);
            }
            // Compares order and count too, so a lost, repeated or split word fails.
            EXPECT_EQ(texts, words_of(c.value)) << "pdftotext, " << c.name;
            expect_inside(found, c, "pdftotext");
        }
        if (ft::have_tool("mutool")) {
            ++peers;
            const auto text = ft::run_tool("mutool draw -q -F txt -o - " + file.string(), ft::Stderr::Discard);
            EXPECT_EQ(words_of(text.output), words_of(c.value)) << "mutool, " << c.name;
            const auto lines = ft::run_tool("mutool draw -q -F stext -o - " + file.string(), ft::Stderr::Discard);
            // Stops after the box, so whatever attributes follow it don't matter.
            const std::regex line(R"re(<line bbox="([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)")re");
            std::vector<Found> found;
            for (auto it = std::sregex_iterator(lines.output.begin(), lines.output.end(), line);
                 it != std::sregex_iterator(); ++it) {
                const auto& m = *it;
                // mutool's line boxes reach the font's whole ascent and
                // descent; the glyphs drawn lie inside them.
                found.push_back({"line", std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
            }
            // Without this, output with no matching line would pass the box check unnoticed.
            EXPECT_FALSE(found.empty()) << "mutool, " << c.name;
            expect_inside(found, c, "mutool");
        }
    }
    fs::remove_all(dir);
    // Comes after the cleanup because GTEST_SKIP returns at once. The checks inside `filled` have
    // run by then, even with no tool installed.
    if (peers == 0) GTEST_SKIP() << "neither pdftotext nor mutool is installed";
}

}  // namespace
}  // namespace folivane_forms_auto_size_test
