/*
 * Averages word confidences and supplies the default two-step recognition, where the prepared
 * bytes are plain RGBA pixels; an engine whose prepare yields another format must override
 * recognize_prepared too.
 */
#include "pdf_ocr/engine.hpp"

namespace pdf_ocr::engine {

float mean_confidence(std::span<const OcrWord> words) {
    // Without this return an empty page would divide 0 by 0 and give NaN.
    if (words.empty()) return 0;
    float sum = 0;
    for (const OcrWord& w : words) sum += w.confidence;
    return sum / static_cast<float>(words.size());
}

std::expected<PreparedPage, std::string> OcrEngine::prepare(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                            std::uint32_t height) const {
    return PreparedPage{{rgba.begin(), rgba.end()}, width, height};
}

std::expected<OcrPageResult, std::string> OcrEngine::recognize_prepared(const PreparedPage& page,
                                                                        std::uint32_t dpi) const {
    return recognize(page.bytes, page.width, page.height, dpi);
}

}  // namespace pdf_ocr::engine
