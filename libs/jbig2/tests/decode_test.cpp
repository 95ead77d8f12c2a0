// The decoder's own rules: MQ start-up, combination, the two ways of forming
// contexts, the error table, the memory budget and what a failed decode
// leaves with the sink.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "folivane_jbig2/decode/generic.hpp"
#include "folivane_jbig2/decode/generic_refinement.hpp"
#include "helpers.hpp"

namespace decode_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::DecodeError;
using folivane_jbig2::FormatError;
using folivane_jbig2::OverflowError;
using folivane_jbig2::RegionError;
using folivane_jbig2::SegmentError;
using folivane_jbig2::TemplateError;
using folivane_jbig2::arithmetic_decoder::ArithmeticDecoder;
using folivane_jbig2::bitmap::Bitmap;
using folivane_jbig2::bitmap::CombinationOperator;

// Checks the registers straight after construction, before any decision is decoded. A wrong start
// would shift every later bit, and here it shows without a full image.
TEST(Jbig2Mq, StartUpStates) {
    struct Row {
        std::vector<std::uint8_t> data;
        std::uint32_t bp, ct;
    };
    // Start-up consumes seven bits of the count loaded with the second byte. An ordinary byte
    // brings 8, leaving 1. After 0xFF, a byte up to 0x8F brings 7, leaving 0. A byte above 0x8F is
    // a marker: the position stays at 0 and the count is again 8 - 7 = 1. Running out of data
    // right after 0xFF gives the same result as a marker.
    const Row rows[] = {
        {{}, 0, 1}, {{0x12, 0x34}, 1, 1}, {{0xFF, 0x8F, 0x00}, 1, 0}, {{0xFF, 0x90}, 0, 1}, {{0xFF}, 0, 1}};
    for (const Row& r : rows) {
        const ArithmeticDecoder d(r.data);
        EXPECT_EQ(d.bp(), r.bp);
        EXPECT_EQ(d.ct(), r.ct);
        EXPECT_EQ(d.a(), 0x8000u);
    }
    // A default span has a null pointer as well as length zero, unlike the empty vector row, which
    // does not promise a null pointer.
    EXPECT_EQ(ArithmeticDecoder(std::span<const std::uint8_t>()).c(), 0u);
}

// The fill is a whole 32-bit word repeated along the row, not a single pixel value, so tests can
// start from a recognisable pattern.
Bitmap make(std::uint32_t w, std::uint32_t h, std::uint32_t fill = 0) { return *Bitmap::create(w, h, nullptr, fill); }

TEST(Jbig2Bitmap, CombineChangesOnlyTheColumnRange) {
    Bitmap target = make(64, 1, 0x12345678);
    Bitmap source = make(3, 1, 0xFFFFFFFF);
    // Columns 30 to 32 straddle a word boundary. The leftmost pixel is the highest bit, so two
    // pixels land in the low bits of word 0 (mask 0x3) and one in the top bit of word 1 (mask
    // 0x80000000). Every other bit of the pattern has to survive.
    Bitmap::combine(target, source, 30, 0, CombinationOperator::Replace);
    EXPECT_EQ(target.row(0)[0], 0x12345678u | 0x3u);
    EXPECT_EQ(target.row(0)[1], 0x12345678u | 0x80000000u);

    Bitmap zero = make(64, 2);
    Bitmap empty = make(10, 1);
    // Xnor of two zeros is 1, so even blank images show exactly which pixels were touched: columns
    // 5 to 14 of row 1, which is 0x07FE0000. Row 0 and the second word must stay zero.
    Bitmap::combine(zero, empty, 5, 1, CombinationOperator::Xnor);
    EXPECT_EQ(zero.row(0)[0], 0u);
    EXPECT_EQ(zero.row(1)[0], 0x07FE0000u);
    EXPECT_EQ(zero.row(1)[1], 0u);

    // A 16-pixel source at x -8: its right half lands in columns 0 to 7.
    Bitmap page = make(32, 1);
    Bitmap half = make(16, 1);
    half.row(0)[0] = 0x00FF0000;
    Bitmap::combine(page, half, -8, 0, CombinationOperator::Or);
    EXPECT_EQ(page.row(0)[0], 0xFF000000u);
}

// Arbitrary coded bytes decoded with both ways of forming contexts.
TEST(Jbig2Generic, NominalAndGeneralContextsAgree) {
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The bytes
    // need not be a real image, because the arithmetic decoder yields pixels for arbitrary input.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(4000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::uint8_t t = 0; t < 4; ++t)
        for (bool tp : {false, true}) {
            const auto at = folivane_jbig2::decode::generic::nominal_pixels(t);
            // 97 columns are three full words and one pixel, so the partly used last word is
            // compared as well.
            Bitmap a = make(97, 41), b = make(97, 41);
            // Contexts adapt while decoding, so each run needs its own zeroed array and its own
            // decoder. Sharing either would make the second run start from a different state.
            // 65536 entries cover a 16-bit context, the largest of the generic templates.
            std::vector<std::uint8_t> ca(65536), cb(65536);
            ArithmeticDecoder da(data), db(data);
            folivane_jbig2::decode::generic::decode_bitmap_arithmetic_coding(a, da, ca, t, tp, at, false);
            // Differs from the call above only in the last argument, which selects the other way
            // of forming contexts. Both get the nominal AT pixels, the case in which the two ways
            // must agree.
            folivane_jbig2::decode::generic::decode_bitmap_arithmetic_coding(b, db, cb, t, tp, at, true);
            EXPECT_EQ(a.words(), b.words()) << "template " << int(t);
        }
    // The refinement runs below need a reference with detail in it, as a blank one would hide
    // mistakes in fetching reference pixels.
    Bitmap reference = make(97, 41);
    ArithmeticDecoder fill(data);
    std::vector<std::uint8_t> cf(65536);
    folivane_jbig2::decode::generic::decode_bitmap_arithmetic_coding(
        reference, fill, cf, 1, false, folivane_jbig2::decode::generic::nominal_pixels(1));
    const folivane_jbig2::decode::generic::AtPixel nominal[2] = {{-1, -1}, {-1, -1}};
    for (bool tp : {false, true}) {
        Bitmap a = make(90, 40), b = make(90, 40);
        // 8192 is 2 to the power 13, one entry for each value of a 13-bit refinement context.
        std::vector<std::uint8_t> ca(8192), cb(8192);
        // Starting 1000 bytes in keeps the refinement from reading the same coded bytes that
        // produced the reference.
        const std::span<const std::uint8_t> tail = std::span<const std::uint8_t>(data).subspan(1000);
        ArithmeticDecoder da(tail), db(tail);
        // The offset 3, -2 and the different image sizes keep the two bitmaps from lining up, so
        // the shifted reference lookups are compared too.
        folivane_jbig2::decode::generic_refinement::decode_bitmap(da, ca, a, reference, 3, -2, false, nominal, tp,
                                                                  false);
        folivane_jbig2::decode::generic_refinement::decode_bitmap(db, cb, b, reference, 3, -2, false, nominal, tp,
                                                                  true);
        EXPECT_EQ(a.words(), b.words());
    }
}

// Counts what reaches the sink.
struct CountingSink {
    std::uint64_t pixels = 0, lines = 0;
    void push_pixel(bool) { ++pixels; }
    // The run length counts bytes, so n = 2 adds 16 pixels. The 8ull widens the product to 64 bits
    // before it is added.
    void push_byte_run(bool, std::uint32_t n) { pixels += 8ull * n; }
    void next_line() { ++lines; }
};

// The first vector is taken by value and extended, so a caller's named stream is not changed.
std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a table of damaged streams and compares the exact error of each. Some must fail while the
// segments are parsed, the others only when the page is decoded, and the latter must leave the
// sink untouched.
TEST(Jbig2Errors, EachValueFromACraftedStream) {
    const Pixels img = text_like(20, 10, 1);
    const auto region = generic_region_data(img, 0, 0, 0, 0, false, nominal_at(0), false);
    auto with_flags = [&](std::uint8_t flags) {
        auto d = region;
        // Offset 16 is the last byte of the 17-byte region information, after four 32-bit fields.
        // The helper edits a copy, so each row starts from the same good region.
        d[16] = flags;
        return d;
    };
    auto with_at = [&](std::int8_t x, std::int8_t y) {
        auto d = region;
        // Offset 17 holds the generic region flags, so the first AT pair sits at 18 and 19. The
        // cast stores negative offsets in two's complement: -1 becomes 0xFF.
        d[18] = static_cast<std::uint8_t>(x);
        d[19] = static_cast<std::uint8_t>(y);
        return d;
    };
    // A segment with no data, so that single header bytes can be altered: 0 to 3 are the number, 4
    // the type flags and 5 the referred-to count.
    const auto header_only = write_segments({{1, 38, {}, 1, false, {}}});
    std::vector<std::uint8_t> bad_type = header_only;
    bad_type[4] = 1;
    std::vector<std::uint8_t> bad_count = header_only;
    // 0xA0 >> 5 is 5, one of the two count values the header parser refuses.
    bad_count[5] = 0xA0;
    // Unknown length, with the end marker among the AT bytes: fewer than 4
    // bytes are left for the row count.
    auto marker_in_at = region_info(20, 10, 0, 0, 0);
    // 0x00 at offset 17 selects the arithmetic marker, and FF AC lies at 20 and 21. The parser
    // therefore ends the data at 20 + 6 = 26, which is also where the eight AT bytes end. Parsing
    // succeeds and the decoder finds nothing left for the row count.
    marker_in_at.insert(marker_in_at.end(), {0x00, 0xFD, 0xFF, 0xFF, 0xAC, 0x02, 0xFE, 0xFE, 0xFE});
    struct Row {
        std::string name;
        std::vector<std::uint8_t> stream;
        DecodeError error;
        bool at_parse;  // new_embedded fails (else decode)
    };
    // Each row should trip one check. Segment 3 referring to 5 fails because 5 is not below 3, and
    // the row count case declares 11 rows for a region 10 high. The page 70,000 pixels wide parses
    // and is refused only on decoding.
    std::vector<Row> rows = {
        {"truncated header", {0, 0, 0}, DecodeError::unexpected_eof(), true},
        {"no page information", write_segments({{1, 49, {}, 1, false, {}}}), FormatError::MissingPageInformation, true},
        {"unknown height", page_stream(20, 0xFFFFFFFF, 0, {}), FormatError::UnknownPageHeight, true},
        {"width 0", page_stream(0, 10, 0, {}), FormatError::InvalidPageSize, true},
        {"type 1", cat(page_stream(20, 10, 0, {}), bad_type), SegmentError::InvalidType, true},
        {"referred-to count 5", cat(page_stream(20, 10, 0, {}), bad_count), SegmentError::InvalidReferredToCount, true},
        {"referring forward", page_stream(20, 10, 0, {{3, 38, {5}, 1, false, region}}),
         SegmentError::InvalidReferredToSegment, true},
        {"no end marker", page_stream(20, 10, 0, {{1, 38, {}, 1, true, region_info(20, 10, 0, 0, 0)}}),
         SegmentError::MissingEndMarker, true},
        {"pattern dictionary of 2 bytes", page_stream(20, 10, 0, {{1, 16, {}, 1, false, {0, 0}}}),
         DecodeError::unexpected_eof(), false},
        {"operator 5", page_stream(20, 10, 0, {{1, 38, {}, 1, false, with_flags(5)}}), RegionError::InvalidFlags,
         false},
        {"flag bit 4", page_stream(20, 10, 0, {{1, 38, {}, 1, false, with_flags(0x10)}}), RegionError::InvalidFlags,
         false},
        {"row count over height",
         page_stream(
             20, 10, 0,
             {{1, 38, {}, 1, true, generic_region_data(img, 0, 0, 0, 0, false, nominal_at(0), false, true, 11)}}),
         RegionError::InvalidSize, false},
        {"marker in the AT bytes", page_stream(20, 10, 0, {{1, 38, {}, 1, true, marker_in_at}}),
         DecodeError::unexpected_eof(), false},
        {"AT pixel (0, 0)", page_stream(20, 10, 0, {{1, 38, {}, 1, false, with_at(0, 0)}}),
         TemplateError::InvalidAtPixel, false},
        {"AT pixel (5, 1)", page_stream(20, 10, 0, {{1, 38, {}, 1, false, with_at(5, 1)}}),
         TemplateError::InvalidAtPixel, false},
        {"70,000 pixels wide", page_stream(70000, 2, 0, {}), OverflowError::ImageTooLarge, false},
        {"refinement at a negative position",
         page_stream(20, 10, 0,
                     {{1, 42, {}, 1, false, refinement_region_data(img, img, -1, 0, -1, 0, 0, true, false, {})}}),
         OverflowError::ReferenceOffsetOverflow, false},
    };
#ifdef FOLIVANE_HAVE_LIBTIFF
    {
        // Without AT pixels the coded data starts at offset 18, so cutting to 20 bytes keeps just
        // two bytes of it before the two added ones.
        auto mmr = generic_region_data(img, 0, 0, 0, 0, false, {}, true);
        mmr.resize(20);  // the data ends inside the first row
        mmr.push_back(0x00);
        mmr.push_back(0x01);
        rows.push_back(
            {"MMR garbage", page_stream(20, 10, 0, {{1, 38, {}, 1, false, mmr}}), RegionError::MmrFailed, false});
    }
#endif
    for (const Row& r : rows) {
        // Names the row in failure output, since all rows share the same assertions. A failed
        // ASSERT ends the whole test, so later rows are then not run.
        SCOPED_TRACE(r.name);
        auto image = folivane_jbig2::Image::new_embedded(r.stream, std::nullopt);
        if (r.at_parse) {
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error(), r.error);
            continue;
        }
        // The streamed error values are evaluated only if the assertion fails, so error() is not
        // called on an image that parsed.
        ASSERT_TRUE(image) << int(image.error().kind()) << " " << int(image.error().detail());
        CountingSink sink;
        const auto result = image->decode(sink);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), r.error) << int(result.error().kind()) << " " << int(result.error().detail());
        // Output may begin only after the whole page has decoded. A decoder that pushed rows as it
        // went could leave part of a page behind on failure.
        EXPECT_EQ(sink.pixels, 0u);
        EXPECT_EQ(sink.lines, 0u);
    }
}

TEST(Jbig2Decode, RowsReachTheSinkAsRunsAndPixels) {
    // Width 9: per row one run or eight pixels, then exactly one pixel.
    Pixels p(9, 2);
    // Row 0 is entirely black and row 1 has only pixel 3 set, which gives one uniform and one
    // mixed first byte.
    for (std::uint32_t x = 0; x < 9; ++x) p.set(x, 0, 1);
    p.set(3, 1, 1);
    const auto stream =
        page_stream(9, 2, 0, {{1, 38, {}, 1, false, generic_region_data(p, 0, 0, 0, 3, false, nominal_at(3), false)}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    struct Log {
        std::string s;
        void push_pixel(bool b) { s += b ? '1' : '0'; }
        void push_byte_run(bool b, std::uint32_t n) { s += (b ? "B" : "W") + std::to_string(n); }
        void next_line() { s += '|'; }
    } log;
    ASSERT_TRUE(image->decode(log));
    // Row 0 is B1, a black run of one byte, then 1 for the ninth pixel. In row 1 the first byte is
    // mixed, so it arrives as 00010000 in single pixels, followed by 0 for the ninth.
    EXPECT_EQ(log.s, "B11|000100000|");
}

TEST(Jbig2Decode, TruncatedArithmeticDataDecodes) {
    const Pixels img = text_like(120, 60, 4);
    auto region = generic_region_data(img, 0, 0, 0, 0, true, nominal_at(0), false);
    // Cut before the segment is written, so the stream is still well formed and only the coded
    // data ends early.
    region.resize(region.size() / 2);
    const auto stream = page_stream(120, 60, 0, {{1, 38, {}, 1, false, region}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    CountingSink sink;
    ASSERT_TRUE(image->decode(sink));
    // Running out of coded data is not an error: all 60 rows and 7200 pixels still arrive. Their
    // values are not compared, since those after the cut are not meaningful.
    EXPECT_EQ(sink.lines, 60u);
    EXPECT_EQ(sink.pixels, 120u * 60u);
}

// Every page, region and context array is charged to the budget: the peak
// a decode reaches is enough, one byte less is not.
TEST(Jbig2Decode, AllocationsStayWithinTheBudget) {
    const Pixels base = text_like(200, 100, 8);
    // Segment 2 refines the intermediate region of segment 1, so page, reference and result are
    // all held at once, which sets the peak.
    const auto stream =
        page_stream(200, 100, 1,
                    {{1, 36, {}, 1, false, generic_region_data(base, 0, 0, 0, 0, false, nominal_at(0), false)},
                     {2, 42, {1}, 1, false, refinement_region_data(base, base, 0, 0, 0, 0, 0, true, false, {})}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    folivane_jbig2::DecoderContext context;
    ASSERT_TRUE(folivane_jbig2::decode_segments(image->segments(), image->stripe_height(), context));
    const std::uint64_t peak = context.budget.peak();
    // Page, intermediate region and refinement region (7 x 100 words each)
    // and the template 0 context array.
    EXPECT_GE(peak, 3u * 7 * 100 * 4 + 65536);
    CountingSink sink;
    // The limit is inclusive, and a repeated decode must charge the same amounts: a budget equal
    // to the measured peak has to succeed for the next check to mean anything.
    EXPECT_TRUE(image->decode(sink, peak));
    const auto over = image->decode(sink, peak - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), DecodeError(OverflowError::ImageTooLarge));
}

}  // namespace

}  // namespace decode_test
