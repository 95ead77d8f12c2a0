/*
 * Turns filter names from a PDF stream into a Filter and runs the decoder that belongs to it. A
 * name is looked up in one table whose row number becomes the filter's kind, and the same row
 * later gives back its names. Filter::apply passes the data to that kind's decoder, brings bare
 * bytes into the common result form and turns the decoder's stop reason into the failure the
 * caller sees. A limit set by the caller is handed down to the decoders and tested once more on
 * the finished data.
 */
#include "pdf_syntax/filter/filter.hpp"

#include <array>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/ascii_85.hpp"
#include "pdf_syntax/filter/ascii_hex.hpp"
#include "pdf_syntax/filter/ccitt.hpp"
#include "pdf_syntax/filter/dct.hpp"
#include "pdf_syntax/filter/jbig2.hpp"
#include "pdf_syntax/filter/jpx.hpp"
#include "pdf_syntax/filter/lzw_flate/flate.hpp"
#include "pdf_syntax/filter/lzw_flate/lzw.hpp"
#include "pdf_syntax/filter/run_length.hpp"

namespace pdf_syntax::filter {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter";

struct Names {
    std::string_view full;
    std::string_view abbreviation;  // empty: none
    std::string_view short_name;
};

// The rows must stand in the order of the Kind enumerators: from_name casts a row number to a
// Kind, and name() and short_name() index by it. A row moved without the same change to the enum
// would pair a name with another decoder.
constexpr std::array<Names, 10> NAMES = {{
    {"ASCIIHexDecode", "AHx", "ascii_hex"},
    {"ASCII85Decode", "A85", "ascii_85"},
    {"LZWDecode", "LZW", "lzw"},
    {"FlateDecode", "Fl", "flate"},
    {"RunLengthDecode", "RL", "run-length"},
    {"CCITTFaxDecode", "CCF", "ccit_fax"},
    {"JBIG2Decode", "", "jbig2"},
    {"DCTDecode", "DCT", "dct"},
    {"JPXDecode", "", "jpx"},
    {"Crypt", "", "crypt"},
}};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF).
bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len;
        // Smallest code point that needs this many bytes. A result below it is an overlong form:
        // C0 AF decodes to 0x2F, which is under 0x80 and is refused.
        std::uint32_t min;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused before its continuation bytes are
        // read. The subtraction cannot wrap, since i < n here.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

FilterResult bytes_only(std::vector<std::uint8_t> data) { return FilterResult{std::move(data), std::nullopt}; }

}  // namespace

std::optional<Filter> Filter::from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        // Without the emptiness test an empty name would match the first row that has no
        // abbreviation.
        if (name == NAMES[i].full || (!NAMES[i].abbreviation.empty() && name == NAMES[i].abbreviation))
            return Filter(static_cast<Kind>(i));
    }
    folivane_support::log::warn(TARGET, "unknown filter: {}", is_utf8(name) ? name : "{non-ascii key}");
    return std::nullopt;
}

std::optional<Filter> Filter::from_name(std::span<const std::uint8_t> name) {
    return from_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

std::string_view Filter::name() const { return NAMES[static_cast<std::size_t>(kind_)].full; }
std::string_view Filter::short_name() const { return NAMES[static_cast<std::size_t>(kind_)].short_name; }

bool Filter::is_image_filter() const {
    return kind_ == Kind::CcittFaxDecode || kind_ == Kind::Jbig2Decode || kind_ == Kind::DctDecode ||
           kind_ == Kind::JpxDecode;
}

std::expected<FilterResult, DecodeFailure> Filter::apply(ByteView data, const DecodeParms& params,
                                                         const ImageDecodeParams& image, OutputLimit limit) const {
    // Starts out as a failure, so a kind whose case assigns nothing ends in the error path below.
    Decoded<FilterResult> result = std::unexpected(DecodeStop::invalid());
    auto wrap = [](Decoded<std::vector<std::uint8_t>> d) -> Decoded<FilterResult> {
        if (!d) return std::unexpected(d.error());
        return bytes_only(std::move(*d));
    };
    switch (kind_) {
        case Kind::AsciiHexDecode:
            result = wrap(ascii_hex::decode(data, limit));
            break;
        case Kind::Ascii85Decode:
            result = wrap(ascii_85::decode(data, limit));
            break;
        case Kind::LzwDecode:
            result = wrap(lzw_flate::lzw::decode(data, params, limit));
            break;
        case Kind::FlateDecode: {
            // Derived from the predictor and image parameters, and 0 when they do not determine a
            // size.
            const std::uint64_t expected = lzw_flate::image_data_size(lzw_flate::LzwFlateParams::from(params), image);
            result = wrap(lzw_flate::flate::decode(data, params, limit, expected));
            break;
        }
        case Kind::RunLengthDecode:
            result = wrap(run_length::decode(data, limit));
            break;
        case Kind::CcittFaxDecode:
            result = ccitt::decode(data, params, image, limit);
            break;
        case Kind::Jbig2Decode:
            result = wrap(jbig2::decode(data, params, image, limit));
            break;
        case Kind::DctDecode:
            result = dct::decode(data, params, image, limit);
            break;
        case Kind::JpxDecode:
            result = jpx::decode(data, image, limit);
            break;
        case Kind::Crypt:
            break;  // recognised, never decoded
    }
    // Holds for every decoder, including one that did not stop at the limit by itself. A result of
    // exactly the limit passes.
    if (result && limit.caller_set() && result->data.size() > *limit.max_bytes)
        result = std::unexpected(DecodeStop::over_limit(result->data.size(), *limit.max_bytes));
    if (result) return std::move(*result);
    // Only this failure keeps its numbers and is returned without a warning; the others are
    // reduced to one of two general failures, by whether the filter yields an image.
    if (result.error().is_over_limit())
        return std::unexpected(DecodeFailure::stream_too_large(result.error().size, result.error().limit));
    if (kind_ != Kind::Jbig2Decode) folivane_support::log::warn(TARGET, "failed to apply filter {}", short_name());
    return std::unexpected(is_image_filter() ? DecodeFailure::image_filter() : DecodeFailure::stream_filter());
}

}  // namespace pdf_syntax::filter
