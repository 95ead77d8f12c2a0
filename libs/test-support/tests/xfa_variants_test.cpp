// The object-stream and encrypted variants of a generated XFA form, checked
// by qpdf and poppler.
#include "folivane_test/xfa_variants.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"

namespace {

using namespace folivane_test;

// Builds two variants of one generated form, packed into object streams and encrypted, and has
// qpdf and pdfinfo read each. Both start from the same base bytes, once per XFA shape, and each is
// written to disk before a tool opens it. This helper finds the form type line in pdfinfo's
// output, whatever the number of blanks after the colon.
bool says_xfa(const std::string& pdfinfo_output) {
    return std::regex_search(pdfinfo_output, std::regex("(^|\n)Form: +XFA\n"));
}

TEST(XfaVariants, ObjectStreamsAndUserPassword) {
    for (const char* tool : {"qpdf", "pdfinfo"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir("xfa-variants");
    for (auto shape : {XfaShape::Stream, XfaShape::Array}) {
        const auto form = xfa::generate(3, xfa::GeneratorOptions{xfa::Mix::Dynamic});
        const std::string base = xfa::generated_pdf(form, shape, true).bytes;

        const auto packed = with_object_streams(base);
        // Has to be an assertion that ends the test, because the result is dereferenced below.
        ASSERT_TRUE(packed) << packed.error();
        const auto packed_file = dir.file("packed.pdf");
        write_file(packed_file, *packed);
        const auto check = run_tool("qpdf --check " + packed_file.string(), Stderr::Merge);
        EXPECT_EQ(check.status, 0) << check.output;
        // A valid file without object streams would also pass qpdf, so the marker shows that
        // packing took place.
        EXPECT_NE(packed->find("/ObjStm"), std::string::npos);
        EXPECT_TRUE(says_xfa(run_tool("pdfinfo " + packed_file.string(), Stderr::Merge).output));

        const auto locked = encrypted(base);
        ASSERT_TRUE(locked) << locked.error();
        const auto locked_file = dir.file("locked.pdf");
        write_file(locked_file, *locked);
        const auto open = run_tool("qpdf --password=user --check " + locked_file.string(), Stderr::Merge);
        EXPECT_EQ(open.status, 0) << open.output;
        EXPECT_EQ(open.output.find("WARNING"), std::string::npos) << open.output;
        // Run without a password on purpose: the failure must name the password, so that a damaged
        // file does not count as a refusal.
        const auto refused = run_tool("pdfinfo " + locked_file.string(), Stderr::Merge);
        EXPECT_NE(refused.status, 0) << refused.output;
        EXPECT_NE(refused.output.find("Incorrect password"), std::string::npos) << refused.output;
        EXPECT_TRUE(says_xfa(run_tool("pdfinfo -upw user " + locked_file.string(), Stderr::Merge).output));
    }
}

}  // namespace
