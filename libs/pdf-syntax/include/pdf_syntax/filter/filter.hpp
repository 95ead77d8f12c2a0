// The standard PDF stream filters and the dispatch that runs one of them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter {

class Filter {
public:
    enum class Kind : std::uint8_t {
        AsciiHexDecode,
        Ascii85Decode,
        LzwDecode,
        FlateDecode,
        RunLengthDecode,
        CcittFaxDecode,
        Jbig2Decode,
        DctDecode,
        JpxDecode,
        Crypt,
    };

    constexpr explicit Filter(Kind kind) : kind_(kind) {}

    // The filter a name (its decoded bytes) stands for: a full name such as
    // "FlateDecode" or its abbreviation ("Fl"), compared exactly. Any other
    // name gives none after the warning "unknown filter: {}".
    static std::optional<Filter> from_name(std::span<const std::uint8_t> name);
    static std::optional<Filter> from_name(std::string_view name);

    constexpr Kind kind() const { return kind_; }
    // The full PDF name ("ASCIIHexDecode").
    std::string_view name() const;
    // The short name used in log texts ("ascii_hex").
    std::string_view short_name() const;
    // CCITTFaxDecode, JBIG2Decode, DCTDecode and JPXDecode.
    bool is_image_filter() const;

    // Runs this filter over `data`. A decoder that cannot decode its data makes
    // the warning "failed to apply filter {}" (not for JBIG2Decode) and a
    // failure of the image kind (image filters) or the stream kind (the others,
    // and Crypt, which is never decoded). When the output passes
    // `limit.max_bytes` the decoder stops and the result is
    // `DecodeFailure::StreamTooLarge`; it logs nothing, so the chain reports it
    // as it reports an over-long final result. A chain gives every filter the
    // stream's decoded-size limit: the filters of a chain expand their data,
    // so an intermediate result over the limit leads to a final one over it.
    std::expected<FilterResult, DecodeFailure> apply(ByteView data, const DecodeParms& params,
                                                     const ImageDecodeParams& image, OutputLimit limit = {}) const;

    friend constexpr bool operator==(Filter, Filter) = default;

private:
    Kind kind_;
};

}  // namespace pdf_syntax::filter
