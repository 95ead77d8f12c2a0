#include "folivane_platform/raw_encoding.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>
#include <vector>

namespace raw_encoding_test {

namespace fp = folivane_platform;

namespace {

// A page picture in miniature: white RGBA with bands of ink.
fp::Bytes page_pixels(std::size_t size) {
    fp::Bytes b(size, 0xff);
    for (std::size_t i = size / 3; i < size; i += 50000) {
        for (std::size_t j = i; j < i + 4096 && j < size; ++j) b[j] = static_cast<std::uint8_t>(j * 31);
    }
    return b;
}

fp::BridgeResponse raw(fp::Bytes body) {
    fp::BridgeResponse r;
    r.content_type = "application/octet-stream";
    r.body = std::move(body);
    return r;
}

// Inflates a whole zlib stream, header and Adler-32 checked, as the page's
// DecompressionStream("deflate") does.
fp::Bytes inflate_zlib(const fp::Bytes& packed, std::size_t expected) {
    fp::Bytes back(expected + 1);
    uLongf n = back.size();
    EXPECT_EQ(uncompress(back.data(), &n, packed.data(), packed.size()), Z_OK);
    back.resize(n);
    return back;
}

}  // namespace

TEST(RawEncoding, LargeRawAnswerIsDeflatedAndInflatesToTheSameBytes) {
    const fp::Bytes pixels = page_pixels(3 * fp::RAW_DEFLATE_PIECE_BYTES + 12345);
    fp::BridgeResponse r = raw(pixels);
    ASSERT_TRUE(fp::deflate_raw_answer(r, fp::RAW_DEFLATE_MIN_BYTES));
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "X-Folivane-Encoding");
    EXPECT_EQ(r.headers[0].second, "deflate");
    EXPECT_LT(r.body.size(), pixels.size() / 10);
    EXPECT_EQ(inflate_zlib(r.body, pixels.size()), pixels);
}

// Piece boundaries (none, exact, one byte either side, many small pieces) and
// thread counts: one valid stream every time, the same bytes for any number
// of threads.
TEST(RawEncoding, PiecesJoinIntoOneStreamWhateverTheThreads) {
    struct Case {
        std::size_t size;
        std::size_t piece;
    };
    const Case cases[] = {{0, 1000},    {1, 1000},      {999, 1000},        {1000, 1000},
                          {1001, 1000}, {123457, 1000}, {3 * 65536, 65536}, {200000, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.piece);
        const fp::Bytes data = page_pixels(c.size);
        auto one = fp::deflate_in_pieces(data, c.piece, 1);
        ASSERT_TRUE(one.has_value());
        EXPECT_EQ(inflate_zlib(*one, data.size()), data);
        for (unsigned threads : {2u, 7u, 64u}) {
            auto many = fp::deflate_in_pieces(data, c.piece, threads);
            ASSERT_TRUE(many.has_value());
            EXPECT_EQ(*many, *one) << threads << " threads";
        }
    }
}

// Answers compressed at once from several threads share the compressor's
// helpers: each still gets exactly its own stream.
TEST(RawEncoding, AnswersCompressedAtOnceKeepTheirOwnBytes) {
    constexpr int CALLERS = 6;
    std::vector<fp::Bytes> inputs;
    std::vector<fp::Bytes> expected;
    for (int i = 0; i < CALLERS; ++i) {
        fp::Bytes data = page_pixels(300000 + 70000 * static_cast<std::size_t>(i));
        data[static_cast<std::size_t>(i) * 1000] = static_cast<std::uint8_t>(i);
        expected.push_back(*fp::deflate_in_pieces(data, 65536, 1));
        inputs.push_back(std::move(data));
    }
    std::vector<fp::Bytes> got(CALLERS);
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < CALLERS; ++i) {
            callers.emplace_back([&, i] {
                for (int round = 0; round < 5; ++round) got[i] = fp::deflate_in_pieces(inputs[i], 65536, 8).value();
            });
        }
    }
    for (int i = 0; i < CALLERS; ++i) {
        EXPECT_EQ(got[i], expected[i]) << "caller " << i;
        EXPECT_EQ(inflate_zlib(got[i], inputs[i].size()), inputs[i]) << "caller " << i;
    }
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

TEST(RawEncoding, CompressedUnlessIdentityIsAskedFor) {
    EXPECT_EQ(fp::raw_deflate_threshold_for(nullptr), fp::RAW_DEFLATE_MIN_BYTES);
    EXPECT_EQ(fp::raw_deflate_threshold_for("deflate"), fp::RAW_DEFLATE_MIN_BYTES);
    EXPECT_EQ(fp::raw_deflate_threshold_for("identity"), std::nullopt);
}

}  // namespace raw_encoding_test
