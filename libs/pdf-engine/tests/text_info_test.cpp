/*
 * Checks how extracted text spans become JSON text, comparing exact strings so that key order,
 * number layout and escaping are all pinned. Spans are first turned into TextSpanInfo records by
 * from(), which settles the height and fills in an unusable width, and to_json then writes a
 * record or a list of them. The number and string writers are also called directly, since their
 * edge cases are hard to reach through a whole record. Tests share no state beyond the plain_span
 * helper, so they can run in any order.
 */
#include "pdf_engine/text_info.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace pdf_engine::text_info::text_info_test {
namespace {

using pdf_engine::text::BoundsSource;

// The height of 99.0 differs from the font sizes passed in, so a record that copied the span's
// height would fail the comparisons below.
TextSpan plain_span(std::string text, double width, double size) {
    TextSpan s;
    s.text = std::move(text);
    s.x = 1.0;
    s.y = 2.0;
    s.width = width;
    s.height = 99.0;
    s.font_size = size;
    s.width_source = WidthSource::Estimate;
    return s;
}

TEST(TextSpanInfo, FullRecordIsWrittenInFixedKeyOrder) {
    TextSpan s;
    s.text = "Hi \"q\"\n";
    s.x = 72.0;
    s.y = 700.5;
    s.width = 20.25;
    s.height = 30.0;  // not sent: the record's height is the font size
    s.font_size = 12.0;
    s.style_break_after = true;
    s.font_name = "Helvetica";
    s.is_bold = true;
    // Channels are divided by 255, so 128 becomes 0.5019608; the fourth value, 7, does not appear
    // in the output.
    s.color = std::array<std::uint8_t, 4>{255, 0, 128, 7};
    s.char_bounds = {{72.0, 697.5, 78.0, 708.0}};
    // Differs from render_mode below, so the expected "renderMode":0 shows which of the two is
    // written.
    s.mode = 1;
    s.bounds_source = BoundsSource::Outline;
    s.ink_bounds = {{72.0, 698.0, 77.0, 707.0}};
    s.advances = {6.0};
    s.bounds_sources = {BoundsSource::Outline};
    s.transform = pdf_engine::text::Matrix{12.0, 0.0, 0.0, 12.0, 72.0, 700.5};
    s.font_weight = 700;
    s.is_serif = false;
    s.is_monospace = true;
    s.render_mode = 0;
    s.ocr_layer = true;
    // The initializer runs cap height, x-height, ascent, descent, whereas the JSON puts ascent and
    // descent first; the empty x-height leaves no key.
    s.font_metrics = pdf_engine::text::FontMetrics{718.0, std::nullopt, 718.0, -207.0};

    const TextSpanInfo info = TextSpanInfo::from(std::move(s));
    EXPECT_EQ(
        to_json(info),
        R"({"text":"Hi \"q\"\n","x":72.0,"y":700.5,"width":20.25,"height":12.0,"font_size":12.0,)"
        R"("fontName":"Helvetica","isBold":true,"isItalic":false,"color":[1.0,0.0,0.5019608],)"
        R"("widthSource":"Metric","charBounds":[[72.0,697.5,78.0,708.0]],)"
        R"("transform":[12.0,0.0,0.0,12.0,72.0,700.5],"fontWeight":700,"isSerif":false,)"
        R"("isMonospace":true,"renderMode":0,"fontMetrics":{"ascent":718.0,"descent":-207.0,"capHeight":718.0}})");
}

TEST(TextSpanInfo, AbsentValuesLeaveNoKeyAndMissingWidthIsEstimated) {
    // Width 0, negative or NaN: half the font size per character.
    for (double width : {0.0, -4.0, std::nan("")}) {
        SCOPED_TRACE(width);
        const TextSpanInfo info = TextSpanInfo::from(plain_span("abc", width, 10.0));
        // Three characters at size 10.0 give 3 × 5.0 = 15.0. The accented string below also has
        // three characters but five bytes, so counting bytes would yield 25.0.
        EXPECT_EQ(to_json(info), R"({"text":"abc","x":1.0,"y":2.0,"width":15.0,"height":10.0,"font_size":10.0,)"
                                 R"("isBold":false,"isItalic":false,"widthSource":"Estimate"})");
    }
    // Characters, not bytes, count for the estimate.
    EXPECT_EQ(TextSpanInfo::from(plain_span("\xC3\xA9t\xC3\xA9", 0.0, 10.0)).width, 15.0);
}

TEST(TextSpanInfo, MetricsWriteOptionalKeysOnlyWhenPresent) {
    std::string out;
    write_json(out, pdf_engine::text::FontMetrics{std::nullopt, 500.0, 900.0, -100.5});
    EXPECT_EQ(out, R"({"ascent":900.0,"descent":-100.5,"xHeight":500.0})");
}

TEST(TextSpanInfo, NonFiniteNumbersAreNull) {
    TextSpan s = plain_span("a", 5.0, 10.0);
    s.x = std::numeric_limits<double>::infinity();
    s.y = std::nan("");
    s.char_bounds = {{-std::numeric_limits<double>::infinity(), 0.0, 1.0, 2.0}};
    const std::string json = to_json(TextSpanInfo::from(std::move(s)));
    // JSON has no spelling for infinity or NaN, so null holds the place and the array of bounds
    // keeps its four entries.
    EXPECT_NE(json.find(R"("x":null,"y":null,"width":5.0)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("charBounds":[[null,0.0,1.0,2.0]])"), std::string::npos) << json;
}

TEST(TextSpanInfo, ListIsAJsonArray) {
    std::vector<TextSpanInfo> infos;
    EXPECT_EQ(to_json(std::span<const TextSpanInfo>(infos)), "[]");
    infos.push_back(TextSpanInfo::from(plain_span("a", 5.0, 10.0)));
    infos.push_back(TextSpanInfo::from(plain_span("b", 5.0, 10.0)));
    const std::string one = to_json(infos[0]);
    EXPECT_EQ(to_json(std::span<const TextSpanInfo>(infos)), "[" + one + "," + to_json(infos[1]) + "]");
}

TEST(JsonNumber, ShortestFormsWithIntegerAndExponentLayout) {
    struct Case {
        double v;
        const char* text;
    };
    // Pins both switches to exponent form: 1e15 is still written out but 1e16 is not, and 0.00001
    // is but 1e-6 is not. Negative zero keeps its sign.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {2.220446049250313e-16, "2.220446049250313e-16"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
    };
    for (const Case& c : cases) {
        std::string out;
        write_json_number(out, c.v);
        EXPECT_EQ(out, c.text) << c.v;
    }
    struct FloatCase {
        float v;
        const char* text;
    };
    // These must stay floats up to the call: 0.1f widened to double would need the digits
    // 0.10000000149011612 to read back. The switch points differ from the doubles' too, as 1e-6f
    // is written out.
    const FloatCase floats[] = {
        {128.0f / 255.0f, "0.5019608"},
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1e13f, "1e13"},
        {16777216.0f, "16777216.0"},
    };
    for (const FloatCase& c : floats) {
        std::string out;
        write_json_number(out, c.v);
        EXPECT_EQ(out, c.text) << c.v;
    }
}

TEST(JsonNumber, EveryWrittenNumberReadsBackExactly) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns, unlike uniformly drawn values, reach exponents across the whole
        // range; the fixed seed makes a failure repeatable.
        const double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue;
        std::string out;
        write_json_number(out, v);
        EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
    }
}

TEST(JsonString, EscapesControlsAndRepairsMalformedUtf8) {
    std::string out;
    write_json_string(out, std::string("a\\b\x1f\t\xE2\x82\xAC\xFFz", 10));
    EXPECT_EQ(out, "\"a\\\\b\\u001f\\t\xE2\x82\xAC\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace pdf_engine::text_info::text_info_test
