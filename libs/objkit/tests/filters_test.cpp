/*
 * Decodes small Flate and unfiltered streams through the writable object model and checks limits,
 * damaged data and decoding in place. Streams are built from text deflated here, then read through
 * decode_filters_mode(), which leaves them unchanged, or through decompress(), which rewrites
 * content and dictionary. Strict and lenient readings are compared on the same bytes. Warnings are
 * read from a log capture that has to be open before the decode runs.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "folivane_objkit/object.hpp"
#include "folivane_support/log.hpp"
#include "helpers.hpp"

namespace filters_test {

namespace {

using namespace objkit_test;
namespace error = folivane_objkit::error;

Bytes deflate(std::string_view text) {
    // n enters compress() as the room available and comes back as the length used, so the buffer
    // is cut afterwards.
    uLongf n = compressBound(text.size());
    Bytes out(n);
    compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(n);
    return out;
}

Stream flate_stream(Bytes data) { return Stream(Dictionary{{"Filter", "FlateDecode"}}, std::move(data)); }

TEST(FiltersTest, UnfilteredContentAndLimits) {
    const Stream plain(Dictionary{}, bytes_of("0123456789A"));
    EXPECT_EQ(text_of(*plain.decode_filters_mode(std::nullopt, true)), "0123456789A");
    // The limit holds without any filter too: the content is 11 bytes against 10 allowed.
    auto over = plain.decode_filters_mode(10, false);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(),
              "couldn't decompress stream decompressed output exceeded the 10-byte limit (possible decompression "
              "bomb)");
    Stream empty_list(Dictionary{{"Filter", Array{}}}, bytes_of("abc"));
    EXPECT_EQ(text_of(*empty_list.decode_filters_mode(std::nullopt, false)), "abc");
}

TEST(FiltersTest, FlateWithinAndBeyondTheLimit) {
    // Output of exactly the limit is accepted; only the eleventh byte of the next stream makes it
    // fail, in both modes.
    const Stream ten = flate_stream(deflate("0123456789"));
    EXPECT_EQ(text_of(*ten.decode_filters_mode(10, true)), "0123456789");
    EXPECT_EQ(text_of(*ten.decode_filters_mode(10, false)), "0123456789");
    const Stream eleven = flate_stream(deflate("0123456789A"));
    for (bool strict : {true, false}) {
        auto r = eleven.decode_filters_mode(10, strict);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().get_if<error::Decompress>()->error.limit, 10u);
    }
}

TEST(FiltersTest, TruncatedFlateStrictAndLenient) {
    std::string text(5000, 'x');
    // 7919 leaves 15 when divided by 26, so the letters step by 15: a, p, e and so on, through the
    // whole alphabet before repeating.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7919) % 26);
    Bytes data = deflate(text);
    data.resize(data.size() / 2);
    const Stream cut = flate_stream(data);
    folivane_support::log::ScopedCapture cap;
    auto lenient = cut.decode_filters_mode(std::nullopt, false);
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->empty());
    // What was inflated before the cut must be a true beginning of the text, with nothing made up
    // at the end.
    EXPECT_TRUE(text.starts_with(text_of(*lenient)));
    // Running out of input is reported, and decoding in place refuses so
    // that the original bytes (and what a repair tool could recover from
    // them) are kept.
    EXPECT_TRUE(cap->contains("FlateDecode data ends before the end of its deflate stream; kept the " +
                              std::to_string(lenient->size()) + " bytes inflated so far"));
    Stream in_place = cut;
    auto refused = in_place.decompress();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid stream: FlateDecode data is truncated or corrupt: data ends before the end of the deflate "
              "stream");
    // A refused in-place decode must leave both dictionary and content untouched.
    EXPECT_EQ(Object(in_place), Object(cut));
    auto strict = cut.decode_filters_mode(std::nullopt, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message(),
              "invalid stream: FlateDecode data is truncated or corrupt: data ends before the end of the deflate "
              "stream");
}

TEST(FiltersTest, DamagedHeaderFallsBackToRawDeflate) {
    Bytes data = deflate("raw fallback content");
    // Only the two bytes of the zlib header are destroyed; the deflate data behind them is intact,
    // which is why even the strict mode can recover the full text.
    data[0] = 0x00;
    data[1] = 0x00;
    const Stream s = flate_stream(data);
    folivane_support::log::ScopedCapture cap;
    EXPECT_EQ(text_of(*s.decode_filters_mode(std::nullopt, false)), "raw fallback content");
    EXPECT_TRUE(cap->contains("corrupt deflate stream"));
    EXPECT_EQ(text_of(*s.decode_filters_mode(std::nullopt, true)), "raw fallback content");

    // Two bytes leave nothing behind the header for the fallback to decode, so strict mode has to
    // fail.
    const Stream tiny = flate_stream(Bytes{0x01, 0x02});
    auto r = tiny.decode_filters_mode(std::nullopt, true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().get_if<error::InvalidStream>()->text.starts_with(
        "FlateDecode data is truncated or corrupt: deflate decompression error: "));
}

TEST(FiltersTest, UnknownFiltersAndInPlaceDecoding) {
    const Stream unknown(Dictionary{{"Filter", "Zip"}}, bytes_of("x"));
    auto r = unknown.decode_filters_mode(std::nullopt, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().get_if<error::Unimplemented>()->feature, "decompression algorithms");

    Stream s = flate_stream(deflate("hello"));
    s.dict.set("DecodeParms", Dictionary{{"Predictor", 1}});
    s.dict.set("Type", "XObject");
    ASSERT_TRUE(s.decompress());
    EXPECT_EQ(text_of(s.content), "hello");
    // The filter and its parameters are gone, unrelated keys such as /Type stay, and /Length is
    // added with the decoded size.
    EXPECT_EQ(keys_of(s.dict), "Type,Length");
    EXPECT_EQ(*s.dict.find("Length"), Object(5));

    // The short name Fl is used here with data that is not deflate; the failure must not alter the
    // stream.
    Stream bad(Dictionary{{"Filter", "Fl"}}, bytes_of("x"));
    const Stream before = bad;
    EXPECT_FALSE(bad.decompress());
    EXPECT_EQ(Object(bad), Object(before));
    EXPECT_EQ(text_of(*Stream(Dictionary{}, bytes_of("p")).get_plain_content()), "p");
}

}  // namespace

}  // namespace filters_test
