// The box a mark over one line of text leaves, as other readers draw it: a
// mark from the font's descent to its ascent (a little past both, as a text
// selection makes it, and as search redaction makes its own) takes the
// line's words whole, its black box covers
// every pixel of their ink (the tails of g, p, q and y included), and the
// lines above and below keep every word and every pixel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_test::PdfBuilder;
using folivane_test::Pnm;
using folivane_test::TempDir;
using pdf_redact::redact::RedactionArea;
using pdf_redact::redact::Redactor;

// A 300 x 200 page of 12 pt Helvetica: the lines given, each at x 20 on its
// baseline.
std::string page(const std::vector<std::pair<double, std::string>>& lines) {
    std::string content;
    for (const auto& [y, text] : lines) content += fmt::format("BT /F1 12 Tf 20 {} Td ({}) Tj ET\n", y, text);
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto leaf = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 300 200] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(stream)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(leaf)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

std::string saved(Document doc) {
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return std::string(bytes.begin(), bytes.end());
}

// 288 dpi, four pixels a point: the box's edge and the lowest ink of a tail
// fall in different rows.
constexpr int PX = 4;

Pnm drawn(const TempDir& dir, const std::string& name, const std::string& pdf) {
    const auto file = dir.file(name + ".pdf");
    folivane_test::write_file(file, pdf);
    const auto base = dir.file(name);
    const auto run = folivane_test::run_tool(
        fmt::format("pdftoppm -r {} -gray -singlefile '{}' '{}'", 72 * PX, file.string(), base.string()),
        folivane_test::Stderr::Discard);
    EXPECT_EQ(run.status, 0);
    return folivane_test::read_pnm(base.string() + ".pgm");
}

std::string text_of(const TempDir& dir, const std::string& name, const std::string& pdf) {
    const auto file = dir.file(name + "-text.pdf");
    folivane_test::write_file(file, pdf);
    return folivane_test::run_tool(fmt::format("pdftotext '{}' -", file.string()), folivane_test::Stderr::Discard)
        .output;
}

// The pixels and text of `redacted`, the page `whole` with its line at
// `baseline` (drawn alone in `alone`) redacted under `box`: the line's words
// are gone and its ink lies under the black box, while the lines beside it
// (`neighbours`, a page that never had the line) keep their words and every
// pixel, none under the box.
void expect_box_covers_only_the_line(const std::string& whole, const std::string& neighbours, const std::string& alone,
                                     const std::string& redacted, const std::array<double, 4>& box, double baseline) {
    const double BASELINE = baseline;
    TempDir dir("glyph-height-box");
    // The words of the line are gone, those of the lines beside it read as
    // they do on a page that never had the line.
    EXPECT_NE(text_of(dir, "whole", whole).find("Bygone"), std::string::npos);
    EXPECT_EQ(text_of(dir, "redacted", redacted), text_of(dir, "neighbours", neighbours));

    const Pnm after = drawn(dir, "redacted", redacted);
    const Pnm others = drawn(dir, "neighbours", neighbours);
    const Pnm ink = drawn(dir, "alone", alone);
    ASSERT_GT(after.width, 0);
    ASSERT_EQ(after.width, others.width);
    ASSERT_EQ(after.width, ink.width);
    ASSERT_EQ(after.height, ink.height);
    // The box in pixel rows and columns, and the rows of the tails: a
    // tenth of the size and more below the baseline.
    const double page_height = 200.0;
    const auto row = [&](double y) { return (page_height - y) * PX; };
    const auto inside = [&](int x, int y, double slack) {
        return x >= box[0] * PX - slack && x < box[2] * PX + slack && y >= row(box[3]) - slack &&
               y < row(box[1]) + slack;
    };
    int line_ink = 0, tail_ink = 0, uncovered = 0, painted_over = 0, changed = 0;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            if (ink.at(x, y) < 250) {
                ++line_ink;
                if (y > row(BASELINE - 1.2)) ++tail_ink;
                if (after.at(x, y) > 16) ++uncovered;
            }
            if (inside(x, y, 1.0)) {
                if (others.at(x, y) < 250) ++painted_over;
            } else if (std::abs(after.at(x, y) - others.at(x, y)) > 2) {
                ++changed;
            }
        }
    }
    EXPECT_GT(line_ink, 1000);
    EXPECT_GT(tail_ink, 100) << "the line has no descenders to cover";
    EXPECT_EQ(uncovered, 0) << "pixels of the removed words outside the black box";
    EXPECT_EQ(painted_over, 0) << "pixels of the lines beside it under the box";
    EXPECT_EQ(changed, 0) << "pixels changed outside the box";
}

struct Spacing {
    const char* name;
    double leading;
    // The mark's bottom and top from the middle line's baseline, as the
    // text layer makes them for 12 pt Helvetica (ascent 718, descent -207,
    // a twentieth of the size past each, halfway where the lines' ink meets).
    double bottom;
    double top;
};

class MarkOverOneLine : public ::testing::TestWithParam<Spacing> {};

TEST_P(MarkOverOneLine, CoversItsInkWholeAndLeavesTheLinesBesideIt) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    const Spacing& s = GetParam();
    constexpr double BASELINE = 100.0;
    // Tails below the baseline on every line, capitals and ascenders at the
    // top of the line below.
    const std::pair<double, std::string> above{BASELINE + s.leading, "happy puppy gyms"};
    const std::pair<double, std::string> middle{BASELINE, "Bygone query jig"};
    const std::pair<double, std::string> below{BASELINE - s.leading, "Tall Jolly Kites"};
    const std::string whole = page({above, middle, below});
    const std::string neighbours = page({above, below});
    const std::string alone = page({middle});

    const std::array<double, 4> box{15.0, BASELINE + s.bottom, 285.0, BASELINE + s.top};
    Document doc = redact_test::load(whole);
    auto report = Redactor{{RedactionArea{1, box, {0, 0, 0}, std::nullopt, std::nullopt}}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->removed_texts, (std::vector<std::string>{"Bygone query jig"}));
    const std::string redacted = saved(std::move(doc));

    expect_box_covers_only_the_line(whole, neighbours, alone, redacted, box, BASELINE);
}

// A search redaction's box over the same line: the found glyphs' descent to
// their ascent, as the text layer's mark, not their 1-em box plus a point.
class SearchBoxOverOneLine : public ::testing::TestWithParam<Spacing> {};

TEST_P(SearchBoxOverOneLine, CoversItsInkWholeAndLeavesTheLinesBesideIt) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    const Spacing& s = GetParam();
    constexpr double BASELINE = 100.0;
    const std::pair<double, std::string> above{BASELINE + s.leading, "happy puppy gyms"};
    const std::pair<double, std::string> middle{BASELINE, "Bygone query jig"};
    const std::pair<double, std::string> below{BASELINE - s.leading, "Tall Jolly Kites"};
    const std::string whole = page({above, middle, below});

    Document doc = redact_test::load(whole);
    auto report = pdf_redact::search_redact::search_and_redact(doc, "Bygone query jig", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1U);
    ASSERT_EQ(report->boxes.size(), 1U);
    const std::array<double, 4> box = report->boxes[0].rect;
    EXPECT_NEAR(box[1], BASELINE + s.bottom, 1e-6);
    EXPECT_NEAR(box[3], BASELINE + s.top, 1e-6);
    expect_box_covers_only_the_line(whole, page({above, below}), page({middle}), saved(std::move(doc)), box, BASELINE);
}

const auto SPACINGS = ::testing::Values(
    // 12 pt on 13.4: the box's full height, 0.257 and 0.768 of the size.
    Spacing{"SetWide", 13.4, -3.084, 9.216},
    // 12 on 12: the tails above reach 8.916 over this baseline, this
    // line's ascent 9.216, so the box stops halfway, at 9.066; the line
    // below reaches 9.216 over its own baseline, 2.784 under this one,
    // and the box stops halfway there too.
    Spacing{"SetSolid", 12.0, -2.934, 9.066});

INSTANTIATE_TEST_SUITE_P(Lines, MarkOverOneLine, SPACINGS,
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Lines, SearchBoxOverOneLine, SPACINGS,
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
