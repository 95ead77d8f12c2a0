// JBIG2Decode: embedded JBIG2 streams with their optional globals.
//
// The JBIG2 decoder is a library of its own that builds on top of this one; it
// installs itself with `set_backend`. Until one is installed every JBIG2 image
// fails to decode (as an image-filter failure).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::jbig2 {

// The decoded page: rows of 32-bit words, the first pixel of a row in the most
// significant bit of its first word, a set bit meaning black.
struct PageBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride_words = 0;
    std::vector<std::uint32_t> words;
};

// A JBIG2 image built from its segments, not yet decoded.
class Image {
public:
    virtual ~Image() = default;
    // The page size from the page information (never 0).
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Renders every segment into the page bitmap; none on failure.
    virtual std::optional<PageBitmap> decode_segments() = 0;
};

// What a decoder makes of a globals stream once, to serve every image that
// names it: the decoded segments, or why they cannot be decoded.
class PreparedGlobals {
public:
    virtual ~PreparedGlobals() = default;
    // The memory it holds, which the document's cache bounds.
    virtual std::uint64_t held_bytes() const = 0;
};

// The bytes of a JBIG2Globals stream, and what the decoder made of them.
// The read side keeps one per globals object for the document's life
// (`xref::Jbig2GlobalsCache`), so a book whose pages share one dictionary
// has it decoded once, whichever rendering thread asks first.
class Globals {
public:
    // A prepared form that holds more is made for each image instead of
    // kept: the document would hold it until it is closed.
    static constexpr std::uint64_t MAX_KEPT = std::uint64_t{64} << 20;

    explicit Globals(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    // Views bytes the caller keeps alive for as long as this lives.
    explicit Globals(ByteView bytes) : bytes_(bytes) {}
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;

    ByteView bytes() const { return bytes_; }

    using Make = std::shared_ptr<const PreparedGlobals> (*)(ByteView bytes);
    // What `make` gives for the bytes, made on the first call and kept.
    // Threads that ask while it is being made wait for that one result.
    // nullptr (make could not prepare them) is not kept; neither is a form
    // from another `make` than the kept one's.
    std::shared_ptr<const PreparedGlobals> prepared(Make make) const;

    // The bytes viewed and the kept prepared form's memory. Read without
    // waiting for a making in progress.
    std::uint64_t held_bytes() const { return bytes_.size() + prepared_held_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> owner_;
    ByteView bytes_;
    mutable std::mutex mutex_;  // held while the first form is made
    mutable std::shared_ptr<const PreparedGlobals> prepared_;
    mutable Make made_by_ = nullptr;
    mutable std::atomic<bool> too_large_{false};
    mutable std::atomic<std::uint64_t> prepared_held_{0};
};

// Builds the image from embedded data (no file header) and the optional
// global segments; nullptr when the data cannot be read or the page is empty.
using Backend = std::unique_ptr<Image> (*)(ByteView embedded, const Globals* globals);

// Installs the JBIG2 decoder (nullptr removes it) and returns the previous one.
Backend set_backend(Backend backend);
// The installed JBIG2 decoder, or nullptr. The writable object model decodes
// its JBIG2 streams through the same hook.
Backend backend();

// Decodes the image to rows of (width + 7) / 8 bytes, a 0 bit for black, with
// the JBIG2Globals bytes of `params` when there are any. No image information:
// the caller takes the size from the image dictionary.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image = {},
                                          OutputLimit limit = {});

}  // namespace pdf_syntax::filter::jbig2
