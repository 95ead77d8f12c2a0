// The one reader of a CIDFont's /W and /W2: both forms, the damaged and the
// hostile arrays, written here in PDF's own notation.
#include "pdf_font/cid_metrics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pdf_font::cid_metrics::Entry;

// Numbers become numbers, "[ ... ]" a list (its non-numbers none), any
// other token an element that is neither.
std::vector<Entry> entries(const std::string& text) {
    // Tokens are split at white space alone, so the test strings must keep brackets apart from
    // numbers: "[1" would be read as one element that is no number.
    std::istringstream in(text);
    std::vector<Entry> out;
    std::string token;
    const auto number = [](const std::string& t) -> std::optional<double> {
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // strtod stops at the first character it cannot use, so a token is a number only if the
        // whole of it was consumed; "/x" and "(s)" fail this.
        if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
        return v;
    };
    while (in >> token) {
        if (token == "[") {
            // The inner loop also consumes the closing bracket. Lists do not nest, and the end of
            // the text closes an open one.
            std::vector<std::optional<double>> members;
            while (in >> token && token != "]") members.push_back(number(token));
            out.push_back(Entry{std::nullopt, std::move(members)});
        } else {
            out.push_back(Entry{number(token), std::nullopt});
        }
    }
    return out;
}

// The expected map is complete: comparing whole maps also catches a CID that should have had no
// width.
struct WidthCase {
    const char* name;
    const char* w;
    std::map<std::uint32_t, double> widths;
};

TEST(CidMetrics, WidthsByCid) {
    // In "-1 [ 100 200 300 ]" the 100 belongs to CID -1 and is dropped, yet it still counts, so
    // 200 lands on CID 0. A first CID of 3.7 is cut to 3, not rounded to 4. The last case crosses
    // the default cap: of its range only CID 65535 remains, and the list at 70000 adds nothing.
    const WidthCase cases[] = {
        {"both forms, real widths", "1 [ 100 200.5 ] 5 7 300", {{1, 100}, {2, 200.5}, {5, 300}, {6, 300}, {7, 300}}},
        {"a damaged head is passed over", "/x 1 [ 100 200 ] 3 4 300", {{1, 100}, {2, 200}, {3, 300}, {4, 300}}},
        {"a damaged element between groups", "1 [ 100 ] (s) 3 [ 300 ]", {{1, 100}, {3, 300}}},
        {"a list member that is no number keeps its place", "1 [ 100 /x 300 ]", {{1, 100}, {3, 300}}},
        {"a reversed range adds nothing", "4 3 300 5 [ 500 ]", {{5, 500}}},
        {"a range without a width adds nothing", "1 2 /x 3 [ 300 ]", {{3, 300}}},
        {"a list may start below CID 0", "-1 [ 100 200 300 ]", {{0, 200}, {1, 300}}},
        {"a later group overrides", "1 4 100 2 [ 200 ]", {{1, 100}, {2, 200}, {3, 100}, {4, 100}}},
        {"CIDs written as reals", "1.0 [ 100 ] 3.7 4 300", {{1, 100}, {3, 300}, {4, 300}}},
        {"a group cut short", "1 [ 100 ] 3 4", {{1, 100}}},
        {"a lone head", "7", {}},
        {"a range past the cap", "65535 4294967295 250 70000 [ 300 ]", {{65535, 250}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_font::cid_metrics::widths_by_cid(entries(c.w)), c.widths) << c.name;
    }
}

// A range over every CID there is stays one group, and a table by CID
// takes no more than the cap from it.
TEST(CidMetrics, HostileRangesStayBounded) {
    const auto w = entries("0 4294967295 250 3 [ 300 ]");
    // The groups are checked before any table is built, because the range must stay a single first
    // and last pair instead of four billion entries.
    const auto groups = pdf_font::cid_metrics::read_groups(w, pdf_font::cid_metrics::WIDTH_STRIDE);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].range);
    EXPECT_EQ(groups[0].first, 0u);
    EXPECT_EQ(groups[0].last, 4294967295u);
    const auto widths = pdf_font::cid_metrics::widths_by_cid(w);
    // The default cap admits CIDs 0 to 65535, hence 65536 entries. CID 3 then shows that the list
    // after the range still overrides it, and CID 65535 that the range reaches the cap itself.
    EXPECT_EQ(widths.size(), 65536u);
    EXPECT_EQ(widths.at(3), 300);
    EXPECT_EQ(widths.at(65535), 250);

    // A list reaching past the last CID keeps what lies below it.
    const auto top = pdf_font::cid_metrics::widths_by_cid(entries("4294967294 [ 1 2 3 ]"), 4294967295u);
    // The third member would belong to CID 4294967296, which does not fit in 32 bits. A counter
    // that wrapped would put it at CID 0, and the map comparison would show that.
    EXPECT_EQ(top, (std::map<std::uint32_t, double>{{4294967294u, 1}, {4294967295u, 2}}));

    // Three numbers follow the range here instead of one, and the same default cap has to hold.
    const auto down = pdf_font::cid_metrics::vertical_metrics_by_cid(entries("0 4294967295 -1000 500 880"));
    EXPECT_EQ(down.size(), 65536u);
}

TEST(CidMetrics, VerticalMetricsByCid) {
    struct Case {
        const char* name;
        const char* w2;
        // CID, w1y, vx, vy (NaN: none).
        std::vector<std::array<double, 4>> metrics;
    };
    // The expected rows hold plain doubles, so NaN marks a missing position.
    const double none = std::nan("");
    // Each CID in a list takes three numbers. In "3 [ /y 1 2 -500 3 4 ]" the first set has no w1y,
    // so CID 3 gets no entry but keeps its place and -500 goes to CID 4. A missing vx, as for CID
    // 1, leaves only that field empty.
    const Case cases[] = {
        {"both forms",
         "1 [ -1000 500 880 -900 400 800 ] 5 6 -1000 250 880",
         {{1, -1000, 500, 880}, {2, -900, 400, 800}, {5, -1000, 250, 880}, {6, -1000, 250, 880}}},
        {"a list ending inside a set", "1 [ -1000 500 880 -900 ]", {{1, -1000, 500, 880}}},
        {"a position that is no number",
         "1 1 -1000 /x 880 3 [ /y 1 2 -500 3 4 ]",
         {{1, -1000, none, 880}, {4, -500, 3, 4}}},
        {"a damaged head is passed over", "/x 2 2 -1000 500 880", {{2, -1000, 500, 880}}},
        {"a range cut short", "1 2 -1000 500", {}},
    };
    for (const auto& c : cases) {
        const auto got = pdf_font::cid_metrics::vertical_metrics_by_cid(entries(c.w2));
        // Equal sizes together with the contains check below rule out extra CIDs. A failed ASSERT
        // leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(got.size(), c.metrics.size()) << c.name;
        for (const auto& [cid, w1y, vx, vy] : c.metrics) {
            ASSERT_TRUE(got.contains(static_cast<std::uint32_t>(cid))) << c.name << " CID " << cid;
            const auto& m = got.at(static_cast<std::uint32_t>(cid));
            EXPECT_EQ(m.w1y, w1y) << c.name;
            // NaN is unequal even to itself, so a plain comparison could not confirm a missing
            // value; the lambda asks for an empty optional instead.
            const auto same = [](std::optional<double> got, double want) {
                return std::isnan(want) ? !got.has_value() : got == want;
            };
            EXPECT_TRUE(same(m.vx, vx)) << c.name;
            EXPECT_TRUE(same(m.vy, vy)) << c.name;
        }
    }
}

}  // namespace
