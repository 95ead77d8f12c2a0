#include "folivane_platform/raw_encoding.hpp"
#include "folivane_platform/feed_stream.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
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

// Reads a feed to its end as the window's stream does, one small read at a
// time; none when the feed failed.
std::optional<fp::Bytes> drain(fp::AnswerFeed& feed) {
    fp::Bytes all;
    std::uint8_t buffer[8192];
    for (;;) {
        std::size_t n = 0;
        switch (feed.read_blocking(buffer, n)) {
            case fp::AnswerFeed::Read::Data:
                all.insert(all.end(), buffer, buffer + n);
                break;
            case fp::AnswerFeed::Read::End:
                return all;
            case fp::AnswerFeed::Read::Failed:
            case fp::AnswerFeed::Read::Pending:
                return std::nullopt;
        }
    }
}

}  // namespace

// A page picture as the command answers it, its size head apart from the
// pixels: marked with its inflated size, streamed into the feed, and
// inflating to the head followed by the pixels.
TEST(RawEncoding, LargeRawAnswerIsStreamedDeflatedAndInflatesToTheSameBytes) {
    fp::BridgeResponse r = raw(page_pixels(3 * fp::RAW_PIECE_BYTES + 12345));
    r.head = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(fp::raw_answer_to_encode(r, fp::RAW_ENCODE_MIN_BYTES));
    fp::mark_encoded(r, fp::RawEncoding::Deflate);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Folivane-Encoding", "deflate"}, {"X-Folivane-Inflated-Length", std::to_string(r.body.size() + 8)}};
    EXPECT_EQ(r.headers, headers);
    fp::AnswerFeed feed;
    std::optional<fp::Bytes> packed;
    std::jthread reader([&] { packed = drain(feed); });
    fp::encode_raw_answer_into(r, fp::RawEncoding::Deflate, feed);
    reader.join();
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size(), r.body.size() / 10);
    fp::Bytes whole = r.head;
    whole.insert(whole.end(), r.body.begin(), r.body.end());
    EXPECT_EQ(inflate_zlib(*packed, whole.size()), whole);
    // The same bytes as the stream made at once from the joined answer.
    EXPECT_EQ(*packed, fp::deflate_in_pieces(whole, fp::RAW_PIECE_BYTES, 1));
}

// The feed between the compressor and the window's stream: reads across
// pieces, a read with nothing ready answers Pending and is woken once, the
// end, and a failure that hides what was queued before it.
TEST(RawEncoding, FeedHandsOverItsPiecesInOrderAndWakesAWaitingReader) {
    fp::AnswerFeed feed;
    std::uint8_t out[5];
    std::size_t n = 99;
    int woken = 0;
    EXPECT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Pending);
    feed.push({1, 2, 3});
    EXPECT_EQ(woken, 1);
    feed.push({4, 5, 6, 7});
    EXPECT_EQ(woken, 1);  // a wake is kept for one read only
    ASSERT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Data);
    EXPECT_EQ(fp::Bytes(out, out + n), (fp::Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Data);
    EXPECT_EQ(fp::Bytes(out, out + n), (fp::Bytes{6, 7}));
    EXPECT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Pending);
    feed.close(true);
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::End);
    feed.push({8});  // nothing after the end
    EXPECT_EQ(feed.read_blocking(out, n), fp::AnswerFeed::Read::End);

    fp::AnswerFeed failed;
    failed.push({1, 2});
    failed.close(false);
    EXPECT_EQ(failed.read(out, n, [] {}), fp::AnswerFeed::Read::Failed);
}

// A feed whose reader gave it up stops the encoder: pushes answer false, no
// piece after the one refused is made or emitted, in either encoding and with
// any number of threads, and a read fails instead of giving part of it.
TEST(RawEncoding, AnAbandonedFeedStopsTheEncoderAtTheNextPiece) {
    const fp::Bytes pixels = page_pixels(8 * fp::RAW_PIECE_BYTES);
    const std::span<const std::uint8_t> parts[] = {pixels};
    for (const unsigned threads : {1u, 4u}) {
        for (const bool deflate : {false, true}) {
            SCOPED_TRACE(std::string(deflate ? "deflate" : "runs") + " on " + std::to_string(threads));
            int emitted = 0;
            const auto refuse_third = [&](fp::Bytes) { return ++emitted < 3; };
            const bool ok = deflate ? fp::deflate_pieces_while(parts, fp::RAW_PIECE_BYTES, threads, refuse_third)
                                    : fp::runs_pieces_while(parts, fp::RAW_PIECE_BYTES, threads, refuse_third);
            EXPECT_FALSE(ok);
            EXPECT_EQ(emitted, 3);
        }
    }

    fp::AnswerFeed feed;
    std::uint8_t out[4];
    std::size_t n = 0;
    int woken = 0;
    EXPECT_TRUE(feed.push({1, 2, 3}));
    EXPECT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Data);
    EXPECT_EQ(feed.read(out, n, [&] { ++woken; }), fp::AnswerFeed::Read::Pending);
    feed.abandon();
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(feed.push({4}));
    EXPECT_EQ(feed.read_blocking(out, n), fp::AnswerFeed::Read::Failed);

    // The encoder into a feed given up before it starts returns, the feed
    // still failed.
    fp::BridgeResponse r = raw(pixels);
    fp::AnswerFeed left;
    left.abandon();
    fp::encode_raw_answer_into(r, fp::RawEncoding::Runs, left);
    EXPECT_EQ(left.read_blocking(out, n), fp::AnswerFeed::Read::Failed);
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
        bool deflated;
    };
    fp::BridgeResponse json = raw(page_pixels(1 << 20));
    json.content_type = "application/json";
    fp::BridgeResponse rejected = raw(page_pixels(1 << 20));
    rejected.status = 400;
    fp::BridgeResponse at_threshold = raw(page_pixels(fp::RAW_ENCODE_MIN_BYTES - 8));
    at_threshold.head.assign(8, 0);
    const std::vector<Case> cases = {
        {"below the threshold", raw(page_pixels(fp::RAW_ENCODE_MIN_BYTES - 1)), false},
        {"at the threshold with its head", at_threshold, true},
        {"JSON", json, false},
        {"a rejection", rejected, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fp::raw_answer_to_encode(c.response, fp::RAW_ENCODE_MIN_BYTES), c.deflated);
    }
}

namespace {

// Reads `stream` to its end with asynchronous reads of 8,192 bytes, as WebKit
// reads a scheme answer, running `context` while a read waits; the bytes and
// the error text of a failed read.
std::pair<fp::Bytes, std::string> read_async_to_end(GInputStream* stream, GMainContext* context) {
    struct State {
        fp::Bytes bytes;
        std::string error;
        bool done = false;
        bool waiting = false;
        std::uint8_t buffer[8192];
    } state;
    while (!state.done) {
        state.waiting = true;
        g_input_stream_read_async(
            stream, state.buffer, sizeof state.buffer, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* st = static_cast<State*>(data);
                GError* error = nullptr;
                const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                if (n < 0) st->error = error->message;
                if (n > 0) st->bytes.insert(st->bytes.end(), st->buffer, st->buffer + n);
                if (n <= 0) st->done = true;
                g_clear_error(&error);
                st->waiting = false;
            },
            &state);
        while (state.waiting) g_main_context_iteration(context, TRUE);
    }
    return {std::move(state.bytes), std::move(state.error)};
}

}  // namespace

// The window's stream over a feed that a compressor fills from another
// thread: every byte in order, read while it is made; a failed answer fails
// the read with its text instead of ending short.
TEST(RawEncoding, WindowStreamReadsTheFeedWhileItIsMade) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const fp::Bytes pixels = page_pixels(2 * fp::RAW_PIECE_BYTES + 777);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "whole");
        auto feed = std::make_shared<fp::AnswerFeed>();
        GInputStream* stream = fp::feed_input_stream_new(feed);
        std::jthread producer([&] {
            if (fails) {
                feed->push({1, 2, 3});
                feed->close(false);
                return;
            }
            const std::span<const std::uint8_t> parts[] = {pixels};
            feed->close(fp::deflate_pieces(parts, 65536, 4, [&](fp::Bytes b) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                feed->push(std::move(b));
            }));
        });
        auto [bytes, error] = read_async_to_end(stream, context);
        producer.join();
        if (fails) {
            EXPECT_EQ(error, "the answer could not be compressed");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(inflate_zlib(bytes, pixels.size()), pixels);
        }
        g_object_unref(stream);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

namespace {

// Reads the runs form back as the page does; none when it does not parse or
// gives another size than `expected`.
std::optional<fp::Bytes> decode_runs(const fp::Bytes& in, std::size_t expected) {
    fp::Bytes out;
    std::size_t p = 0;
    while (p < in.size()) {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (p >= in.size() || shift > 56) return std::nullopt;
            const std::uint8_t b = in[p++];
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        const unsigned kind = value & 3;
        const std::size_t count = value >> 2;
        if (count == 0 || (kind != 3 && out.size() % 4 != 0)) return std::nullopt;
        const std::size_t need = kind == 0 ? 4 : kind == 1 ? 4 * count : count;
        if (in.size() - p < need) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            switch (kind) {
                case 0:
                    out.insert(out.end(), in.begin() + p, in.begin() + p + 4);
                    break;
                case 2:
                    out.insert(out.end(), {in[p + i], in[p + i], in[p + i], 0xff});
                    break;
            }
        }
        if (kind == 1 || kind == 3) out.insert(out.end(), in.begin() + p, in.begin() + p + need);
        p += need;
    }
    if (out.size() != expected) return std::nullopt;
    return out;
}

// A page picture's pixels: white with anti-aliased grey ink, a coloured band,
// transparent pixels and noise, so every kind of operation occurs.
fp::Bytes picture(std::size_t words, std::size_t tail) {
    fp::Bytes b;
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < words; ++i) {
        const std::size_t x = i % 700;
        seed = seed * 1103515245 + 12345;
        if (x < 400) {
            b.insert(b.end(), {0xff, 0xff, 0xff, 0xff});
        } else if (x < 480) {
            const auto g = static_cast<std::uint8_t>((i * 37) % 256);
            b.insert(b.end(), {g, g, g, 0xff});
        } else if (x < 520) {
            b.insert(b.end(), {0x20, 0x60, 0xc0, 0xff});
        } else if (x < 560) {
            b.insert(b.end(), {0, 0, 0, 0});
        } else {
            b.insert(b.end(), {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                               static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 5)});
        }
    }
    for (std::size_t i = 0; i < tail; ++i) b.push_back(static_cast<std::uint8_t>(0xa0 + i));
    return b;
}

}  // namespace

// The runs form gives back exactly the bytes encoded, for any length (the
// last 1-3 bytes of an answer whose size is not a multiple of 4 included),
// does not depend on the number of threads or on where the answer's head
// ends, and makes a page picture far smaller.
TEST(RawEncoding, RunsGiveBackTheExactBytes) {
    struct Case {
        const char* name;
        fp::Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {7}},
        {"three bytes", {1, 2, 3}},
        {"one word", {9, 9, 9, 0xff}},
        {"a picture", picture(3 * 1024 * 1024 / 4, 0)},
        {"a picture and three odd bytes", picture(700 * 13 + 5, 3)},
        {"a long run", fp::Bytes(5 << 20, 0xff)},
        {"bytes that are not a picture", page_pixels((1 << 20) + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fp::Bytes one = fp::runs_in_pieces(c.data, 65536, 1);
        EXPECT_EQ(decode_runs(one, c.data.size()), c.data);
        for (unsigned threads : {2u, 8u}) EXPECT_EQ(fp::runs_in_pieces(c.data, 65536, threads), one);
        // The head apart from the body, ending inside a word.
        for (std::size_t head : {std::size_t{8}, std::size_t{5}}) {
            if (c.data.size() < head) continue;
            const std::span<const std::uint8_t> all(c.data);
            const std::span<const std::uint8_t> parts[] = {all.first(head), all.subspan(head)};
            fp::Bytes split;
            fp::runs_pieces(parts, 65536, 4, [&](fp::Bytes b) { split.insert(split.end(), b.begin(), b.end()); });
            EXPECT_EQ(decode_runs(split, c.data.size()), c.data);
        }
    }
    const fp::Bytes page = picture(1224 * 1584, 0);
    EXPECT_LT(fp::runs_in_pieces(page, fp::RAW_PIECE_BYTES, 4).size(), page.size() / 3);
}

// A page picture's answer over either transport: marked with its encoding
// and its decoded size, and the feed giving the runs of the head and pixels.
TEST(RawEncoding, RunsAnswerIsMarkedAndStreamed) {
    fp::BridgeResponse r = raw(picture(1224 * 400, 0));
    r.head = {0xc8, 0x04, 0, 0, 0x90, 0x01, 0, 0};
    fp::Bytes whole = r.head;
    whole.insert(whole.end(), r.body.begin(), r.body.end());
    fp::mark_encoded(r, fp::RawEncoding::Runs);
    const std::vector<std::pair<std::string, std::string>> marked = {
        {"X-Folivane-Encoding", "runs"}, {"X-Folivane-Inflated-Length", std::to_string(whole.size())}};
    EXPECT_EQ(r.headers, marked);
    fp::AnswerFeed feed;
    fp::encode_raw_answer_into(r, fp::RawEncoding::Runs, feed);
    auto encoded = drain(feed);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(decode_runs(*encoded, whole.size()), whole);
    EXPECT_EQ(fp::encode_raw_answer(r, fp::RawEncoding::Runs), encoded);
}

// The process's setting, and the request's list of what the page reads:
// an answer is encoded only in an encoding the request names.
TEST(RawEncoding, EncodingFromTheSettingAndTheRequest) {
    EXPECT_EQ(fp::raw_encoding_for(nullptr), fp::RawEncoding::Runs);
    EXPECT_EQ(fp::raw_encoding_for("runs"), fp::RawEncoding::Runs);
    EXPECT_EQ(fp::raw_encoding_for("deflate"), fp::RawEncoding::Deflate);
    EXPECT_EQ(fp::raw_encoding_for("identity"), std::nullopt);
    // This test program runs without FOLIVANE_RAW_ENCODING: runs.
    ASSERT_EQ(fp::raw_encoding(), fp::RawEncoding::Runs);
    struct Case {
        const char* accept;  // null: no header
        bool encoded;
    };
    const Case cases[] = {
        {nullptr, false},         {"", false},      {"deflate", false}, {"runs", true}, {"deflate, runs", true},
        {" RUNS ,deflate", true}, {"runsx", false}, {"run", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept ? c.accept : "(none)");
        fp::BridgeRequest request;
        if (c.accept) request.headers.emplace_back("x-folivane-accept-encoding", c.accept);
        EXPECT_EQ(fp::raw_encoding_for_request(request).has_value(), c.encoded);
    }
}

}  // namespace raw_encoding_test
