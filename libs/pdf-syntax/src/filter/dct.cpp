#include "pdf_syntax/filter/dct.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>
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
// Warnings are counted (the banded decode gives way on any), not shown.
extern "C" void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}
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
// `warnings`, when given, receives the number of warnings the library gave.
bool run_library(const Job& job, long* warnings = nullptr) {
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
    // Rows the library did not give count as a warning too.
    if (warnings) *warnings = err.pub.num_warnings + (cinfo.output_scanline < cinfo.output_height ? 1 : 0);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

thread_local std::uint16_t t_decode_threads = 0;

// Below this many pixels a JPEG is decoded in one piece: starting threads
// would cost about what they save.
constexpr std::uint64_t BANDED_PIXELS = std::uint64_t{1} << 20;

// Where the restart intervals of a baseline JPEG lie, when bands of whole
// rows of blocks can be cut from them: one interleaved scan of every
// component, no component subsampled vertically (an MCU row is then eight
// pixel rows, and the library's upsampling and colour conversion work on
// each row alone), restart markers in order and nothing else after the scan
// header but the end marker.
struct RestartLayout {
    std::size_t header_end = 0;  // just past the scan header
    std::size_t sof = 0;
    std::uint32_t mcus_per_row = 0;
    std::uint32_t interval = 0;                                  // MCUs per restart interval
    std::vector<std::pair<std::size_t, std::size_t>> intervals;  // entropy-coded bytes of each
};

std::optional<RestartLayout> restart_layout(ByteView d, const Frame& f) {
    RestartLayout out;
    out.sof = f.sof;
    std::size_t i = 2;
    const std::size_t n = d.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    std::uint8_t max_h = 0;
    std::uint8_t components = 0;
    bool baseline = false;
    for (;;) {
        if (i + 4 > n || d[i] != 0xFF) return std::nullopt;
        const std::uint8_t m = d[i + 1];
        const std::size_t length = std::size_t{d[i + 2]} << 8 | d[i + 3];
        if (length < 2 || i + 2 + length > n) return std::nullopt;
        const std::uint8_t* seg = d.data() + i + 4;
        if (m == 0xC0 || m == 0xC1) {
            if (i != f.sof || length < 8) return std::nullopt;
            components = seg[5];
            if (components == 0 || length != 8 + 3u * components) return std::nullopt;
            for (std::uint8_t c = 0; c < components; ++c) {
                const std::uint8_t hv = seg[6 + 3 * c + 1];
                if ((hv & 0x0F) != 1) return std::nullopt;
                max_h = std::max<std::uint8_t>(max_h, hv >> 4);
            }
            baseline = true;
        } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return std::nullopt;
        } else if (m == 0xDD) {
            if (length != 4) return std::nullopt;
            out.interval = std::uint32_t{seg[0]} << 8 | seg[1];
        } else if (m == 0xDA) {
            if (!baseline || length < 3 || seg[0] != components) return std::nullopt;
            out.header_end = i + 2 + length;
            break;
        }
        i += 2 + length;
    }
    // A scan of one component has one block to an MCU, whatever its factors.
    if (components == 1) max_h = 1;
    if (out.interval == 0 || max_h == 0 || max_h > 4) return std::nullopt;
    out.mcus_per_row = (f.width + 8u * max_h - 1) / (8u * max_h);
    const std::uint64_t mcus = std::uint64_t{out.mcus_per_row} * ((f.height + 7) / 8);
    const std::uint64_t expected = (mcus + out.interval - 1) / out.interval;
    // The entropy-coded data: stuffed zeros and fill bytes pass, restart
    // markers cut it, the end marker ends it; any other marker gives up.
    std::size_t begin = out.header_end;
    std::size_t at = begin;
    std::uint8_t next_restart = 0;
    for (;;) {
        const void* ff = at < n ? std::memchr(d.data() + at, 0xFF, n - at) : nullptr;
        if (!ff) return std::nullopt;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - d.data());
        if (at + 1 >= n) return std::nullopt;
        const std::uint8_t m = d[at + 1];
        if (m == 0x00) {
            at += 2;
            continue;
        }
        if (m == 0xFF) {
            at += 1;
            continue;
        }
        if (m >= 0xD0 && m <= 0xD7) {
            if (m != 0xD0 + next_restart) return std::nullopt;
            next_restart = (next_restart + 1) & 7;
            out.intervals.emplace_back(begin, at);
            if (out.intervals.size() >= expected) return std::nullopt;
            at += 2;
            begin = at;
            continue;
        }
        if (m == 0xD9) {
            out.intervals.emplace_back(begin, at);
            break;
        }
        return std::nullopt;
    }
    if (out.intervals.size() != expected) return std::nullopt;
    return out;
}

enum class Banded : std::uint8_t { Done, NotTried, Failed };

// Decodes bands of rows of blocks on up to `threads` threads into `buffer`
// (the whole image's samples). NotTried when the layout does not allow it
// or there is nothing to gain (the buffer is untouched); Failed when a band
// fails or the library warns about any band: the caller then decodes the
// image in one piece.
Banded run_banded(ByteView d, const Frame& f, const Job& whole, std::uint16_t threads) {
    const auto layout = restart_layout(d, f);
    if (!layout) return Banded::NotTried;
    // Bands begin where an interval begins on a row of blocks.
    const std::uint64_t step_mcus = std::lcm(std::uint64_t{layout->interval}, std::uint64_t{layout->mcus_per_row});
    const std::uint64_t step_rows = step_mcus / layout->mcus_per_row;
    const std::uint64_t block_rows = (f.height + 7) / 8;
    const std::uint64_t steps = (block_rows + step_rows - 1) / step_rows;
    const std::uint64_t bands = std::min<std::uint64_t>(threads, steps);
    if (bands < 2) return Banded::NotTried;
    const std::uint64_t intervals_per_step = step_mcus / layout->interval;
    const std::size_t stride = std::size_t{f.width} * whole.samples;

    struct Band {
        std::vector<std::uint8_t> bytes;
        std::uint32_t first_row = 0;
        std::uint32_t rows = 0;
        bool ok = false;
        long warnings = 0;
    };
    std::vector<Band> parts(static_cast<std::size_t>(bands));
    for (std::uint64_t b = 0; b < bands; ++b) {
        const std::uint64_t s0 = steps * b / bands;
        const std::uint64_t s1 = steps * (b + 1) / bands;
        const std::uint64_t r0 = s0 * step_rows * 8;
        const std::uint64_t r1 = std::min<std::uint64_t>(s1 * step_rows * 8, f.height);
        const std::size_t i0 = static_cast<std::size_t>(s0 * intervals_per_step);
        const std::size_t i1 =
            static_cast<std::size_t>(std::min<std::uint64_t>(s1 * intervals_per_step, layout->intervals.size()));
        Band& band = parts[static_cast<std::size_t>(b)];
        band.first_row = static_cast<std::uint32_t>(r0);
        band.rows = static_cast<std::uint32_t>(r1 - r0);
        auto& out = band.bytes;
        out.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(layout->header_end));
        out[layout->sof + 5] = static_cast<std::uint8_t>(band.rows >> 8);
        out[layout->sof + 6] = static_cast<std::uint8_t>(band.rows);
        for (std::size_t k = i0; k < i1; ++k) {
            if (k > i0) {
                out.push_back(0xFF);
                out.push_back(static_cast<std::uint8_t>(0xD0 + ((k - i0 - 1) & 7)));
            }
            const auto [from, to] = layout->intervals[k];
            out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from),
                       d.begin() + static_cast<std::ptrdiff_t>(to));
        }
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    auto run = [&](Band& band) {
        Job job = whole;
        job.data = ByteView(band.bytes);
        job.height = band.rows;
        job.buffer = whole.buffer + std::size_t{band.first_row} * stride;
        band.ok = run_library(job, &band.warnings);
    };
    std::vector<std::thread> helpers;
    std::size_t inline_from = parts.size();
    for (std::size_t b = 1; b < parts.size(); ++b) {
        try {
            helpers.emplace_back([&run, &parts, b] { run(parts[b]); });
        } catch (const std::system_error&) {
            inline_from = b;
            break;
        }
    }
    run(parts[0]);
    for (std::size_t b = inline_from; b < parts.size(); ++b) run(parts[b]);
    for (auto& t : helpers) t.join();
    const bool clean = std::all_of(parts.begin(), parts.end(), [](const Band& b) { return b.ok && b.warnings == 0; });
    return clean ? Banded::Done : Banded::Failed;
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
    Banded banded = Banded::NotTried;
    if (t_decode_threads > 1 && input.data() == data.data() && pixels >= BANDED_PIXELS)
        banded = run_banded(input, *frame, job, t_decode_threads);
    // What failed bands wrote goes: the decode in one piece starts from zeros.
    if (banded == Banded::Failed) std::fill(result.data.begin(), result.data.end(), std::uint8_t{0});
    if (banded != Banded::Done && !run_library(job)) return invalid;

    if (plan->post == Post::YcckToCmyk) ycck_to_cmyk(result.data);
    result.image_data = DecodedImageInfo{std::nullopt, frame->width, frame->height, plan->color, 8};
    return result;
}

DecodeThreads::DecodeThreads(std::uint16_t threads) : previous_(t_decode_threads) { t_decode_threads = threads; }
DecodeThreads::~DecodeThreads() { t_decode_threads = previous_; }

}  // namespace pdf_syntax::filter::dct
