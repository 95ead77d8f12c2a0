#include "folivane_jpeg2000/pdf_backend.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "folivane_jpeg2000/lib.hpp"

namespace folivane_jpeg2000 {

namespace {

namespace hook = pdf_syntax::filter::jpx;

// Data colour spaces whose samples are no device colours: the read side
// would paint them as RGB, so they are turned into sRGB here.
constexpr std::array<std::string_view, 7> CONVERTED_SPACES = {"Lab ", "XYZ ", "Luv ", "YCbr", "Yxy ", "HSV ", "HLS "};

// Whether the colours must go through the profile to sRGB: CIELab and
// ROMM-RGB samples (read through the built-in profiles) and embedded
// profiles of a non-RGB-like data space.
bool needs_srgb(const Image& image) {
    const auto& cs = image.color_space;
    if (!cs || cs->kind != ColorSpace::Kind::Icc || cs->num_channels != 3 || cs->profile.size() < 20) return false;
    const auto& spec = image.boxes.color_specification;
    if (!spec) return false;
    if (std::holds_alternative<jp2::colr::CieLab>(*spec)) return true;
    if (const auto* e = std::get_if<jp2::colr::Enumerated>(&*spec)) return e->enum_cs == 14 || e->enum_cs == 21;
    const std::string_view space(reinterpret_cast<const char*>(cs->profile.data()) + 16, 4);
    return std::find(CONVERTED_SPACES.begin(), CONVERTED_SPACES.end(), space) != CONVERTED_SPACES.end();
}

struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
struct TransformDeleter {
    void operator()(void* t) const {
        if (t) cmsDeleteTransform(t);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Converts interleaved 8-bit samples of three colour channels (and an alpha
// channel after them when `alpha`) through `profile` to sRGB, in place. The
// samples go in at 16 bits so that data spaces lcms2 has no 8-bit form for
// (XYZ) convert too; 8-bit Lab and 16-bit Lab agree (128 x 257 = 0x8080).
bool convert_to_srgb(std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& profile, bool alpha) {
    Profile input(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    Profile srgb(cmsCreate_sRGBProfile());
    if (!input || !srgb) return false;
    const cmsUInt32Number in_format = cmsFormatterForColorspaceOfProfile(input.get(), 2, FALSE);
    if (T_CHANNELS(in_format) != 3) return false;
    const cmsUInt32Number out_format = TYPE_RGB_8;
    Transform transform(
        cmsCreateTransform(input.get(), in_format, srgb.get(), out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform) return false;
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t pixels = samples.size() / channels;
    // A row of pixels at a time keeps the 16-bit copy small.
    constexpr std::size_t CHUNK = 4096;
    std::vector<std::uint16_t> wide(CHUNK * 3);
    std::vector<std::uint8_t> rgb(CHUNK * 3);
    for (std::size_t start = 0; start < pixels; start += CHUNK) {
        const std::size_t n = std::min(CHUNK, pixels - start);
        std::uint8_t* px = samples.data() + start * channels;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                wide[3 * i + k] = static_cast<std::uint16_t>(px[i * channels + k] * 257);
        cmsDoTransform(transform.get(), wide.data(), rgb.data(), static_cast<cmsUInt32Number>(n));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 3; ++k) px[i * channels + k] = rgb[3 * i + k];
    }
    return true;
}

class PdfImage final : public hook::Image {
public:
    PdfImage(folivane_jpeg2000::Image image, bool device_colors)
        : image_(std::move(image)), to_srgb_(device_colors && needs_srgb(image_)) {}

    std::uint32_t width() const override { return image_.header.size_data.image_width(); }
    std::uint32_t height() const override { return image_.header.size_data.image_height(); }
    std::uint8_t first_component_precision() const override {
        if (image_.header.component_infos.empty()) return 8;
        return image_.header.component_infos[0].size_info.precision;
    }
    hook::ColorSpace color_space() const override {
        hook::ColorSpace out;
        if (to_srgb_) {
            out.kind = hook::ColorSpace::Kind::Rgb;
            return out;
        }
        const ColorSpace cs = image_.color_space.value_or(ColorSpace{});
        switch (cs.kind) {
            case ColorSpace::Kind::Gray:
                out.kind = hook::ColorSpace::Kind::Gray;
                break;
            case ColorSpace::Kind::Rgb:
                out.kind = hook::ColorSpace::Kind::Rgb;
                break;
            case ColorSpace::Kind::Cmyk:
                out.kind = hook::ColorSpace::Kind::Cmyk;
                break;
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
    bool boxes_cut() const override { return image_.boxes.cut_to_end; }
    std::optional<std::vector<std::uint8_t>> decode_u8() override {
        j2c::decode::DecoderContext ctx;
        auto decoded = image_.decode(ctx);
        if (!decoded) return std::nullopt;
        auto bytes = decoded->data_u8();
        if (bytes.empty()) return std::nullopt;
        if (to_srgb_) {
            // Three colour planes (and alpha) or the conversion cannot say
            // which byte is which.
            const std::size_t planes = decoded->components->size();
            if (planes != (has_alpha() ? 4u : 3u)) return std::nullopt;
            if (!convert_to_srgb(bytes, image_.color_space->profile, has_alpha())) return std::nullopt;
        }
        return bytes;
    }

private:
    folivane_jpeg2000::Image image_;
    bool to_srgb_;
};

}  // namespace

std::unique_ptr<hook::Image> parse_for_pdf(hook::Format format, pdf_syntax::filter::ByteView data,
                                           const hook::DecodeSettings& settings) {
    j2c::DecodeOptions options;
    options.target_size = settings.target_size;
    options.apply_palette = settings.resolve_palette_indices;
    options.convert_colors = settings.convert_colors;
    options.strict = false;
    const std::span<const std::uint8_t> bytes(data.data(), data.size());
    auto image = format == hook::Format::Jp2 ? jp2::parse(bytes, options) : j2c::parse(bytes, options);
    if (!image) return nullptr;
    return std::make_unique<PdfImage>(std::move(*image), settings.device_colors);
}

void install_pdf_backend() { hook::set_backend(&parse_for_pdf); }

}  // namespace folivane_jpeg2000
