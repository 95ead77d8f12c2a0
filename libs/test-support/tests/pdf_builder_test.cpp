/*
 * Checks a built PDF's cross-reference table by following its byte offsets back into the file.
 */
#include "folivane_test/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pdf_builder_test {

TEST(PdfBuilder, XrefRowsPointAtObjectHeaders) {
    std::string pdf = folivane_test::simple_document(2, "0 0 m 10 10 l S");
    ASSERT_EQ(pdf.rfind("%PDF-1.7\n", 0), 0u);
    auto xref = pdf.find("\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    // Each "n" row's offset must start "N 0 obj".
    std::size_t row = pdf.find("0000000000 65535 f\r\n", xref) + 20;
    // Rows are 20 bytes each, line end included, so row n describes object n until the trailer
    // begins.
    for (int n = 1; pdf.compare(row, 7, "trailer") != 0; ++n, row += 20) {
        std::size_t off = std::stoul(pdf.substr(row, 10));
        EXPECT_EQ(pdf.compare(off, fmt::format("{} 0 obj", n).size(), fmt::format("{} 0 obj", n)), 0) << n;
    }
    auto sx = pdf.rfind("startxref\n");
    // The match begins at the newline before "xref", hence the 1.
    EXPECT_EQ(std::stoul(pdf.substr(sx + 10)), xref + 1);
}

}  // namespace pdf_builder_test
