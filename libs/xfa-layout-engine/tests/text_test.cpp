/*
 * Checks how text is measured and broken into lines, first against hand-computed widths and then
 * against a second implementation. The fixed cases use default metrics at size 10, and pin which
 * white space separates words, which is dropped and which lines open a paragraph. The last test
 * generates random texts, wraps them here, passes the same inputs to a Python script through a
 * file and compares the two results by position, so both sides must keep the order of the cases.
 */
#include "xfa_layout_engine/text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "folivane_test/peer_tools.hpp"

namespace {

using namespace xfa_layout_engine::text;
using xfa_layout_engine::types::FontMetrics;

// Empty text has no line at all, while a final line feed opens a second, blank one that counts in
// the height. The width is that of the widest line, not a sum. A carriage return is measured like
// a space, hence the extra 2.78.
TEST(MeasureText, Lines) {
    const FontMetrics m;
    EXPECT_EQ(measure_text("", m), (std::pair<double, double>{0, 0}));
    const auto [w, h] = measure_text("n\n", m);
    EXPECT_NEAR(w, 5.56, 1e-12);
    EXPECT_NEAR(h, 24, 1e-12);  // two lines of 12
    const auto [w2, h2] = measure_text("nn\r\nn", m);
    EXPECT_NEAR(w2, 5.56 * 2 + 2.78, 1e-12);  // the carriage return stays on its line
    EXPECT_NEAR(h2, 24, 1e-12);
}

TEST(WrapText, Cases) {
    const FontMetrics m;  // Helvetica 10: "n" 5.56, space 2.78
    struct Case {
        const char* label;
        const char* text;
        double max_width, indent;
        std::vector<std::string> lines;
        // True where a line begins the text or follows a line feed, false where wrapping made the
        // break.
        std::vector<bool> starts;
    };
    // A word is not split: ten n measure 55.6 and still stay on one line of 20. With width 40 and
    // indent 10 the first line has 30, too little for the 36.14 of two words; the second has all
    // 40 and takes two, and a third word would need 55.6. The exactly full row requires that a
    // line equal to the limit still fits.
    const Case cases[] = {
        {"empty", "", 100, 0, {}, {}},
        {"fits", "nn nn", 100, 0, {"nn nn"}, {true}},
        {"two words, room for one", "nnn nnn", 20, 0, {"nnn", "nnn"}, {true, false}},
        {"a word wider than the line", "nnnnnnnnnn", 20, 0, {"nnnnnnnnnn"}, {true}},
        {"blank hard line", "n\n\nn", 100, 0, {"n", "", "n"}, {true, true, true}},
        {"white space only", " \t ", 100, 0, {""}, {true}},
        {"final line feed", "n\n", 100, 0, {"n", ""}, {true, true}},
        {"repeated white space", "  nn \t  nn  ", 100, 0, {"nn nn"}, {true}},
        {"unicode white space separates", "nn\xE3\x80\x80nn", 100, 0, {"nn nn"}, {true}},
        // 5.56 x 3 = 16.68; with the space, two words need 36.14.
        {"indent narrows the first line only",
         "nnn nnn nnn nnn",
         40,
         10,
         {"nnn", "nnn nnn", "nnn"},
         {true, false, false}},
        {"exactly full", "nnn nnn", 5.56 * 6 + 2.78, 0, {"nnn nnn"}, {true}},
    };
    for (const auto& c : cases) {
        const auto layout = wrap_text(c.text, m, false, c.max_width, c.indent, 0);
        EXPECT_EQ(layout.lines, c.lines) << c.label;
        EXPECT_EQ(layout.paragraph_starts, c.starts) << c.label;
        // A last argument of 0 leaves the line height to the metrics, 12 at size 10, so empty text
        // has height 0.
        EXPECT_NEAR(layout.height, 12.0 * c.lines.size(), 1e-9) << c.label;
    }
    // With the flag set, the reported width may pass the limit of 20. The non-zero last argument
    // replaces the line height, so one line is 7 high.
    const auto wide = wrap_text("nnnnnnnnnn", m, true, 20, 0, 7);
    EXPECT_GT(wide.width, 20);
    EXPECT_EQ(wide.height, 7);
    // With indent 10 and width 100, only the first line of each paragraph gets 90.
    const auto indented = wrap_text(std::string(16, 'n') + " n\n" + std::string(16, 'n') + " n", m, false, 100, 10, 0);
    EXPECT_EQ(indented.lines.size(), 4u);
    // Sixteen n, a space and one n measure 97.30: over 90, so each indented paragraph above takes
    // two lines, but within 100 when there is no indent.
    const auto plain = wrap_text(std::string(16, 'n') + " n", m, false, 100, 0, 0);
    EXPECT_EQ(plain.lines.size(), 1u);
}

// Our wrap against a small greedy wrap in Python that reads its widths from
// the URW AFM of Helvetica's clone: 2,000 generated texts and widths.
TEST(WrapText, AgreesWithAPythonGreedyWrapOverTheAfmWidths) {
    const std::string afm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
    if (!folivane_test::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    if (!std::filesystem::exists(afm)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // The fixed seed and plain remainders give the same cases with every standard library, so a
    // failing case number can be reproduced; the standard distributions would not promise that.
    std::mt19937 rng(102);
    constexpr const char* WORDS[] = {"a",   "of",    "the", "Total", "amount", "W",       "iiii", "Invoice",
                                     "-",   "(x)",   "%",   "12.50", "{}",     "quotes'", "`g`",  "MMMMMMMMMMMM",
                                     "z~y", "a|b|c", "@",   "#42"};
    folivane_test::TempDir dir("wrap-peer");
    std::string cases;
    std::vector<TextLayout> ours;
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int words = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < words; ++k) {
            // Some breaks are line feeds and some are double spaces, which exercises hard lines
            // and the collapsing of white space.
            if (k) text += rng() % 11 == 0 ? "\n" : rng() % 7 == 0 ? "  " : " ";
            text += WORDS[rng() % std::size(WORDS)];
        }
        FontMetrics m;
        m.size = 6 + static_cast<double>(rng() % 12);
        const double width = 10 + static_cast<double>(rng() % 300);
        // The indent can reach 39 while the width can be as small as 10, so some first lines have
        // no room left at all.
        const double indent = rng() % 4 == 0 ? static_cast<double>(rng() % 40) : 0;
        ours.push_back(wrap_text(text, m, false, width, indent, 0));
        // Each case must stay one record, so line feeds are written as two characters, and
        // backslashes are doubled to keep that unambiguous. None of the words holds a tab, which
        // would shift the columns.
        std::string escaped;
        for (char c : text)
            escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
        cases += fmt::format("{}\t{}\t{}\t{}\n", m.size, width, indent, escaped);
    }
    folivane_test::write_file(dir.file("cases.tsv"), cases);
    // Merging the error stream puts the script's own message into the assertion text below when it
    // fails.
    const auto r = folivane_test::run_tool(fmt::format("python3 {}/libs/xfa-layout-engine/tests/greedy_wrap.py {} {}",
                                                       FOLIVANE_SOURCE_DIR, afm, dir.file("cases.tsv").string()),
                                           folivane_test::Stderr::Merge);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> blocks;
    std::string current;
    for (std::size_t at = 0; at < r.output.size();) {
        const std::size_t nl = r.output.find('\n', at);
        // Without a final line feed the length is larger than what remains, and substr stops at
        // the end of the output.
        const std::string line = r.output.substr(at, nl - at);
        at = nl == std::string::npos ? r.output.size() : nl + 1;
        // Every wrapped line carries a flag and a bar in front, so a line whose text is only
        // dashes cannot be mistaken for this separator.
        if (line == "--") {
            blocks.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    // This has to stop the test on a mismatch, since the loop below indexes both lists with the
    // same number.
    ASSERT_EQ(blocks.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::string mine;
        for (std::size_t k = 0; k < ours[i].lines.size(); ++k)
            mine += fmt::format("{}|{}\n", ours[i].paragraph_starts[k] ? 1 : 0, ours[i].lines[k]);
        EXPECT_EQ(mine, blocks[i]) << "case " << i;
    }
}

}  // namespace
