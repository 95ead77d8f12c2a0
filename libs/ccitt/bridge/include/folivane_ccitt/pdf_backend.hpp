// The fax decoder behind the PDF filters' CCITTFaxDecode hook. The filters
// sit below the codec libraries and only know the hook; this puts the
// decoder into it.
#pragma once

#include <expected>

#include "pdf_syntax/filter/ccitt.hpp"

namespace folivane_ccitt {

// Decodes with the filter's settings into the filter's sink: K's sign picks
// the mode, the other settings carry over as they are.
std::expected<void, pdf_syntax::filter::ccitt::DecodeError> decode_for_pdf(
    pdf_syntax::filter::ByteView data, pdf_syntax::filter::ccitt::Decoder& sink,
    const pdf_syntax::filter::ccitt::DecoderContext& settings);

// Installs `decode_for_pdf` as the filters' CCITT decoder.
void install_pdf_backend();

}  // namespace folivane_ccitt
