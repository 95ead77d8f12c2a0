// Recognition with the Tesseract component and the OCR text-layer run.
//
// ComponentTesseract runs the component's Tesseract once per page as a child
// process: the page goes in as a PNG on standard input, the words come back
// as TSV on standard output; nothing touches the disk. Every recognition has
// a time limit after which the child is killed and reaped.
//
// add_text_layer renders every selected page that shows (almost) no text,
// has the engine recognise it and writes the words as invisible text into
// the page of the writable document it is given (a copy owned by the run).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/ocr_component.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_ocr/engine.hpp"

namespace folivane_lib::ocr {

// Resolution of rendering and recognition.
inline constexpr std::uint32_t OCR_DPI = 300;
// A page showing fewer bytes of text than this is recognised.
inline constexpr std::size_t OCR_TEXT_THRESHOLD = 10;
// How long one recognition (or the start-up probe) may take.
inline constexpr std::chrono::milliseconds DEFAULT_TIME_LIMIT{120'000};

class ComponentTesseract final : public pdf_ocr::engine::OcrEngine {
public:
    // Checks the languages (Installed::require_languages, answered
    // unchanged), then runs "tesseract --version" once: "OCR_ENGINE_FAILED:
    // could not start Tesseract: {}" or "OCR_ENGINE_FAILED: Tesseract
    // --version exited with {}" on failure. Ignores SIGPIPE in the process:
    // a child that dies while its page is written must not end the program.
    static std::expected<ComponentTesseract, std::string> create(
        const ocr_component::Installed& installed, std::span<const std::string> languages,
        std::chrono::milliseconds time_limit = DEFAULT_TIME_LIMIT);

    // One child process per call; the answer's boxes are in the image's
    // pixels. Failures begin "OCR_ENGINE_FAILED: ".
    std::expected<pdf_ocr::engine::OcrPageResult, std::string> recognize(std::span<const std::uint8_t> pixels,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         std::uint32_t dpi) const override;
    // The two steps of recognize: the page's PNG (encode_png), then the
    // child process that reads it.
    std::expected<pdf_ocr::engine::PreparedPage, std::string> prepare(std::span<const std::uint8_t> pixels,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height) const override;
    std::expected<pdf_ocr::engine::OcrPageResult, std::string> recognize_prepared(
        const pdf_ocr::engine::PreparedPage& page, std::uint32_t dpi) const override;

    // The requested codes joined with "+", e.g. "eng+deu".
    const std::string& languages() const { return languages_; }
    const std::filesystem::path& executable() const { return executable_; }
    const std::filesystem::path& tessdata() const { return tessdata_; }
    std::chrono::milliseconds time_limit() const { return time_limit_; }

private:
    ComponentTesseract() = default;

    std::filesystem::path executable_;
    std::filesystem::path tessdata_;
    std::string languages_;
    std::chrono::milliseconds time_limit_ = DEFAULT_TIME_LIMIT;
};

// A PNG (8 bits per channel) of a buffer of width × height pixels with four
// bytes (RGBA; alpha dropped, not blended) or three bytes each: grey when
// every pixel has equal red, green and blue, RGB otherwise.
// "OCR_ENGINE_FAILED: page image is {} bytes for {}x{}", "OCR_ENGINE_FAILED:
// page image has the wrong size" or "OCR_ENGINE_FAILED: could not encode the
// page image: {}" on failure.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height);

// Told after every page handed to the engine: pages done, pages selected.
using Progress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// The run. `pages` are page numbers from 1 in processing order (empty: every
// page); `language` is the text the report names. Fails with
// "OCR_PAGE_OUT_OF_RANGE:{}" before any work, or with "OCR_ENGINE_FAILED: …"
// at the first page that cannot be rendered, recognised or layered; the
// document copy is then to be dropped.
std::expected<commands::OcrTextLayerReport, std::string> add_text_layer(folivane_objkit::document::Document& document,
                                                                        const pdf_engine::document::PdfDocument& view,
                                                                        const pdf_ocr::engine::OcrEngine& engine,
                                                                        std::span<const std::uint32_t> pages,
                                                                        std::string_view language,
                                                                        const Progress& progress);

}  // namespace folivane_lib::ocr
