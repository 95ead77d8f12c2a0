// The number rules and the bounded reading that the PDF/A steps share.
#include "pdf_manip/pdfa_rules.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "folivane_support/text.hpp"
#include "helpers.hpp"

namespace {

using namespace pdf_manip::pdfa_rules;
using folivane_objkit::object::Bytes;

// Ties move away from zero, so 2.5 gives 3 and -2.5 gives -3, and -0.49 is under half and gives 0.
// Values beyond the 64-bit range, infinity included, stop at its nearest end, and NaN gives 0;
// casting such doubles straight to an integer would be undefined behaviour.
TEST(PdfaRules, RoundHalfAway) {
    struct Case {
        double in;
        std::int64_t out;
    };
    const Case cases[] = {{2.5, 3},
                          {-2.5, -3},
                          {0.5, 1},
                          {-0.49, 0},
                          {1e300, std::numeric_limits<std::int64_t>::max()},
                          {-1e300, std::numeric_limits<std::int64_t>::min()},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()}};
    for (const Case& c : cases) EXPECT_EQ(round_half_away(c.in), c.out) << c.in;
}

TEST(PdfaRules, Integers) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> i64;
        std::optional<std::uint32_t> dec;
        std::optional<std::uint32_t> hex;
    };
    // One leading plus is allowed, and the whole text must be digits, so a space at either end
    // refuses it. "-0" is a signed 0 but no unsigned number. The hexadecimal column reads the same
    // text in base 16: "+12" is 0x12, and "100000000" has nine digits there, which makes 2^32, one
    // more than 32 bits hold, although its decimal reading fits.
    const Case cases[] = {
        {"+12", 12, 12u, 0x12u},
        {"-0", 0, std::nullopt, std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt},
        {"4294967295", 4294967295, 4294967295u, std::nullopt},
        {"4294967296", 4294967296, std::nullopt, std::nullopt},
        {"00ff", std::nullopt, std::nullopt, 0xFFu},
        {"FFFFFFFF", std::nullopt, std::nullopt, 0xFFFFFFFFu},
        {"100000000", 100000000, 100000000u, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The results are compared as optionals, so a refused text and a text that reads as 0 stay
        // apart: "-0" must give a present 0, not an empty result.
        EXPECT_EQ(parse_i64(c.text), c.i64) << c.text;
        EXPECT_EQ(parse_u32_dec(c.text), c.dec) << c.text;
        EXPECT_EQ(parse_u32_hex(c.text), c.hex) << c.text;
    }
}

TEST(PdfaRules, Floats) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Digits whose value is too large give infinity and digits too small give 0, yet the words for
    // infinity and NaN are refused. Digits may be missing on one side of the point (".5" or "5.")
    // but not on both, and an exponent needs digits of its own.
    const Case cases[] = {
        {"1.5", 1.5},
        {"-2", -2.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"-1E-2", -0.01},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"inf", std::nullopt},
        {"NaN", std::nullopt},
        {"infinity", std::nullopt},
        {"0x1p3", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"1e", std::nullopt},
        {"1.5 ", std::nullopt},
        {"--1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    // The comparison is exact, with no tolerance: "-1E-2" has to give the very double that the
    // literal -0.01 gives.
    for (const Case& c : cases) EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
}

// The landed trimming, as the PDF/A callers rely on it: Unicode White_Space
// goes, the zero-width space (not White_Space) stays.
TEST(PdfaRules, TrimUnicodeWhiteSpace) {
    using folivane_support::text::trim_unicode_ws;
    // The bytes are U+3000 in front and U+00A0 behind. The literal is split before the "a" because
    // a hex escape takes every hex digit that follows, and "a" is one.
    EXPECT_EQ(trim_unicode_ws("\xE3\x80\x80"
                              "a\xC2\xA0"),
              "a");
    EXPECT_EQ(trim_unicode_ws("\xE2\x80\x8B"
                              "a"),
              "\xE2\x80\x8B"
              "a");
    // Only the ASCII letters change: the two UTF-8 bytes of the capital umlaut pass through as
    // they are, while B and C are lowered.
    EXPECT_EQ(folivane_support::text::ascii_lower("ÄBC"), "Äbc");
}

TEST(PdfaRules, InflateForStepStopsAtTheLimit) {
    const Bytes& bomb = manip_test::zero_bomb_300_mib();
    // 1 << 20 is 1048576, the number the message below has to name. Going past the limit is an
    // error of its own type, so a caller can tell it from damaged data.
    auto out = inflate_for_step(bomb, 1 << 20);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().is<pdf_manip::error::FlateLimit>());
    EXPECT_EQ(out.error().to_string(), "decompressed FlateDecode stream exceeds 1048576-byte limit");

    const Bytes small = manip_test::zero_bomb(1000);
    // The limit is inclusive: 1000 bytes of output under a limit of 1000 still succeed.
    auto fine = inflate_for_step(small, 1000);
    ASSERT_TRUE(fine.has_value()) << fine.error().to_string();
    EXPECT_EQ(fine->size(), 1000u);

    // Raw deflate (the zlib header taken off) is not read here.
    auto raw = inflate_for_step(std::span(small).subspan(2), 1000);
    ASSERT_FALSE(raw.has_value());
    // Only the start of the message is fixed here; what follows the prefix may change without
    // breaking the test.
    EXPECT_TRUE(raw.error().to_string().starts_with("FlateDecode failed: ")) << raw.error().to_string();
}

TEST(PdfaRules, DecodeForStepKeepsUndecodableStreams) {
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::Object;
    using folivane_objkit::object::Stream;
    folivane_objkit::document::Document doc;
    Dictionary dict;
    dict.set("Filter", Object("FlateDecode"));

    const Bytes plain = {'q', ' ', 'Q'};
    Bytes packed(64);
    // compress reads this variable as the room in the buffer and writes the packed length back
    // into it, so it is set before the call and the buffer is cut to it afterwards.
    uLongf packed_size = packed.size();
    ASSERT_EQ(compress(packed.data(), &packed_size, plain.data(), plain.size()), Z_OK);
    packed.resize(packed_size);
    const auto good = decode_for_step(doc, Stream(dict, packed));
    EXPECT_TRUE(good.decoded);
    EXPECT_EQ(good.bytes, plain);

    EXPECT_TRUE(good.complete);

    // Data of which nothing can be read is kept as stored, not read as empty.
    const Bytes garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    const auto bad = decode_for_step(doc, Stream(dict, garbage));
    // The caller sees the failure through the flag alone, since the bytes are then the stored ones
    // and could be mistaken for decoded content.
    EXPECT_FALSE(bad.decoded);
    EXPECT_EQ(bad.bytes, garbage);

    // A cut stream gives what could be read, flagged as not complete.
    const std::string text(4000, 'x');
    Bytes long_packed(8000);
    uLongf long_size = long_packed.size();
    // Level 0 stores the text without compressing it, so half of the packed bytes still holds
    // roughly half of the 4000 characters. At a higher level the run of equal letters would shrink
    // to a few bytes, and a cut there would say little about partial reading.
    ASSERT_EQ(compress2(long_packed.data(), &long_size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 0),
              Z_OK);
    long_packed.resize(long_size / 2);
    const auto cut = decode_for_step(doc, Stream(dict, long_packed));
    EXPECT_TRUE(cut.decoded);
    EXPECT_FALSE(cut.complete);
    EXPECT_FALSE(cut.bytes.empty());
    // Some output but less than the whole is all that is asked, as the exact count depends on how
    // far the decoder gets before the data ends.
    EXPECT_LT(cut.bytes.size(), text.size());

    // A stream past the 256 MiB limit is undecodable, never emptied.
    const Bytes& bomb = manip_test::zero_bomb_300_mib();
    const auto big = decode_for_step(doc, Stream(dict, bomb));
    EXPECT_FALSE(big.decoded);
    // The bytes that come back are the packed ones, so a step that writes them out again loses
    // nothing.
    EXPECT_EQ(big.bytes, bomb);
}

}  // namespace
