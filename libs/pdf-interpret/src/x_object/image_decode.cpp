// Turning an image into pixel planes, and the bounded image store.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_interpret/x_object/image.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::object::Array;
namespace num = folivane_support::num;

namespace {

constexpr std::string_view TARGET = "pdf_interpret::x_object";

// Without a document limit, no decode produces more pixels than this
// (16384 × 16384): a short stream must not turn into gigabytes of padding.
constexpr std::uint64_t DEFAULT_MAX_PIXELS = std::uint64_t{1} << 28;
// Samples converted per step of the general path.
constexpr std::uint64_t CHUNK_VALUES = std::uint64_t{1} << 16;

const color::ColorSpace& underlying(const color::ColorSpace& cs) {
    if (const auto* p = cs.type().get_if<color::Pattern>()) return p->underlying;
    return cs;
}

// The samples of an image in reading order, read where they are needed so
// that no list of every sample is built.
class Samples {
public:
    // `rows` bounds what depths other than 8 and 16 read; 8 and 16 read the
    // whole data.
    Samples(std::span<const std::uint8_t> data, std::uint8_t bpc, std::uint32_t width, std::uint32_t n,
            std::uint64_t rows)
        : data_(data), bpc_(bpc) {
        row_samples_ = std::uint64_t{width} * n;
        row_bytes_ = (row_samples_ * bpc + 7) / 8;
        if (bpc == 8) {
            size_ = data.size();
        } else if (bpc == 16) {
            size_ = data.size() / 2;
        } else {
            size_ = row_samples_ * rows;
        }
    }

    std::uint64_t size() const { return size_; }

    std::uint16_t at(std::uint64_t i) const {
        if (bpc_ == 8) return data_[i];
        if (bpc_ == 16) return static_cast<std::uint16_t>((data_[2 * i] << 8) | data_[2 * i + 1]);
        const std::uint64_t row = i / row_samples_;
        const std::uint64_t bit = row * row_bytes_ * 8 + (i % row_samples_) * bpc_;
        const std::uint64_t first = bit / 8;
        const std::uint64_t last = (bit + bpc_ - 1) / 8;
        // A sample not wholly inside the data reads as 0.
        if (last >= data_.size()) return 0;
        std::uint32_t window = 0;
        for (std::uint64_t b = first; b <= last; ++b) window = (window << 8) | data_[b];
        const unsigned shift = static_cast<unsigned>((last + 1) * 8 - (bit + bpc_));
        return static_cast<std::uint16_t>((window >> shift) & ((1u << bpc_) - 1));
    }

private:
    std::span<const std::uint8_t> data_;
    std::uint8_t bpc_;
    std::uint64_t row_samples_ = 0;
    std::uint64_t row_bytes_ = 0;
    std::uint64_t size_ = 0;
};

bool supported_depth(std::uint8_t bpc) {
    if (bpc == 0 || bpc > 16) {
        folivane_support::log::warn(TARGET, "unsupported bits per component: {}", bpc);
        return false;
    }
    return true;
}

// Rows of a depth other than 8 and 16 that the data reaches, a partial last
// row counted: those depths read a fixed number of samples, and rows past the
// data would only be padding.
std::uint64_t rows_in_data(std::size_t length, std::uint32_t width, std::uint32_t height, std::uint32_t n,
                           std::uint8_t bpc) {
    const std::uint64_t row_bytes = (std::uint64_t{width} * n * bpc + 7) / 8;
    if (row_bytes == 0) return 0;
    return std::min<std::uint64_t>(height, (length + row_bytes - 1) / row_bytes);
}

float max_sample(std::uint8_t bpc) {
    const double m = std::ldexp(1.0, std::min<int>(bpc, 32)) - 1.0;
    return m > 0 ? static_cast<float>(m) : 1.0f;
}

// The rows of `total` values (or samples) of rows of `row` each, as row fixing
// leaves them: all `height` when there are enough, else those the values
// reach, a partial last row counted.
std::uint64_t fixed_height(std::uint64_t total, std::uint64_t row, std::uint32_t height) {
    if (row == 0) return height;
    if (total / row >= height) return height;
    return (total + row - 1) / row;
}

// Images of at least this many pixels that are drawn at half their size or
// less are reduced while their samples are read: expanding every pixel of a
// scan of a few hundred million bits only for the drawing to throw most of
// them away again costs seconds and gigabytes.
constexpr std::uint64_t REDUCE_FROM_PIXELS = std::uint64_t{1} << 22;

// Whole-number factors by which the samples are averaged in boxes: the
// largest that keep at least the drawn size, so the renderer's own filter
// still does the last step. {1, 1} when no reduction is worth it.
std::pair<std::uint32_t, std::uint32_t> reduction(std::uint32_t width, std::uint64_t height, SizeHint hint) {
    if (!hint || std::uint64_t{width} * height < REDUCE_FROM_PIXELS) return {1, 1};
    const std::uint64_t kx = width / std::max<std::uint32_t>(hint->first, 1);
    const std::uint64_t ky = height / std::max<std::uint32_t>(hint->second, 1);
    if (kx < 2 && ky < 2) return {1, 1};
    return {static_cast<std::uint32_t>(std::max<std::uint64_t>(kx, 1)),
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ky, 1, 0xFFFF'FFFF))};
}

// Number of set bits among bits [from, to) of a row (bit 0 = highest bit of
// the first byte); bits beyond the data count as clear.
std::uint64_t count_ones(std::span<const std::uint8_t> row, std::uint64_t from, std::uint64_t to) {
    to = std::min<std::uint64_t>(to, std::uint64_t{row.size()} * 8);
    std::uint64_t ones = 0;
    while (from < to && from % 8 != 0) {
        ones += (row[from / 8] >> (7 - from % 8)) & 1u;
        ++from;
    }
    while (from + 64 <= to) {
        std::uint64_t word = 0;
        std::memcpy(&word, row.data() + from / 8, 8);
        ones += static_cast<std::uint64_t>(__builtin_popcountll(word));
        from += 64;
    }
    while (from + 8 <= to) {
        ones += static_cast<std::uint64_t>(__builtin_popcount(row[from / 8]));
        from += 8;
    }
    while (from < to) {
        ones += (row[from / 8] >> (7 - from % 8)) & 1u;
        ++from;
    }
    return ones;
}

// Averages the samples of a one-component image of 1 to 8 bits in boxes of
// kx by ky, through `table` (three bytes per sample value; the entry at
// `missing` for a sample of 8 bits beyond the data). The last box of a row
// or column covers what is left.
std::vector<std::uint8_t> box_reduce(std::span<const std::uint8_t> data, std::uint8_t bpc, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t kx, std::uint32_t ky,
                                     std::span<const std::uint8_t> table, std::size_t missing, std::size_t channels,
                                     std::uint32_t& out_width, std::uint32_t& out_height) {
    out_width = static_cast<std::uint32_t>((std::uint64_t{width} + kx - 1) / kx);
    out_height = static_cast<std::uint32_t>((std::uint64_t{height} + ky - 1) / ky);
    const std::uint64_t row_bytes = (std::uint64_t{width} * bpc + 7) / 8;
    std::vector<std::uint8_t> out(std::uint64_t{out_width} * out_height * channels, 0);
    std::vector<std::uint64_t> sums(std::uint64_t{out_width} * channels);
    std::vector<std::uint64_t> ones(bpc == 1 ? out_width : 0);
    const unsigned mask = (1u << bpc) - 1;
    for (std::uint32_t oy = 0; oy < out_height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(ones.begin(), ones.end(), 0);
        const std::uint64_t y0 = std::uint64_t{oy} * ky;
        const std::uint64_t y1 = std::min<std::uint64_t>(height, y0 + ky);
        for (std::uint64_t y = y0; y < y1; ++y) {
            const std::uint64_t start = y * row_bytes;
            const std::span<const std::uint8_t> row =
                start >= data.size() ? std::span<const std::uint8_t>()
                                     : data.subspan(start, std::min<std::uint64_t>(row_bytes, data.size() - start));
            if (bpc == 1) {
                for (std::uint32_t ox = 0; ox < out_width; ++ox) {
                    const std::uint64_t x0 = std::uint64_t{ox} * kx;
                    ones[ox] += count_ones(row, x0, std::min<std::uint64_t>(width, x0 + kx));
                }
                continue;
            }
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint64_t bit = x * bpc;
                std::size_t level = 0;
                if (bit / 8 < row.size()) {
                    level = (row[bit / 8] >> (8 - bpc - bit % 8)) & mask;
                } else if (bpc == 8) {
                    level = missing;
                }
                std::uint64_t* sum = &sums[(x / kx) * channels];
                for (std::size_t c = 0; c < channels; ++c) sum[c] += table[level * channels + c];
            }
        }
        for (std::uint32_t ox = 0; ox < out_width; ++ox) {
            const std::uint64_t x0 = std::uint64_t{ox} * kx;
            const std::uint64_t count = (std::min<std::uint64_t>(width, x0 + kx) - x0) * (y1 - y0);
            std::uint8_t* px = &out[(std::uint64_t{oy} * out_width + ox) * channels];
            for (std::size_t c = 0; c < channels; ++c) {
                std::uint64_t sum = sums[ox * channels + c];
                if (bpc == 1) sum = ones[ox] * table[channels + c] + (count - ones[ox]) * table[c];
                px[c] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

// Whether the stream's last filter (the one whose output is the samples) is JPXDecode.
bool jpx_stream(const Dict& dict) {
    using pdf_syntax::object::Name;
    if (auto name = dict.get<Name>("Filter")) return name->view() == "JPXDecode";
    auto array = dict.get<Array>("Filter");
    if (!array) return false;
    std::optional<Name> last;
    auto it = array->iter<Name>();
    while (auto n = it.next()) last = *n;
    return last && last->view() == "JPXDecode";
}

bool same_ranges(const color::DecodeRanges& a, const color::DecodeRanges& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::get<0>(a[i]) != std::get<0>(b[i]) || std::get<1>(a[i]) != std::get<1>(b[i])) return false;
    }
    return true;
}

// "D" or "Decode" as consecutive pairs of numbers, up to the first pair that is not two numbers.
std::optional<color::DecodeRanges> read_decode(const Dict& dict) {
    auto array = dict.get<Array>("D");
    if (!array) array = dict.get<Array>("Decode");
    if (!array) return std::nullopt;
    const std::vector<float> numbers = array->iter<float>().collect();
    color::DecodeRanges out;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) out.emplace_back(numbers[i], numbers[i + 1]);
    return out;
}

std::uint8_t to_byte(float v) {
    const float scaled = std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f);
    return num::saturating_cast<std::uint8_t>(scaled);
}

// The per-channel tables of a transfer function: one function for all three,
// or one each for red, green and blue.
std::array<std::array<std::uint8_t, 256>, 3> transfer_tables(const interpret::state::ActiveTransferFunction& tf) {
    std::array<std::array<std::uint8_t, 256>, 3> tables{};
    for (std::size_t c = 0; c < 3; ++c) {
        const function::Function* f = nullptr;
        if (tf.functions.size() >= 3) {
            f = &tf.functions[c];
        } else if (!tf.functions.empty()) {
            f = &tf.functions[0];
        }
        for (std::size_t b = 0; b < 256; ++b) {
            tables[c][b] = static_cast<std::uint8_t>(b);
            if (!f) continue;
            auto out = f->eval(function::Values{static_cast<float>(b) / 255.0f});
            if (out && !out->empty()) tables[c][b] = to_byte((*out)[0]);
        }
    }
    return tables;
}

class Decoder {
public:
    Decoder(const ImageXObject& image, SizeHint hint) : image_(image), hint_(hint), dict_(image.stream.dict()) {}

    std::optional<DecodedImageXObject> run();

private:
    bool within_limit(std::uint64_t width, std::uint64_t height) {
        const std::uint64_t limit = image_.max_pixels.value_or(DEFAULT_MAX_PIXELS);
        auto pixels = num::checked_mul<std::uint64_t>(width, height);
        if (pixels && *pixels <= limit) return true;
        folivane_support::log::warn(TARGET, "image of {} x {} pixels exceeds the limit of {}", width, height, limit);
        image_.warning_sink(interpret::InterpreterWarning::image_decode_failed());
        warned_ = true;
        return false;
    }
    ImagePlane plane(std::vector<std::uint8_t> data, std::uint32_t width, std::uint32_t height) const {
        return ImagePlane{std::move(data), scale_x_, scale_y_, width, height, image_.interpolate};
    }
    // A plane of `data` reduced from `height` rows of `width_` samples to
    // `width` by `reduced_height`: its scale factors grow to match.
    ImagePlane reduced_plane(std::vector<std::uint8_t> data, std::uint32_t width, std::uint32_t reduced_height,
                             std::uint64_t height) const {
        return ImagePlane{std::move(data),
                          scale_x_ * static_cast<float>(width_) / static_cast<float>(width),
                          scale_y_ * static_cast<float>(height) / static_cast<float>(reduced_height),
                          width,
                          reduced_height,
                          image_.interpolate};
    }
    float value(const Samples& samples, std::uint64_t i) const {
        const auto& [lo, hi] = ranges_[i % n_];
        return lo + static_cast<float>(samples.at(i)) * (hi - lo) / max_;
    }

    std::optional<DecodedImageXObject> mask_decode();
    void expand_packed_mask(std::uint64_t count, std::uint64_t row, std::vector<std::uint8_t>& bytes) const;
    std::optional<DecodedImageXObject> fast_path(bool keep_data);
    std::optional<DecodedImageXObject> general_path();
    // False when the image must fail as a whole.
    bool add_alpha(DecodedImageXObject& out, std::uint32_t height);
    std::optional<ImagePlane> mask_plane(const Stream& stream) const;
    // Colours stored premultiplied by the codestream's opacity, restored.
    void unpremultiply();
    // The soft mask at full size when its /Matte says the colours were
    // blended with a matte colour by the mask's opacity.
    void read_matte();
    // Takes the colour values of rows [r0, r1) back from the matte blend.
    void unmatte(std::span<float> values, std::uint64_t r0, std::uint64_t r1) const;

    const ImageXObject& image_;
    SizeHint hint_;
    const Dict& dict_;
    std::vector<std::uint8_t> data_;
    std::optional<std::vector<std::uint8_t>> decoder_alpha_;
    // The soft mask's matte colour (in the image's colour space) and the
    // mask it was blended by; empty when the colours are not premultiplied.
    std::vector<float> matte_;
    std::optional<ImagePlane> matte_alpha_;
    color::ColorSpace cs_ = color::ColorSpace::device_gray();
    color::DecodeRanges ranges_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float scale_x_ = 1;
    float scale_y_ = 1;
    std::uint32_t n_ = 1;
    std::uint8_t bpc_ = 8;
    float max_ = 255;
    // Whether this decode has already told the warning sink it failed.
    bool warned_ = false;
};

std::optional<DecodedImageXObject> Decoder::run() {
    auto dict_bpc = dict_.get<std::uint8_t>("BPC");
    if (!dict_bpc) dict_bpc = dict_.get<std::uint8_t>("BitsPerComponent");
    // The stream applies the document's limit; inline images have none of
    // their own, so the limit they were drawn under is applied here.
    if (image_.max_pixels && std::uint64_t{image_.width} * image_.height > *image_.max_pixels) {
        folivane_support::log::warn(TARGET, "image pixel count {} exceeds limit {}",
                                    std::uint64_t{image_.width} * image_.height, *image_.max_pixels);
        image_.warning_sink(interpret::InterpreterWarning::image_decode_failed());
        return std::nullopt;
    }
    pdf_syntax::filter::ImageDecodeParams params;
    params.target_dimension = hint_;
    params.width = image_.width;
    params.height = image_.height;
    params.bits_per_component = dict_bpc;
    if (image_.color_space) params.num_components = image_.color_space->num_components();
    auto decoded = image_.stream.decoded_image(params);
    if (!decoded) {
        const auto& failure = decoded.error();
        if (failure.kind == pdf_syntax::filter::DecodeFailure::Kind::StreamTooLarge) {
            image_.warning_sink(interpret::InterpreterWarning::stream_too_large(failure.size, failure.limit));
        } else {
            image_.warning_sink(interpret::InterpreterWarning::image_decode_failed());
        }
        return std::nullopt;
    }
    data_ = std::move(decoded->data);
    const auto& info = decoded->image_data;

    width_ = image_.width;
    height_ = image_.height;
    if (info) {
        width_ = info->width;
        height_ = info->height;
        if (width_ != 0 && height_ != 0) {
            scale_x_ = static_cast<float>(image_.width) / static_cast<float>(width_);
            scale_y_ = static_cast<float>(image_.height) / static_cast<float>(height_);
        }
        decoder_alpha_ = info->alpha;
    }

    using ColorKind = pdf_syntax::filter::ImageColorSpace::Kind;
    const bool has_code = info && info->color;
    const ColorKind code = has_code ? info->color->kind : ColorKind::Other;
    std::optional<color::ColorSpace> cs = image_.color_space;
    if (cs) {
        if (has_code && code == ColorKind::RgbFromYcbcr && cs->family() != color::Family::DeviceRGB) {
            cs = color::ColorSpace::device_rgb();
        }
        // A dictionary colour space for another number of channels than a
        // JPEG 2000 file holds cannot describe its samples: the file's own
        // colour space does, and the filter has decoded the file in it.
        if (has_code && code != ColorKind::Other && info->color->num_components() != cs->num_components() &&
            jpx_stream(dict_)) {
            cs.reset();
        }
    }
    if (!cs && has_code) {
        switch (code) {
            case ColorKind::Gray:
                cs = color::ColorSpace::device_gray();
                break;
            case ColorKind::Rgb:
            case ColorKind::RgbFromYcbcr:
                cs = color::ColorSpace::device_rgb();
                break;
            case ColorKind::Cmyk:
                cs = color::ColorSpace::device_cmyk();
                break;
            case ColorKind::Other:
                break;
        }
    }
    cs_ = cs ? *cs : color::ColorSpace::device_gray();
    n_ = cs_.num_components();

    if (image_.is_image_mask) {
        bpc_ = 1;
    } else if (info) {
        bpc_ = info->bits_per_component;
    } else {
        bpc_ = dict_bpc.value_or(8);
    }
    if (bpc_ != 1 && bpc_ != 2 && bpc_ != 4 && bpc_ != 8 && bpc_ != 16) {
        // A depth the data length contradicts is taken from the data length.
        auto pixels = num::checked_mul<std::uint64_t>(std::uint64_t{width_} * height_, n_);
        auto bits = num::checked_mul<std::uint64_t>(data_.size(), 8);
        if (!pixels || !bits) {
            bpc_ = 0;
        } else if (*pixels != 0) {
            bpc_ = static_cast<std::uint8_t>((*bits / *pixels) & 0xFF);
        }
    }

    const auto read = read_decode(dict_);
    ranges_ = read ? *read : cs_.default_decode_arr(static_cast<float>(bpc_));
    const bool default_decode = same_ranges(read ? *read : cs_.default_decode_arr(8.0f), cs_.default_decode_arr(8.0f));
    // A Decode array shorter than the components leaves the others with
    // their default ranges, so every pixel keeps all its components.
    if (ranges_.size() < n_) {
        const color::DecodeRanges defaults = cs_.default_decode_arr(static_cast<float>(bpc_));
        for (std::size_t i = ranges_.size(); i < n_ && i < defaults.size(); ++i) ranges_.push_back(defaults[i]);
        while (ranges_.size() < n_) ranges_.emplace_back(0.0f, 1.0f);
    }
    max_ = max_sample(bpc_);
    unpremultiply();
    if (!image_.is_image_mask && !image_.as_mask) read_matte();

    std::optional<DecodedImageXObject> out;
    const color::Family base = underlying(cs_).family();
    const bool fast_family = base == color::Family::DeviceGray || base == color::Family::DeviceRGB ||
                             base == color::Family::DeviceCMYK || base == color::Family::ICCBased;
    if (image_.is_image_mask || image_.as_mask) {
        out = mask_decode();
    } else if (bpc_ == 8 && fast_family && !image_.transfer_function && default_decode && !matte_alpha_) {
        const bool colour_key = dict_.get<Array>("Mask").has_value() && !dict_.get<pdf_syntax::object::Stream>("SMask");
        out = fast_path(colour_key);
    } else {
        out = general_path();
    }
    // Data that decodes to no whole row (a broken Flate stream reads as
    // empty), a depth no sampler takes: the image is left out, and the
    // caller hears of it rather than finding a blank place.
    if (!out && !warned_) image_.warning_sink(interpret::InterpreterWarning::image_decode_failed());
    return out;
}

std::optional<DecodedImageXObject> Decoder::mask_decode() {
    if (!supported_depth(bpc_)) return std::nullopt;
    // A mask of a space without components holds nothing to paint by.
    if (n_ == 0 || width_ == 0) return std::nullopt;
    const Samples samples(data_, bpc_, width_, n_, rows_in_data(data_.size(), width_, height_, n_, bpc_));
    const std::uint64_t row = std::uint64_t{width_} * n_;
    const std::uint64_t height = fixed_height(samples.size(), row, height_);
    if (height == 0 || !within_limit(width_, height)) return std::nullopt;
    if (const auto [kx, ky] = reduction(width_, height, hint_); n_ == 1 && bpc_ <= 8 && (kx > 1 || ky > 1)) {
        const std::size_t levels = static_cast<std::size_t>(max_) + 1;
        std::vector<std::uint8_t> table(levels + 1, 0);
        for (std::size_t level = 0; level < levels; ++level) {
            const auto& [lo, hi] = ranges_[0];
            const float v = lo + static_cast<float>(level) * (hi - lo) / max_;
            table[level] = to_byte(image_.is_image_mask ? 1.0f - v : v);
        }
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        auto bytes =
            box_reduce(data_, bpc_, width_, static_cast<std::uint32_t>(height), kx, ky, table, levels, 1, w, h);
        DecodedImageXObject out;
        out.alpha = reduced_plane(std::move(bytes), w, h, height);
        return out;
    }
    std::vector<std::uint8_t> bytes(row * height, 0);
    const std::uint64_t count = std::min<std::uint64_t>(samples.size(), bytes.size());
    if (n_ == 1 && (bpc_ == 1 || bpc_ == 2 || bpc_ == 4)) {
        expand_packed_mask(count, row, bytes);
    } else if (n_ == 1 && bpc_ == 8) {
        // Soft masks: each of the 256 levels' byte computed once, as the
        // per-sample loop below computes it, then looked up.
        std::array<std::uint8_t, 256> table{};
        const auto& [lo, hi] = ranges_[0];
        for (std::size_t level = 0; level < table.size(); ++level) {
            const float v = lo + static_cast<float>(level) * (hi - lo) / max_;
            table[level] = to_byte(image_.is_image_mask ? 1.0f - v : v);
        }
        for (std::uint64_t i = 0; i < count; ++i) bytes[i] = table[data_[i]];
    } else {
        for (std::uint64_t i = 0; i < count; ++i) {
            const float v = value(samples, i);
            // A stencil paints where its sample decodes to 0.
            bytes[i] = to_byte(image_.is_image_mask ? 1.0f - v : v);
        }
    }
    DecodedImageXObject out;
    out.alpha = plane(std::move(bytes), width_, static_cast<std::uint32_t>(height));
    return out;
}

// The per-sample loop of `mask_decode` for one component packed below 8
// bits, a whole byte of samples at a time: each level's byte is computed
// once, as that loop computes it, and 1-bit masks (bitmap fonts, scans) put
// down eight bytes per data byte. A sample not wholly inside the data reads
// as 0, as `Samples::at` reads it.
void Decoder::expand_packed_mask(std::uint64_t count, std::uint64_t row, std::vector<std::uint8_t>& bytes) const {
    const std::size_t levels = std::size_t{1} << bpc_;
    std::array<std::uint8_t, 16> table{};
    for (std::size_t level = 0; level < levels; ++level) {
        const auto& [lo, hi] = ranges_[0];
        const float v = lo + static_cast<float>(level) * (hi - lo) / max_;
        table[level] = to_byte(image_.is_image_mask ? 1.0f - v : v);
    }
    const std::uint64_t row_bytes = (row * bpc_ + 7) / 8;
    const unsigned per_byte = 8u / bpc_;
    const unsigned level_mask = static_cast<unsigned>(levels - 1);
    std::array<std::array<std::uint8_t, 8>, 256> eight{};
    if (bpc_ == 1) {
        for (unsigned b = 0; b < 256; ++b) {
            for (unsigned k = 0; k < 8; ++k) eight[b][k] = table[(b >> (7 - k)) & 1u];
        }
    }
    for (std::uint64_t y = 0; y * row < count; ++y) {
        std::uint8_t* out = bytes.data() + y * row;
        const std::uint64_t limit = std::min<std::uint64_t>(row, count - y * row);
        const std::uint64_t first_byte = y * row_bytes;
        std::uint64_t x = 0;
        for (std::uint64_t j = 0; x < limit; ++j) {
            const std::uint64_t at = first_byte + j;
            const unsigned b = at < data_.size() ? data_[at] : 0u;
            if (bpc_ == 1 && limit - x >= 8) {
                std::memcpy(out + x, eight[b].data(), 8);
                x += 8;
                continue;
            }
            for (unsigned k = 0; k < per_byte && x < limit; ++k, ++x) {
                out[x] = table[(b >> (8u - bpc_ * (k + 1))) & level_mask];
            }
        }
    }
}

std::optional<DecodedImageXObject> Decoder::fast_path(bool keep_data) {
    std::vector<std::uint8_t> fixed = keep_data ? data_ : std::move(data_);
    std::uint32_t height = height_;
    if (!fix_image_length(fixed, width_, height, cs_)) return std::nullopt;
    if (!within_limit(width_, height)) return std::nullopt;
    DecodedImageXObject out;
    if (cs_.family() == color::Family::DeviceCMYK) out.cmyk = plane(fixed, width_, height);
    const std::uint64_t rgb_size = std::uint64_t{width_} * height * 3;
    if (cs_.family() == color::Family::DeviceRGB && fixed.size() == rgb_size) {
        // The samples are the plane already.
        out.rgb = plane(std::move(fixed), width_, height);
    } else {
        std::vector<std::uint8_t> rgb(rgb_size, 0);
        if (!cs_.convert_u8(fixed, rgb)) return std::nullopt;
        out.rgb = plane(std::move(rgb), width_, height);
    }
    if (!add_alpha(out, height)) return std::nullopt;
    return out;
}

std::optional<DecodedImageXObject> Decoder::general_path() {
    if (!supported_depth(bpc_)) return std::nullopt;
    const Samples samples(data_, bpc_, width_, n_, rows_in_data(data_.size(), width_, height_, n_, bpc_));
    const std::uint64_t row = std::uint64_t{width_} * n_;
    const std::uint64_t height = fixed_height(samples.size(), row, height_);
    if (width_ == 0 || height == 0) return std::nullopt;
    if (!within_limit(width_, height)) return std::nullopt;
    DecodedImageXObject out;
    if (n_ == 1 && bpc_ <= 8 && !matte_alpha_) {
        // One component of at most 8 bits has at most 256 values: convert
        // each once (an Indexed palette, a tint transform, a gray profile)
        // and look the pixels up, instead of converting every pixel.
        const std::size_t levels = static_cast<std::size_t>(max_) + 1;
        std::vector<float> values(levels + 1, 0.0f);
        const auto& [lo, hi] = ranges_[0];
        for (std::size_t s = 0; s < levels; ++s) values[s] = lo + static_cast<float>(s) * (hi - lo) / max_;
        // The last entry is what a pixel missing from the data reads as.
        values[levels] = 0.0f;
        std::vector<std::uint8_t> table((levels + 1) * 3, 0);
        (void)cs_.convert_f32(values, table, false);
        // A colour-key mask is matched against every sample of the full image.
        const bool colour_key = dict_.get<Array>("Mask").has_value();
        if (const auto [kx, ky] = reduction(width_, height, hint_); !colour_key && (kx > 1 || ky > 1)) {
            std::uint32_t w = 0;
            std::uint32_t h = 0;
            auto rgb =
                box_reduce(data_, bpc_, width_, static_cast<std::uint32_t>(height), kx, ky, table, levels, 3, w, h);
            if (image_.transfer_function) {
                const auto tables = transfer_tables(*image_.transfer_function);
                for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = tables[i % 3][rgb[i]];
            }
            out.rgb = reduced_plane(std::move(rgb), w, h, height);
            if (!add_alpha(out, static_cast<std::uint32_t>(height))) return std::nullopt;
            return out;
        }
        const std::uint64_t pixels = std::uint64_t{width_} * height;
        const std::uint64_t present = std::min<std::uint64_t>(samples.size(), pixels);
        std::vector<std::uint8_t> rgb(pixels * 3);
        std::uint8_t* out_px = rgb.data();
        if (bpc_ == 8) {
            const std::uint8_t* in = data_.data();
            for (std::uint64_t i = 0; i < present; ++i, out_px += 3) std::memcpy(out_px, &table[in[i] * 3u], 3);
        } else {
            for (std::uint64_t i = 0; i < present; ++i, out_px += 3) {
                std::memcpy(out_px, &table[std::size_t{samples.at(i)} * 3], 3);
            }
        }
        for (std::uint64_t i = present; i < pixels; ++i, out_px += 3) std::memcpy(out_px, &table[levels * 3], 3);
        if (image_.transfer_function) {
            const auto tables = transfer_tables(*image_.transfer_function);
            for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = tables[i % 3][rgb[i]];
        }
        out.rgb = plane(std::move(rgb), width_, static_cast<std::uint32_t>(height));
    } else if (n_ != 0) {
        std::vector<std::uint8_t> rgb(std::uint64_t{width_} * height * 3, 0);
        const std::uint64_t rows_per_chunk = std::max<std::uint64_t>(1, CHUNK_VALUES / row);
        std::vector<float> values;
        for (std::uint64_t r0 = 0; r0 < height; r0 += rows_per_chunk) {
            const std::uint64_t r1 = std::min<std::uint64_t>(height, r0 + rows_per_chunk);
            values.assign((r1 - r0) * row, 0.0f);
            const std::uint64_t begin = r0 * row;
            const std::uint64_t end = std::min<std::uint64_t>(r1 * row, samples.size());
            for (std::uint64_t i = begin; i < end; ++i) values[i - begin] = value(samples, i);
            if (matte_alpha_) unmatte(values, r0, r1);
            const std::span<std::uint8_t> target(rgb.data() + r0 * width_ * 3, (r1 - r0) * width_ * 3);
            (void)cs_.convert_f32(values, target, false);
        }
        if (image_.transfer_function) {
            const auto tables = transfer_tables(*image_.transfer_function);
            for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = tables[i % 3][rgb[i]];
        }
        out.rgb = plane(std::move(rgb), width_, static_cast<std::uint32_t>(height));
    }
    if (!add_alpha(out, static_cast<std::uint32_t>(height))) return std::nullopt;
    return out;
}

std::optional<ImagePlane> Decoder::mask_plane(const Stream& stream) const {
    auto mask = ImageXObject::create(stream, nullptr, image_.warning_sink, image_.cache, std::nullopt, true);
    if (!mask) return std::nullopt;
    auto decoded = mask->decoded_object(hint_);
    if (!decoded || !decoded->alpha) return std::nullopt;
    return std::move(decoded->alpha);
}

void Decoder::unpremultiply() {
    // With /SMaskInData 2 the codestream's colours were blended with the
    // matte colour (black unless /Matte names one) by their own opacity,
    // c' = m + a (c - m): they are taken back to c before conversion.
    if (dict_.get<std::uint8_t>("SMaskInData").value_or(0) != 2 || !decoder_alpha_ || bpc_ != 8 || n_ == 0) return;
    if (dict_.get<pdf_syntax::object::Stream>("SMask")) return;
    const std::vector<std::uint8_t>& alpha = *decoder_alpha_;
    std::vector<float> matte(n_, 0.0f);
    if (auto given = dict_.get<Array>("Matte")) {
        const std::vector<float> values = given->iter<float>().collect();
        for (std::size_t c = 0; c < n_ && c < values.size(); ++c) matte[c] = std::clamp(values[c], 0.0f, 1.0f) * 255.0f;
    }
    const std::size_t pixels = std::min(alpha.size(), data_.size() / n_);
    for (std::size_t p = 0; p < pixels; ++p) {
        const float a = alpha[p];
        if (a == 0 || a == 255) continue;
        for (std::size_t c = 0; c < n_; ++c) {
            std::uint8_t& v = data_[p * n_ + c];
            const float u = matte[c] + (v - matte[c]) * 255.0f / a;
            v = static_cast<std::uint8_t>(std::clamp(u + 0.5f, 0.0f, 255.0f));
        }
    }
}

void Decoder::read_matte() {
    auto smask = dict_.get<pdf_syntax::object::Stream>("SMask");
    if (!smask || n_ == 0) return;
    auto given = smask->dict().get<Array>("Matte");
    if (!given) return;
    // Palette indices blended with a colour mean nothing.
    if (underlying(cs_).family() == color::Family::Indexed) return;
    const std::vector<float> values = given->iter<float>().collect();
    if (values.size() < n_) return;
    // The blend was by the mask's own pixels, so the mask is read at its
    // full size whatever size the image is drawn at.
    auto mask = ImageXObject::create(*smask, nullptr, image_.warning_sink, image_.cache, std::nullopt, true);
    if (!mask) return;
    auto decoded = mask->decoded_object(std::nullopt);
    if (!decoded || !decoded->alpha) return;
    const ImagePlane& plane = *decoded->alpha;
    if (plane.width == 0 || plane.height == 0 || plane.data.size() < std::uint64_t{plane.width} * plane.height) return;
    matte_.assign(values.begin(), values.begin() + n_);
    matte_alpha_ = std::move(decoded->alpha);
}

void Decoder::unmatte(std::span<float> values, std::uint64_t r0, std::uint64_t r1) const {
    // c = m + (c' - m) / a, where the mask is transparent the colour is left
    // as it is, and the result is held to the component's range. A mask of
    // another size than the image is sampled at the nearest pixel.
    const ImagePlane& mask = *matte_alpha_;
    const std::uint64_t row = std::uint64_t{width_} * n_;
    for (std::uint64_t y = r0; y < r1; ++y) {
        const std::uint64_t my =
            std::min<std::uint64_t>(y * mask.height / std::max<std::uint32_t>(height_, 1), mask.height - 1);
        for (std::uint64_t x = 0; x < width_; ++x) {
            const std::uint64_t mx = std::min<std::uint64_t>(x * mask.width / width_, mask.width - 1);
            const std::uint8_t a = mask.data[my * mask.width + mx];
            if (a == 0 || a == 255) continue;
            float* px = values.data() + (y - r0) * row + x * n_;
            for (std::size_t c = 0; c < n_; ++c) {
                const auto& [lo, hi] = ranges_[c];
                const float v = matte_[c] + (px[c] - matte_[c]) * 255.0f / static_cast<float>(a);
                px[c] = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
            }
        }
    }
}

bool Decoder::add_alpha(DecodedImageXObject& out, std::uint32_t height) {
    // An SMask stream comes first: it overrides both the alpha a JPEG 2000
    // stream may carry and a Mask entry.
    if (auto smask = dict_.get<pdf_syntax::object::Stream>("SMask")) {
        out.alpha = matte_alpha_ ? std::move(matte_alpha_) : mask_plane(*smask);
        return true;
    }
    if (const auto in_data = dict_.get<std::uint8_t>("SMaskInData").value_or(0); in_data == 1 || in_data == 2) {
        if (!decoder_alpha_) return true;
        std::vector<std::uint8_t> alpha = std::move(*decoder_alpha_);
        std::uint32_t alpha_height = height;
        if (!fix_image_length(alpha, width_, alpha_height, color::ColorSpace::device_gray())) return false;
        out.alpha = plane(std::move(alpha), width_, alpha_height);
        return true;
    }
    if (auto mask = dict_.get<pdf_syntax::object::Stream>("Mask")) {
        out.alpha = mask_plane(*mask);
        return true;
    }
    auto key = dict_.get<Array>("Mask");
    if (!key) return true;
    const std::vector<std::uint16_t> bounds = key->iter<std::uint16_t>().collect();
    const std::size_t pairs = bounds.size() / 2;
    // `Mask []` names no colour to key out: it is no mask.
    if (pairs == 0 || n_ == 0) return true;
    if (!supported_depth(bpc_)) return false;
    const Samples samples(data_, bpc_, width_, n_, rows_in_data(data_.size(), width_, height, n_, bpc_));
    const std::uint64_t pixels = samples.size() / n_;
    const std::size_t compared = std::min<std::size_t>(pairs, n_);
    std::vector<std::uint8_t> alpha(pixels, 0);
    for (std::uint64_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < compared; ++c) {
            const std::uint16_t s = samples.at(p * n_ + c);
            if (s < bounds[2 * c] || s > bounds[2 * c + 1]) {
                alpha[p] = 255;
                break;
            }
        }
    }
    std::uint32_t alpha_height = height;
    if (!fix_image_length(alpha, width_, alpha_height, color::ColorSpace::device_gray())) return false;
    out.alpha = plane(std::move(alpha), width_, alpha_height);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint16_t>> get_components(std::span<const std::uint8_t> data, std::uint32_t width,
                                                         std::uint32_t height, const color::ColorSpace& color_space,
                                                         std::uint8_t bits_per_component) {
    if (!supported_depth(bits_per_component)) return std::nullopt;
    const std::uint32_t n = underlying(color_space).num_components();
    if (bits_per_component != 8 && bits_per_component != 16 && (width == 0 || height == 0 || n == 0)) {
        return std::vector<std::uint16_t>{};
    }
    const Samples samples(data, bits_per_component, width, n,
                          rows_in_data(data.size(), width, height, n, bits_per_component));
    std::vector<std::uint16_t> out(samples.size());
    for (std::uint64_t i = 0; i < out.size(); ++i) out[i] = samples.at(i);
    return out;
}

std::vector<float> decode(std::span<const std::uint16_t> samples, const color::ColorSpace& color_space,
                          std::uint8_t bits_per_component, const color::DecodeRanges& ranges) {
    const std::size_t n = underlying(color_space).num_components();
    std::vector<float> out;
    if (n == 0 || ranges.empty()) return out;
    const float max = max_sample(bits_per_component);
    out.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t component = i % n;
        if (component >= ranges.size()) continue;
        const auto& [lo, hi] = ranges[component];
        out.push_back(lo + static_cast<float>(samples[i]) * (hi - lo) / max);
    }
    return out;
}

bool fix_image_length(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t& height,
                      const color::ColorSpace& color_space) {
    const std::uint64_t row = std::uint64_t{width} * underlying(color_space).num_components();
    const std::uint64_t length = data.size();
    if (row != 0 && length / row < height) {
        height = static_cast<std::uint32_t>((length + row - 1) / row);
        data.resize(row * height, 0);
    } else {
        data.resize(row * height);
    }
    return width != 0 && height != 0;
}

cache::Key ImageXObject::cache_key(SizeHint hint) const {
    util::KeyBuilder k;
    k.bytes("image");
    k.u128(stream.dict().cache_key());
    // Two images with the same dictionary text (inline images of one size
    // and format, typically) hold different pixels: the data is part of the key.
    k.bytes(stream.data().bytes());
    k.opt_pair(hint);
    k.u32((as_mask ? 1u : 0u) | (is_image_mask ? 2u : 0u));
    k.raw_u64(color_space_identity);
    return k.finish();
}

std::shared_ptr<const DecodedImageXObject> ImageXObject::decoded_shared(SizeHint hint) const {
    const cache::Key key = cache_key(hint);
    // A transfer function changes the colours, and the same image may be
    // drawn under several: such results are not kept.
    const bool keep = !transfer_function;
    if (keep) {
        auto hit = cache.with_images(
            [&](cache::ImageCache& images) { return images.lookup_shared<DecodedImageXObject>(key); });
        if (hit) return hit;
    }
    Decoder decoder(*this, hint);
    auto result = decoder.run();
    if (!result) return nullptr;
    auto shared = std::make_shared<const DecodedImageXObject>(std::move(*result));
    if (keep) {
        cache.with_images([&](cache::ImageCache& images) { images.insert_shared(key, shared, shared->cost()); });
    }
    return shared;
}

std::optional<DecodedImageXObject> ImageXObject::decoded_object(SizeHint hint) const {
    auto shared = decoded_shared(hint);
    if (!shared) return std::nullopt;
    return *shared;
}

}  // namespace pdf_interpret::x_object
