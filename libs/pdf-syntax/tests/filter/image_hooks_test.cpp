// The CCITT, JBIG2 and JPEG 2000 filters around their decoders, with small
// stand-in decoders installed for the tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/ccitt.hpp"
#include "pdf_syntax/filter/filter.hpp"
#include "pdf_syntax/filter/jbig2.hpp"
#include "pdf_syntax/filter/jpx.hpp"
#include "test_util.hpp"

namespace image_hooks_test {

namespace ccitt = pdf_syntax::filter::ccitt;
namespace jbig2 = pdf_syntax::filter::jbig2;
namespace jpx = pdf_syntax::filter::jpx;
using filter_test::Events;
using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeFailure;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::Filter;
using pdf_syntax::filter::ImageColorSpace;
using pdf_syntax::filter::ImageDecodeParams;
using pdf_syntax::filter::OutputLimit;
using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::string>;

namespace {

template <class Backend>
class Installed {
public:
    Installed(Backend (*set)(Backend), Backend backend) : set_(set), previous_(set(backend)) {}
    ~Installed() { set_(previous_); }

private:
    Backend (*set_)(Backend);
    Backend previous_;
};

// A stand-in fax decoder: each input byte is one row of `columns` pixels,
// white for 'w', black for 'b'; any other byte is a decoding error.
std::expected<void, ccitt::DecodeError> fake_fax(pdf_syntax::filter::ByteView data, ccitt::Decoder& sink,
                                                 const ccitt::DecoderContext& context) {
    std::uint32_t rows = 0;
    for (std::uint8_t b : data) {
        // A row count of 0 means no limit. The count is checked before the byte is, so a bad byte
        // after the last wanted row is not an error.
        if (context.rows != 0 && rows == context.rows) break;
        // The rows pushed so far stay in the sink, which is what lets `ccitt::decode` keep a
        // partial image.
        if (b != 'w' && b != 'b') return std::unexpected(ccitt::DecodeError::InvalidCode);
        const bool white = b == 'w';
        // White is 1 unless `black_is_1` turns the polarity round: 'w' gives 1 by default and 0
        // with the flag, 'b' the reverse.
        const std::uint8_t bit = white != context.black_is_1 ? 1 : 0;
        sink.push_pixels(bit, context.columns);
        sink.next_line();
        ++rows;
    }
    return {};
}

Bytes rows_of(std::size_t n, char c = 'w') { return Bytes(n, static_cast<std::uint8_t>(c)); }

}  // namespace

// No `Installed` here: the test needs the hook to be empty.
TEST(Ccitt, FailsAsAnImageFilterWithoutADecoder) {
    ScopedCapture cap;
    const auto r = Filter(Filter::Kind::CcittFaxDecode).apply(rows_of(2), {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeFailure::image_filter());
    EXPECT_TRUE(cap->contains("failed to apply filter ccit_fax"));
}

TEST(Ccitt, SinkPacksRunsIntoBytesRowByRow) {
    ccitt::ByteDecoder sink(UINT64_MAX, UINT64_MAX);
    sink.push_pixels(1, 3);   // 111
    sink.push_pixels(0, 2);   // 00
    sink.push_pixels(1, 20);  // 1 + two whole bytes + 111
    sink.next_line();
    sink.push_pixels(0, 1);
    sink.next_line();
    EXPECT_EQ(sink.rows(), 2u);
    // The first row has 3 + 2 + 20 = 25 bits, so it takes three full bytes and one bit of a
    // fourth. The rest of that byte is zero and the next row starts on a new byte, which is why
    // the single 0 pixel gets a byte of its own.
    EXPECT_EQ(sink.bytes(), (Bytes{0b11100111, 0xFF, 0xFF, 0b10000000, 0x00}));
}

TEST(Ccitt, SettingsComeFromTheParametersAndTheDeclaredHeight) {
    DecodeParms p;
    auto c = ccitt::settings_from(p, {});
    EXPECT_EQ(c.encoding, ccitt::Encoding::Group3_1D);
    EXPECT_EQ(c.columns, 1728u);
    EXPECT_EQ(c.rows, 0u);
    EXPECT_TRUE(c.end_of_block);
    EXPECT_FALSE(c.end_of_line || c.encoded_byte_align || c.black_is_1);
    // A negative `k` selects Group 4 and a positive one, as below, mixed Group 3; the unset value
    // above gave the one-dimensional form.
    p.k = -1;
    p.rows = 5;
    p.columns = 100;
    ImageDecodeParams image;
    image.height = 9;
    c = ccitt::settings_from(p, image);
    EXPECT_EQ(c.encoding, ccitt::Encoding::Group4);
    EXPECT_EQ(c.rows, 9u);  // the larger of Rows and the declared height
    p.k = 4;
    // A negative width falls back to the default instead of failing. `rows` is still 5 from above,
    // and with no declared height it is used as it stands.
    p.columns = -3;
    c = ccitt::settings_from(p, {});
    EXPECT_EQ(c.encoding, ccitt::Encoding::Group3_2D);
    EXPECT_EQ(c.columns, 1728u);
    EXPECT_EQ(c.rows, 5u);
}

TEST(Ccitt, DecodesRowsOfDefaultWidth) {
    Installed guard(&ccitt::set_backend, &fake_fax);
    const auto r = ccitt::decode(Bytes{'w', 'b'}, {}, {});
    ASSERT_TRUE(r);
    // 1728 pixels at one bit each are 216 bytes, so index 216 is the first byte of the black row.
    EXPECT_EQ(r->data.size(), 2u * 216);
    EXPECT_EQ(r->data[0], 0xFF);
    EXPECT_EQ(r->data[216], 0x00);
    EXPECT_EQ(r->image_data, (pdf_syntax::filter::DecodedImageInfo{std::nullopt, 1728, 2, ImageColorSpace::gray(), 1}));
}

TEST(Ccitt, RowsAreCutToThePixelLimit) {
    Installed guard(&ccitt::set_backend, &fake_fax);
    DecodeParms p;
    p.columns = 2000;
    p.rows = 1000;
    ImageDecodeParams image;
    image.max_pixels = 1'000'000;
    ScopedCapture cap;
    const auto r = ccitt::decode(rows_of(1000), p, image);
    ASSERT_TRUE(r);
    // 1,000,000 pixels / 2000 columns = 500 rows, each 2000 / 8 = 250 bytes.
    EXPECT_EQ(r->image_data->height, 500u);
    EXPECT_EQ(r->data.size(), 500u * 250);
    EXPECT_TRUE(
        cap->contains("CCITT asks for 1000 rows of 2000 columns, over the pixel limit 1000000; decoding at most 500"));

    // Without a row count the decoder runs on; the result over the limit fails.
    p.rows.reset();
    // `image` declares no height either, so nothing bounds the rows beforehand: 600 rows of 2000
    // pixels are counted only once decoded.
    ScopedCapture cap2;
    EXPECT_FALSE(ccitt::decode(rows_of(600), p, image));
    EXPECT_TRUE(cap2->contains("CCITT decoded 600 rows of 2000 columns = 1200000 pixels, over the limit 1000000"));
}

TEST(Ccitt, AnErrorAfterTheFirstRowKeepsTheRows) {
    Installed guard(&ccitt::set_backend, &fake_fax);
    {
        // The inner block ends this collector before the next one starts, so the two decodes'
        // events stay apart.
        Events events;
        const auto r = ccitt::decode(Bytes{'w', 'b', '?', 'w'}, {}, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->image_data->height, 2u);
        EXPECT_EQ(events.codes(), Codes{"CCITT_PARTIAL_DECODE"});
    }
    Events events;
    // With no complete row before the error there is nothing to keep: the decode fails and reports
    // no partial result.
    EXPECT_FALSE(ccitt::decode(Bytes{'?', 'w'}, {}, {}));
    EXPECT_TRUE(events.codes().empty());
}

TEST(Ccitt, TheSinkStopsAtTheOutputLimit) {
    Installed guard(&ccitt::set_backend, &fake_fax);
    // Four rows are 864 bytes and five are 1080, so the limit is crossed at the fifth row.
    const auto r = ccitt::decode(rows_of(100), {}, {}, OutputLimit{1000});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_over_limit());
    // 100 rows of 216 bytes are exactly 21600: output equal to the limit is still accepted.
    EXPECT_TRUE(ccitt::decode(rows_of(100), {}, {}, OutputLimit{21600}));
}

namespace {

// A stand-in JBIG2 image: the embedded data give width, height and the fill
// word of the page bitmap; the globals, when given, replace the fill word.
class FakeJbig2 final : public jbig2::Image {
public:
    FakeJbig2(std::uint32_t w, std::uint32_t h, std::uint32_t fill) : w_(w), h_(h), fill_(fill) {}
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    std::optional<jbig2::PageBitmap> decode_segments() override {
        jbig2::PageBitmap page;
        page.width = w_;
        page.height = h_;
        // Rows are padded to whole 32-bit words: width 10 takes one word, width 40 takes two. The
        // fill also covers the padding bits, so a reader has to cut each row at the width.
        page.stride_words = (w_ + 31) / 32;
        page.words.assign(std::size_t{page.stride_words} * h_, fill_);
        return page;
    }

private:
    std::uint32_t w_, h_, fill_;
};

// Uses only the first three bytes, so sizes stop at 255. Shorter data give no image at all, while
// a zero width or height still gives one and leaves the refusal to the filter.
std::unique_ptr<jbig2::Image> fake_jbig2(pdf_syntax::filter::ByteView data, const jbig2::Globals* globals) {
    if (data.size() < 3) return nullptr;
    std::uint32_t fill = data[2] ? 0xFFFFFFFF : 0;
    // Empty globals leave the fill word from the data in force.
    if (globals && !globals->bytes().empty()) fill = globals->bytes()[0] ? 0xFFFFFFFF : 0;
    return std::make_unique<FakeJbig2>(data[0], data[1], fill);
}

}  // namespace

TEST(Jbig2, CopiesThePageInvertedRowByRow) {
    Installed guard(&jbig2::set_backend, &fake_jbig2);
    auto r = jbig2::decode(Bytes{10, 2, 0}, {});
    ASSERT_TRUE(r);
    // A page of zeros comes out as ones: ten pixels are 0xFF and the top two bits of the next
    // byte. The six padding bits are zero, not inverted page bits.
    EXPECT_EQ(*r, (Bytes{0xFF, 0xC0, 0xFF, 0xC0}));
    r = jbig2::decode(Bytes{10, 2, 1}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0x00, 0x00, 0x00, 0x00}));
    // The globals reach the decoder.
    DecodeParms p;
    p.jbig2_globals = std::make_shared<const jbig2::Globals>(std::make_shared<const Bytes>(Bytes{1}));
    // The data alone would give 0xFF, 0xC0 as in the first case; zeros can only come from the
    // globals' fill.
    r = jbig2::decode(Bytes{10, 2, 0}, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0x00, 0x00, 0x00, 0x00}));
    // 40 pixels: rows span two words.
    r = jbig2::decode(Bytes{40, 1, 0}, {});
    ASSERT_TRUE(r);
    // 40 pixels need five bytes, so three of the eight bytes in the row's two words are dropped.
    EXPECT_EQ(*r, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Jbig2, FailuresAreImageFailuresWithoutAWarning) {
    // Opened before both failures, so the empty record list at the end covers the absent decoder
    // and the empty page alike.
    ScopedCapture cap;
    auto r = Filter(Filter::Kind::Jbig2Decode).apply(Bytes{10, 2, 0}, {}, {});
    ASSERT_FALSE(r);  // no decoder installed
    EXPECT_EQ(r.error(), DecodeFailure::image_filter());
    Installed guard(&jbig2::set_backend, &fake_jbig2);
    r = Filter(Filter::Kind::Jbig2Decode).apply(Bytes{0, 2, 0}, {}, {});  // a page of width 0
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeFailure::image_filter());
    EXPECT_TRUE(cap->records().empty());
}

TEST(Jbig2, ThePageIsBoundedBeforeItIsRendered) {
    Installed guard(&jbig2::set_backend, &fake_jbig2);
    ImageDecodeParams image;
    // The page has 10 x 2 = 20 pixels: 19 refuses it and 20, the exact size, lets it through.
    image.max_pixels = 19;
    EXPECT_FALSE(jbig2::decode(Bytes{10, 2, 0}, {}, image));
    image.max_pixels = 20;
    EXPECT_TRUE(jbig2::decode(Bytes{10, 2, 0}, {}, image));
    const auto over = jbig2::decode(Bytes{200, 200, 0}, {}, {}, OutputLimit{100});
    ASSERT_FALSE(over);
    // The error carries the size of the whole page, 200 rows of 200 / 8 = 25 bytes, and not a
    // count reached part way.
    EXPECT_EQ(over.error(), pdf_syntax::filter::DecodeStop::over_limit(25 * 200, 100));
}

namespace {

// Atomic because up to eight threads can be inside `make_held` at once.
std::atomic<int> g_made{0};

// Only claims a size and allocates nothing of the kind, so a 65 MiB form costs the test no memory.
struct Held final : jbig2::PreparedGlobals {
    explicit Held(std::uint64_t n) : n(n) {}
    std::uint64_t n;
    std::uint64_t held_bytes() const override { return n; }
};

// Holds as many bytes as the globals' first byte says, in MiB; 0 fails.
std::shared_ptr<const jbig2::PreparedGlobals> make_held(pdf_syntax::filter::ByteView bytes) {
    // Counted before the failure check, so failed attempts show in the total too.
    ++g_made;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the other threads arrive
    if (bytes[0] == 0) return nullptr;
    return std::make_shared<const Held>(std::uint64_t{bytes[0]} << 20);
}

}  // namespace

// Threads that ask together get the one form made by the first; a failure
// and a form too large to keep are made again by each caller.
TEST(Jbig2, GlobalsArePreparedOnceForEveryThread) {
    struct Case {
        std::uint8_t mib;
        int made;
        bool kept;
    };
    // 1 MiB is made once and shared. The failing 0 and the oversized 65 MiB are made by all eight
    // threads, since nothing is kept for the next caller.
    for (const Case c : {Case{1, 1, true}, Case{0, 8, false}, Case{65, 8, false}}) {
        SCOPED_TRACE(int{c.mib});
        g_made = 0;
        const jbig2::Globals globals(std::make_shared<const Bytes>(Bytes{c.mib, 7}));
        // Sized before the threads start and not resized after, so each thread can write its own
        // slot through a reference without a lock.
        std::vector<std::shared_ptr<const jbig2::PreparedGlobals>> got(8);
        {
            // `std::jthread` joins when destroyed, so the end of this block guarantees that every
            // slot is written before the checks read them.
            std::vector<std::jthread> threads;
            for (auto& slot : got) threads.emplace_back([&] { slot = globals.prepared(&make_held); });
        }
        EXPECT_EQ(g_made.load(), c.made);
        if (c.kept) {
            for (const auto& p : got) EXPECT_EQ(p, got[0]);
        }
        if (c.mib != 0) {
            ASSERT_TRUE(got[0]);
            EXPECT_EQ(got[0]->held_bytes(), std::uint64_t{c.mib} << 20);
        }
        // The two raw bytes count in each case and the prepared form only if kept: 2 + 1,048,576
        // for the first case, 2 for the others.
        EXPECT_EQ(globals.held_bytes(), 2 + (c.kept ? std::uint64_t{c.mib} << 20 : 0));
    }
}

namespace {

struct FakeJpxSpec {
    std::uint32_t width, height;
    jpx::ColorSpace color;
    bool alpha;
    Bytes samples;
};
// The hook is a plain function pointer and cannot carry state, so each test describes its image
// here. `FakeJpx` reads it at call time; set it before decoding.
FakeJpxSpec g_jpx;

class FakeJpx final : public jpx::Image {
public:
    std::uint32_t width() const override { return g_jpx.width; }
    std::uint32_t height() const override { return g_jpx.height; }
    std::uint8_t first_component_precision() const override { return 8; }
    jpx::ColorSpace color_space() const override { return g_jpx.color; }
    bool has_alpha() const override { return g_jpx.alpha; }
    std::optional<Bytes> decode_u8() override { return g_jpx.samples; }
};

// Ignores the format, the data and the settings, so a refusal in the signature test has to come
// from the filter itself.
std::unique_ptr<jpx::Image> fake_jpx(jpx::Format, pdf_syntax::filter::ByteView, const jpx::DecodeSettings&) {
    return std::make_unique<FakeJpx>();
}

const Bytes JP2 = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A};
const Bytes J2C = {0xFF, 0x4F, 0xFF, 0x51};

}  // namespace

TEST(Jpx, RecognisesOnlyTheTwoSignatures) {
    Installed guard(&jpx::set_backend, &fake_jpx);
    g_jpx = {1, 1, {jpx::ColorSpace::Kind::Gray, 1}, false, {9}};
    EXPECT_TRUE(jpx::decode(JP2, {}));
    EXPECT_TRUE(jpx::decode(J2C, {}));
    // Matches `JP2` up to the eighth byte, which is 0x21 where `JP2` has 0x20.
    EXPECT_FALSE(jpx::decode(Bytes{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x21}, {}));
    EXPECT_FALSE(jpx::decode(Bytes{0xFF, 0x4F, 0xFF}, {}));
}

TEST(Jpx, SplitsAlphaAndRepacksToTheDeclaredDepth) {
    Installed guard(&jpx::set_backend, &fake_jpx);
    // Alpha follows the colour samples of each pixel and is not in the channel count: three
    // channels, four samples, two pixels.
    g_jpx = {2, 1, {jpx::ColorSpace::Kind::Rgb, 3}, true, {1, 2, 3, 200, 4, 5, 6, 100}};
    ImageDecodeParams image;
    image.bits_per_component = 8;
    auto r = jpx::decode(JP2, image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r->image_data->alpha, (Bytes{200, 100}));
    EXPECT_EQ(r->image_data->color, ImageColorSpace::rgb());

    // One-bit gray, width 10: rows of two bytes; 0..127 become 0, 128..255 become 1.
    g_jpx = {10, 1, {jpx::ColorSpace::Kind::Gray, 1}, false, {0, 127, 128, 255, 0, 0, 0, 0, 200, 200}};
    image.bits_per_component = 1;
    r = jpx::decode(J2C, image);
    ASSERT_TRUE(r);
    // Samples 2, 3, 8 and 9 are the ones at 128 or above; the last two start the second byte, and
    // its other six bits are padding.
    EXPECT_EQ(r->data, (Bytes{0b00110000, 0b11000000}));
    EXPECT_EQ(r->image_data->bits_per_component, 1);

    // ICC profiles map by channel count; five channels have no kind.
    g_jpx = {1, 1, {jpx::ColorSpace::Kind::Icc, 4}, false, {1, 2, 3, 4}};
    // `image` is reused, and the one-bit depth from the step above would repack these samples.
    image.bits_per_component = 8;
    r = jpx::decode(JP2, image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::cmyk());
    g_jpx.color = {jpx::ColorSpace::Kind::Icc, 5};
    EXPECT_FALSE(jpx::decode(JP2, image));
    g_jpx.color = {jpx::ColorSpace::Kind::Unknown, 2};
    // Two channels in a 1 x 1 image need two samples. An unknown space is kept with its channel
    // count, where five ICC channels were refused.
    g_jpx.samples = {1, 2};
    r = jpx::decode(JP2, image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::other(2));
}

TEST(Jpx, ScaleChecksDepthAndSize) {
    // The arguments after the samples are target depth, components per pixel, width and height.
    // Depths 0 and 32 are both refused.
    EXPECT_FALSE(jpx::scale(Bytes{1}, 0, 1, 1, 1));
    EXPECT_FALSE(jpx::scale(Bytes{1}, 32, 1, 1, 1));
    EXPECT_FALSE(jpx::scale(Bytes{}, 8, 4, 65536, 4096));  // 1 GiB
    EXPECT_FALSE(jpx::scale(Bytes{1, 2, 3}, 8, 1, 1, 2));  // more rows than the height
    auto r = jpx::scale(Bytes{255, 0, 128}, 16, 3, 1, 1);
    ASSERT_TRUE(r);
    // Going from 8 to 16 bits repeats the byte, so 255 reaches the full 0xFFFF and 128 becomes
    // 0x8080.
    EXPECT_EQ(*r, (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}));
    r = jpx::scale(Bytes{255, 255}, 2, 1, 2, 2);  // fewer rows than the height: zero tail
    ASSERT_TRUE(r);
    // Two 2-bit pixels of 11 fill the top half of the first byte, and padding the rest makes 0xF0.
    // The missing second row is one zero byte.
    EXPECT_EQ(*r, (Bytes{0xF0, 0x00}));
    // No components means rows of no bytes, which is an empty success and not an error.
    r = jpx::scale(Bytes{}, 4, 0, 5, 5);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

}  // namespace image_hooks_test
