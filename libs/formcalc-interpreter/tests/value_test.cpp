/*
 * Pins down how FormCalc values convert between numbers, text and truth, and how they compare and
 * split into lists. The conversions build on a numeric reading of text in which blanks around a
 * number are ignored and unreadable text counts as 0. Null reads as 0, false or empty text
 * depending on the conversion, yet equals only another null. The tests share no state and can run
 * in any order.
 */
#include "formcalc_interpreter/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using formcalc_interpreter::value::Value;
namespace v = formcalc_interpreter::value;

// The whole trimmed text must be a number, with no partial reading: "1,000" gives 0, not 1, and
// "1e" gives 0 as well. Trimming includes Unicode blanks, here an em space before the 4 and a
// no-break space after it.
TEST(Value, ToNumber) {
    const std::pair<std::string_view, double> cases[] = {
        {" 12 ", 12},
        {"1e3", 1000},
        {"-.5", -0.5},
        {"5.", 5},
        {"1,000", 0},
        {"abc", 0},
        {"0x10", 0},
        {"", 0},
        {"+7", 7},
        {"\t3\n", 3},
        {"1_000", 0},
        {"- 1", 0},
        {"\xE2\x80\x83"
         "4\xC2\xA0",
         4},
        {".", 0},
        {"1e", 0},
        {"e5", 0},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(v::to_number(Value::string(std::string(text))), number) << text;
    EXPECT_EQ(v::to_number(Value::string("Infinity")), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v::to_number(Value::string("-INF")), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(v::to_number(Value::string("NaN"))));
    // C's strtod accepts this spelling as a NaN, so the case shows that the conversion is
    // stricter.
    EXPECT_EQ(v::to_number(Value::string("nan(1)")), 0);
    EXPECT_EQ(v::to_number(Value()), 0);
    EXPECT_EQ(v::to_number(Value::number(2.5)), 2.5);
}

// Text is true when its number is not zero, so "0.0" and "abc" are both false. NaN differs from
// zero and is therefore true, as text or as a number.
TEST(Value, ToBool) {
    const std::pair<Value, bool> cases[] = {
        {Value::string("0"), false},
        {Value::string("0.0"), false},
        {Value::string("abc"), false},
        {Value::string(""), false},
        {Value::string(" 2 "), true},
        {Value::string("-1"), true},
        {Value::string("nan"), true},
        {Value::number(NAN), true},
        {Value::number(0), false},
        {Value::number(-0.0), false},
        {Value(), false},
        {Value::number(0.5), true},
    };
    for (const auto& [value, truth] : cases) EXPECT_EQ(v::to_bool(value), truth) << v::to_string_val(value);
}

// Fractions print the digits needed to read the same double back, without an exponent.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal itself already rounds
// to ...992.
TEST(Value, ToStringVal) {
    const std::pair<double, std::string_view> cases[] = {
        {3, "3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0000001, "0.0000001"},
        {-12, "-12"},
        {9007199254740993.0, "9007199254740992"},
        // Whole numbers beyond the 64-bit range keep their exact digits
        // (saturating them would show and save a different number).
        {1e21, "1000000000000000000000"},
        {-1e21, "-1000000000000000000000"},
        {0x1p70, "1180591620717411303424"},
        {0x1p63, "9223372036854775808"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(v::to_string_val(Value::number(number)), text) << number;
    EXPECT_EQ(v::to_string_val(Value::number(-1e300)).substr(0, 5), "-1000");
    // 1e300 written out has 301 digits, and the minus sign makes 302 characters.
    EXPECT_EQ(v::to_string_val(Value::number(-1e300)).size(), 302u);
    EXPECT_EQ(v::to_string_val(Value()), "");
    EXPECT_EQ(v::to_string_val(Value::string("x y")), "x y");
}

TEST(Value, BlankEqualityAndLists) {
    EXPECT_TRUE(v::is_blankish(Value::string("   ")));
    EXPECT_TRUE(v::is_blankish(Value()));
    EXPECT_TRUE(v::is_blankish(Value::string("")));
    EXPECT_FALSE(v::is_blankish(Value::number(0)));
    EXPECT_FALSE(v::is_blankish(Value::string(" x ")));

    // A number on either side makes the comparison numeric, so "abc" counts as 0 here. Two strings
    // compare as text, which keeps "1.0" and "1" apart.
    EXPECT_TRUE(v::values_equal(Value::string("abc"), Value::number(0)));
    EXPECT_TRUE(v::values_equal(Value::string("1.0"), Value::number(1)));
    EXPECT_TRUE(v::values_equal(Value::number(1), Value::string("1.0")));
    EXPECT_FALSE(v::values_equal(Value::string("1.0"), Value::string("1")));
    EXPECT_FALSE(v::values_equal(Value(), Value::number(0)));
    EXPECT_FALSE(v::values_equal(Value(), Value::string("")));
    EXPECT_TRUE(v::values_equal(Value(), Value()));
    EXPECT_FALSE(v::values_equal(Value::number(NAN), Value::number(NAN)));

    const Value list[] = {Value::number(3), Value(), Value::string("x"), Value::string("4")};
    // Null is left out of the list, while unreadable text stays in as 0.
    EXPECT_EQ(v::numbers_of(list), (std::vector<double>{3, 0, 4}));

    // Items are trimmed, and a trailing comma adds an empty last one. Empty text still gives one
    // item, not none.
    auto items = v::text_list_values(" a , b ,");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text(), "a");
    EXPECT_EQ(items[1].text(), "b");
    EXPECT_EQ(items[2].text(), "");
    EXPECT_EQ(v::text_list_values("").size(), 1u);
    EXPECT_EQ(v::text_list_values("abc").size(), 1u);
}

}  // namespace
