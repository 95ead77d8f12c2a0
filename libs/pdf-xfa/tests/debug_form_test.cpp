#include "pdf_xfa/debug_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf_xfa/text.hpp"

namespace {

namespace df = pdf_xfa::debug_form;

TEST(DebugForm, Floats) {
    struct Case {
        double value;
        const char* debug;
        const char* plain;
    };
    const Case cases[] = {
        {1.0, "1.0", "1"},
        {0.1, "0.1", "0.1"},
        {-0.0, "-0.0", "-0"},
        {0.0, "0.0", "0"},
        {612.5, "612.5", "612.5"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {1e16, "1e16", "10000000000000000"},
        {1e15, "1000000000000000.0", "1000000000000000"},
        {0.0001, "0.0001", "0.0001"},
        {0.000015, "1.5e-5", "0.000015"},
        {-2.5e-300, "-2.5e-300", nullptr},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(df::f64(c.value), c.debug);
        if (c.plain) {
            EXPECT_EQ(df::f64_plain(c.value), c.plain);
        }
    }
    EXPECT_EQ(df::fixed(1.0, 3), "1.000");
    EXPECT_EQ(df::fixed(72.25, 1), "72.2");  // exact tie: to even
    EXPECT_EQ(df::fixed(0.125, 2), "0.12");
    EXPECT_EQ(df::fixed(2.675, 2), "2.67");  // 2.675 is a little below
    EXPECT_EQ(df::fixed(-0.04, 1), "-0.0");
}

TEST(DebugForm, StringsAndOptions) {
    EXPECT_EQ(df::quoted("a\"b\n"), "\"a\\\"b\\n\"");
    auto num = [](int v) { return std::to_string(v); };
    EXPECT_EQ(df::option(std::optional<int>(3), num), "Some(3)");
    EXPECT_EQ(df::option(std::optional<int>(), num), "None");
    EXPECT_EQ(df::option(std::optional<double>(2.0), [](double v) { return df::f64(v); }), "Some(2.0)");
    EXPECT_EQ(df::option(std::optional<std::string>("x"), [](const std::string& s) { return df::quoted(s); }),
              "Some(\"x\")");
}

TEST(TrimUnicodeWs, EveryWhiteSpaceAtBothEnds) {
    using pdf_xfa::text::trim_unicode_ws;
    EXPECT_EQ(trim_unicode_ws(" \t\r\n\v\f x y \n"), "x y");
    // U+00A0, U+2003, U+3000 at the start; U+0085, U+2029 at the end.
    EXPECT_EQ(trim_unicode_ws("\xC2\xA0\xE2\x80\x83\xE3\x80\x80z\xC2\x85\xE2\x80\xA9"), "z");
    // U+200B (zero width space) and U+FEFF are not White_Space.
    EXPECT_EQ(trim_unicode_ws("\xE2\x80\x8Bz\xEF\xBB\xBF"), "\xE2\x80\x8Bz\xEF\xBB\xBF");
    // A stray continuation byte or a cut sequence is not white space.
    EXPECT_EQ(trim_unicode_ws("\x80 z \xE2\x80"), "\x80 z \xE2\x80");
    EXPECT_EQ(trim_unicode_ws(" \xE3\x80\x80 "), "");
    EXPECT_EQ(pdf_xfa::text::trim_start_unicode_ws("  a  "), "a  ");
    EXPECT_EQ(pdf_xfa::text::trim_end_unicode_ws("  a  "), "  a");
}

}  // namespace
