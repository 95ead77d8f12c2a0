#include "pdf_syntax/filter/lzw_flate/lzw.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "folivane_support/log.hpp"
#include "test_util.hpp"

namespace lzw_test {

namespace lzw = pdf_syntax::filter::lzw_flate::lzw;
using filter_test::Events;
using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::DecodeStop;
using pdf_syntax::filter::OutputLimit;
using Bytes = std::vector<std::uint8_t>;

namespace {

class CodeWriter {
public:
    void put(std::uint32_t code, unsigned width) {
        acc_ = (acc_ << width) | code;
        held_ += width;
        while (held_ >= 8) {
            held_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> held_));
        }
    }
    Bytes finish() {
        if (held_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - held_)));
        held_ = 0;
        return out_;
    }

private:
    Bytes out_;
    std::uint64_t acc_ = 0;
    unsigned held_ = 0;
};

// A plain LZW encoder for the tests. `decoder_size` follows the table size the
// decoder will have when it reads the next code (it adds its entries one code
// later than the encoder), which decides the code width.
Bytes lzw_encode(const Bytes& data, bool early_change = true, bool end_code = true) {
    CodeWriter w;
    const std::uint32_t e = early_change ? 1 : 0;
    std::uint32_t encoder_size = 258, decoder_size = 258;
    bool first = true;
    auto width = [&] {
        const std::uint32_t n = decoder_size + e;
        return n > 2047 ? 12u : n > 1023 ? 11u : n >= 512 ? 10u : 9u;
    };
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    auto emit = [&](std::uint32_t code) {
        w.put(code, width());
        if (!first) ++decoder_size;
        first = false;
    };
    w.put(256, width());
    if (!data.empty()) {
        std::uint32_t cur = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const std::uint32_t key = cur << 8 | data[i];
            if (auto it = table.find(key); it != table.end()) {
                cur = it->second;
                continue;
            }
            emit(cur);
            table[key] = encoder_size++;
            cur = data[i];
            if (encoder_size == 4094) {
                w.put(256, width());
                table.clear();
                encoder_size = decoder_size = 258;
                first = true;
            }
        }
        emit(cur);
    }
    if (end_code) w.put(257, width());
    return w.finish();
}

// The codes of a long run of zero bytes: after each clear the code 0, then
// codes that each stand for the string being defined (one zero longer than
// the last), until the table is nearly full.
Bytes zero_run_codes(std::uint64_t length) {
    CodeWriter w;
    std::uint32_t n = 258;
    auto width = [&] { return n + 1 > 2047 ? 12u : n + 1 > 1023 ? 11u : n + 1 >= 512 ? 10u : 9u; };
    std::uint64_t total = 0;
    while (total < length) {
        w.put(256, width());
        n = 258;
        w.put(0, width());
        std::uint64_t run = 1;
        total += run;
        while (n < 4000 && total < length) {
            w.put(n, width());
            ++n;
            total += ++run;
        }
    }
    w.put(257, width());
    return w.finish();
}

Bytes codes9(std::initializer_list<std::uint32_t> codes) {
    CodeWriter w;
    for (auto c : codes) w.put(c, 9);
    return w.finish();
}

DecodeParms early(int v) {
    DecodeParms p;
    p.early_change = v;
    return p;
}

}  // namespace

TEST(Lzw, RoundTripsThroughEveryCodeWidthWithBothEarlyChangeSettings) {
    std::mt19937 rng(7);
    Bytes text;
    // Mixed data: repeated phrases (long strings) and noise (many table entries),
    // enough to fill the table and clear it several times.
    for (int i = 0; i < 40000; ++i) {
        if (rng() % 3 == 0) {
            text.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            for (char c : std::string_view("stream endstream ")) text.push_back(static_cast<std::uint8_t>(c));
        }
    }
    for (int e : {0, 1}) {
        Events events;
        const auto r = lzw::decode(lzw_encode(text, e == 1), early(e));
        ASSERT_TRUE(r) << e;
        EXPECT_EQ(*r, text) << e;
        EXPECT_TRUE(events.codes().empty());
    }
    // The wrong EarlyChange setting switches widths one code off and garbles the data.
    const auto wrong = lzw::decode(lzw_encode(text, true), early(0));
    EXPECT_TRUE(!wrong || *wrong != text);
}

TEST(Lzw, WidthGrowsAt511EntriesWithEarlyChangeAnd512Without) {
    for (int e : {0, 1}) {
        CodeWriter w;
        w.put(256, 9);
        // The first code after a clear adds no entry, each later one adds one:
        // 254 codes leave the table at 258 + 253 = 511 entries.
        for (int i = 0; i < 254; ++i) w.put(65, 9);
        // EarlyChange 1 reads the next code with 10 bits, EarlyChange 0 still
        // with 9; after it both tables hold 512 entries and read 10 bits.
        w.put(66, e == 1 ? 10 : 9);
        w.put(257, 10);
        const auto r = lzw::decode(w.finish(), early(e));
        ASSERT_TRUE(r) << e;
        ASSERT_EQ(r->size(), 255u) << e;
        EXPECT_EQ(r->back(), 66) << e;
    }
}

TEST(Lzw, CodeTableEdgeCases) {
    {
        Events events;
        const auto r = lzw::decode(codes9({256, 65, 257}), {});
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, Bytes{65});
        EXPECT_TRUE(events.codes().empty());
    }
    {  // KwKwK: the code being defined
        const auto r = lzw::decode(codes9({256, 65, 258, 257}), {});
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (Bytes{65, 65, 65}));
    }
    {  // Data ending without the end-of-data code keep what was decoded.
        ScopedCapture cap;
        Events events;
        const auto r = lzw::decode(codes9({256, 65, 66}), {});
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (Bytes{65, 66}));
        EXPECT_TRUE(cap->contains("premature EOF in LZW stream, EOD code missing"));
        EXPECT_EQ(events.codes(), std::vector<std::string>{"LZW_PREMATURE_EOF"});
    }
    {
        Events events;
        const auto r = lzw::decode({}, {});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->empty());
        EXPECT_EQ(events.codes(), std::vector<std::string>{"LZW_PREMATURE_EOF"});
    }
    {  // A code two above the table size.
        ScopedCapture cap;
        Events events;
        EXPECT_FALSE(lzw::decode(codes9({256, 65, 66, 261, 257}), {}));
        EXPECT_TRUE(cap->contains("invalid LZW code: 261 (table size: 259)"));
        EXPECT_EQ(events.codes(), std::vector<std::string>{"LZW_INVALID_CODE"});
    }
    {  // The first code after a clear equal to the table size has no previous code.
        ScopedCapture cap;
        Events events;
        EXPECT_FALSE(lzw::decode(codes9({256, 258, 257}), {}));
        EXPECT_TRUE(cap->contains("LZW decode error: code 258 not found and prev is None"));
        EXPECT_TRUE(events.codes().empty());
    }
}

TEST(Lzw, AppliesThePredictorAfterDecoding) {
    DecodeParms p;
    p.predictor = 12;
    p.columns = 3;
    const Bytes rows = {2, 1, 2, 3, 2, 1, 1, 1};
    const auto r = lzw::decode(lzw_encode(rows), p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{1, 2, 3, 2, 3, 4}));
}

TEST(Lzw, StopsAtTheCallerLimitAndTruncatesAt64MiB) {
    const Bytes encoded = zero_run_codes(70u << 20);
    {
        const auto r = lzw::decode(encoded, {}, OutputLimit{1000});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is_over_limit());
        EXPECT_GT(r.error().size, 1000u);
        EXPECT_LT(r.error().size, 1000u + 4096u);
    }
    ScopedCapture cap;
    const auto r = lzw::decode(encoded, {});
    ASSERT_TRUE(r);
    EXPECT_GT(r->size(), lzw::OUTPUT_LIMIT);
    EXPECT_LT(r->size(), lzw::OUTPUT_LIMIT + 4096);
    EXPECT_TRUE(cap->contains("LZW output exceeds 67108864 bytes, truncating"));
    EXPECT_FALSE(cap->contains("premature EOF in LZW stream, EOD code missing"));
}

}  // namespace lzw_test
