// The fax, JBIG2 and JPEG 2000 steps of the chain and their pixel sinks.
//
// The decoders themselves belong to the image-codec libraries, above this
// one. The fax step reaches its decoder through the read-side filter's hook
// (installed by the program); the other steps, until their decoders exist,
// check their parameters and then fail with their usual error.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "filters/decoders.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/filter/ccitt.hpp"
#include "pdf_syntax/filter/jbig2.hpp"
#include "pdf_syntax/filter/jpx.hpp"

namespace folivane_objkit {

namespace filters {

// Writes as much of the run as fits and sets overflowed_ when some of it had to be dropped. With a
// capacity of 10 and 8 bytes already held, a count of 5 writes 2 and sets the flag. Nothing here
// clears the flag again, so one check after the decode is enough.
void ByteDecoder::append(std::uint8_t byte, std::size_t count) {
    // The comparison keeps the unsigned subtraction from wrapping to a huge room if output ever
    // holds more than the capacity.
    const std::size_t room = capacity_ > output.size() ? capacity_ - output.size() : 0;
    if (count > room) {
        overflowed_ = true;
        count = room;
    }
    output.insert(output.end(), count, byte);
}

// Pixels are packed with the first one in the highest bit, in three steps: fill the pending byte,
// write whole bytes as one run, keep the rest pending. With 3 bits pending, a count of 20 spends 5
// to finish the byte, writes 1 full byte and leaves 7 bits pending. Fewer than 8 bits are pending
// on return, which the shift in end_row relies on.
void ByteDecoder::push_pixels(std::uint8_t color, std::uint32_t count) {
    const std::uint8_t bit = color ? 1 : 0;
    std::uint32_t left = count;
    // Complete the pending byte first.
    if (bit_count_ > 0) {
        while (left > 0 && bit_count_ < 8) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | bit);
            ++bit_count_;
            --left;
        }
        if (bit_count_ == 8) {
            append(current_, 1);
            current_ = 0;
            bit_count_ = 0;
        }
    }
    // Pixels are left here only if no partial byte is pending, so the run starts on a byte
    // boundary. When none are left this appends 0 bytes, which does not set the overflow flag even
    // on a full buffer.
    append(bit ? 0xFF : 0x00, left / 8);
    for (std::uint32_t i = 0; i < left % 8; ++i) {
        current_ = static_cast<std::uint8_t>((current_ << 1) | bit);
        ++bit_count_;
    }
}

// Pads a partial last byte with zero bits on the right: pending bits 101 become 0xA0. A row that
// ended on a byte boundary adds nothing, so a second call in a row has no effect.
void ByteDecoder::end_row() {
    if (bit_count_ == 0) return;
    append(static_cast<std::uint8_t>(current_ << (8 - bit_count_)), 1);
    current_ = 0;
    bit_count_ = 0;
}

std::expected<InvertDecoder, Error> InvertDecoder::create(std::uint32_t width, std::uint32_t height,
                                                          std::size_t limit) {
    // Rows are padded to whole bytes, and the sum is done in 64 bits so that a width near the
    // 32-bit maximum does not wrap. Width 10 and height 3 give 2 * 3 = 6 bytes. The buffer is
    // allocated only after this size has passed the limit.
    const std::uint64_t row = (std::uint64_t{width} + 7) / 8;
    auto size = folivane_support::num::checked_mul<std::uint64_t>(row, height);
    if (!size || *size > limit) return std::unexpected(object::detail::limit_exceeded(limit));
    return InvertDecoder(std::vector<std::uint8_t>(static_cast<std::size_t>(*size), 0));
}

// The position moves on even when the byte is dropped, so data past the end of the buffer never
// overwrites what was stored before.
void InvertDecoder::store(std::uint8_t byte) {
    if (position_ < buffer_.size()) buffer_[position_] = byte;
    ++position_;
}

// The polarity is inverted here: black goes in as 0 and white as 1.
void InvertDecoder::push_pixel(bool black) {
    current_ = static_cast<std::uint8_t>((current_ << 1) | (black ? 0 : 1));
    if (++bit_count_ == 8) {
        store(current_);
        current_ = 0;
        bit_count_ = 0;
    }
}

// Whole bytes can be filled directly only on a byte boundary. With bits pending, the run goes
// through push_pixel so that each pixel lands after those already collected.
void InvertDecoder::push_pixel_bytes(bool black, std::size_t bytes) {
    if (bit_count_ != 0) {
        for (std::size_t i = 0; i < bytes * 8; ++i) push_pixel(black);
        return;
    }
    const std::uint8_t value = black ? 0x00 : 0xFF;
    if (position_ < buffer_.size()) {
        const std::size_t n = std::min(bytes, buffer_.size() - position_);
        std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), n, value);
    }
    // Saturates because a wrapped position would point back into the buffer and later bytes would
    // overwrite finished rows.
    position_ = folivane_support::num::saturating_add(position_, bytes);
}

// Moves the pending bits to the top of the byte and fills up with zeros, so the next row starts on
// a byte boundary. Two white pixels left over are stored as 0xC0.
void InvertDecoder::next_line() {
    if (bit_count_ == 0) return;
    store(static_cast<std::uint8_t>(current_ << (8 - bit_count_)));
    current_ = 0;
    bit_count_ = 0;
}

}  // namespace filters

namespace object {

namespace detail {

namespace {

// The filter's sink behind the decoder hook's interface.
struct SinkAdapter final : pdf_syntax::filter::ccitt::Decoder {
    explicit SinkAdapter(filters::ByteDecoder& s) : sink(s) {}
    void push_pixels(std::uint8_t bit, std::uint32_t count) override { sink.push_pixels(bit, count); }
    void next_line() override { sink.end_row(); }
    // Turns true once append has had to drop bytes, not when the buffer is merely full.
    bool is_full() const override { return sink.overflowed(); }
    filters::ByteDecoder& sink;
};

// A missing dictionary, a missing key and a value that is not a Boolean all give the fallback. The
// third argument tells this overload from the one declared in the header.
bool bool_param(const Dictionary* params, std::string_view key, bool fallback) {
    if (!params) return fallback;
    const Object* value = params->find(key);
    if (!value) return fallback;
    const bool* b = value->if_bool();
    return b ? *b : fallback;
}

}  // namespace

std::expected<Bytes, Error> decode_ccitt_fax(std::span<const std::uint8_t> input, const Dictionary* params,
                                             std::size_t limit) {
    const std::int64_t* columns_param = int_param(params, "Columns");
    const std::int64_t* rows_param = int_param(params, "Rows");
    const std::int64_t columns = columns_param ? *columns_param : 1728;
    const std::int64_t rows = rows_param ? *rows_param : 0;
    // Sizes outside the 32-bit range (or negative) are refused instead of
    // being cut to their low bits.
    if (columns <= 0 || columns > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            error::InvalidStream{fmt::format("CCITTFaxDecode /Columns {} is out of range", columns)});
    }
    if (rows < 0 || rows > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(error::InvalidStream{fmt::format("CCITTFaxDecode /Rows {} is out of range", rows)});
    }
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(columns) + 7) / 8;
    // With a stated height the size is checked before any decoding: 1728 columns make 216 bytes a
    // row, so 100 rows need 21600. Zero rows means the height is not known, and only the sink's
    // capacity bounds the output.
    if (rows > 0) {
        auto total = folivane_support::num::checked_mul<std::uint64_t>(row_bytes, static_cast<std::uint64_t>(rows));
        if (!total || *total > limit) return std::unexpected(limit_exceeded(limit));
    }
    filters::ByteDecoder sink(cap_for(limit));
    // The fax decoder sits above this library and reaches it through the
    // read-side filter's hook; without one installed nothing is produced.
    namespace hook = pdf_syntax::filter::ccitt;
    const hook::Backend backend = hook::backend();
    // Starts as a failure so that, with no backend installed, the empty output below leads to the
    // usual error.
    std::expected<void, hook::DecodeError> outcome = std::unexpected(hook::DecodeError::InvalidCode);
    if (backend) {
        const std::int64_t* k = int_param(params, "K");
        hook::DecoderContext settings;
        settings.k = static_cast<std::int32_t>(k ? *k : 0);
        // The sign of K picks the scheme: -1 gives Group4, 0 gives Group3_1D and 4 gives
        // Group3_2D.
        settings.encoding = settings.k < 0    ? hook::Encoding::Group4
                            : settings.k == 0 ? hook::Encoding::Group3_1D
                                              : hook::Encoding::Group3_2D;
        settings.columns = static_cast<std::uint32_t>(columns);
        settings.rows = static_cast<std::uint32_t>(rows);
        settings.end_of_block = bool_param(params, "EndOfBlock", true);
        settings.end_of_line = bool_param(params, "EndOfLine", false);
        settings.encoded_byte_align = bool_param(params, "EncodedByteAlign", false);
        settings.black_is_1 = bool_param(params, "BlackIs1", false);
        SinkAdapter adapter{sink};
        outcome = backend(input, adapter, settings);
    }
    // Overflow is tested before the outcome, so it is reported as the limit whatever the backend
    // returned.
    if (sink.overflowed()) return std::unexpected(limit_exceeded(limit));
    // A failed decode that still produced bytes returns them; the error is kept for a failure with
    // no output at all.
    if (!outcome && sink.output.empty()) return std::unexpected(error::Unimplemented{"CCITTFaxDecode failed"});
    return std::move(sink.output);
}

std::expected<Bytes, Error> decode_jbig2(std::span<const std::uint8_t> input, const Dictionary* params,
                                         std::size_t limit) {
    // The JBIG2 decoder sits above this library and reaches it through the
    // read-side filter's hook.
    namespace hook = pdf_syntax::filter::jbig2;
    const hook::Backend backend = hook::backend();
    if (!backend) return std::unexpected(error::Unimplemented{"JBIG2Decode failed"});
    // Lives at function scope because the backend gets a pointer to it and the image is decoded
    // further down. An entry that is not a direct stream counts as no globals.
    std::optional<hook::Globals> globals;
    if (params)
        if (const Object* g = params->find("JBIG2Globals"))
            if (const Stream* s = g->if_stream()) globals.emplace(pdf_syntax::filter::ByteView(s->content));
    const auto image = backend(input, globals ? &*globals : nullptr);
    if (!image) return std::unexpected(error::Unimplemented{"JBIG2Decode failed"});
    // The page size is known before decoding: the limit is checked first.
    auto sink = filters::InvertDecoder::create(image->width(), image->height(), limit);
    if (!sink) return std::unexpected(sink.error());
    const auto page = image->decode_segments();
    // The loop below reads words by stride and height, so both must fit what the page holds. A
    // width of 100 needs a stride of at least 4 words, since 3 cover only 96 pixels. The products
    // are formed in 64 bits so that they cannot wrap and pass the test.
    if (!page || std::uint64_t{page->stride_words} * page->height > page->words.size() ||
        std::uint64_t{page->stride_words} * 32 < page->width)
        return std::unexpected(error::Unimplemented{"JBIG2Decode failed"});
    const std::uint32_t row_bytes = (page->width + 7) / 8;
    for (std::uint32_t y = 0; y < page->height; ++y) {
        const std::uint32_t* words = page->words.data() + std::size_t{y} * page->stride_words;
        std::uint32_t left = page->width;
        for (std::uint32_t b = 0; b < row_bytes; ++b) {
            // The leftmost pixels sit in the high byte of each word: byte 5 of a row is words[1]
            // shifted right by 16.
            const auto byte = static_cast<std::uint8_t>(words[b / 4] >> (24 - 8 * (b % 4)));
            // A uniform byte is passed on whole only if 8 pixels of the row remain; otherwise its
            // padding bits would be counted as pixels.
            if ((byte == 0x00 || byte == 0xFF) && left >= 8) {
                sink->push_pixel_bytes(byte == 0xFF, 1);
                left -= 8;
                continue;
            }
            const std::uint32_t n = left < 8 ? left : 8;
            // A set bit is black in the page, and the sink does the inversion.
            for (std::uint32_t i = 0; i < n; ++i) sink->push_pixel((byte >> (7 - i)) & 1);
            left -= n;
        }
        sink->next_line();
    }
    return sink->take();
}

std::expected<Bytes, Error> decode_jpx(std::span<const std::uint8_t> input, bool own_space) {
    static constexpr std::uint8_t JP2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    static constexpr std::uint8_t J2C[] = {0xFF, 0x4F, 0xFF, 0x51};
    // The length is tested first so that memcmp does not read past a short input.
    const bool jp2 = input.size() >= 8 && std::memcmp(input.data(), JP2, 8) == 0;
    const bool j2c = !jp2 && input.size() >= 4 && std::memcmp(input.data(), J2C, 4) == 0;
    // One error serves an unknown signature, an absent backend and both decoding steps, so the
    // caller cannot tell them apart.
    const auto failed = std::unexpected(error::Unimplemented{"JPXDecode failed"});
    // The decoder lives above this library; it is reached through the
    // read-side filter's hook, which the program installs.
    const auto backend = pdf_syntax::filter::jpx::backend();
    if ((!jp2 && !j2c) || !backend) return failed;
    namespace jpx = pdf_syntax::filter::jpx;
    jpx::DecodeSettings settings;
    settings.convert_colors = !own_space;
    auto image = backend(jp2 ? jpx::Format::Jp2 : jpx::Format::Codestream, input, settings);
    if (!image) return failed;
    auto samples = image->decode_u8();
    if (!samples) return failed;
    return Bytes(samples->begin(), samples->end());
}

}  // namespace detail

std::expected<Bytes, Error> Stream::decode_ccitt_fax(std::span<const std::uint8_t> input, const Dictionary* params) {
    return detail::decode_ccitt_fax(input, params, DEFAULT_DECODE_LIMIT);
}

// Passes no parameters, so data that depends on shared globals is decoded without them.
std::expected<Bytes, Error> Stream::decode_jbig2(std::span<const std::uint8_t> input) {
    return detail::decode_jbig2(input, nullptr, DEFAULT_DECODE_LIMIT);
}

}  // namespace object

}  // namespace folivane_objkit
