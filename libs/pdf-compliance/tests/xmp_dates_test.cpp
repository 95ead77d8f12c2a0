// XMP date validity, offsets, fractions, comparable forms and the Info/XMP
// value comparison.
#include "pdf_compliance/xmp/dates.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace xmp_dates_test {

namespace {

namespace xmp = pdf_compliance::xmp;

// Shows how far a text may stop short and still count as a date, and which later parts are then
// checked strictly.
TEST(XmpDates, ValidityByStages) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The date part may break off after any character from the year on, so "2024-" and "2024-0"
    // pass, while the hour needs both digits and "T1" fails. Month and day are held to their
    // ranges separately: 2024-02-31 passes because the day is not compared with the length of the
    // month. Blanks around the text are ignored.
    const Case cases[] = {
        {"2024", true},
        {"0000", true},
        {"2024-", true},
        {"2024-0", true},
        {"2024-05", true},
        {"2024-05-", true},
        {"2024-05-3", true},
        {"2024-05-31", true},
        {" 2024-05-31\n", true},
        {"2024-02-31", true},
        {"2024-05-31T23", true},
        {"2024-05-31T23:59:59+02:00", true},
        {"2024-05-31T1", false},
        {"2024-05-31T", false},
        {"202", false},
        {"20a4", false},
        {"2024/05", false},
        {"2024-13", false},
        {"2024-00-10", false},
        {"2024-05-32", false},
        {"2024-05-00", false},
        {"2024-05-31 10:00", false},
        {"2024-05-31T10:00Z+01:00", false},
        {"2024-05-31Tab", false},
        {"2024-\xD9\xA1\xD9\xA2", false},  // Arabic-Indic digits are not digits
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmp::is_valid_iso8601(c.text), c.valid);
    }
}

TEST(XmpDates, TimeZoneOffset) {
    struct Case {
        std::string_view text;
        // Empty means that the text has no zone, which is different from the 0 that Z gives.
        std::optional<std::int64_t> minutes;
    };
    // Hours times 60 plus minutes, with the sign applied to the sum: +05:30 gives 5 * 60 + 30 =
    // 330. Without a colon all the digits are hours, so +0530 gives 530 * 60 = 31800. Hours that
    // are not a number count as 0, and a third field is ignored. The hyphens of a plain date are
    // not taken for a sign.
    const Case cases[] = {
        {"2024-05-31T10:00:00+05:30", 330},
        {"2024-05-31T10:00:00-08:00", -480},
        {"2024-05-31T10:00-02:00", -120},
        {"2024-05-31T10:00:00Z", 0},
        {"2024Z", 0},
        {"2024-05-31", std::nullopt},
        {"2024-05-31T10:00+0530", 31800},
        {"2024-05-31T10:00:00", std::nullopt},
        {"2024-05-31T10:00:00+xx:15", 15},
        {"2024-05-31T10:00:00+01:30:99", 90},
        {" 2024-05-31T10:00:00+01:00 ", 60},
        {"2024-05-31T10:00:00+99999999999999999:00", 5999999999999999940},
        // Beyond the 64-bit range the offset saturates rather than wraps.
        {"2024-05-31T10:00:00-999999999999999999:00", std::numeric_limits<std::int64_t>::min() + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmp::parse_xmp_tz_offset_minutes(c.text), c.minutes);
    }
}

TEST(XmpDates, FractionalSeconds) {
    // A fraction made up of zeros only is the same as none.
    EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2024-05-31T10:00:00.000+01:00"));
    EXPECT_TRUE(xmp::xmp_has_nonzero_fractional_seconds("2024-05-31T10:00:00.0500"));
    // A digit after a dot is not enough: without a time there are no seconds to divide.
    EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2024.5"));
    EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2024-05-31T10:00:00"));
    EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2024-05-31T10:00:00."));
    // Only the first dot counts.
    EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2024.05-31T10:00:00.5"));
}

TEST(XmpDates, ComparableFormsAndPrefixMatch) {
    struct Case {
        std::string_view text;
        std::optional<std::string> comparable;
    };
    // The zone is dropped, not applied, so +02:00 and Z lead to the same digits. A day is the
    // least that can be compared, and 2024-05 therefore gives no value. The D: form of the Info
    // dictionary ends in the same digits as the XMP form.
    const Case cases[] = {
        {"2024-05-31T10:00:00+02:00", "20240531100000"},
        {"2024-05-31T10:00:00Z", "20240531100000"},
        {" 2024-05-31 ", "20240531"},
        {"2024-05", std::nullopt},
        {"D:20240531100000+02'00'", "20240531100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmp::xmp_date_to_comparable(c.text), c.comparable);
    }
    // Two hours apart, the same comparable form: they match.
    EXPECT_TRUE(xmp::dates_match(*xmp::xmp_date_to_comparable("2024-05-31T10:00:00+02:00"),
                                 *xmp::xmp_date_to_comparable("2024-05-31T10:00:00Z")));
    // Only the length of the shorter value is compared, so a plain day matches every time on that
    // day.
    EXPECT_TRUE(xmp::dates_match("20240531", "20240531235959"));
    // The shorter value stops at the minutes, so the 59 seconds of the other do not count.
    EXPECT_TRUE(xmp::dates_match("202405311000", "20240531100059"));
    EXPECT_FALSE(xmp::dates_match("20240531", "20240601"));
}

TEST(XmpDates, ValuesMatch) {
    struct Case {
        std::string_view info, xmp;
        bool match;
    };
    // The first value is plain text from Info, the second is XMP text with its entities. One level
    // of escaping is undone and no more, so & does not match &amp;amp;. Blanks are treated
    // unevenly: a leading one in the Info value counts, while a trailing one there and those
    // around the XMP value do not. Letter case and inner blanks count.
    const Case cases[] = {
        {"A&B", "A&amp;B", true}, {" A", "A", false},       {"A ", " A\n", true},      {"a", "A", false},
        {"A  B", "A B", false},   {"&amp;", "&amp;", true}, {"&", "&amp;amp;", false}, {"", "  ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info) + " / " + std::string(c.xmp));
        EXPECT_EQ(xmp::values_match(c.info, c.xmp), c.match);
    }
}

}  // namespace

}  // namespace xmp_dates_test
