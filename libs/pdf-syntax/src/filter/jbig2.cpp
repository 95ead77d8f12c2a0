#include "pdf_syntax/filter/jbig2.hpp"

#include <algorithm>
#include <atomic>

#include "folivane_support/log.hpp"

namespace pdf_syntax::filter::jbig2 {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter";
std::atomic<Backend> g_backend{nullptr};

// Copies the page bitmap into rows of whole bytes, inverting every pixel (JBIG2
// sets black pixels, the image wants black as 0). Rows follow each other on
// byte boundaries; writes beyond `out` are dropped and rows the bitmap does
// not cover stay 0.
void copy_inverted(const PageBitmap& page, std::vector<std::uint8_t>& out) {
    const std::size_t row_bytes = (std::size_t{page.width} + 7) / 8;
    if (row_bytes == 0) return;
    const std::size_t whole = page.width / 8;  // bytes of eight pixels
    const std::size_t rows = std::min<std::size_t>(page.height, out.size() / row_bytes);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint32_t* words = page.words.data() + y * page.stride_words;
        std::uint8_t* dst = out.data() + y * row_bytes;
        // Four bytes a word while whole bytes last, then the rest one by one.
        std::size_t b = 0;
        for (; b + 4 <= whole; b += 4) {
            const std::uint32_t v = ~words[b / 4];
            dst[b] = static_cast<std::uint8_t>(v >> 24);
            dst[b + 1] = static_cast<std::uint8_t>(v >> 16);
            dst[b + 2] = static_cast<std::uint8_t>(v >> 8);
            dst[b + 3] = static_cast<std::uint8_t>(v);
        }
        for (; b < row_bytes; ++b) {
            const auto byte = static_cast<std::uint8_t>(words[b / 4] >> (24 - 8 * (b % 4)));
            const std::size_t left = std::size_t{page.width} - b * 8;
            const std::uint8_t keep = left >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - left));
            dst[b] = static_cast<std::uint8_t>(~byte & keep);
        }
    }
}

}  // namespace

Globals::Globals(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : owner_(std::move(bytes)) {
    if (owner_) bytes_ = ByteView(*owner_);
}

std::shared_ptr<const PreparedGlobals> Globals::prepared(Make make) const {
    // A form too large to keep is made by each caller on its own, without
    // holding the others up.
    if (too_large_.load(std::memory_order_acquire)) return make(bytes_);
    std::unique_lock lock(mutex_);
    if (prepared_ && made_by_ == make) return prepared_;
    if (too_large_.load(std::memory_order_acquire)) {
        lock.unlock();
        return make(bytes_);
    }
    auto made = make(bytes_);
    if (!made || (made_by_ && made_by_ != make)) return made;
    const std::uint64_t held = made->held_bytes();
    if (held > MAX_KEPT) {
        too_large_.store(true, std::memory_order_release);
        return made;
    }
    prepared_ = made;
    made_by_ = make;
    prepared_held_.store(held, std::memory_order_relaxed);
    return made;
}

Backend set_backend(Backend backend) { return g_backend.exchange(backend); }

Backend backend() { return g_backend.load(); }

Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image,
                                          OutputLimit limit) {
    const Backend backend = g_backend.load();
    if (!backend) return std::unexpected(DecodeStop::invalid());
    const auto img = backend(data, params.jbig2_globals.get());
    if (!img || img->width() == 0 || img->height() == 0) return std::unexpected(DecodeStop::invalid());

    // The page size comes from the data: bound the page before it is rendered.
    const std::uint64_t width = img->width();
    const std::uint64_t height = img->height();
    if (image.max_pixels && width * height > *image.max_pixels) {
        folivane_support::log::warn(TARGET, "JBIG2 page of {} x {} pixels exceeds the pixel limit {}", width, height,
                                    *image.max_pixels);
        return std::unexpected(DecodeStop::invalid());
    }
    const std::uint64_t bytes = (width + 7) / 8 * height;
    if (limit.caller_set() && bytes > *limit.max_bytes)
        return std::unexpected(DecodeStop::over_limit(bytes, *limit.max_bytes));
    if (!limit.caller_set() && bytes > OUTPUT_CEILING) {
        folivane_support::log::warn(TARGET, "JBIG2 page of {} x {} pixels needs {} bytes, over {}", width, height,
                                    bytes, OUTPUT_CEILING);
        return std::unexpected(DecodeStop::invalid());
    }

    const auto page = img->decode_segments();
    if (!page) return std::unexpected(DecodeStop::invalid());
    // A bitmap whose words do not cover its rows is a decoder fault; refuse it
    // rather than read past its end.
    if (std::uint64_t{page->stride_words} * 32 < page->width ||
        std::uint64_t{page->stride_words} * page->height > page->words.size())
        return std::unexpected(DecodeStop::invalid());

    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes), 0);
    copy_inverted(*page, out);
    return out;
}

}  // namespace pdf_syntax::filter::jbig2
