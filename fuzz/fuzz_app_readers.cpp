#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "folivane_lib/ocr_component.hpp"
#include "pdf_ocr/tesseract_cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        // Every word has text and a box of at least one pixel.
        for (const auto& w : pdf_ocr::tesseract_cli::parse_tsv(text)) {
            if (w.text.empty() || w.right <= w.left || w.bottom <= w.top) std::abort();
            if (!(w.confidence >= 0 && w.confidence <= 1)) std::abort();
        }
    } else {
        auto manifest = folivane_lib::ocr_component::Manifest::parse(text);
        if (!manifest && !manifest.error().starts_with("OCR component manifest: ")) std::abort();
    }
    return 0;
}
