/*
 * Pins how filter names become a Filter and how apply reports its results: decoded data, a
 * DecodeFailure of a certain kind, or a limit error. The tests go through Filter::from_name and
 * Filter::apply, with short inputs that are enough to reach each outcome. Log text counts as part
 * of the contract, so a ScopedCapture is set up before the call whose messages are checked.
 */
#include "pdf_syntax/filter/filter.hpp"

#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "test_util.hpp"

namespace filter_test {

using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeFailure;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::Filter;
using pdf_syntax::filter::ImageDecodeParams;
using pdf_syntax::filter::OutputLimit;
using Kind = Filter::Kind;
using filter_test::bytes_of;

TEST(FilterFromName, KnowsFullNamesAndAbbreviationsExactly) {
    struct Case {
        const char* name;
        std::optional<Kind> kind;
    };
    // Matching is exact and case-sensitive: "Fl" is known, while "fl" and "flatedecode" are not.
    // JBIG2Decode and JPXDecode have no abbreviation here, so "JBIG2" and "JPX" must be refused.
    const Case cases[] = {
        {"ASCIIHexDecode", Kind::AsciiHexDecode},
        {"AHx", Kind::AsciiHexDecode},
        {"ASCII85Decode", Kind::Ascii85Decode},
        {"A85", Kind::Ascii85Decode},
        {"LZWDecode", Kind::LzwDecode},
        {"LZW", Kind::LzwDecode},
        {"FlateDecode", Kind::FlateDecode},
        {"Fl", Kind::FlateDecode},
        {"RunLengthDecode", Kind::RunLengthDecode},
        {"RL", Kind::RunLengthDecode},
        {"CCITTFaxDecode", Kind::CcittFaxDecode},
        {"CCF", Kind::CcittFaxDecode},
        {"JBIG2Decode", Kind::Jbig2Decode},
        {"DCTDecode", Kind::DctDecode},
        {"DCT", Kind::DctDecode},
        {"JPXDecode", Kind::JpxDecode},
        {"Crypt", Kind::Crypt},
        {"fl", std::nullopt},
        {"Flate", std::nullopt},
        {"flatedecode", std::nullopt},
        {"JBIG2", std::nullopt},
        {"JPX", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warning of one unknown name from reaching the
        // empty-log check of another.
        ScopedCapture cap;
        const auto f = Filter::from_name(std::string_view(c.name));
        if (c.kind) {
            ASSERT_TRUE(f) << c.name;
            EXPECT_EQ(f->kind(), *c.kind) << c.name;
            EXPECT_TRUE(cap->records().empty()) << c.name;
        } else {
            EXPECT_FALSE(f) << c.name;
            EXPECT_TRUE(cap->contains(fmt::format("unknown filter: {}", c.name))) << c.name;
        }
    }
}

TEST(FilterFromName, NamesThatAreNotUtf8AreLoggedAsNonAscii) {
    ScopedCapture cap;
    // 0xFF can't occur in UTF-8, so the whole name is replaced by the placeholder in the log.
    const std::uint8_t name[] = {'F', 0xFF, 'l'};
    EXPECT_FALSE(Filter::from_name(std::span<const std::uint8_t>(name)));
    EXPECT_TRUE(cap->contains("unknown filter: {non-ascii key}"));
    // Valid UTF-8 beyond ASCII is written as it is.
    EXPECT_FALSE(Filter::from_name(std::string_view("Fl\xC3\xA4te")));
    // The escape \xA4 ends at 't' because that is no hex digit; a letter from a to f there would
    // be read as part of it.
    EXPECT_TRUE(cap->contains("unknown filter: Fl\xC3\xA4te"));
}

TEST(FilterApply, CryptNeverDecodesAndFailsAsAStreamFilter) {
    ScopedCapture cap;
    const auto r = Filter(Kind::Crypt).apply(bytes_of("abc"), {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeFailure::stream_filter());
    EXPECT_TRUE(cap->contains("failed to apply filter crypt"));
}

TEST(FilterApply, FailureKindsAndWarningsFollowTheFilter) {
    struct Case {
        Kind kind;
        const char* data;
        DecodeFailure failure;
        const char* warning;  // nullptr: none
    };
    // Each input breaks its own format: 'G' is no hex digit, and 'v' lies just past 'u', the last
    // ASCII85 digit. Empty run-length data counts as a failure too.
    const Case cases[] = {
        {Kind::AsciiHexDecode, "4G>", DecodeFailure::stream_filter(), "failed to apply filter ascii_hex"},
        {Kind::Ascii85Decode, "v", DecodeFailure::stream_filter(), "failed to apply filter ascii_85"},
        {Kind::RunLengthDecode, "", DecodeFailure::stream_filter(), "failed to apply filter run-length"},
        {Kind::DctDecode, "not a jpeg", DecodeFailure::image_filter(), "failed to apply filter dct"},
        {Kind::JpxDecode, "not a jpx", DecodeFailure::image_filter(), "failed to apply filter jpx"},
        {Kind::CcittFaxDecode, "\x01\x02", DecodeFailure::image_filter(), "failed to apply filter ccit_fax"},
        {Kind::Jbig2Decode, "\x01\x02", DecodeFailure::image_filter(), nullptr},
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        const auto r = Filter(c.kind).apply(bytes_of(c.data), {}, {});
        ASSERT_FALSE(r) << Filter(c.kind).name();
        EXPECT_EQ(r.error(), c.failure) << Filter(c.kind).name();
        if (c.warning) {
            EXPECT_TRUE(cap->contains(c.warning)) << c.warning;
        } else {
            // A null warning is the stricter case: nothing at all may be logged, whereas the other
            // branch tolerates further records.
            EXPECT_TRUE(cap->records().empty()) << Filter(c.kind).name();
        }
    }
}

TEST(FilterApply, TextFilterGivesBytesWithoutImageData) {
    const auto r = Filter(Kind::AsciiHexDecode).apply(bytes_of("48656C6C6F>"), {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(filter_test::text_of(r->data), "Hello");
    EXPECT_FALSE(r->image_data);
}

TEST(FilterApply, OutputLimitIsInclusiveAndOverItIsStreamTooLarge) {
    const auto data = bytes_of("z z");  // eight zero bytes
    const Filter a85(Kind::Ascii85Decode);
    // Each 'z' stands for four zero bytes and the space is skipped, so the output is exactly 8
    // bytes and a limit of 8 still passes.
    EXPECT_TRUE(a85.apply(data, {}, {}, OutputLimit{8}));
    ScopedCapture cap;
    const auto r = a85.apply(data, {}, {}, OutputLimit{7});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DecodeFailure::Kind::StreamTooLarge);
    EXPECT_EQ(r.error().limit, 7u);
    // Only a size above the limit is required, not an exact figure.
    EXPECT_GT(r.error().size, 7u);
    // Going over the limit must not be logged as a failed filter.
    EXPECT_FALSE(cap->contains("failed to apply filter ascii_85"));
}

TEST(FilterApply, NamesAndShortNames) {
    EXPECT_EQ(Filter(Kind::CcittFaxDecode).name(), "CCITTFaxDecode");
    // This spelling, with a single t, also appears in the warning expected above, so the two have
    // to change together.
    EXPECT_EQ(Filter(Kind::CcittFaxDecode).short_name(), "ccit_fax");
    EXPECT_EQ(Filter(Kind::RunLengthDecode).short_name(), "run-length");
    EXPECT_TRUE(Filter(Kind::Jbig2Decode).is_image_filter());
    EXPECT_FALSE(Filter(Kind::FlateDecode).is_image_filter());
}

}  // namespace filter_test
