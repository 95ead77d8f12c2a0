// Names, strings and dates.
#include "pdf_syntax/object/string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_syntax/object/date.hpp"
#include "pdf_syntax/object/name.hpp"
#include "test_util.hpp"

namespace string_test {

using namespace pdf_syntax;
using object::Name;
using object::String;
using object::date::DateTime;

TEST(Name, DecodesEscapesAndStopsAtDelimiters) {
    struct Case {
        std::string_view text;
        std::string_view bytes;
    } cases[] = {
        {"/Type", "Type"}, {"/A#42", "AB"},    {"/A#4G", "A#4G"},   {"/A#4", "A#4"},
        {"/#2F", "/"},     {"/ x", ""},        {"/Name%c", "Name"}, {"/#00", std::string_view("\0", 1)},
        {"/a(b", "a"},     {"/x#20y[", "x y"},
    };
    for (const auto& c : cases) {
        auto name = tu::read<Name>(c.text);
        ASSERT_TRUE(name) << c.text;
        EXPECT_EQ(name->view(), c.bytes) << c.text;
    }
    EXPECT_FALSE(tu::read<Name>("Type"));
}

TEST(Name, InlineUpTo23BytesAndComparesByBytes) {
    const std::string n23(23, 'a'), n24(24, 'a');
    Name a(n23), b(n24);
    EXPECT_TRUE(a.is_inline());
    EXPECT_FALSE(b.is_inline());
    EXPECT_EQ(a, std::string_view(n23));
    EXPECT_EQ(b, std::string_view(n24));
    Name copy = b;
    EXPECT_EQ(copy, b);
    EXPECT_EQ(Name("#FF").as_str(), "{non-ascii key}");
    EXPECT_EQ(Name("Caf#C3#A9").as_str(), "Caf\xC3\xA9");
    EXPECT_EQ(Name("Type").debug_string(), "\"Type\"");
    EXPECT_EQ(Name("#FF#00").debug_string(), "[255, 0]");
}

TEST(Name, KeywordTokens) {
    const auto bytes = SharedBytes::copy_of(std::string_view("Tj(a)"));
    byte_reader::Reader r(bytes);
    EXPECT_TRUE(object::name::skip_name_like(r, false));
    EXPECT_EQ(r.offset(), 2u);
    EXPECT_FALSE(object::name::skip_name_like(r, false)) << "a keyword needs one byte";
}

TEST(String, LiteralAndHexForms) {
    struct Case {
        std::string_view text;
        std::string_view bytes;
    } cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(\\101\\102)", "AB"},
        {"(\\0053)",
         "\x05"
         "3"},
        {"(\\q)", "q"},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "\n\r\t\b\f()\\"},
        {"(x\r\ny)", "x\ny"},
        {"(x\ry)", "x\ny"},
        // Every end-of-line marker is one line feed, so blank lines survive.
        {"(x\n\ny)", "x\n\ny"},
        {"(x\r\r\ny)", "x\n\ny"},
        {"(x\r\n\r\ny)", "x\n\ny"},
        // A backslash before an end-of-line marker drops that one marker.
        {"(x\\\r\ny)", "xy"},
        {"(x\\\n\ny)", "x\ny"},
        {"<48656C6C6F>", "Hello"},
        {"<48 65 6>", "He`"},
        {"<4G>", ""},
        {"<6a6B\n6C\t6d\r 0c>", "jklm\x0c"},
        {"<616263646566676869>", "abcdefghi"},
        {"<>", ""},
        // Pairs of digits alone are read a pair at a time; anything else
        // after them sends the string back to the byte-by-byte reading.
        {"<41>", "A"},
        {"<4142 >", "AB"},
        {"<41424>", "AB@"},
        {"<41\n42>", "AB"},
        {"<414G>", ""},
        {"<G141>", ""},
        {"<41>42>", "A"},
    };
    for (const auto& c : cases) {
        auto s = tu::read<String>(c.text);
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->view(), c.bytes) << c.text;
    }
    for (std::string_view bad : {"(a", "(a\\", "<48", "<", "", "x"}) EXPECT_FALSE(tu::read<String>(bad)) << bad;
    // Past the inline room of the decoder: 150 bytes from 300 digits.
    std::string long_hex = "<";
    for (int i = 0; i < 150; ++i) long_hex += "4a";
    long_hex += ">";
    EXPECT_EQ(tu::read<String>(long_hex)->view(), std::string(150, 'J'));
    // Short strings decode into room on the stack, longer ones into a buffer
    // of their own: around the edge (126 to 129 digits, with and without an
    // odd last digit, white space or a bad byte) both read alike.
    struct Edge {
        std::string digits;
        std::string bytes;
    };
    std::vector<Edge> edges;
    for (std::size_t n : {62, 63, 64}) {
        std::string pairs;
        for (std::size_t i = 0; i < n; ++i) pairs += "4b";
        edges.push_back({pairs, std::string(n, 'K')});
        edges.push_back({pairs + "6", std::string(n, 'K') + "`"});
        edges.push_back({" " + pairs + "\n", std::string(n, 'K')});
        edges.push_back({pairs + "x", ""});
    }
    for (const Edge& e : edges) {
        const std::string text = "<" + e.digits + ">";
        auto s = tu::read<String>(text);
        ASSERT_TRUE(s) << text;
        EXPECT_EQ(s->view(), e.bytes) << text;
    }
}

// Literals with nothing to decode are taken over as written; those with a
// backslash or an end-of-line marker go through the decoder. Both must end at
// the same place and give the same bytes.
TEST(String, LiteralEndsAndBytesWithAndWithoutDecoding) {
    const std::string long_plain(100, 'x');
    const std::string long_text = "(" + long_plain + ") Tj";
    const std::string long_escaped = "(" + long_plain + "\\n)";
    const std::string long_decoded = long_plain + "\n";
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view bytes;
        std::size_t offset;  // after the read, also when it fails
    } cases[] = {
        {"(plain text) Tj", true, "plain text", 12},
        {"(a(b)c)d", true, "a(b)c", 7},
        {"((()))", true, "(())", 6},
        {"()", true, "", 2},
        {"(a\\(b)", true, "a(b", 6},
        {"(\x80\xff)", true, "\x80\xff", 4},
        {long_text, true, long_plain, 102},
        {long_escaped, true, long_decoded, 104},
        {"(a\nb)(c)", true, "a\nb", 5},
        {"(a\rb)", true, "a\nb", 5},
        {"(abc", false, "", 4},
        {"(a\\", false, "", 3},
        {"(a\\)", false, "", 4},
        {"(a(b)", false, "", 5},
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<String>(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed.value->view(), c.bytes) << c.text;
        }
    }
}

TEST(String, OctalOverflowIsDroppedWithAWarning) {
    folivane_support::log::ScopedCapture cap;
    auto s = tu::read<String>("(\\400)");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->empty());
    EXPECT_EQ(cap->count("overflow occurred while parsing octal literal string"), 1u);
}

TEST(String, SkipAndDebugText) {
    EXPECT_EQ(tu::skip<String>("(a\\)b) x"), std::make_pair(true, std::size_t{6}));
    EXPECT_EQ(tu::skip<String>("<zz> x"), std::make_pair(true, std::size_t{4}));
    EXPECT_EQ(tu::skip<String>("<zz").first, false);
    EXPECT_EQ(tu::skip<String>("(a\\").first, false);
    EXPECT_EQ(String(std::string_view("hi")).debug_string(), "String([104, 105])");
    EXPECT_EQ(String(std::string_view("hi")).debug_string(true),
              "String(\n    [\n        104,\n        105,\n    ],\n)");
    EXPECT_TRUE(String(std::string_view(std::string(23, 'x'))).is_inline());
    EXPECT_FALSE(String(std::string_view(std::string(24, 'x'))).is_inline());
}

TEST(DateTime, ParsesFieldsWithDefaults) {
    struct Case {
        std::string_view text;
        DateTime expected;
    } cases[] = {
        {"D:20240115103000+05'30'", {2024, 1, 15, 10, 30, 0, 5, 30, true}},
        {"D:19991231235959-08'00", {1999, 12, 31, 23, 59, 59, -8, 0, true, true}},
        // West of UTC by less than an hour: only the sign flag says so.
        {"D:19700101000000-00'01'", {1970, 1, 1, 0, 0, 0, 0, 1, true, true}},
        {"D:20240115103000Z", {2024, 1, 15, 10, 30, 0, 0, 0, true}},
        {"D:20240115", {2024, 1, 15, 0, 0, 0, 0, 0, false}},
        {"D:20241315", {2024, 1, 15, 0, 0, 0, 0, 0, false}},
        {"D:20240115Z", {2024, 1, 15, 0, 0, 0, 0, 0, true}},
        {"D:2024011512+01'00'", {2024, 1, 15, 12, 0, 0, 1, 0, true}},
    };
    for (const auto& c : cases) {
        auto d = DateTime::from_bytes(as_bytes(c.text));
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(*d, c.expected) << c.text;
    }
    EXPECT_FALSE(DateTime::from_bytes(as_bytes("20240115")));
    EXPECT_FALSE(DateTime::from_bytes(as_bytes("D:202")));
}

}  // namespace string_test
