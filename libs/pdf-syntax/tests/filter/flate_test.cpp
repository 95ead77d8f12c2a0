#include "pdf_syntax/filter/lzw_flate/flate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/lzw_flate/flate/fallback.hpp"
#include "test_util.hpp"

namespace flate_test {

namespace flate = pdf_syntax::filter::lzw_flate::flate;
namespace fallback = pdf_syntax::filter::lzw_flate::flate::fallback;
using filter_test::bytes_of;
using filter_test::Events;
using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::OutputLimit;
using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::string>;

namespace {

Bytes deflate_bytes(const Bytes& data, int window_bits, int level = 6) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, data.size()));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}
Bytes zlib_bytes(const Bytes& data) { return deflate_bytes(data, 15); }
Bytes raw_bytes(const Bytes& data) { return deflate_bytes(data, -15); }

Bytes sample_text() {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += fmt::format("BT /F1 12 Tf {} {} Td (line {}) Tj ET\n", i % 97, i * 3, i);
    return bytes_of(s);
}

// Writes deflate blocks bit by bit: header fields and extra bits least
// significant bit first, Huffman codes most significant bit first.
class DeflateWriter {
public:
    void bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) put((value >> i) & 1);
    }
    void code(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((code >> i) & 1);
    }
    void header(bool final, unsigned type) {
        bits(final ? 1 : 0, 1);
        bits(type, 2);
    }
    // A symbol of the fixed literal/length code.
    void fixed(unsigned symbol) {
        if (symbol < 144)
            code(0x30 + symbol, 8);
        else if (symbol < 256)
            code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            code(symbol - 256, 7);
        else
            code(0xC0 + symbol - 280, 8);
    }
    void fixed_distance(unsigned symbol) { code(symbol, 5); }
    void align() {
        while (used_ != 0) put(0);
    }
    void byte(std::uint8_t b) { bits(b, 8); }
    Bytes finish() {
        align();
        return out_;
    }

private:
    void put(unsigned bit) {
        if (used_ == 0) out_.push_back(0);
        out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << used_));
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    unsigned used_ = 0;
};

// A stored block, its header at the current bit position.
void stored(DeflateWriter& w, bool final, std::uint16_t len, std::uint16_t nlen, const Bytes& body) {
    w.header(final, 0);
    w.align();
    w.bits(len, 16);
    w.bits(nlen, 16);
    for (auto b : body) w.byte(b);
}

// A final fixed-Huffman block of literals.
void literals(DeflateWriter& w, bool final, std::string_view text) {
    w.header(final, 1);
    for (char c : text) w.fixed(static_cast<unsigned char>(c));
    w.fixed(256);
}

}  // namespace

TEST(Flate, DecodesZlibAndRawDeflateWithoutEvents) {
    const Bytes text = sample_text();
    for (const Bytes& encoded : {zlib_bytes(text), raw_bytes(text)}) {
        Events events;
        ScopedCapture cap;
        const auto r = flate::decode(encoded, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, text);
        EXPECT_TRUE(events.codes().empty());
        EXPECT_TRUE(cap->records().empty());
    }
}

TEST(Flate, EmptyCutAndTrailingData) {
    Events events;
    auto r = flate::decode({}, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());

    const Bytes text = sample_text();
    Bytes cut = zlib_bytes(text);
    cut.resize(cut.size() / 2);
    r = flate::decode(cut, {});
    ASSERT_TRUE(r);
    EXPECT_GT(r->size(), 1000u);
    EXPECT_TRUE(std::equal(r->begin(), r->end(), text.begin()));

    Bytes trailing = zlib_bytes(text);
    trailing.insert(trailing.end(), {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'});
    r = flate::decode(trailing, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, text);
    EXPECT_TRUE(events.codes().empty());
}

TEST(Flate, ABadChecksumDecodesCompletelyThroughTheFallback) {
    const Bytes text = sample_text();
    Bytes encoded = zlib_bytes(text);
    encoded.back() ^= 0x55;
    Events events;
    ScopedCapture cap;
    const auto r = flate::decode(encoded, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, text);
    EXPECT_EQ(events.codes(), Codes{"FLATE_BROKEN_FALLBACK"});
    EXPECT_TRUE(cap->contains("flate stream is broken, decoding with fallback"));
}

// The checksum is summed in blocks of sixteen bytes: lengths around a block,
// around the span between reductions, and bytes that make the sums large
// (all 0xFF) must all check, and damage to any byte of it must not.
TEST(Flate, TheChecksumHoldsForEveryLengthAndCatchesEachDamagedByte) {
    std::mt19937 rng(11);
    for (const std::size_t n : {1u, 15u, 16u, 17u, 31u, 5551u, 5552u, 5553u, 5568u, 11104u, 70001u}) {
        for (const bool full : {false, true}) {
            Bytes plain(n, 0xFF);
            if (!full)
                for (auto& x : plain) x = static_cast<std::uint8_t>(rng());
            const Bytes encoded = zlib_bytes(plain);
            {
                Events events;
                const auto r = flate::decode(encoded, {});
                ASSERT_TRUE(r) << n;
                EXPECT_EQ(*r, plain) << n;
                EXPECT_TRUE(events.codes().empty()) << n << " " << full;
            }
            for (std::size_t back = 1; back <= 4; ++back) {
                Bytes damaged = encoded;
                damaged[damaged.size() - back] ^= 0x01;
                Events events;
                const auto r = flate::decode(damaged, {});
                ASSERT_TRUE(r) << n;
                EXPECT_EQ(events.codes(), Codes{"FLATE_BROKEN_FALLBACK"}) << n << " " << back;
            }
        }
    }
}

TEST(Flate, ABlockOfTypeThreeKeepsTheGoodBlocksBeforeIt) {
    DeflateWriter w;
    w.bits(0x9C78, 16);  // zlib header
    literals(w, false, "good ");
    stored(w, false, 4, 0xFFFB, bytes_of("data"));
    w.header(true, 3);
    Events events;
    ScopedCapture cap;
    const auto r = flate::decode(w.finish(), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(filter_test::text_of(*r), "good data");
    EXPECT_EQ(events.codes(), (Codes{"FLATE_BROKEN_FALLBACK", "FLATE_BAD_BLOCK"}));
    EXPECT_TRUE(cap->contains("unknown block type in flate stream"));
}

TEST(Flate, PredictorRunsAfterInflating) {
    DecodeParms p;
    p.predictor = 12;
    p.columns = 3;
    const auto r = flate::decode(zlib_bytes({2, 1, 2, 3, 2, 1, 1, 1}), p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{1, 2, 3, 2, 3, 4}));
}

TEST(Flate, TheCallerLimitCountsThePredictorOutput) {
    // 100 PNG rows of 9 bytes plus a type byte: 1000 bytes inflated, 900 after the predictor.
    Bytes rows;
    for (int r = 0; r < 100; ++r) {
        rows.push_back(2);
        rows.insert(rows.end(), 9, 1);
    }
    DecodeParms p;
    p.predictor = 12;
    p.columns = 9;
    const Bytes encoded = zlib_bytes(rows);
    EXPECT_TRUE(flate::decode(encoded, p, OutputLimit{900}));
    const auto over = flate::decode(encoded, p, OutputLimit{899});
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_over_limit());
    EXPECT_EQ(over.error().limit, 899u);
}

TEST(Flate, StopsAtTheCallerLimitAndCutsZlibOutputAt100MiB) {
    const Bytes zeros((100u << 20) + 4096, 0);
    const Bytes encoded = zlib_bytes(zeros);
    const auto small = flate::decode(encoded, {}, OutputLimit{1u << 20});
    ASSERT_FALSE(small);
    EXPECT_TRUE(small.error().is_over_limit());

    ScopedCapture cap;
    const auto r = flate::decode(encoded, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 104857600u);
    EXPECT_TRUE(cap->contains("zlib output exceeds 104857600 bytes, truncating"));
}

// What zlib itself makes of a stream, all at once into a buffer large enough:
// the whole output, or as much as a cut stream gives.
Bytes inflate_reference(const Bytes& encoded, std::size_t at_most) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 15), Z_OK);
    Bytes out(at_most + 1);
    zs.next_in = const_cast<Bytef*>(encoded.data());
    zs.avail_in = static_cast<uInt>(encoded.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// Outputs of many sizes around the steps the output grows by (the first
// room is eight times the input, at least 16 KiB), whole and cut short, with
// and without a caller limit just under or at their length; decoding a large
// stream first must leave nothing behind for the next.
TEST(Flate, OutputsAcrossGrowthStepsMatchZlib) {
    std::mt19937 rng(7);
    auto noise = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : 'a');
        return b;
    };
    const std::size_t sizes[] = {0, 1, 100, 16383, 16384, 16385, 70000, (1u << 20) + 3, 3u << 20};
    for (const std::size_t n : sizes) {
        // Random bytes barely compress; runs of one byte compress a
        // thousandfold and pass the first guess many times over.
        for (const Bytes& plain : {noise(n), Bytes(n, 'z')}) {
            const Bytes encoded = zlib_bytes(plain);
            const auto whole = flate::decode(encoded, {});
            ASSERT_TRUE(whole) << n;
            EXPECT_EQ(*whole, plain) << n;

            Bytes cut = encoded;
            cut.resize(encoded.size() * 2 / 3);
            const auto partial = flate::decode(cut, {});
            ASSERT_TRUE(partial) << n;
            EXPECT_EQ(*partial, inflate_reference(cut, plain.size())) << n;

            EXPECT_TRUE(flate::decode(encoded, {}, OutputLimit{plain.size()})) << n;
            if (n == 0) continue;
            const auto over = flate::decode(encoded, {}, OutputLimit{plain.size() - 1});
            ASSERT_FALSE(over) << n;
            EXPECT_TRUE(over.error().is_over_limit()) << n;
            EXPECT_EQ(over.error().size, plain.size()) << n;
            EXPECT_EQ(over.error().limit, plain.size() - 1) << n;
        }
    }
}

// The size an image's rows say the data inflates to only sizes the first
// buffer: too small, exact, too large, absurd for the data, the output is
// the same; a predictor's type bytes count in it.
TEST(Flate, TheExpectedSizeChangesNoOutput) {
    std::mt19937 rng(3);
    Bytes plain(300000);
    for (auto& x : plain) x = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : 0);
    const Bytes encoded = zlib_bytes(plain);
    const Bytes cut(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(encoded.size() / 2));
    for (const Bytes* data : {&encoded, &cut}) {
        const auto reference = flate::decode(*data, {});
        ASSERT_TRUE(reference);
        for (const std::uint64_t expected :
             {std::uint64_t{1}, std::uint64_t{plain.size() - 1}, std::uint64_t{plain.size()},
              std::uint64_t{plain.size() * 10}, std::uint64_t{1} << 40, UINT64_MAX - 1}) {
            const auto r = flate::decode(*data, {}, {}, expected);
            ASSERT_TRUE(r) << expected;
            EXPECT_EQ(*r, *reference) << expected;
        }
    }
    pdf_syntax::filter::ImageDecodeParams image;
    image.width = 100;
    image.height = 30;
    image.num_components = 3;
    image.bits_per_component = 8;
    using pdf_syntax::filter::lzw_flate::image_data_size;
    pdf_syntax::filter::lzw_flate::LzwFlateParams params;
    EXPECT_EQ(image_data_size(params, image), 9000u);
    params.predictor = 15;
    params.colors = 3;
    params.columns = 100;
    EXPECT_EQ(image_data_size(params, image), 9030u);
    image.height = 0;  // unknown
    EXPECT_EQ(image_data_size(params, image), 0u);
}

TEST(FlateFallback, StoredBlocks) {
    struct Case {
        const char* name;
        std::uint16_t len, nlen;
        Bytes body;
        Bytes expected;
        bool warns;
    };
    const Case cases[] = {
        {"complement", 3, 0xFFFC, {1, 2, 3}, {1, 2, 3}, false},
        {"len 0 nlen 0", 0, 0, {}, {}, false},
        {"len 5 nlen 5", 5, 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, true},
        {"longer than the data", 9, 0xFFF6, {1, 2}, {1, 2}, false},
    };
    for (const auto& c : cases) {
        DeflateWriter w;
        stored(w, true, c.len, c.nlen, c.body);
        ScopedCapture cap;
        const Bytes data = w.finish();
        const auto r = fallback::FlateStream(data).decode();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(*r, c.expected) << c.name;
        EXPECT_EQ(cap->contains("bad uncompressed block length in flate stream"), c.warns) << c.name;
    }
    // A header cut inside LEN/NLEN.
    ScopedCapture cap;
    const Bytes cut = {0x01, 0x03, 0x00};
    const auto r = fallback::FlateStream(cut).decode();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(cap->contains("bad block header in flate stream"));
}

TEST(FlateFallback, StoredBlockAfterAHuffmanBlockReadsLenAtTheByteBoundary) {
    // The fixed block ends mid-byte; its last code lookup has already loaded
    // the bytes of LEN into the bit buffer.
    DeflateWriter w;
    literals(w, false, "ab");
    stored(w, true, 2, 0xFFFD, bytes_of("cd"));
    const Bytes data = w.finish();
    const auto r = fallback::FlateStream(data).decode();
    ASSERT_TRUE(r);
    EXPECT_EQ(filter_test::text_of(*r), "abcd");
}

TEST(FlateFallback, AShortFinalBlockWhoseBitsAreAllBufferedIsStillDecoded) {
    DeflateWriter w;
    literals(w, false, "x");
    literals(w, true, "y");
    const Bytes data = w.finish();
    const auto r = fallback::FlateStream(data).decode();
    ASSERT_TRUE(r);
    EXPECT_EQ(filter_test::text_of(*r), "xy");
}

TEST(FlateFallback, BadDistancesStopAndKeepTheOutput) {
    {
        DeflateWriter w;
        w.header(true, 1);
        w.fixed('a');
        w.fixed(257);         // length 3
        w.fixed_distance(1);  // distance 2: one byte too far back
        ScopedCapture cap;
        const Bytes data = w.finish();
        const auto r = fallback::FlateStream(data).decode();
        ASSERT_TRUE(r);
        EXPECT_EQ(filter_test::text_of(*r), "a");
        EXPECT_TRUE(cap->contains("invalid flate distance 2"));
    }
    {
        // A dynamic block whose distance code has symbol 30. Literal/length
        // code: 'A' 0, 256 10, 257 11; distance code: 0 -> 0, 30 -> 1.
        DeflateWriter w;
        w.header(true, 2);
        w.bits(1, 5);   // HLIT 258
        w.bits(30, 5);  // HDIST 31
        w.bits(14, 4);  // HCLEN 18
        // Code-length code: length 0 -> 0, 1 -> 10, 2 -> 11.
        const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        for (unsigned sym : order) w.bits(sym == 0 ? 1 : (sym == 1 || sym == 2) ? 2 : 0, 3);
        auto length = [&](unsigned l) {
            if (l == 0)
                w.code(0, 1);
            else
                w.code(l == 1 ? 0b10 : 0b11, 2);
        };
        for (unsigned sym = 0; sym < 258; ++sym) length(sym == 'A' ? 1 : (sym == 256 || sym == 257) ? 2 : 0);
        for (unsigned sym = 0; sym < 31; ++sym) length(sym == 0 || sym == 30 ? 1 : 0);
        w.code(0, 1);     // 'A'
        w.code(0b11, 2);  // 257: length 3
        w.code(1, 1);     // distance symbol 30
        ScopedCapture cap;
        const Bytes data = w.finish();
        const auto r = fallback::FlateStream(data).decode();
        ASSERT_TRUE(r);
        EXPECT_EQ(filter_test::text_of(*r), "A");
        EXPECT_TRUE(cap->contains("invalid distance code 30 in flate stream"));
    }
}

TEST(FlateFallback, ADynamicBlockWithAnEmptyLiteralCodeEndsTheStream) {
    DeflateWriter w;
    literals(w, false, "ok");
    w.header(true, 2);
    w.bits(0, 5);                                          // HLIT 257
    w.bits(0, 5);                                          // HDIST 1
    w.bits(0, 4);                                          // HCLEN 4: 16, 17, 18, 0
    for (unsigned len : {0u, 0u, 1u, 1u}) w.bits(len, 3);  // code-length code: 0 -> 0, 18 -> 1
    // 258 zero lengths: 18 repeats 138, 18 repeats 120.
    w.code(1, 1);
    w.bits(127, 7);
    w.code(1, 1);
    w.bits(109, 7);
    w.bits(0xFF, 8);  // data the empty code cannot decode
    const Bytes data = w.finish();
    const auto r = fallback::FlateStream(data).decode();
    ASSERT_TRUE(r);
    EXPECT_EQ(filter_test::text_of(*r), "ok");
}

TEST(FlateFallback, TheOutputLimitHoldsInsideABlock) {
    // One final fixed block of a literal and 64 MiB / 258 copies of 258 bytes:
    // a block no check between blocks would stop.
    DeflateWriter w;
    w.header(true, 1);
    w.fixed('z');
    const std::size_t copies = (fallback::OUTPUT_LIMIT / 258) + 10;
    for (std::size_t i = 0; i < copies; ++i) {
        w.fixed(285);
        w.fixed_distance(0);
    }
    w.fixed(256);
    const Bytes data = w.finish();
    {
        ScopedCapture cap;
        const auto r = fallback::FlateStream(data).decode();
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().is_over_limit());
        EXPECT_TRUE(cap->contains("fallback flate output exceeds 67108864 bytes, aborting"));
    }
    const auto r = fallback::FlateStream(data, OutputLimit{100000}).decode();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_over_limit());
    EXPECT_LT(r.error().size, 100000u + 259u);
}

TEST(FlateFallback, HuffmanTables) {
    // Lengths 2, 1, 3, 3: codes 10, 0, 110, 111 (stored bit-reversed).
    const auto t = fallback::generate_huffman_table(Bytes{2, 1, 3, 3});
    ASSERT_EQ(t.max_bits, 3);
    ASSERT_EQ(t.entries.size(), 8u);
    EXPECT_EQ(t.entries[0b000], (1u << 16) | 1);
    EXPECT_EQ(t.entries[0b001], (2u << 16) | 0);
    EXPECT_EQ(t.entries[0b011], (3u << 16) | 2);
    EXPECT_EQ(t.entries[0b111], (3u << 16) | 3);
    const auto empty = fallback::generate_huffman_table(Bytes{0, 0});
    EXPECT_EQ(empty.max_bits, 1);
    EXPECT_EQ(empty.entries, std::vector<std::uint32_t>{0});
    // An incomplete set leaves entries of 0.
    const auto partial = fallback::generate_huffman_table(Bytes{2});
    EXPECT_EQ(partial.entries, (std::vector<std::uint32_t>{(2u << 16), 0, 0, 0}));
}

TEST(FlateFallback, RandomDamageNeverFailsOrReadsOutOfBounds) {
    const Bytes encoded = zlib_bytes(sample_text());
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        Bytes damaged = encoded;
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        EXPECT_TRUE(flate::decode(damaged, {}));
    }
}

}  // namespace flate_test
