/*
 * Checks the byte records that carry values between the host and the guest, by encoding and
 * decoding them again and by feeding the decoders bytes written by hand. The decoders differ in
 * strictness, and the tests pin that down: native arguments and call arguments refuse malformed
 * input with an error text, native results fall back to an empty or partial value, and a malformed
 * result record turns into a Fail of kind Threw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "xfa_js_sandboxed/engine/wasm/records.hpp"

namespace xfa_js_sandboxed::engine::wasm {
namespace {

// Narrows each int to eight bits, so 255 stands for the byte 0xFF and cases can be written without
// casts.
Bytes bytes(std::initializer_list<int> v) {
    Bytes out;
    for (int b : v) out.push_back(std::byte(static_cast<std::uint8_t>(b)));
    return out;
}

TEST(Records, NativeArgumentsRoundTripAndRefuseWhatDoesNotFit) {
    Args args = {{"x", 1.5, true}, {"\xC3\xA9", NAN, true}, {"", 0, true}};
    auto back = decode_native_args(encode_native_args(args));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].text, "x");
    EXPECT_EQ((*back)[0].number, 1.5);
    EXPECT_EQ((*back)[1].text, "é");
    EXPECT_TRUE(std::isnan((*back)[1].number));
    EXPECT_TRUE((*back)[2].present);

    Bytes cut = encode_native_args(args);
    // One missing byte is the smallest possible truncation; the count at the front still promises
    // three arguments, so the decoder must refuse the whole record.
    cut.pop_back();
    const struct {
        Bytes in;
        bool ok;
    } cases[] = {
        {bytes({}), false},
        {bytes({0, 0, 0}), false},
        {bytes({0, 0, 0, 0}), true},
        {bytes({0, 0, 0, 0, 9, 9}), true},                  // bytes after the last argument are ignored
        {bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},  // the double cut short
        {bytes({255, 255, 255, 255}), false},               // a count the bytes cannot hold
        {cut, false},
    };
    for (const auto& c : cases) {
        auto r = decode_native_args(c.in);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error(), "malformed native arguments");
        }
    }
    // Invalid UTF-8 becomes U+FFFD.
    Args bad = {{"a\xFF", 0, true}};
    EXPECT_EQ(decode_native_args(encode_native_args(bad))->at(0).text, "a\xEF\xBF\xBD");
}

TEST(Records, NativeResults) {
    const Ret rets[] = {RetNone{},
                        true,
                        std::int64_t{-5},
                        std::string("hi"),
                        std::vector<std::int32_t>{1, -1},
                        std::vector<std::string>{"a", ""}};
    // The first byte of a record equals the position of the value in rets, so the order of that
    // array is part of the check.
    for (int tag = 0; tag < 6; ++tag) {
        Bytes e = encode_native_result(rets[tag]);
        EXPECT_EQ(std::to_integer<int>(e[0]), tag);
        EXPECT_EQ(decode_native_result(e), rets[tag]);
    }
    // The guest's leniencies.
    EXPECT_EQ(decode_native_result(bytes({})), Ret{RetNone{}});
    EXPECT_EQ(decode_native_result(bytes({1})), Ret{false});
    // Two of the integer's eight bytes are there; the answer is 0, not a number made from the part
    // that arrived.
    EXPECT_EQ(decode_native_result(bytes({2, 1, 2})), Ret{std::int64_t{0}});
    // The length says 9 but one byte follows, so the string is dropped altogether instead of being
    // cut to "a".
    EXPECT_EQ(decode_native_result(bytes({3, 9, 0, 0, 0, 'a'})), Ret{RetNone{}});
    // The count says three and one whole entry follows: the list gets 7, a single 0 for the first
    // missing entry, and then ends.
    EXPECT_EQ(decode_native_result(bytes({4, 3, 0, 0, 0, 7, 0, 0, 0})), (Ret{std::vector<std::int32_t>{7, 0}}));
    // The second string's length field is itself cut short, so the list keeps "a" and stops there.
    EXPECT_EQ(decode_native_result(bytes({5, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 5, 0})),
              (Ret{std::vector<std::string>{"a"}}));
    EXPECT_EQ(decode_native_result(bytes({9, 1, 2, 3})), Ret{RetNone{}});
}

TEST(Records, CallArguments) {
    std::vector<In> in = {std::string("s"), false, std::vector<std::string>{"x", "y"}};
    auto back = decode_call_args(encode_call_args(in));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, in);
    // Counts are four bytes, lowest first. The record with count 17 carries no entries and still
    // reports "too many arguments", so the limit is tested before the entries are read.
    const struct {
        Bytes in;
        const char* error;
    } cases[] = {
        {bytes({0, 0}), "malformed call arguments"},
        {bytes({17, 0, 0, 0}), "too many arguments"},
        {bytes({1, 0, 0, 0, 3}), "malformed call arguments"},
        {bytes({1, 0, 0, 0, 0, 5, 0, 0, 0, 'a'}), "malformed call arguments"},
        {bytes({1, 0, 0, 0, 1}), "malformed call arguments"},
        {bytes({1, 0, 0, 0, 2, 1, 0, 0, 0}), "malformed call arguments"},
    };
    for (const auto& c : cases) {
        auto r = decode_call_args(c.in);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Records, ResultRecords) {
    const Out outs[] = {OutUndefined{}, OutNull{}, true, 2.5, std::string("t"), OutOther{}};
    for (const Out& o : outs) EXPECT_EQ(decode_result_record(encode_result_record(o)), o);
    // The kind is derived from the message: "out of memory" counts in mixed case and with text
    // after it, while "interrupted" must be the entire message, so "interrupted!" is an ordinary
    // Threw.
    const struct {
        const char* message;
        Fail::Kind kind;
    } errors[] = {{"x", Fail::Kind::Threw},
                  {"out of memory", Fail::Kind::Memory},
                  {"Out Of MEMORY in regexp", Fail::Kind::Memory},
                  {"interrupted", Fail::Kind::Limit},
                  {"interrupted!", Fail::Kind::Threw}};
    for (const auto& e : errors) {
        auto r = decode_result_record(encode_error_record(e.message));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (Fail{e.kind, e.message}));
    }
    for (const Bytes& bad : {bytes({}), bytes({2}), bytes({3, 0, 0}), bytes({4, 5, 0, 0, 0, 'a'}), bytes({10, 1, 0}),
                             bytes({6}), bytes({9}), bytes({11})}) {
        auto r = decode_result_record(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, MALFORMED_RESULT);
        EXPECT_EQ(r.error().kind, Fail::Kind::Threw);
    }
}

TEST(Records, FailDebugText) {
    EXPECT_EQ(debug_text(Fail{Fail::Kind::Threw, "boom"}), "Threw(\"boom\")");
    // Quotes and newlines in the message come out as backslash escapes, which keeps the text on
    // one line.
    EXPECT_EQ(debug_text(Fail{Fail::Kind::Limit, "a\"b\n"}), "Limit(\"a\\\"b\\n\")");
}

}  // namespace
}  // namespace xfa_js_sandboxed::engine::wasm
