#include "pdf_render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "image_prefetch.hpp"
#include "pdf_interpret/font/type3.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_render/resample.hpp"
#include "pdf_syntax/filter/dct.hpp"
#include "raster/recording.hpp"
#include "stroke_adjust.hpp"

namespace pdf_render::renderer {

namespace {

constexpr std::string_view TARGET = "pdf_render::renderer";

using folivane_support::num::saturating_cast;
using pdf_interpret::color::Color;
using pdf_interpret::geometry::Point;
using pdf_interpret::geometry::rect_path;
using pdf_interpret::x_object::ImagePlane;

// One 32-bit float step below 1: images drawn at fewer device pixels than
// this per image pixel are resampled first.
constexpr double DOWNSAMPLE_BELOW = 0.9999999701976776;

std::uint8_t quantise(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

double column_x(const Affine& t) { return std::hypot(t.a, t.b); }
double column_y(const Affine& t) { return std::hypot(t.c, t.d); }

raster::SolidPaint solid_paint(const std::array<std::uint8_t, 4>& c) {
    return raster::SolidPaint{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// A solid rectangle fill under a transform that keeps axes axis-aligned, as
// device pixels: its edges moved to the nearest pixel boundary. Rectangles
// laid edge to edge (the bands of a gradient written as thin fills) then
// share their boundary pixels whole instead of each covering part of them,
// which left light seams where two partial coverages met. Rectangles less
// than a pixel across either way keep their exact edges, so thin rules keep
// their weight; none also for transforms that rotate or skew.
std::optional<Rect> snapped_device_rect(const Rect& rect, const Affine& t) {
    const bool straight = (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0);
    if (!straight) return std::nullopt;
    const Point p0 = t.apply({rect.x0, rect.y0});
    const Point p1 = t.apply({rect.x1, rect.y1});
    Rect device{std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y)};
    if (!std::isfinite(device.x0) || !std::isfinite(device.y0) || !std::isfinite(device.x1) ||
        !std::isfinite(device.y1))
        return std::nullopt;
    if (!(device.width() >= 1) || !(device.height() >= 1)) return std::nullopt;
    // Far outside any canvas the rasteriser's own limits apply.
    constexpr double FAR = 1e7;
    if (std::fabs(device.x0) > FAR || std::fabs(device.y0) > FAR || std::fabs(device.x1) > FAR ||
        std::fabs(device.y1) > FAR)
        return std::nullopt;
    return Rect{std::round(device.x0), std::round(device.y0), std::round(device.x1), std::round(device.y1)};
}

std::uint32_t clamp_side(double v) {
    if (!(v >= 1)) return 1;
    return static_cast<std::uint32_t>(std::min(v, static_cast<double>(raster::MAX_SURFACE_SIDE)));
}

// The size an image of width × height pixels is shrunk to under column
// lengths sx and sy.
std::pair<std::uint32_t, std::uint32_t> shrunk_size(std::uint32_t width, std::uint32_t height, double sx, double sy) {
    return std::make_pair(clamp_side(std::ceil(static_cast<float>(width) * static_cast<float>(sx))),
                          clamp_side(std::ceil(static_cast<float>(height) * static_cast<float>(sy))));
}

struct GlyphImageSize {
    bool down;
    std::uint32_t width;
    std::uint32_t height;
};

// Whether `draw_image_planes` shrinks an image under `t`, and to what size.
GlyphImageSize glyph_image_size(std::uint32_t width, std::uint32_t height, const Affine& t) {
    const double sx = column_x(t);
    const double sy = column_y(t);
    const bool down = sx < DOWNSAMPLE_BELOW || sy < DOWNSAMPLE_BELOW;
    if (!down) return GlyphImageSize{false, width, height};
    const auto [tw, th] = shrunk_size(width, height, sx, sy);
    return GlyphImageSize{true, tw, th};
}

// A recorded tile's pixels; none when the rasteriser cannot draw it.
std::shared_ptr<const raster::Pixmap> scan_converted(const raster::RenderContext& tile, std::uint32_t width,
                                                     std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
    if (!tile.rasterise(rgba)) return nullptr;
    return raster::Pixmap::from_rgba(width, height, rgba);
}

// Outline tiles drawn by any thread, for the others. Each thread keeps its
// own store (below) and looks here only on a miss: pages drawn side by side,
// one per thread, each scan-converted every tile of the fonts they share,
// about a sixth of a text page's time on three threads. Only finished tiles
// come here, so no thread reads pixels another is still drawing. A tile's
// pixels follow from its key alone, so the page's pixels are the same
// whichever thread drew it. Bounded as each thread's store is.
class SharedOutlineTiles {
public:
    struct Found {
        std::shared_ptr<const raster::Pixmap> pixmap;
        int x = 0;
        int y = 0;
    };

    std::optional<Found> find(const absl::uint128& key) {
        std::lock_guard lock(mutex_);
        auto it = tiles_.find(key);
        if (it == tiles_.end()) return std::nullopt;
        return it->second;
    }

    void add(const absl::uint128& key, std::shared_ptr<const raster::Pixmap> pixmap, int x, int y) {
        const std::size_t size = std::size_t{pixmap->width()} * pixmap->height() * 4;
        std::lock_guard lock(mutex_);
        while (!order_.empty() && (tiles_.size() >= MAX_GLYPH_IMAGES || bytes_ + size > MAX_GLYPH_IMAGE_BYTES)) {
            auto it = tiles_.find(order_.front());
            order_.pop_front();
            if (it == tiles_.end()) continue;
            const auto& px = *it->second.pixmap;
            bytes_ -= std::min(bytes_, std::size_t{px.width()} * px.height() * 4);
            tiles_.erase(it);
        }
        if (tiles_.emplace(key, Found{std::move(pixmap), x, y}).second) {
            order_.push_back(key);
            bytes_ += size;
        }
    }

    void clear() {
        absl::flat_hash_map<absl::uint128, Found, pdf_interpret::cache::KeyHash> tiles;
        std::deque<absl::uint128> order;
        {
            std::lock_guard lock(mutex_);
            tiles.swap(tiles_);
            order.swap(order_);
            bytes_ = 0;
        }
        // Freed outside the lock: a page being drawn keeps its own
        // references to the pixmaps it took.
    }

private:
    std::mutex mutex_;
    absl::flat_hash_map<absl::uint128, Found, pdf_interpret::cache::KeyHash> tiles_;
    std::deque<absl::uint128> order_;
    std::size_t bytes_ = 0;
};

SharedOutlineTiles& shared_outline_tiles() {
    // Never destroyed: threads may still publish while the process ends.
    static auto* tiles = new SharedOutlineTiles();
    return *tiles;
}

void publish_outline_tile(const absl::uint128& key, std::shared_ptr<const raster::Pixmap> pixmap, int x, int y) {
    shared_outline_tiles().add(key, std::move(pixmap), x, y);
}

// Outline tiles whose pixels are still to be scan-converted. A renderer
// with worker threads hands each new tile, recorded, to idle workers of the
// pool in small batches instead of scan-converting it on the interpreting
// thread (the thousand new tiles of a 600-dpi text page were two thirds of
// its interpretation there). The tile's pixmap is drawn from at once, still
// transparent: `finish` writes the pixels of every tile handed over before
// anything reads them, that is before the page is rasterised. Nothing else
// reads an outline tile's pixels: pattern cells and captured glyph images
// make no outline tiles.
class PendingOutlineTiles {
public:
    PendingOutlineTiles() = default;
    PendingOutlineTiles(const PendingOutlineTiles&) = delete;
    PendingOutlineTiles& operator=(const PendingOutlineTiles&) = delete;
    ~PendingOutlineTiles() {
        try {
            finish();
        } catch (...) {
        }
    }

    void add(raster::RenderContext tile, std::shared_ptr<raster::Pixmap> pixmap, std::uint16_t threads,
             const absl::uint128& key, int x, int y) {
        gathering_.push_back(Tile{std::move(tile), std::move(pixmap), key, x, y});
        threads_ = threads;
        if (gathering_.size() < BATCH) return;
        auto batch = std::make_shared<std::vector<Tile>>(std::move(gathering_));
        gathering_.clear();
        running_.push_back(
            raster::start_parallel(batch->size(), threads - 1u, [batch](std::size_t i) { draw((*batch)[i]); }));
        batches_.push_back(std::move(batch));
    }

    // Every tile handed over drawn: the batches no worker took run here.
    // The first failure (running out of memory) is thrown once all are done.
    void finish() {
        std::exception_ptr error;
        for (const auto& job : running_) {
            try {
                raster::join_parallel(job);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        running_.clear();
        if (!gathering_.empty()) {
            auto tiles = std::make_shared<std::vector<Tile>>(std::move(gathering_));
            gathering_.clear();
            try {
                raster::run_parallel(tiles->size(), threads_, [&tiles](std::size_t i) { draw((*tiles)[i]); });
            } catch (...) {
                if (!error) error = std::current_exception();
            }
            batches_.push_back(std::move(tiles));
        }
        // Drawn now, so other threads may take them; not after a failure,
        // which may have left some transparent.
        if (!error) {
            for (const auto& batch : batches_)
                for (const Tile& tile : *batch) publish_outline_tile(tile.key, tile.pixmap, tile.x, tile.y);
        }
        batches_.clear();
        if (error) std::rethrow_exception(error);
    }

private:
    struct Tile {
        raster::RenderContext context;
        std::shared_ptr<raster::Pixmap> pixmap;
        absl::uint128 key;
        int x = 0;
        int y = 0;
    };
    // Tiles of about this many are a few hundred microseconds of work: the
    // hand-over costs little beside them and the workers start early.
    static constexpr std::size_t BATCH = 16;

    // A tile the rasteriser cannot draw stays transparent.
    static void draw(Tile& tile) {
        const std::uint32_t w = tile.pixmap->width();
        const std::uint32_t h = tile.pixmap->height();
        if (const auto drawn = scan_converted(tile.context, w, h))
            std::copy_n(drawn->data(), std::size_t{w} * h, tile.pixmap->data_mut());
    }

    std::vector<Tile> gathering_;
    std::uint16_t threads_ = 0;
    std::vector<std::shared_ptr<raster::PoolJob>> running_;
    // The tiles handed over since the last finish, to publish once drawn.
    std::vector<std::shared_ptr<std::vector<Tile>>> batches_;
};

// The glyph images and tiles of this thread (see MAX_GLYPH_IMAGES).
struct GlyphImageStore {
    enum class Kind : std::uint8_t { Image, Tile, Outline };
    struct Ref {
        absl::uint128 key;
        Kind kind;
    };
    struct Entry {
        std::shared_ptr<const raster::Pixmap> pixmap;
        raster::Quality quality = raster::Quality::Nearest;
        // Outline tiles: the tile's top left corner from the glyph's whole
        // device pixel.
        int x = 0;
        int y = 0;
    };
    using Map = absl::flat_hash_map<absl::uint128, Entry, pdf_interpret::cache::KeyHash>;
    Map images;
    Map tiles;
    Map outlines;
    std::deque<Ref> order;
    std::size_t bytes = 0;
    PendingOutlineTiles pending;

    Map& map_of(Kind kind) { return kind == Kind::Image ? images : kind == Kind::Tile ? tiles : outlines; }

    // Drops the oldest entries until `more` bytes and one entry fit.
    void make_room(std::size_t more) {
        while (!order.empty() && (images.size() + tiles.size() + outlines.size() >= MAX_GLYPH_IMAGES ||
                                  bytes + more > MAX_GLYPH_IMAGE_BYTES)) {
            const Ref old = order.front();
            order.pop_front();
            auto& map = map_of(old.kind);
            auto it = map.find(old.key);
            if (it == map.end()) continue;
            const auto& px = *it->second.pixmap;
            bytes -= std::min(bytes, std::size_t{px.width()} * px.height() * 4);
            map.erase(it);
        }
    }
    // The entry kept under the key (the one given, unless the key was there).
    const Entry* add(const absl::uint128& key, Kind kind, Entry entry) {
        const std::size_t size = std::size_t{entry.pixmap->width()} * entry.pixmap->height() * 4;
        make_room(size);
        auto& map = map_of(kind);
        auto [it, inserted] = map.emplace(key, std::move(entry));
        if (inserted) {
            order.push_back(Ref{key, kind});
            bytes += size;
        }
        return &it->second;
    }
    void add(const absl::uint128& key, bool tile, Entry entry) {
        add(key, tile ? Kind::Tile : Kind::Image, std::move(entry));
    }
    const Entry* add_outline(const absl::uint128& key, Entry entry) {
        return add(key, Kind::Outline, std::move(entry));
    }
};

GlyphImageStore& glyph_image_store() {
    thread_local GlyphImageStore store;
    return store;
}

// A colour plane of one colour.
std::vector<std::uint8_t> solid_plane(std::uint32_t width, std::uint32_t height, const std::array<std::uint8_t, 4>& c) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = c[0];
        rgb[i + 1] = c[1];
        rgb[i + 2] = c[2];
    }
    return rgb;
}

}  // namespace

void release_thread_glyph_images() {
    GlyphImageStore& store = glyph_image_store();
    // Tiles still being drawn stay with their batch.
    GlyphImageStore::Map().swap(store.images);
    GlyphImageStore::Map().swap(store.tiles);
    GlyphImageStore::Map().swap(store.outlines);
    std::deque<GlyphImageStore::Ref>().swap(store.order);
    store.bytes = 0;
}

void release_shared_glyph_tiles() { shared_outline_tiles().clear(); }

std::array<std::uint8_t, 4> solid_rgba(const Color& color) {
    const auto& cs = color.space;
    // Exactly the space's number of components, missing ones as 0.
    pdf_interpret::color::Components input = color.components;
    input.resize(std::max<std::size_t>(cs.num_components(), 1), 0.0f);
    std::uint8_t rgb[3] = {0, 0, 0};
    if (!cs.convert_f32(std::span<const float>(input.data(), input.size()), rgb, false)) return {0, 0, 0, 255};
    std::uint8_t alpha = quantise(color.alpha);
    const auto& type = cs.type();
    if (const auto* s = type.get_if<pdf_interpret::color::Separation>(); s && s->is_none) alpha = 0;
    if (const auto* d = type.get_if<pdf_interpret::color::DeviceN>(); d && d->all_none) alpha = 0;
    return {rgb[0], rgb[1], rgb[2], alpha};
}

void PageWarnings::warn(Kind kind, std::string_view message) {
    auto& seen = seen_[static_cast<std::size_t>(kind)];
    if (seen) return;
    seen = true;
    folivane_support::log::warn(TARGET, "{}", message);
}

Renderer::Renderer(std::uint16_t width, std::uint16_t height, raster::RasterSettings settings)
    : context_(width, height, settings), warnings_(std::make_shared<PageWarnings>()) {}

Renderer::~Renderer() {
    // A page given up half-way leaves no tile half-made behind for the next.
    if (context_.settings().num_threads > 1) {
        try {
            finish_outline_tiles();
        } catch (...) {
        }
    }
}

void Renderer::finish_outline_tiles() { glyph_image_store().pending.finish(); }

raster::RasterSettings Renderer::nested_settings() const {
    raster::RasterSettings s = context_.settings();
    s.num_threads = 0;
    return s;
}

// --- paints, fills and strokes ---

raster::Stroke Renderer::set_stroke_properties(const StrokeProps& props, double width) const {
    raster::Stroke s;
    s.width = width;
    s.join = props.line_join;
    s.miter_limit = props.miter_limit;
    s.start_cap = props.line_cap;
    s.end_cap = props.line_cap;
    for (float d : props.dash_array) s.dash_array.push_back(d);
    s.dash_offset = props.dash_offset;
    return s;
}

std::optional<BezPath> Renderer::set_paint(const Paint& paint, const BezPath& path, bool stroke) {
    context_.set_paint_transform(Affine::identity());
    if (const Color* color = paint.as_color()) {
        context_.set_paint(solid_paint(solid_rgba(*color)));
        return std::nullopt;
    }
    const auto& pattern = std::get<std::shared_ptr<const pdf_interpret::pattern::Pattern>>(paint.value);
    if (pattern) {
        if (const auto* shading = pattern->as_shading()) return shading_paint(*shading, path, stroke);
        if (const auto* tiling = pattern->as_tiling()) return tiling_paint(*tiling, path, stroke);
    }
    context_.set_paint(raster::SolidPaint{0, 0, 0, 0});
    return std::nullopt;
}

void Renderer::with_blend(const std::function<void()>& action) {
    if (blend_mode == BlendMode::Normal) {
        action();
        return;
    }
    context_.push_layer(blend_mode, 1.0f, nullptr);
    action();
    context_.pop_layer();
}

void Renderer::fill_path(const BezPath& path, const Affine& transform, const Paint& paint, FillRule rule) {
    context_.set_fill_rule(rule);
    context_.set_transform(transform);
    const auto clip = set_paint(paint, path, false);
    if (clip) {
        context_.set_transform(Affine::identity());
        context_.push_clip_path(*clip);
        context_.set_transform(transform);
    }
    with_blend([&] { context_.fill_path(path); });
    if (clip) context_.pop_clip_path();
}

void Renderer::stroke_path(const BezPath& path, const Affine& transform, const Paint& paint, const StrokeProps& props,
                           bool glyph) {
    context_.set_transform(transform);
    const double m = std::max(column_x(transform), column_y(transform));
    const double w = props.line_width;
    const double p = glyph ? 0.25 : 1.0;
    double width;
    bool widened = false;
    if (m > std::numeric_limits<float>::min() && !in_pattern_cell) {
        widened = w == 0 || m * w < p;
        width = widened ? p / m : w;
    } else {
        width = std::fmax(w, 0.01);
    }
    // A stroke widened to one pixel goes onto whole pixels where it runs
    // horizontally or vertically, as screen renderers draw thin rules
    // (stroke adjustment); glyph outlines keep their exact geometry, since
    // the same glyph is drawn at every phase.
    std::optional<BezPath> adjusted;
    if (widened && !glyph && !in_glyph) adjusted = stroke_adjust::adjust_thin_stroke(path, transform, w, width);
    const BezPath& stroked = adjusted ? *adjusted : path;
    context_.set_stroke(set_stroke_properties(props, width));
    const auto clip = set_paint(paint, stroked, true);
    if (clip) {
        context_.set_fill_rule(FillRule::NonZero);
        context_.set_transform(Affine::identity());
        context_.push_clip_path(*clip);
        context_.set_transform(transform);
    }
    with_blend([&] { context_.stroke_path(stroked); });
    if (clip) context_.pop_clip_path();
}

void Renderer::draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                         const pdf_interpret::types::PathDrawMode& mode) {
    if (const auto* rule = std::get_if<FillRule>(&mode)) {
        fill_path(path, transform, paint, *rule);
    } else {
        stroke_path(path, transform, paint, std::get<StrokeProps>(mode), false);
    }
}

void Renderer::draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                         const pdf_interpret::types::PathDrawMode& mode) {
    if (const auto* props = std::get_if<StrokeProps>(&mode)) {
        stroke_path(rect_path(rect), transform, paint, *props, false);
        return;
    }
    const BezPath path = rect_path(rect);
    context_.set_fill_rule(std::get<FillRule>(mode));
    context_.set_transform(transform);
    const auto clip = set_paint(paint, path, false);
    if (clip) {
        context_.set_transform(Affine::identity());
        context_.push_clip_path(*clip);
        context_.set_transform(transform);
    }
    const auto snapped = paint.as_color() && !in_pattern_cell ? snapped_device_rect(rect, transform) : std::nullopt;
    if (snapped) {
        context_.set_transform(Affine::identity());
        with_blend([&] { context_.fill_rect(*snapped); });
        context_.set_transform(transform);
    } else {
        with_blend([&] { context_.fill_rect(rect); });
    }
    if (clip) context_.pop_clip_path();
}

// --- clip paths, transparency groups, soft masks ---

void Renderer::push_clip_path(const BezPath& path, FillRule rule) {
    const Affine saved = context_.transform();
    context_.set_fill_rule(rule);
    context_.set_transform(Affine::identity());
    context_.push_clip_path(path);
    context_.set_transform(saved);
}

void Renderer::pop_clip_path() { context_.pop_clip_path(); }

void Renderer::push_transparency_group(float opacity, const std::optional<SoftMask>& mask, BlendMode mode) {
    context_.push_layer(mode, opacity, mask ? mask_for(*mask) : nullptr);
}

void Renderer::pop_transparency_group() { context_.pop_layer(); }

void Renderer::set_soft_mask(const std::optional<SoftMask>& mask) {
    soft_mask_ = mask ? mask_for(*mask) : nullptr;
    context_.set_mask(soft_mask_);
}

std::optional<std::array<std::uint8_t, 256>> transfer_table(const SoftMask& mask,
                                                            const std::shared_ptr<PageWarnings>& warnings) {
    const auto& function = mask.data().transfer_function;
    if (!function) return std::nullopt;
    std::array<std::uint8_t, 256> table{};
    bool failed = false;
    for (int v = 0; v < 256; ++v) {
        pdf_interpret::function::Values input{static_cast<float>(v) / 255.0f};
        const auto out = function->eval(std::move(input));
        float x = 0;
        if (out && !out->empty()) {
            x = (*out)[0];
        } else {
            failed = true;
        }
        x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
        table[v] = static_cast<std::uint8_t>(std::clamp(x * 255.0f + 0.5f, 0.0f, 255.0f));
    }
    if (failed && warnings) {
        warnings->warn(PageWarnings::Kind::TransferFunction,
                       "soft mask transfer function failed; those mask values are 0");
    }
    return table;
}

absl::uint128 soft_mask_key(const SoftMask& mask, const std::optional<std::array<std::uint8_t, 256>>& table) {
    const auto backdrop = solid_rgba(mask.background_color());
    const auto& box = mask.data().bbox;
    pdf_interpret::util::KeyBuilder k;
    k.u128(mask.cache_key());
    k.u32(static_cast<std::uint32_t>(mask.kind()));
    k.u32(std::uint32_t{backdrop[0]} | (std::uint32_t{backdrop[1]} << 8) | (std::uint32_t{backdrop[2]} << 16) |
          (std::uint32_t{backdrop[3]} << 24));
    if (table) {
        k.bytes(std::string_view(reinterpret_cast<const char*>(table->data()), table->size()));
    } else {
        k.bytes(std::string_view());
    }
    for (double v : {box.x0, box.y0, box.x1, box.y1}) {
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof bits);
        k.raw_u64(bits);
    }
    return k.finish();
}

std::shared_ptr<const raster::Mask> draw_soft_mask(const SoftMask& mask, raster::RasterSettings settings,
                                                   std::uint16_t width, std::uint16_t height,
                                                   const std::shared_ptr<PageWarnings>& warnings) {
    settings.num_threads = 0;
    Renderer sub(width, height, settings);
    if (warnings) sub.set_warnings(warnings);
    const auto backdrop = solid_rgba(mask.background_color());
    if (backdrop == std::array<std::uint8_t, 4>{0, 0, 0, 255}) {
        mask.interpret(sub);
    } else {
        auto& ctx = sub.context();
        ctx.set_transform(Affine::identity());
        ctx.set_paint(solid_paint(backdrop));
        ctx.fill_rect(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
        ctx.push_layer(BlendMode::Normal, 1.0f, nullptr);
        mask.interpret(sub);
        ctx.pop_layer();
    }
    const auto kind = mask.kind() == pdf_interpret::soft_mask::MaskType::Alpha ? raster::MaskKind::Alpha
                                                                               : raster::MaskKind::Luminosity;
    return std::make_shared<raster::Mask>(sub.context().take_recording(), kind, transfer_table(mask, warnings));
}

std::shared_ptr<const raster::Mask> Renderer::mask_for(const SoftMask& mask) {
    const auto key = soft_mask_key(mask, transfer_table(mask, nullptr));
    if (auto it = mask_cache_.find(key); it != mask_cache_.end()) return it->second;
    auto drawn = draw_soft_mask(mask, nested_settings(), context_.width(), context_.height(), warnings_);
    ++masks_drawn_;
    if (mask_cache_.size() >= MAX_MASK_CACHE && !mask_order_.empty()) {
        mask_cache_.erase(mask_order_.front());
        mask_order_.pop_front();
    }
    mask_cache_[key] = drawn;
    mask_order_.push_back(key);
    return drawn;
}

// --- glyphs ---

void Renderer::draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine& transform,
                          const Affine& glyph_transform, const Paint& paint,
                          const pdf_interpret::types::GlyphDrawMode& mode) {
    using Kind = pdf_interpret::types::GlyphDrawMode::Kind;
    if (mode.kind == Kind::Invisible) return;
    if (const auto* type3 = glyph.as_type3()) {
        // The glyph procedure runs on this renderer. A filled glyph marks its
        // images as glyph images (smoothed when scaled down, as bitmap fonts
        // need); the blend mode applies once to the glyph as a whole, not
        // again to each mark inside it.
        const bool was_in_glyph = in_glyph;
        if (mode.kind == Kind::Fill) in_glyph = true;
        with_blend([&] {
            const BlendMode outer = blend_mode;
            blend_mode = BlendMode::Normal;
            pdf_interpret::font::type3::Type3::render_glyph(*type3, transform, glyph_transform, paint, *this);
            blend_mode = outer;
        });
        in_glyph = was_in_glyph;
        return;
    }
    const auto* outline = glyph.as_outline();
    if (!outline) return;
    const auto key = glyph_cache::glyph_key(*outline);
    const BezPath& path = glyph_cache_.get_or_insert_with(key, [&] { return outline->outline(); });
    if (mode.kind == Kind::Fill) {
        const Affine placed = transform * glyph_transform;
        if (const Color* color = paint.as_color()) {
            if (draw_outline_glyph_tile(key, path, placed, solid_rgba(*color))) return;
        }
        fill_path(path, placed, paint, FillRule::NonZero);
    } else {
        const BezPath placed = path.transformed(glyph_transform);
        stroke_path(placed, transform, paint, mode.stroke, true);
    }
}

// --- images ---

void Renderer::draw_image(const pdf_interpret::types::Image& image, const Affine& transform) {
    context_.set_paint_transform(Affine::identity());
    context_.set_aliased(true);
    const auto& xobject = std::visit(
        [](const auto& i) -> const auto& { return i.image; }, image);
    if (!xobject) {
        context_.set_aliased(false);
        return;
    }
    const pdf_interpret::x_object::SizeHint hint = prefetch::size_hint(*xobject, transform);
    std::shared_ptr<const pdf_interpret::x_object::DecodedImageXObject> decoded;
    if (auto taken = image_prefetch_ ? image_prefetch_->take(*xobject, hint) : std::nullopt) {
        decoded = std::move(*taken);
    } else {
        const pdf_syntax::filter::dct::DecodeThreads banded(context_.settings().num_threads);
        decoded = xobject->decoded_shared(hint);
    }
    if (const auto* raster_image = std::get_if<pdf_interpret::types::RasterImage>(&image)) {
        (void)raster_image;
        if (decoded && decoded->rgb) {
            const ImagePlane& rgb = *decoded->rgb;
            context_.set_transform(transform * Affine::scale(rgb.scale_x, rgb.scale_y));
            drawing_image_ = decoded;
            with_blend([&] { draw_image_planes(rgb, decoded->alpha ? &*decoded->alpha : nullptr); });
            drawing_image_.reset();
        }
    } else {
        const auto& stencil = std::get<pdf_interpret::types::StencilImage>(image);
        if (decoded && decoded->alpha) {
            const ImagePlane& plane = *decoded->alpha;
            context_.set_transform(transform * Affine::scale(plane.scale_x, plane.scale_y));
            draw_stencil(plane, stencil.paint);
        }
    }
    context_.set_aliased(false);
}

void Renderer::draw_stencil(const ImagePlane& stencil, const Paint& paint) {
    const std::uint32_t w = stencil.width;
    const std::uint32_t h = stencil.height;
    if (w == 0 || h == 0) return;
    if (const Color* color = paint.as_color()) {
        const auto c = solid_rgba(*color);
        if (c[3] == 0) return;
        std::vector<std::uint8_t> rgb;
        if (!in_glyph) rgb = solid_plane(w, h, c);
        const bool layer = c[3] < 255 || blend_mode != BlendMode::Normal;
        if (layer) context_.push_layer(blend_mode, c[3] / 255.0f, nullptr);
        const FillRule saved = context_.fill_rule();
        context_.set_fill_rule(FillRule::NonZero);
        if (in_glyph) {
            draw_glyph_stencil(stencil, c);
        } else {
            draw_image_planes(ImagePlane{std::move(rgb), 1, 1, w, h, stencil.interpolate}, &stencil);
        }
        context_.set_fill_rule(saved);
        if (layer) context_.pop_layer();
        return;
    }
    // A pattern shows through the stencil's coverage.
    const Affine transform = context_.transform();
    Renderer sub(context_.width(), context_.height(), nested_settings());
    sub.set_warnings(warnings_);
    sub.context().set_transform(transform);
    sub.context().set_aliased(true);
    const ImagePlane white{std::vector<std::uint8_t>(std::size_t{w} * h * 3, 255), 1, 1, w, h, stencil.interpolate};
    sub.draw_image_planes(white, &stencil);
    auto mask =
        std::make_shared<raster::Mask>(sub.context().take_recording(), raster::MaskKind::Luminosity, std::nullopt);
    context_.push_layer(blend_mode, 1.0f, std::move(mask));
    const Rect box{0, 0, static_cast<double>(w), static_cast<double>(h)};
    context_.set_transform(transform);
    context_.set_fill_rule(FillRule::NonZero);
    const auto clip = set_paint(paint, rect_path(box), false);
    if (clip) {
        context_.set_transform(Affine::identity());
        context_.push_clip_path(*clip);
        context_.set_transform(transform);
    }
    context_.fill_rect(box);
    if (clip) context_.pop_clip_path();
    context_.pop_layer();
}

void Renderer::draw_glyph_stencil(const ImagePlane& stencil, const std::array<std::uint8_t, 4>& c) {
    const std::uint32_t w = stencil.width;
    const std::uint32_t h = stencil.height;
    const Affine t = context_.transform();
    // What `draw_image_planes` makes of the stencil depends on the bitmap,
    // the colour and the device size it is shrunk to, not on where it goes.
    const auto [down, tw, th] = glyph_image_size(w, h, t);
    pdf_interpret::util::KeyBuilder k;
    k.bytes(pdf_syntax::Bytes(stencil.data));
    k.u32(w);
    k.u32(h);
    k.u32(stencil.interpolate ? 1 : 0);
    k.u32(std::uint32_t{c[0]} | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[3]} << 24));
    k.u32(down ? 1 : 0);
    k.u32(tw);
    k.u32(th);
    const absl::uint128 key = k.finish();
    auto& store = glyph_image_store();
    GlyphImage image;
    if (auto it = store.images.find(key); it != store.images.end()) {
        image = GlyphImage{it->second.pixmap, it->second.quality};
        ++glyph_images_reused_;
    } else {
        // Made by the image routine with the draw held back.
        capture_pixmap_ = true;
        captured_.reset();
        draw_image_planes(ImagePlane{solid_plane(w, h, c), 1, 1, w, h, stencil.interpolate}, &stencil);
        capture_pixmap_ = false;
        ++glyph_images_made_;
        // No whole pixmap: the image was drawn in pieces already.
        if (!captured_ || !captured_->pixmap) {
            captured_.reset();
            return;
        }
        image = std::move(*captured_);
        captured_.reset();
        store.add(key, false, GlyphImageStore::Entry{image.pixmap, image.quality});
    }
    // The transform steps of `draw_image_planes`, in its order: the pixmap
    // covers image space (0, 0, width, height) under `placed`.
    Affine placed = t;
    if (down) placed = placed * Affine::scale(static_cast<double>(w) / tw, static_cast<double>(h) / th);
    placed = placed * Affine::translate(-2, -2);
    draw_glyph_tile(key, image, placed);
}

void Renderer::draw_glyph_tile(const absl::uint128& image_key, const GlyphImage& image, const Affine& placed) {
    const double pw = image.pixmap->width();
    const double ph = image.pixmap->height();
    auto direct = [&] {
        context_.set_transform(placed);
        draw_pixmap(image.pixmap, image.pixmap->width(), image.pixmap->height(), image.quality);
    };
    // The glyph lands at whole device pixels plus a phase of a quarter pixel
    // along each axis: it is drawn once per phase into a tile of its own
    // and the tile is laid down at whole pixels, a copy instead of a
    // filtered resampling per glyph. The phase moves a glyph by at most an
    // eighth of a pixel.
    constexpr double PHASES = 4;
    constexpr double FAR = 1e7;
    if (!(std::fabs(placed.e) < FAR) || !(std::fabs(placed.f) < FAR)) return direct();
    const double qe = std::floor(placed.e * PHASES + 0.5) / PHASES;
    const double qf = std::floor(placed.f * PHASES + 0.5) / PHASES;
    const double ie = std::floor(qe);
    const double jf = std::floor(qf);
    const Affine local{placed.a, placed.b, placed.c, placed.d, qe - ie, qf - jf};
    const Rect box = rect_path(Rect{0, 0, pw, ph}).transformed(local).bounding_box();
    const double x0 = std::floor(box.x0);
    const double y0 = std::floor(box.y0);
    const double x1 = std::ceil(box.x1);
    const double y1 = std::ceil(box.y1);
    constexpr double MAX_TILE_SIDE = 512;
    if (!(x1 - x0 >= 1 && x1 - x0 <= MAX_TILE_SIDE && y1 - y0 >= 1 && y1 - y0 <= MAX_TILE_SIDE)) return direct();

    pdf_interpret::util::KeyBuilder k;
    k.u128(image_key);
    for (double v : {placed.a, placed.b, placed.c, placed.d, qe - ie, qf - jf}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        k.raw_u64(bits);
    }
    const absl::uint128 key = k.finish();
    auto& store = glyph_image_store();
    std::shared_ptr<const raster::Pixmap> drawn;
    if (auto it = store.tiles.find(key); it != store.tiles.end()) {
        drawn = it->second.pixmap;
    } else {
        const auto tw = static_cast<std::uint16_t>(x1 - x0);
        const auto th = static_cast<std::uint16_t>(y1 - y0);
        raster::RenderContext tile(tw, th, nested_settings());
        tile.set_transform(Affine::translate(-x0, -y0) * local);
        tile.set_aliased(true);
        tile.set_paint(raster::ImagePaint{image.pixmap, 1.0f, raster::Extend::Pad, raster::Extend::Pad, image.quality});
        tile.set_paint_transform(Affine::identity());
        tile.fill_rect(Rect{0, 0, pw, ph});
        drawn = scan_converted(tile, tw, th);
        if (!drawn) return direct();
        store.add(key, true, GlyphImageStore::Entry{drawn, raster::Quality::Nearest});
        ++glyph_tiles_made_;
    }
    context_.set_transform(Affine::translate(ie + x0, jf + y0));
    draw_pixmap(drawn, drawn->width(), drawn->height(), raster::Quality::Nearest);
}

bool Renderer::draw_outline_glyph_tile(const glyph_cache::GlyphKey& glyph, const BezPath& path, const Affine& placed,
                                       const std::array<std::uint8_t, 4>& c) {
    // Scan-converting each glyph's outline anew was a fifth of a text page's
    // time. The glyph lands at whole device pixels plus a phase, an eighth
    // of a pixel across and a quarter up and down: its coverage in its
    // colour is drawn once per outline, linear transform, phase and colour
    // into a tile of its own, and each glyph after that is a copy of the
    // tile. The phase moves a glyph by at most a sixteenth of a pixel across
    // and an eighth up or down; quarter pixels across too moved glyphs of
    // the standard fonts visibly off mutool's at 150 dpi, and eighths up and
    // down bought nothing for their misses.
    constexpr double PHASES_X = 8;
    constexpr double PHASES_Y = 4;
    constexpr double FAR = 1e7;
    if (path.empty() || c[3] == 0 || !(std::fabs(placed.e) < FAR) || !(std::fabs(placed.f) < FAR)) return false;
    // Text turned by other than quarter turns (along a curve, say) meets
    // each transform once, and a pattern cell's copies are moved by
    // fractions of a pixel after recording: both keep their outlines.
    const bool upright = (placed.b == 0 && placed.c == 0) || (placed.a == 0 && placed.d == 0);
    if (!upright || in_pattern_cell) return false;
    const double qe = std::floor(placed.e * PHASES_X + 0.5) / PHASES_X;
    const double qf = std::floor(placed.f * PHASES_Y + 0.5) / PHASES_Y;
    const double ie = std::floor(qe);
    const double jf = std::floor(qf);
    const Affine local{placed.a, placed.b, placed.c, placed.d, qe - ie, qf - jf};
    pdf_interpret::util::KeyBuilder k;
    k.u128(glyph);
    for (double v : {local.a, local.b, local.c, local.d, local.e, local.f}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        k.raw_u64(bits);
    }
    k.u32(std::uint32_t{c[0]} | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[3]} << 24));
    // The tile is scan-converted under these: renders that differ in them
    // take tiles of their own.
    const raster::RasterSettings& settings = context_.settings();
    k.u32(static_cast<std::uint32_t>(settings.level) | (static_cast<std::uint32_t>(settings.pipeline) << 8));
    const absl::uint128 key = k.finish();
    auto& store = glyph_image_store();
    const GlyphImageStore::Entry* entry = nullptr;
    if (auto it = store.outlines.find(key); it != store.outlines.end()) {
        entry = &it->second;
    } else if (auto shared = shared_outline_tiles().find(key)) {
        // A copy of this thread's own: every glyph drawn from a tile counts
        // references to it, and a count the threads shared would be a cache
        // line passed back and forth between them.
        const raster::Pixmap& found = *shared->pixmap;
        auto own = raster::Pixmap::create(found.width(), found.height());
        if (!own) return false;
        std::copy_n(found.data(), std::size_t{found.width()} * found.height(), own->data_mut());
        entry = store.add_outline(
            key, GlyphImageStore::Entry{std::move(own), raster::Quality::Nearest, shared->x, shared->y});
    } else {
        const Rect box = path.transformed(local).bounding_box();
        const double x0 = std::floor(box.x0);
        const double y0 = std::floor(box.y0);
        const double x1 = std::ceil(box.x1);
        const double y1 = std::ceil(box.y1);
        // Large glyphs are rare and would crowd out many small ones.
        constexpr double MAX_TILE_SIDE = 256;
        if (!(x1 - x0 >= 1 && x1 - x0 <= MAX_TILE_SIDE && y1 - y0 >= 1 && y1 - y0 <= MAX_TILE_SIDE)) return false;
        const auto tw = static_cast<std::uint16_t>(x1 - x0);
        const auto th = static_cast<std::uint16_t>(y1 - y0);
        raster::RenderContext tile(tw, th, nested_settings());
        tile.set_transform(Affine::translate(-x0, -y0) * local);
        tile.set_fill_rule(FillRule::NonZero);
        tile.set_paint(solid_paint(c));
        tile.fill_path(path);
        const std::uint16_t threads = context_.settings().num_threads;
        std::shared_ptr<const raster::Pixmap> drawn;
        if (threads > 1) {
            auto later = raster::Pixmap::create(tw, th);
            if (!later) return false;
            drawn = later;
            store.pending.add(std::move(tile), std::move(later), threads, key, static_cast<int>(x0),
                              static_cast<int>(y0));
        } else {
            drawn = scan_converted(tile, tw, th);
            if (!drawn) return false;
            publish_outline_tile(key, drawn, static_cast<int>(x0), static_cast<int>(y0));
        }
        entry = store.add_outline(key, GlyphImageStore::Entry{std::move(drawn), raster::Quality::Nearest,
                                                              static_cast<int>(x0), static_cast<int>(y0)});
        ++outline_tiles_made_;
    }
    const std::shared_ptr<const raster::Pixmap> pixmap = entry->pixmap;
    const Affine at = Affine::translate(ie + entry->x, jf + entry->y);
    with_blend([&] {
        context_.set_transform(at);
        context_.set_aliased(true);
        draw_pixmap(pixmap, pixmap->width(), pixmap->height(), raster::Quality::Nearest);
        context_.set_aliased(false);
    });
    return true;
}

std::shared_ptr<const raster::Pixmap> Renderer::remembered(const ImagePlane& color, const ImagePlane* alpha) const {
    if (!pixmap_memo_.image || pixmap_memo_.image != drawing_image_) return nullptr;
    if (pixmap_memo_.color != &color || pixmap_memo_.alpha != alpha) return nullptr;
    return pixmap_memo_.pixmap;
}

void Renderer::remember(const ImagePlane& color, const ImagePlane* alpha,
                        const std::shared_ptr<const raster::Pixmap>& pixmap) {
    if (!drawing_image_ || !pixmap || !drawing_image_->rgb || &color != &*drawing_image_->rgb) return;
    if (alpha != (drawing_image_->alpha ? &*drawing_image_->alpha : nullptr)) return;
    pixmap_memo_ = PixmapMemo{drawing_image_, &color, alpha, pixmap};
}

void Renderer::draw_image_planes(const ImagePlane& color, const ImagePlane* alpha) {
    std::uint32_t w = color.width;
    std::uint32_t h = color.height;
    if (w == 0 || h == 0) return;
    const std::size_t n = std::size_t{w} * h;
    const Affine t = context_.transform();
    const double sx = column_x(t);
    const double sy = column_y(t);
    const bool down = sx < DOWNSAMPLE_BELOW || sy < DOWNSAMPLE_BELOW;
    raster::Quality quality = color.interpolate ? raster::Quality::Bilinear : raster::Quality::Nearest;
    const std::uint16_t threads = context_.settings().num_threads;

    // The colour data, with any missing pixels as black.
    std::vector<std::uint8_t> rgb;
    const std::vector<std::uint8_t>* rgb_data = &color.data;
    if (color.data.size() < n * 3) {
        rgb = color.data;
        rgb.resize(n * 3, 0);
        rgb_data = &rgb;
    }

    auto target = [&](std::uint32_t width, std::uint32_t height) { return shrunk_size(width, height, sx, sy); };

    // The same planes at their own size again: the pixmap one of the
    // branches below made of them for an earlier draw (each branch makes
    // the same pixmap of the same planes).
    if (!in_glyph && !down) {
        if (auto pixmap = remembered(color, alpha)) {
            draw_pixmap(std::move(pixmap), w, h, quality);
            return;
        }
    }

    if (!alpha && !in_glyph) {
        // A grey image drawn in colour (three equal channels) is shrunk and
        // put into the pixmap as its one channel: the same pixels, a third
        // of the work and no colour copy.
        const auto [tw, th] = down ? target(w, h) : std::make_pair(w, h);
        if (tw <= raster::MAX_SURFACE_SIDE && th <= raster::MAX_SURFACE_SIDE) {
            if (auto grey = resample::grey_plane(*rgb_data, n)) {
                if (down) {
                    *grey = resample::lanczos3(*grey, w, h, 1, tw, th);
                    context_.set_transform(t * Affine::scale(static_cast<double>(w) / tw, static_cast<double>(h) / th));
                }
                auto pixmap = raster::Pixmap::from_grey(tw, th, *grey, threads);
                if (!down) remember(color, alpha, pixmap);
                draw_pixmap(std::move(pixmap), tw, th, quality);
                return;
            }
        }
    }

    if (!alpha && !in_glyph && down) {
        const auto [tw, th] = target(w, h);
        rgb = resample::lanczos3(*rgb_data, w, h, 3, tw, th);
        rgb_data = &rgb;
        context_.set_transform(t * Affine::scale(static_cast<double>(w) / tw, static_cast<double>(h) / th));
        w = tw;
        h = th;
    }

    // An opaque image goes into the rasteriser's pixmap as it is: no RGBA
    // copy, nothing to premultiply.
    if (!alpha && !in_glyph && w <= raster::MAX_SURFACE_SIDE && h <= raster::MAX_SURFACE_SIDE) {
        auto pixmap = raster::Pixmap::from_rgb(w, h, *rgb_data, threads);
        if (!down) remember(color, alpha, pixmap);
        draw_pixmap(std::move(pixmap), w, h, quality);
        return;
    }

    // An image with an alpha plane of its own size, drawn at its size or
    // above: premultiplied straight into the pixmap.
    if (alpha && !in_glyph && !down && alpha->width == w && alpha->height == h &&
        alpha->interpolate == color.interpolate && w <= raster::MAX_SURFACE_SIDE && h <= raster::MAX_SURFACE_SIDE) {
        auto pixmap = raster::Pixmap::from_rgb_and_alpha(w, h, *rgb_data, alpha->data, threads);
        remember(color, alpha, pixmap);
        draw_pixmap(std::move(pixmap), w, h, quality);
        return;
    }

    std::vector<std::uint8_t> rgba;
    const std::size_t pixels = std::size_t{w} * h;
    if (!alpha) {
        rgba.resize(pixels * 4);
        const std::uint8_t* s = rgb_data->data();
        for (std::size_t i = 0; i < pixels; ++i) {
            rgba[4 * i] = s[3 * i];
            rgba[4 * i + 1] = s[3 * i + 1];
            rgba[4 * i + 2] = s[3 * i + 2];
            rgba[4 * i + 3] = 255;
        }
    } else if (alpha->width == w && alpha->height == h && alpha->interpolate == color.interpolate) {
        rgba.assign(pixels * 4, 0);
        const std::size_t m = std::min(pixels, alpha->data.size());
        const std::uint8_t* s = rgb_data->data();
        for (std::size_t i = 0; i < m; ++i) {
            rgba[4 * i] = s[3 * i];
            rgba[4 * i + 1] = s[3 * i + 1];
            rgba[4 * i + 2] = s[3 * i + 2];
            rgba[4 * i + 3] = alpha->data[i];
        }
    } else {
        // An alpha plane of its own size becomes a mask drawn separately.
        const std::uint32_t aw = std::max<std::uint32_t>(alpha->width, 1);
        const std::uint32_t ah = std::max<std::uint32_t>(alpha->height, 1);
        Renderer sub(context_.width(), context_.height(), nested_settings());
        sub.set_warnings(warnings_);
        sub.context().set_aliased(true);
        sub.context().set_transform(t * Affine::scale(static_cast<double>(w) / aw, static_cast<double>(h) / ah));
        const ImagePlane black{std::vector<std::uint8_t>(std::size_t{aw} * ah * 3, 0),
                               1,
                               1,
                               alpha->width,
                               alpha->height,
                               alpha->interpolate};
        sub.draw_image_planes(black, alpha);
        auto mask =
            std::make_shared<raster::Mask>(sub.context().take_recording(), raster::MaskKind::Alpha, std::nullopt);
        context_.push_layer(BlendMode::Normal, 1.0f, std::move(mask));
        context_.set_transform(t);
        draw_image_planes(color, nullptr);
        context_.pop_layer();
        return;
    }

    if ((alpha || in_glyph) && down) {
        const auto [tw, th] = target(w, h);
        rgba = resample::lanczos3(rgba, w, h, 4, tw, th);
        context_.set_transform(t * Affine::scale(static_cast<double>(w) / tw, static_cast<double>(h) / th));
        w = tw;
        h = th;
        if (in_glyph) quality = raster::Quality::Best;
    }

    // Premultiply; opaque pixels, all of them in most images, stay as they are.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 255) continue;
        const float a = rgba[i + 3] / 255.0f;
        for (int c = 0; c < 3; ++c) rgba[i + c] = raster::premultiplied(rgba[i + c], a);
    }

    if (in_glyph) {
        // Two transparent pixels around the image let its edges fade out
        // under interpolation instead of ending in a step.
        const std::uint32_t pw = w + 4;
        const std::uint32_t ph = h + 4;
        std::vector<std::uint8_t> padded(std::size_t{pw} * ph * 4, 0);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::copy_n(rgba.data() + std::size_t{y} * w * 4, std::size_t{w} * 4,
                        padded.data() + (std::size_t{y + 2} * pw + 2) * 4);
        }
        rgba = std::move(padded);
        context_.set_transform(context_.transform() * Affine::translate(-2, -2));
        w = pw;
        h = ph;
    }
    draw_pixels(std::move(rgba), w, h, quality);
}

void Renderer::draw_pixmap(std::shared_ptr<const raster::Pixmap> pixmap, std::uint32_t width, std::uint32_t height,
                           raster::Quality quality) {
    if (capture_pixmap_) {
        // A glyph image being made is kept, not drawn: its tile is.
        captured_ = GlyphImage{std::move(pixmap), quality};
        return;
    }
    context_.set_paint(raster::ImagePaint{std::move(pixmap), 1.0f, raster::Extend::Pad, raster::Extend::Pad, quality});
    context_.set_paint_transform(Affine::identity());
    context_.fill_rect(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
}

void Renderer::draw_pixels(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           raster::Quality quality) {
    const std::uint32_t limit = raster::MAX_SURFACE_SIDE - 2;
    if (width <= raster::MAX_SURFACE_SIDE && height <= raster::MAX_SURFACE_SIDE) {
        draw_pixmap(raster::Pixmap::from_rgba(width, height, rgba), width, height, quality);
        return;
    }
    // Wider than a surface may be: pieces, each with a pixel of its
    // neighbours so sampling across the seams stays continuous.
    for (std::uint32_t y0 = 0; y0 < height; y0 += limit) {
        const std::uint32_t y1 = std::min(height, y0 + limit);
        for (std::uint32_t x0 = 0; x0 < width; x0 += limit) {
            const std::uint32_t x1 = std::min(width, x0 + limit);
            const std::uint32_t sx0 = x0 == 0 ? 0 : x0 - 1;
            const std::uint32_t sy0 = y0 == 0 ? 0 : y0 - 1;
            const std::uint32_t sx1 = std::min(width, x1 + 1);
            const std::uint32_t sy1 = std::min(height, y1 + 1);
            const std::uint32_t pw = sx1 - sx0;
            const std::uint32_t ph = sy1 - sy0;
            std::vector<std::uint8_t> piece(std::size_t{pw} * ph * 4);
            for (std::uint32_t y = 0; y < ph; ++y) {
                std::copy_n(rgba.data() + (std::size_t{sy0 + y} * width + sx0) * 4, std::size_t{pw} * 4,
                            piece.data() + std::size_t{y} * pw * 4);
            }
            context_.set_paint(raster::ImagePaint{raster::Pixmap::from_rgba(pw, ph, piece), 1.0f, raster::Extend::Pad,
                                                  raster::Extend::Pad, quality});
            context_.set_paint_transform(Affine::translate(sx0, sy0));
            context_.fill_rect(Rect{static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1),
                                    static_cast<double>(y1)});
        }
    }
}

}  // namespace pdf_render::renderer
