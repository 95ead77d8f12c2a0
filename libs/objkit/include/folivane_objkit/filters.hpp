// Building blocks of the stream filters: the PNG row decoder of the
// predictors, and the pixel sinks that turn the fax and JBIG2 decoders'
// pixels into packed rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_objkit/error.hpp"

namespace folivane_objkit::filters {

// The zlib data (FlateDecode content) of `input` at `level` (0-9, higher
// levels count as 9): the one compressor of the writable model and of the
// document operations above it.
std::expected<std::vector<std::uint8_t>, Error> deflate(std::span<const std::uint8_t> input, std::uint32_t level);

namespace png {

// Reverses the PNG filters of rows that each start with their filter-type
// byte; returns the rows without those bytes. Errors: "invalid PNG filter
// type ({})" and "failed to fill whole buffer" for a short row.
std::expected<std::vector<std::uint8_t>, error::IoError> decode_frame_stride(std::span<const std::uint8_t> data,
                                                                             std::size_t bytes_per_pixel,
                                                                             std::size_t row_size);
// Reconstructs `current` in place against `previous` (same length); filter
// types above 4 leave the row as it is.
void decode_row(std::uint8_t filter_type, std::size_t bytes_per_pixel, std::span<const std::uint8_t> previous,
                std::span<std::uint8_t> current);

}  // namespace png

// The pixel sink of the fax decoder: runs of equal pixels and row ends.
class FaxPixelSink {
public:
    virtual ~FaxPixelSink() = default;
    // `color`: 1 or 0, as the filter's output bit.
    virtual void push_pixels(std::uint8_t color, std::uint32_t count) = 0;
    virtual void end_row() = 0;
};

// Packs fax pixels into rows of whole bytes, the first pixel in the highest
// bit; each row starts on a byte boundary. The output stops growing at
// `capacity` bytes (`overflowed` then tells that pixels were dropped), so a
// row count or width taken from the file cannot demand unbounded memory.
class ByteDecoder final : public FaxPixelSink {
public:
    explicit ByteDecoder(std::size_t capacity) : capacity_(capacity) {}
    void push_pixels(std::uint8_t color, std::uint32_t count) override;
    void end_row() override;

    std::vector<std::uint8_t> output;
    bool overflowed() const { return overflowed_; }

private:
    void append(std::uint8_t byte, std::size_t count);
    std::size_t capacity_;
    std::uint8_t current_ = 0;
    std::uint8_t bit_count_ = 0;
    bool overflowed_ = false;
};

// Collects a JBIG2 page into a buffer of its final size with every pixel
// inverted (black 1 becomes the output bit 0), rows padded to whole bytes.
// Stores past the end of the buffer are dropped.
class InvertDecoder {
public:
    // A zero-filled page of height x ceil(width / 8) bytes, or
    // MemoryLimitExceeded when that is more than `limit` bytes: the size
    // comes from the page header before anything is decoded.
    static std::expected<InvertDecoder, Error> create(std::uint32_t width, std::uint32_t height, std::size_t limit);

    void push_pixel(bool black);
    // `bytes` whole bytes of eight equal pixels.
    void push_pixel_bytes(bool black, std::size_t bytes);
    void next_line();

    const std::vector<std::uint8_t>& buffer() const { return buffer_; }
    std::vector<std::uint8_t> take() { return std::move(buffer_); }

private:
    explicit InvertDecoder(std::vector<std::uint8_t> buffer) : buffer_(std::move(buffer)) {}
    void store(std::uint8_t byte);
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
    std::uint8_t current_ = 0;
    std::uint8_t bit_count_ = 0;
};

}  // namespace folivane_objkit::filters
