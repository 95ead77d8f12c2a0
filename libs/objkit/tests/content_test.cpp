#include "folivane_objkit/content.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "folivane_objkit/parser.hpp"
#include "folivane_support/log.hpp"
#include "helpers.hpp"

namespace content_test {

namespace {

using namespace objkit_test;
using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
namespace parser = folivane_objkit::parser;
namespace error = folivane_objkit::error;

// "op:n" per operation (n = operand count), joined by spaces.
std::string shape(const std::vector<Operation>& ops) {
    std::string out;
    for (const Operation& op : ops) {
        if (!out.empty()) out += ' ';
        out += op.operator_ + ":" + std::to_string(op.operands.size());
    }
    return out;
}

struct Parsed {
    std::string shape;
    std::size_t rest = 0;
};

Parsed parse(std::string_view text) {
    auto r = parser::_content(parser::as_input(text));
    if (!r) return {"FAIL", 0};
    return {shape(r->operations), r->rest.size()};
}

TEST(ContentParseTest, Operations) {
    struct Case {
        std::string_view input;
        std::string_view shape;
        std::size_t rest;
    };
    const Case cases[] = {
        {"q 1 0 0 1 72 720 cm BT /F1 12 Tf (Hi) Tj ET Q", "q:0 cm:6 BT:0 Tf:2 Tj:1 ET:0 Q:0", 0},
        {"  \r\nq Q\n%end\n", "q:0 Q:0", 0},
        {"%c\nq", "q:0", 0},
        {"%c\n q", "q:0", 0},
        {"1 0 %c\n0 1 0 0 cm", "cm:6", 0},                     // a comment between operands
        {"q % last line without end of line", "q:0", 0},       // a final comment
        {std::string_view("q\0Q\fBT", 6), "q:0 Q:0 BT:0", 0},  // NUL and form feed separate tokens
        {"[1 0 R] d0", "d0:1", 0},
        {"1000 0 0 0 750 750 d1", "d1:6", 0},
        {"/Span<</MCID 3>>BDC EMC", "BDC:2 EMC:0", 0},
        {"[(A)-120(B)]TJ 0.5 .5 -.5 Td", "TJ:1 Td:3", 0},
        {"(a) ' 1 2 (b) \" T*", "':1 \":3 T*:0", 0},
        {"1 2 3", "", 5},
        {"q 1 2 }", "q:0", 5},
        {"q\n\x80\x81 Q", "q:0", 4},
        {"99999999999999999999 0 m", "m:2", 0},  // kept as a real
        {"nullx truey", "nullx:0 truey:0", 0},
        {"true-2 .5 null true/d b", "b:6", 0},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.input);
        EXPECT_EQ(p.shape, c.shape) << c.input;
        EXPECT_EQ(p.rest, c.rest) << c.input;
        EXPECT_EQ(parser::content_strict(parser::as_input(c.input)).has_value(), c.rest == 0) << c.input;
    }
    // Operands too deep fail the whole parse.
    EXPECT_EQ(parse(std::string(40, '[') + std::string(40, ']') + " x").shape, "FAIL");
}

// The operands of a parse's first operation, as read.
std::vector<Object> operands_of(std::string_view text) {
    auto r = parser::_content(parser::as_input(text));
    if (!r || r->operations.empty()) return {};
    return r->operations[0].operands.to_vector();
}

TEST(ContentParseTest, OperandValues) {
    using S = folivane_objkit::object::StringFormat;
    auto lit = [](std::string_view s) { return Object::string(std::string(s), S::Literal); };
    auto hex = [](std::string_view s) { return Object::string(std::string(s), S::Hexadecimal); };
    auto name = [](std::string_view s) { return Object::name(std::string(s)); };
    struct Case {
        std::string_view input;
        std::vector<Object> operands;
    };
    const Case cases[] = {
        {"0 -0 +7 -12 x", {0, 0, 7, -12}},
        {"9223372036854775807 -9223372036854775808 x",
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
        // Past 64 bits an operand is kept as a real.
        {"9223372036854775808 -9223372036854775809 x", {9223372036854775808.0, -9223372036854775809.0}},
        // Leading zeros do not make an integer too long.
        {"00000000000000000000000012 -000000000000000000000 x", {12, 0}},
        {"0.5 .5 -.5 +.5 5. x", {0.5, 0.5, -0.5, 0.5, 5.0}},
        {"0.1 0.3 123.456 72.96 -0.000001 x", {0.1, 0.3, 123.456, 72.96, -0.000001}},
        // Digits past a double's mantissa, or a point too far left: the nearest double still.
        {"9007199254740993.0 900719925474099.3 0.00000000000000000000001 1234567890123456789.5 x",
         {9007199254740993.0, 900719925474099.3, 0.00000000000000000000001, 1234567890123456789.5}},
        {"1.2.3 x", {1.2, 0.3}},
        {"/F1 /A#42C /#20 / x", {name("F1"), name("ABC"), name(" "), name("")}},
        {"(plain) (a\\(b\\)c) (n(es)t) (\\101\\n) () x",
         {lit("plain"), lit("a(b)c"), lit("n(es)t"), lit("A\n"), lit("")}},
        {"<48656C6C6F> <4 8 6> <> x", {hex("Hello"), hex("\x48\x60"), hex("")}},
        {"[(A) -120 <42> 33.5 /N (b\\)) 7] x", {Array{lit("A"), -120, hex("B"), 33.5, name("N"), lit("b)"), 7}}},
        // References, and integers that are none.
        {"[1 0 R 2] [1 %c\n0 R] [1 2] [ 3 ] [] x",
         {Array{ObjectId{1, 0}, 2}, Array{ObjectId{1, 0}}, Array{1, 2}, Array{3}, Array{}}},
        {"[[1] <</K 2>> true null] x", {Array{Array{1}, Dictionary{{"K", 2}}, true, Object()}}},
        // Names and strings longer than fit inside a string object itself.
        {"/SixteenByteName0 (a literal string past fifteen bytes) <000102030405060708090A0B0C0D0E0F10> x",
         {name("SixteenByteName0"), lit("a literal string past fifteen bytes"),
          hex(std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 17))}},
        // Lists past the two operands kept inside an operation, past six
        // and past twelve, of every kind of operand.
        {"1 (a) /b <63> [4] <</E 5>> true null 9.5 10 11 12 13 x",
         {1, lit("a"), name("b"), hex("c"), Array{4}, Dictionary{{"E", 5}}, true, Object(), 9.5, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        const auto got = operands_of(c.input);
        EXPECT_EQ(got, c.operands) << c.input;
    }
    // The sign of a negative zero is kept.
    const auto zero = operands_of("-0.0 -.0 x");
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_TRUE(std::signbit(*zero[0].if_real()));
    EXPECT_TRUE(std::signbit(*zero[1].if_real()));

    // Operands that are not read stop the parse there: an array element
    // past 64 bits, an array or a string that does not end, a comment
    // without an end of line inside an array, a hexadecimal string with a
    // byte that is no digit.
    for (std::string_view bad : {"q [99999999999999999999] x", "q [(a] x", "q [1 2 x", "q [1 %c", "q [<zz>] x",
                                 "q (abc x", "q [1 0 R", "q <4G> x"}) {
        const Parsed p = parse(bad);
        EXPECT_EQ(p.shape, "q:0") << bad;
        EXPECT_EQ(p.rest, bad.size() - 2) << bad;
    }
}

const Stream& image_of(const Operation& op) {
    EXPECT_EQ(op.operator_, "BI");
    EXPECT_EQ(op.operands.size(), 1u);
    return *op.operands.at(0).if_stream();
}

TEST(ContentParseTest, InlineImages) {
    struct Case {
        std::string input;
        std::string data;
        std::string_view keys;
    };
    const std::string four("\x00\x01\x02\x03", 4);
    const Case cases[] = {
        {"BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID " + four + "\nEI Q", four, "W,H,BPC,CS,Length"},
        // An abbreviated or named colour space and a filter keep the image whole.
        {"BI /W 2 /H 2 /BPC 8 /CS /G ID " + four + " EI Q", four, "W,H,BPC,CS,Length"},
        {"BI /W 2 /H 2 /BPC 8 /CS /Cs0 ID " + four + " EI Q", four, "W,H,BPC,CS,Length"},
        {"BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00010203> EI Q", "00010203>", "W,H,BPC,CS,F,Length"},
        {"BI /W 4 /H 1 /BPC 8 /CS /G /F [/A85] ID E\"?s(EIz~>\nEI Q", "E\"?s(EIz~>", "W,H,BPC,CS,F,Length"},
        {"BI /W 9 /H 1 /BPC 1 /IM true ID \xFF\x80 EI Q", "\xFF\x80", "W,H,BPC,IM,Length"},
        {"BI /W 1 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>] ID \x01\nEI Q", "\x01", "W,H,BPC,CS,Length"},
        // Data that starts with white space keeps its first byte.
        {"BI /W 4 /H 1 /BPC 8 /CS /G ID  abc\nEI Q", " abc", "W,H,BPC,CS,Length"},
        {"BI /W 4 /H 1 /BPC 8 /CS /G ID \nabc\nEI Q", "\nabc", "W,H,BPC,CS,Length"},
        // A CR LF separator after ID.
        {"BI /W 3 /H 1 /BPC 8 /CS /G ID\r\nabc\nEI Q", "abc", "W,H,BPC,CS,Length"},
        // A declared length finds data that hold " EI ".
        {"BI /W 2 /H 1 /BPC 8 /CS /Cs1 /L 6 ID ab EI \nEI Q", "ab EI ", "W,H,BPC,CS,L,Length"},
        // Data that do not end where the size says: found by a search.
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID abXX EI Q", "abXX", "W,H,BPC,CS,Length"},
        // "ID" ended by a delimiter or a tab: the data start right after it,
        // or after the tab.
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID((\nEI Q", "((", "W,H,BPC,CS,Length"},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID\t<<\nEI Q", "<<", "W,H,BPC,CS,Length"},
    };
    for (const Case& c : cases) {
        auto r = parser::_content(parser::as_input(c.input));
        ASSERT_TRUE(r) << c.input;
        ASSERT_EQ(r->operations.size(), 2u) << c.input;
        EXPECT_TRUE(r->rest.empty()) << c.input;
        const Stream& image = image_of(r->operations[0]);
        EXPECT_EQ(text_of(image.content), c.data) << c.input;
        EXPECT_EQ(keys_of(image.dict), c.keys) << c.input;
        EXPECT_EQ(r->operations[1].operator_, "Q");
    }
    // Hard failures: no ID; no EI anywhere.
    // "ID" glued to a regular byte is no "ID", as the viewers read it.
    for (std::string_view bad : {"BI /W 1 Q", "BI /W 1 ID", "BI /W 1 /H 1 /BPC 8 /CS /G ID xyz",
                                 "BI /W 1 /H 1 /BPC 8 /CS /G ID\"x EI Q", "BI /W 1 /H 1 /BPC 8 /CS /G IDx EI Q"}) {
        EXPECT_FALSE(parser::_content(parser::as_input(bad))) << bad;
        auto d = Content::decode(parser::as_input(bad));
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message(), "couldn't parse input: invalid content stream");
    }
}

TEST(ContentEncodeTest, Layout) {
    Content c;
    c.operations = {Operation("q", {}), Operation("Q", {})};
    EXPECT_EQ(text_of(*c.encode()), "q\nQ");
    c.operations = {Operation("BT", {}), Operation("Tf", {Object::name("F1"), 12})};
    EXPECT_EQ(text_of(*c.encode()), "BT\n/F1 12 Tf");
    EXPECT_EQ(text_of(*Content{}.encode()), "");

    Stream image(Dictionary{{"W", 2}, {"H", 2}, {"BPC", 8}, {"CS", "G"}}, bytes_of(std::string("\x00\x01 \x03", 4)));
    c.operations = {Operation("BI", {Object(image)}), Operation("Q", {})};
    EXPECT_EQ(text_of(*c.encode()),
              "BI /W 2 /H 2 /BPC 8 /CS /G /Length 4 ID " + std::string("\x00\x01 \x03", 4) + "\nEI\nQ");

    c.operations = {Operation("BI", {})};
    auto bare = c.encode();
    ASSERT_FALSE(bare);
    EXPECT_TRUE(bare.error().is<error::InvalidInlineImage>());
}

TEST(ContentEncodeTest, PartlyReadContentIsNotWrittenBack) {
    folivane_support::log::ScopedCapture cap;
    auto lenient = Content::decode(parser::as_input("q 1 0 0 1 0 0 cm\n\x80 garbage Q"));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(shape(lenient->operations), "q:0 cm:6");
    EXPECT_EQ(lenient->unparsed_bytes, 11u);
    EXPECT_TRUE(cap->contains("content stream unreadable from byte 17 of 28; 11 bytes left unread"));
    auto encoded = lenient->encode();
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message(), "couldn't parse input: invalid content stream");
    auto strict = Content::decode_strict(parser::as_input("q 1 0 0 1 0 0 cm\n\x80 garbage Q"));
    ASSERT_FALSE(strict);
    EXPECT_TRUE(strict.error().is<error::Parse>());
}

// Decode, encode, decode gives the same operations for every kind of
// content: page content, Type 3 glyph procedures, inline images of every
// form, strings that need escapes.
TEST(ContentRoundTripTest, StrictRoundTrip) {
    const std::string binary("\x00\x20\x0D\x0A EI \xFF()\\", 13);
    const std::string inputs[] = {
        "q 1 0 0 1 72 720 cm BT /F1 12 Tf (Hi \\(there\\) \\\\ \r) Tj ET Q",
        "0 0 m 10.5 -3.25 l 1e5 .5 0.000001 re f* [3 1] 0 d /GS0 gs",
        "750 0 0 -10 500 740 d1 q 500 0 0 750 0 -10 cm BI /IM true /W 4 /H 2 /BPC 1 /D [1 0] ID \xA0\x50\nEI Q",
        "1000 0 d0 0 0 m 500 700 l f",
        "/OC /MC0 BDC /Artifact <</Type /Pagination /Attached [/Top]>> BDC EMC EMC",
        "BT [(A) -120 <0041> 33.3 (B)] TJ (x) ' 1 2 (y) \" ET",
        "q BI /W 13 /H 1 /BPC 8 /CS /G ID " + binary + "\nEI Q",
        "BI /W 13 /H 1 /BPC 8 /CS /Cs2 /F /Fl /DP <</Predictor 1>> ID " + binary + "\nEI",
        "/#41#20B gs 99999999999999999999 w -0.0 0 Td",
    };
    for (const std::string& input : inputs) {
        auto first = Content::decode_strict(parser::as_input(input));
        ASSERT_TRUE(first) << input;
        auto bytes = first->encode();
        ASSERT_TRUE(bytes) << input;
        auto second = Content::decode_strict(*bytes);
        ASSERT_TRUE(second) << text_of(*bytes);
        EXPECT_EQ(first->operations, second->operations) << input << "\n=> " << text_of(*bytes);
    }
}

// An operation's operands live inside it up to a few and on the heap beyond:
// every copy, move and growth between the two forms keeps the same values,
// and a moved-from list is empty and usable again. Long strings are used so
// that a shallow copy or a double destruction would show under the sanitizers.
TEST(ContentOperandsTest, InlineAndHeapListsCopyMoveAndGrow) {
    using folivane_objkit::content::Operands;
    const std::string long_text(64, 'x');
    auto list_of = [&](std::size_t n) {
        std::vector<Object> items;
        for (std::size_t i = 0; i < n; ++i)
            items.push_back(i % 2 == 0 ? Object::string(long_text + std::to_string(i)) : Object(static_cast<int>(i)));
        return items;
    };
    for (const std::size_t n : {0u, 1u, 2u, 3u, 7u}) {
        const std::vector<Object> expected = list_of(n);
        Operands grown;
        for (const Object& item : expected) grown.push_back(item);
        EXPECT_EQ(grown, expected) << n;
        Operands copy(grown);
        EXPECT_EQ(copy, expected) << n;
        Operands moved(std::move(copy));
        EXPECT_EQ(moved, expected) << n;
        EXPECT_TRUE(copy.empty()) << n;
        copy.push_back(Object(5));
        EXPECT_EQ(copy, std::vector<Object>{Object(5)}) << n;
        for (const std::size_t m : {0u, 2u, 5u}) {
            Operands target(list_of(m));
            target = moved;
            EXPECT_EQ(target, expected) << n << " over " << m;
            Operands other(list_of(m));
            other = std::move(target);
            EXPECT_EQ(other, expected) << n << " over " << m;
            EXPECT_TRUE(target.empty()) << n << " over " << m;
        }
        Operands& self = moved;
        moved = self;
        EXPECT_EQ(moved, expected) << n;
        EXPECT_EQ(moved.to_vector(), expected) << n;
        // An operand appended from the list itself while the list grows.
        if (n > 0) {
            Operands twice(expected);
            for (std::size_t i = 0; i < n; ++i) twice.push_back(twice[i]);
            std::vector<Object> doubled = expected;
            doubled.insert(doubled.end(), expected.begin(), expected.end());
            EXPECT_EQ(twice, doubled) << n;
        }
    }
}

}  // namespace

}  // namespace content_test
