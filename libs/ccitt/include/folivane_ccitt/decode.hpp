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

// Reads coded data most significant bit first, through a 64-bit buffer
// refilled eight bytes at a time: after every step either at least 32 bits
// wait in the buffer or all that remain do, so a peek of up to 32 bits
// needs no test. Peeks past the end see zero bits; whether those bits exist
// is for the caller to ask (`bits_left`).
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data.data()), size_(data.size()) { refill(); }

    std::uint64_t position() const { return std::uint64_t{next_} * 8 - avail_; }
    std::uint64_t bits_left() const { return std::uint64_t{size_ - next_} * 8 + avail_; }
    bool has_bit() const { return avail_ != 0; }

    // The next `n` bits (1 to 32), zero bits past the end.
    [[gnu::always_inline]] std::uint32_t peek(unsigned n) const {
        return static_cast<std::uint32_t>(buffer_ >> (64 - n));
    }
    // The next 64 bits, of which `available()` (at least 32 unless the data
    // ends sooner) are data.
    [[gnu::always_inline]] std::uint64_t window() const { return buffer_; }
    [[gnu::always_inline]] unsigned available() const { return avail_; }
    // Skips `n` bits (at most 32), stopping at the end of the data.
    [[gnu::always_inline]] void skip(unsigned n) {
        n = std::min(n, avail_);
        buffer_ <<= n;
        avail_ -= n;
        refill();
    }
    unsigned read_bit() {
        const unsigned bit = static_cast<unsigned>(buffer_ >> 63);
        skip(1);
        return bit;
    }
    // Positions always rise to whole bytes from within the buffer: the
    // bytes loaded are whole, so the bits before the next byte are the
    // buffer's count modulo 8.
    void align() { skip(avail_ & 7); }
    // The position rounded up to whole bytes.
    std::size_t bytes_consumed() const { return static_cast<std::size_t>((position() + 7) / 8); }

    // True when every bit from the position to the end is 0 (fill).
    bool rest_is_zero() const {
        if (avail_ != 0 && (buffer_ >> (64 - avail_)) != 0) return false;
        return std::all_of(data_ + next_, data_ + size_, [](std::uint8_t b) { return b == 0; });
    }

private:
    [[gnu::always_inline]] void refill() {
        if (size_ - next_ >= 8) [[likely]] {
            // Whole bytes fill the buffer to 56 to 63 bits; the bits of the
            // next byte loaded beyond them are the data's own and are
            // loaded again to the same place by the next refill.
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            buffer_ |= word >> avail_;
            next_ += (63 - avail_) >> 3;
            avail_ |= 56;
        } else {
            while (avail_ <= 56 && next_ < size_) {
                buffer_ |= std::uint64_t{data_[next_++]} << (56 - avail_);
                avail_ += 8;
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned avail_ = 0;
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
    if (zeros < 11 || zeros + 1 > r.available()) return 0;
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
        {0b1, 1, Mode::V0},           {0b011, 3, Mode::VR1},     {0b010, 3, Mode::VL1},
        {0b001, 3, Mode::Horizontal}, {0b0001, 4, Mode::Pass},   {0b000011, 6, Mode::VR2},
        {0b000010, 6, Mode::VL2},     {0b0000011, 7, Mode::VR3}, {0b0000010, 7, Mode::VL3},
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
    const BitReader start = r;
    if (auto run = run_from(r, color ? BLACK_TABLE : WHITE_TABLE)) return run;
    r = start;
    return run_from(r, color ? WHITE_TABLE : BLACK_TABLE);
}

// The usual run, one terminating code of the colour's own table, read
// without the loop above; false (and nothing read) for everything else.
[[gnu::always_inline]] inline bool read_short_run(BitReader& r, const RunTable& table, std::uint32_t& run) {
    const std::uint16_t entry = table[r.peek(LONGEST_RUN_CODE)];
    const unsigned length = entry >> 12;
    run = entry & 0x0FFF;
    // `available` is exact here: short of all the data it holds 32 bits.
    if (length == 0 || length > r.available() || run >= 64) return false;
    r.skip(length);
    return true;
}

// The next mode code, or Invalid (no code matches) or Truncated (the data
// ends inside the code). A plain value rather than an expected: this is the
// innermost step of two-dimensional rows.
[[gnu::always_inline]] inline ModeCode read_mode(BitReader& r) {
    const ModeCode code = MODE_TABLE[r.peek(7)];
    if (code.length > r.available()) return {Mode::Truncated, 0};
    if (code.mode != Mode::Invalid) r.skip(code.length);
    return code;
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

// The change lists hold positions only: a row's changes alternate in colour
// and the first one turns the row black, so an entry's colour is its
// index's parity (even: black from there on). Past each row's changes three
// entries of `columns` stand in for "no further change", so that b1 and b2
// are read without bounds tests.
inline constexpr std::size_t LIST_TAIL = 3;

template <class Sink>
class Engine {
public:
    Engine(std::span<const std::uint8_t> data, Sink& sink, DecoderContext& context)
        : reader_(data), sink_(sink), c_(context), columns_(context.columns), white_(context.black_is_1 ? 0 : 1) {}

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
            grow(c_.reference_line, 64);
            grow(c_.current_line, 64);
            ref_ = c_.reference_line.data();
            for (std::size_t i = 0; i < LIST_TAIL; ++i) ref_[i].position = columns_;
            switch (c_.mode) {
                case EncodingMode::Group4:
                    error = group4();
                    break;
                case EncodingMode::Group3OneD:
                    error = group3(false);
                    break;
                case EncodingMode::Group3TwoD:
                    error = group3(true);
                    break;
            }
        }
        // The public lists end with the changes they hold, in the colour
        // they record.
        export_list(c_.reference_line, ref_count_);
        export_list(c_.current_line, cur_count_);
        c_.a0 = a0_;
        c_.color = color_;
        c_.b1_index = b1_ < ref_count_ ? static_cast<std::uint32_t>(b1_) : columns_;
        c_.b1_search_start = static_cast<std::uint32_t>(std::min<std::size_t>(b1_start_, UINT32_MAX));
        if (error) return std::unexpected(*error);
        return reader_.bytes_consumed();
    }

private:
    // Storage for `count` changes and the tail, within the cap (checked by
    // the caller).
    static void grow(std::vector<ColorChange>& list, std::size_t count) {
        const std::size_t want = std::min(std::max(count, list.size() * 2), MAX_CHANGES) + LIST_TAIL;
        if (list.size() < want) list.resize(want);
    }

    void export_list(std::vector<ColorChange>& list, std::size_t count) {
        if (list.size() < count) return;
        list.resize(count);
        for (std::size_t i = 0; i < count; ++i) list[i].color = (i & 1) ? 0 : 1;
    }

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
            if (auto e = row<true>()) return e;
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
            if (auto e = one_d ? row<false>() : row<true>()) return e;
            if (auto e = end_row()) return e;
            if (group3_check_eob(c_, reader_)) return std::nullopt;
            if (only_fill_left() || sink_full()) return std::nullopt;
        }
    }

    // A row the sink takes whole is decoded into the change list alone and
    // handed over at its end; otherwise, and near the sink's limits, every
    // run goes to the sink as it is decoded.
    template <bool TwoD>
    std::optional<DecodeError> row() {
        if constexpr (TakesRows<Sink>) {
            if (sink_.fits_row(columns_)) {
                whole_ = true;
                auto error = TwoD ? two_d_row<true>() : one_d_row<true>();
                if (error) push_part_row();
                return error;
            }
        }
        return TwoD ? two_d_row<false>() : one_d_row<false>();
    }

    // A row decoded whole that fails: its pixels up to a0, from the changes
    // recorded, go to the sink run by run, as if it had been decoded so.
    void push_part_row() {
        whole_ = false;
        const ColorChange* changes = c_.current_line.data();
        std::uint32_t from = 0;
        for (std::size_t i = 0; i < cur_count_; ++i) {
            const std::uint32_t to = changes[i].position;
            // Before an even entry the row is white, before an odd one black.
            if (to > from) sink_.push_pixels(((i & 1) ^ white_) != 0, to - from);
            from = to;
        }
        if (a0_ > from) sink_.push_pixels(((cur_count_ & 1) ^ white_) != 0, a0_ - from);
    }

    // The state of the row being decoded, held in locals by the row loops:
    // the sink writes bytes, which may alias any member, so members would be
    // reloaded after every run.
    struct Row {
        BitReader reader;
        Sink* sink;
        std::uint32_t columns;
        std::uint8_t white;
        const ColorChange* ref;  // see LIST_TAIL
        ColorChange* cur;
        std::size_t cur_count;
        std::size_t cur_room;  // entries before the tail
        std::uint32_t a0;
        std::uint8_t color;
        std::size_t b1;
        std::size_t b1_start;
    };

    Row load_row() const {
        return {reader_,    &sink_,
                columns_,   white_,
                ref_,       c_.current_line.data(),
                cur_count_, c_.current_line.size() - LIST_TAIL,
                a0_,        color_,
                b1_,        b1_start_};
    }

    void store_row(const Row& r) {
        reader_ = r.reader;
        cur_count_ = r.cur_count;
        a0_ = r.a0;
        color_ = r.color;
        b1_ = r.b1;
        b1_start_ = r.b1_start;
    }

    // Pushes `count` pixels (at least one) of the current colour at a0 and
    // records the change there when the colour differs from the last one.
    template <bool Whole>
    [[gnu::always_inline]] bool put(Row& r, std::uint32_t count) {
        if ((r.cur_count & 1) != r.color) {
            if (r.cur_count == r.cur_room) [[unlikely]] {
                if (r.cur_count >= MAX_CHANGES) return false;
                grow(c_.current_line, r.cur_count + 1);
                r.cur = c_.current_line.data();
                r.cur_room = c_.current_line.size() - LIST_TAIL;
            }
            r.cur[r.cur_count++].position = r.a0;
        }
        if constexpr (!Whole) r.sink->push_pixels((r.color ^ r.white) != 0, count);
        r.a0 += count;
        return true;
    }

    // Runs with make-up codes and failed codes, out of line and on a copy
    // of the reader, so that the row loops' reader stays in registers.
    struct LongRun {
        std::expected<std::uint32_t, DecodeError> run;
        BitReader reader;
    };
    [[gnu::noinline]] static LongRun long_run_from(BitReader reader, std::uint8_t color) {
        const auto run = read_run(reader, color);
        return {run, reader};
    }
    [[gnu::always_inline]] static std::expected<std::uint32_t, DecodeError> read_long_run(BitReader& reader,
                                                                                          std::uint8_t color) {
        const LongRun r = long_run_from(reader, color);
        reader = r.reader;
        return r.run;
    }

    // b1: the first change of the reference line right of a0 whose colour
    // is not a0's. Positions rise along the line, so the changes at or left
    // of a0 are a prefix that later searches of the row skip, and colours
    // alternate, so the search steps over pairs from the first candidate of
    // b1's colour. `b1_start` stays a lower bound of the first change right
    // of a0; with a0 at 0 (nothing pushed yet in the row) no change is
    // passed over.
    [[gnu::always_inline]] static void find_b1(Row& r) {
        std::size_t j = r.b1_start + ((r.b1_start & 1) ^ r.color);
        if (r.a0 != 0) {
            // Mostly no step or one: the first is taken without a branch,
            // which in busy rows would be guessed wrong half the time.
            j += r.ref[j].position <= r.a0 ? 2 : 0;
            while (r.ref[j].position <= r.a0) [[unlikely]] j += 2;
            if (j > r.b1_start) r.b1_start = j - 1;
        }
        r.b1 = j;
    }

    template <bool Whole>
    std::optional<DecodeError> one_d_row() {
        Row r = load_row();
        std::optional<DecodeError> error;
        while (r.a0 < r.columns) {
            std::uint32_t run;
            if (!read_short_run(r.reader, r.color ? BLACK_TABLE : WHITE_TABLE, run)) {
                const auto long_run = read_long_run(r.reader, r.color);
                if (!long_run) {
                    error = long_run.error();
                    break;
                }
                run = *long_run;
            }
            const std::uint32_t count = std::min(r.columns - r.a0, run);
            if (count != 0 && !put<Whole>(r, count)) {
                error = DecodeError::Overflow;
                break;
            }
            r.color ^= 1;
        }
        store_row(r);
        return error;
    }

    template <bool Whole>
    std::optional<DecodeError> two_d_row() {
        Row r = load_row();
        std::optional<DecodeError> error;
        while (r.a0 < r.columns) {
            const ModeCode code = read_mode(r.reader);
            const Mode mode = code.mode;
            if (mode >= Mode::V0) [[likely]] {
                static constexpr int OFFSET[] = {0, 0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
                const std::int64_t a1 = std::int64_t{r.ref[r.b1].position} + OFFSET[static_cast<int>(mode)];
                if (a1 < r.a0 || a1 > std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
                    error = DecodeError::Overflow;
                    break;
                }
                if (a1 != r.a0 &&
                    !put<Whole>(r, std::min<std::uint32_t>(r.columns - r.a0, static_cast<std::uint32_t>(a1 - r.a0)))) {
                    error = DecodeError::Overflow;
                    break;
                }
                r.color ^= 1;
            } else if (mode == Mode::Horizontal) {
                bool failed = false;
                for (int i = 0; i < 2; ++i) {
                    std::uint32_t run;
                    if (!read_short_run(r.reader, r.color ? BLACK_TABLE : WHITE_TABLE, run)) {
                        const auto long_run = read_long_run(r.reader, r.color);
                        if (!long_run) {
                            error = long_run.error();
                            failed = true;
                            break;
                        }
                        run = *long_run;
                    }
                    const std::uint32_t count = std::min(r.columns - r.a0, run);
                    if (count != 0 && !put<Whole>(r, count)) {
                        error = DecodeError::Overflow;
                        failed = true;
                        break;
                    }
                    r.color ^= 1;
                }
                if (failed) break;
            } else if (mode == Mode::Pass) {
                const std::uint32_t b2 = r.ref[r.b1 + 1].position;
                if (b2 > r.a0 && !put<Whole>(r, std::min(r.columns - r.a0, b2 - r.a0))) {
                    error = DecodeError::Overflow;
                    break;
                }
            } else {
                error = mode == Mode::Invalid ? DecodeError::InvalidCode : DecodeError::UnexpectedEof;
                break;
            }
            // Past the row's end b1 is not needed: the row is over.
            if (r.a0 < r.columns) find_b1(r);
        }
        store_row(r);
        return error;
    }

    std::optional<DecodeError> end_row() {
        if (a0_ != columns_) {
            if (whole_) push_part_row();
            return DecodeError::LineLengthMismatch;
        }
        if constexpr (TakesRows<Sink>) {
            if (whole_) {
                sink_.push_row(c_.current_line.data(), cur_count_, columns_, white_ != 0);
                whole_ = false;
            }
        }
        // The row just decoded becomes the reference: its tail, then the
        // swap.
        ColorChange* cur = c_.current_line.data();
        for (std::size_t i = 0; i < LIST_TAIL; ++i) cur[cur_count_ + i].position = columns_;
        std::swap(c_.reference_line, c_.current_line);
        ref_ = c_.reference_line.data();
        ref_count_ = cur_count_;
        cur_count_ = 0;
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
        return std::nullopt;
    }

    BitReader reader_;
    Sink& sink_;
    DecoderContext& c_;
    const std::uint32_t columns_;
    const std::uint8_t white_;
    ColorChange* ref_ = nullptr;
    std::size_t ref_count_ = 0;
    std::size_t cur_count_ = 0;
    std::uint32_t a0_ = 0;
    std::uint8_t color_ = 0;
    std::size_t b1_ = 0;
    std::size_t b1_start_ = 0;
    // The row being decoded goes to the sink whole at its end.
    bool whole_ = false;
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
