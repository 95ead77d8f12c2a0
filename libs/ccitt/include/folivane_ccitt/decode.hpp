// The fax decoding loops: one function template over the sink type, so that
// each sink gets its own copy with its calls made directly.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "folivane_ccitt/ccitt.hpp"
#include "folivane_ccitt/trees.hpp"

namespace folivane_ccitt {

// Reads coded data most significant bit first. Peeks past the end see zero
// bits; whether those bits exist is for the caller to ask (`bits_left`).
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data)
        : data_(data.data()), size_(data.size()), bits_(std::uint64_t{data.size()} * 8) {}

    std::uint64_t position() const { return position_; }
    void set_position(std::uint64_t position) { position_ = std::min(position, bits_); }
    std::uint64_t bits_left() const { return bits_ - position_; }
    bool has_bit() const { return position_ < bits_; }

    // The next `n` bits (1 to 32), zero bits past the end.
    std::uint32_t peek(unsigned n) const { return peek32() >> (32 - n); }
    void skip(unsigned n) { position_ = std::min<std::uint64_t>(position_ + n, bits_); }
    unsigned read_bit() {
        const unsigned bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
        ++position_;
        return bit;
    }
    void align() { position_ = (position_ + 7) & ~std::uint64_t{7}; }
    // The position rounded up to whole bytes.
    std::size_t bytes_consumed() const { return static_cast<std::size_t>((position_ + 7) / 8); }

    // True when every bit from the position to the end is 0 (fill).
    bool rest_is_zero() const {
        if (!has_bit()) return true;
        const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
        if (static_cast<std::uint8_t>(data_[byte] << (position_ & 7)) != 0) return false;
        return std::all_of(data_ + byte + 1, data_ + size_, [](std::uint8_t b) { return b == 0; });
    }

private:
    std::uint32_t peek32() const {
        const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
        std::uint64_t word = 0;
        if (size_ >= 8 && byte <= size_ - 8) {
            std::memcpy(&word, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        } else {
            for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
        }
        return static_cast<std::uint32_t>((word << (position_ & 7)) >> 32);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t bits_;
    std::uint64_t position_ = 0;
};

namespace detail {

// Each change list is kept below this many entries (64 MiB for the two): a
// row can have as many changes as it has columns, and a huge Columns must
// not turn a long stream into gigabytes of list while the sink drops it all.
inline constexpr std::size_t MAX_CHANGES = (std::size_t{64} << 20) / (2 * sizeof(ColorChange));

// The length of the end-of-line code at the reader's position (11 to 24
// zero bits, then a one bit), or 0 when there is none.
inline unsigned eol_length(const BitReader& r) {
    const std::uint32_t window = r.peek(25);
    if (window == 0) return 0;
    const unsigned zeros = static_cast<unsigned>(std::countl_zero(window)) - 7;
    if (zeros < 11 || zeros + 1 > r.bits_left()) return 0;
    return zeros + 1;
}

inline constexpr std::uint32_t EOFB = 0x001001;

enum class Mode : std::uint8_t { Invalid, Truncated, Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3 };

struct ModeCode {
    Mode mode;
    std::uint8_t length;
};

// Mode codes over the next 7 bits.
constexpr std::array<ModeCode, 128> make_mode_table() {
    std::array<ModeCode, 128> t{};
    struct Code {
        std::uint8_t bits;
        std::uint8_t length;
        Mode mode;
    };
    constexpr Code codes[] = {
        {0b1, 1, Mode::V0},       {0b011, 3, Mode::VR1},     {0b010, 3, Mode::VL1},
        {0b001, 3, Mode::Horizontal}, {0b0001, 4, Mode::Pass}, {0b000011, 6, Mode::VR2},
        {0b000010, 6, Mode::VL2}, {0b0000011, 7, Mode::VR3}, {0b0000010, 7, Mode::VL3},
    };
    for (ModeCode& m : t) m = {Mode::Invalid, 6};
    for (const Code& c : codes) {
        const unsigned first = unsigned{c.bits} << (7 - c.length);
        for (unsigned i = 0; i < (1u << (7 - c.length)); ++i) t[first + i] = {c.mode, c.length};
    }
    return t;
}

inline constexpr std::array<ModeCode, 128> MODE_TABLE = make_mode_table();

// One run of the given colour's table: make-up codes add up until a
// terminating code (below 64) ends the run.
inline std::expected<std::uint32_t, DecodeError> run_from(BitReader& r, const RunTable& table) {
    std::uint64_t sum = 0;
    for (;;) {
        const std::uint16_t entry = table[r.peek(LONGEST_RUN_CODE)];
        const unsigned length = entry >> 12;
        const std::uint64_t left = r.bits_left();
        // Only eight zero bits match nothing; fewer bits than that, or than
        // the code matched, mean the data ended inside the code.
        if (length == 0) return std::unexpected(left >= 8 ? DecodeError::InvalidCode : DecodeError::UnexpectedEof);
        if (length > left) return std::unexpected(DecodeError::UnexpectedEof);
        r.skip(length);
        const std::uint32_t run = entry & 0x0FFF;
        sum += run;
        if (sum > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(DecodeError::Overflow);
        if (run < 64) return static_cast<std::uint32_t>(sum);
    }
}

// A run of `color`; when its table fails, the same bits are read again with
// the other colour's table and that result counts.
inline std::expected<std::uint32_t, DecodeError> read_run(BitReader& r, std::uint8_t color) {
    const std::uint64_t start = r.position();
    if (auto run = run_from(r, color ? BLACK_TABLE : WHITE_TABLE)) return run;
    r.set_position(start);
    return run_from(r, color ? WHITE_TABLE : BLACK_TABLE);
}

// The next mode code, or Invalid (no code matches) or Truncated (the data
// ends inside the code). A plain value rather than an expected: this is the
// innermost step of two-dimensional rows.
inline Mode read_mode(BitReader& r) {
    const ModeCode code = MODE_TABLE[r.peek(7)];
    if (code.length > r.bits_left()) return Mode::Truncated;
    if (code.mode != Mode::Invalid) r.skip(code.length);
    return code.mode;
}

inline void consume_eols(BitReader& r) {
    while (const unsigned length = eol_length(r)) r.skip(length);
}

}  // namespace detail

// The end test of the Group 3 modes after a row: takes every EOL at the
// reader's position and says whether decoding stops: at an RTC (six EOLs)
// when `end_of_block` is set, at the row limit, or at the end of the data.
// In two-dimensional data each EOL of an RTC carries its tag bit, which is
// taken with it.
inline bool group3_check_eob(DecoderContext& context, BitReader& reader) {
    const bool tagged = context.mode == EncodingMode::Group3TwoD;
    unsigned eols = 0;
    while (const unsigned length = detail::eol_length(reader)) {
        reader.skip(length);
        ++eols;
        if (tagged && reader.has_bit()) {
            BitReader ahead = reader;
            ahead.skip(1);
            if (detail::eol_length(ahead) != 0) reader.skip(1);
        }
    }
    if (eols >= 6 && context.end_of_block) {
        if (tagged) reader.skip(1);
        return true;
    }
    if (context.rows != 0 && context.rows_decoded == context.rows) return true;
    return !reader.has_bit();
}

namespace detail {

template <class Sink>
class Engine {
public:
    Engine(std::span<const std::uint8_t> data, Sink& sink, DecoderContext& context)
        : reader_(data), sink_(sink), c_(context), columns_(context.columns), black_is_1_(context.black_is_1) {}

    std::expected<std::size_t, DecodeError> run() {
        c_.reference_line.clear();
        c_.current_line.clear();
        c_.rows_decoded = 0;
        // A row of no columns consumes no data, so nothing would end a
        // decode without a row limit: refused before reading a bit.
        std::optional<DecodeError> error;
        if (columns_ == 0) {
            error = DecodeError::LineLengthMismatch;
        } else {
            find_b1();
            switch (c_.mode) {
                case EncodingMode::Group4: error = group4(); break;
                case EncodingMode::Group3OneD: error = group3(false); break;
                case EncodingMode::Group3TwoD: error = group3(true); break;
            }
        }
        c_.a0 = a0_;
        c_.color = color_;
        c_.b1_index = b1_ < c_.reference_line.size() ? static_cast<std::uint32_t>(b1_) : columns_;
        c_.b1_search_start = static_cast<std::uint32_t>(std::min<std::size_t>(b1_start_, UINT32_MAX));
        if (error) return std::unexpected(*error);
        return reader_.bytes_consumed();
    }

private:
    bool sink_full() const {
        if constexpr (ReportsFull<Sink>) {
            return sink_.is_full();
        } else {
            return false;
        }
    }

    // Nothing but fill after the last row: with no row limit that is the
    // end of the data. Data that is all fill holds no image and still fails.
    bool only_fill_left() const {
        return c_.rows == 0 && c_.rows_decoded > 0 && reader_.peek(8) == 0 && reader_.rest_is_zero();
    }

    std::optional<DecodeError> group4() {
        for (;;) {
            if (c_.end_of_block && reader_.bits_left() >= 24 && reader_.peek(24) == EOFB) {
                reader_.skip(24);
                return std::nullopt;
            }
            if (c_.rows != 0 && c_.rows_decoded == c_.rows) return std::nullopt;
            if (!reader_.has_bit() || only_fill_left()) return std::nullopt;
            if (auto e = two_d_row()) return e;
            if (auto e = end_row()) return e;
            if (sink_full()) return std::nullopt;
        }
    }

    std::optional<DecodeError> group3(bool mixed) {
        consume_eols(reader_);
        for (;;) {
            bool one_d = true;
            if (mixed) {
                if (!reader_.has_bit()) return DecodeError::UnexpectedEof;
                one_d = reader_.read_bit() == 1;
            }
            if (auto e = one_d ? one_d_row() : two_d_row()) return e;
            if (auto e = end_row()) return e;
            if (group3_check_eob(c_, reader_)) return std::nullopt;
            if (only_fill_left() || sink_full()) return std::nullopt;
        }
    }

    bool value_of(std::uint8_t color) const { return (color != 0) == black_is_1_; }

    // Pushes `count` pixels (at least one) of the current colour at a0 and
    // records the change there when the colour differs from the last one.
    [[gnu::always_inline]] bool put(std::uint32_t count) {
        auto& current = c_.current_line;
        const bool changes = current.empty() ? color_ != 0 : current.back().color != color_;
        if (changes) {
            if (current.size() >= MAX_CHANGES) return false;
            current.push_back({a0_, color_});
        }
        sink_.push_pixels(value_of(color_), count);
        a0_ += count;
        return true;
    }

    // A decoded run, clipped to the row.
    bool emit(std::uint32_t run) {
        const std::uint32_t count = std::min(columns_ - a0_, run);
        return count == 0 || put(count);
    }

    // b1: the first change of the reference line right of a0 whose colour
    // is not a0's. Positions rise along the line, so the changes at or left
    // of a0 are a prefix that later searches of the row skip.
    void find_b1() {
        const ColorChange* ref = c_.reference_line.data();
        const std::size_t n = c_.reference_line.size();
        std::size_t i = b1_start_;
        if (a0_ != 0)
            while (i < n && ref[i].position <= a0_) ++i;
        b1_start_ = i;
        while (i < n && ref[i].color == color_) ++i;
        b1_ = i;
    }

    std::uint32_t position_or_end(std::size_t index) const {
        const auto& ref = c_.reference_line;
        return index < ref.size() ? ref[index].position : columns_;
    }

    std::optional<DecodeError> one_d_row() {
        while (a0_ < columns_) {
            const auto run = read_run(reader_, color_);
            if (!run) return run.error();
            if (!emit(*run)) return DecodeError::Overflow;
            color_ ^= 1;
        }
        return std::nullopt;
    }

    std::optional<DecodeError> two_d_row() {
        while (a0_ < columns_) {
            const Mode mode = read_mode(reader_);
            switch (mode) {
                case Mode::Invalid: return DecodeError::InvalidCode;
                case Mode::Truncated: return DecodeError::UnexpectedEof;
                case Mode::Pass: {
                    const std::uint32_t b2 = position_or_end(b1_ + 1);
                    if (b2 > a0_ && !put(std::min(columns_ - a0_, b2 - a0_))) return DecodeError::Overflow;
                    find_b1();
                    break;
                }
                case Mode::Horizontal: {
                    for (int i = 0; i < 2; ++i) {
                        const auto run = read_run(reader_, color_);
                        if (!run) return run.error();
                        if (!emit(*run)) return DecodeError::Overflow;
                        color_ ^= 1;
                    }
                    find_b1();
                    break;
                }
                default: {
                    static constexpr int OFFSET[] = {0, 0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
                    const std::int64_t a1 = std::int64_t{position_or_end(b1_)} + OFFSET[static_cast<int>(mode)];
                    if (a1 < a0_ || a1 > std::numeric_limits<std::uint32_t>::max()) return DecodeError::Overflow;
                    if (a1 != a0_ &&
                        !put(std::min<std::uint32_t>(columns_ - a0_, static_cast<std::uint32_t>(a1 - a0_))))
                        return DecodeError::Overflow;
                    color_ ^= 1;
                    find_b1();
                    break;
                }
            }
        }
        return std::nullopt;
    }

    std::optional<DecodeError> end_row() {
        if (a0_ != columns_) return DecodeError::LineLengthMismatch;
        std::swap(c_.reference_line, c_.current_line);
        c_.current_line.clear();
        a0_ = 0;
        b1_ = 0;
        b1_start_ = 0;
        color_ = 0;
        ++c_.rows_decoded;
        sink_.next_line();
        if (c_.encoded_byte_align) {
            // Group 3 writers that align put their fill before the EOL, so
            // that the EOL ends on a byte boundary: an EOL found where the
            // row ended is taken from there, as rounding up first could eat
            // zeros the EOL needs.
            if (c_.mode == EncodingMode::Group4 || eol_length(reader_) == 0) reader_.align();
        }
        find_b1();
        return std::nullopt;
    }

    BitReader reader_;
    Sink& sink_;
    DecoderContext& c_;
    const std::uint32_t columns_;
    const bool black_is_1_;
    std::uint32_t a0_ = 0;
    std::uint8_t color_ = 0;
    std::size_t b1_ = 0;
    std::size_t b1_start_ = 0;
};

}  // namespace detail

// Decodes `data` row by row into `sink` with the settings in `context`.
// Returns the bytes consumed (the bit position rounded up); on an error the
// rows completed before it, and the pixels of the failing row pushed so far,
// are with the sink. Memory exhaustion is reported as Overflow.
template <Decoder Sink>
std::expected<std::size_t, DecodeError> decode(std::span<const std::uint8_t> data, Sink& sink,
                                               DecoderContext& context) noexcept {
    try {
        return detail::Engine<Sink>(data, sink, context).run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(DecodeError::Overflow);
    } catch (const std::length_error&) {
        return std::unexpected(DecodeError::Overflow);
    }
}

}  // namespace folivane_ccitt
