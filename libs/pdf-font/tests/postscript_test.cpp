/*
 * Checks the PostScript object reader, the scanner over it and the string and name decoders
 * against short inputs written in the tests. Text is wrapped as bytes and read into one object,
 * whose variant alternative shows what kind of token it was. Reading and decoding are separate
 * steps: an object keeps its body as written, escapes included, and decoding is a later call that
 * can fail on its own. A failed object read must leave the reader's offset unmoved, whereas the
 * scanner's typed reads step past an object of the wrong type.
 */
#include "pdf_font/postscript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace postscript_test {

namespace ps = pdf_font::postscript;

namespace {

// The length comes from the view, so a NUL inside the input does not cut it short.
ps::Bytes bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string text(ps::Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The reader is local, so its offset is lost on return; tests that check the offset build their
// own reader.
std::expected<ps::Object, ps::Error> read_one(std::string_view s) {
    ps::reader::Reader r(bytes(s));
    return ps::object::read(r);
}

}  // namespace

TEST(PostScriptNumber, ReadsIntegersRealsAndRadixNumbers) {
    struct Case {
        std::string_view input;
        std::variant<std::int32_t, float> value;
    };
    const Case cases[] = {
        {"16#FF", 255},
        {"2#1010", 10},
        {"36#z", 35},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"+7", 7},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-1.5e3", -1500.0f},
        {"1e2", 100.0f},
        {"+2.5", 2.5f},
        {"1e60", std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        auto object = read_one(c.input);
        ASSERT_TRUE(object) << c.input;
        const auto* n = std::get_if<ps::Number>(&*object);
        ASSERT_NE(n, nullptr) << c.input;
        // Comparing variants compares the alternative too, so "5." must come back as a float and
        // "+7" as an integer. 1e60 is too large for a float and is expected as infinity, not as an
        // error.
        EXPECT_EQ(n->value, c.value) << c.input;
    }
}

TEST(PostScriptNumber, RefusesMalformedNumbersAndRestoresTheOffset) {
    // The base must lie in 2 to 36 and each digit below it, hence 37#1, 1#0 and 2#102. Integers
    // must fit 32 signed bits: 2147483648 is one too many and is not turned into a real. Words
    // such as 12abc, .notdef and -foo start like numbers and are refused, not read as names.
    for (std::string_view input : {"+16#FF", "16#", "37#1", "1#0", "2#102", "16#FFFFFFFF", "2147483648", "1e", ".",
                                   "12abc", ".notdef", "-foo", "+", "1e+"}) {
        ps::reader::Reader r(bytes(input));
        auto object = ps::object::read(r);
        ASSERT_FALSE(object) << input;
        EXPECT_EQ(object.error(), ps::Error::Malformed) << input;
        EXPECT_EQ(r.offset(), 0u) << input;
    }
}

TEST(PostScriptObject, ReadsStringsNamesAndArrays) {
    auto lit = read_one("(a(b)c)");
    ASSERT_TRUE(lit);
    const auto& s = std::get<ps::string::String>(*lit);
    EXPECT_EQ(s.kind, ps::string::Kind::Literal);
    EXPECT_EQ(text(s.bytes), "a(b)c");

    // The input is the six characters (a\)b). The escaped parenthesis does not close the string,
    // and the object still holds the backslash; only decode_into removes it.
    auto escaped = read_one(R"((a\)b))");
    ASSERT_TRUE(escaped);
    const auto& e = std::get<ps::string::String>(*escaped);
    EXPECT_EQ(text(e.bytes), R"(a\)b)");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(e.decode_into(out));
    EXPECT_EQ(text(out), "a)b");

    auto hex = read_one("<>");
    ASSERT_TRUE(hex);
    EXPECT_EQ(std::get<ps::string::String>(*hex).kind, ps::string::Kind::Hex);
    EXPECT_TRUE(std::get<ps::string::String>(*hex).bytes.empty());

    auto notdef = read_one("/.notdef");
    ASSERT_TRUE(notdef);
    EXPECT_TRUE(std::get<ps::name::Name>(*notdef).literal);
    EXPECT_EQ(text(std::get<ps::name::Name>(*notdef).bytes), ".notdef");

    // A slash followed by white space is a valid name of no characters.
    auto empty_name = read_one("/ x");
    ASSERT_TRUE(empty_name);
    EXPECT_TRUE(std::get<ps::name::Name>(*empty_name).bytes.empty());

    auto exec = read_one("  % comment\n begincmap");
    ASSERT_TRUE(exec);
    EXPECT_FALSE(std::get<ps::name::Name>(*exec).literal);
    EXPECT_EQ(text(std::get<ps::name::Name>(*exec).bytes), "begincmap");

    // The brackets inside (]) and <]> do not close the array. Its body is kept as raw bytes, so
    // <]> passes although it holds no hex digits.
    auto array = read_one("[1 (]) <]> 2]");
    ASSERT_TRUE(array);
    EXPECT_EQ(text(std::get<ps::Array>(*array).bytes), "1 (]) <]> 2");

    // Here a nested array, an Ascii85 string and a comment each hide a closing bracket; the
    // comment ends at the newline, so the last bracket is the one that closes.
    auto nested = read_one("[[a] <~]~> % ]\n <<b>> ]");
    ASSERT_TRUE(nested);
    EXPECT_EQ(text(std::get<ps::Array>(*nested).bytes), "[a] <~]~> % ]\n <<b>> ");
}

TEST(PostScriptObject, FailuresLeaveTheOffsetWhereItWas) {
    struct Case {
        std::string_view input;
        ps::Error error;
    };
    // A procedure has an error of its own. Input of only white space or comments holds no object
    // and is malformed, and even then the offset must return to 0.
    const Case cases[] = {
        {"{1 2 add}", ps::Error::Procedure}, {")", ps::Error::Malformed},        {"]", ps::Error::Malformed},
        {"(abc", ps::Error::Malformed},      {"<414", ps::Error::Malformed},     {"<~abc", ps::Error::Malformed},
        {"<~ab~c~>", ps::Error::Malformed},  {"> x", ps::Error::Malformed},      {"[1 2", ps::Error::Malformed},
        {"   ", ps::Error::Malformed},       {"% only\n", ps::Error::Malformed},
    };
    for (const Case& c : cases) {
        ps::reader::Reader r(bytes(c.input));
        auto object = ps::object::read(r);
        ASSERT_FALSE(object) << c.input;
        EXPECT_EQ(object.error(), c.error) << c.input;
        EXPECT_EQ(r.offset(), 0u) << c.input;
    }
}

TEST(PostScriptObject, DictionaryBracketsAreTransparent) {
    ps::reader::Reader r(bytes("<< /A 1 >>"));
    auto a = ps::object::read(r);
    ASSERT_TRUE(a);
    EXPECT_EQ(text(std::get<ps::name::Name>(*a).bytes), "A");
    auto one = ps::object::read(r);
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<ps::Number>(*one).value, (std::variant<std::int32_t, float>{1}));
    // Only the closing >> is left now. It is passed over like white space, the read then finds no
    // object, and the offset must go back to before the >>.
    const std::size_t before = r.offset();
    auto third = ps::object::read(r);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), ps::Error::Malformed);
    EXPECT_EQ(r.offset(), before);
}

TEST(PostScriptObject, SkipStepsOverOneToken) {
    ps::reader::Reader a(bytes("(abc)"));
    ASSERT_TRUE(ps::object::skip(a));
    // Skip passes just the opening parenthesis, not the whole string, while a run of regular
    // characters such as abc is passed as one.
    EXPECT_EQ(a.offset(), 1u);
    ps::reader::Reader b(bytes("abc def"));
    ASSERT_TRUE(ps::object::skip(b));
    EXPECT_EQ(b.offset(), 3u);
    ps::reader::Reader c(bytes("  % nothing"));
    EXPECT_FALSE(ps::object::skip(c));
}

TEST(PostScriptScanner, TypedReadsConsumeAMismatchedObject) {
    ps::Scanner s(bytes("/Name 12 (str)"));
    auto number = s.parse_number();
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error(), ps::Error::Malformed);
    // Offset 5 is just past /Name: the name was consumed although a number was asked for, so the
    // next call reads 12.
    EXPECT_EQ(s.reader().offset(), 5u);
    auto n = s.parse_number();
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->is_integer());
    auto str = s.parse_string();
    ASSERT_TRUE(str);
    EXPECT_EQ(text(str->bytes), "str");
    EXPECT_FALSE(s.parse_name());
}

TEST(PostScriptDecode, NamesApplyHexEscapes) {
    struct Case {
        std::string_view raw;
        std::optional<std::string_view> decoded;
    };
    // An escape takes two hex digits of either case: #20 is a space, #4a#4B gives JK. One bad
    // escape fails the whole name.
    const Case cases[] = {{"A#20B", "A B"},       {"plain", "plain"},  {"A#2", std::nullopt},
                          {"A#GG", std::nullopt}, {"#", std::nullopt}, {"#4a#4B", "JK"}};
    for (const Case& c : cases) {
        ps::name::Name name{bytes(c.raw), true};
        auto decoded = name.decode();
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.raw;
        if (decoded) {
            EXPECT_EQ(text(*decoded), *c.decoded) << c.raw;
        }
    }
}

TEST(PostScriptDecode, StringsByKind) {
    using K = ps::string::Kind;
    struct Case {
        K kind;
        std::string_view raw;
        std::optional<std::string_view> decoded;
    };
    using namespace std::string_view_literals;
    // In literals, octal values above 255 (\400 is 256) yield no byte, a run of line ends becomes
    // one newline, and an escape takes at most three digits, so \0053 is byte 5 and then 3. An odd
    // hex digit is padded with zero: 414 gives 41 40. In Ascii85, three final characters give two
    // bytes, a lone one fails, z may not stand inside a group, and s8W-! is the largest 32-bit
    // value, so the next character up overflows. The sv suffix keeps NULs in the expected text.
    const Case cases[] = {
        {K::Literal, R"(\101\0)", "A\0"sv},
        {K::Literal, R"(\400)", ""},
        {K::Literal, R"(\777x)", "x"},
        {K::Literal, "a\r\n\r\nb", "a\nb"},
        {K::Literal, "a\\\r\n\nb", "ab"},
        {K::Literal, R"(\b\f\n\r\t\\\(\q)", "\b\f\n\r\t\\(q"},
        {K::Literal, R"(\0053)",
         "\x05"
         "3"},
        {K::Literal, "abc\\", std::nullopt},
        {K::Hex, "414", "\x41\x40"},
        {K::Hex, "4 1\n4a", "\x41\x4a"},
        {K::Hex, "4G", std::nullopt},
        {K::Hex, "", ""},
        {K::Ascii85, "z", "\0\0\0\0"sv},
        {K::Ascii85, "!", std::nullopt},
        {K::Ascii85, "87cURD]i,\"Ebo80", "Hello World!"},
        {K::Ascii85, "87cUR z", "Hell\0\0\0\0"sv},
        {K::Ascii85, "87cURD]i~ tail ignored", "Hello "},
        {K::Ascii85, "s8W-!", "\xFF\xFF\xFF\xFF"},
        {K::Ascii85, "s8W-\"", std::nullopt},
        {K::Ascii85, "ab{", std::nullopt},
        {K::Ascii85, "! z", std::nullopt},
    };
    for (const Case& c : cases) {
        ps::string::String s{c.kind, bytes(c.raw)};
        // The output starts with old content, so a decoder that appended instead of replacing
        // would fail the comparison.
        std::vector<std::uint8_t> out{'s', 't', 'a', 'l', 'e'};
        const bool ok = s.decode_into(out);
        ASSERT_EQ(ok, c.decoded.has_value()) << c.raw;
        if (ok) {
            EXPECT_EQ(text(out), *c.decoded) << c.raw;
        }
    }
}

TEST(PostScriptDecode, Ascii85ReadsThroughTheObjectReader) {
    auto object = read_one("<~z~>");
    ASSERT_TRUE(object);
    const auto& s = std::get<ps::string::String>(*object);
    EXPECT_EQ(s.kind, ps::string::Kind::Ascii85);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(s.decode_into(out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace postscript_test
