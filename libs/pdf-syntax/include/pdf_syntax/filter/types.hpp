// The data that stream decoding passes around: a filter's decode parameters,
// what the caller knows about an image, what a decoder hands back, and why a
// filter chain failed.
//
// These types know nothing about dictionaries or streams, so the decoders can
// run on plain bytes; the stream layer fills `DecodeParms` from a filter's
// parameter dictionary and reuses the result and failure types as they are.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pdf_syntax::filter {

using ByteView = std::span<const std::uint8_t>;

namespace jbig2 {
class Globals;
}  // namespace jbig2

// One filter's decode parameters, as the dictionary gives them. Each field is
// none when the key is missing or its value is not of the key's type (an
// integer for the numbers, a boolean for the flags); a number that does not fit
// the range a filter wants is treated by that filter as missing. The defaults
// differ per filter (Columns is 1 for LZW and Flate but 1728 for CCITT fax),
// so they are applied where the values are read: `LzwFlateParams::from`,
// `ccitt::settings_from` and the DCT decoder.
struct DecodeParms {
    // LZWDecode and FlateDecode.
    std::optional<std::int64_t> predictor;
    std::optional<std::int64_t> colors;
    std::optional<std::int64_t> bits_per_component;
    std::optional<std::int64_t> columns;  // also CCITTFaxDecode
    std::optional<std::int64_t> early_change;
    // CCITTFaxDecode.
    std::optional<std::int64_t> k;
    std::optional<std::int64_t> rows;
    std::optional<bool> end_of_line;
    std::optional<bool> encoded_byte_align;
    std::optional<bool> end_of_block;
    std::optional<bool> black_is_1;
    std::optional<std::int64_t> damaged_rows_before_error;  // read by nobody; kept for completeness
    // DCTDecode.
    std::optional<std::int64_t> color_transform;
    // JBIG2Decode: the decoded bytes of the JBIG2Globals stream, when there is
    // one and it could be decoded, shared by every image of the document that
    // names that stream.
    std::shared_ptr<const jbig2::Globals> jbig2_globals;
};

// What the caller knows about the image a stream holds. All zero and none is
// the default for streams that are not images.
struct ImageDecodeParams {
    // The size in device pixels at which the image will be drawn, if known.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> target_dimension;
    // The largest width times height an image may have; none is unlimited.
    std::optional<std::uint32_t> max_pixels;
    // The image dictionary's Width and Height; 0 when unknown.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint8_t> bits_per_component;
    // The number of colour components of the image's colour space.
    std::optional<std::uint8_t> num_components;
};

// The colour kind of decoded image samples.
struct ImageColorSpace {
    enum class Kind : std::uint8_t { Gray, Rgb, RgbFromYcbcr, Cmyk, Other };
    Kind kind = Kind::Gray;
    // The number of components of `Other`; 0 for every other kind.
    std::uint8_t components = 0;

    static constexpr ImageColorSpace gray() { return {Kind::Gray, 0}; }
    static constexpr ImageColorSpace rgb() { return {Kind::Rgb, 0}; }
    static constexpr ImageColorSpace rgb_from_ycbcr() { return {Kind::RgbFromYcbcr, 0}; }
    static constexpr ImageColorSpace cmyk() { return {Kind::Cmyk, 0}; }
    static constexpr ImageColorSpace other(std::uint8_t n) { return {Kind::Other, n}; }

    // Samples per pixel of this kind.
    constexpr std::uint32_t num_components() const {
        switch (kind) {
            case Kind::Gray:
                return 1;
            case Kind::Rgb:
            case Kind::RgbFromYcbcr:
                return 3;
            case Kind::Cmyk:
                return 4;
            case Kind::Other:
                return components;
        }
        return 0;
    }

    friend bool operator==(const ImageColorSpace&, const ImageColorSpace&) = default;
};

// What an image filter (CCITTFaxDecode, DCTDecode, JPXDecode) reports about the
// samples it returns: pixel-interleaved, row after row from the top; at 8 bits
// without padding, at other depths each row starts on a byte boundary.
struct DecodedImageInfo {
    // A separate alpha plane (JPXDecode only): one sample per pixel at
    // `bits_per_component` bits, rows padded to whole bytes.
    std::optional<std::vector<std::uint8_t>> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<ImageColorSpace> color;
    std::uint8_t bits_per_component = 8;

    friend bool operator==(const DecodedImageInfo&, const DecodedImageInfo&) = default;
};
using ImageData = DecodedImageInfo;

// The result of one filter, and of a whole chain.
struct FilterResult {
    std::vector<std::uint8_t> data;
    // Set only by the image filters; a later filter of the chain clears it.
    std::optional<DecodedImageInfo> image_data;
};

// Why a filter chain failed.
struct DecodeFailure {
    enum class Kind : std::uint8_t {
        ImageFilter,     // an image filter failed, or the image is over the pixel limit
        StreamFilter,    // a text, LZW or Flate filter failed, or a Crypt filter was met
        StreamTooLarge,  // the decoded data are longer than the stream's limit
    };
    Kind kind = Kind::StreamFilter;
    // StreamTooLarge: the decoded length (when a decoder stopped early, the
    // length it had reached, or the length it would have needed) and the limit.
    std::uint64_t size = 0;
    std::uint64_t limit = 0;

    static constexpr DecodeFailure image_filter() { return {Kind::ImageFilter, 0, 0}; }
    static constexpr DecodeFailure stream_filter() { return {Kind::StreamFilter, 0, 0}; }
    static constexpr DecodeFailure stream_too_large(std::uint64_t size, std::uint64_t limit) {
        return {Kind::StreamTooLarge, size, limit};
    }

    friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// Why one decoder gave no output: the data could not be decoded, or the output
// passed the caller's cap (then `size` is the length reached, or the length the
// decoder would have needed, and `limit` the cap).
struct DecodeStop {
    enum class Kind : std::uint8_t { Invalid, OverLimit };
    Kind kind = Kind::Invalid;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;

    static constexpr DecodeStop invalid() { return {Kind::Invalid, 0, 0}; }
    static constexpr DecodeStop over_limit(std::uint64_t size, std::uint64_t limit) {
        return {Kind::OverLimit, size, limit};
    }
    bool is_over_limit() const { return kind == Kind::OverLimit; }

    friend bool operator==(const DecodeStop&, const DecodeStop&) = default;
};

template <class T>
using Decoded = std::expected<T, DecodeStop>;

// The cap on one decoder's output. `max_bytes` is the caller's (the stream's
// decoded-size limit); a decoder stops as soon as its output passes it and
// reports `DecodeStop::OverLimit`. Without a caller cap, `OUTPUT_CEILING`
// bounds what any one decoder builds.
inline constexpr std::uint64_t OUTPUT_CEILING = std::uint64_t{512} << 20;

struct OutputLimit {
    std::optional<std::uint64_t> max_bytes;

    // The most bytes a decoder may hold before it has certainly passed the cap.
    std::uint64_t effective() const { return max_bytes ? *max_bytes : OUTPUT_CEILING; }
    bool caller_set() const { return max_bytes.has_value(); }
};

}  // namespace pdf_syntax::filter
