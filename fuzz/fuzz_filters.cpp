// Fuzzes every stream filter, alone and in chains of two, with parameters,
// image descriptions and output limits drawn from the input. The CCITT, JBIG2
// and JPEG 2000 decoders are stand-ins driven by the data, so what is fuzzed
// there is this library's handling of whatever a decoder reports.
//
// Every run sets an output limit of at most 4 MiB; run with
// -malloc_limit_mb=64 to catch any allocation that outgrows it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf_syntax/filter/ccitt.hpp"
#include "pdf_syntax/filter/filter.hpp"
#include "pdf_syntax/filter/jbig2.hpp"
#include "pdf_syntax/filter/jpx.hpp"
#include "pdf_syntax/leniency.hpp"

namespace {

using namespace pdf_syntax::filter;

// Forward-only reader over borrowed bytes, which must outlive it. It has no failure state: reads
// past the end give zero, so short data still yields a complete set of values.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    std::uint32_t u32() { return std::uint32_t{u16()} << 16 | u16(); }
    bool flag() { return u8() & 1; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// CCITT stand-in: each byte is a run (bit 0, length from the other bits,
// scaled by the row width), 0xFF a row end, 0xFE an error, 0xFD a run of a
// billion pixels.
std::expected<void, ccitt::DecodeError> fake_fax(ByteView data, ccitt::Decoder& sink,
                                                 const ccitt::DecoderContext& context) {
    // Counts only the row ends sent here; a row count of zero in the context means no limit, so
    // the data alone ends the loop.
    std::uint32_t rows = 0;
    for (std::uint8_t b : data) {
        if (context.rows != 0 && rows >= context.rows) break;
        if (b == 0xFF) {
            sink.next_line();
            ++rows;
        } else if (b == 0xFE) {
            // Rows and runs already pushed stay in the sink, so the caller meets an error after
            // partial output.
            return std::unexpected(ccitt::DecodeError::InvalidCode);
        } else if (b == 0xFD) {
            sink.push_pixels(1, 1'000'000'000);
        } else {
            // A length of 64 is one full row: with 1728 columns, 0x41 pushes 864 pixels of colour
            // 1 and 0x80 pushes 1728 of colour 0. Lengths go up to 126, so one run can overshoot
            // the row. The product is taken in 64 bits so that wide rows do not wrap it.
            sink.push_pixels(b & 1, static_cast<std::uint32_t>((std::uint64_t(b >> 1) * context.columns) / 64));
        }
    }
    return {};
}

class FakeJbig2 final : public jbig2::Image {
public:
    FakeJbig2(std::uint32_t w, std::uint32_t h, std::uint32_t fill, bool short_words)
        : w_(w), h_(h), fill_(fill), short_(short_words) {}
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    std::optional<jbig2::PageBitmap> decode_segments() override {
        jbig2::PageBitmap page;
        page.width = w_;
        page.height = h_;
        // Rounds up to whole 32-bit words, so 33 pixels take 2. Widening first keeps the addition
        // from wrapping for widths near the 32-bit maximum.
        page.stride_words = static_cast<std::uint32_t>((std::uint64_t{w_} + 31) / 32);
        const std::uint64_t words = std::uint64_t{page.stride_words} * h_;
        // The short form delivers half the words that the reported height and stride call for, so
        // the caller cannot rely on the dimensions alone.
        page.words.assign(static_cast<std::size_t>(short_ ? words / 2 : words), fill_);
        return page;
    }

private:
    std::uint32_t w_, h_, fill_;
    bool short_;
};

std::unique_ptr<jbig2::Image> fake_jbig2(ByteView data, const jbig2::Globals*) {
    Input in(data.data(), data.size());
    // The shift of 0 to 31 spreads sizes over all magnitudes instead of leaving nearly all of them
    // huge. It can also bring a size to zero, which is refused below, as is empty data.
    const std::uint32_t w = in.u32() >> (in.u8() % 32);
    const std::uint32_t h = in.u32() >> (in.u8() % 32);
    if (w == 0 || h == 0) return nullptr;
    return std::make_unique<FakeJbig2>(w, h, in.u32(), in.flag());
}

class FakeJpx final : public jpx::Image {
public:
    // Keeps its own copy of the data, because decode_u8 reads it after the constructor's view may
    // be gone. The fields take 17 bytes, so with the minimum of 16 the last flag reads as zero.
    explicit FakeJpx(ByteView data) : data_(data.begin(), data.end()) {
        Input in(data.data(), data.size());
        in.u32();  // the signature
        in.u32();
        w_ = in.u16();
        h_ = in.u16();
        color_.kind = static_cast<jpx::ColorSpace::Kind>(in.u8() % 5);
        color_.num_channels = in.u8() % 8;
        alpha_ = in.flag();
        precision_ = in.u8() % 17;
        short_ = in.flag();
    }
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    std::uint8_t first_component_precision() const override { return precision_; }
    jpx::ColorSpace color_space() const override { return color_; }
    bool has_alpha() const override { return alpha_; }
    std::optional<std::vector<std::uint8_t>> decode_u8() override {
        // The three named kinds override the drawn channel count, while color_space() still
        // reports the drawn one, so the two may disagree. For example, 10 by 10 Rgb with alpha
        // gives 400 bytes, or 133 when short.
        std::uint32_t channels = color_.num_channels;
        if (color_.kind == jpx::ColorSpace::Kind::Gray) channels = 1;
        if (color_.kind == jpx::ColorSpace::Kind::Rgb) channels = 3;
        if (color_.kind == jpx::ColorSpace::Kind::Cmyk) channels = 4;
        std::uint64_t n = std::uint64_t{w_} * h_ * (channels + alpha_);
        if (short_) n /= 3;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
        // Repeats the input over the samples; the modulo needs non-empty data, which the size
        // check in fake_jpx ensures.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = data_[i % data_.size()];
        return out;
    }

private:
    std::vector<std::uint8_t> data_;
    std::uint32_t w_ = 0, h_ = 0;
    jpx::ColorSpace color_;
    bool alpha_ = false;
    std::uint8_t precision_ = 8;
    bool short_ = false;
};

std::unique_ptr<jpx::Image> fake_jpx(jpx::Format, ByteView data, const jpx::DecodeSettings&) {
    if (data.size() < 16) return nullptr;
    return std::make_unique<FakeJpx>(data);
}

const bool installed = [] {
    ccitt::set_backend(&fake_fax);
    jbig2::set_backend(&fake_jbig2);
    jpx::set_backend(&fake_jpx);
    return true;
}();

constexpr std::size_t HEADER = 48;
constexpr std::uint32_t MAX_OUTPUT = 4u << 20;

// The value is an argument, so its bytes are consumed before the flag is read, even when the
// result is empty. Dropping a parameter therefore does not shift the fields after it.
std::optional<std::int64_t> maybe(Input& in, std::int64_t value) {
    return in.flag() ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)installed;
    if (size < HEADER) return 0;
    // Limited to the header, so parameters never come from the bytes to be filtered. The reads
    // below use at most 44 of the 48 bytes.
    Input in(data, HEADER);
    const int count = 1 + (in.u8() & 1);
    // Both kinds are drawn even for a single filter, which keeps the later fields in place.
    Filter::Kind kinds[2] = {static_cast<Filter::Kind>(in.u8() % 10), static_cast<Filter::Kind>(in.u8() % 10)};
    const OutputLimit limit{in.u32() % MAX_OUTPUT};

    DecodeParms params;
    static constexpr std::int64_t PREDICTORS[] = {1, 2, 10, 11, 12, 13, 14, 15, 3, 0, 255, 300};
    params.predictor = maybe(in, PREDICTORS[in.u8() % 12]);
    params.colors = maybe(in, in.u8() % 6);
    static constexpr std::int64_t DEPTHS[] = {1, 2, 4, 8, 16, 3, 0, 32};
    params.bits_per_component = maybe(in, DEPTHS[in.u8() % 8]);
    // Ranges from -2 to 2621398, so negative and zero column counts occur as well as very wide
    // rows.
    params.columns = maybe(in, static_cast<std::int64_t>(in.u16()) * (in.flag() ? 1 : 40) - 2);
    params.early_change = maybe(in, in.u8() % 3);
    // The signed cast makes negative values reachable: 0xFF becomes -1.
    params.k = maybe(in, static_cast<std::int8_t>(in.u8()));
    params.rows = maybe(in, in.u16());
    params.end_of_block = in.flag();
    params.black_is_1 = in.flag();
    params.color_transform = maybe(in, in.u8() % 3);
    if (in.flag())
        params.jbig2_globals =
            std::make_shared<const jbig2::Globals>(std::make_shared<const std::vector<std::uint8_t>>(1, in.u8()));

    ImageDecodeParams image;
    image.width = in.u16() * (in.flag() ? 2u : 1u);
    image.height = in.u16();
    if (in.flag()) image.num_components = in.u8() % 7;
    if (in.flag()) image.bits_per_component = in.u8() % 20;
    if (in.flag()) image.max_pixels = in.u32() % (2u << 20);

    pdf_syntax::leniency::start_collecting();
    // Empty when the input is exactly the header, so filters also run on no data.
    std::vector<std::uint8_t> current(data + HEADER, data + size);
    for (int i = 0; i < count; ++i) {
        // The second filter reads the first one's output under the same parameters, image and
        // limit. A failure leaves the loop rather than the function, so the collected leniency
        // messages are still taken.
        auto result = Filter(kinds[i]).apply(current, params, image, limit);
        if (!result) break;
        // Output exactly at the limit is allowed; one byte more traps.
        if (result->data.size() > *limit.max_bytes) __builtin_trap();
        current = std::move(result->data);
    }
    (void)pdf_syntax::leniency::take_collected();
    return 0;
}
