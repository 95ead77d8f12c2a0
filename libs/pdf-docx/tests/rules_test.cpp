#include "pdf_docx/rules.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pdf_docx::rules {
// Failures show the rules' coordinates.
void PrintTo(const Rule& r, std::ostream* os) {
    *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}
}  // namespace pdf_docx::rules

namespace docx_rules_test {

using pdf_docx::rules::content_rules;
using pdf_docx::rules::Rule;

std::vector<Rule> rules_of(std::string_view content) {
    return content_rules(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

TEST(DocxRules, OperatorsAndTests) {
    struct Case {
        const char* content;
        std::vector<Rule> rules;
    };
    const Case cases[] = {
        // A stroked rectangle: its four edges, each at the y (or x) of its start.
        {"10 20 100 50 re S", {{10, 20, 110, 20}, {110, 20, 110, 70}, {10, 70, 110, 70}, {10, 20, 10, 70}}},
        // Thin filled rectangles become one rule at their middle; a square none.
        {"10 20 100 0.4 re f", {{10, 20.2, 110, 20.2}}},
        {"10 20 2 2 re f", {}},
        {"10 20 2.5 40 re f*", {{11.25, 20, 11.25, 60}}},
        {"10 20 100 2.5 re F", {{10, 21.25, 110, 21.25}}},
        {"10 20 100 2.6 re f", {}},
        // A filled path with any other segment is a shape.
        {"10 20 100 0.4 re 0 0 m 50 0 l f", {}},
        // The same thin rectangles drawn side by side, as office programs
        // draw table borders: closed by "h", by a last "l" or by the fill.
        {"10 20 m 110 20 l 110 20.4 l 10 20.4 l h f*", {{10, 20.2, 110, 20.2}}},
        {"10 20 m 12.5 20 l 12.5 60 l 10 60 l 10 20 l f", {{11.25, 20, 11.25, 60}}},
        {"10 20.4 m 110 20.4 l 110 20 l 10 20 l f", {{10, 20.2, 110, 20.2}}},
        {"2 0 0 2 0 0 cm 5 10 m 55 10 l 55 10.2 l 5 10.2 l h f", {{10, 20.2, 110, 20.2}}},
        // Two of them in one path, and one beside a "re".
        {"0 0 m 100 0 l 100 1 l 0 1 l h 0 50 m 1 50 l 1 90 l 0 90 l h f", {{0, 0.5, 100, 0.5}, {0.5, 50, 0.5, 90}}},
        {"0 0 100 1 re 0 50 m 1 50 l 1 90 l 0 90 l h f", {{0, 0.5, 100, 0.5}, {0.5, 50, 0.5, 90}}},
        {"10 20 100 0.4 re h f", {{10, 20.2, 110, 20.2}}},
        // A thin shape that is no rectangle, or one subpath among rectangles
        // that is none, makes the path a shape.
        {"10 20 m 110 20 l 110 20.4 l 60 20.6 l 10 20.4 l h f", {}},
        {"10 20 m 110 20 l 110.5 20.4 l 10 20.4 l h f", {}},
        {"10 20 m 110 20 l 110 20.4 l 10 20.4 l h 0 0 m 50 0 l 20 5 l h f", {}},
        {"10 20 m 110 20 l 110 20.4 l h f", {}},
        // A cell's side that stops short of the thick line over the next
        // row goes on over the short pieces drawn after it, as wide as it.
        {"10 0 0.5 20 re f 10 20 0.5 2 re f 10 22 0.5 1.5 re f 10.5 22 90 1.5 re f",
         {{10.25, 0, 10.25, 23.5}, {10, 22.75, 100.5, 22.75}}},
        {"10 0 m 10.5 0 l 10.5 20 l 10 20 l h f 10 20 0.5 2 re f 10 -2 m 10.5 -2 l 10.5 0 l 10 0 l h f",
         {{10.25, -2, 10.25, 22}}},
        // Not over a piece of another width or one that leaves a gap.
        {"10 0 0.5 20 re f 10 20 1 2 re f 10 20.2 0.5 2 re f", {{10.25, 0, 10.25, 20}}},
        // A piece far off any page continues nothing (its corner has no
        // place on the tolerance's grid).
        {"10 0 0.5 20 re f 10 222222222222222222222222222222222222222 0.5 2 re f 10 20 0.5 2 re f",
         {{10.25, 0, 10.25, 22}}},
        // Short pieces alone are no rules.
        {"0 0 2 2 re f 2 0 2 2 re f 4 0 2 2 re f", {}},
        // Bands of a shading side by side are no rules, also when a border
        // is drawn beside them; a border drawn end to end is one rule each.
        {"0 0 1 50 re f 1 0 1 50 re f 2 0 1 50 re f 0 60 100 0.5 re f", {{0, 60.25, 100, 60.25}}},
        {"0 0 m 100 0 l 100 1 l 0 1 l h f 0 1 m 100 1 l 100 2 l 0 2 l h f", {}},
        {"0 0 50 0.5 re f 50 0 50 0.5 re f", {{0, 0.25, 50, 0.25}, {50, 0.25, 100, 0.25}}},
        // Too short, diagonal, or not quite straight.
        {"0 0 m 2.9 0 l S", {}},
        {"0 0 m 50 50 l S", {}},
        {"0 0 m 50 0.5 l S", {}},
        {"0 0 m 50 0.49 l S", {{0, 0, 50, 0}}},
        {"5 0 m 5 -40 l s", {{5, -40, 5, 0}}},
        // The matrix, built and applied: (50, 50) to (150, 50).
        {"10 0 0 10 50 50 cm 0 0 m 10 0 l S", {{50, 50, 150, 50}}},
        {"2 0 0 2 0 0 cm 1 0 0 1 10 0 cm 0 0 m 10 0 l S", {{20, 0, 40, 0}}},
        // An l without m draws nothing but sets the point the next l starts from.
        {"10 0 l 60 0 l S", {{10, 0, 60, 0}}},
        // h closes to the subpath start, also after the path was cleared.
        {"0 0 m 0 40 l h S", {{0, 0, 0, 40}, {0, 0, 0, 40}}},
        {"0 0 m 40 0 l n h 0 40 l S", {}},
        // Q on an empty stack changes nothing; cm with five numbers is ignored.
        {"Q 0 0 m 10 0 l S", {{0, 0, 10, 0}}},
        {"q 2 0 0 2 0 0 cm Q 0 0 m 10 0 l S", {{0, 0, 10, 0}}},
        {"2 0 0 2 0 cm 0 0 m 10 0 l S", {{0, 0, 10, 0}}},
        // A path built under one matrix keeps its place after Q.
        {"q 2 0 0 2 0 0 cm 0 0 m 10 0 l Q S", {{0, 0, 20, 0}}},
        // Curves move nothing; other operands do not count.
        {"0 0 m 10 10 20 10 30 0 c 40 0 l S", {{0, 0, 40, 0}}},
        {"0 0 m /Name 40 0 l S", {{0, 0, 40, 0}}},
        {"0 0 m (x) 40 0 (y) l S", {{0, 0, 40, 0}}},
        // The reader keeps the operations before content it cannot read.
        {"0 0 m 40 0 l S ) ] >> 0 9 m 40 9 l S", {{0, 0, 40, 0}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rules_of(c.content), c.rules) << c.content;
}

TEST(DocxRules, MoreThan4000RulesGiveNone) {
    std::string content;
    for (int i = 0; i < 4000; ++i) content += fmt::format("0 {} m 100 {} l S\n", i, i);
    EXPECT_EQ(rules_of(content).size(), 4000u);
    content += "0 -1 m 100 -1 l S\n";
    EXPECT_TRUE(rules_of(content).empty());
}

}  // namespace docx_rules_test
