// Recording: the drawing calls of a RenderContext become display-list
// commands with device-space geometry, checked inputs and the box of pixels
// each can change.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "folivane_support/num.hpp"
#include "raster/recording.hpp"
#include "raster/sampler.hpp"

namespace pdf_render::raster {

namespace {

// Most dashes one stroke may produce; beyond this the stroke is drawn solid
// (the dashes would be far below a pixel anyway, and cairo would build each).
constexpr double MAX_DASHES = 100000;
// Half the stroke width in device pixels is kept below this: wider strokes
// cover any canvas and would overflow cairo's fixed-point numbers.
constexpr double MAX_HALF_WIDTH = 1048576;
// Images magnified more than this are sampled by ImageSampler.
constexpr double MAX_PIXMAN_MAGNIFICATION = 8;
// Image paints whose device-to-image matrix has entries beyond this are
// sampled by ImageSampler (pixman's 16.16 matrices end at 32768).
constexpr double MAX_PIXMAN_ENTRY = 4096;

float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

Affine snap16(const Affine& m) {
    return Affine{raster::snap16(m.a), raster::snap16(m.b), raster::snap16(m.c),
                  raster::snap16(m.d), raster::snap16(m.e), raster::snap16(m.f)};
}

bool finite(const Affine& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
}

}  // namespace

struct RenderContext::Impl {
    struct LayerFrame {
        std::uint32_t command = 0;
        IBox content;
        bool has_blend = false;
    };

    std::shared_ptr<Recording> rec;
    // The box of the canvas, then of each open clip path.
    std::vector<IBox> clip_boxes;
    std::vector<LayerFrame> layers;
    absl::flat_hash_map<const Mask*, std::uint32_t> mask_index;

    explicit Impl(int width, int height) { reset(width, height); }
    ~Impl() { recycle(std::move(rec)); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The arrays of the last page recorded, emptied, so that the next page
    // records into memory that is already there instead of growing every
    // array afresh (copies and page faults). One for the process, whatever
    // the number of threads that render: renders at the same time take
    // turns with it, and the memory kept stays bounded.
    struct Spare {
        std::mutex mutex;
        std::shared_ptr<Recording> kept;
    };
    static Spare& spare() {
        // Never destroyed: a render may end while the process exits.
        static Spare* s = new Spare();
        return *s;
    }
    static constexpr std::size_t MAX_SPARE_BYTES = std::size_t{8} << 20;

    static std::size_t capacity_bytes(const Recording& r) {
        return r.ops.capacity() * sizeof(PathOp) + r.points.capacity() * sizeof(Point) +
               r.paths.capacity() * sizeof(DevicePath) + r.strokes.capacity() * sizeof(StrokeRecord) +
               r.dashes.capacity() * sizeof(double) + r.paints.capacity() * sizeof(PaintRecord) +
               r.masks.capacity() * sizeof(std::shared_ptr<const Mask>) + r.commands.capacity() * sizeof(Command);
    }

    static void recycle(std::shared_ptr<Recording> done) {
        if (!done || done.use_count() != 1) return;
        const std::size_t bytes = capacity_bytes(*done);
        if (bytes > MAX_SPARE_BYTES) return;
        done->ops.clear();
        done->points.clear();
        done->paths.clear();
        done->strokes.clear();
        done->dashes.clear();
        done->paints.clear();
        done->masks.clear();
        done->commands.clear();
        Spare& s = spare();
        std::lock_guard lock(s.mutex);
        if (!s.kept || capacity_bytes(*s.kept) < bytes) s.kept = std::move(done);
    }

    void reset(int width, int height) {
        {
            Spare& s = spare();
            std::lock_guard lock(s.mutex);
            rec = std::move(s.kept);
        }
        if (!rec) rec = std::make_shared<Recording>();
        rec->width = width;
        rec->height = height;
        clip_boxes.assign(1, IBox{0, 0, width, height});
        layers.clear();
        mask_index.clear();
    }

    std::uint32_t mask_of(const std::shared_ptr<const Mask>& mask) {
        if (!mask) return NONE;
        auto [it, inserted] = mask_index.try_emplace(mask.get(), static_cast<std::uint32_t>(rec->masks.size()));
        if (inserted) rec->masks.push_back(mask);
        return it->second;
    }

    // Adds a draw whose path and paint are already in the recording; false
    // (and nothing kept) when it can change no pixel.
    bool add_draw(Command cmd, const IBox& box) {
        cmd.box = box.intersect(clip_boxes.back());
        if (cmd.box.empty()) return false;
        if (!layers.empty()) layers.back().content = layers.back().content.unite(cmd.box);
        rec->commands.push_back(cmd);
        return true;
    }

    std::uint32_t add_path(const DevicePath& path) {
        rec->paths.push_back(path);
        return static_cast<std::uint32_t>(rec->paths.size() - 1);
    }

    // Drops what a refused draw appended after these sizes.
    void roll_back(std::size_t ops, std::size_t points, std::size_t paths, std::size_t paints, std::size_t strokes,
                   std::size_t dashes) {
        rec->ops.resize(ops);
        rec->points.resize(points);
        rec->paths.resize(paths);
        rec->paints.resize(paints);
        rec->strokes.resize(strokes);
        rec->dashes.resize(dashes);
    }

    void push_clip(std::uint32_t path, FillRule rule, const IBox& box) {
        Command cmd;
        cmd.op = Op::PushClip;
        cmd.rule = rule;
        cmd.path = path;
        cmd.box = box.intersect(clip_boxes.back());
        rec->commands.push_back(cmd);
        clip_boxes.push_back(cmd.box);
    }

    void pop_clip() {
        Command cmd;
        cmd.op = Op::PopClip;
        rec->commands.push_back(cmd);
        if (clip_boxes.size() > 1) clip_boxes.pop_back();
    }

    void push_layer(BlendMode mode, float opacity, std::uint32_t mask) {
        Command cmd;
        cmd.op = Op::PushLayer;
        cmd.blend = mode;
        cmd.opacity = opacity;
        cmd.mask = mask;
        if (mode != BlendMode::Normal && !layers.empty()) layers.back().has_blend = true;
        layers.push_back(LayerFrame{static_cast<std::uint32_t>(rec->commands.size()), IBox{}, false});
        rec->commands.push_back(cmd);
    }

    void pop_layer() {
        const LayerFrame frame = layers.back();
        layers.pop_back();
        Command& push = rec->commands[frame.command];
        const bool passthrough =
            push.blend == BlendMode::Normal && push.opacity >= 1.0f && push.mask == NONE && !frame.has_blend;
        push.partner = static_cast<std::uint32_t>(rec->commands.size());
        push.box = frame.content;
        push.passthrough = passthrough;
        Command cmd;
        cmd.op = Op::PopLayer;
        cmd.passthrough = passthrough;
        cmd.box = frame.content;
        rec->commands.push_back(cmd);
        if (!layers.empty()) {
            layers.back().content = layers.back().content.unite(frame.content);
            // Blending inside a layer drawn directly blends with what lies
            // below its parent.
            if (passthrough && frame.has_blend) layers.back().has_blend = true;
        }
    }
};

// --- Pixmap and Mask ---

namespace {

// Images of at least this many pixels are converted by the pool's threads
// (during interpretation they are idle until the page is recorded); for a
// smaller one handing out the work costs more than it saves.
constexpr std::size_t PARALLEL_IMAGE_PIXELS = std::size_t{1} << 18;
// About this many pixels make one item of that work.
constexpr std::size_t IMAGE_BAND_PIXELS = std::size_t{1} << 16;

// Calls `rows(i0, i1)` on runs of whole rows' pixel indices that together
// cover the image, on up to `threads` threads.
template <class Rows>
void by_row_bands(std::uint32_t width, std::uint32_t height, std::uint16_t threads, const Rows& rows) {
    const std::size_t n = std::size_t{width} * height;
    if (threads <= 1 || n < PARALLEL_IMAGE_PIXELS) {
        rows(0, n);
        return;
    }
    const std::size_t band = std::max<std::size_t>(1, IMAGE_BAND_PIXELS / std::max<std::uint32_t>(width, 1));
    const std::size_t bands = (std::size_t{height} + band - 1) / band;
    run_parallel(bands, threads, [&](std::size_t b) {
        const std::size_t y0 = b * band;
        rows(y0 * width, std::min<std::size_t>(height, y0 + band) * width);
    });
}

// A pixmap of bytes with `channels` bytes a pixel, each pixel's word from
// `word`; none when the size is 0, above the surface limit, or the bytes
// are too few.
template <class Word>
std::shared_ptr<const Pixmap> from_bytes(std::shared_ptr<Pixmap> out, std::span<const std::uint8_t> bytes,
                                         std::size_t channels, std::uint16_t threads, Word word) {
    if (!out) return nullptr;
    const std::uint32_t width = out->width();
    const std::uint32_t height = out->height();
    const std::size_t n = std::size_t{width} * height;
    if (bytes.size() < n * channels) return nullptr;
    std::uint32_t* d = out->data_mut();
    const std::uint8_t* s = bytes.data();
    by_row_bands(width, height, threads, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) d[i] = word(s + i * channels);
    });
    return out;
}

// premultiplied(c, a / 255.0f) for every alpha a and channel c, the same
// bytes looked up instead of computed (a third of the conversion of an
// image with a soft mask, on the interpreting thread where the image is
// small).
const std::array<std::array<std::uint8_t, 256>, 256>& premultiplied_table() {
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> t{};
        for (int a = 0; a < 256; ++a) {
            const float f = static_cast<float>(a) / 255.0f;
            for (int c = 0; c < 256; ++c) t[a][c] = premultiplied(static_cast<std::uint8_t>(c), f);
        }
        return t;
    }();
    return table;
}

std::uint32_t opaque_word(const std::uint8_t* s) {
    return 0xFF000000u | (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
}

}  // namespace

std::shared_ptr<const Pixmap> Pixmap::from_rgba(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba, std::uint16_t threads) {
    return from_bytes(Pixmap::unset_for(width, height, rgba.size(), 4), rgba, 4, threads, [](const std::uint8_t* s) {
        return (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
    });
}

std::shared_ptr<const Pixmap> Pixmap::from_rgb(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgb, std::uint16_t threads) {
    return from_bytes(Pixmap::unset_for(width, height, rgb.size(), 3), rgb, 3, threads, opaque_word);
}

std::shared_ptr<const Pixmap> Pixmap::from_grey(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> grey, std::uint16_t threads) {
    return from_bytes(Pixmap::unset_for(width, height, grey.size(), 1), grey, 1, threads,
                      [](const std::uint8_t* s) { return 0xFF000000u | (std::uint32_t{*s} * 0x010101u); });
}

std::shared_ptr<const Pixmap> Pixmap::from_rgb_and_alpha(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> rgb,
                                                         std::span<const std::uint8_t> alpha, std::uint16_t threads) {
    auto out = Pixmap::unset_for(width, height, rgb.size(), 3);
    if (!out) return nullptr;
    const std::size_t n = std::size_t{width} * height;
    const std::size_t with_alpha = std::min(n, alpha.size());
    std::uint32_t* d = out->data_mut();
    const auto& times = premultiplied_table();
    by_row_bands(width, height, threads, [&](std::size_t i0, std::size_t i1) {
        if (i1 > with_alpha) std::fill(d + std::max(i0, with_alpha), d + i1, 0u);
        for (std::size_t i = i0, end = std::min(i1, with_alpha); i < end; ++i) {
            const std::uint8_t* s = rgb.data() + 3 * i;
            const std::uint8_t a = alpha[i];
            if (a == 255) {
                d[i] = opaque_word(s);
                continue;
            }
            const std::uint8_t* row = times[a].data();
            d[i] = (std::uint32_t{a} << 24) | (std::uint32_t{row[s[0]]} << 16) | (std::uint32_t{row[s[1]]} << 8) |
                   row[s[2]];
        }
    });
    return out;
}

std::shared_ptr<Pixmap> Pixmap::unset_for(std::uint32_t width, std::uint32_t height, std::size_t bytes,
                                          std::size_t channels) {
    if (width == 0 || height == 0 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE) return nullptr;
    if (bytes < std::size_t{width} * height * channels) return nullptr;
    return std::shared_ptr<Pixmap>(new Pixmap(width, height, Unset{}));
}

std::shared_ptr<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE) return nullptr;
    return std::shared_ptr<Pixmap>(new Pixmap(width, height));
}

std::array<std::uint8_t, 4> Pixmap::rgba_at(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t w = data_[std::size_t{y} * width_ + x];
    return {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w),
            static_cast<std::uint8_t>(w >> 24)};
}

Mask::Mask(std::shared_ptr<const Recording> content, MaskKind kind, std::optional<std::array<std::uint8_t, 256>> table)
    : content_(std::move(content)), kind_(kind), table_(table) {}

VectorLevel detect_vector_level() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2")) {
        return VectorLevel::Avx2;
    }
    if (__builtin_cpu_supports("sse4.2")) return VectorLevel::Sse42;
#endif
    return VectorLevel::Portable;
}

// --- RenderContext ---

RenderContext::RenderContext(std::uint16_t width, std::uint16_t height, RasterSettings settings)
    : impl_(std::make_unique<Impl>(std::max<int>(width, 1), std::max<int>(height, 1))),
      width_(std::max<std::uint16_t>(width, 1)),
      height_(std::max<std::uint16_t>(height, 1)),
      settings_(settings) {}

RenderContext::~RenderContext() = default;
RenderContext::RenderContext(RenderContext&&) noexcept = default;
RenderContext& RenderContext::operator=(RenderContext&&) noexcept = default;

std::size_t RenderContext::command_count() const { return impl_->rec->commands.size(); }
const Recording& RenderContext::recording() const { return *impl_->rec; }

std::shared_ptr<const Recording> RenderContext::take_recording() {
    std::shared_ptr<const Recording> out = impl_->rec;
    impl_->reset(width_, height_);
    open_clips_ = 0;
    open_layers_ = 0;
    return out;
}

namespace {

// The paint as recorded for a draw under `user_to_device`; false when it
// paints nothing.
bool make_paint(const Paint& paint, const Affine& user_to_device, const Affine& paint_transform, PaintRecord& out) {
    if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
        const SolidPaint s{unit(solid->r), unit(solid->g), unit(solid->b), unit(solid->a)};
        if (s.a <= 0) return false;
        out.paint = s;
        return true;
    }
    if (const auto* gen = std::get_if<GeneratedPaint>(&paint)) {
        if (!gen->source) return false;
        out.paint = *gen;
        return true;
    }
    const auto& image = std::get<ImagePaint>(paint);
    if (!image.pixmap || !(image.opacity > 0)) return false;
    const Affine image_to_device = user_to_device * paint_transform;
    if (!finite(image_to_device)) return false;
    const auto inverse = image_to_device.inverse();
    if (!inverse || !finite(*inverse)) return false;
    const double sx = std::hypot(image_to_device.a, image_to_device.b);
    const double sy = std::hypot(image_to_device.c, image_to_device.d);
    const double entry =
        std::max({std::fabs(inverse->a), std::fabs(inverse->b), std::fabs(inverse->c), std::fabs(inverse->d)});
    ImagePaint p = image;
    p.opacity = unit(p.opacity);
    const Affine snapped = snap16(*inverse);
    // Magnified nearest-neighbour images are sampled here: pixman's rounded
    // matrix moves the edges between image pixels by a device pixel whenever
    // they fall on a pixel centre.
    const bool nearest_magnified = p.quality == Quality::Nearest && std::max(sx, sy) > 1;
    const bool pixman_ok = !nearest_magnified && std::max(sx, sy) <= MAX_PIXMAN_MAGNIFICATION &&
                           entry <= MAX_PIXMAN_ENTRY && std::fabs(snapped.determinant()) > 1e-12 &&
                           std::fabs(snapped.e) < 1e9 && std::fabs(snapped.f) < 1e9;
    if (!pixman_ok) {
        out.paint = GeneratedPaint{std::make_shared<ImageSampler>(p.pixmap, *inverse, p)};
        return true;
    }
    out.device_to_paint = snapped;
    out.paint = std::move(p);
    return true;
}

PaintRecord translate_paint(const PaintRecord& in, double dx, double dy) {
    PaintRecord out = in;
    if (std::holds_alternative<ImagePaint>(in.paint)) {
        out.device_to_paint = snap16(in.device_to_paint * Affine::translate(-dx, -dy));
    } else if (const auto* gen = std::get_if<GeneratedPaint>(&in.paint)) {
        out.paint = GeneratedPaint{translate_source(gen->source, dx, dy)};
    }
    return out;
}

}  // namespace

void RenderContext::fill_path(const BezPath& path) {
    fill_device_path(
        [&](Recording& rec, DevicePath& dp) { return append_device_path(rec, path, transform_, true, dp); });
}

template <class Append>
void RenderContext::fill_device_path(Append&& append) {
    Recording& rec = *impl_->rec;
    PaintRecord paint;
    if (!make_paint(paint_, transform_, paint_transform_, paint)) return;
    const std::size_t ops = rec.ops.size();
    const std::size_t points = rec.points.size();
    DevicePath dp;
    if (!append(rec, dp)) return;
    Command cmd;
    cmd.op = Op::Fill;
    cmd.rule = fill_rule_;
    cmd.aliased = aliased_;
    cmd.mask = impl_->mask_of(mask_);
    cmd.path = impl_->add_path(dp);
    rec.paints.push_back(std::move(paint));
    cmd.paint = static_cast<std::uint32_t>(rec.paints.size() - 1);
    const IBox box = pixel_box(dp.x0, dp.y0, dp.x1, dp.y1, 1);
    if (!impl_->add_draw(cmd, box)) {
        impl_->roll_back(ops, points, rec.paths.size() - 1, rec.paints.size() - 1, rec.strokes.size(),
                         rec.dashes.size());
    }
}

void RenderContext::fill_rect(const Rect& rect) {
    // Images (drawn aliased): an axis-aligned rectangle is stretched onto the
    // whole pixels it touches, so images meet without seams and their edges
    // fall on pixel edges.
    if (aliased_) {
        const Affine& t = transform_;
        const bool axis = (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0);
        if (axis && finite(t)) {
            const Point p0 = t.apply(Point{rect.x0, rect.y0});
            const Point p1 = t.apply(Point{rect.x1, rect.y1});
            const double dx0 = std::min(p0.x, p1.x);
            const double dx1 = std::max(p0.x, p1.x);
            const double dy0 = std::min(p0.y, p1.y);
            const double dy1 = std::max(p0.y, p1.y);
            constexpr double eps = 1.0 / 256.0;
            const double x0 = std::floor(dx0 + eps);
            const double x1 = std::ceil(dx1 - eps);
            const double y0 = std::floor(dy0 + eps);
            const double y1 = std::ceil(dy1 - eps);
            if (!(dx1 > dx0) || !(dy1 > dy0) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) ||
                !std::isfinite(y1)) {
                return;
            }
            const double sx = std::max(x1 - x0, 1.0) / (dx1 - dx0);
            const double sy = std::max(y1 - y0, 1.0) / (dy1 - dy0);
            const Affine fit{sx, 0, 0, sy, x0 - dx0 * sx, y0 - dy0 * sy};
            const Affine saved = transform_;
            const Affine saved_paint = paint_transform_;
            paint_transform_ = fit * transform_ * paint_transform_;
            transform_ = Affine::identity();
            fill_rect_path(Rect{x0, y0, std::max(x1, x0 + 1), std::max(y1, y0 + 1)});
            transform_ = saved;
            paint_transform_ = saved_paint;
            return;
        }
    }
    fill_rect_path(rect);
}

void RenderContext::fill_rect_path(const Rect& rect) {
    fill_device_path([&](Recording& rec, DevicePath& dp) { return append_device_rect(rec, rect, transform_, dp); });
}

void RenderContext::stroke_path(const BezPath& path) {
    Recording& rec = *impl_->rec;
    const Affine& t = transform_;
    if (!finite(t)) return;
    double width = stroke_.width;
    if (!std::isfinite(width) || width <= 0) return;
    const double norm = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
    if (!(norm > 0) || !std::isfinite(norm)) return;
    StrokeRecord sr;
    const bool singular = std::fabs(t.determinant()) <= 1e-9 * norm * norm;
    if (singular) {
        // A transform that flattens the plane: stroke the flattened path with
        // a round pen as wide as the longest axis makes it.
        width *= norm;
    } else {
        sr.xx = t.a;
        sr.yx = t.b;
        sr.xy = t.c;
        sr.yy = t.d;
    }
    const double scale = singular ? 1.0 : norm;
    if (width * scale / 2 > MAX_HALF_WIDTH) width = 2 * MAX_HALF_WIDTH / scale;
    sr.width = width;
    sr.join = stroke_.join;
    sr.cap = stroke_.start_cap;
    sr.miter_limit = std::isfinite(stroke_.miter_limit) ? std::clamp(stroke_.miter_limit, 1.0, 1e4) : 10.0;

    PaintRecord paint;
    if (!make_paint(paint_, t, paint_transform_, paint)) return;
    const std::size_t ops = rec.ops.size();
    const std::size_t points = rec.points.size();
    const std::size_t dashes = rec.dashes.size();
    DevicePath dp;
    if (!append_device_path(rec, path, t, false, dp)) return;

    // Dashes: cairo refuses negative or all-zero arrays, and a dash far
    // shorter than the path would make millions of segments.
    const auto& dash = stroke_.dash_array;
    if (!dash.empty()) {
        double period = 0;
        bool valid = true;
        for (double d : dash) {
            if (!std::isfinite(d) || d < 0) valid = false;
            period += d;
        }
        if (dash.size() % 2 == 1) period *= 2;
        const double length = polygon_length(path) * (singular ? norm : 1.0);
        if (valid && period > 0 && std::isfinite(period) && length / period <= MAX_DASHES) {
            sr.dash_begin = static_cast<std::uint32_t>(rec.dashes.size());
            sr.dash_count = static_cast<std::uint32_t>(dash.size());
            for (double d : dash) rec.dashes.push_back(singular ? d * norm : d);
            const double offset = std::isfinite(stroke_.dash_offset) ? stroke_.dash_offset : 0.0;
            double phase = std::fmod(offset, period);
            if (phase < 0) phase += period;
            sr.dash_offset = phase * (singular ? norm : 1.0);
        }
    }

    Command cmd;
    cmd.op = Op::Stroke;
    cmd.mask = impl_->mask_of(mask_);
    cmd.path = impl_->add_path(dp);
    rec.paints.push_back(std::move(paint));
    cmd.paint = static_cast<std::uint32_t>(rec.paints.size() - 1);
    rec.strokes.push_back(sr);
    cmd.stroke = static_cast<std::uint32_t>(rec.strokes.size() - 1);
    const double half = width * scale / 2;
    const double reach = half * (sr.join == StrokeJoin::Miter ? std::max(sr.miter_limit, 1.5) : 1.5) + 2;
    const IBox box = pixel_box(dp.x0, dp.y0, dp.x1, dp.y1, reach);
    if (!impl_->add_draw(cmd, box)) {
        impl_->roll_back(ops, points, rec.paths.size() - 1, rec.paints.size() - 1, rec.strokes.size() - 1, dashes);
    }
}

namespace {

// Whether the device path is one axis-aligned rectangle: four corners, each
// edge along an axis.
bool is_device_rect(const Recording& rec, const DevicePath& dp) {
    const Point* p = quad_corners(rec, dp);
    if (!p) return false;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const Point a = p[i];
        const Point b = p[(i + 1) % 4];
        if (a.x != b.x && a.y != b.y) return false;
    }
    return dp.x1 > dp.x0 && dp.y1 > dp.y0;
}

}  // namespace

void RenderContext::push_clip_path(const BezPath& path) {
    Recording& rec = *impl_->rec;
    DevicePath dp;
    ++open_clips_;
    if (!append_device_path(rec, path, transform_, true, dp)) {
        // A path that cannot be placed clips everything away.
        impl_->push_clip(NONE, fill_rule_, IBox{});
        return;
    }
    if (is_device_rect(rec, dp)) {
        // Rectangular clips grow to the whole pixels they touch, as other
        // renderers do: edges stay sharp, and cairo clips to whole-pixel
        // boxes cheaply.
        // Outwards, but a hair inside a pixel edge still counts as on it.
        constexpr double eps = 1.0 / 256.0;
        const double x0 = std::floor(dp.x0 + eps);
        const double y0 = std::floor(dp.y0 + eps);
        const double x1 = std::ceil(dp.x1 - eps);
        const double y1 = std::ceil(dp.y1 - eps);
        rec.ops.resize(dp.op_begin);
        rec.points.resize(dp.pt_begin);
        if (x1 <= x0 || y1 <= y0) {
            impl_->push_clip(NONE, fill_rule_, IBox{});
            return;
        }
        const BezPath box = pdf_interpret::geometry::rect_path(Rect{x0, y0, x1, y1});
        append_device_path(rec, box, Affine::identity(), true, dp);
        impl_->push_clip(impl_->add_path(dp), fill_rule_, pixel_box(x0, y0, x1, y1, 0));
        return;
    }
    impl_->push_clip(impl_->add_path(dp), fill_rule_, pixel_box(dp.x0, dp.y0, dp.x1, dp.y1, 1));
}

Rect RenderContext::clip_bounds() const {
    const IBox& b = impl_->clip_boxes.back();
    if (b.empty()) return Rect{0, 0, 0, 0};
    return Rect{static_cast<double>(b.x0), static_cast<double>(b.y0), static_cast<double>(b.x1),
                static_cast<double>(b.y1)};
}

void RenderContext::pop_clip_path() {
    if (open_clips_ == 0) return;
    --open_clips_;
    impl_->pop_clip();
}

void RenderContext::push_layer(BlendMode mode, float opacity, std::shared_ptr<const Mask> mask) {
    ++open_layers_;
    impl_->push_layer(mode, unit(opacity), impl_->mask_of(mask));
}

void RenderContext::pop_layer() {
    if (open_layers_ == 0 || impl_->layers.empty()) return;
    --open_layers_;
    impl_->pop_layer();
}

namespace {

std::shared_ptr<const Mask> translate_mask(const std::shared_ptr<const Mask>& mask, double dx, double dy) {
    RenderContext tmp(static_cast<std::uint16_t>(mask->content().width),
                      static_cast<std::uint16_t>(mask->content().height), RasterSettings{});
    tmp.draw_recording(mask->content(), dx, dy);
    return std::make_shared<Mask>(tmp.take_recording(), mask->kind(), mask->table());
}

}  // namespace

void RenderContext::draw_recording(const Recording& from, double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    Recording& rec = *impl_->rec;
    absl::flat_hash_map<std::uint32_t, std::shared_ptr<const Mask>> moved_masks;
    auto mask_at = [&](std::uint32_t index) -> std::uint32_t {
        if (index == NONE) return NONE;
        auto& slot = moved_masks[index];
        if (!slot) slot = translate_mask(from.masks[index], dx, dy);
        return impl_->mask_of(slot);
    };
    const double mx = std::floor(dx);
    const double my = std::floor(dy);
    auto moved_box = [&](const IBox& b) {
        if (b.empty()) return IBox{};
        return pixel_box(b.x0 + mx, b.y0 + my, b.x1 + mx + 1, b.y1 + my + 1, 0);
    };
    for (const Command& c : from.commands) {
        switch (c.op) {
            case Op::Fill:
            case Op::Stroke: {
                Command cmd = c;
                cmd.path = impl_->add_path(append_translated_path(rec, from, from.paths[c.path], dx, dy));
                rec.paints.push_back(translate_paint(from.paints[c.paint], dx, dy));
                cmd.paint = static_cast<std::uint32_t>(rec.paints.size() - 1);
                if (c.stroke != NONE) {
                    StrokeRecord sr = from.strokes[c.stroke];
                    const std::uint32_t begin = static_cast<std::uint32_t>(rec.dashes.size());
                    for (std::uint32_t i = 0; i < sr.dash_count; ++i)
                        rec.dashes.push_back(from.dashes[sr.dash_begin + i]);
                    sr.dash_begin = begin;
                    rec.strokes.push_back(sr);
                    cmd.stroke = static_cast<std::uint32_t>(rec.strokes.size() - 1);
                }
                cmd.mask = mask_at(c.mask);
                impl_->add_draw(cmd, moved_box(c.box));
                break;
            }
            case Op::PushClip:
                ++open_clips_;
                if (c.path == NONE) {
                    impl_->push_clip(NONE, c.rule, IBox{});
                } else {
                    impl_->push_clip(impl_->add_path(append_translated_path(rec, from, from.paths[c.path], dx, dy)),
                                     c.rule, moved_box(c.box));
                }
                break;
            case Op::PopClip:
                pop_clip_path();
                break;
            case Op::PushLayer:
                ++open_layers_;
                impl_->push_layer(c.blend, c.opacity, mask_at(c.mask));
                break;
            case Op::PopLayer:
                pop_layer();
                break;
        }
    }
}

// --- Tiles ---

std::vector<Tile> plan_tiles(std::uint32_t width, std::uint32_t height) {
    std::vector<Tile> tiles;
    if (width == 0 || height == 0) return tiles;
    const std::uint32_t cols = (width + MAX_SURFACE_SIDE - 1) / MAX_SURFACE_SIDE;
    const std::uint32_t col_width = (width + cols - 1) / cols;
    const std::uint64_t col_pixels = std::uint64_t{col_width} * height;
    // Cairo's scan conversion of a shape cut by a tile edge can differ by a
    // level in a few pixels from the same shape drawn uncut, so the tiles
    // are fixed by the canvas alone: every thread count draws the same
    // tiles and gives the same bytes. Enough bands for a few per thread on
    // any likely core count, none below MIN_BAND_ROWS rows, and bands of at
    // most BAND_PIXELS pixels so that large pages spread evenly too.
    std::uint64_t rows = (col_pixels + BAND_PIXELS - 1) / BAND_PIXELS;
    rows = std::max<std::uint64_t>(rows, std::min<std::uint64_t>(MIN_BANDS, height / MIN_BAND_ROWS));
    rows = std::max<std::uint64_t>(rows, (height + MAX_SURFACE_SIDE - 1) / MAX_SURFACE_SIDE);
    rows = std::clamp<std::uint64_t>(rows, 1, height);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const auto y0 = static_cast<int>(height * r / rows);
        const auto y1 = static_cast<int>(height * (r + 1) / rows);
        for (std::uint32_t c = 0; c < cols; ++c) {
            const auto x0 = static_cast<int>(std::uint64_t{width} * c / cols);
            const auto x1 = static_cast<int>(std::uint64_t{width} * (c + 1) / cols);
            if (y1 > y0 && x1 > x0) tiles.push_back(Tile{x0, y0, x1 - x0, y1 - y0});
        }
    }
    return tiles;
}

}  // namespace pdf_render::raster
