// The decision step of the MQ arithmetic decoder that JBIG2 and JPEG 2000
// share: the probability table, a context byte (bits 0 to 6 the state
// index, bit 7 the more probable symbol; zero is the initial state) and one
// DECODE with RENORMD over a code register held in the inverted form (its
// first value is the complement of the first byte). Each codec keeps its own
// BYTEIN, since where the bytes end and what follows them differ.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace folivane_support::mq {

struct QeEntry {
    std::uint32_t qe;
    std::uint8_t nmps;
    std::uint8_t nlps;
    std::uint8_t switch_mps;
};

// Probability states 0 to 46; 46 is JPEG 2000's uniform context.
inline constexpr std::array<QeEntry, 47> QE_TABLE = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

inline constexpr std::uint8_t context(std::uint8_t state, std::uint8_t mps = 0) {
    return static_cast<std::uint8_t>(mps << 7 | state);
}

// The table expanded over whole context bytes: Qe and the byte that follows
// an MPS or an LPS decision (state index and MPS together), so a decision
// costs one lookup. Bytes whose index is 47 or more never occur.
struct ByteState {
    std::uint16_t qe;
    std::uint8_t after_mps;
    std::uint8_t after_lps;
};

constexpr std::array<ByteState, 256> make_states() {
    std::array<ByteState, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned index = b & 0x7F, mps = b >> 7;
        if (index >= QE_TABLE.size()) continue;
        const QeEntry& e = QE_TABLE[index];
        const unsigned lps_mps = e.switch_mps ? mps ^ 1 : mps;
        t[b] = {static_cast<std::uint16_t>(e.qe), static_cast<std::uint8_t>(mps << 7 | e.nmps),
                static_cast<std::uint8_t>(lps_mps << 7 | e.nlps)};
    }
    return t;
}
inline constexpr std::array<ByteState, 256> STATES = make_states();

// A context as one word, for decoders with few contexts: Qe in bits 0-15,
// the MPS in bit 16 and the context byte in bits 24-31. A decision then needs
// no table lookup until the state changes.
constexpr std::uint32_t word_of(std::uint8_t b) {
    const std::uint32_t byte = b;
    return std::uint32_t{STATES[b].qe} | (byte >> 7) << 16 | byte << 24;
}
constexpr std::uint8_t byte_of(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 24); }

struct WordTransitions {
    std::uint32_t after_mps;
    std::uint32_t after_lps;
};
constexpr std::array<WordTransitions, 256> make_word_transitions() {
    std::array<WordTransitions, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = {word_of(STATES[b].after_mps), word_of(STATES[b].after_lps)};
    return t;
}
inline constexpr std::array<WordTransitions, 256> WORD_TRANSITIONS = make_word_transitions();

// The two context forms: Qe, the MPS and the states after an MPS or an LPS.
struct ByteContext {
    std::uint8_t& cx;
    const ByteState& s = STATES[cx];
    [[gnu::always_inline]] std::uint32_t qe() const { return s.qe; }
    [[gnu::always_inline]] std::uint32_t mps() const { return cx >> 7; }
    [[gnu::always_inline]] void to_mps() { cx = s.after_mps; }
    [[gnu::always_inline]] void to_lps() { cx = s.after_lps; }
};
struct WordContext {
    std::uint32_t& cx;
    [[gnu::always_inline]] std::uint32_t qe() const { return cx & 0xFFFF; }
    [[gnu::always_inline]] std::uint32_t mps() const { return (cx >> 16) & 1; }
    [[gnu::always_inline]] void to_mps() { cx = WORD_TRANSITIONS[cx >> 24].after_mps; }
    [[gnu::always_inline]] void to_lps() { cx = WORD_TRANSITIONS[cx >> 24].after_lps; }
};

// RENORMD: A (above 0, below 0x10000) and C shifted left by `zeros`, the
// count that brings A's bit 15 up, with new bytes as CT runs out. Mostly the
// bits left in C cover the whole shift, which then is one step with no new
// byte.
template <class ByteIn>
[[gnu::always_inline]] inline void renormalise(std::uint32_t zeros, std::uint32_t& c, std::uint32_t& a,
                                               std::uint32_t& ct, ByteIn&& byte_in) {
    if (zeros <= ct) [[likely]] {
        a <<= zeros;
        c <<= zeros;
        ct -= zeros;
        return;
    }
    do {
        if (ct == 0) byte_in();
        const auto z = static_cast<std::uint32_t>(std::countl_zero(a) - 16);
        const std::uint32_t n = z < ct ? z : ct;
        a <<= n;
        c <<= n;
        ct -= n;
    } while (!(a & 0x8000));
}

// One decision: DECODE with RENORMD on the registers C, A and CT, the
// context updated in place; `byte_in` is the codec's BYTEIN. Inlined whole,
// so that a caller holding its registers in locals keeps them there.
template <class Context, class ByteIn>
[[gnu::always_inline]] inline std::uint32_t decide_in(Context x, std::uint32_t& c, std::uint32_t& a, std::uint32_t& ct,
                                                      ByteIn&& byte_in) {
    const std::uint32_t qe = x.qe();
    a -= qe;
    std::uint32_t bit;
    if ((c >> 16) < a) {
        if (a & 0x8000) return x.mps();
        // Interval of the more probable symbol, exchanged when it became the smaller one.
        if (a < qe) {
            bit = x.mps() ^ 1;
            x.to_lps();
        } else {
            bit = x.mps();
            x.to_mps();
        }
    } else {
        c -= a << 16;
        if (a < qe) {
            bit = x.mps();
            x.to_mps();
        } else {
            bit = x.mps() ^ 1;
            x.to_lps();
        }
        a = qe;
    }
    // A is below 0x8000 (and above 0) here.
    renormalise(static_cast<std::uint32_t>(std::countl_zero(a) - 16), c, a, ct, byte_in);
    return bit;
}

// The same decision on a context word with no branch on its outcome, for
// contexts whose decisions come at near even odds (JPEG 2000's refinement
// and sign bits): there the branches of decide_in are mispredicted about
// every other decision, and a misprediction costs more than working out
// both sides. The context's next word is looked up for every decision and
// kept only where a renormalisation is due, as in decide_in.
template <class ByteIn>
[[gnu::always_inline]] inline std::uint32_t decide_even(std::uint32_t& cx, std::uint32_t& c, std::uint32_t& a,
                                                        std::uint32_t& ct, ByteIn&& byte_in) {
    const std::uint32_t qe = cx & 0xFFFF;
    a -= qe;
    // In the upper (LPS) interval the more probable symbol is decided when
    // that interval is the larger; in the lower one when it is not.
    const std::uint32_t upper = (c >> 16) >= a;
    const std::uint32_t lps = upper ^ static_cast<std::uint32_t>(a < qe);
    const std::uint32_t bit = ((cx >> 16) & 1) ^ lps;
    const std::uint32_t mask = 0u - upper;
    c -= (a << 16) & mask;
    a = (a & ~mask) | (qe & mask);
    // Zero exactly when A kept bit 15: a more probable symbol with no
    // renormalisation and no change of state. A is never 0 here (it is Qe in
    // the upper interval and at least 0x8000 - 0x5601 in the lower one), so
    // the count needs no test for 0.
    const auto zeros = static_cast<std::uint32_t>(__builtin_clz(a) - 16);
    const WordTransitions& t = WORD_TRANSITIONS[cx >> 24];
    const std::uint32_t next = lps ? t.after_lps : t.after_mps;
    // As masks: a conditional store here becomes a branch on the outcome.
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(zeros == 0);
    cx = (cx & keep) | (next & ~keep);
    renormalise(zeros, c, a, ct, byte_in);
    return bit;
}

template <class ByteIn>
[[gnu::always_inline]] inline std::uint32_t decide(std::uint8_t& cx, std::uint32_t& c, std::uint32_t& a,
                                                   std::uint32_t& ct, ByteIn&& byte_in) {
    return decide_in(ByteContext{cx}, c, a, ct, byte_in);
}
template <class ByteIn>
[[gnu::always_inline]] inline std::uint32_t decide(std::uint32_t& cx, std::uint32_t& c, std::uint32_t& a,
                                                   std::uint32_t& ct, ByteIn&& byte_in) {
    return decide_in(WordContext{cx}, c, a, ct, byte_in);
}

}  // namespace folivane_support::mq
