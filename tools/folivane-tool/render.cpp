// "folivane-tool render FILE --dpi N --out DIR [--first A] [--last B]
// [--threads N] [--png-level L] [--password P]": renders pages to PNG files named as
// pdftoppm names them ("page-<n>.png", the number zero-padded to the digits of
// the page count), on a white background, crop box, annotations drawn.
// Pages go through the engine's document handle, so its limits, operator
// budget and pixel ceiling apply as they do in the application.
#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "folivane_support/adler32.hpp"
#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_render/raster.hpp"
#include "pdf_render/render.hpp"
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
std::uint8_t over_white(const std::uint8_t* s, int channel) {
    const int a = s[3];
    // Pages rendered over a background are opaque throughout.
    if (a == 255) return s[channel];
    return static_cast<std::uint8_t>((s[channel] * a + (255 - a) * 255) / 255);
}

// Whether a pixel composited over white has three equal channels.
bool grey_pixel(const std::uint8_t* s) {
    if (s[0] == s[1] && s[0] == s[2]) return true;
    if (s[3] == 255) return false;
    const std::uint8_t r = over_white(s, 0);
    return r == over_white(s, 1) && r == over_white(s, 2);
}

// Whether the n pixels from s are all grey over white, as pages of black
// text and line art are.
bool grey_pixels(const std::uint8_t* s, std::size_t n) {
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
void grey_row(const std::uint8_t* s, std::size_t width, std::uint8_t* row) {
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

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The CRC a PNG chunk of `type` ends with: over its type and its data,
// which `data(each)` hands to `each` as spans in order.
template <class Data>
std::uint32_t chunk_crc(const char (&type)[5], Data&& data) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // Not for no data: zlib answers a null buffer with the initial value.
    data([&](std::span<const std::uint8_t> s) {
        if (!s.empty()) crc = crc32_z(crc, s.data(), s.size());
    });
    return static_cast<std::uint32_t>(crc);
}

// One PNG chunk: length, type, data (`length` bytes handed out as
// `chunk_crc` takes them), CRC of type and data.
template <class Data>
bool write_chunk(std::FILE* file, const char (&type)[5], std::size_t length, std::uint32_t crc, Data&& data) {
    std::vector<std::uint8_t> head;
    put_u32(head, static_cast<std::uint32_t>(length));
    head.insert(head.end(), type, type + 4);
    bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    // An empty chunk (IEND) has no data: fwrite may not be given its null pointer.
    data([&](std::span<const std::uint8_t> s) {
        written = written && (s.empty() || std::fwrite(s.data(), 1, s.size(), file) == s.size());
    });
    std::vector<std::uint8_t> tail;
    put_u32(tail, crc);
    return written && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool write_chunk(std::FILE* file, const char (&type)[5], std::span<const std::uint8_t> data) {
    const auto whole = [&](auto&& each) { each(data); };
    return write_chunk(file, type, data.size(), chunk_crc(type, whole), whole);
}

// Runs work(w) for w = 0 .. workers - 1, on the calling thread and
// workers - 1 threads of its own, and waits for all of them.
template <class Work>
void on_workers(std::size_t workers, Work&& work) {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back([&work, w] { work(w); });
    work(0);
}

// Whether every pixel is grey over white, the page cut into one share per
// worker; a colour pixel found by one stops the others.
bool all_grey(const pdf_engine::document::RenderedImage& page, std::size_t workers) {
    const std::size_t height = page.height;
    workers = std::clamp<std::size_t>(workers, 1, height);
    std::atomic<bool> colour{false};
    on_workers(workers, [&](std::size_t w) {
        const std::size_t y0 = height * w / workers;
        const std::size_t y1 = height * (w + 1) / workers;
        // Slices of 64 rows, so that a share stops soon after another's find.
        for (std::size_t y = y0; y < y1 && !colour.load(std::memory_order_relaxed); y += 64) {
            const std::size_t n = std::size_t{page.width} * (std::min(y + 64, y1) - y);
            if (!grey_pixels(page.pixels.data() + y * page.width * 4, n)) colour.store(true, std::memory_order_relaxed);
        }
    });
    return !colour.load();
}

// The bytes PNG compresses: each row its filter byte (none), then its
// pixels over white, one byte (grey) or three (RGB) each.
class FilteredRows {
public:
    FilteredRows(const pdf_engine::document::RenderedImage& page, bool grey)
        : page_(page), grey_(grey), row_bytes_(1 + std::size_t{page.width} * (grey ? 1 : 3)) {}

    std::size_t size() const { return row_bytes_ * page_.height; }

    // Bytes [from, from + out.size()) of the rows into `out`. `line` is
    // scratch of at least row_bytes + 1 bytes: an opaque RGB pixel is copied
    // as its four bytes, the fourth overwritten by the next pixel.
    void copy(std::size_t from, std::span<std::uint8_t> out, std::vector<std::uint8_t>& line) const {
        line.resize(row_bytes_ + 1);
        line[0] = 0;
        std::size_t y = from / row_bytes_;
        std::size_t skip = from % row_bytes_;
        for (std::size_t at = 0; at < out.size(); ++y, skip = 0) {
            convert(y, line.data() + 1);
            const std::size_t take = std::min(row_bytes_ - skip, out.size() - at);
            std::memcpy(out.data() + at, line.data() + skip, take);
            at += take;
        }
    }

private:
    void convert(std::size_t y, std::uint8_t* row) const {
        const std::uint8_t* s = page_.pixels.data() + y * page_.width * 4;
        if (grey_) {
            grey_row(s, page_.width, row);
            return;
        }
        for (std::size_t x = 0; x < page_.width; ++x, s += 4) {
            if (s[3] == 255) {
                std::memcpy(&row[3 * x], s, 4);
                continue;
            }
            row[3 * x] = over_white(s, 0);
            row[3 * x + 1] = over_white(s, 1);
            row[3 * x + 2] = over_white(s, 2);
        }
    }

    const pdf_engine::document::RenderedImage& page_;
    bool grey_;
    std::size_t row_bytes_;
};

// Raw deflate of one piece of the rows, compressed afresh (deflate reset
// before each piece), ended on a byte boundary by a sync flush or, for the
// last piece, finished.
class PieceCompressor {
public:
    explicit PieceCompressor(int level) {
        ok_ = deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~PieceCompressor() {
        if (ok_) deflateEnd(&zs_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // False when deflate failed.
    bool compress(std::span<std::uint8_t> piece, bool last, std::vector<std::uint8_t>& out) {
        if (!ok_ || deflateReset(&zs_) != Z_OK) return false;
        zs_.next_in = piece.data();
        zs_.avail_in = static_cast<uInt>(piece.size());
        out.clear();
        for (;;) {
            const std::size_t room = deflateBound(&zs_, zs_.avail_in) + 64;
            const std::size_t at = out.size();
            out.resize(at + room);
            zs_.next_out = out.data() + at;
            zs_.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&zs_, last ? Z_FINISH : Z_SYNC_FLUSH);
            // What deflate left unwritten is taken off again.
            out.resize(at + (room - zs_.avail_out));
            if (rc == Z_STREAM_ERROR) return false;
            if (last ? rc == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out > 0) return true;
        }
    }

private:
    z_stream zs_{};
    bool ok_ = false;
};

// The image data of a PNG: the zlib stream of the filtered rows, as the
// pieces it is made of, in order. The rows go to deflate in pieces of
// PIECE bytes, each compressed afresh so that deflate never slides its
// window (sliding its hash tables was a third of zlib's time on a page),
// and so that the pieces can be compressed by several workers at once with
// the bytes one worker gives. The pieces together are one raw deflate
// stream, framed here with zlib's header and the Adler-32 of the rows,
// combined from the pieces' sums. A match cannot reach into the piece
// before, which costs a few per cent of size.
class ImageData {
public:
    // Bytes [from, to) of the stream, as spans of its pieces in order.
    template <class Each>
    void each_span(std::size_t from, std::size_t to, Each&& each) const {
        auto k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin()) - 1;
        for (; from < to; ++k) {
            const std::span<const std::uint8_t> part(parts_[k]);
            const std::size_t skip = from - starts_[k];
            const std::size_t take = std::min(part.size() - skip, to - from);
            each(part.subspan(skip, take));
            from += take;
        }
    }
    std::size_t size() const { return size_; }

    static std::optional<ImageData> compress(const FilteredRows& rows, int level, std::size_t workers);

private:
    std::vector<std::vector<std::uint8_t>> parts_;
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
};

std::optional<ImageData> ImageData::compress(const FilteredRows& rows, int level, std::size_t workers) {
    constexpr std::size_t PIECE = 64000;
    const std::size_t total = rows.size();
    const std::size_t count = std::max<std::size_t>(1, (total + PIECE - 1) / PIECE);
    // The zlib header, the pieces, the Adler-32.
    ImageData data;
    data.parts_.resize(count + 2);
    std::vector<std::uint32_t> sums(count, 1);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    on_workers(std::clamp<std::size_t>(workers, 1, count), [&](std::size_t) {
        PieceCompressor compressor(level);
        std::vector<std::uint8_t> line;
        std::vector<std::uint8_t> piece;
        std::vector<std::uint8_t> packed;
        for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) {
            const std::size_t from = k * PIECE;
            piece.resize(std::min(PIECE, total - from));
            rows.copy(from, piece, line);
            sums[k] = folivane_support::adler32_update(1, piece.data(), piece.size());
            // Into scratch sized for the worst case, then kept at its size.
            if (!compressor.compress(piece, k + 1 == count, packed)) failed.store(true);
            data.parts_[k + 1].assign(packed.begin(), packed.end());
        }
    });
    if (failed.load()) return std::nullopt;
    // CMF: deflate with a 32 KiB window; FLG: the level class, and the
    // check bits that make the pair a multiple of 31.
    data.parts_.front() = {0x78, std::uint8_t(level <= 1 ? 0x01 : level <= 5 ? 0x5e : level == 6 ? 0x9c : 0xda)};
    uLong adler = 1;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t length = std::min(PIECE, total - k * PIECE);
        adler = adler32_combine(adler, sums[k], static_cast<z_off_t>(length));
    }
    put_u32(data.parts_.back(), static_cast<std::uint32_t>(adler));
    data.starts_.reserve(data.parts_.size());
    for (const auto& part : data.parts_) {
        data.starts_.push_back(data.size_);
        data.size_ += part.size();
    }
    return data;
}

// A PNG of the pixels composited over white: RGB, or grey (one channel)
// when every pixel is grey, which holds the same pixels and leaves deflate
// a third of the bytes. Rows are unfiltered: rendered pages are mostly flat
// colour, which fast deflate packs well as it is, and the encoding then
// costs less than the rendering. Higher levels buy a little size for
// several times the time. The grey test, the compression and the chunks'
// checksums run on `workers` threads (as many as the rasteriser has; its
// own are idle while a page is written); the file is the same for any
// number of them.
// 0 when the whole file stands at `path`, else the errno of the failure.
// The file is written beside it and renamed over it at the end, so a failed
// write (a full disk) leaves the page of an earlier run as it was.
int write_png(const std::string& path, const pdf_engine::document::RenderedImage& page, int level,
              std::size_t workers) {
    const bool grey = all_grey(page, workers);
    const auto idat = ImageData::compress(FilteredRows(page, grey), level, workers);
    if (!idat) return false;
    std::vector<std::uint8_t> header;
    put_u32(header, page.width);
    put_u32(header, page.height);
    // 8 bits, grey or RGB, deflate, adaptive filtering, not interlaced.
    for (const std::uint8_t v :
         {std::uint8_t{8}, std::uint8_t(grey ? 0 : 2), std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        header.push_back(v);
    // Chunks of at most 1 MiB: a chunk's length must stay below 2^31.
    constexpr std::size_t MAX_CHUNK = std::size_t{1} << 20;
    const std::size_t chunks = (idat->size() + MAX_CHUNK - 1) / MAX_CHUNK;
    auto chunk_end = [&](std::size_t c) { return std::min(idat->size(), (c + 1) * MAX_CHUNK); };
    const auto chunk_data = [&](std::size_t c) {
        return [&idat, &chunk_end, c](auto&& each) { idat->each_span(c * MAX_CHUNK, chunk_end(c), each); };
    };
    std::vector<std::uint32_t> crcs(chunks);
    std::atomic<std::size_t> next{0};
    on_workers(std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(chunks, 1)), [&](std::size_t) {
        for (std::size_t c; (c = next.fetch_add(1)) < chunks;) crcs[c] = chunk_crc("IDAT", chunk_data(c));
    });
    const std::string part = fmt::format("{}.{}.part", path, ::getpid());
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return errno != 0 ? errno : EIO;
    // The chunks are written piece by piece, a few kilobytes each: through
    // the stream's default buffer every piece was a write of its own (some
    // 2,600 for a 600-dpi page, 40 ms of the writing thread alone).
    std::vector<char> buffer(std::size_t{1} << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bool written = std::fwrite(SIGNATURE, 1, 8, file) == 8 && write_chunk(file, "IHDR", header);
    for (std::size_t c = 0; written && c < chunks; ++c)
        written = write_chunk(file, "IDAT", chunk_end(c) - c * MAX_CHUNK, crcs[c], chunk_data(c));
    written = written && write_chunk(file, "IEND", {});
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0 && std::rename(part.c_str(), path.c_str()) != 0) error = errno != 0 ? errno : EIO;
    // No partial file is left behind.
    if (error != 0) std::remove(part.c_str());
    return error;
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
    // The PNG files are written by as many threads (0 means none of its own).
    const std::size_t writers = std::max<std::size_t>(1, pdf_render::configured_num_threads());

    std::atomic<std::size_t> rendered{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> next{first};
    std::mutex messages;
    const auto say = [&](const std::string& line) {
        std::lock_guard lock(messages);
        std::fputs(line.c_str(), stderr);
    };
    const auto start = std::chrono::steady_clock::now();
    // Each page holds its pixels until written: at high resolutions fewer
    // pages go at once (a letter page is some 374 bytes per square dot,
    // 135 MB at 600 dpi).
    const std::size_t pages = last - first + 1;
    const std::size_t fit = [&]() -> std::size_t {
        constexpr double PAGE_BYTES_PER_SQUARE_DOT = 374;
        constexpr double IN_FLIGHT_BYTES = 512.0 * 1024 * 1024;
        const double page_bytes = PAGE_BYTES_PER_SQUARE_DOT * options.dpi * options.dpi;
        return static_cast<std::size_t>(IN_FLIGHT_BYTES / std::max(page_bytes, 1.0));
    }();
    // With a page for every thread and more to come, each thread draws
    // pages whole, one at a time, as a one-thread render does: bands cost
    // CPU time that pages drawn side by side do not (the hand-over of every
    // band, and the interpreting thread's own pool of band threads on top of
    // the other pages' threads, twice as many threads as cores). Once fewer
    // pages are left than twice the threads, the last ones are drawn in
    // bands again, so that the threads left without a page help finish
    // them: with only the last pages for each thread in bands, one heavy
    // page started a few pages before the end (pgfmanual's page 94 of 100,
    // 150 ms where most take 10) kept one thread busy while the others
    // waited, 15 % of the four threads' time.
    const bool whole_pages = writers >= 2 && pages >= 2 * writers && fit >= writers;
    // In bands instead, a page's interpretation runs on the thread that
    // renders it and cannot be shared out; only its drawing and its PNG go
    // to the other threads. With T threads, up to T + 1 pages are under way
    // at once, so that the workers always have another page's bands or PNG
    // to take while a page is interpreted (with two pages, three threads
    // were 1.5 to 1.8 times one, the third often idle); never fewer than two.
    // Each page's pixels and file are those of a render on its own.
    const std::size_t in_flight = [&]() -> std::size_t {
        // A document without pages has an empty range (last is first - 1):
        // nothing to share out.
        if (writers < 2 || pages <= 1) return 1;
        if (whole_pages) return writers;
        return std::clamp<std::size_t>(fit, 2, std::min(writers + 1, pages));
    }();
    // Pages being drawn: a thread left without a page draws tiles of
    // theirs, as long as there are any.
    std::atomic<std::size_t> drawing{0};
    on_workers(in_flight, [&](std::size_t) {
        for (std::size_t n; (n = next.fetch_add(1)) <= last;) {
            pdf_engine::document::RenderOptions page_options = options;
            const bool whole = whole_pages && last - n + 1 >= 2 * writers;
            if (whole) {
                page_options.threads = 0;
                page_options.lend_tiles = true;
            }
            ++drawing;
            auto page = doc->render_page(n - 1, page_options);
            --drawing;
            if (!page) {
                say(fmt::format("folivane-tool render: page {}: {}\n", n, page.error().message()));
                ++failed;
                continue;
            }
            for (const auto& warning : page->warnings) {
                if (warning.kind == pdf_interpret::interpret::InterpreterWarning::Kind::ImageDecodeFailed)
                    say(fmt::format(
                        "folivane-tool render: page {}: warning: an image could not be decoded and was left out\n", n));
            }
            const std::string path = fmt::format("{}/page-{:0{}}.png", parsed->out, n, digits);
            if (const int error = write_png(path, *page, parsed->png_level, whole ? 1 : writers); error != 0) {
                say(fmt::format("folivane-tool render: cannot write {}: {}\n", path, std::strerror(error)));
                ++failed;
                continue;
            }
            ++rendered;
        }
        // A heavy page started last (pgfmanual's page 94 of 100 takes 150 ms
        // where most take 10) would otherwise keep one thread busy while the
        // others wait.
        if (whole_pages) pdf_render::raster::help_with_lent_tiles([&] { return drawing.load() > 0; });
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nlohmann::json out{{"pages", rendered.load()}, {"failed", failed.load()}, {"seconds", seconds}};
    fmt::print("{}\n", out.dump());
    return failed.load() == 0 ? 0 : 1;
}

}  // namespace folivane_tool
