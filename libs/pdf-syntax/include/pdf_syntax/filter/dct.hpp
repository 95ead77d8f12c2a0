// DCTDecode: baseline and progressive JPEG, with the PDF rules for
// ColorTransform, Adobe CMYK and YCCK.
#pragma once

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::dct {

// The largest image this decoder may be asked to decode, in each dimension.
inline constexpr std::uint32_t MAX_DIMENSION = 65535;

// Decodes 8-bit JPEG data to 8-bit samples. Reads ColorTransform from
// `params` and the declared size, the colour component count and the pixel
// limit from `image`. A frame larger (in area) than a declared size is decoded
// at the declared size. The buffer is checked against the pixel limit and the
// output limit before anything is allocated.
Decoded<FilterResult> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image,
                             OutputLimit limit = {});

// While one lives, `decode` on this thread may split a large baseline JPEG
// whose restart markers fall on rows of blocks into bands of rows decoded
// side by side on up to `threads` threads (0 and 1: none besides the calling
// one). The samples are those of the decode in one piece: data that gives
// the JPEG library anything to warn about is decoded in one piece again.
class DecodeThreads {
public:
    explicit DecodeThreads(std::uint16_t threads);
    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

private:
    std::uint16_t previous_;
};

}  // namespace pdf_syntax::filter::dct
