// Decodes the input into one page's size, text blocks and images and writes
// the slide: no crash, and the slide part and its relationships are well
// formed for the XML tree whatever the geometry and the text bytes. Input:
// the page's width, height and lower-left corner (16-bit values in quarter
// points, 0x7FFF standing for NaN and 0x7FFE for infinity), then records of
// one kind byte and up to twelve bytes: a block (its text from the next
// bytes, up to 8 of them as they come, then x, top, width and size the same
// way) or an image (width and height as 16-bit pixel counts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "folivane_support/xml.hpp"
#include "pdf_pptx/writer.hpp"

namespace fuzz_pptx_slide_local {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    double value() {
        const auto raw = static_cast<std::int16_t>(word());
        if (raw == 0x7FFF) return std::numeric_limits<double>::quiet_NaN();
        if (raw == 0x7FFE) return std::numeric_limits<double>::infinity();
        return raw / 4.0;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

void well_formed(const std::expected<std::string, pdf_pptx::error::PptxError>& part) {
    if (!part || !folivane_support::xml::parse(*part)) std::abort();
}

}  // namespace fuzz_pptx_slide_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_pptx_slide_local;
    Reader in(std::span(data, size));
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
                                    h});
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
