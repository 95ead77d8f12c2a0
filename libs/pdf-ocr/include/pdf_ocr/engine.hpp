// What a recognition engine answers for one page image, and the interface
// through which the text-layer run asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pdf_ocr::engine {

// One recognised word; its box is in image pixels, origin at the image's
// top-left corner, y growing downwards.
struct OcrWord {
    std::string text;  // trimmed, never empty
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;   // left + width
    std::uint32_t bottom = 0;  // top + height
    float confidence = 0;      // 0 to 1
    friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

struct OcrPageResult {
    // In the order the engine reported them.
    std::vector<OcrWord> words;
    // Average of the words' confidences, 0 without words.
    float mean_confidence = 0;
    // Size of the recognised image in pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The average confidence of the words, 0 when there are none.
float mean_confidence(std::span<const OcrWord> words);

// A page image turned into what the engine reads (for Tesseract, its PNG)
// ahead of the recognition, so that the image itself can be dropped and the
// next page drawn while this one is recognised.
struct PreparedPage {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // recognize in two steps, with the same answers: prepare does what needs
    // the pixels (it may run on another thread than the recognition),
    // recognize_prepared the rest. A failure of either is the failure
    // recognize would give. By default prepare keeps a copy of the pixels and
    // recognize_prepared hands them to recognize.
    virtual std::expected<PreparedPage, std::string> prepare(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                             std::uint32_t height) const;
    virtual std::expected<OcrPageResult, std::string> recognize_prepared(const PreparedPage& page,
                                                                         std::uint32_t dpi) const;
    // Recognises a page image: 8-bit pixels in rows from the top, four bytes
    // per pixel (red, green, blue, alpha), `width` × `height` pixels,
    // rendered at `dpi`. The boxes of the answer are in that image's pixels
    // and its width and height repeat the image size. The error is a free
    // text that the caller wraps.
    virtual std::expected<OcrPageResult, std::string> recognize(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                                std::uint32_t height, std::uint32_t dpi) const = 0;
};

}  // namespace pdf_ocr::engine
