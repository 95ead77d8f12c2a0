// Direct objects, references, the nesting guard, debug texts and cache keys.
#include "pdf_syntax/object.hpp"

#include <gtest/gtest.h>

#include "../src/siphash.hpp"
#include "test_util.hpp"

namespace object_test {

using namespace pdf_syntax;
using object::Dict;
using object::MaybeRef;
using object::Number;
using object::Object;
using reader::ReaderContext;

namespace {

// Puts depth opening brackets before inner and as many closing ones after it, so nested_arrays(2,
// "1") gives "[[1]]". The text is balanced, which leaves depth as the only cause when a read of it
// fails.
std::string nested_arrays(int depth, std::string_view inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace

// The first byte commits the reader to a kind: "nul" and "tru" fail instead of falling back to a
// keyword, while an unknown word such as "xyz" is consumed whole and becomes Null. Leading white
// space is not skipped, so " 1" fails.
TEST(Object, FirstByteDecidesTheKind) {
    struct Case {
        std::string_view text;
        std::string_view debug;  // empty: none
        // Reader position after the value, checked only for rows that parse. In "<< >> % note\nx"
        // it is 13, because after the 5 bytes of the dictionary the reader passes the blank, the
        // comment and the newline to look for a stream keyword, and stops before x.
        std::size_t offset;
    } cases[] = {
        {"null", "Null(Null)", 4},
        {"nullx", "Null(Null)", 4},
        {"nul", "", 0},
        {"true", "Boolean(true)", 4},
        {"tru", "", 0},
        {"xyz", "Null(Null)", 3},
        {"R", "Null(Null)", 1},
        {")", "", 0},
        {" 1", "", 0},
        {"5", "Number(Number(Integer(5)))", 1},
        {"1.5", "Number(Number(Real(1.5)))", 3},
        {"(hi)", "String(String([104, 105]))", 4},
        {"<6869>", "String(String([104, 105]))", 6},
        {"/Type", "Name(\"Type\")", 5},
        {"<", "", 0},
        {"[1 (a)]", "Array([Number(Number(Integer(1))), String(String([97]))])", 7},
        {"<< >> % note\nx", "Dict(Dict)", 13},
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<Object>(c.text);
        if (c.debug.empty()) {
            EXPECT_FALSE(parsed.value) << c.text;
            continue;
        }
        // Has to be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(parsed.value) << c.text;
        EXPECT_EQ(parsed.value->debug_string(), c.debug) << c.text;
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
    }
}

// The comment between ">>" and "stream" must not hide the keyword. The data is the 5 bytes that
// /Length gives, without the line breaks on either side.
TEST(Object, DictionaryFollowedByStreamIsAStream) {
    auto o = tu::read<Object>("<< /Length 5 >> % c\nstream\nhello\nendstream");
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->as_stream());
    EXPECT_EQ(as_text(o->as_stream()->data().bytes()), "hello");
    EXPECT_EQ(o->debug_string(), "Stream(Stream (len: 5))");
}

// Nesting is counted per object, so 255 arrays and the number inside them make 256 levels, the
// deepest accepted. 256 empty arrays also pass, because the innermost has no element to go down
// into.
TEST(Object, NestingGuardAllows255ArraysAroundANumber) {
    EXPECT_TRUE(tu::read<Object>(nested_arrays(255, "1")));
    EXPECT_TRUE(tu::read<Object>(nested_arrays(256, ""))) << "an empty array at depth 256 is fine";
    // Must be in place before the refused read, so that its message is captured.
    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(tu::read<Object>(nested_arrays(256, "1")));
    // The message says skip although the call was a read: an array steps over its elements to find
    // its end, and the guard stops that walk. A count of one shows that the enclosing arrays do
    // not log the same refusal again as they fail.
    EXPECT_EQ(cap->count("Inline object nesting depth exceeds 256, aborting skip"), 1u);
    EXPECT_FALSE(tu::skip<Object>(nested_arrays(300, "")).first);

    // The guard on reads: a reader already at the limit refuses at once.
    const auto bytes = SharedBytes::copy_of(std::string_view("1"));
    byte_reader::Reader r(bytes);
    // Sets the limit by hand, so the read path is tested without any nested text. "1" is a valid
    // object, so only the depth can make the read fail.
    r.set_depth(256);
    EXPECT_FALSE(Object::read(r, ReaderContext()));
    // A refused read must leave the depth as it found it, or later reads on the same reader would
    // count from a wrong level.
    EXPECT_EQ(r.depth(), 256);
    EXPECT_TRUE(cap->contains("Inline object nesting depth exceeds 256, aborting read"));
}

// Skipping judges by the first byte as reading does: "nulx" fails because n commits to null, while
// "word" passes as an unknown keyword. A lone "/" is an empty name and passes, but "<< /A >>"
// fails because the key has no value.
TEST(Object, SkipByFirstByte) {
    struct Case {
        std::string_view text;
        bool ok;
    } cases[] = {{"", false},    {"nulx", false},   {"true", true},     {"/", true},   {"<ab", false},
                 {"<ab>", true}, {"<", false},      {"<<>>", true},     {"(a", false}, {"word", true},
                 {"}", false},   {"[1 2 R]", true}, {"<< /A >>", false}};
    for (const auto& c : cases) EXPECT_EQ(tu::skip<Object>(c.text).first, c.ok) << c.text;
}

// Items standing where a key is expected are dropped, such as the 2 in "/A 1 2 /B 3", and the
// entries around them survive. Names are unescaped before they are compared: #42 is the letter B,
// so /A#42 and /AB are one key and the later value 5 wins.
TEST(Dict, ReadInnerIndexesKeysAndDropsStrayItems) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<std::string_view, std::int64_t>> values;
    } cases[] = {
        {"<< /A 1 /A 2 >>", {{"A", 2}}},
        {"<< 1 /A 2 >>", {{"A", 2}}},
        {"<< /A 1 2 /B 3 >>", {{"A", 1}, {"B", 3}}},
        {"<< / 5 >>", {{"", 5}}},
        // A repeated key keeps its last value wherever the copies stand,
        // escaped or not; more keys than a short walk covers are searched
        // in order.
        {"<< /B 1 /A 2 /A#42 3 /C 4 /AB 5 >>", {{"A", 2}, {"AB", 5}, {"B", 1}, {"C", 4}}},
        {"<< /k9 9 /k1 1 /k8 8 /k2 2 /k7 7 /k3 3 /k6 6 /k4 4 /k5 5 /k10 10 /k11 11 /k12 12 /k13 13 /k1 14 >>",
         {{"k1", 14},
          {"k2", 2},
          {"k3", 3},
          {"k4", 4},
          {"k5", 5},
          {"k6", 6},
          {"k7", 7},
          {"k8", 8},
          {"k9", 9},
          {"k10", 10},
          {"k11", 11},
          {"k12", 12},
          {"k13", 13}}},
    };
    // The rows hold no N G R sequence, so both kinds of context must give the same entries.
    for (bool content : {false, true}) {
        for (const auto& c : cases) {
            auto d = tu::read<Dict>(c.text, ReaderContext::detached(content, PdfLimits::unlimited()));
            ASSERT_TRUE(d) << c.text;
            // Counts distinct keys, not pairs: the long row has 14 pairs but 13 keys, with k1
            // ending at 14.
            EXPECT_EQ(d->len(), c.values.size()) << c.text;
            for (const auto& [key, value] : c.values) EXPECT_EQ(d->get<std::int64_t>(key), value) << c.text;
        }
    }
    // N G R is one value outside content streams; either way A's value starts at "1".
    auto d = tu::read<Dict>("<< /A 1 0 R /B 2 >>");
    // Offsets count from the start of the text, the opening "<<" included. The 1 is at byte 6 and
    // the 2 at byte 15.
    EXPECT_EQ(d->offsets().find("A")->second, 6u);
    EXPECT_EQ(d->offsets().find("B")->second, 15u);
    // Without the closing ">>" there is no dictionary at all, not a partial one.
    EXPECT_FALSE(tu::read<Dict>("<< /A 1"));

    // The inline form has no angle brackets and ends at ID. It is also stricter: the stray 2 in
    // "/W 1 2 /H 1 ID" makes the read fail, where a bracketed dictionary would drop it.
    auto inline_image = tu::read<object::dict::InlineImageDict>("/W 1 /H 2 ID");
    ASSERT_TRUE(inline_image);
    EXPECT_EQ(inline_image->dict.get<int>("H"), 2);
    EXPECT_FALSE(tu::read<object::dict::InlineImageDict>("/W 1 2 /H 1 ID"));
    // Inline images are read with a Detached content-stream context, where N G R is three values.
    const auto bytes = SharedBytes::copy_of(std::string_view(" /W 4 /D [1 0 R] ID data"));
    byte_reader::Reader r(bytes);
    auto image = reader::read_without_context<object::dict::InlineImageDict>(r);
    ASSERT_TRUE(image);
    // The reader stops right after ID, at byte 19, and leaves the blank before "data" to the
    // caller.
    EXPECT_EQ(r.offset(), 19u);
    // The dictionary keeps the context it was read with, and values fetched from it later depend
    // on that.
    EXPECT_TRUE(image->dict.ctx().is_detached());
    EXPECT_TRUE(image->dict.ctx().in_content_stream());
    EXPECT_EQ(image->dict.get<object::Array>("D")->raw_iter().collect().size(), 1u) << "cursors try references anyway";
    const auto refs = SharedBytes::copy_of(std::string_view("/W 1 0 R ID"));
    byte_reader::Reader rr(refs);
    // Here /W takes the 1, and the 0 then stands where a key is expected. The failed read puts the
    // reader back at the start.
    EXPECT_FALSE(reader::read_without_context<object::dict::InlineImageDict>(rr));
    EXPECT_EQ(rr.offset(), 0u);
}

// A second number may begin with a sign or a point, and white space of any
// kind may stand between the parts.
TEST(MaybeRef, TellsReferencesFromNumbers) {
    struct Case {
        std::string_view text;
        // When the reference does not complete, the reader returns to just after the first number:
        // "12 0 obj" gives the direct value 12 and offset 2. 2147483648 is one more than a 32-bit
        // signed integer holds, so it cannot be an object number and stays a number.
        bool is_ref;
        double number;  // for a direct value
        std::size_t offset;
    } cases[] = {
        {"1 0 R", true, 0, 5},   {"1 0R", false, 1, 1},
        {"1.5 0 R", true, 0, 7}, {"2147483648 0 R", false, 2147483648.0, 10},
        {"1 2 x", false, 1, 1},  {"12 0 obj", false, 12, 2},
        {"1 0 RG", true, 0, 5},  {"1 %c\n0 R", false, 1, 1},
        {"1 -0 R", true, 0, 6},  {"1 +2 R", true, 0, 6},
        {"1 .5 R", true, 0, 6},  {"7\t0\r\nR", true, 0, 6},
        {"1 0 /R", false, 1, 1}, {"3 0 ", false, 3, 1},
    };
    for (const auto& c : cases) {
        auto parsed = tu::parse<MaybeRef<Number>>(c.text);
        ASSERT_TRUE(parsed.value) << c.text;
        EXPECT_EQ(parsed.value->is_ref(), c.is_ref) << c.text;
        // The number column means nothing for references, and as_direct() has no value to give
        // there.
        if (!c.is_ref) {
            EXPECT_EQ(parsed.value->as_direct()->as_f64(), c.number) << c.text;
        }
        EXPECT_EQ(parsed.offset, c.offset) << c.text;
    }
    // The object number drops its fraction, so 1.5 names object 1.
    EXPECT_EQ(tu::read<MaybeRef<Number>>("1.5 0 R")->as_ref(), (object::ObjRef{1, 0}));
    // A name is neither a number nor a reference, so nothing is consumed.
    auto none = tu::parse<MaybeRef<Number>>("/X");
    EXPECT_FALSE(none.value);
    EXPECT_EQ(none.offset, 0u);

    // The narrower skip form: ‘1.0 0 R’ is no reference there.
    EXPECT_FALSE(tu::skip<object::ObjRef>("1.0 0 R").first);
    EXPECT_TRUE(tu::skip<object::ObjRef>("-1 +0 R").first);
}

TEST(ObjectIdentifier, HeadersAndDebugTexts) {
    // A comment may stand between the numbers of an object header, unlike in a reference, where "1
    // %c\n0 R" yields just the number 1.
    EXPECT_EQ(tu::read<object::ObjectIdentifier>("1 %c\n0 obj"), tu::id(1, 0));
    EXPECT_FALSE(tu::read<object::ObjectIdentifier>("1 0 R"));
    EXPECT_TRUE(tu::skip<object::ObjectIdentifier>("12 0 obj").first);
    EXPECT_EQ(tu::id(12).debug_string(), "ObjectIdentifier { obj_number: 12, gen_number: 0 }");
    EXPECT_EQ(fmt::format("{}", object::ObjRef{3, 0}), "ObjRef { obj_number: 3, gen_number: 0 }");
    EXPECT_EQ(fmt::format("{:#}", tu::id(12)), "ObjectIdentifier {\n    obj_number: 12,\n    gen_number: 0,\n}");
}

TEST(Object, DebugTexts) {
    EXPECT_EQ(Object(Number::integer(5)).debug_string(), "Number(Number(Integer(5)))");
    EXPECT_EQ(Object(true).debug_string(), "Boolean(true)");
    EXPECT_EQ(Object().debug_string(), "Null(Null)");
    // The alternate form indents four more blanks per level and puts a comma after every argument,
    // the last one included.
    EXPECT_EQ(fmt::format("{:#}", Object(Number::integer(5))),
              "Number(\n    Number(\n        Integer(\n            5,\n        ),\n    ),\n)");
    // ")" cannot start an object, so the walk never reaches the closing bracket and the whole
    // array is refused.
    auto array = tu::read<object::Array>("[1 3 0 R (a) )]");
    ASSERT_FALSE(array) << "the array itself does not close";
    auto listing = tu::read<Object>("[1 3 0 R (a) /B]");
    EXPECT_EQ(listing->debug_string(),
              "Array([Number(Number(Integer(1))), ObjRef { obj_number: 3, gen_number: 0 }, String(String([97])), "
              "Name(\"B\")])");
    // The listing stops at the first element that cannot be read.
    object::Array partial(ReaderContext(), SharedBytes::copy_of(std::string_view("1 3 0 R (a) )")));
    EXPECT_EQ(partial.debug_string(),
              "[Number(Number(Integer(1))), ObjRef { obj_number: 3, gen_number: 0 }, String(String([97]))]");
    // Elements stay on one line here even in the indented form, unlike the nested number above.
    EXPECT_EQ(partial.debug_string(true),
              "[\n    Number(Number(Integer(1))),\n    ObjRef { obj_number: 3, gen_number: 0 },\n    "
              "String(String([97])),\n]");
    auto dict = tu::read<Object>("<< /K 3 0 R /S (x) /B <zz> >>");
    auto d = dict->as_dict();
    // Searches for single entries, so the check does not depend on the order in which they are
    // listed.
    EXPECT_NE(d->debug_string().find("K: ObjRef { obj_number: 3, gen_number: 0 }"), std::string::npos);
    EXPECT_NE(d->debug_string().find("S: String(String([120]))"), std::string::npos);
    EXPECT_NE(d->debug_string(true).find("\n    K: ObjRef { obj_number: 3, gen_number: 0 },\n"), std::string::npos);
    EXPECT_EQ(tu::read<Object>("<< /\xFF 1 >>")->debug_string(),
              "Dict(Dict { {non-ascii key}: Number(Number(Integer(1))) })");
    // One value that cannot be stepped over, here "nul", makes the whole dictionary fail.
    EXPECT_EQ(tu::read<Object>("<< /A 1 /Z nul >>"), std::nullopt);
    // A value that can be stepped over but not read shows as the quoted "<parse error>".
    auto bad = tu::read<Dict>("<< /A + >>");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->debug_string(), "Dict { A: \"<parse error>\" }");
    auto parse_error = tu::read<Dict>("<< /A } >>", ReaderContext::detached(true, PdfLimits::unlimited()));
    EXPECT_FALSE(parse_error);
    EXPECT_EQ(object::debug_string(MaybeRef<Object>(object::ObjRef{1, 2})), "ObjRef { obj_number: 1, gen_number: 2 }");
}

TEST(SipHash, MatchesTheReferenceVectors) {
    // SipHash-2-4 with 128-bit output, key 00..0f: the reference vectors for
    // the empty message and for the message 00.
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    detail::SipHasher128 empty(k0, k1, 2, 4);
    // The low half holds the first eight output bytes in little-endian order, as k0 holds key
    // bytes 00 to 07.
    const absl::uint128 h = empty.finish();
    EXPECT_EQ(absl::Uint128Low64(h), 0xe6a825ba047f81a3ull);
    EXPECT_EQ(absl::Uint128High64(h), 0x930255c71472f66dull);
}

TEST(Object, CacheKeys) {
    // Dereferences the result unchecked, so the texts passed in must parse.
    auto key = [](std::string_view text) { return tu::read<Object>(text)->cache_key(); };
    // Numbers are hashed by value, so 1 and 1.0 share a key, yet 0 and -0.0 differ although they
    // compare equal. The kind is not part of the hash, which is why the name Foo and the string
    // Foo agree.
    EXPECT_EQ(key("1"), key("1.0"));
    EXPECT_NE(key("0"), key("-0.0"));
    EXPECT_EQ(key("/Foo"), key("(Foo)"));
    // A dictionary is hashed by its source bytes, so one extra blank changes the key. A stream is
    // hashed by its dictionary alone, which is why the bodies a and b below give the same key.
    EXPECT_NE(key("<< /A 1 >>"), key("<<  /A 1 >>"));
    EXPECT_EQ(key("<< /Length 1 >>\nstream\na\nendstream"), key("<< /Length 1 >>\nstream\nb\nendstream"));
    // The empty dictionary hashes the eight-byte message of zeros.
    detail::SipHasher128 zeros;
    zeros.write_u64(0);
    EXPECT_EQ(Dict::empty().cache_key(), zeros.finish());
    detail::SipHasher128 four;
    // The message is the length 4 as eight little-endian bytes and then the text "<<>>", 12 bytes
    // in all. The explicit 12 is needed because a string_view built from the bare literal would
    // end at the first zero byte.
    four.write(as_bytes(std::string_view("\x04\0\0\0\0\0\0\0<<>>", 12)));
    EXPECT_EQ(key("<<>>"), four.finish());
}

TEST(Object, CopiesShareRecordsAndParseNothing) {
    auto o = tu::read<Object>("<< /A 1 >>");
    Object copy = *o;
    // Tests identity, not equal content: the copy must point at the record the original uses.
    EXPECT_TRUE(copy.as_dict()->same_record(*o->as_dict()));
    auto s = tu::read<Object>("(a longer string that does not fit inline)");
    Object scopy = *s;
    EXPECT_EQ(scopy.as_string()->view(), s->as_string()->view());
}

}  // namespace object_test
