// Decodes the input into one page's size, text blocks and images and writes
// the slide: no crash, and the slide part and its relationships are well
// formed for the XML tree whatever the geometry and the text bytes. Input:
// the page's width, height and lower-left corner (16-bit values in quarter
// points, 0x7FFF standing for NaN and 0x7FFE for infinity), then records of
// one kind byte and up to twelve bytes: a block (its text from the next
// bytes, up to 8 of them as they come, then x, top, width and size the same
// way) or an image (width and height as 16-bit pixel counts, then up to
// three drawings of it: a matrix, a bounding box and, with the kind's bit
// 0x10, what clips leave of it, each number the same way). A drawing's place
// cuts the image by fractions within 0 and 1 that leave some of it, and turns
// it by less than a whole turn.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "byte_reader.hpp"
#include "pdf_pptx/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_support::well_formed;
    fuzz_support::ByteReader in(std::span(data, size));
    pdf_pptx::writer::SlideData slide;
    slide.width = in.value();
    slide.height = in.value();
    slide.x0 = in.value();
    slide.y0 = in.value();
    while (!in.empty() && slide.text_blocks.size() + slide.images.size() < 2000) {
        const std::uint8_t kind = in.byte();
        if (kind & 1) {
            const std::uint16_t w = in.word(), h = in.word();
            slide.images.push_back({{},
                                    (kind & 2) ? "image/jpeg" : "image/png",
                                    "image" + std::to_string(slide.images.size()) + ((kind & 2) ? ".jpeg" : ".png"),
                                    w,
                                    h,
                                    {}});
            // Drawn at a place: its matrix and bounding box, and what clips leave of it.
            for (std::uint8_t drawings = (kind >> 2) & 3; drawings > 0; --drawings) {
                std::array<double, 6> matrix{};
                for (double& v : matrix) v = in.value();
                std::array<double, 4> bbox{};
                for (double& v : bbox) v = in.value();
                std::optional<std::array<double, 4>> visible;
                if (kind & 0x10) {
                    visible.emplace();
                    for (double& v : *visible) v = in.value();
                }
                const auto place = pdf_pptx::writer::picture_place(matrix, bbox, visible);
                if (!place) continue;
                const auto [l, t, r, b] = place->crop;
                for (const double cut : place->crop)
                    if (!(cut >= 0.0 && cut <= 1.0)) std::abort();
                if (!(l + r < 1.0 && t + b < 1.0) && (l + r + t + b) != 0.0) std::abort();
                if (!(place->rotation >= 0.0 && place->rotation < 360.0)) std::abort();
                slide.images.back().places.push_back(*place);
            }
            continue;
        }
        pdf_pptx::writer::TextBlock b;
        const std::size_t length = std::min<std::size_t>((kind >> 1) & 0x0F, 8);
        for (std::size_t i = 0; i < length; ++i) b.text.push_back(static_cast<char>(in.byte()));
        const double x = in.value(), top = in.value(), width = in.value(), s = in.value();
        b.bbox = {x, top - s, x + width, top};
        b.font_size = 1.0;
        b.rendered_size = s;
        b.bold = kind & 0x20;
        b.font_name = (kind & 0x40) ? "F1Bold" : "F1";
        if (kind & 0x80) b.base_font = "ABCDEF+Helvetica-BoldOblique";
        slide.text_blocks.push_back(std::move(b));
    }
    well_formed(pdf_pptx::writer::write_slide(slide));
    well_formed(pdf_pptx::writer::write_slide_rels(slide));
    return 0;
}
