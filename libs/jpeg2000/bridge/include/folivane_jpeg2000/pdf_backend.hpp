// The JPEG 2000 decoder behind the PDF filters' JPXDecode hook. The filters
// sit below the codec libraries and only know the hook; this puts the
// decoder into it.
#pragma once

#include <memory>

#include "pdf_syntax/filter/jpx.hpp"

namespace folivane_jpeg2000 {

// Parses a JP2 file or raw codestream with the filter's settings: the
// target size, palette resolution as asked, strict mode off. Nullptr when
// the data does not parse. With the settings' device colours, CIELab and
// ROMM-RGB images and those with a profile of a non-RGB-like data space
// (Lab, XYZ, Luv, YCbr, Yxy, HSV, HLS) decode converted to sRGB through
// their profile (lcms2) and report `Rgb`.
std::unique_ptr<pdf_syntax::filter::jpx::Image> parse_for_pdf(pdf_syntax::filter::jpx::Format format,
                                                              pdf_syntax::filter::ByteView data,
                                                              const pdf_syntax::filter::jpx::DecodeSettings& settings);

// Installs `parse_for_pdf` as the filters' JPEG 2000 decoder.
void install_pdf_backend();

}  // namespace folivane_jpeg2000
