#include "folivane_jpeg2000/pdf_backend.hpp"

#include "folivane_jpeg2000/lib.hpp"

namespace folivane_jpeg2000 {

namespace {

namespace hook = pdf_syntax::filter::jpx;

class PdfImage final : public hook::Image {
public:
    explicit PdfImage(folivane_jpeg2000::Image image) : image_(std::move(image)) {}

    std::uint32_t width() const override { return image_.header.size_data.image_width(); }
    std::uint32_t height() const override { return image_.header.size_data.image_height(); }
    std::uint8_t first_component_precision() const override {
        if (image_.header.component_infos.empty()) return 8;
        return image_.header.component_infos[0].size_info.precision;
    }
    hook::ColorSpace color_space() const override {
        hook::ColorSpace out;
        const ColorSpace cs = image_.color_space.value_or(ColorSpace{});
        switch (cs.kind) {
            case ColorSpace::Kind::Gray: out.kind = hook::ColorSpace::Kind::Gray; break;
            case ColorSpace::Kind::Rgb: out.kind = hook::ColorSpace::Kind::Rgb; break;
            case ColorSpace::Kind::Cmyk: out.kind = hook::ColorSpace::Kind::Cmyk; break;
            case ColorSpace::Kind::Unspecified:
                out.kind = hook::ColorSpace::Kind::Unknown;
                out.num_channels = cs.num_channels;
                break;
            case ColorSpace::Kind::Icc:
                out.kind = hook::ColorSpace::Kind::Icc;
                out.num_channels = cs.num_channels;
                break;
        }
        return out;
    }
    bool has_alpha() const override { return image_.has_alpha.value_or(false); }
    std::optional<std::vector<std::uint8_t>> decode_u8() override {
        j2c::decode::DecoderContext ctx;
        auto decoded = image_.decode(ctx);
        if (!decoded) return std::nullopt;
        auto bytes = decoded->data_u8();
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }

private:
    folivane_jpeg2000::Image image_;
};

}  // namespace

std::unique_ptr<hook::Image> parse_for_pdf(hook::Format format, pdf_syntax::filter::ByteView data,
                                           const hook::DecodeSettings& settings) {
    j2c::DecodeOptions options;
    options.target_size = settings.target_size;
    options.apply_palette = settings.resolve_palette_indices;
    options.strict = false;
    const std::span<const std::uint8_t> bytes(data.data(), data.size());
    auto image = format == hook::Format::Jp2 ? jp2::parse(bytes, options) : j2c::parse(bytes, options);
    if (!image) return nullptr;
    return std::make_unique<PdfImage>(std::move(*image));
}

void install_pdf_backend() { hook::set_backend(&parse_for_pdf); }

}  // namespace folivane_jpeg2000
