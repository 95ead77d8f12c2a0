#include "pdf_engine/text/rotated_runs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pdf_engine::text::rotated_runs_test {
namespace {

// A word running upwards from (x, y), `length` long along the baseline.
TextSpan up_word(std::string text, double x, double y, double length, std::string font = "Times") {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = length;
    s.font_size = 10;
    s.height = 10;
    s.font_name = std::move(font);
    s.transform = Matrix{0, 10, -10, 0, x, y};
    return s;
}

TextSpan flat_word(std::string text, double x, double y, double degrees = 0) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = 20;
    s.font_size = 10;
    s.height = 10;
    const double r = degrees * M_PI / 180;
    s.transform = Matrix{10 * std::cos(r), 10 * std::sin(r), -10 * std::sin(r), 10 * std::cos(r), x, y};
    return s;
}

std::vector<std::string> texts(const std::vector<TextSpan>& spans) {
    std::vector<std::string> out;
    for (const TextSpan& s : spans) out.push_back(s.text);
    return out;
}

TEST(MergeRotatedRuns, WordsOnOneTurnedBaselineMergeAtTheFirstMembersPlace) {
    // Gap of 1.5 font sizes between the words.
    TextSpan hello = up_word("Hello", 100, 200, 30);
    hello.char_bounds = {{95, 200, 105, 230}};
    hello.style_break_after = false;
    TextSpan world = up_word("world", 100, 245, 30);
    world.char_bounds = {{95, 245, 105, 275}};
    world.width_source = WidthSource::Estimate;
    world.style_break_after = true;
    const auto out = merge_rotated_runs({flat_word("A", 0, 700), hello, flat_word("B", 0, 680), world});
    ASSERT_EQ(texts(out), (std::vector<std::string>{"A", "Hello world", "B"}));
    const TextSpan& m = out[1];
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 200);
    EXPECT_EQ(m.char_bounds.size(), 2u);
    EXPECT_EQ(m.width_source, WidthSource::Estimate);
    EXPECT_TRUE(m.style_break_after);  // the last member's
    EXPECT_EQ(m.transform, hello.transform);
}

TEST(MergeRotatedRuns, LeftAloneCases) {
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
    };
    const std::vector<Case> cases{
        {"no turned text", {flat_word("a", 0, 0), flat_word("b", 25, 0, 20)}},
        {"single turned word", {up_word("Hello", 100, 200, 30)}},
        {"gap of 2.5 sizes", {up_word("Hello", 100, 200, 30), up_word("world", 100, 255, 30)}},
        {"different fonts", {up_word("Hello", 100, 200, 30), up_word("world", 100, 245, 30, "Arial")}},
        // A turned span of another style in the gap splits the words.
        {"intruder",
         {up_word("Hello", 100, 200, 30), up_word("world", 100, 245, 30), up_word("X", 100, 236, 4, "Arial")}},
    };
    for (const Case& c : cases) {
        const auto out = merge_rotated_runs(c.spans);
        EXPECT_EQ(texts(out), texts(c.spans)) << c.name;
    }
}

TEST(MergeRotatedRuns, LinesStartingAtOneHeightMergeAfterTheFirst) {
    // Two turned lines side by side, both starting at y 200, words 2 apart
    // (closer than one font size). The first line holds no wide gap and has
    // no earlier line at its height: it stays; the second merges. The merged
    // text is the block text of its words: a 0.2 em gap is a word space there
    // (the word-space threshold is 0.15 em).
    const auto out = merge_rotated_runs({up_word("ab", 100, 200, 20), up_word("cd", 100, 222, 20),
                                         up_word("ef", 130, 200, 20), up_word("gh", 130, 222, 20)});
    EXPECT_EQ(texts(out), (std::vector<std::string>{"ab", "cd", "ef gh"}));
}

}  // namespace
}  // namespace pdf_engine::text::rotated_runs_test
