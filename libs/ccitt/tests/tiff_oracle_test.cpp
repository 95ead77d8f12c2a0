// libtiff as the reference: images are written as fax-coded TIFF strips by
// libtiff, and each strip's coded bytes must decode here to exactly the rows
// libtiff itself decodes from them.
#ifdef FOLIVANE_HAVE_LIBTIFF

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "folivane_ccitt/ccitt.hpp"
#include "folivane_ccitt/pdf_backend.hpp"

namespace tiff_oracle_test {

namespace {

namespace hook = pdf_syntax::filter::ccitt;

std::string fmt_strip(unsigned s, const std::string& what) { return "strip " + std::to_string(s) + ": " + what; }

// A bilevel image, rows packed MSB first, 1 = black.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bits;
    // Bytes per row, rounded up so that each row starts on a byte: a width of 9 gives 2 bytes, the
    // last 7 bits of which are padding.
    std::size_t stride() const { return (width + 7) / 8; }
    void set(std::uint32_t x, std::uint32_t y) {
        // Pixel 10 lands in byte 1 of its row under mask 0x20. The bit is only ever set, never
        // cleared, so `bits` must already have its full size and be zeroed, as make() and
        // text_like() do before they draw.
        bits[y * stride() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
};

Bitmap make(std::uint32_t width, std::uint32_t height, const std::function<bool(std::uint32_t, std::uint32_t)>& black) {
    Bitmap b{width, height, {}};
    b.bits.assign(b.stride() * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (black(x, y)) b.set(x, y);
    return b;
}

// Text-like content: runs of random length, rows that often repeat the row
// above with small shifts, so both coding dimensions get exercised.
Bitmap text_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Bitmap b{width, height, {}};
    b.bits.assign(b.stride() * height, 0);
    std::mt19937 rng(seed);
    // One byte per pixel, declared outside the row loop on purpose: the pixels carry over from row
    // to row, which is what makes a row resemble the one above it.
    std::vector<std::uint8_t> row(width, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The first row and about a quarter of the others are drawn afresh; the rest are edited
        // copies of the row before.
        if (y == 0 || rng() % 4 == 0) {
            bool black = rng() % 2;
            for (std::uint32_t x = 0; x < width;) {
                const std::uint32_t run = 1 + rng() % (black ? 12 : 40);
                // At least 1, so the outer loop, which has no step of its own, always moves on.
                // Black runs are 1 to 12 pixels long and white ones 1 to 40, cut off at the row's
                // end by the inner loop.
                for (std::uint32_t i = 0; i < run && x < width; ++i, ++x) row[x] = black;
                black = !black;
            }
        } else {
            // shift a few edges by up to 3 pixels
            for (std::uint32_t x = 1; x < width; ++x)
                if (row[x] != row[x - 1] && rng() % 3 == 0) {
                    // An offset from -3 to 3. Only one pixel is copied, and in place, so later
                    // steps of this scan see the change: in 0011 the edge at x = 2 with d = -1
                    // gives 0111, while larger offsets can leave single-pixel runs. The clamp
                    // keeps the target inside the row at both ends.
                    const int d = static_cast<int>(rng() % 7) - 3;
                    const std::uint32_t to = static_cast<std::uint32_t>(
                        std::clamp<int>(static_cast<int>(x) + d, 0, static_cast<int>(width) - 1));
                    row[to] = row[x];
                }
        }
        for (std::uint32_t x = 0; x < width; ++x)
            if (row[x]) b.set(x, y);
    }
    return b;
}

struct Coding {
    const char* name;
    std::uint16_t compression;
    // Written to the file only for Group 3 compression. When reading back, the 2-D flag selects k
    // and the fill-bits flag selects byte alignment.
    std::uint32_t group3_options;
};

constexpr Coding CODINGS[] = {
    {"g4", COMPRESSION_CCITTFAX4, 0},
    {"g3:1d", COMPRESSION_CCITTFAX3, 0},
    {"g3:2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
    {"g3:2d:fill", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
    {"g3:1d:fill", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
};

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the unique name over the X's in place, so the path has to be a mutable
        // string here and not a temporary c_str().
        std::string pattern = (std::filesystem::temp_directory_path() / "ccitt-oracle-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `image` with libtiff in the given coding; true on success.
bool write_tiff(const std::filesystem::path& path, const Bitmap& image, const Coding& coding, std::uint16_t photometric,
                std::uint32_t rows_per_strip) {
    // Mode "w" truncates, so callers can write one case after another to the same file name,
    // provided the previous handle has been closed.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding.compression);
    // This tag belongs to the fax codec, which libtiff attaches when the compression is set, so it
    // has to come after TIFFTAG_COMPRESSION.
    if (coding.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding.group3_options);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<std::uint8_t> row(image.stride());
    bool ok = true;
    for (std::uint32_t y = 0; y < image.height && ok; ++y) {
        // Our bitmaps hold 1 = black; MINISBLACK stores 1 = white.
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::uint8_t v = image.bits[y * image.stride() + i];
            // The inversion also turns the padding bits at the row's end into ones. They are no
            // pixels, so compare_strips has to mask them out.
            row[i] = photometric == PHOTOMETRIC_MINISWHITE ? v : static_cast<std::uint8_t>(~v);
        }
        // The first row that cannot be written ends the loop, but control still reaches TIFFClose,
        // so the handle is released on failure too.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

struct StripCheck {
    std::size_t strips = 0;
    // Counts problems rather than strips: a strip where libtiff differs from the source and our
    // decoder differs from libtiff adds two. Only the first problem is kept as text.
    std::size_t mismatches = 0;
    std::size_t libtiff_failed = 0;
    std::string first_problem;
};

// Decodes every strip with libtiff and with us, and compares the rows.
StripCheck compare_strips(const std::filesystem::path& path, const Bitmap& source) {
    StripCheck check;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        check.first_problem = "libtiff cannot open the file";
        // Without this the result would show zero strips and zero mismatches, and the caller's
        // check for mismatches would pass on a file nobody could read.
        ++check.mismatches;
        return check;
    }
    std::uint32_t width = 0, height = 0, rows_per_strip = 0, group3 = 0;
    std::uint16_t compression = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &group3);
    const std::size_t stride = (width + 7) / 8;
    check.strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < check.strips; ++s) {
        // The last strip may be shorter: 300 rows in strips of 64 leave 300 - 4 * 64 = 44 rows for
        // strip 4.
        const std::uint32_t rows = std::min(rows_per_strip, height - s * rows_per_strip);
        std::vector<std::uint8_t> raw(TIFFRawStripSize(tif, s));
        // The same strip is read twice, once as its coded bytes, which our decoder gets, and once
        // decoded by libtiff, which gives the rows to expect.
        const tmsize_t raw_size = TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()));
        std::vector<std::uint8_t> expected(stride * rows);
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, expected.data(), static_cast<tmsize_t>(expected.size()));
        if (raw_size < 0) {
            ++check.mismatches;
            if (check.first_problem.empty()) check.first_problem = fmt_strip(s, "libtiff could not read it");
            continue;
        }
        if (got != static_cast<tmsize_t>(expected.size())) {
            // libtiff's one-dimensional decoder refuses rows with more runs
            // than it keeps room for (alternating pixels); the source rows,
            // in libtiff's stored form, stand in for its output then.
            ++check.libtiff_failed;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // Strips follow each other in the source without gaps, so strip s starts s *
                // rows_per_strip rows in. Widening s first makes the product a size_t and not a
                // 32-bit one.
                const std::uint8_t v = source.bits[std::size_t{s} * rows_per_strip * stride + i];
                expected[i] = photometric == PHOTOMETRIC_MINISWHITE ? v : static_cast<std::uint8_t>(~v);
            }
        } else {
            // libtiff must give back the source rows, or it is no oracle.
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const std::uint8_t v = source.bits[std::size_t{s} * rows_per_strip * stride + i];
                const std::uint8_t stored = photometric == PHOTOMETRIC_MINISWHITE ? v : static_cast<std::uint8_t>(~v);
                // Limits the comparison to real pixels in the last byte of a row: for width 9 the
                // mask is 0x80 there, and 0xFF in every other byte.
                const std::uint8_t mask = (i % stride == stride - 1 && width % 8 != 0)
                                              ? static_cast<std::uint8_t>(0xFF << (8 - width % 8))
                                              : 0xFF;
                if ((stored & mask) != (expected[i] & mask)) {
                    ++check.mismatches;
                    if (check.first_problem.empty())
                        check.first_problem = fmt_strip(s, "libtiff's rows differ from the source");
                    // One differing byte is enough to count the strip. The decode below still
                    // runs, against the rows libtiff gave.
                    break;
                }
            }
        }
        // The buffer was sized from TIFFRawStripSize; this cuts it to the bytes really read. A
        // negative size has already left through the continue above, so the cast cannot turn an
        // error into a huge length.
        raw.resize(static_cast<std::size_t>(raw_size));

        hook::DecoderContext settings;
        // Group 4 is -1, Group 3 with two-dimensional rows is 1, and purely one-dimensional Group
        // 3 is 0. For Group 4 `group3` keeps its initial 0, so byte alignment stays off as well.
        settings.k = compression == COMPRESSION_CCITTFAX4 ? -1 : (group3 & GROUP3OPT_2DENCODING) ? 1 : 0;
        settings.columns = width;
        settings.rows = rows;
        settings.end_of_block = true;
        settings.encoded_byte_align = (group3 & GROUP3OPT_FILLBITS) != 0;
        // libtiff codes a stored 1 bit as a black run whatever the
        // photometric says; the photometric then tells whether those pixels
        // show black (MINISWHITE) or white (MINISBLACK). The PDF filter's
        // output shows 0 as black, so a MINISWHITE image is its stored bits
        // inverted (BlackIs1 false) and a MINISBLACK one its stored bits as
        // they are (BlackIs1 true), as tiff2pdf writes them.
        const bool minisblack = photometric == PHOTOMETRIC_MINISBLACK;
        settings.black_is_1 = minisblack;
        // This has to come before the padding is cleared: inverting afterwards would turn the
        // cleared bits into ones and every row of a width that is not a multiple of 8 would
        // differ.
        if (!minisblack)
            for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(~b);
        // Padding bits at the end of each row are 0 in the filter's rows.
        if (width % 8 != 0)
            for (std::size_t r = 0; r < rows; ++r)
                expected[r * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        // No row or byte limit, so the sink never cuts the output short and the comparison below
        // covers the whole strip, its length included.
        hook::ByteDecoder sink(UINT64_MAX, UINT64_MAX);
        const auto result = folivane_ccitt::decode_for_pdf(raw, sink, settings);
        if (!result || sink.bytes() != expected) {
            ++check.mismatches;
            if (check.first_problem.empty()) {
                // Counts the leading rows that match completely. A row the sink holds only in part
                // compares unequal because its range is shorter: with a stride of 2 and 5 matching
                // bytes, the scan stops at row 2.
                std::size_t row = 0;
                while (row < rows && row * stride < sink.bytes().size() &&
                       std::equal(expected.begin() + row * stride, expected.begin() + (row + 1) * stride,
                                  sink.bytes().begin() + row * stride,
                                  sink.bytes().begin() + std::min(sink.bytes().size(), (row + 1) * stride)))
                    ++row;
                check.first_problem =
                    fmt_strip(s, std::string(result ? "decoded" : "failed ") +
                                     (result ? ""
                                             : std::string(folivane_ccitt::to_string(
                                                   static_cast<folivane_ccitt::DecodeError>(result.error())))) +
                                     ", first differing row " + std::to_string(row) + " of " + std::to_string(rows) +
                                     ", rows decoded " + std::to_string(sink.rows()));
            }
        }
    }
    TIFFClose(tif);
    return check;
}

struct Image {
    std::string name;
    Bitmap bitmap;
    std::uint32_t rows_per_strip;
};

// The widths sit on and next to byte and 32-bit edges, besides large ones. In "long runs", row 0
// has a black run of exactly 2560, row 1 a white run of 2561 and a black one of 5439, and row 2 a
// black run of 3960.
std::vector<Image> images() {
    std::vector<Image> out;
    std::uint32_t seed = 1;
    for (const std::uint32_t w : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 1728u, 2480u, 4095u})
        out.push_back({"text width " + std::to_string(w), text_like(w, 40, seed++), 40});
    // runs longer than the largest make-up code, so several make-up codes add up
    out.push_back(
        {"long runs",
         make(9000, 6,
              [](std::uint32_t x, std::uint32_t y) { return y % 2 ? x >= 2561 && x < 8000 : x < 2560 + y * 700; }),
         6});
    out.push_back(
        {"alternating pixels", make(1728, 8, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; }), 8});
    // Rows 1 and 4 are all black and the others all white, so no row has a colour change inside
    // it, and the black ones start with a white run of length 0.
    out.push_back({"white and black rows", make(100, 6, [](std::uint32_t, std::uint32_t y) { return y % 3 == 1; }), 6});
    out.push_back({"one row", text_like(1728, 1, 99), 1});
    out.push_back({"7000 rows", text_like(64, 7000, 7), 7000});
    out.push_back({"strips of 64 rows", text_like(1728, 300, 64), 64});
    return out;
}

TEST(CcittAgainstLibtiff, EveryCodingDecodesBitForBit) {
    // The handlers are global to libtiff, and null silences its messages; failures are noticed
    // through return values instead.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TempDir dir;
    std::size_t compared = 0;
    std::size_t libtiff_failed = 0;
    for (const Image& image : images()) {
        for (const Coding& coding : CODINGS) {
            for (const std::uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
                const auto path = dir.file("image.tif");
                ASSERT_TRUE(write_tiff(path, image.bitmap, coding, photometric, image.rows_per_strip))
                    << image.name << " " << coding.name;
                const StripCheck check = compare_strips(path, image.bitmap);
                // Strips counted here were checked against the source rows instead of libtiff's.
                // The bound of 4 below is one image times two one-dimensional codings times two
                // photometrics; more would mean that libtiff has stopped acting as the reference
                // elsewhere.
                libtiff_failed += check.libtiff_failed;
                EXPECT_EQ(check.mismatches, 0u) << image.name << ", " << coding.name << ", photometric " << photometric
                                                << ": " << check.first_problem;
                // Sixteen images, five codings and two photometrics must give at least 160 strips.
                // A file that could not be opened adds none.
                compared += check.strips;
            }
        }
    }
    // Every image, coding and photometric pair was compared, strip by strip.
    EXPECT_GE(compared, images().size() * std::size(CODINGS) * 2);
    // Only the one-dimensional alternating-pixel strips are beyond libtiff.
    EXPECT_LE(libtiff_failed, 4u);
}

// Rows the byte sink takes whole (from the change list, 64 pixels a word)
// must leave exactly what the same decode leaves run by run: the bytes, the
// rows, where a limit stopped the sink, the result with the bytes consumed,
// and the context. Strips coded by libtiff, some damaged (bits flipped, cut
// short) so that rows fail part-way, decoded with random settings and
// limits that fall before, inside and after rows.
struct RunsOnly {
    // A reference, so the test can still read the bytes, counters and stop flags from the
    // ByteDecoder after the decode.
    hook::ByteDecoder& sink;
    void push_pixels(bool value, std::uint32_t count) { sink.push_pixels(value ? 1 : 0, count); }
    void next_line() { sink.next_line(); }
    bool is_full() const { return sink.is_full(); }
};

struct WholeRows : RunsOnly {
    bool fits_row(std::uint32_t columns) const { return sink.fits_row(columns); }
    // `white` is the pixel value before the first change, and each change flips it. Changes at 3
    // and 9 in 20 columns with `white` true give three ones, six zeros and eleven ones, packed as
    // E0 7F F0.
    void push_row(const folivane_ccitt::ColorChange* changes, std::size_t count, std::uint32_t columns, bool white) {
        sink.push_row(changes, count, columns, white);
    }
};

// Guards the test's purpose: if both adapters fell on the same side of this concept, the two
// decodes would take the same path and agree without proving anything.
static_assert(folivane_ccitt::TakesRows<WholeRows> && !folivane_ccitt::TakesRows<RunsOnly>);

struct Strip {
    hook::DecoderContext settings;
    std::vector<std::uint8_t> coded;
};

std::vector<Strip> coded_strips(const TempDir& dir) {
    std::vector<Strip> out;
    std::uint32_t seed = 100;
    for (const std::uint32_t width : {5u, 64u, 65u, 200u, 1728u, 2480u}) {
        const Bitmap text = text_like(width, 24, seed++);
        std::mt19937 rng(seed++);
        // The lambda holds the generator by reference and make() calls it once per pixel, row by
        // row, so the noise is the same on each run. About a third of the pixels are black, which
        // gives many short runs.
        const Bitmap noise = make(width, 12, [&](std::uint32_t, std::uint32_t) { return rng() % 3 == 0; });
        for (const Bitmap* image : {&text, &noise}) {
            for (const Coding& coding : CODINGS) {
                const auto path = dir.file("strip.tif");
                // A coding that cannot be written is skipped here, but not silently: the caller
                // asserts the full count of 6 widths * 2 images * 5 codings = 60 strips.
                if (!write_tiff(path, *image, coding, PHOTOMETRIC_MINISWHITE, image->height)) continue;
                TIFF* tif = TIFFOpen(path.c_str(), "r");
                std::vector<std::uint8_t> raw(TIFFRawStripSize(tif, 0));
                // A failed read returns a negative size; raising it to 0 gives an empty strip
                // instead of a huge resize.
                raw.resize(static_cast<std::size_t>(
                    std::max<tmsize_t>(0, TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())))));
                TIFFClose(tif);
                Strip strip;
                strip.settings.k = coding.compression == COMPRESSION_CCITTFAX4      ? -1
                                   : (coding.group3_options & GROUP3OPT_2DENCODING) ? 1
                                                                                    : 0;
                strip.settings.columns = width;
                strip.settings.rows = image->height;
                strip.settings.encoded_byte_align = (coding.group3_options & GROUP3OPT_FILLBITS) != 0;
                strip.coded = std::move(raw);
                out.push_back(std::move(strip));
            }
        }
    }
    return out;
}

TEST(CcittAgainstLibtiff, WholeRowsLeaveWhatRunByRunLeaves) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TempDir dir;
    const std::vector<Strip> strips = coded_strips(dir);
    ASSERT_EQ(strips.size(), 6u * 2 * std::size(CODINGS));
    std::mt19937 rng(5);
    std::size_t failed = 0, stopped = 0;
    for (int decode = 0; decode < 4000; ++decode) {
        const Strip& strip = strips[rng() % strips.size()];
        std::vector<std::uint8_t> data = strip.coded;
        // Values 0 and 3 leave the strip intact, so about half of the decodes run on undamaged
        // data.
        const unsigned damage = rng() % 4;
        // An empty strip must not get in here, since the index is taken modulo the size. One to
        // three bits are flipped, each in a randomly chosen byte.
        if (damage == 1 && !data.empty()) {
            for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i) data[rng() % data.size()] ^= 1u << (rng() % 8);
        } else if (damage == 2) {
            // The + 1 allows each length from 0 to the full size and keeps the modulus above zero
            // for an empty strip.
            data.resize(rng() % (data.size() + 1));
        }
        folivane_ccitt::DecoderContext ctx_whole, ctx_runs;
        ctx_whole.mode = folivane_ccitt::mode_for(strip.settings.k);
        ctx_whole.k = strip.settings.k;
        ctx_whole.columns = strip.settings.columns;
        ctx_whole.rows = rng() % 3 == 0 ? 0 : strip.settings.rows;
        ctx_whole.end_of_block = rng() % 4 != 0;
        ctx_whole.encoded_byte_align = strip.settings.encoded_byte_align;
        ctx_whole.black_is_1 = rng() % 2;
        // Copied only after the last setting is drawn, so both decodes start from equal contexts.
        // Each needs its own because decoding leaves its state in it, which is compared below.
        ctx_runs = ctx_whole;
        const std::uint64_t row_bytes = (strip.settings.columns + 7) / 8;
        const std::uint64_t max_rows = rng() % 3 == 0 ? rng() % 30 : UINT64_MAX;
        // The limit can fall in the middle of a row or past the image. At width 65 a row takes 9
        // bytes, so it is drawn from 0 to 235, while 24 rows need 216.
        const std::uint64_t max_bytes = rng() % 3 == 0 ? rng() % (row_bytes * 26 + 2) : UINT64_MAX;
        hook::ByteDecoder whole(max_rows, max_bytes), runs(max_rows, max_bytes);
        WholeRows whole_sink{{whole}};
        RunsOnly runs_sink{runs};
        const auto r_whole = folivane_ccitt::decode(data, whole_sink, ctx_whole);
        const auto r_runs = folivane_ccitt::decode(data, runs_sink, ctx_runs);
        const std::string what = "decode " + std::to_string(decode);
        ASSERT_EQ(r_whole.has_value(), r_runs.has_value()) << what;
        if (r_whole) {
            ASSERT_EQ(*r_whole, *r_runs) << what;
        } else {
            ASSERT_EQ(r_whole.error(), r_runs.error()) << what;
            ++failed;
        }
        ASSERT_EQ(whole.bytes(), runs.bytes()) << what;
        ASSERT_EQ(whole.rows(), runs.rows()) << what;
        ASSERT_EQ(whole.stopped_by_rows(), runs.stopped_by_rows()) << what;
        ASSERT_EQ(whole.stopped_by_bytes(), runs.stopped_by_bytes()) << what;
        stopped += whole.is_full();
        ASSERT_EQ(ctx_whole.rows_decoded, ctx_runs.rows_decoded) << what;
        ASSERT_EQ(ctx_whole.a0, ctx_runs.a0) << what;
        for (const auto* lists : {&ctx_whole.reference_line, &ctx_whole.current_line}) {
            // Picks the list of the same name from the other context. These lists hold the colour
            // changes by position, so a difference would show up here even when the packed bytes
            // happen to agree.
            const auto& other = lists == &ctx_whole.reference_line ? ctx_runs.reference_line : ctx_runs.current_line;
            ASSERT_EQ(lists->size(), other.size()) << what;
            for (std::size_t i = 0; i < lists->size(); ++i) ASSERT_EQ((*lists)[i].position, other[i].position) << what;
        }
        // The filter's own path takes whole rows too and gives the same.
        hook::ByteDecoder bridge(max_rows, max_bytes);
        // k, columns and byte alignment come from the strip; the three settings drawn at random
        // for this round are then copied over it.
        hook::DecoderContext settings = strip.settings;
        settings.rows = ctx_whole.rows;
        settings.end_of_block = ctx_whole.end_of_block;
        settings.black_is_1 = ctx_whole.black_is_1;
        (void)folivane_ccitt::decode_for_pdf(data, bridge, settings);
        // The result above is dropped on purpose: the bytes must match after a failed decode as
        // well, where the output produced up to the failure remains.
        ASSERT_EQ(bridge.bytes(), runs.bytes()) << what;
    }
    // Both outcomes, and sinks stopped by their limits, were exercised.
    EXPECT_GT(failed, 400u);
    EXPECT_GT(stopped, 400u);
}

}  // namespace

}  // namespace tiff_oracle_test

#endif
