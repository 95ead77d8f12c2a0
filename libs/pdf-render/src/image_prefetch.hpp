// Decoding a page's large images ahead, on the render threads, while the
// page is interpreted on the calling thread.
//
// Interpretation is serial, and on a page of photographs most of it is the
// images' decoding (JPEG and the alpha planes): the other threads would wait
// for it before the first tile starts. A quick run of the page through a
// device that only notes the images it is asked to draw, and the size each is
// drawn at, tells which decodes the renderer will ask for; those are run by
// the pool's workers, and the renderer takes each result when it reaches the
// image instead of decoding it itself. What it takes is what the same decode
// would have given it, with the same warnings, so the pixels are the same.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/x_object/image.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_render::raster {
struct PoolJob;
}

namespace pdf_render::prefetch {

// Images of fewer pixels are decoded where they are drawn.
inline constexpr std::uint64_t PREFETCH_MIN_PIXELS = std::uint64_t{1} << 18;
// Decodes are handed out for at most this many images of a page...
inline constexpr std::size_t MAX_PREFETCHED_IMAGES = 64;
// ...holding at most this many decoded pixels at once (some 256 MB of
// planes, as much as the picture of a large page at 600 dpi).
inline constexpr std::uint64_t MAX_PREFETCHED_PIXELS = std::uint64_t{1} << 26;

// The size hint a renderer decodes an image at when drawing it under
// `transform` (its pixel grid's device size, rounded up).
pdf_interpret::x_object::SizeHint size_hint(const pdf_interpret::x_object::ImageXObject& image,
                                            const pdf_interpret::geometry::Affine& transform);

class ImagePrefetch {
public:
    // None when the page is not worth it: fewer than two threads, or fewer
    // than two large images among its XObjects (and those of its forms).
    // Otherwise the page has been run through the noting device and the
    // decodes are under way on up to `threads - 1` workers.
    static std::unique_ptr<ImagePrefetch> start(const pdf_syntax::page::Page& page,
                                                const pdf_interpret::geometry::Affine& initial_transform,
                                                const pdf_interpret::geometry::Rect& bbox,
                                                const pdf_interpret::interpret::InterpreterSettings& settings,
                                                std::uint16_t threads);

    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;
    // Stops the decodes no worker has begun and waits for those under way.
    ~ImagePrefetch();

    // The decode of `image` at `hint` when it was prefetched and not taken
    // yet: waited for if under way, run here if no worker has begun it. Its
    // warnings reach `image`'s sink now. None (the outer optional) when the
    // caller is to decode the image itself.
    std::optional<std::shared_ptr<const pdf_interpret::x_object::DecodedImageXObject>> take(
        const pdf_interpret::x_object::ImageXObject& image, pdf_interpret::x_object::SizeHint hint);

    // Decodes handed out.
    std::size_t size() const { return entries_.size(); }
    // Images taken from here so far.
    std::size_t taken() const { return taken_; }

    struct Entry {
        enum State : int { Pending = 0, Running = 1, Done = 2 };
        Entry(pdf_interpret::x_object::ImageXObject i, pdf_interpret::x_object::SizeHint h)
            : image(std::move(i)), hint(h) {}
        pdf_interpret::x_object::ImageXObject image;
        pdf_interpret::x_object::SizeHint hint;
        pdf_interpret::cache::Key key{};
        std::atomic<int> state{Pending};
        std::mutex mutex;
        std::condition_variable done;
        std::shared_ptr<const pdf_interpret::x_object::DecodedImageXObject> result;
        std::vector<pdf_interpret::interpret::InterpreterWarning> warnings;
        // The decode threw (memory, mostly): the renderer decodes again
        // itself, and meets the same failure where it would have.
        bool failed = false;
        bool taken = false;
    };

private:
    ImagePrefetch() = default;
    void run(Entry& entry);

    std::vector<std::unique_ptr<Entry>> entries_;
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<raster::PoolJob> job_;
    std::size_t taken_ = 0;
    std::uint16_t threads_ = 0;
};

}  // namespace pdf_render::prefetch
