/*
 * Turns CCITT fax data into packed one-bit rows through a decoder function installed at run time,
 * within pixel and byte limits. decode builds the settings, passes that function a ByteDecoder as
 * sink, then judges the result by the sink's rows and stop flags. In the sink, bits gather in a
 * 64-bit word, full words wait in a staging buffer, and both drain into output_ in order. In
 * byte-wise mode a partial byte replaces the word. next_line ends a kept row on a byte boundary.
 */
#include "pdf_syntax/filter/ccitt.hpp"

#include <atomic>
#include <bit>
#include <cstring>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::ccitt {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter::ccitt";
// Null until set_backend installs a function, and decode answers invalid while it is. Atomic, so
// it can be swapped while other threads decode.
std::atomic<Backend> g_backend{nullptr};

}  // namespace

Backend set_backend(Backend backend) { return g_backend.exchange(backend); }

Backend backend() { return g_backend.load(); }

void ByteDecoder::reserve(std::uint64_t bytes) {
    bytes = std::min(bytes, max_bytes_);
    if (bytes > output_.capacity() && bytes <= output_.max_size()) output_.reserve(static_cast<std::size_t>(bytes));
}

// Doubles the capacity, to 4096 bytes at least and max_bytes_ at most, but need wins over that
// cap. With capacity 4096, need 4100 and max_bytes_ 6000 it reserves 6000.
void ByteDecoder::make_room(std::size_t need) const {
    if (need <= output_.capacity()) return;
    const std::uint64_t doubled = std::max<std::uint64_t>(std::uint64_t{output_.capacity()} * 2, 4096);
    output_.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(need, std::min(doubled, max_bytes_))));
}

// A run that does not fit is dropped whole: with 90 bytes held and max_bytes_ 100, a count of 20
// sets the flag and leaves 90.
void ByteDecoder::append(std::uint8_t byte, std::size_t count) {
    const std::size_t need = output_.size() + count;
    if (need > max_bytes_) {
        stopped_by_bytes_ = true;
        return;
    }
    make_room(need);
    output_.insert(output_.end(), count, byte);
}

// Unlike append, this does not test max_bytes_, so the limit must be checked before the bytes get
// here.
void ByteDecoder::append_bytes(const std::uint8_t* bytes, std::size_t count) const {
    make_room(output_.size() + count);
    output_.insert(output_.end(), bytes, bytes + count);
}

namespace {

// The word's bytes, most significant first.
void word_bytes(std::uint64_t word, std::uint8_t (&out)[8]) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
}

}  // namespace

void ByteDecoder::unstage() const {
    if (staged_ == 0) return;
    append_bytes(stage_, staged_);
    staged_ = 0;
}

// Staged bytes are older than the word's, so they go first. Of 19 bits in the word, 2 bytes go out
// and 3 bits move to the top.
void ByteDecoder::settle() const {
    unstage();
    const unsigned whole = word_bits_ / 8;
    if (whole == 0) return;
    std::uint8_t b[8];
    word_bytes(word_, b);
    append_bytes(b, whole);
    // Shifting a 64-bit value by 64 is undefined, hence the case for 8 bytes.
    word_ = whole == 8 ? 0 : word_ << (8 * whole);
    word_bits_ -= 8 * whole;
}

// Needs word_bits_ below 64 and count at least 64 - word_bits_, or the subtraction wraps. With 60
// bits held and a count of 200, 4 bits complete the word, 192 go out as 24 bytes and 4 start the
// next word.
void ByteDecoder::push_long(std::uint8_t bit, std::uint32_t count) {
    const std::uint64_t fill = bit & 1 ? ~std::uint64_t{0} : 0;
    if (staged_ == STAGE) unstage();
    std::uint64_t word = word_ | (fill >> word_bits_);
    // The earliest pixel is the top bit, so the top byte must come first in memory.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(stage_ + staged_, &word, 8);
    staged_ += 8;
    count -= 64 - word_bits_;
    word_ = 0;
    word_bits_ = 0;
    if (count >= 64) {
        // The run bypasses the stage, so the words staged before it must be written first.
        unstage();
        const std::size_t bytes = std::size_t{count / 64} * 8;
        make_room(output_.size() + bytes);
        output_.insert(output_.end(), bytes, static_cast<std::uint8_t>(fill));
        count %= 64;
    }
    if (count > 0) {
        word_ = fill & ~(~std::uint64_t{0} >> count);
        word_bits_ = count;
    }
}

void ByteDecoder::push_bytewise(std::uint8_t bit, std::uint32_t count) {
    if (!bytewise_) {
        // The word's whole bytes were within the limit when they came; its
        // last bits become the partial byte.
        settle();
        partial_ = static_cast<std::uint8_t>(word_ >> 56);
        partial_bits_ = static_cast<std::uint8_t>(word_bits_);
        word_ = 0;
        word_bits_ = 0;
        bytewise_ = true;
    }
    const unsigned fill = bit & 1 ? 0xFFu : 0u;
    // Finish the byte being filled.
    if (partial_bits_ > 0) {
        const unsigned room = 8u - partial_bits_;
        if (count < room) {
            // Selects the bits just after those filled: with 3 held and 2 more, 0x1F & ~0x07 gives
            // 0x18.
            const unsigned mask = (0xFFu >> partial_bits_) & ~(0xFFu >> (partial_bits_ + count));
            partial_ = static_cast<std::uint8_t>(partial_ | (fill & mask));
            partial_bits_ = static_cast<std::uint8_t>(partial_bits_ + count);
            return;
        }
        put_bytes(static_cast<std::uint8_t>(partial_ | (fill >> partial_bits_)), 1);
        partial_ = 0;
        partial_bits_ = 0;
        count -= room;
    }
    // Whole bytes at once, then the rest into a new byte.
    if (count >= 8) put_bytes(static_cast<std::uint8_t>(fill), count / 8);
    count %= 8;
    if (count > 0) {
        // Bits past the run stay zero so that later runs can be OR-ed in; 3 set bits give 0xE0.
        partial_ = static_cast<std::uint8_t>(fill & ~(0xFFu >> count));
        partial_bits_ = static_cast<std::uint8_t>(count);
    }
}

void ByteDecoder::next_line() {
    // Past the row limit rows are still counted, but their pixels are dropped.
    const bool beyond = rows_ >= max_rows_;
    // Sticks at the maximum instead of wrapping to 0. The test above uses the count before this
    // row, so with max_rows_ 2 the third row is the first one dropped.
    if (rows_ < std::numeric_limits<std::uint32_t>::max()) ++rows_;
    if (beyond) {
        stopped_by_rows_ = true;
        return;
    }
    if (stopped_by_bytes_) return;
    if (!bytewise_) {
        // The row's last bits as one more byte, which the limit counts as
        // the byte-wise path does.
        settle();
        if (word_bits_ == 0) return;
        if (output_.size() + 1 > max_bytes_) {
            stopped_by_bytes_ = true;
            return;
        }
        const auto last = static_cast<std::uint8_t>(word_ >> 56);
        append_bytes(&last, 1);
        word_ = 0;
        word_bits_ = 0;
        return;
    }
    if (partial_bits_ > 0) {
        append(partial_, 1);
        partial_ = 0;
        partial_bits_ = 0;
    }
}

DecoderContext settings_from(const DecodeParms& params, const ImageDecodeParams& image) {
    using folivane_support::num::checked_cast;
    DecoderContext c;
    if (params.k) c.k = checked_cast<std::int32_t>(*params.k).value_or(0);
    // The sign of k picks the scheme; a k that does not fit 32 bits has become 0, so
    // one-dimensional Group 3.
    c.encoding = c.k < 0 ? Encoding::Group4 : c.k == 0 ? Encoding::Group3_1D : Encoding::Group3_2D;
    if (params.columns) c.columns = checked_cast<std::uint32_t>(*params.columns).value_or(1728);
    c.rows = image.height;
    if (params.rows) {
        // The larger count wins: 100 rows against an image height of 200 gives 200. A value that
        // does not fit leaves the image height.
        if (const auto rows = checked_cast<std::uint32_t>(*params.rows)) c.rows = std::max(*rows, image.height);
    }
    c.end_of_block = params.end_of_block.value_or(true);
    c.end_of_line = params.end_of_line.value_or(false);
    c.encoded_byte_align = params.encoded_byte_align.value_or(false);
    c.black_is_1 = params.black_is_1.value_or(false);
    return c;
}

Decoded<FilterResult> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image,
                             OutputLimit limit) {
    const Backend backend = g_backend.load();
    if (!backend) return std::unexpected(DecodeStop::invalid());

    DecoderContext context = settings_from(params, image);
    // Rows of no columns hold nothing and end nothing.
    if (context.columns == 0) return std::unexpected(DecodeStop::invalid());
    std::uint64_t max_rows = std::numeric_limits<std::uint64_t>::max();
    if (image.max_pixels) {
        // Rounds down to whole rows: 1000000 pixels at 1728 columns allow 578. The zero-column
        // check above must come first.
        const std::uint32_t allowed = *image.max_pixels / context.columns;
        // Not even one row fits; a row count of 0 would also mean "no limit"
        // to the decoder.
        if (allowed == 0) {
            folivane_support::log::warn(TARGET, "CCITT rows of {} columns are over the pixel limit {}", context.columns,
                                        *image.max_pixels);
            return std::unexpected(DecodeStop::invalid());
        }
        if (context.rows > allowed) {
            folivane_support::log::warn(TARGET,
                                        "CCITT asks for {} rows of {} columns, over the pixel limit {}; decoding at "
                                        "most {}",
                                        context.rows, context.columns, *image.max_pixels, allowed);
            context.rows = allowed;
        }
        // With no row count the decoder runs to the end of the data; the sink
        // keeps no pixels beyond the limit (the image then fails below).
        max_rows = allowed;
    }

    // The sink never holds more than the output allows: a fax row of one bit
    // per thousands of pixels expands without bound otherwise.
    ByteDecoder sink(max_rows, limit.effective() + 1);
    const auto outcome = backend(data, sink, context);
    // Checked before the outcome, so hitting the byte limit is reported as such even if the
    // backend also failed.
    if (sink.stopped_by_bytes()) {
        if (limit.caller_set())
            return std::unexpected(DecodeStop::over_limit(sink.bytes().size() + 1, *limit.max_bytes));
        return std::unexpected(DecodeStop::invalid());
    }
    if (!outcome) {
        // A failure after at least one row keeps the rows decoded so far.
        if (sink.rows() == 0) return std::unexpected(DecodeStop::invalid());
        leniency::emit(leniency::CCITT_PARTIAL_DECODE);
    }
    // This count includes rows whose pixels were dropped, so 600 rows of 1728 columns still fail a
    // limit of 1000000 pixels.
    const std::uint64_t rows = sink.rows();
    if (image.max_pixels && rows * context.columns > *image.max_pixels) {
        folivane_support::log::warn(TARGET, "CCITT decoded {} rows of {} columns = {} pixels, over the limit {}", rows,
                                    context.columns, rows * context.columns, *image.max_pixels);
        return std::unexpected(DecodeStop::invalid());
    }
    FilterResult result;
    result.data = sink.take_bytes();
    // The sink may hold one byte more than the limit, so output of exactly that size is caught
    // here.
    if (limit.caller_set() && result.data.size() > *limit.max_bytes)
        return std::unexpected(DecodeStop::over_limit(result.data.size(), *limit.max_bytes));
    // The height is the number of rows decoded, which may differ from the one the image declares.
    result.image_data = DecodedImageInfo{std::nullopt, context.columns, sink.rows(), ImageColorSpace::gray(), 1};
    return result;
}

}  // namespace pdf_syntax::filter::ccitt
