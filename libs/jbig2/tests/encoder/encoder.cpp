/*
 * Codes bitmaps as JBIG2 data and wraps the result in region and segment headers. The region
 * coders build a context number from neighbouring pixels and hand that context's byte to
 * MqEncoder::encode, which adapts it and narrows a shared interval. Context arrays and the coder
 * belong to the caller in the _into functions, so several bitmaps can run through one coder;
 * finish() then comes once, after the last of them. The *_region_data functions put region
 * information and flags before the coded bytes, and write_segments frames such data into a stream.
 */
#include "encoder.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef FOLIVANE_HAVE_LIBTIFF
#include <tiffio.h>
#include <unistd.h>
#endif

namespace jbig2_test {

namespace {

// One row of the probability state machine: qe is the size of the less probable symbol's share of
// the interval, nmps and nlps are the next rows after a renormalising MPS or an LPS, and sw tells
// that an LPS also flips which bit value counts as more probable.
struct Qe {
    std::uint32_t qe;
    std::uint8_t nmps, nlps, sw;
};
// T.88 Table E.1.
constexpr Qe QE[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

// The braces make a vector of one zero byte. byte_out() looks at the previous byte and may add a
// carry to it, so there has to be one on its first call; finish() drops it again.
MqEncoder::MqEncoder() : out_{0} {}

// cx packs the more probable bit value in bit 7 and the QE row in bits 0 to 6, so a zeroed context
// means row 0 with MPS 0. Coding a 0 there first gives a_ = 0x8000 - 0x5601 = 0x29FF, which is
// below Qe, so a_ becomes 0x5601, cx moves to row 1 and one shift brings a_ to 0xAC02.
void MqEncoder::encode(std::uint8_t& cx, unsigned bit) {
    unsigned index = cx & 0x7F, mps = cx >> 7;
    const Qe& q = QE[index];
    if (bit == mps) {  // CODEMPS
        a_ -= q.qe;
        if ((a_ & 0x8000) == 0) {
            // The LPS normally owns the lower qe of the interval and the MPS the rest above it.
            // When the rest is the smaller part the two swap, so the MPS takes the lower part and
            // c_ stays put.
            if (a_ < q.qe) {
                a_ = q.qe;
            } else {
                c_ += q.qe;
            }
            index = q.nmps;
            renorm();
        } else {
            // With bit 15 of a_ still set there is no renormalisation, and the context keeps its
            // row: states adapt only when the interval is rescaled.
            c_ += q.qe;
        }
    } else {  // CODELPS
        a_ -= q.qe;
        // The mirror of the MPS exchange: if the upper part is the smaller one the LPS takes it,
        // so c_ moves up and a_ keeps the remainder.
        if (a_ < q.qe) {
            c_ += q.qe;
        } else {
            a_ = q.qe;
        }
        // q still refers to the row used for this decision. The flip occurs in rows 0, 6 and 14,
        // where sw is 1.
        if (q.sw) mps ^= 1;
        index = q.nlps;
        renorm();
    }
    cx = static_cast<std::uint8_t>(mps << 7 | index);
}

// Both callers arrive with a_ below 0x8000, so at least one shift is always due. ct_ counts the
// shifts left until c_ holds a complete output byte.
void MqEncoder::renorm() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
}

// Moves the finished top bits of c_ to the output. Bit 27 of c_ is the carry out of the byte in
// bits 19 to 26. The reference b must not be used after a push_back, which may reallocate out_.
void MqEncoder::byte_out() {
    std::uint8_t& b = out_.back();
    if (b == 0xFF) {
        // After 0xFF only seven new bits are taken, from bit 20 up, so the top bit of this byte is
        // room for a carry. Without that stuffing a carry would have to ripple through the 0xFF.
        out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
    } else if (c_ < 0x8000000) {
        out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
    } else {
        // The carry goes into the previous byte, which cannot wrap because 0xFF was handled above.
        // If it turns into 0xFF now, the next byte needs the stuffed form, with the spent carry
        // bit cleared first.
        ++b;
        if (b == 0xFF) {
            c_ &= 0x7FFFFFF;
            out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else {
            // Bit 27 lands in bit 8 after the shift and the cast drops it; it has already been
            // added to b.
            out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        }
    }
}

// Flushes the registers and closes the code, so no encode() may follow. With nothing coded, c_
// becomes 0x7FFF and the result is FF 7F FF AC.
std::vector<std::uint8_t> MqEncoder::finish() {
    // SETBITS
    const std::uint32_t temp = c_ + a_;
    // Picks a value inside the final interval with as many trailing 1 bits as possible. With c_ =
    // 0 and a_ = 0x8000, 0xFFFF is too high and 0x7FFF is used.
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    // Shifting by ct_ lines the pending bits up for byte_out(), which sets ct_ anew, so the second
    // shift may be 7 or 8.
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    // A last byte of 0xFF already serves as the first half of the marker and is not repeated.
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return std::vector<std::uint8_t>(out_.begin() + 1, out_.end());
}

// Four adaptive pixels for template 0 and one for the others, in the order in which
// template_pixels() numbers them and the region data lists them.
std::vector<At> nominal_at(int template_) {
    switch (template_) {
        case 0:
            return {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
        case 1:
            return {{3, -1}};
        default:
            return {{2, -1}};
    }
}

namespace {

// The template pixels, least significant context bit first; At{99, i}
// stands for adaptive pixel i.
std::vector<At> template_pixels(int template_) {
    // The lists hold 16, 13, 10 and 10 pixels, so a context number stays below 65536. Reordering
    // entries would change which pixels the SLTP constants stand for.
    switch (template_) {
        case 0:
            return {{-1, 0},  {-2, 0},  {-3, 0}, {-4, 0}, {99, 0}, {2, -1}, {1, -1},  {0, -1},
                    {-1, -1}, {-2, -1}, {99, 1}, {99, 2}, {1, -2}, {0, -2}, {-1, -2}, {99, 3}};
        case 1:
            return {{-1, 0},  {-2, 0},  {-3, 0}, {99, 0}, {2, -1}, {1, -1}, {0, -1},
                    {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}};
        case 2:
            return {{-1, 0}, {-2, 0}, {99, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}};
        default:
            return {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {99, 0}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}};
    }
}

// The context, per template and in the bit order of template_pixels(), that codes the repeated-row
// flag. Ordinary pixels with the same neighbourhood share and adapt the same state.
constexpr std::uint32_t SLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The row above the first counts as all 0, so a blank top row is already a repeat.
bool same_row(const Pixels& image, std::uint32_t y) {
    for (std::uint32_t x = 0; x < image.width; ++x)
        if (image.at(x, y) != (y == 0 ? 0u : image.at(x, std::int64_t{y} - 1))) return false;
    return true;
}

}  // namespace

void encode_generic_into(MqEncoder& enc, std::vector<std::uint8_t>& cx, const Pixels& image, int template_, bool tpgdon,
                         const std::vector<At>& at, const Pixels* skip) {
    // Only ever grows the array; states learned from earlier bitmaps stay in force.
    if (cx.size() < 65536) cx.resize(65536, 0);
    const std::vector<At> pixels = template_pixels(template_);
    bool ltp = false;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (tpgdon) {
            const bool typical = same_row(image, y);
            // Codes whether the flag changed, not the flag itself: rows that are repeat, repeat,
            // different give 1, 0, 1. The flag comes before the row's pixels, and a repeated row
            // has none coded.
            enc.encode(cx[SLTP[template_]], typical != ltp);
            ltp = typical;
            if (ltp) continue;
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // A skipped pixel costs no decision, yet later contexts still read its value from the
            // image.
            if (skip && skip->at(x, y)) continue;
            std::uint32_t c = 0;
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                At p = pixels[k];
                // The y of a marker is an index into `at`, which therefore needs four entries for
                // template 0 and one otherwise.
                if (p.x == 99) p = at[static_cast<std::size_t>(p.y)];
                // Signed 64-bit coordinates keep positions left of or above the image negative,
                // and at() reads those as 0. The very first pixel thus has context 0 with the
                // nominal adaptive pixels.
                c |= image.at(std::int64_t{x} + p.x, std::int64_t{y} + p.y) << k;
            }
            enc.encode(cx[c], image.at(x, y));
        }
    }
}

std::vector<std::uint8_t> encode_generic(const Pixels& image, int template_, bool tpgdon, const std::vector<At>& at) {
    std::vector<std::uint8_t> cx(65536, 0);
    MqEncoder enc;
    encode_generic_into(enc, cx, image, template_, tpgdon, at);
    return enc.finish();
}

std::vector<std::uint8_t> encode_refinement(const Pixels& image, const Pixels& reference, int dx, int dy,
                                            bool template1, bool tpgron, const std::vector<At>& at) {
    std::vector<std::uint8_t> cx(8192, 0);
    MqEncoder enc;
    encode_refinement_into(enc, cx, image, reference, dx, dy, template1, tpgron, at);
    return enc.finish();
}

void encode_refinement_into(MqEncoder& enc, std::vector<std::uint8_t>& cx, const Pixels& image, const Pixels& reference,
                            int dx, int dy, bool template1, bool tpgron, const std::vector<At>& at) {
    // Template 0 has 13 pixels, hence 8192 contexts; template 1 has 10 and uses the first 1024.
    if (cx.size() < 8192) cx.resize(8192, 0);
    // (region?, x, y) least significant first; x 99 marks an adaptive pixel.
    struct P {
        // True reads the bitmap being coded, where only pixels already coded may be used; false
        // reads the reference, which is known in full and may also be read below and to the right.
        bool region;
        int x, y;
    };
    std::vector<P> pixels;
    if (template1) {
        pixels = {{false, 1, 1},  {false, 0, 1}, {false, 1, 0}, {false, 0, 0}, {false, -1, 0},
                  {false, 0, -1}, {true, -1, 0}, {true, 1, -1}, {true, 0, -1}, {true, -1, -1}};
    } else {
        // The two adaptive pixels differ in source: at[0] lies in the coded bitmap and at[1] in
        // the reference. Template 1 has none and ignores `at`.
        pixels = {{false, 1, 1},  {false, 0, 1},  {false, -1, 1}, {false, 1, 0},  {false, 0, 0},
                  {false, -1, 0}, {false, 1, -1}, {false, 0, -1}, {false, 99, 1}, {true, -1, 0},
                  {true, 1, -1},  {true, 0, -1},  {true, 99, 0}};
    }
    // SLTP shares its state with the context in which only the reference
    // pixel at the current position is 1 (both templates draw it so).
    std::uint32_t sltp = 0;
    // Finds bit 4 for template 0, giving 0x10, and bit 3 for template 1, giving 0x08.
    for (std::size_t k = 0; k < pixels.size(); ++k)
        if (!pixels[k].region && pixels[k].x == 0 && pixels[k].y == 0) sltp = std::uint32_t{1} << k;
    auto ref = [&](std::int64_t x, std::int64_t y) { return reference.at(x - dx, y - dy); };
    // True when the 3 x 3 reference block around the pixel has one colour. value is written only
    // then, so callers must test the result before reading it.
    auto uniform = [&](std::uint32_t x, std::uint32_t y, unsigned& value) {
        const unsigned v = ref(x, y);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (ref(std::int64_t{x} + i, std::int64_t{y} + j) != v) return false;
        value = v;
        return true;
    };
    bool ltp = false;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (tpgron) {
            // A row is typical when each pixel over a uniform reference block has that block's
            // colour. Pixels over mixed blocks have no say.
            bool typical = true;
            for (std::uint32_t x = 0; x < image.width && typical; ++x) {
                unsigned v;
                if (uniform(x, y, v) && image.at(x, y) != v) typical = false;
            }
            enc.encode(cx[sltp], typical != ltp);
            ltp = typical;
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            unsigned v;
            // Unlike generic coding, a typical row is not dropped whole: pixels over mixed
            // reference blocks are still coded.
            if (ltp && uniform(x, y, v)) continue;
            std::uint32_t c = 0;
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                P p = pixels[k];
                // p is a copy, so putting in the real offset leaves the marker in the table for
                // the next pixel.
                if (p.x == 99) {
                    const At& a = at[static_cast<std::size_t>(p.y)];
                    p.x = a.x;
                    p.y = a.y;
                }
                const unsigned bit = p.region ? image.at(std::int64_t{x} + p.x, std::int64_t{y} + p.y)
                                              : ref(std::int64_t{x} + p.x, std::int64_t{y} + p.y);
                c |= bit << k;
            }
            enc.encode(cx[c], image.at(x, y));
        }
    }
}

std::vector<std::uint8_t> encode_mmr(const Pixels& image, bool eofb) {
#ifdef FOLIVANE_HAVE_LIBTIFF
    char path[] = "/tmp/jbig2-mmr-XXXXXX";
    // mkstemp creates the file under a unique name; the descriptor is closed because libtiff opens
    // the file by path.
    const int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Makes a 1 bit black, as in Pixels, so the packed rows need no inversion.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // Group 4 coding starts afresh in each strip, so the whole image has to be a single strip to
    // give one continuous code.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
    // Rows are padded to whole bytes, first pixel in the top bit: at width 10 the stride is 2 and
    // x = 9 sets 0x40 in the second byte.
    const std::size_t stride = (image.width + 7) / 8;
    std::vector<std::uint8_t> packed(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (image.at(x, y)) packed[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    TIFFWriteEncodedStrip(tif, 0, packed.data(), static_cast<tmsize_t>(packed.size()));
    // Closing writes out the strip and the directory, which the read below depends on. The raw
    // read then returns the Group 4 bytes without decoding them.
    TIFFClose(tif);
    tif = TIFFOpen(path, "r");
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
    TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(tif);
    std::remove(path);
    if (!eofb) {
        // EOFB is the last 24 bits before the fill: 000000000001 twice.
        // Clearing its two 1 bits leaves only fill after the last row.
        std::int64_t bit = static_cast<std::int64_t>(raw.size()) * 8 - 1;
        auto get = [&](std::int64_t b) { return (raw[static_cast<std::size_t>(b / 8)] >> (7 - b % 8)) & 1; };
        auto clear = [&](std::int64_t b) {
            raw[static_cast<std::size_t>(b / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (b % 8)));
        };
        while (bit >= 0 && !get(bit)) --bit;
        clear(bit);
        // Each half of EOFB is eleven 0 bits and a 1, so the other 1 sits exactly 12 bits before
        // the last.
        clear(bit - 12);
    }
    return raw;
#else
    (void)image;
    (void)eofb;
    throw std::runtime_error("MMR coding needs libtiff");
#endif
}

// Big-endian, as JBIG2 stores its integers: 0x01020304 gives 01 02 03 04.
std::vector<std::uint8_t> u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// Writes each header directly followed by its data, in the order given, with no file header.
std::vector<std::uint8_t> write_segments(const std::vector<SegmentOut>& segments) {
    std::vector<std::uint8_t> out;
    auto put = [&](const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (const SegmentOut& s : segments) {
        put(u32(s.number));
        // Bit 6 of the flags announces a four-byte page number, so it must agree with the field
        // written further down.
        const bool long_page = s.page > 255;
        out.push_back(static_cast<std::uint8_t>(s.type | (long_page ? 0x40 : 0)));
        const std::size_t n = s.referred.size();
        if (n <= 4) {
            // The short form keeps the count in the top three bits: three references give 0x60.
            // The retention bits stay 0.
            out.push_back(static_cast<std::uint8_t>(n << 5));
        } else {
            // The long form sets the top three bits and puts the count in the other 29. One
            // retention bit per reference plus one for the segment itself follow, rounded up to
            // bytes: 5 references take 1 byte, 8 take 2.
            put(u32(0xE0000000u | static_cast<std::uint32_t>(n)));
            for (std::size_t i = 0; i < (n + 1 + 7) / 8; ++i) out.push_back(0);
        }
        for (std::uint32_t r : s.referred) {
            // The width of a reference follows from this segment's own number, not from the number
            // referred to: segment 300 refers to segment 5 as 00 05.
            if (s.number <= 256) {
                out.push_back(static_cast<std::uint8_t>(r));
            } else if (s.number <= 65536) {
                out.push_back(static_cast<std::uint8_t>(r >> 8));
                out.push_back(static_cast<std::uint8_t>(r));
            } else {
                put(u32(r));
            }
        }
        if (long_page) {
            put(u32(s.page));
        } else {
            out.push_back(static_cast<std::uint8_t>(s.page));
        }
        // The unknown length replaces only the field; the data still follow in full.
        put(u32(s.unknown_length ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s.data.size())));
        put(s.data);
    }
    return out;
}

std::vector<std::uint8_t> page_information(std::uint32_t width, std::uint32_t height, unsigned default_pixel,
                                           bool striped, std::uint16_t max_stripe) {
    std::vector<std::uint8_t> d = u32(width);
    for (auto v : {height, 0u, 0u})
        for (auto b : u32(v)) d.push_back(b);
    // Bit 2 carries the default pixel and bit 1 is set on every page. The two zero words before
    // are the resolutions.
    d.push_back(static_cast<std::uint8_t>((default_pixel ? 4 : 0) | 2));
    // The top bit marks a striped page and the low 15 hold the maximum stripe height: striped with
    // 64 gives 0x8040.
    const std::uint16_t striping = static_cast<std::uint16_t>((striped ? 0x8000 : 0) | (max_stripe & 0x7FFF));
    d.push_back(static_cast<std::uint8_t>(striping >> 8));
    d.push_back(static_cast<std::uint8_t>(striping));
    return d;
}

// Always 17 bytes. Negative positions are stored in two's complement, so x = -1 becomes FF FF FF
// FF.
std::vector<std::uint8_t> region_info(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, unsigned op) {
    std::vector<std::uint8_t> d = u32(w);
    for (auto v : {h, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)})
        for (auto b : u32(v)) d.push_back(b);
    d.push_back(static_cast<std::uint8_t>(op));
    return d;
}

std::vector<std::uint8_t> generic_region_data(const Pixels& image, std::int32_t x, std::int32_t y, unsigned op,
                                              int template_, bool tpgdon, const std::vector<At>& at, bool mmr,
                                              bool eofb, std::optional<std::uint32_t> row_count) {
    std::vector<std::uint8_t> d = region_info(image.width, image.height, x, y, op);
    // MMR is bit 0, the template bits 1 and 2, typical prediction bit 3: template 2 with
    // prediction gives 0x0C.
    d.push_back(static_cast<std::uint8_t>((mmr ? 1 : 0) | template_ << 1 | (tpgdon ? 8 : 0)));
    std::vector<std::uint8_t> coded;
    if (mmr) {
        coded = encode_mmr(image, eofb);
        // With an unknown length the end has to be found in the data: MMR code ends in 00 00,
        // arithmetic code already in FF AC. The row count comes after that.
        if (row_count) coded.insert(coded.end(), {0x00, 0x00});
    } else {
        // Offsets are signed bytes, so -3 is stored as 0xFD. MMR has no contexts and therefore no
        // such bytes.
        for (const At& a : at) {
            d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.x)));
            d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.y)));
        }
        coded = encode_generic(image, template_, tpgdon, at);
    }
    d.insert(d.end(), coded.begin(), coded.end());
    if (row_count)
        for (auto b : u32(*row_count)) d.push_back(b);
    return d;
}

// Region and reference positions share one coordinate system. With the region at x = 10 and the
// reference at 12, dx is 2 and region column 5 refines reference column 3.
std::vector<std::uint8_t> refinement_region_data(const Pixels& image, const Pixels& reference, std::int32_t x,
                                                 std::int32_t y, std::int32_t ref_x, std::int32_t ref_y, unsigned op,
                                                 bool template1, bool tpgron, const std::vector<At>& at) {
    std::vector<std::uint8_t> d = region_info(image.width, image.height, x, y, op);
    d.push_back(static_cast<std::uint8_t>((template1 ? 1 : 0) | (tpgron ? 2 : 0)));
    // The offsets are written only for template 0, the one that has adaptive pixels.
    if (!template1)
        for (const At& a : at) {
            d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.x)));
            d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.y)));
        }
    // Region pixel (i, j) refines reference pixel (i - dx, j - dy) with
    // dx = reference x - region x.
    const auto coded = encode_refinement(image, reference, ref_x - x, ref_y - y, template1, tpgron, at);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

}  // namespace jbig2_test
