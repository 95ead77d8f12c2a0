#include "pdf_syntax/filter/dct.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace pdf_syntax::filter::dct {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter";
// Progressive data may hold any number of scans, each a pass over the image;
// real files have about ten.
constexpr int MAX_SCANS = 1000;

// What the markers before the first scan say, read without the JPEG library
// so that its own limits and guesses do not decide the outcome.
struct Frame {
    std::size_t sof = 0;  // offset of the 0xFF of the start-of-frame marker
    std::uint8_t precision = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint8_t components = 0;
    bool adobe = false;
    std::uint8_t adobe_transform = 0;
};

// Walks the marker segments from the start: up to the start-of-frame marker
// for the frame header, then on to the first scan for Adobe markers (the last
// one counts, as in the JPEG library). None when the data end before a frame
// header or the header is cut.
std::optional<Frame> read_frame(ByteView d) {
    Frame f;
    bool have_sof = false;
    std::size_t i = 0;
    const std::size_t n = d.size();
    for (;;) {
        while (i < n && d[i] != 0xFF) ++i;
        if (i + 1 >= n) break;
        const std::uint8_t m = d[i + 1];
        if (m == 0x00 || m == 0x01 || m == 0xD8 || m == 0xD9) {
            if (m == 0xD9 && have_sof) break;
            i += 2;
            continue;
        }
        if (m == 0xFF) {
            i += 1;
            continue;
        }
        if (have_sof && m == 0xDA) break;  // first scan: the headers are complete
        const bool is_sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (is_sof && !have_sof) {
            if (i + 9 > n) return std::nullopt;
            f.sof = i;
            f.precision = d[i + 4];
            f.height = std::uint32_t{d[i + 5]} << 8 | d[i + 6];
            f.width = std::uint32_t{d[i + 7]} << 8 | d[i + 8];
            f.components = i + 9 < n ? d[i + 9] : 0;
            have_sof = true;
        }
        if (i + 3 >= n) {
            if (!have_sof) return std::nullopt;
            break;
        }
        const std::size_t length = std::size_t{d[i + 2]} << 8 | d[i + 3];
        if (m == 0xEE && length >= 14 && i + 16 <= n && std::memcmp(d.data() + i + 4, "Adobe", 5) == 0) {
            f.adobe = true;
            f.adobe_transform = d[i + 15];
        }
        i += length + 2;
    }
    if (!have_sof) return std::nullopt;
    return f;
}

enum class Encoded : std::uint8_t { Gray, YCbCr, Ycck, Cmyk, Other };

Encoded encoded_space(const Frame& f) {
    switch (f.components) {
        case 1:
            return Encoded::Gray;
        // Three components are YCbCr unless an Adobe marker says they are
        // stored untransformed.
        case 3:
            return f.adobe && f.adobe_transform == 0 ? Encoded::Cmyk : Encoded::YCbCr;
        case 4:
            return f.adobe && f.adobe_transform == 2 ? Encoded::Ycck : Encoded::Cmyk;
        default:
            return Encoded::Other;
    }
}

J_COLOR_SPACE library_space(Encoded e, std::uint8_t components) {
    switch (e) {
        case Encoded::Gray:
            return JCS_GRAYSCALE;
        case Encoded::YCbCr:
            return JCS_YCbCr;
        case Encoded::Ycck:
            return JCS_YCCK;
        case Encoded::Cmyk:
            return components == 3 ? JCS_RGB : JCS_CMYK;
        case Encoded::Other:
            return JCS_UNKNOWN;
    }
    return JCS_UNKNOWN;
}

enum class Post : std::uint8_t { None, YcckToCmyk };

struct Plan {
    J_COLOR_SPACE in_space = JCS_UNKNOWN;
    J_COLOR_SPACE out_space = JCS_UNKNOWN;
    std::uint32_t samples = 0;
    std::optional<ImageColorSpace> color;
    Post post = Post::None;
};

std::optional<Plan> plan_output(const Frame& f, const DecodeParms& params, const ImageDecodeParams& image) {
    const Encoded e = encoded_space(f);
    Plan p;
    p.in_space = library_space(e, f.components);
    const auto n = image.num_components;
    if (n && *n == 0) return std::nullopt;
    if (n && (*n == 2 || *n >= 5)) {
        if (e == Encoded::Cmyk && f.components == 3) {
            p.out_space = JCS_RGB;
            p.samples = 3;
            p.color = ImageColorSpace::rgb();
            return p;
        }
        // The raw components; the library hands over as many per pixel as the
        // frame has, so they must be the n the image asks for.
        if (f.components != *n) return std::nullopt;
        p.out_space = p.in_space;
        p.samples = *n;
        return p;
    }
    std::optional<std::uint8_t> color_transform;
    if (params.color_transform)
        color_transform = folivane_support::num::checked_cast<std::uint8_t>(*params.color_transform);
    switch (e) {
        case Encoded::Gray:
            p.out_space = JCS_GRAYSCALE;
            p.samples = 1;
            p.color = ImageColorSpace::gray();
            break;
        case Encoded::YCbCr:
            p.samples = 3;
            if (!color_transform || *color_transform == 1) {
                p.out_space = JCS_RGB;
                p.color = ImageColorSpace::rgb_from_ycbcr();
            } else {
                p.out_space = JCS_YCbCr;
                p.color = ImageColorSpace::rgb();
            }
            break;
        case Encoded::Ycck:
            p.out_space = JCS_YCCK;
            p.samples = 4;
            p.color = ImageColorSpace::cmyk();
            p.post = Post::YcckToCmyk;
            break;
        case Encoded::Cmyk:
            if (f.components == 3) {
                p.out_space = JCS_RGB;
                p.samples = 3;
                p.color = ImageColorSpace::rgb();
            } else {
                // Taken as stored, Adobe marker or not, as other readers
                // take them: a file whose samples are inverted says so with
                // its /Decode array.
                p.out_space = JCS_CMYK;
                p.samples = 4;
                p.color = ImageColorSpace::cmyk();
            }
            break;
        case Encoded::Other:
            p.out_space = JCS_RGB;
            p.samples = 3;
            p.color = ImageColorSpace::rgb();
            break;
    }
    return p;
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
extern "C" void on_message(j_common_ptr, int) {}
extern "C" void on_output(j_common_ptr) {}
extern "C" void on_progress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAX_SCANS)
        on_error(cinfo);
}

struct Job {
    ByteView data;
    J_COLOR_SPACE in_space;
    J_COLOR_SPACE out_space;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t samples;
    long max_memory;
    std::uint8_t* buffer;
};

// Every call into the JPEG library happens here. Its errors come back by
// longjmp, so nothing in this function may own a resource with a destructor.
bool run_library(const Job& job) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
    err.pub.output_message = on_output;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = job.max_memory;
    progress.progress_monitor = on_progress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, job.data.data(), static_cast<unsigned long>(job.data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != job.width ||
        cinfo.image_height != job.height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.jpeg_color_space = job.in_space;
    cinfo.out_color_space = job.out_space;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != job.width || cinfo.output_height != job.height ||
        static_cast<std::uint32_t>(cinfo.output_components) != job.samples) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const std::size_t stride = std::size_t{job.width} * job.samples;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job.buffer + std::size_t{cinfo.output_scanline} * stride;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

std::uint8_t clamp_to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

void ycck_to_cmyk(std::vector<std::uint8_t>& px) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float y = px[i], cb = px[i + 1], cr = px[i + 2];
        px[i] = clamp_to_byte(434.456f - y - 1.402f * cr);
        px[i + 1] = clamp_to_byte(119.541f - y + 0.344f * cb + 0.714f * cr);
        px[i + 2] = clamp_to_byte(481.816f - y - 1.772f * cb);
        px[i + 3] = static_cast<std::uint8_t>(255 - px[i + 3]);
    }
}

}  // namespace

Decoded<FilterResult> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image,
                             OutputLimit limit) {
    const auto invalid = std::unexpected(DecodeStop::invalid());
    if (image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) return invalid;
    if (data.size() < 2) return invalid;
    auto frame = read_frame(data);
    if (!frame) return invalid;
    // The JPEG library reads 8-bit samples only, and an Adobe transform other
    // than 0, 1 or 2 has no meaning.
    if (frame->precision != 8 || (frame->adobe && frame->adobe_transform > 2)) return invalid;

    // A frame larger than the declared image is decoded at the declared size:
    // the copy's frame header says so. Without a declared size the frame keeps
    // its own.
    std::vector<std::uint8_t> rewritten;
    ByteView input = data;
    if (image.width != 0 && image.height != 0 &&
        std::uint64_t{frame->width} * frame->height > std::uint64_t{image.width} * image.height) {
        rewritten.assign(data.begin(), data.end());
        rewritten[frame->sof + 5] = static_cast<std::uint8_t>(image.height >> 8);
        rewritten[frame->sof + 6] = static_cast<std::uint8_t>(image.height);
        rewritten[frame->sof + 7] = static_cast<std::uint8_t>(image.width >> 8);
        rewritten[frame->sof + 8] = static_cast<std::uint8_t>(image.width);
        frame->width = image.width;
        frame->height = image.height;
        input = rewritten;
    }
    if (frame->width == 0 || frame->height == 0) return invalid;
    // The JPEG library stops a little short of 65535 pixels; refuse such frames
    // before allocating for them rather than after.
    if (frame->width > JPEG_MAX_DIMENSION || frame->height > JPEG_MAX_DIMENSION) {
        folivane_support::log::warn(TARGET, "DCT image of {} x {} pixels is beyond the JPEG decoder's limit of {}",
                                    frame->width, frame->height, JPEG_MAX_DIMENSION);
        return invalid;
    }

    const auto plan = plan_output(*frame, params, image);
    if (!plan) return invalid;

    // Bound the buffer before anything is allocated.
    const std::uint64_t pixels = std::uint64_t{frame->width} * frame->height;
    if (image.max_pixels && pixels > *image.max_pixels) {
        folivane_support::log::warn(TARGET, "DCT image of {} x {} pixels exceeds the pixel limit {}", frame->width,
                                    frame->height, *image.max_pixels);
        return invalid;
    }
    const std::uint64_t bytes = pixels * plan->samples;
    if (limit.caller_set() && bytes > *limit.max_bytes)
        return std::unexpected(DecodeStop::over_limit(bytes, *limit.max_bytes));
    if (!limit.caller_set() && bytes > OUTPUT_CEILING) {
        folivane_support::log::warn(TARGET, "DCT image of {} x {} pixels needs {} bytes, over {}", frame->width,
                                    frame->height, bytes, OUTPUT_CEILING);
        return invalid;
    }
    // The library's own working memory (whole-image coefficient buffers for
    // progressive data) is two bytes per sample of the block-padded frame.
    auto pad = [](std::uint64_t v) { return (v + 31) / 32 * 32; };
    const std::uint64_t working =
        2 * std::uint64_t{frame->components} * pad(frame->width) * pad(frame->height) + (std::uint64_t{64} << 20);

    FilterResult result;
    result.data.assign(static_cast<std::size_t>(bytes), 0);
    const Job job{input,
                  plan->in_space,
                  plan->out_space,
                  frame->width,
                  frame->height,
                  plan->samples,
                  static_cast<long>(working),
                  result.data.data()};
    if (!run_library(job)) return invalid;

    if (plan->post == Post::YcckToCmyk) ycck_to_cmyk(result.data);
    result.image_data = DecodedImageInfo{std::nullopt, frame->width, frame->height, plan->color, 8};
    return result;
}

}  // namespace pdf_syntax::filter::dct
