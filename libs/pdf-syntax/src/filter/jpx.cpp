#include "pdf_syntax/filter/jpx.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::jpx {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter";
std::atomic<Backend> g_backend{nullptr};

constexpr std::uint8_t JP2_SIGNATURE[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr std::uint8_t CODESTREAM_START[4] = {0xFF, 0x4F, 0xFF, 0x51};

std::optional<ImageColorSpace> color_kind(const ColorSpace& cs) {
    switch (cs.kind) {
        case ColorSpace::Kind::Gray:
            return ImageColorSpace::gray();
        case ColorSpace::Kind::Rgb:
            return ImageColorSpace::rgb();
        case ColorSpace::Kind::Cmyk:
            return ImageColorSpace::cmyk();
        case ColorSpace::Kind::Unknown:
            if (cs.num_channels > 255) return std::nullopt;
            return ImageColorSpace::other(static_cast<std::uint8_t>(cs.num_channels));
        case ColorSpace::Kind::Icc:
            if (cs.num_channels == 1) return ImageColorSpace::gray();
            if (cs.num_channels == 3) return ImageColorSpace::rgb();
            if (cs.num_channels == 4) return ImageColorSpace::cmyk();
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Backend set_backend(Backend backend) { return g_backend.exchange(backend); }

Backend backend() { return g_backend.load(); }

std::optional<std::vector<std::uint8_t>> scale(std::span<const std::uint8_t> samples, std::uint8_t bits,
                                               std::uint8_t samples_per_pixel, std::uint32_t width,
                                               std::uint32_t height) {
    using folivane_support::num::checked_mul;
    if (bits < 1 || bits > 31) return std::nullopt;
    const std::uint64_t row_len = std::uint64_t{samples_per_pixel} * width;
    const std::uint64_t row_bytes = (row_len * bits + 7) / 8;
    const auto size = checked_mul<std::uint64_t>(row_bytes, height);
    if (!size || *size > SCALE_LIMIT) return std::nullopt;
    if (row_len == 0) return std::vector<std::uint8_t>{};
    const std::uint64_t rows = samples.size() / row_len;
    if (rows > height) return std::nullopt;

    std::vector<std::uint8_t> out(static_cast<std::size_t>(*size), 0);
    const std::uint64_t max_value = (std::uint64_t{1} << bits) - 1;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = samples.data() + r * row_len;
        std::uint8_t* o = out.data() + r * row_bytes;
        // Bits gather in an accumulator, most significant first, and leave it
        // a byte at a time.
        std::uint64_t acc = 0;
        unsigned held = 0;
        std::size_t at = 0;
        for (std::uint64_t i = 0; i < row_len; ++i) {
            // Nearest of v / 255 x max_value; an exact half cannot occur.
            const std::uint64_t q = (std::uint64_t{in[i]} * max_value * 2 + 255) / 510;
            acc = (acc << bits) | q;
            held += bits;
            while (held >= 8) {
                held -= 8;
                o[at++] = static_cast<std::uint8_t>(acc >> held);
            }
            acc &= (std::uint64_t{1} << held) - 1;
        }
        if (held > 0) o[at] = static_cast<std::uint8_t>(acc << (8 - held));
    }
    return out;
}

Decoded<FilterResult> decode(ByteView data, const ImageDecodeParams& image, OutputLimit limit) {
    const auto invalid = std::unexpected(DecodeStop::invalid());
    Format format;
    if (data.size() >= 8 && std::memcmp(data.data(), JP2_SIGNATURE, 8) == 0) {
        format = Format::Jp2;
    } else if (data.size() >= 4 && std::memcmp(data.data(), CODESTREAM_START, 4) == 0) {
        format = Format::Codestream;
    } else {
        return invalid;
    }
    const Backend backend = g_backend.load();
    if (!backend) return invalid;
    DecodeSettings settings;
    settings.target_size = image.target_dimension;
    // An Indexed /ColorSpace expects the indices; without a colour space the
    // file's own palette gives the colours. Likewise a /ColorSpace says how
    // to read the samples (a /Lab space reads Lab values), so only without
    // one do CIELab and ROMM-RGB samples come converted to sRGB, and sYCC
    // to RGB.
    settings.resolve_palette_indices = !image.num_components.has_value();
    settings.device_colors = !image.num_components.has_value();
    settings.convert_colors = !image.num_components.has_value();
    auto img = backend(format, data, settings);
    if (!img) return invalid;
    if (image.num_components) {
        // A /ColorSpace for another number of channels than the file holds
        // cannot describe its samples: the file is then read in its own
        // colour space, as if the dictionary named none.
        const auto coded = color_kind(img->color_space());
        if (coded && coded->num_components() != *image.num_components) {
            DecodeSettings own = settings;
            own.resolve_palette_indices = own.device_colors = own.convert_colors = true;
            if (auto again = backend(format, data, own)) img = std::move(again);
        }
    }

    const std::uint32_t width = img->width();
    const std::uint32_t height = img->height();
    const auto color = color_kind(img->color_space());
    if (!color) return invalid;
    const std::uint8_t depth = image.bits_per_component.value_or(img->first_component_precision());
    const bool has_alpha = img->has_alpha();
    const std::uint32_t components = color->num_components();
    if (has_alpha && components == 255) return invalid;
    const std::uint32_t channels = components + (has_alpha ? 1 : 0);

    // Bound the decode by the size it will produce, before it runs.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (image.max_pixels && pixels > *image.max_pixels) {
        folivane_support::log::warn(TARGET, "JPX image of {} x {} pixels exceeds the pixel limit {}", width, height,
                                    *image.max_pixels);
        return invalid;
    }
    // At the target depth the colour samples take whole bytes per row.
    const std::uint64_t row_bytes = (std::uint64_t{components} * width * depth + 7) / 8;
    const std::uint64_t bytes = std::max(pixels * channels, row_bytes * height);
    if (limit.caller_set() && bytes > *limit.max_bytes)
        return std::unexpected(DecodeStop::over_limit(bytes, *limit.max_bytes));
    if (!limit.caller_set() && bytes > OUTPUT_CEILING) {
        folivane_support::log::warn(TARGET, "JPX image of {} x {} pixels needs {} bytes, over {}", width, height, bytes,
                                    OUTPUT_CEILING);
        return invalid;
    }

    auto samples = img->decode_u8();
    if (!samples) return invalid;
    if (img->boxes_cut()) leniency::emit(leniency::JPX_BOXES_CUT);
    // A file may declare more or fewer channels than it decodes to (channel
    // definitions naming an opacity channel that is not there, a palette
    // with another column count than its colour specification): such
    // samples cannot be split into pixels.
    if (samples->size() != pixels * channels) {
        folivane_support::log::warn(TARGET, "JPX image decodes to {} bytes, not {} x {} pixels of {} channels",
                                    samples->size(), width, height, channels);
        return invalid;
    }

    std::optional<std::vector<std::uint8_t>> alpha;
    if (has_alpha) {
        // The last channel of each pixel is alpha; a trailing partial pixel is dropped.
        const std::size_t count = samples->size() / channels;
        std::vector<std::uint8_t> colors(count * components);
        std::vector<std::uint8_t> plane(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::copy_n(samples->data() + i * channels, components, colors.data() + i * components);
            plane[i] = (*samples)[i * channels + components];
        }
        *samples = std::move(colors);
        alpha = std::move(plane);
    }
    if (depth != 8) {
        auto scaled = scale(*samples, depth, static_cast<std::uint8_t>(components), width, height);
        if (!scaled) return invalid;
        *samples = std::move(*scaled);
        if (alpha) alpha = scale(*alpha, depth, 1, width, height);
    }
    FilterResult result;
    result.data = std::move(*samples);
    result.image_data = DecodedImageInfo{std::move(alpha), width, height, color, depth};
    return result;
}

}  // namespace pdf_syntax::filter::jpx
