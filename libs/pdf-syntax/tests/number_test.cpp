#include "pdf_syntax/object/number.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_util.hpp"

using namespace pdf_syntax;
using object::Number;

namespace {

struct NumberCase {
    std::string_view text;
    bool ok;
    bool integer;
    double value;
    std::size_t offset;  // after a successful read
};

}  // namespace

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
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<Number>(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value->is_integer(), c.integer) << c.text;
        EXPECT_EQ(parsed.value->as_f64(), c.value) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
    }
    EXPECT_TRUE(std::signbit(tu::read<Number>("-0.0")->as_f64()));
    EXPECT_EQ(tu::read<Number>("-9223372036854775808")->integer_value(), INT64_MIN);
    // Beyond 19 fraction digits the power of ten is formed in floating point.
    double p25 = 1e19;
    for (int i = 19; i < 25; ++i) p25 *= 10.0;
    EXPECT_EQ(tu::read<Number>("0.0000000000000000000000001")->as_f64(), 1.0 / p25);
    EXPECT_EQ(tu::read<Number>("0.1234567890123456789")->as_f64(), 1234567890123456789.0 / 1e19);
}

TEST(Number, SkipFollowsItsOwnGrammar) {
    struct Case {
        std::string_view text;
        bool ok;
    } cases[] = {{"+ ", true},    {"-x", false},    {"--5", true}, {"+-5", true}, {".", true},
                 {"1-2.5", true}, {"12abc", false}, {"", false},   {"-(", true},  {"1.5]", true}};
    for (const auto& c : cases) EXPECT_EQ(tu::skip<Number>(c.text).first, c.ok) << c.text;
}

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
    EXPECT_EQ(tu::read<std::int64_t>("1e400"), std::nullopt);
    EXPECT_EQ(tu::read<std::int64_t>(std::string(400, '9')), INT64_MAX) << "a huge real saturates";
    EXPECT_EQ(tu::read<std::uint16_t>("-"), 0);
    EXPECT_EQ(tu::read<std::uint64_t>("-3"), std::nullopt);
    EXPECT_EQ(tu::read<float>("0.1"), 0.1f);
    EXPECT_EQ(tu::read<double>("7"), 7.0);
    EXPECT_FALSE(tu::read<double>("x"));
}

TEST(Number, BooleansAndDebugTexts) {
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
    EXPECT_EQ(object::number::skip_i32(*std::make_unique<byte_reader::Reader>(as_bytes("+12 "))), true);
}

TEST(Number, I32FromObject) {
    EXPECT_EQ(object::i32_from_object(object::Object(Number::real(3.9))), 3);
    EXPECT_FALSE(object::i32_from_object(object::Object(Number::integer(1ll << 40))));
    EXPECT_FALSE(object::i32_from_object(object::Object(object::Name("A"))));
}
