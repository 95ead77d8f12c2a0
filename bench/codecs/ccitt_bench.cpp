// Fax decoding speed: A4 pages at 300 dpi (2480 x 3508), a text page and a
// dithered photo page (a colour change every few pixels, the worst case),
// each coded by libtiff as G4, G3 1-D and G3 2-D. Our decoder writes into
// the PDF filter's byte sink; libtiff decodes the same strip from a TIFF
// held in memory (TIFFClientOpen over a buffer) with TIFFReadEncodedStrip.
// Both report pages per second (items_per_second).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "folivane_ccitt/pdf_backend.hpp"

namespace {

namespace hook = pdf_syntax::filter::ccitt;

// Draws two synthetic pages, has libtiff code each in three ways, and times two decoders on the
// results. page() does the drawing and coding once, on first use, and keeps the results for the
// whole run, so both benchmarks read the same coded pages. Each Coded value holds the page twice:
// as a bare strip with matching settings for decode_for_pdf, and as a complete TIFF that libtiff
// reads through the mem_ callbacks. The page index ties together the coded pages, their labels and
// the benchmark arguments.
constexpr std::uint32_t WIDTH = 2480;
constexpr std::uint32_t HEIGHT = 3508;
constexpr std::size_t STRIDE = (WIDTH + 7) / 8;

// 1 = black.
std::vector<std::uint8_t> text_page() {
    std::vector<std::uint8_t> bits(STRIDE * HEIGHT, 0);
    // The fixed seed gives the same page on every run. Adding, dropping or reordering a draw
    // changes all glyphs after it, and with them the coded sizes.
    std::mt19937 rng(42);
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its row.
    auto set = [&](std::uint32_t x, std::uint32_t y) { bits[y * STRIDE + x / 8] |= 0x80 >> (x % 8); };
    // Lines of 36-pixel glyph boxes with strokes, 300 dpi margins.
    for (std::uint32_t line_top = 300; line_top + 40 < HEIGHT - 300; line_top += 60) {
        // The header has no step, so each path through the body must advance x itself.
        for (std::uint32_t x = 300; x + 30 < WIDTH - 300;) {
            const std::uint32_t glyph = 18 + rng() % 14;
            if (rng() % 6 == 0) {  // a space
                x += glyph;
                continue;
            }
            const std::uint32_t stroke = 3 + rng() % 2;
            const unsigned shape = rng() % 4;
            for (std::uint32_t y = 0; y < 36; ++y)
                for (std::uint32_t dx = 0; dx < glyph - 4; ++dx) {
                    // The last 4 columns of a box stay white as a gap. With glyph 20 and stroke 3
                    // the shape is 16 wide, left covers columns 0 to 2 and right 13 to 15.
                    const bool left = dx < stroke, right = dx + stroke >= glyph - 4;
                    const bool top = y < stroke, mid = y >= 16 && y < 16 + stroke, bottom = y + stroke >= 36;
                    // Shape 2 is a diagonal over a bottom bar. With glyph 22 and stroke 3, row 18
                    // is centred on 18 * 18 / 36 = 9 and sets columns 7 to 12.
                    const bool on =
                        shape == 0   ? left || right || top || bottom
                        : shape == 1 ? left || mid || top
                        : shape == 2 ? (dx + 2 >= y * (glyph - 4) / 36 && dx <= y * (glyph - 4) / 36 + stroke) || bottom
                                     : left || (right && y > 10) || mid;
                    if (on) set(x + dx, line_top + y);
                }
            x += glyph;
        }
    }
    return bits;
}

std::vector<std::uint8_t> photo_page() {
    // Floyd-Steinberg dither of a smooth picture: changes every few pixels.
    std::vector<std::uint8_t> bits(STRIDE * HEIGHT, 0);
    // Pixel x keeps its error at index x + 1, so the spreading below needs no edge tests. The
    // outermost slots, 0 and WIDTH + 1, collect what falls off the sides and are never read.
    std::vector<float> err(WIDTH + 2, 0), next(WIDTH + 2, 0);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        // After the swap this holds the finished row's errors, which must not be added in again.
        std::fill(next.begin(), next.end(), 0.f);
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            const float v = 0.5f + 0.35f * std::sin(x * 0.004f + y * 0.002f) * std::cos(y * 0.005f) +
                            0.1f * std::sin((x + y) * 0.05f);
            const float want = v + err[x + 1];
            const bool black = want < 0.5f;
            // The error is the wanted value less the printed one: 0.4 prints black and passes on
            // 0.4, 0.7 prints white and passes on -0.3.
            const float e = want - (black ? 0.f : 1.f);
            if (black) bits[y * STRIDE + x / 8] |= 0x80 >> (x % 8);
            err[x + 2] += e * 7 / 16;
            next[x] += e * 3 / 16;
            next[x + 1] += e * 5 / 16;
            next[x + 2] += e / 16;
        }
        std::swap(err, next);
    }
    return bits;
}

// A TIFF in memory, for libtiff's client I/O.
struct MemFile {
    std::vector<std::uint8_t> bytes;
    toff_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // A seek may leave pos beyond the end. Clamping it first makes the remainder 0 there instead
    // of letting the unsigned subtraction wrap.
    const tmsize_t left = static_cast<tmsize_t>(f->bytes.size() - std::min<toff_t>(f->pos, f->bytes.size()));
    n = std::min(n, left);
    std::memcpy(buf, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
// The in-memory file is opened for reading only, so a write is reported as an error.
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->bytes.size() + off;
    return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Returning 0 declines memory mapping, so libtiff fetches its data through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

struct Coded {
    MemFile file;                     // the whole TIFF
    std::vector<std::uint8_t> strip;  // its one strip's coded bytes
    hook::DecoderContext settings;
};

Coded code(const std::vector<std::uint8_t>& bits, std::uint16_t compression, std::uint32_t group3) {
    char path[] = "/tmp/ccitt-bench-XXXXXX";
    // mkstemp reserves a unique name. Its descriptor is closed at once because TIFFOpen opens the
    // file by path.
    const int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // In this mode 0 is white and 1 is black, as in the drawn bits.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // This tag belongs to the G3 codec, so it is set only for G3 and after the compression has
    // been chosen.
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, group3);
    // One strip for the whole page lets strip 0 stand for all the coded data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, HEIGHT);
    for (std::uint32_t y = 0; y < HEIGHT; ++y)
        TIFFWriteScanline(tif, const_cast<std::uint8_t*>(bits.data() + y * STRIDE), y, 0);
    TIFFClose(tif);
    Coded c;
    FILE* f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    c.file.bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(c.file.bytes.data(), 1, c.file.bytes.size(), f) != c.file.bytes.size()) std::abort();
    std::fclose(f);
    tif = TIFFOpen(path, "r");
    c.strip.resize(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
    TIFFReadRawStrip(tif, 0, c.strip.data(), static_cast<tmsize_t>(c.strip.size()));
    TIFFClose(tif);
    std::remove(path);
    // K follows the PDF filter's convention: negative for G4, 0 for G3 1-D, positive for G3 2-D.
    c.settings.k = compression == COMPRESSION_CCITTFAX4 ? -1 : (group3 & GROUP3OPT_2DENCODING) ? 1 : 0;
    c.settings.columns = WIDTH;
    c.settings.rows = HEIGHT;
    c.settings.black_is_1 = true;
    return c;
}

const Coded& page(int which) {
    static const std::vector<std::uint8_t> text = text_page();
    static const std::vector<std::uint8_t> photo = photo_page();
    // The order must match NAMES, as both are indexed by the benchmark argument.
    static const Coded pages[] = {
        code(text, COMPRESSION_CCITTFAX4, 0),
        code(text, COMPRESSION_CCITTFAX3, 0),
        code(text, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING),
        code(photo, COMPRESSION_CCITTFAX4, 0),
        code(photo, COMPRESSION_CCITTFAX3, 0),
        code(photo, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING),
    };
    return pages[which];
}

const char* const NAMES[] = {"text/G4", "text/G3-1D", "text/G3-2D", "photo/G4", "photo/G3-1D", "photo/G3-2D"};

void BM_Ours(benchmark::State& state) {
    const Coded& c = page(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    for (auto _ : state) {
        // A new sink for each pass, as its row count is checked against a single page.
        hook::ByteDecoder sink(UINT64_MAX, UINT64_MAX);
        const auto r = folivane_ccitt::decode_for_pdf(c.strip, sink, c.settings);
        if (!r || sink.rows() != HEIGHT) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["coded_bytes"] = static_cast<double>(c.strip.size());
}

void BM_Libtiff(benchmark::State& state) {
    const Coded& c = page(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    // A private copy, because reading moves pos and the shared page is const. It must outlive tif,
    // which keeps a pointer to it.
    MemFile file = c.file;
    TIFF* tif =
        TIFFClientOpen("mem", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
    // This buffer is allocated once and reused, while BM_Ours pays for a new sink in each pass.
    std::vector<std::uint8_t> out(STRIDE * HEIGHT);
    for (auto _ : state) {
        if (TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0)
            state.SkipWithError("libtiff failed");
        benchmark::DoNotOptimize(out.data());
    }
    TIFFClose(tif);
    state.SetItemsProcessed(state.iterations());
}

// DenseRange includes both ends, so 0 to 5 runs all six pages.
BENCHMARK(BM_Ours)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtiff)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
