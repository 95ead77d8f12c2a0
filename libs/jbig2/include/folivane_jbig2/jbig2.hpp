// JBIG2 images in the embedded organisation: the segments of a stream (and
// of its optional globals) decoded into one page, whose rows go to a sink of
// the caller's.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/decode/pattern.hpp"
#include "folivane_jbig2/decode/symbol.hpp"
#include "folivane_jbig2/error.hpp"
#include "folivane_jbig2/huffman_table.hpp"
#include "folivane_jbig2/page_info.hpp"
#include "folivane_jbig2/region.hpp"
#include "folivane_jbig2/segment.hpp"

namespace folivane_jbig2 {

// Receives the page: exactly `height` rows of exactly `width` pixels, top
// row first, each closed by `next_line`. A set pixel is black.
template <class S>
concept PixelSink = requires(S& sink, bool black, std::uint32_t count) {
    sink.push_pixel(black);
    sink.push_byte_run(black, count);  // count x 8 pixels of one colour
    sink.next_line();
};

// The state of one decode: what later segments may refer to, the page, and
// the reused context array. Everything it allocates is charged to `budget`.
struct DecoderContext {
    explicit DecoderContext(std::uint64_t budget_bytes = DEFAULT_BUDGET) : budget(budget_bytes), buffer(&budget) {}
    DecoderContext(const DecoderContext&) = delete;
    DecoderContext& operator=(const DecoderContext&) = delete;

    Budget budget;
    std::vector<std::pair<std::uint32_t, bitmap::Bitmap>> intermediate_regions;
    // Both sorted by segment number. Later segments take references into
    // them (symbol bitmaps, tables) for the length of their own decoding,
    // during which nothing is appended.
    std::vector<std::pair<std::uint32_t, decode::symbol::SymbolDictionary>> symbol_dictionaries;
    std::vector<std::pair<std::uint32_t, huffman_table::HuffmanTable>> code_tables;
    std::vector<std::pair<std::uint32_t, decode::pattern::PatternDictionary>> pattern_dictionaries;
    huffman_table::StandardHuffmanTables standard_tables;
    std::optional<page_info::PageInformation> page_information;
    bool page_untouched = true;
    ContextBuffer buffer;
    bitmap::Bitmap page;
    // Off: every immediate region goes through a region bitmap and combine
    // (the result is the same; tests compare the two ways).
    bool direct_drawing = true;
    // Global segments decoded beforehand for several images (SharedGlobals):
    // their dictionaries and tables are looked up after this decode's own.
    const DecoderContext* shared = nullptr;

    const bitmap::Bitmap* intermediate_region(std::uint32_t number) const;
    const decode::symbol::SymbolDictionary* symbol_dictionary(std::uint32_t number) const;
    const huffman_table::HuffmanTable* code_table(std::uint32_t number) const;
    const decode::pattern::PatternDictionary* pattern_dictionary(std::uint32_t number) const;
};

// Decodes the sorted segments into `context.page`.
std::expected<void, DecodeError> decode_segments(std::span<const segment::Segment> segments,
                                                 std::optional<std::uint32_t> stripe_height, DecoderContext& context);

class Image;

// The global segments that several images name, decoded once: their symbol
// and pattern dictionaries and code tables. Each image that uses them is
// charged what decoding them took from its budget, so that it decodes, or
// fails, as it would have with the globals decoded along with it.
class SharedGlobals {
public:
    // Whether `globals` parses and holds nothing but dictionaries, code
    // tables and segments without effect, and its highest segment number
    // (none without segments). Other globals (a page information or region
    // segment, an end of page) are decoded with each image.
    struct Layout {
        bool shareable = false;
        std::optional<std::uint32_t> last_segment_number;
    };
    static Layout layout(std::span<const std::uint8_t> globals);
    // Decodes shareable globals within `budget_bytes`. The result holds no
    // view into `globals`.
    static std::expected<SharedGlobals, DecodeError> decode(std::span<const std::uint8_t> globals,
                                                            std::uint64_t budget_bytes);

    // The most the decoding held at once, and what it still holds.
    std::uint64_t peak() const { return context_->budget.peak(); }
    std::uint64_t held() const { return context_->budget.used(); }

private:
    friend class Image;
    std::unique_ptr<DecoderContext> context_;  // its budget's address is held by every bitmap
    std::uint64_t buffer_bytes_ = 0;           // the context buffer's size at the end
    std::optional<std::uint32_t> last_number_;
};

class Image {
public:
    // Parses the globals (when given) and the stream into one list sorted by
    // segment number and settles the page size. The image refers to both
    // byte sequences, which must outlive it.
    static std::expected<Image, DecodeError> new_embedded(std::span<const std::uint8_t> data,
                                                          std::optional<std::span<const std::uint8_t>> globals);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::vector<segment::Segment>& segments() const { return segments_; }
    std::optional<std::uint32_t> stripe_height() const { return stripe_height_; }

    // Renders the page within `budget_bytes` and pushes its rows into `sink`;
    // on failure the sink receives nothing.
    template <PixelSink Sink>
    std::expected<void, DecodeError> decode(Sink& sink, std::uint64_t budget_bytes = DEFAULT_BUDGET) const;

    // The same with `globals` decoded beforehand; the image was made
    // without globals, and its segment numbers are all above theirs.
    template <PixelSink Sink>
    std::expected<void, DecodeError> decode(Sink& sink, std::uint64_t budget_bytes, const SharedGlobals& globals) const;

    // Renders the page only: the bitmap of `height` rows of `stride` words.
    std::expected<bitmap::Bitmap, DecodeError> decode_page(std::uint64_t budget_bytes = DEFAULT_BUDGET) const;
    std::expected<bitmap::Bitmap, DecodeError> decode_page(std::uint64_t budget_bytes,
                                                           const SharedGlobals& globals) const;

    // Whether every segment of the image is numbered above
    // `last_segment_number` (the globals' highest). Only then can the image
    // use shared globals: its segments and theirs keep the order of one
    // sorted list.
    bool follows(std::optional<std::uint32_t> last_segment_number) const;
    // What is left of `budget_bytes` for the globals once the page bitmap
    // is charged: the budget to decode shared globals with for this image.
    std::uint64_t room_for_globals(std::uint64_t budget_bytes) const;

private:
    std::expected<bitmap::Bitmap, DecodeError> render(std::uint64_t budget_bytes, const SharedGlobals* globals) const;
    template <PixelSink Sink>
    static void push_rows(const bitmap::Bitmap& page, Sink& sink);

    std::vector<segment::Segment> segments_;
    std::optional<std::uint32_t> stripe_height_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

template <PixelSink Sink>
std::expected<void, DecodeError> Image::decode(Sink& sink, std::uint64_t budget_bytes) const {
    auto page = decode_page(budget_bytes);
    if (!page) return std::unexpected(page.error());
    push_rows(*page, sink);
    return {};
}

template <PixelSink Sink>
std::expected<void, DecodeError> Image::decode(Sink& sink, std::uint64_t budget_bytes,
                                               const SharedGlobals& globals) const {
    auto page = decode_page(budget_bytes, globals);
    if (!page) return std::unexpected(page.error());
    push_rows(*page, sink);
    return {};
}

template <PixelSink Sink>
void Image::push_rows(const bitmap::Bitmap& source, Sink& sink) {
    const bitmap::Bitmap* page = &source;
    const std::uint32_t width = page->width();
    const std::uint32_t row_bytes = (width + 7) / 8;
    for (std::uint32_t y = 0; y < page->height(); ++y) {
        const std::uint32_t* words = page->row(y);
        std::uint32_t m = 0;
        int open = -1;  // the byte of the open run (0x00 or 0xFF), -1 none
        std::uint32_t run = 0;
        auto emit = [&] {
            if (open >= 0) sink.push_byte_run(open == 0xFF, run);
            open = -1;
            run = 0;
        };
        for (std::uint32_t b = 0; b < row_bytes; ++b) {
            const auto byte = static_cast<std::uint8_t>(words[b / 4] >> (24 - 8 * (b % 4)));
            const std::uint32_t remaining = width - m;
            if ((byte == 0x00 || byte == 0xFF) && remaining >= 8) {
                if (open == byte) {
                    ++run;
                } else {
                    emit();
                    open = byte;
                    run = 1;
                }
                m += 8;
            } else {
                emit();
                const std::uint32_t n = remaining < 8 ? remaining : 8;
                for (std::uint32_t i = 0; i < n; ++i) sink.push_pixel((byte >> (7 - i)) & 1);
                m += n;
            }
        }
        emit();
        sink.next_line();
    }
}

}  // namespace folivane_jbig2
