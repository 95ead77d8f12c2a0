/*
 * Runs a table of text pairs through draws_twice, each with a box and a string, to pin down when
 * the second counts as a repeat of the first. The cases sit on both sides of the limits for
 * overlap, letter count and shortened text.
 */
#include "folivane_support/drawn_twice.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace drawn_twice_test {

using folivane_support::text::DrawnText;
using folivane_support::text::draws_twice;

TEST(DrawnTwice, SameTextNearlyInPlaceOnlyAsAReaderSeesIt) {
    struct Case {
        const char* what;
        DrawnText first;
        DrawnText second;
        // Kept apart from the boxes because a copy may be cut short: "Subjec" passes for
        // "Subject:" when shifted by 0.1, but not when shifted by 2 and 1.5.
        std::u32string_view first_text;
        std::u32string_view second_text;
        bool twice;
    };
    // The shared first box, 40 wide. A copy at 92 still covers 20 of the 40, enough for three
    // letters but not for two; at 82 it covers 30, or 75 %, and two letters pass.
    const DrawnText at{72, 700, 40, 10};
    const Case cases[] = {
        {"fake bold 0.27 pt to the right", at, {72.27, 700, 40, 10}, U"Subject:", U"Subject:", true},
        {"a shadow half a point down and right", at, {72.5, 699.5, 40, 10}, U"Subject:", U"Subject:", true},
        {"the same word on the next line", at, {72, 688, 40, 10}, U"Total", U"Total", false},
        {"the same word beside itself", at, {114, 700, 40, 10}, U"Total", U"Total", false},
        {"another word in the same place", at, at, U"Total", U"Tote!", false},
        {"three letters half overlapping", at, {92, 700, 40, 10}, U"abc", U"abc", true},
        {"two letters half overlapping need 70 %", at, {92, 700, 40, 10}, U"ab", U"ab", false},
        {"two letters 75 % overlapping", at, {82, 700, 40, 10}, U"ab", U"ab", true},
        {"one letter loose is a neighbour", {72, 700, 6, 10}, {74, 701.5, 6, 10}, U"a", U"a", false},
        {"one letter right on itself", {72, 700, 6, 10}, {72.2, 700.5, 6, 10}, U"a", U"a", true},
        {"a copy cut short, tight", at, {72.1, 700, 38, 10}, U"Subject:", U"Subjec", true},
        {"a copy cut short, loose", at, {74, 701.5, 38, 10}, U"Subject:", U"Subjec", false},
        {"a longer text that does not start alike", at, {72.1, 700, 42, 10}, U"Subject:", U"Subject;x", false},
        {"white space is no ink: two letters need 70 %", at, {88, 700, 40, 10}, U"a  b", U"a  b", false},
        {"four letters at 60 %", at, {88, 700, 40, 10}, U"abcd", U"abcd", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draws_twice(c.first, c.second, c.first_text, c.second_text), c.twice) << c.what;
}

}  // namespace drawn_twice_test
