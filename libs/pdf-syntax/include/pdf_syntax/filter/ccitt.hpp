// CCITTFaxDecode: Group 3 and Group 4 fax data.
//
// The CCITT decoder itself is a library of its own that builds on top of this
// one; it installs itself with `set_backend`. Until one is installed every
// CCITT image fails to decode (as an image-filter failure).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::ccitt {

enum class Encoding : std::uint8_t { Group4, Group3_1D, Group3_2D };

// The settings handed to the CCITT decoder.
struct DecoderContext {
    Encoding encoding = Encoding::Group3_1D;
    std::int32_t k = 0;
    std::uint32_t columns = 1728;
    std::uint32_t rows = 0;  // 0: decode until the data end
    bool end_of_block = true;
    bool end_of_line = false;
    bool encoded_byte_align = false;
    bool black_is_1 = false;
};

enum class DecodeError : std::uint8_t { UnexpectedEof, InvalidCode, LineLengthMismatch, Overflow };

// Where the CCITT decoder puts its pixels: each run with the bit it has in the
// output (white 1 and black 0 unless black_is_1), and each row end.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void push_pixels(std::uint8_t bit, std::uint32_t count) = 0;
    virtual void next_line() = 0;
    // True once the sink takes no more pixels: the decoder then stops at the
    // next row end instead of decoding data whose pixels would be dropped.
    virtual bool is_full() const { return false; }
};

// The CCITT decoder: decodes `data` row after row into `sink`, at most
// `context.rows` rows when that is not 0. Rows handed to the sink stay there
// after an error.
using Backend = std::expected<void, DecodeError> (*)(ByteView data, Decoder& sink, const DecoderContext& context);

// Installs the CCITT decoder (nullptr removes it) and returns the previous one.
Backend set_backend(Backend backend);
// The installed CCITT decoder, or nullptr. The writable object model decodes
// its fax streams through the same hook.
Backend backend();

// Writes the (columns + 7) / 8 bytes of a row given by its changes (see
// `ByteDecoder::push_row`), 64 pixels to a word: each change toggles its bit
// in the word, and a prefix XOR turns the toggles into the pixels; words
// without a change repeat the colour the last one ended in. Bits past the
// last column are 0.
template <class Change>
void pack_row(const Change* changes, std::size_t count, std::uint32_t columns, bool white, std::uint8_t* out) {
    constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
    const std::uint64_t flip = white ? ~std::uint64_t{0} : 0;
    const auto pixels = [](std::uint64_t toggles, std::uint64_t carry) {
        toggles ^= toggles >> 1;
        toggles ^= toggles >> 2;
        toggles ^= toggles >> 4;
        toggles ^= toggles >> 8;
        toggles ^= toggles >> 16;
        toggles ^= toggles >> 32;
        return toggles ^ carry;
    };
    const auto store = [out](std::size_t word, std::uint64_t value) {
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        std::memcpy(out + 8 * word, &value, 8);
    };
    // `black` is all ones while the row is black at the start of `word`.
    const std::size_t last = (std::size_t{columns} - 1) / 64;
    std::size_t word = 0;
    std::uint64_t toggles = 0;
    std::uint64_t black = 0;
    const auto finish_words_before = [&](std::size_t next) {
        const std::uint64_t value = pixels(toggles, black);
        store(word, value ^ flip);
        black = 0 - (value & 1);
        for (++word; word < next; ++word) store(word, black ^ flip);
        toggles = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t position = changes[i].position;
        if (position >> 6 != word) finish_words_before(position >> 6);
        toggles ^= TOP >> (position & 63);
    }
    if (word < last) finish_words_before(last);
    // The last word holds the row's end: only its columns' bytes, the bits
    // past the last column cleared.
    const unsigned tail = columns - static_cast<std::uint32_t>(64 * last);
    std::uint64_t value = (pixels(toggles, black) ^ flip) & (~std::uint64_t{0} << (64 - tail));
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    std::memcpy(out + 8 * last, &value, (tail + 7) / 8);
}

// The sink of this filter: packs runs into bytes, most significant bit first,
// each row starting on a byte boundary. It stops taking pixels (and says so)
// once it holds more than `max_rows` rows or `max_bytes` bytes.
class ByteDecoder final : public Decoder {
public:
    ByteDecoder(std::uint64_t max_rows, std::uint64_t max_bytes) : max_rows_(max_rows), max_bytes_(max_bytes) {}

    // Inline: the decoder calls this once per run, and it is final, so the
    // decoder's loops can take it in. Runs gather in a 64-bit word that goes
    // out eight bytes at a time. Whenever this run's bytes could reach the
    // byte limit, the byte-wise path takes over, so that the output stops
    // at the same byte as when every byte was appended as it completed.
    void push_pixels(std::uint8_t bit, std::uint32_t count) override {
        if (full() || rows_ >= max_rows_ || count == 0) return;
        if (bytewise_ || (std::uint64_t{word_bits_} + count) / 8 > max_bytes_ - output_.size() - staged_) [[unlikely]] {
            push_bytewise(bit, count);
            return;
        }
        if (count < 64 - word_bits_) {
            if (bit & 1) word_ |= (~std::uint64_t{0} >> word_bits_) & ~(~std::uint64_t{0} >> (word_bits_ + count));
            word_bits_ += count;
            return;
        }
        push_long(bit, count);
    }
    void next_line() override;
    bool is_full() const override { return full(); }

    // Whether a whole row of `columns` pixels goes in without reaching a
    // limit; only then may it come through `push_row`. A row near a limit
    // comes run by run, so that the output stops at the same byte.
    bool fits_row(std::uint32_t columns) const {
        return !full() && !bytewise_ && word_bits_ == 0 && staged_ == 0 && rows_ < max_rows_ &&
               output_.size() <= max_bytes_ && (std::uint64_t{columns} + 7) / 8 <= max_bytes_ - output_.size();
    }
    // A whole row from its changes instead of its runs: the row is white up
    // to `changes[0].position`, black from there to the next change, and so
    // on (only the positions are read; they rise and lie below `columns`).
    // `white` is the bit of white pixels. Then `next_line` as after runs.
    template <class Change>
    void push_row(const Change* changes, std::size_t count, std::uint32_t columns, bool white) {
        const std::size_t at = output_.size();
        const std::size_t bytes = (std::size_t{columns} + 7) / 8;
        make_room(at + bytes);
        output_.resize(at + bytes);
        pack_row(changes, count, columns, white, output_.data() + at);
    }
    // Reserves room for `bytes` of output (at most the byte limit), so that a
    // decode of known size never moves what it has written.
    void reserve(std::uint64_t bytes);

    // The bytes completed so far (a row cut short keeps its whole bytes).
    const std::vector<std::uint8_t>& bytes() const {
        settle();
        return output_;
    }
    std::vector<std::uint8_t> take_bytes() {
        settle();
        return std::move(output_);
    }
    std::uint32_t rows() const { return rows_; }
    bool stopped_by_rows() const { return stopped_by_rows_; }
    bool stopped_by_bytes() const { return stopped_by_bytes_; }

private:
    bool full() const { return stopped_by_rows_ || stopped_by_bytes_; }
    void append(std::uint8_t byte, std::size_t count);
    // Appends bytes known to fit under the limit.
    void append_bytes(const std::uint8_t* bytes, std::size_t count) const;
    // A run that fills the word: the word out, whole words of the run, the
    // rest into the word.
    void push_long(std::uint8_t bit, std::uint32_t count);
    // Near the byte limit: each completed byte appended on its own, as the
    // limit counts them.
    void push_bytewise(std::uint8_t bit, std::uint32_t count);
    // Moves the staged bytes and the word's whole bytes to the output,
    // keeping the rest.
    void settle() const;
    void unstage() const;
    // Capacity for `need` bytes: doubling, but never past the byte limit
    // when the limit is what is wanted.
    void make_room(std::size_t need) const;
    // Short runs of bytes go straight into reserved room; the rest, and
    // growing, through `append`.
    void put_bytes(std::uint8_t byte, std::size_t count) {
        if (count <= 16 && output_.capacity() - output_.size() >= count && output_.size() + count <= max_bytes_) {
            for (std::size_t i = 0; i < count; ++i) output_.push_back(byte);
        } else {
            append(byte, count);
        }
    }

    // `bytes()` settles the word into the output, so both may change in a
    // const call; what they hold together does not.
    mutable std::vector<std::uint8_t> output_;
    // Bytes of completed words not yet in the output (one append for many
    // words), then bits of the row not yet in the output, from the most
    // significant bit.
    static constexpr std::size_t STAGE = 256;
    mutable std::uint8_t stage_[STAGE];
    mutable std::size_t staged_ = 0;
    mutable std::uint64_t word_ = 0;
    mutable unsigned word_bits_ = 0;
    std::uint32_t rows_ = 0;
    // The byte-wise path's partial byte.
    std::uint8_t partial_ = 0;
    std::uint8_t partial_bits_ = 0;
    bool bytewise_ = false;
    std::uint64_t max_rows_;
    std::uint64_t max_bytes_;
    bool stopped_by_rows_ = false;
    bool stopped_by_bytes_ = false;
};

// The decoder settings a CCITT image asks for: K, Columns (default 1728), Rows
// (the larger of Rows and the declared height; the declared height when Rows
// is missing), EndOfBlock, EndOfLine, EncodedByteAlign and BlackIs1.
DecoderContext settings_from(const DecodeParms& params, const ImageDecodeParams& image);

// Decodes a CCITT image to 1-bit gray rows. A decoder error after at least one
// row keeps the rows decoded (CCITT_PARTIAL_DECODE); before the first row, and
// an image over the pixel limit, give nothing. So do Columns 0 and a row wider
// than the pixel limit, before any data is read.
Decoded<FilterResult> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image,
                             OutputLimit limit = {});

}  // namespace pdf_syntax::filter::ccitt
