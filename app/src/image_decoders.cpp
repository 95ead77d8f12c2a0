#include "folivane_lib/image_decoders.hpp"

#include <mutex>

#include "folivane_ccitt/pdf_backend.hpp"
#include "folivane_jbig2/pdf_backend.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "pdf_annot/generated_appearance.hpp"

namespace folivane_lib {

void install_image_decoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        folivane_ccitt::install_pdf_backend();
        folivane_jbig2::install_pdf_backend();
        folivane_jpeg2000::install_pdf_backend();
    });
}

void install_annotation_appearances() { pdf_annot::generated_appearance::install(); }

}  // namespace folivane_lib
