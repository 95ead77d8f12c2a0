/*
 * Checks the MQ arithmetic decoder against an encoder kept here. encode_random draws symbols,
 * encodes them and keeps the bytes and the contexts the encoder ended with; the tests decode from
 * the same initial contexts and compare both. Other tests pin the registers after initialisation,
 * the behaviour at a marker and the state that does not adapt. The generators have fixed seeds, so
 * the round and symbol in a failure message can be reproduced.
 */
#include <gtest/gtest.h>

#include <random>

#include "folivane_jpeg2000/j2c/arithmetic_decoder.hpp"

namespace arithmetic_decoder_test {

namespace {

namespace mq = folivane_jpeg2000::j2c::arithmetic_decoder;

// The MQ encoder of the standard's software conventions (INITENC, CODEMPS,
// CODELPS, RENORME, BYTEOUT with carry and bit stuffing, FLUSH).
class Encoder {
public:
    // Codes one decision and adapts its context, which holds the more probable symbol in bit 7 and
    // the table index below it. While the interval keeps bit 15 set, a probable symbol returns
    // early, with no shift and no change of state.
    void encode(std::uint32_t d, std::uint8_t& cx) {
        const auto& e = mq::QE_TABLE[cx & 0x7F];
        const std::uint32_t mps = cx >> 7;
        a_ -= e.qe;
        if (d == mps) {
            if (a_ & 0x8000) {
                c_ += e.qe;
                return;
            }
            // Conditional exchange: when the probable part has become the smaller one, the two
            // parts swap. With a_ at 0x8000 and qe 0x5601, 0x29FF is left, so the probable symbol
            // takes 0x5601 instead.
            if (a_ < e.qe)
                a_ = e.qe;
            else
                c_ += e.qe;
            cx = static_cast<std::uint8_t>((cx & 0x80) | e.nmps);
        } else {
            if (a_ < e.qe)
                c_ += e.qe;
            else
                a_ = e.qe;
            // The switch flips the probable symbol's bit before the next index is merged in.
            cx = static_cast<std::uint8_t>(((e.switch_mps ? (cx ^ 0x80) : cx) & 0x80) | e.nlps);
        }
        // The interval is below 0x8000 on each path to this point, so at least one shift is due.
        // ct_ counts the shifts left until a byte is complete.
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) byte_out();
        } while (!(a_ & 0x8000));
    }

    // Sets as many low bits as the final interval allows, then pushes out two bytes. The registers
    // are spent afterwards, so no more symbols can be coded.
    std::vector<std::uint8_t> finish() {
        const std::uint32_t temp = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= temp) c_ -= 0x8000;
        c_ <<= ct_;
        byte_out();
        c_ <<= ct_;
        byte_out();
        std::vector<std::uint8_t> out(bytes_.begin() + 1, bytes_.end());
        // A last 0xFF need not be sent, since the decoder reads the end of the data as if one
        // stood there.
        if (!out.empty() && out.back() == 0xFF) out.pop_back();
        return out;
    }

private:
    // Bit 27 of c_ is the carry and belongs to the byte already written. A byte of 0xFF cannot
    // take it, so the next byte carries only seven new bits and leaves room for it on top.
    void byte_out() {
        std::uint8_t& b = bytes_.back();
        if (b == 0xFF) {
            put_7();
        } else if (c_ < 0x8000000) {
            put_8();
        } else {
            ++b;
            if (b == 0xFF) {
                // The carry has just been added to the previous byte. Left in place it would show
                // up again as the top bit of the seven-bit byte.
                c_ &= 0x7FFFFFF;
                put_7();
            } else {
                put_8();
            }
        }
    }
    void put_7() {
        bytes_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
    }
    void put_8() {
        bytes_.push_back(static_cast<std::uint8_t>(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
    }

    // The first byte is due after 12 shifts, not 8. bytes_ starts with one element so that
    // byte_out has a previous byte to look at.
    std::uint32_t a_ = 0x8000, c_ = 0, ct_ = 12;
    std::vector<std::uint8_t> bytes_{0};  // the byte before the first, never output
};

// Contexts 0, 17 and 18 start in states 4, 3 and 46, the rest in state 0. Encoder and decoder must
// start alike or they part at once.
std::vector<std::uint8_t> initial_contexts() {
    std::vector<std::uint8_t> cx(19, mq::context(0));
    cx[0] = mq::context(4);
    cx[17] = mq::context(3);
    cx[18] = mq::context(46);
    return cx;
}

// Up to 3,000 symbols over the 19 contexts, skewed per context so that
// states travel the whole table; the encoder's bytes and last contexts.
struct Coded {
    std::vector<std::pair<std::uint32_t, int>> symbols;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> contexts;
};

Coded encode_random(std::mt19937& rng) {
    Coded out;
    const int count = 1 + static_cast<int>(rng() % 3000);
    std::vector<double> p1(19);
    // Chances of a 1 run from 0 to 0.99, so both steady and mixed contexts turn up.
    for (auto& p : p1) p = (rng() % 100) / 100.0;
    for (int i = 0; i < count; ++i) {
        const int cx = static_cast<int>(rng() % 19);
        out.symbols.emplace_back((rng() % 1000) < p1[cx] * 1000 ? 1 : 0, cx);
    }
    Encoder enc;
    out.contexts = initial_contexts();
    for (auto [d, cx] : out.symbols) enc.encode(d, out.contexts[cx]);
    out.bytes = enc.finish();
    return out;
}

TEST(ArithmeticDecoder, DecodesWhatTheEncoderWrote) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const auto coded = encode_random(rng);
        mq::ArithmeticDecoder dec(coded.bytes);
        auto dcx = initial_contexts();
        for (std::size_t i = 0; i < coded.symbols.size(); ++i)
            ASSERT_EQ(dec.decode(dcx[coded.symbols[i].second]), coded.symbols[i].first)
                << "round " << round << " symbol " << i;
        // Equal contexts show that the decoder adapted step by step as the encoder did, not merely
        // that the symbols agree.
        EXPECT_EQ(dcx, coded.contexts);
    }
}

// The fast path's decoder over padded bytes with word contexts: the
// decisions with no branch on their outcome give the same symbols and leave
// the same contexts as the branching ones, mixed at random in one stream.
TEST(ArithmeticDecoder, BranchFreeDecisionsEqualBranchingOnes) {
    std::mt19937 rng(23);
    for (int round = 0; round < 300; ++round) {
        auto coded = encode_random(rng);
        auto& bytes = coded.bytes;
        const std::size_t n = bytes.size();
        // The padding goes in before the span and the pointer are taken, as growing the vector
        // could move its bytes. The starting decoder sees only the first n.
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        const mq::ArithmeticDecoder start(std::span<const std::uint8_t>(bytes).first(n));
        mq::PaddedArithmeticDecoder dec(start, bytes.data());
        std::vector<std::uint32_t> words;
        for (auto b : initial_contexts()) words.push_back(folivane_support::mq::word_of(b));
        for (std::size_t i = 0; i < coded.symbols.size(); ++i) {
            auto& cx = words[coded.symbols[i].second];
            const std::uint32_t d = rng() % 2 ? dec.decode_even(cx) : dec.decode(cx);
            ASSERT_EQ(d, coded.symbols[i].first) << "round " << round << " symbol " << i;
        }
        for (std::size_t k = 0; k < words.size(); ++k)
            EXPECT_EQ(folivane_support::mq::byte_of(words[k]), coded.contexts[k]);
    }
}

TEST(ArithmeticDecoder, Initialisation) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t bp, ct;
    };
    const Case cases[] = {
        {{}, 0, 1},           {{0x12, 0x34}, 1, 1}, {{0xFF, 0x7F}, 1, 0},
        {{0xFF, 0x8F}, 1, 0}, {{0xFF, 0x90}, 0, 1}, {{0xFF}, 0, 1},
    };
    // A 0xFF followed by up to 0x8F is data with a stuffed bit, so the position moves on and one
    // bit fewer is left. From 0x90 on it is a marker, and the position stays on the 0xFF.
    for (const auto& c : cases) {
        mq::ArithmeticDecoder dec(c.bytes);
        EXPECT_EQ(dec.bp(), c.bp);
        EXPECT_EQ(dec.ct(), c.ct);
        EXPECT_EQ(dec.a(), 0x8000u);
    }
    EXPECT_EQ(mq::ArithmeticDecoder(std::span<const std::uint8_t>()).c(), 0u);
    const std::uint8_t marker[] = {0xFF, 0x90};
    EXPECT_EQ(mq::ArithmeticDecoder(marker).c(), 0u);
}

TEST(ArithmeticDecoder, StopsAtAMarkerAsAtTheEnd) {
    // Data cut by a marker decodes exactly like the same data ending there.
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> data(1 + rng() % 40);
        // The remainder by 0xFF keeps bytes at 0xFE or less, so the data holds no marker of its
        // own.
        for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 0xFF);
        std::vector<std::uint8_t> with_marker = data;
        with_marker.insert(with_marker.end(), {0xFF, 0x91, 0x12, 0x34});
        std::vector<std::uint8_t> ended = data;
        ended.push_back(0xFF);
        mq::ArithmeticDecoder a(with_marker), b(data), c(ended);
        std::uint8_t ca = mq::context(0), cb = mq::context(0), cc = mq::context(0);
        for (int i = 0; i < 600; ++i) {
            const auto da = a.decode(ca);
            ASSERT_EQ(da, b.decode(cb));
            ASSERT_EQ(da, c.decode(cc));
        }
        // The reader may rest on the marker's 0xFF but must not go past it.
        EXPECT_LE(a.bp(), data.size());
    }
}

// State 46 leads back to itself on either outcome. A hundred decisions also outrun the three
// bytes, so the end of the data is covered too.
TEST(ArithmeticDecoder, UniformContextStaysUniform) {
    const std::uint8_t data[] = {0x5A, 0xC3, 0x0F};
    mq::ArithmeticDecoder dec(data);
    std::uint8_t cx = mq::context(46);
    for (int i = 0; i < 100; ++i) {
        dec.decode(cx);
        ASSERT_EQ(cx & 0x7F, 46);
    }
}

}  // namespace

}  // namespace arithmetic_decoder_test
