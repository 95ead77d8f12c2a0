// Headings and paragraphs through the whole extraction: a title and section
// headings get their levels, a wrapped title comes back as one heading, and
// double-spaced prose comes back as one paragraph, on both extraction routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"

namespace document_headings_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using engine_test::PageSpec;
using engine_test::PdfBuilder;
using pdf_engine::blocks::Block;

// Adds both fonts to the builder and returns the resource entries that refer to them, so the pages
// must be built with the same builder. /R is the regular face and /B the bold one.
std::string fonts(PdfBuilder& b) {
    const auto font = [&](const char* base) {
        return PdfBuilder::ref(
            b.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " /Encoding /WinAnsiEncoding >>"));
    };
    return "/Font << /R " + font("Helvetica") + " /B " + font("Helvetica-Bold") + " >>";
}

// The text goes into a PDF string literal without escaping, so it must not contain backslashes or
// unpaired parentheses. Each line starts at x 72, which gives all lines one left edge.
std::string line(const char* font, double size, double y, const std::string& text) {
    return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text +
           ") Tj ET\n";
}

const char* const PROSE[] = {"The committee met on the first day of the month and went through the",
                             "accounts of the year line by line, finding that the income had risen",
                             "while the costs of the hall and of the printing had fallen a little."};

const char* const SPACED[] = {"Running prose set at double spacing comes out of the page as one line",
                              "per block because the gap between two lines of the same paragraph looks",
                              "like the gap between two paragraphs, and the lines are joined back when",
                              "they share their left edge, their size and a regular gap between them."};

// Baselines run down from 740: title 740 and 718, prose from 678 and 632, heading 586, prose from
// 566, spaced prose 514 to 442. The last line of one prose paragraph and the first of the next are
// 22 apart (654 to 632), less than the 24 between the spaced lines that must be joined, so the gap
// alone cannot decide.
std::string report_page() {
    std::string c;
    double y = 740;
    c += line("B", 18, y, "Annual report of the society for the");
    y -= 22;
    c += line("B", 18, y, "year gone by");
    y -= 40;
    for (int p = 0; p < 2; ++p) {
        for (const char* t : PROSE) {
            c += line("R", 10, y, t);
            y -= 12;
        }
        y -= 10;
    }
    // Set at the body size of 10, so the bold face, not the size, marks it as a heading.
    c += line("B", 10, y, "Membership and meetings");
    y -= 20;
    for (const char* t : PROSE) {
        c += line("R", 10, y, t);
        y -= 12;
    }
    y -= 16;
    for (const char* t : SPACED) {
        c += line("R", 10, y, t);
        y -= 24;
    }
    return c;
}

std::vector<std::string> described(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) {
        std::string d(pdf_engine::blocks::kind_label(b.kind));
        // Only headings carry a level, so other kinds show the bare label.
        if (const auto* h = std::get_if<pdf_engine::blocks::Heading>(&b.kind)) d += std::to_string(h->level);
        out.push_back(d + ": " + b.text.substr(0, 30));
    }
    return out;
}

TEST(DocumentHeadings, LevelsWrappedTitlesAndDoubleSpacedProse) {
    PdfBuilder b;
    // Runs before build_pages so that the font objects are already in the builder.
    const std::string res = fonts(b);
    const auto doc = open_doc(build_pages(b, {{.content = report_page(), .resources = res}}));
    const std::vector<std::string> want = {
        "heading1: Annual report of the society f",  "paragraph: The committee met on the first",
        "paragraph: The committee met on the first", "heading2: Membership and meetings",
        "paragraph: The committee met on the first", "paragraph: Running prose set at double sp"};

    const auto whole = doc.extract_blocks({});
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(described(*whole), want);
    // Guards the access to the first and last block below. The descriptions stop at 30 characters,
    // so the joined texts are compared in full separately.
    ASSERT_EQ(whole->size(), want.size());
    EXPECT_EQ((*whole)[0].text, "Annual report of the society for the year gone by");
    std::string spaced = SPACED[0];
    for (int k = 1; k < 4; ++k) spaced += std::string(" ") + SPACED[k];
    EXPECT_EQ(whole->back().text, spaced);

    // The second argument is the reading index the page starts from: with six blocks the last one
    // gets 4 + 6 - 1 = 9.
    const auto page = doc.extract_page_blocks(0, 4);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(described(*page), want);
    EXPECT_EQ(page->back().reading_index, 4 + want.size() - 1);
}

}  // namespace

}  // namespace document_headings_test
