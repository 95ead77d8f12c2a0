#include "folivane_support/content_join.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace content_join_test {

using folivane_support::content_join::ContentJoiner;

using folivane_support::content_join::Separators;

std::string joined(const std::vector<std::string>& pieces, Separators separators = Separators::Between) {
    ContentJoiner joiner(separators == Separators::Between ? '\n' : ' ', separators);
    for (const std::string& p : pieces)
        joiner.append(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    const auto b = std::move(joiner).take();
    return std::string(b.begin(), b.end());
}

TEST(ContentJoin, StreamsJoinByWhiteSpaceButAStringLeftOpenGoesOn) {
    const struct {
        std::vector<std::string> pieces;
        std::string joined;
    } cases[] = {
        {{"q"}, "q"},
        {{"q", "Q"}, "q\nQ"},
        // A string split between two streams reads whole, nested and
        // escaped parentheses counted.
        {{"BT (Pot", "ato) Tj ET"}, "BT (Potato) Tj ET"},
        {{"(a (b) \\) (c", "d)) Tj", "Q"}, "(a (b) \\) (cd)) Tj\nQ"},
        {{"(x\\", ") y) Tj", "Q"}, "(x\\) y) Tj\nQ"},
        // A comment ends at the stream's end; a parenthesis in it opens
        // nothing.
        {{"% note (", "Q"}, "% note (\nQ"},
        // An inline image's data may hold any byte.
        {{"BI /W 1 /H 1 ID (\x01 EI", "Q"}, "BI /W 1 /H 1 ID (\x01 EI\nQ"},
        {{"BI /W 1 /H 1 ID (\x01 EI (open", "x) Tj"}, "BI /W 1 /H 1 ID (\x01 EI (openx) Tj"},
        // A keyword that only looks like ID does not start image data.
        {{"/AID (", "x) Tj"}, "/AID (x) Tj"},
        {{"/ID (", "x) Tj"}, "/ID (x) Tj"},
        {{"IDS (", "x) Tj"}, "IDS (x) Tj"},
        {{"0.750000000 0 0 -0.75 28.5 785 cm BI /W 1 ID (\x01 EI", "Q"},
         "0.750000000 0 0 -0.75 28.5 785 cm BI /W 1 ID (\x01 EI\nQ"},
        // A string closed in the stream, then one left open.
        {{"(a) Tj (b", "c) Tj"}, "(a) Tj (bc) Tj"},
        {{"", "", "Q"}, "Q"},
        {{"q", ""}, "q\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(joined(c.pieces), c.joined) << c.pieces.front();
    // After each stream, the last and the empty ones included, but never
    // inside a string left open.
    EXPECT_EQ(joined({"", "q", "(a", "b) Tj"}, Separators::AfterEach), " q (ab) Tj ");
}

}  // namespace content_join_test
