/*
 * Pins how numbers are read, skipped and narrowed to C++ types. Reading and skipping follow
 * different grammars, so an input such as 1-2.5 is refused by one and accepted by the other. The
 * read tables run twice, once as they stand and once with spaces added, because the quick digit
 * loop needs room ahead and must agree with the general reading. Values are compared exactly, not
 * within a tolerance, so a change of rounding in the reader shows up here.
 */
#include "pdf_syntax/object/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_util.hpp"

namespace number_test {

using namespace pdf_syntax;
using object::Number;

namespace {

// integer, value and offset count as expectations only when ok is true; the refused rows hold
// fillers there. value is compared with ==, so it must be the very double the reader forms.
struct NumberCase {
    std::string_view text;
    bool ok;
    bool integer;
    double value;
    std::size_t offset;  // after a successful read
};

// The cases again with white space after them, far enough for the quick
// reading of plain numbers to run (it needs room to read words of digits): it
// must give what the reading of every form gives, where the cases end the
// input, for the plain forms and for every form it leaves to that reading.
template <std::size_t N>
void expect_same_with_room_after(const NumberCase (&cases)[N]) {
    for (const auto& c : cases) {
        // White space ends a number, so the padding leaves value and offset as the table has them.
        const std::string text = std::string(c.text) + std::string(48, ' ');
        auto parsed = tu::parse<Number>(text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value->is_integer(), c.integer) << c.text;
        EXPECT_EQ(parsed.value->as_f64(), c.value) << c.text;
        // 0.0 equals -0.0 under ==, so the sign is compared by itself.
        EXPECT_EQ(std::signbit(parsed.value->as_f64()), std::signbit(c.value)) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
    }
}

}  // namespace

// A minus sign after digits ends the value but is swallowed with the digits behind it: 5-3 is 5
// with offset 3. Right after a leading minus, a second one ends the number, so --5 is 0 with
// offset 1. A lone minus is 0, while a lone plus is refused. 9223372036854775807 is the largest
// integer; one more turns into a real.
TEST(Number, ReadsTheLenientGrammar) {
    const NumberCase cases[] = {
        {"42", true, true, 42, 2},
        {"-17", true, true, -17, 3},
        {"+5", true, true, 5, 2},
        {"3.25", true, false, 3.25, 4},
        {".5", true, false, 0.5, 2},
        {"-.5", true, false, -0.5, 3},
        {"5.", true, false, 5.0, 2},
        {"007", true, true, 7, 3},
        {"-0", true, true, 0, 2},
        {"- ", true, true, 0, 1},
        {"+ ", false, false, 0, 0},
        {".", true, true, 0, 1},
        {"..", true, true, 0, 1},
        {"--5", true, true, 0, 1},
        {"0.00-5", true, false, 0.0, 6},
        {"5-3", true, true, 5, 3},
        {"1-2.5", false, false, 0, 0},
        {"1.2.3", false, false, 0, 0},
        {"12abc", false, false, 0, 0},
        {"12/Name", true, true, 12, 2},
        {"1e5", false, false, 0, 0},
        {"9223372036854775807", true, true, 9223372036854775807.0, 19},
        {"9223372036854775808", true, false, 9223372036854775808.0, 19},
        {"123456789012345678901234567890", true, false, 123456789012345678901234567890.0, 30},
        // Runs of eight digits and more, and runs that end inside eight bytes
        // of input, as content streams write them.
        {"0.750000000 0 0", true, false, 0.75, 11},
        {"13.3437500 0 Td", true, false, 13.34375, 10},
        {"-18449 cm 0 0 0", true, true, -18449, 6},
        {"12345678 0", true, true, 12345678, 8},
        {"123456789 0", true, true, 123456789, 9},
        {"1234567890123456789 0", true, true, 1234567890123456789.0, 19},
        {"12345678.87654321 0", true, false, 12345678.87654321, 17},
        {"12345678901234567890.5 0", true, false, 12345678901234567890.5, 22},
        {"12345678x 0 0 0", false, false, 0, 0},
        {"0000000000000000000000042 0", true, true, 42, 25},
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<Number>(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value->is_integer(), c.integer) << c.text;
        EXPECT_EQ(parsed.value->as_f64(), c.value) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
    }
    expect_same_with_room_after(cases);
    // The integer -0 in the table loses its sign; written as a real, the zero keeps it.
    EXPECT_TRUE(std::signbit(tu::read<Number>("-0.0")->as_f64()));
    // The magnitude 2^63 does not fit a positive int64, but its negative does. integer_value is
    // asked because a double cannot tell neighbouring integers apart at this size.
    EXPECT_EQ(tu::read<Number>("-9223372036854775808")->integer_value(), INT64_MIN);
    // Beyond 19 fraction digits the power of ten is formed in floating point.
    double p25 = 1e19;
    // Six multiplications take 1e19 to 1e25. A literal 1e25 could differ in the last bit, since
    // powers of ten above 1e22 have no exact double.
    for (int i = 19; i < 25; ++i) p25 *= 10.0;
    EXPECT_EQ(tu::read<Number>("0.0000000000000000000000001")->as_f64(), 1.0 / p25);
    EXPECT_EQ(tu::read<Number>("0.1234567890123456789")->as_f64(), 1234567890123456789.0 / 1e19);
}

// Skipping accepts +-5, 1-2.5 and a plus sign before white space, which reading refuses, so a
// successful skip does not promise a readable number.
TEST(Number, SkipFollowsItsOwnGrammar) {
    struct Case {
        std::string_view text;
        bool ok;
    } cases[] = {{"+ ", true},    {"-x", false},    {"--5", true}, {"+-5", true}, {".", true},
                 {"1-2.5", true}, {"12abc", false}, {"", false},   {"-(", true},  {"1.5]", true}};
    for (const auto& c : cases) EXPECT_EQ(tu::skip<Number>(c.text).first, c.ok) << c.text;
}

// A real is cut towards zero, so -0.5 becomes 0, while an integer outside the target type gives
// nothing instead of wrapping round.
TEST(Number, IntegerReadersTruncateAndCheckTheirRange) {
    folivane_support::log::ScopedCapture cap;
    EXPECT_EQ(tu::read<std::uint8_t>("255"), 255);
    EXPECT_FALSE(tu::read<std::uint8_t>("256"));
    EXPECT_FALSE(tu::read<std::uint8_t>("-1"));
    EXPECT_EQ(tu::read<std::uint8_t>("2.7"), 2);
    EXPECT_EQ(cap->count("float 2.7 was truncated to 2"), 1u);
    EXPECT_EQ(tu::read<std::int32_t>("1.9"), 1);
    EXPECT_EQ(tu::read<std::int32_t>("-0.5"), 0);
    EXPECT_FALSE(tu::read<std::uint32_t>("4294967296"));
    EXPECT_EQ(tu::read<std::uint32_t>("4294967295"), 4294967295u);
    // This fails because the grammar has no exponents, not because of the size; the next line has
    // a value too large for a double and still succeeds.
    EXPECT_EQ(tu::read<std::int64_t>("1e400"), std::nullopt);
    EXPECT_EQ(tu::read<std::int64_t>(std::string(400, '9')), INT64_MAX) << "a huge real saturates";
    EXPECT_EQ(tu::read<std::uint16_t>("-"), 0);
    EXPECT_EQ(tu::read<std::uint64_t>("-3"), std::nullopt);
    EXPECT_EQ(tu::read<float>("0.1"), 0.1f);
    EXPECT_EQ(tu::read<double>("7"), 7.0);
    EXPECT_FALSE(tu::read<double>("x"));
}

TEST(Number, BooleansAndDebugTexts) {
    // The keyword needs no delimiter behind it: X stays unread at offset 4.
    auto t = tu::parse<bool>("trueX");
    EXPECT_EQ(t.value, true);
    EXPECT_EQ(t.offset, 4u);
    EXPECT_EQ(tu::read<bool>("false"), false);
    EXPECT_FALSE(tu::read<bool>("True"));
    EXPECT_EQ(Number::integer(5).debug_string(), "Number(Integer(5))");
    EXPECT_EQ(Number::real(1.5).debug_string(), "Number(Real(1.5))");
    EXPECT_EQ(Number::real(2).debug_string(), "Number(Real(2.0))");
    EXPECT_EQ(Number::real(1e20).debug_string(), "Number(Real(1e20))");
    EXPECT_EQ(Number::real(0.00001).debug_string(), "Number(Real(1e-5))");
    EXPECT_EQ(Number::real(-0.0).debug_string(), "Number(Real(-0.0))");
    // Dereferencing the temporary pointer gives an lvalue Reader, which lives until the end of the
    // full expression.
    EXPECT_EQ(object::number::skip_i32(*std::make_unique<byte_reader::Reader>(as_bytes("+12 "))), true);
}

// 2^40 does not fit 32 bits and is refused, not cut down, while the real 3.9 is truncated to 3.
TEST(Number, I32FromObject) {
    EXPECT_EQ(object::i32_from_object(object::Object(Number::real(3.9))), 3);
    EXPECT_FALSE(object::i32_from_object(object::Object(Number::integer(1ll << 40))));
    EXPECT_FALSE(object::i32_from_object(object::Object(object::Name("A"))));
}

// Spellings around the edges of the quick digit loop: where the accumulated
// digits stop fitting 64 bits, where the text must be parsed again, and the
// odd forms the lenient grammar accepts or refuses. Each must come out as the
// general reading gives it: the same kind, value (bit for bit) and end.
TEST(Number, SpellingsAtTheEdgesOfTheDigitLoop) {
    // Two multiplications take 1e19 to 1e21, the divisor for the row with 21 fraction digits.
    double tiny = 1e19;
    for (int i = 19; i < 21; ++i) tiny *= 10.0;
    // 18446744073709551615 is 2^64 - 1: its digits fit an unsigned 64-bit word but not an int64,
    // so it is a real, as is -9223372036854775809, one below the smallest int64. The rows with a 3
    // before a delimiter leave that delimiter unread at offset 1; # and bytes such as 0x80 are no
    // delimiters and refuse the number. The NUL row needs its explicit length, or the text would
    // end before the NUL.
    const NumberCase cases[] = {
        {"1234567890123456789", true, true, 1234567890123456789.0, 19},
        {"18446744073709551615", true, false, 18446744073709551615.0, 20},
        {"18446744073709551616", true, false, 18446744073709551616.0, 20},
        {"-9223372036854775809", true, false, -9223372036854775809.0, 20},
        {"00000000000000000000000042", true, true, 42, 26},
        {"0.12345678901234567", true, false, static_cast<double>(12345678901234567ull) / 1e17, 19},
        {"1234567890123456789.5", true, false, 1234567890123456789.5, 21},
        {"99999999999999999999.5", true, false, 99999999999999999999.5, 22},
        {"0.000000000000000000001", true, false, 1.0 / tiny, 23},
        {"0.0000000000000000000000000000001234567890123456789012", true, false,
         0.0000000000000000000000000000001234567890123456789012, 54},
        {"+.5", true, false, 0.5, 3},
        {"+.", true, true, 0, 2},
        {"-", true, true, 0, 1},
        {"+", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"1.", true, false, 1.0, 2},
        {"1.5.5", false, false, 0, 0},
        {"1..5", false, false, 0, 0},
        {".-5", true, true, 0, 1},
        {"-+5", true, true, 0, 1},
        {"+-5", false, false, 0, 0},
        {"-5-", true, true, -5, 3},
        {"5--3-", true, true, 5, 5},
        {"5-3.", false, false, 0, 0},
        {"1.5-3 ", true, false, 1.5, 5},
        {"3 4", true, true, 3, 1},
        {"3%c", true, true, 3, 1},
        {"3(", true, true, 3, 1},
        {"3)", true, true, 3, 1},
        {"3[", true, true, 3, 1},
        {"3]", true, true, 3, 1},
        {"3<", true, true, 3, 1},
        {"3>", true, true, 3, 1},
        {"3{", true, true, 3, 1},
        {"3}", true, true, 3, 1},
        {"3/", true, true, 3, 1},
        {std::string_view("3\0", 2), true, true, 3, 1},
        {"3\t", true, true, 3, 1},
        {"3\f", true, true, 3, 1},
        {"3#", false, false, 0, 0},
        {"3\x80", false, false, 0, 0},
        {"3\x01", false, false, 0, 0},
        {"1E5", false, false, 0, 0},
        {"1.5e3", false, false, 0, 0},
        {"0x10", false, false, 0, 0},
        {"12.50/F", true, false, 12.5, 5},
        {"-12.50]", true, false, -12.5, 6},
        {"837.639 4852.45", true, false, 837.639, 7},
        {"-0.000", true, false, -0.0, 6},
    };
    expect_same_with_room_after(cases);
    for (const auto& c : cases) {
        auto parsed = tu::parse<Number>(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        // A refused read puts the reader back at the start, unlike a refused skip, which stays
        // where it gave up.
        EXPECT_EQ(parsed.offset, c.ok ? c.offset : 0u) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value->is_integer(), c.integer) << c.text;
        EXPECT_EQ(parsed.value->as_f64(), c.value) << c.text;
        EXPECT_EQ(std::signbit(parsed.value->as_f64()), std::signbit(c.value)) << c.text;
    }
    EXPECT_EQ(tu::read<Number>("-9223372036854775808 ")->integer_value(), INT64_MIN);
    // Digits beyond the range of a double give infinity with the sign kept, and a fraction too
    // small for one gives 0.0 instead of failing.
    EXPECT_EQ(tu::read<Number>("1" + std::string(400, '0'))->as_f64(), HUGE_VAL);
    EXPECT_EQ(tu::read<Number>("-1" + std::string(400, '0') + ".5")->as_f64(), -HUGE_VAL);
    EXPECT_EQ(tu::read<Number>("0." + std::string(400, '0') + "1")->as_f64(), 0.0);
    EXPECT_EQ(tu::read<Number>("0." + std::string(400, '0') + "12345678901234567890123")->as_f64(), 0.0);
}

// On failure the offset is where the text stopped fitting: 1.2.3 ends at 3, the second dot.
// Further minus signs are passed over, so 5-3-.7 is skipped as a whole, 6 characters, and --5 ends
// at 3 where reading ends at 1.
TEST(Number, SkipsEndWhereTheirGrammarEnds) {
    struct Case {
        std::string_view text;
        bool ok;
        std::size_t offset;
    };
    const Case number_cases[] = {{"+ ", true, 1},     {"-x", false, 1},    {"--5", true, 3},     {"1.5]", true, 3},
                                 {"12abc", false, 2}, {"1.2.3", false, 3}, {"+", false, 1},      {".", true, 1},
                                 {"", false, 0},      {"-(", true, 1},     {"5-3-.7 ", true, 6}, {"-.5-", true, 4}};
    for (const auto& c : number_cases) EXPECT_EQ(tu::skip<Number>(c.text), std::make_pair(c.ok, c.offset)) << c.text;
    // Here at least one digit is needed and no fraction is taken: a lone minus fails at 1, and 1.5
    // fails at the dot.
    const Case i32_cases[] = {{"+12 ", true, 3}, {"-", false, 1},   {"12x", false, 2},
                              {"x", false, 0},   {"1.5", false, 1}, {"-7]", true, 2}};
    for (const auto& c : i32_cases) {
        const SharedBytes bytes = SharedBytes::copy_of(c.text);
        byte_reader::Reader reader(bytes);
        EXPECT_EQ(object::number::skip_i32(reader), c.ok) << c.text;
        EXPECT_EQ(reader.offset(), c.offset) << c.text;
    }
}

}  // namespace number_test
