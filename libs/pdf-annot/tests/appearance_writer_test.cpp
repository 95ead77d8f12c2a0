/*
 * Compares the content streams written by the appearance builder with exact expected text. A test
 * makes a builder for a 100 by 50 box, draws on it and moves it into a helper that encodes it. The
 * rectangle and text calls wrap themselves in q and Q, while path and dash calls write bare
 * operators.
 */
#include "pdf_annot/appearance_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pdf_annot_appearance_writer_test {
namespace {

using pdf_annot::appearance_writer::AppearanceStreamBuilder;

// Takes the builder by value because encode() consumes it, so callers move theirs in and must not
// draw on it afterwards.
std::string encoded(AppearanceStreamBuilder b) {
    auto bytes = std::move(b).encode();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(AppearanceWriter, DrawsTheOperationsInWriterForm) {
    struct Case {
        const char* what;
        std::function<void(AppearanceStreamBuilder&)> draw;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing", [](AppearanceStreamBuilder&) {}, ""},
        {"red box",
         [](AppearanceStreamBuilder& b) {
             b.filled_rect({1, 0, 0});
         },
         "q\n1.0 0.0 0.0 rg\n0.0 0.0 100.0 50.0 re\nf\nQ"},
        {"stroked width 2",
         [](AppearanceStreamBuilder& b) {
             // The outline is inset by half its width to keep the stroke inside the box: width 2
             // starts at 1, 1 and leaves 98 by 48.
             b.stroked_rect({0, 0, 1}, 2);
         },
         "q\n0.0 0.0 1.0 RG\n2.0 w\n1.0 1.0 98.0 48.0 re\nS\nQ"},
        {"wider than the box",
         [](AppearanceStreamBuilder& b) {
             // The inset is not clamped: 100 - 120 and 50 - 120 give the negative sizes -20 and
             // -70.
             b.stroked_rect({0, 0, 0}, 120);
         },
         "q\n0.0 0.0 0.0 RG\n120.0 w\n60.0 60.0 -20.0 -70.0 re\nS\nQ"},
        {"filled and stroked",
         [](AppearanceStreamBuilder& b) {
             b.filled_stroked_rect({1, 1, 0.6}, {0, 0, 0}, 1);
         },
         "q\n1.0 1.0 0.6 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 99.0 49.0 re\nB\nQ"},
        {"dash",
         [](AppearanceStreamBuilder& b) {
             b.set_dash_pattern({3, 2}, 0);
         },
         "[3.0 2.0] 0.0 d"},
        {"path", [](AppearanceStreamBuilder& b) { b.move_to(0, 2).line_to(4, 0).close_path().stroke(); },
         "0.0 2.0 m\n4.0 0.0 l\nh\nS"},
        {"text with escapes",
         [](AppearanceStreamBuilder& b) {
             // Balanced parentheses stay as they are; only the unmatched closing one, the
             // backslash and the carriage return are escaped. Byte E9 passes through unchanged.
             b.text("a(b)c) \\\r\xE9", "Helv", {0, 0, 0}, 12, 3, 35);
         },
         "q\n0.0 0.0 0.0 rg\nBT\n/Helv 12.0 Tf\n3.0 35.0 Td\n(a(b)c\\) \\\\\\r\xE9) Tj\nET\nQ"},
    };
    for (const Case& c : cases) {
        AppearanceStreamBuilder b(100, 50);
        c.draw(b);
        EXPECT_EQ(encoded(std::move(b)), c.expected) << c.what;
    }
}

TEST(AppearanceWriter, EllipseTouchesTheBoxEdges) {
    AppearanceStreamBuilder b(100, 50);
    // Four curves run counter-clockwise from the right edge, with control points 0.5523 of the
    // radius away: 25 + 0.5523 * 25 = 38.8075. No paint operator follows, so the caller chooses
    // fill or stroke.
    b.ellipse();
    EXPECT_EQ(encoded(std::move(b)),
              "100.0 25.0 m\n100.0 38.8075 77.615 50.0 50.0 50.0 c\n22.385 50.0 0.0 38.8075 0.0 25.0 c\n"
              "0.0 11.1925 22.385 0.0 50.0 0.0 c\n77.615 0.0 100.0 11.1925 100.0 25.0 c\nh");
}

}  // namespace
}  // namespace pdf_annot_appearance_writer_test
