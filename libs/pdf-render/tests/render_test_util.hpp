// Fixtures of the renderer tests: one-page documents built in code, rendered
// through the page entry, and small pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

namespace render_test {

using folivane_test::PdfBuilder;

// Holds raw PDF text that finish() joins into the page without checking it. Arguments can be left
// out only from the right, so a test that sets the media box must also pass resources, if only as
// "".
struct PageSpec {
    explicit PageSpec(std::string content_, std::string resources_ = "", std::string media_box_ = "[0 0 100 100]",
                      std::string page_extra_ = "")
        : content(std::move(content_)),
          resources(std::move(resources_)),
          media_box(std::move(media_box_)),
          page_extra(std::move(page_extra_)) {}
    std::string content;
    // Entries of the page's Resources dictionary.
    std::string resources;
    std::string media_box = "[0 0 100 100]";
    // Further entries of the page dictionary ("/CropBox [...]", "/Rotate 90").
    std::string page_extra;
};

// Builds the page; `b` may already hold objects the content refers to.
inline std::string finish(PdfBuilder& b, const PageSpec& spec) {
    // The page names its parent and the parent lists the page, so the parent's number is reserved
    // first and its body is set once the page has a number.
    const auto pages = b.reserve();
    const auto content = b.add_stream("", spec.content);
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox " + spec.media_box + " /Contents " +
              PdfBuilder::ref(content) + " /Resources << " + spec.resources + " >> " + spec.page_extra + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

inline std::string page_doc(const PageSpec& spec) {
    PdfBuilder b;
    return finish(b, spec);
}

// Returns null after recording a failure that does not stop the test, so callers must check the
// pointer before using it.
inline std::shared_ptr<pdf_syntax::pdf::Pdf> open(const std::string& file) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return nullptr;
    }
    return std::make_shared<pdf_syntax::pdf::Pdf>(std::move(*pdf));
}

// Rows run from the top without padding, four bytes per pixel. Equality compares the sizes as well
// as the bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<int, 4> at(int x, int y) const {
        // In an image 100 wide, (10, 90) starts at byte (90 * 100 + 10) * 4 = 36040. Coordinates
        // outside the image are not caught.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    friend bool operator==(const Image&, const Image&) = default;
};

// On failure the image is empty with width 0, so tests assert the size before reading pixels.
inline Image render(const std::string& file, pdf_render::RenderOptions options = {},
                    pdf_interpret::interpret::InterpreterSettings settings = {}) {
    auto pdf = open(file);
    if (!pdf) return {};
    // A new outline cache for each call keeps one render from drawing on the outlines of another.
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[0], settings, options, cache);
    if (!pixels) {
        ADD_FAILURE() << pixels.error().message();
        return {};
    }
    return Image{pixels->width, pixels->height, std::move(pixels->pixels)};
}

inline Image render_content(const std::string& content, const std::string& resources = "", float scale = 1,
                            std::uint16_t threads = 0) {
    pdf_render::RenderOptions options;
    options.x_scale = options.y_scale = scale;
    options.num_threads = threads;
    return render(page_doc(PageSpec{content, resources}), options);
}

// Pixels whose four channels differ by more than `tolerance`.
inline std::size_t count_different(const Image& a, const Image& b, int tolerance = 0) {
    // Images of different sizes give the largest size_t, so a test expecting 0 fails instead of
    // reading past the smaller image.
    if (a.width != b.width || a.height != b.height) return std::size_t(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            // The bytes are widened to int before subtracting, so 10 - 200 is -190 and does not
            // wrap. A difference equal to the tolerance is not counted.
            if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > tolerance) {
                ++n;
                // Leaves after the first differing channel, so that a pixel counts once.
                break;
            }
        }
    }
    return n;
}

}  // namespace render_test
