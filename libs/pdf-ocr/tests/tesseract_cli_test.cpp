/*
 * Checks how parse_tsv turns Tesseract's tab-separated text into words, with inputs built in
 * memory from HEADER, row() and a few literal lines. The tests cover which rows count as words,
 * how edges, text and confidence come out, and how headers and line ends are treated. The last
 * test leaves the parser aside and checks mean_confidence on words made by hand.
 */
#include "pdf_ocr/tesseract_cli.hpp"

#include <gtest/gtest.h>

#include "pdf_ocr/engine.hpp"

namespace tesseract_cli_test {

namespace {

using pdf_ocr::engine::OcrWord;
using pdf_ocr::tesseract_cli::parse_tsv;

// Ends with its own newline, so rows can be appended directly.
constexpr const char* HEADER =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// Numbers are passed as text so that a case can hold a malformed one; the five columns between
// level and left stay at 1.
std::string row(std::string_view level, std::string_view left, std::string_view top, std::string_view width,
                std::string_view height, std::string_view conf, std::string_view text) {
    return std::string(level) + "\t1\t1\t1\t1\t1\t" + std::string(left) + "\t" + std::string(top) + "\t" +
           std::string(width) + "\t" + std::string(height) + "\t" + std::string(conf) + "\t" + std::string(text) + "\n";
}

TEST(ParseTsv, HeaderBlockRowAndOneWord) {
    // The level 2 row has confidence -1 and no text, and must add no word before the real one.
    const std::string tsv = std::string(HEADER) + "2\t1\t1\t0\t0\t0\t8\t18\t40\t20\t-1\t\n" +
                            row("5", "10", "20", "30", "12", "96.5", "Hello");
    const auto words = parse_tsv(tsv);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Hello");
    EXPECT_EQ(words[0].left, 10u);
    EXPECT_EQ(words[0].top, 20u);
    // The row gives width and height, the word its far edges: 10 + 30 = 40 and 20 + 12 = 32.
    EXPECT_EQ(words[0].right, 40u);
    EXPECT_EQ(words[0].bottom, 32u);
    EXPECT_FLOAT_EQ(words[0].confidence, 0.965f);
}

// Two of the cases are words after all: they mark where the filter must stop, at padded or
// plus-signed numbers and at a confidence of exactly 0.
TEST(ParseTsv, RowsThatAreNoWords) {
    struct Case {
        const char* name;
        std::string line;
        bool word;
    };
    const Case cases[] = {
        {"confidence -1", row("5", "1", "1", "5", "5", "-1", "x"), false},
        {"width 0", row("5", "1", "1", "0", "5", "95", "x"), false},
        {"height -2", row("5", "1", "1", "5", "-2", "95", "x"), false},
        {"left -3", row("5", "-3", "1", "5", "5", "95", "x"), false},
        {"top with a unit", row("5", "1", "4px", "5", "5", "95", "x"), false},
        {"empty text", row("5", "1", "1", "5", "5", "95", "  "), false},
        {"level 4", row("4", "1", "1", "5", "5", "95", "x"), false},
        {"eleven columns", "5\t1\t1\t1\t1\t1\t1\t1\t5\t5\t95\n", false},
        {"confidence not a number", row("5", "1", "1", "5", "5", "high", "x"), false},
        {"confidence nan", row("5", "1", "1", "5", "5", "nan", "x"), false},
        {"padded numbers and level", row(" 5 ", " +1", "1 ", " 5", "5", " 95 ", "x"), true},
        {"double sign", row("5", "+-1", "1", "5", "5", "95", "x"), false},
        {"confidence 0", row("5", "1", "1", "5", "5", "0", "x"), true},
    };
    for (const Case& c : cases) {
        const auto words = parse_tsv(std::string(HEADER) + c.line);
        EXPECT_EQ(words.size(), c.word ? 1u : 0u) << c.name;
    }
}

// Only the first eleven tabs separate columns, so a tab in the text stays, while spaces around the
// text go. A confidence of 130 would be 1.3 and is held at 1.
TEST(ParseTsv, TextKeepsTabsAndConfidenceIsClamped) {
    const auto words = parse_tsv(std::string(HEADER) + row("5", "0", "0", "3", "4", "130", "a\tb") +
                                 row("5", "0", "0", "3", "4", "95", " spaced "));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "a\tb");
    EXPECT_EQ(words[0].confidence, 1.0f);
    EXPECT_EQ(words[1].text, "spaced");
    EXPECT_FLOAT_EQ(words[1].confidence, 0.95f);
}

TEST(ParseTsv, HeaderOnlyFirstAndCrLfLines) {
    // No header: the first line is a word row.
    EXPECT_EQ(parse_tsv(row("5", "1", "2", "3", "4", "50", "first")).size(), 1u);
    // A header further down is a line like any other and gives nothing.
    EXPECT_EQ(parse_tsv(row("5", "1", "2", "3", "4", "50", "a") + HEADER).size(), 1u);
    // Only the header: no words.
    EXPECT_TRUE(parse_tsv(HEADER).empty());

    std::string crlf;
    for (const std::string& line : {std::string(HEADER), row("5", "1", "2", "3", "4", "50", "one"), std::string("\n"),
                                    row("5", "5", "6", "7", "8", "60", "two")}) {
        std::string l = line;
        // Each line ends in a line feed, so this puts the carriage return just before it; the lone
        // newline becomes a blank CRLF line, which must give no word.
        l.insert(l.size() - 1, "\r");
        crlf += l;
    }
    const auto words = parse_tsv(crlf);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "one");
    EXPECT_EQ(words[1].text, "two");
    EXPECT_EQ(words[1].bottom, 14u);
}

TEST(ParseTsv, MeanConfidence) {
    const std::vector<OcrWord> words = {{"a", 0, 0, 1, 1, 0.5f}, {"b", 0, 0, 1, 1, 1.0f}};
    EXPECT_FLOAT_EQ(pdf_ocr::engine::mean_confidence(words), 0.75f);
    // No words give 0 rather than a division by zero.
    EXPECT_EQ(pdf_ocr::engine::mean_confidence({}), 0.0f);
}

}  // namespace

}  // namespace tesseract_cli_test
