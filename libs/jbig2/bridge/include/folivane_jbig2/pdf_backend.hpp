// The JBIG2 decoder behind the PDF filters' JBIG2Decode hook. The filters
// sit below the codec libraries and only know the hook.
#pragma once

#include <memory>
#include <optional>

#include "pdf_syntax/filter/jbig2.hpp"

namespace folivane_jbig2 {

// Builds an image of the embedded stream and its globals for the filters;
// nullptr when the segments cannot be read or the page is empty. Globals of
// dictionaries and tables are decoded once and kept with `globals` for the
// images that follow.
std::unique_ptr<pdf_syntax::filter::jbig2::Image> image_for_pdf(pdf_syntax::filter::ByteView embedded,
                                                                const pdf_syntax::filter::jbig2::Globals* globals);

// Installs `image_for_pdf` as the filters' JBIG2 decoder.
void install_pdf_backend();

}  // namespace folivane_jbig2
