// "folivane-tool render FILE --dpi N --out DIR [--first A] [--last B]
// [--threads N] [--png-level L] [--password P]": renders pages to PNG files named as
// pdftoppm names them ("page-<n>.png", the number zero-padded to the digits of
// the page count), on a white background, crop box, annotations drawn.
// Pages go through the engine's document handle, so its limits, operator
// budget and pixel ceiling apply as they do in the application.
#include <fmt/format.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

struct RenderArgs {
    double dpi = 0;
    std::string out;
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    std::optional<std::uint16_t> threads;
    // zlib's level for the PNG files: 1, its fastest, unless asked.
    int png_level = 1;
    // FILE and --password P, for open_document.
    std::vector<char*> open_args;
};

template <class T>
std::optional<T> parse_number(std::string_view s) {
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::expected<RenderArgs, std::string> parse_render_args(std::span<char*> args) {
    RenderArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string_view(args[++i]);
        };
        if (arg == "--dpi") {
            const auto v = value();
            const auto n = v ? parse_number<double>(*v) : std::nullopt;
            if (!n || !(*n > 0) || *n > 100000) return std::unexpected("--dpi needs a positive number");
            r.dpi = *n;
        } else if (arg == "--out") {
            const auto v = value();
            if (!v) return std::unexpected("--out needs a folder");
            r.out = *v;
        } else if (arg == "--first" || arg == "--last") {
            const auto v = value();
            const auto n = v ? parse_number<std::size_t>(*v) : std::nullopt;
            if (!n || *n == 0) return std::unexpected(fmt::format("{} needs a page number from 1", arg));
            (arg == "--first" ? r.first : r.last) = *n;
        } else if (arg == "--threads") {
            const auto v = value();
            const auto n = v ? parse_number<std::uint16_t>(*v) : std::nullopt;
            if (!n) return std::unexpected("--threads needs a number from 0 to 65535");
            r.threads = *n;
        } else if (arg == "--png-level") {
            const auto v = value();
            const auto n = v ? parse_number<int>(*v) : std::nullopt;
            if (!n || *n < 0 || *n > 9) return std::unexpected("--png-level needs a number from 0 to 9");
            r.png_level = *n;
        } else if (arg == "--password") {
            r.open_args.push_back(args[i]);
            if (i + 1 < args.size()) r.open_args.push_back(args[++i]);
        } else {
            r.open_args.push_back(args[i]);
        }
    }
    if (r.dpi == 0) return std::unexpected("--dpi is required");
    if (r.out.empty()) return std::unexpected("--out is required");
    return r;
}

// One channel of a pixel (straight alpha) composited over white.
png_byte over_white(const std::uint8_t* s, int channel) {
    const int a = s[3];
    // Pages rendered over a background are opaque throughout.
    if (a == 255) return s[channel];
    return static_cast<png_byte>((s[channel] * a + (255 - a) * 255) / 255);
}

// Whether a pixel composited over white has three equal channels.
bool grey_pixel(const std::uint8_t* s) {
    if (s[0] == s[1] && s[0] == s[2]) return true;
    if (s[3] == 255) return false;
    const png_byte r = over_white(s, 0);
    return r == over_white(s, 1) && r == over_white(s, 2);
}

// Whether every pixel is grey over white, as pages of black text and line
// art are.
bool all_grey(const pdf_engine::document::RenderedImage& page) {
    const std::uint8_t* s = page.pixels.data();
    const std::size_t n = std::size_t{page.width} * page.height;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels a step, each read as a little-endian word: red equal to
    // green and green to blue when the low two bytes of word ^ (word >> 8)
    // are zero. A step that fails looks at its pixels one by one.
    const __m128i low_two = _mm_set1_epi32(0xffff);
    for (; i + 4 <= n; i += 4, s += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i d = _mm_and_si128(_mm_xor_si128(v, _mm_srli_epi32(v, 8)), low_two);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xffff) continue;
        for (int q = 0; q < 4; ++q)
            if (!grey_pixel(s + 4 * q)) return false;
    }
#endif
    for (; i < n; ++i, s += 4)
        if (!grey_pixel(s)) return false;
    return true;
}

// One row of a grey page: the first channel of each pixel over white.
void grey_row(const std::uint8_t* s, std::size_t width, png_byte* row) {
    std::size_t x = 0;
#if defined(__SSE2__)
    // Sixteen opaque pixels a step: their first bytes packed together.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i first = _mm_set1_epi32(0xff);
    for (; x + 16 <= width; x += 16) {
        __m128i v[4];
        int opaque = 0xffff;
        for (int q = 0; q < 4; ++q) {
            v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * (x + 4 * q)));
            opaque &= _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v[q], alpha), alpha));
        }
        if (opaque != 0xffff) {
            for (std::size_t k = x; k < x + 16; ++k) row[k] = over_white(s + 4 * k, 0);
            continue;
        }
        const __m128i lo = _mm_packs_epi32(_mm_and_si128(v[0], first), _mm_and_si128(v[1], first));
        const __m128i hi = _mm_packs_epi32(_mm_and_si128(v[2], first), _mm_and_si128(v[3], first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < width; ++x) row[x] = over_white(s + 4 * x, 0);
}

// A PNG of the pixels composited over white: RGB, or grey (one channel)
// when every pixel is grey, which holds the same pixels and leaves deflate
// a third of the bytes.
bool write_png(const std::string& path, const pdf_engine::document::RenderedImage& page, int level) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    const bool grey = all_grey(page);
    const std::size_t channels = grey ? 1 : 3;
    // One byte of slack: an opaque RGB pixel is copied as its four bytes,
    // the fourth overwritten by the next pixel.
    std::vector<png_byte> row(std::size_t{page.width} * channels + 1);
    // libpng reports failures by longjmp; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, page.width, page.height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rendered pages are mostly flat colour, which fast deflate packs well
    // unfiltered: the encoding then costs less than the rendering. Higher
    // levels buy a little size for several times the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (std::size_t y = 0; y < page.height; ++y) {
        const std::uint8_t* s = page.pixels.data() + y * page.width * 4;
        if (grey) {
            grey_row(s, page.width, row.data());
        } else {
            for (std::size_t x = 0; x < page.width; ++x, s += 4) {
                if (s[3] == 255) {
                    std::memcpy(&row[3 * x], s, 4);
                    continue;
                }
                row[3 * x] = over_white(s, 0);
                row[3 * x + 1] = over_white(s, 1);
                row[3 * x + 2] = over_white(s, 2);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int run_render(std::span<char*> args) {
    auto parsed = parse_render_args(args);
    if (!parsed) return report_failure(OpenFailure{"usage", parsed.error()});
    // The output folder is made (or found unusable) before any page is
    // rendered, so a typo costs no rendering time.
    std::error_code ec;
    std::filesystem::create_directories(parsed->out, ec);
    if (!std::filesystem::is_directory(parsed->out)) {
        return report_failure(
            OpenFailure{"io", fmt::format("cannot use {} as the output folder: {}", parsed->out,
                                          ec ? ec.message() : std::string("it exists and is not a folder"))});
    }
    if (::access(parsed->out.c_str(), W_OK) != 0)
        return report_failure(
            OpenFailure{"io", fmt::format("cannot write into the folder {}: {}", parsed->out, std::strerror(errno))});
    // open_document wipes the password argument; the engine opens the same
    // bytes again with a copy taken first.
    std::string password;
    for (std::size_t i = 0; i + 1 < parsed->open_args.size(); ++i)
        if (std::string_view(parsed->open_args[i]) == "--password") password = parsed->open_args[i + 1];
    auto pdf = open_document(parsed->open_args);
    if (!pdf) {
        pdf_syntax::crypto::wipe(password);
        return report_failure(pdf.error());
    }
    auto doc = pdf_engine::document::PdfDocument::open_with_password(pdf->data(), password);
    pdf_syntax::crypto::wipe(password);
    if (!doc) return report_failure(OpenFailure{"engine", doc.error().message()});

    const std::size_t count = doc->page_count();
    const auto range = page_range(parsed->first, parsed->last, count);
    if (!range) return report_failure(range.error());
    const auto [first, last] = *range;
    const int digits = static_cast<int>(fmt::format("{}", count).size());

    pdf_engine::document::RenderOptions options;
    options.dpi = parsed->dpi;
    options.background = {1, 1, 1, 1};
    // The renderer reads its thread count from the environment on first use.
    if (parsed->threads) ::setenv("PDF_RENDER_THREADS", std::to_string(*parsed->threads).c_str(), 1);

    std::size_t rendered = 0;
    std::size_t failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t n = first; n <= last; ++n) {
        auto page = doc->render_page(n - 1, options);
        if (!page) {
            fmt::print(stderr, "folivane-tool render: page {}: {}\n", n, page.error().message());
            ++failed;
            continue;
        }
        for (const auto& warning : page->warnings) {
            if (warning.kind == pdf_interpret::interpret::InterpreterWarning::Kind::ImageDecodeFailed)
                fmt::print(stderr,
                           "folivane-tool render: page {}: warning: an image could not be decoded and was left out\n",
                           n);
        }
        const std::string path = fmt::format("{}/page-{:0{}}.png", parsed->out, n, digits);
        if (!write_png(path, *page, parsed->png_level)) {
            fmt::print(stderr, "folivane-tool render: cannot write {}\n", path);
            ++failed;
            continue;
        }
        ++rendered;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nlohmann::json out{{"pages", rendered}, {"failed", failed}, {"seconds", seconds}};
    fmt::print("{}\n", out.dump());
    return failed == 0 ? 0 : 1;
}

}  // namespace folivane_tool
