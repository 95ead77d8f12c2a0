#include "pdf_ocr/engine.hpp"

namespace pdf_ocr::engine {

float mean_confidence(std::span<const OcrWord> words) {
    if (words.empty()) return 0;
    float sum = 0;
    for (const OcrWord& w : words) sum += w.confidence;
    return sum / static_cast<float>(words.size());
}

}  // namespace pdf_ocr::engine
