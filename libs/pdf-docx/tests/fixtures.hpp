// Element models built by hand, with small PNG and JPEG pictures made in
// code, so the package writer's checks need no PDF.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "folivane_extract/images.hpp"
#include "pdf_docx/layout.hpp"

namespace docx_fixtures {

using pdf_docx::layout::DocxImage;
using pdf_docx::layout::PageElement;
using pdf_docx::layout::Paragraph;
using pdf_docx::layout::Run;
using pdf_docx::layout::Table;

// An RGB gradient as a PNG file.
inline std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height) {
    folivane_extract::images::ExtractedImage image;
    image.width = width;
    image.height = height;
    image.bits_per_component = 8;
    image.color_space = "DeviceRGB";
    image.space.family = folivane_extract::images::ColorSpace::Family::Rgb;
    image.space.components = 3;
    // Pixels are appended row by row, three bytes each. The integer division keeps the gradient
    // below 255: at width 101 the last column, x = 100, gets 100 * 255 / 101 = 252.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.data.insert(image.data.end(), {static_cast<std::uint8_t>(x * 255 / width),
                                                 static_cast<std::uint8_t>(y * 255 / height), 128});
    auto png = folivane_extract::images::to_png(image);
    // A failed encoding comes back as an empty vector, so the caller sees no error here.
    return png ? *png : std::vector<std::uint8_t>{};
}

// A baseline RGB JPEG file made with libjpeg.
inline std::vector<std::uint8_t> jpeg_file(std::uint32_t width, std::uint32_t height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size 0 makes jpeg_mem_dest allocate one itself and enlarge it as the data
    // grows.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    // The component count and input colour space must be set before jpeg_set_defaults, which
    // chooses the file's colour space from the latter.
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own, and
    // blue is worked out from the row about to be written.
    while (c.next_scanline < height) {
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = 60;
            row[3 * x + 2] = static_cast<std::uint8_t>(c.next_scanline * 255 / height);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Finishing flushes the remaining data and sets the final out and size, so the bytes can be
    // copied only after it.
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the output buffer; it belongs to the caller.
    std::free(out);
    return bytes;
}

inline Run run(std::string text, double size = 12.0, bool bold = false, bool italic = false, std::string font = {}) {
    return Run{std::move(text), std::move(font), size, bold, italic};
}

inline PageElement paragraph(std::initializer_list<Run> runs) { return Paragraph{std::vector<Run>(runs)}; }

// The column count is taken as given and not checked against the rows.
inline PageElement table(std::vector<std::vector<std::string>> rows, std::size_t columns) {
    return Table{std::move(rows), columns, 0.0, {}};
}

// Width and height are not read from the data, so they must repeat the size it was encoded with.
inline DocxImage image(std::string name, std::string content_type, std::vector<std::uint8_t> data, std::uint32_t w,
                       std::uint32_t h) {
    return DocxImage{std::move(data), std::move(content_type), std::move(name), w, h, std::nullopt};
}

// The page element of an image: the same fields, no bytes.
inline PageElement image_element(const DocxImage& image) {
    // The bytes are cleared on a copy, so the image passed in keeps its own.
    DocxImage element = image;
    element.data.clear();
    return element;
}

struct Model {
    std::vector<std::vector<PageElement>> pages;
    std::vector<DocxImage> images;
};

// Page 1: a 24-point heading, a 10.25-point paragraph, a paragraph of bold
// 12-point runs and a 3 x 2 table holding &, < and >; page 2 empty; page 3:
// a 101 x 50 PNG and a 300 x 150 JPEG.
inline Model sample_model() {
    Model m;
    // The images come first because page 3 is built from these two entries by index.
    m.images.push_back(image("image3_0.png", "image/png", png_file(101, 50), 101, 50));
    m.images.push_back(image("image3_1.jpeg", "image/jpeg", jpeg_file(300, 150), 300, 150));
    m.pages.push_back({
        paragraph({run("Quarterly report", 24.0, true, false, "ABCDEF+Helvetica-Bold")}),
        paragraph({run("Small print of the first page", 10.25, false, false, "Times-Roman")}),
        paragraph({run("Bold", 12.0, true), run(" summary line", 12.0, true)}),
        paragraph({run("Plain body text at the default size")}),
        table({{"Fish & chips", "a < b"}, {"c > d", "Total"}, {"Left", ""}}, 2),
    });
    m.pages.push_back({});
    m.pages.push_back({image_element(m.images[0]), image_element(m.images[1])});
    return m;
}

}  // namespace docx_fixtures
