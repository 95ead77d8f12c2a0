#include "folivane_platform/raw_encoding.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace raw_encoding_test {

namespace fp = folivane_platform;

namespace {

// A page picture in miniature: white RGBA with a band of ink.
fp::Bytes page_pixels(std::size_t size) {
    fp::Bytes b(size, 0xff);
    for (std::size_t i = size / 3; i < size / 3 + 4096 && i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 31);
    return b;
}

fp::BridgeResponse raw(fp::Bytes body) {
    fp::BridgeResponse r;
    r.content_type = "application/octet-stream";
    r.body = std::move(body);
    return r;
}

}  // namespace

TEST(RawEncoding, LargeRawAnswerIsDeflatedAndInflatesToTheSameBytes) {
    const fp::Bytes pixels = page_pixels(1 << 20);
    fp::BridgeResponse r = raw(pixels);
    ASSERT_TRUE(fp::deflate_raw_answer(r, fp::RAW_DEFLATE_MIN_BYTES));
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "X-Folivane-Encoding");
    EXPECT_EQ(r.headers[0].second, "deflate");
    EXPECT_LT(r.body.size(), pixels.size() / 10);
    fp::Bytes back(pixels.size());
    uLongf n = back.size();
    ASSERT_EQ(uncompress(back.data(), &n, r.body.data(), r.body.size()), Z_OK);
    EXPECT_EQ(n, pixels.size());
    EXPECT_EQ(back, pixels);
}

TEST(RawEncoding, OtherAnswersTravelAsTheyAre) {
    struct Case {
        const char* name;
        fp::BridgeResponse response;
    };
    fp::BridgeResponse json = raw(page_pixels(1 << 20));
    json.content_type = "application/json";
    fp::BridgeResponse rejected = raw(page_pixels(1 << 20));
    rejected.status = 400;
    fp::Bytes noise(1 << 20);
    std::uint32_t x = 1;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    const std::vector<Case> cases = {
        {"below the threshold", raw(page_pixels(fp::RAW_DEFLATE_MIN_BYTES - 1))},
        {"JSON", json},
        {"a rejection", rejected},
        {"bytes that do not shrink", raw(noise)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fp::BridgeResponse r = c.response;
        EXPECT_FALSE(fp::deflate_raw_answer(r, fp::RAW_DEFLATE_MIN_BYTES));
        EXPECT_EQ(r.body, c.response.body);
        EXPECT_TRUE(r.headers.empty());
    }
}

}  // namespace raw_encoding_test
