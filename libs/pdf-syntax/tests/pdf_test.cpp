// Opening a document: header version, refusals and their texts, the size
// limits, and what opening records.
#include "pdf_syntax/pdf.hpp"

#include <gtest/gtest.h>

#include <folivane_support/log.hpp>

#include "xref_fixtures.hpp"

namespace pdf_test {

using namespace pdf_syntax;
using pdf::LoadPdfError;
using pdf::PdfVersion;

// In the byte 2000 case 1994 blanks put the marker at offsets 1994 to 1998 and the "1" at 1999, so
// ".4" lies past the first 2000 bytes and no version is found, although the marker itself is
// inside. The last case holds a valid 1.4 marker, but the search settles on the first one and does
// not go on after rejecting 9.9.
TEST(PdfVersionSearch, OnlyTheFirstMarkerInTheWindowCounts) {
    struct Case {
        const char* name;
        std::string data;
        std::optional<PdfVersion> expect;
    };
    const std::vector<Case> cases = {
        {"1.7 at byte 1500", std::string(1500, ' ') + "%PDF-1.7\n", PdfVersion::Pdf17},
        {"digits beyond byte 2000", std::string(1994, ' ') + "%PDF-1.4", std::nullopt},
        {"no marker", "hello", std::nullopt},
        {"1.9", "%PDF-1.9", std::nullopt},
        {"2.1", "%PDF-2.1", std::nullopt},
        {"1. and a letter", "%PDF-1.x", std::nullopt},
        {"2.0", "%PDF-2.0", PdfVersion::Pdf20},
        {"1.0", "%PDF-1.0", PdfVersion::Pdf10},
        {"a bad first marker hides a good one", "%PDF-9.9\n%PDF-1.4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::find_version(as_bytes(c.data)), c.expect) << c.name;
}

TEST(PdfOpen, VersionRecordsAndSharedBytes) {
    const auto bytes = fx::shared(folivane_test::simple_document(2));
    auto a = pdf::Pdf::open(bytes);
    auto b = pdf::Pdf::open(bytes);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->version(), PdfVersion::Pdf17);
    EXPECT_EQ(pdf::to_string(a->version()), "1.7");
    EXPECT_FALSE(a->xref_rebuilt());
    EXPECT_FALSE(a->is_encrypted());
    EXPECT_EQ(a->data().data(), bytes.data()) << "the bytes are not copied";
    EXPECT_FALSE(a->xref() == b->xref()) << "two independent documents";
    EXPECT_EQ(a->pages().len(), 2u);

    std::string headerless = folivane_test::simple_document(1);
    // Eight bytes replace eight, so the byte offsets in the cross-reference data still point at
    // their objects. A file of another length would test offset repair instead of the fallback to
    // 1.0 for a missing marker.
    headerless.replace(0, 8, "%XYZ-1.7");
    auto c = pdf::Pdf::open(fx::shared(headerless));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->version(), PdfVersion::Pdf10);
}

TEST(PdfOpen, ErrorTexts) {
    EXPECT_EQ(LoadPdfError::invalid().debug_string(), "Invalid");
    EXPECT_EQ(LoadPdfError::decryption(crypto::DecryptionError::PasswordProtected).debug_string(),
              "Decryption(PasswordProtected)");
    EXPECT_EQ(fmt::format("{}", LoadPdfError::too_large(500001, 0)), "TooLarge(500001, 0)");
    // The alternate form puts each field on a line of its own, indented by four spaces and
    // followed by a comma. The exact text is part of the check.
    EXPECT_EQ(fmt::format("{:#}", LoadPdfError::too_large(7, 8)), "TooLarge(\n    7,\n    8,\n)");
    EXPECT_EQ(fmt::format("{:#}", LoadPdfError::decryption(crypto::DecryptionError::InvalidEncryption)),
              "Decryption(\n    InvalidEncryption,\n)");
}

TEST(PdfOpen, TheEntryLimit) {
    // A cross-reference stream with one-byte rows (type 1, offset 0) for
    // objects 3 to n-1; objects 1 and 2 come from an older classic section.
    const auto file_with = [](std::size_t n) { return folivane_test::file_with_xref_entries(n); };
    auto at_limit = pdf::Pdf::open(fx::shared(file_with(500'000)));
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->xref().len(), 500'000u);
    // One entry more than the inclusive limit of 500,000 is refused. The error carries the entry
    // count first and the page count second, which is 0 here.
    auto over = pdf::Pdf::open(fx::shared(file_with(500'001)));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), LoadPdfError::too_large(500001, 0));
    EXPECT_EQ(over.error().debug_string(), "TooLarge(500001, 0)");
}

TEST(PdfOpen, ThePageLimit) {
    // Leaf pages written directly inside Kids.
    auto file_with = [](std::size_t n) {
        // Direct page dictionaries have no object number, so the file keeps two numbered objects
        // however many pages it has. That keeps the entry limit out of the way. Each page takes 14
        // characters, so the 20 reserved per page are enough.
        std::string kids;
        kids.reserve(n * 20);
        for (std::size_t i = 0; i < n; ++i) kids += "<</Type/Page>>";
        folivane_test::PdfBuilder b;
        b.add("<< /Type /Catalog /Pages 2 0 R >>");
        b.add("<< /Type /Pages /Kids [" + kids + "] >>");
        b.trailer("/Root 1 0 R");
        return b.build();
    };
    auto at_limit = pdf::Pdf::open(fx::shared(file_with(50'000)));
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->pages().len(), 50'000u);
    auto over = pdf::Pdf::open(fx::shared(file_with(50'001)));
    ASSERT_FALSE(over.has_value());
    // The figures are 2 cross-reference entries and 50,001 pages: below the walk's own stop, the
    // page count in the error is the true one.
    EXPECT_EQ(over.error(), LoadPdfError::too_large(2, 50001));

    // The tree walk itself stops at 100,000 pages.
    folivane_support::log::ScopedCapture cap;
    // With 100,002 pages the walk ends early, so the error reports 100,000, where the walk
    // stopped, and not the number of pages in the file. The warning appears once, not once for
    // each page left over.
    auto huge = pdf::Pdf::open(fx::shared(file_with(100'002)));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), LoadPdfError::too_large(2, 100000));
    EXPECT_EQ(cap->count("Page count exceeds 100000, stopping page tree traversal"), 1u);
}

}  // namespace pdf_test
