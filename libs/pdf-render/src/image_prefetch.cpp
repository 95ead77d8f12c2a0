#include "image_prefetch.hpp"

#include <algorithm>
#include <cmath>

#include "folivane_support/num.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/filter/dct.hpp"
#include "raster/recording.hpp"

namespace pdf_render::prefetch {

namespace {

using pdf_interpret::geometry::Affine;
using pdf_interpret::x_object::DecodedImageXObject;
using pdf_interpret::x_object::ImageXObject;
using pdf_interpret::x_object::SizeHint;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// XObjects looked at, at most, to tell whether a page has large images.
constexpr std::size_t MAX_XOBJECTS_LOOKED_AT = 256;
// Forms within forms looked into.
constexpr int MAX_FORM_DEPTH = 3;

// Counts the large images among `x_objects` and those of their forms, up
// to two.
std::size_t large_images(const Dict& x_objects, int depth, std::size_t& looked_at) {
    std::size_t found = 0;
    auto entries = x_objects.entries();
    while (auto entry = entries.next()) {
        if (found >= 2 || ++looked_at > MAX_XOBJECTS_LOOKED_AT) break;
        const auto stream = x_objects.get<Stream>(entry->first);
        if (!stream) continue;
        const Dict& dict = stream->dict();
        const auto subtype = dict.get<Name>("Subtype");
        if (!subtype) continue;
        if (subtype->as_str() == "Image") {
            const auto width = dict.get<std::uint32_t>("Width");
            const auto height = dict.get<std::uint32_t>("Height");
            if (width && height && std::uint64_t{*width} * *height >= PREFETCH_MIN_PIXELS) ++found;
        } else if (subtype->as_str() == "Form" && depth < MAX_FORM_DEPTH) {
            const auto resources = dict.get<Dict>("Resources");
            const auto inner = resources ? resources->get<Dict>("XObject") : std::nullopt;
            if (inner) found += large_images(*inner, depth + 1, looked_at);
        }
    }
    return found;
}

// Notes the images the page asks a device to draw and the size each is
// drawn at; draws nothing.
class NotingDevice final : public pdf_interpret::device::Device {
public:
    struct Noted {
        ImageXObject image;
        SizeHint hint;
    };
    std::vector<Noted> noted;
    std::uint64_t pixels = 0;

    void draw_path(const pdf_interpret::geometry::BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_rect(const pdf_interpret::geometry::Rect&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_glyph(const pdf_interpret::font::Glyph&, const Affine&, const Affine&, const pdf_interpret::types::Paint&,
                    const pdf_interpret::types::GlyphDrawMode&) override {}
    void draw_image(const pdf_interpret::types::Image& image, const Affine& transform) override {
        const auto& xobject = std::visit(
            [](const auto& i) -> const auto& { return i.image; }, image);
        // Colours under a transfer function are not part of the key the
        // renderer would look the result up by.
        if (!xobject || xobject->transfer_function) return;
        const std::uint64_t n = std::uint64_t{xobject->width} * xobject->height;
        if (n < PREFETCH_MIN_PIXELS || noted.size() >= MAX_PREFETCHED_IMAGES) return;
        if (pixels + n > MAX_PREFETCHED_PIXELS) return;
        pixels += n;
        noted.push_back({*xobject, size_hint(*xobject, transform)});
    }
};

}  // namespace

SizeHint size_hint(const ImageXObject& image, const Affine& transform) {
    auto side = [](double v) {
        const double c = std::ceil(v);
        if (!(c > 0)) return std::uint32_t{0};
        return folivane_support::num::saturating_cast<std::uint32_t>(c);
    };
    return std::make_pair(side(image.width * std::hypot(transform.a, transform.b)),
                          side(image.height * std::hypot(transform.c, transform.d)));
}

std::unique_ptr<ImagePrefetch> ImagePrefetch::start(const pdf_syntax::page::Page& page, const Affine& initial_transform,
                                                    const pdf_interpret::geometry::Rect& bbox,
                                                    const pdf_interpret::interpret::InterpreterSettings& settings,
                                                    std::uint16_t threads) {
    if (threads < 2) return nullptr;
    std::size_t looked_at = 0;
    if (large_images(page.resources().x_objects, 0, looked_at) < 2) return nullptr;

    // The run that notes the images reports nothing: the page's own run
    // reports what it meets.
    pdf_interpret::interpret::InterpreterSettings quiet = settings;
    quiet.warning_sink = {};
    pdf_interpret::context::Context context(initial_transform, bbox, page.context().xref(), quiet);
    NotingDevice device;
    pdf_interpret::interpret::interpret_page(page, context, device);
    if (device.noted.size() < 2) return nullptr;

    std::unique_ptr<ImagePrefetch> prefetch(new ImagePrefetch());
    prefetch->threads_ = threads;
    for (auto& noted : device.noted) {
        const auto key = noted.image.cache_key(noted.hint);
        const bool seen = std::any_of(prefetch->entries_.begin(), prefetch->entries_.end(),
                                      [&](const auto& e) { return e->key == key; });
        if (seen) continue;
        std::unique_ptr<Entry> entry(new Entry(std::move(noted.image), noted.hint));
        entry->key = key;
        Entry* const raw = entry.get();
        // The decode's warnings are kept for the renderer to pass on when it
        // takes the result.
        raw->image.warning_sink = pdf_interpret::interpret::WarningSink(
            [raw](const pdf_interpret::interpret::InterpreterWarning& w) { raw->warnings.push_back(w); });
        prefetch->entries_.push_back(std::move(entry));
    }
    ImagePrefetch* const self = prefetch.get();
    prefetch->job_ =
        raster::start_parallel(prefetch->entries_.size(), std::min<std::size_t>(threads - 1, prefetch->entries_.size()),
                               [self](std::size_t i) { self->run(*self->entries_[i]); });
    return prefetch;
}

void ImagePrefetch::run(Entry& entry) {
    if (cancelled_.load(std::memory_order_relaxed)) return;
    int pending = Entry::Pending;
    if (!entry.state.compare_exchange_strong(pending, Entry::Running)) return;
    std::shared_ptr<const DecodedImageXObject> result;
    bool failed = false;
    try {
        // The image drawn first is often waited for at once: a large JPEG
        // cut by restart markers is decoded in bands.
        const pdf_syntax::filter::dct::DecodeThreads banded(threads_);
        result = entry.image.decoded_shared(entry.hint);
    } catch (...) {
        failed = true;
        result.reset();
    }
    std::lock_guard lock(entry.mutex);
    entry.result = std::move(result);
    entry.failed = failed;
    entry.state.store(Entry::Done);
    entry.done.notify_all();
}

std::optional<std::shared_ptr<const DecodedImageXObject>> ImagePrefetch::take(const ImageXObject& image,
                                                                              SizeHint hint) {
    if (image.transfer_function) return std::nullopt;
    // The key hashes the image's data: made only for an image that may be
    // one of those decoded ahead, not again for every other image drawn.
    const auto may_be = [&](const auto& e) {
        return !e->taken && e->hint == hint && e->image.width == image.width && e->image.height == image.height;
    };
    if (std::none_of(entries_.begin(), entries_.end(), may_be)) return std::nullopt;
    const auto key = image.cache_key(hint);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return may_be(e) && e->key == key; });
    if (it == entries_.end()) return std::nullopt;
    Entry& entry = **it;
    run(entry);
    {
        std::unique_lock lock(entry.mutex);
        entry.done.wait(lock, [&] { return entry.state.load() == Entry::Done; });
    }
    entry.taken = true;
    if (entry.failed) return std::nullopt;
    ++taken_;
    for (const auto& warning : entry.warnings) image.warning_sink(warning);
    entry.warnings.clear();
    return std::move(entry.result);
}

ImagePrefetch::~ImagePrefetch() {
    cancelled_.store(true, std::memory_order_relaxed);
    raster::join_parallel(job_);
}

}  // namespace pdf_render::prefetch
