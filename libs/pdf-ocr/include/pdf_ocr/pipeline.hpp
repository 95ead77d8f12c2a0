// The page-level steps of the OCR text layer on the writable model: whether
// a page needs recognition, where its image lies in page space, and the
// invisible text written over the recognised words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "folivane_objkit/document.hpp"
#include "pdf_ocr/engine.hpp"
#include "pdf_ocr/error.hpp"

namespace pdf_ocr::pipeline {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// The resource name of the layer's font (Helvetica, WinAnsiEncoding).
inline constexpr std::string_view OCR_FONT_NAME = "PdfOcrFont";

// True when the page's content cannot be read or parsed, or when the string
// operands of its text-showing operators (Tj, ' and ", and the strings in
// the array of TJ) add up to fewer than `min_text_bytes` bytes.
bool page_needs_ocr(const Document& document, ObjectId page, std::size_t min_text_bytes);

// The page's media box x0, y0, x1, y1: its own or inherited from the page
// tree, given directly or through references; 0 0 612 792 when none is found.
std::array<double, 4> get_media_box(const Document& document, ObjectId page);

// How a rendered page image lies over page space: the image shows the box
// at (x0, y0) of width × height (the crop box clipped to the media box),
// turned clockwise by `rotation` (0, 90, 180 or 270).
struct PageFrame {
    double x0 = 0;
    double y0 = 0;
    double width = 612;
    double height = 792;
    std::uint32_t rotation = 0;
    friend bool operator==(const PageFrame&, const PageFrame&) = default;
};

// The frame of a media box shown unturned.
PageFrame frame_of_media_box(const std::array<double, 4>& media_box);

// The frame a renderer shows the page in: the crop box (own, inherited or
// the media box) clipped to the media box when its lower-left corner lies
// inside it, a degenerate box taken as 612 × 792, and /Rotate (own or
// inherited) when it is a multiple of 90.
PageFrame get_page_frame(const Document& document, ObjectId page);

// Advances of the layer font's characters by WinAnsi byte, in thousandths of
// the font size.
using Advances = std::array<float, 256>;

// Adds every word of `result` as invisible text (rendering mode 3) over its
// box: baseline on the box's bottom edge, font size the box's height,
// horizontal scaling to the box's width (measured with `advances` when
// given, else with half the font size per character: text extractors that
// know Helvetica's real widths then see words overrun their boxes and run
// into the next word), turned with the page so that it
// reads along the word in the image. Pixels map onto page space through
// `frame` and the image size in `result`; `dpi` does not enter. The page's
// existing content is put inside q … Q first, and Helvetica is added to its
// resources as /PdfOcrFont. Fails only when the layer cannot be encoded
// (Message "failed to encode text layer: {}"), the document then unchanged.
std::expected<void, error::OcrError> insert_invisible_text_layer(Document& document, ObjectId page,
                                                                 const engine::OcrPageResult& result,
                                                                 const PageFrame& frame, std::uint32_t dpi,
                                                                 const Advances* advances = nullptr);

// The WinAnsiEncoding byte of a character; "?" when it has none.
std::uint8_t winansi_byte(char32_t c);

// << /PdfOcrFont font >>
Dictionary fresh_fonts(ObjectId font);
// Replaces the page's /Resources by << /Font << /PdfOcrFont font >> >> when
// the page is a dictionary.
void set_fresh_resources(Document& document, ObjectId page, ObjectId font);

}  // namespace pdf_ocr::pipeline
