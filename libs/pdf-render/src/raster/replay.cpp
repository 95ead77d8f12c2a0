// Replay: a display list drawn on cairo, one tile at a time.
//
// Each tile is its own cairo surface over its part of the caller's buffer.
// Clip paths are kept on a stack of our own and brought into cairo only when
// a draw needs them, so a clip popped inside a layer, or a layer popped with a
// clip still open, never leaves cairo's clip out of step. The current mask of
// a draw is applied by drawing into a group clipped to the draw's box and
// compositing it through the mask's coverage for this tile.
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "raster/recording.hpp"

namespace pdf_render::raster {

namespace {

cairo_operator_t operator_of(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal:
            return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen:
            return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken:
            return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::ColorDodge:
            return CAIRO_OPERATOR_COLOR_DODGE;
        case BlendMode::ColorBurn:
            return CAIRO_OPERATOR_COLOR_BURN;
        case BlendMode::HardLight:
            return CAIRO_OPERATOR_HARD_LIGHT;
        case BlendMode::SoftLight:
            return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::Difference:
            return CAIRO_OPERATOR_DIFFERENCE;
        case BlendMode::Exclusion:
            return CAIRO_OPERATOR_EXCLUSION;
        case BlendMode::Hue:
            return CAIRO_OPERATOR_HSL_HUE;
        case BlendMode::Saturation:
            return CAIRO_OPERATOR_HSL_SATURATION;
        case BlendMode::Color:
            return CAIRO_OPERATOR_HSL_COLOR;
        case BlendMode::Luminosity:
            return CAIRO_OPERATOR_HSL_LUMINOSITY;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_line_cap_t cap_of(StrokeCap cap) {
    switch (cap) {
        case StrokeCap::Butt:
            return CAIRO_LINE_CAP_BUTT;
        case StrokeCap::Round:
            return CAIRO_LINE_CAP_ROUND;
        case StrokeCap::Square:
            return CAIRO_LINE_CAP_SQUARE;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t join_of(StrokeJoin join) {
    switch (join) {
        case StrokeJoin::Miter:
            return CAIRO_LINE_JOIN_MITER;
        case StrokeJoin::Round:
            return CAIRO_LINE_JOIN_ROUND;
        case StrokeJoin::Bevel:
            return CAIRO_LINE_JOIN_BEVEL;
    }
    return CAIRO_LINE_JOIN_MITER;
}

cairo_filter_t filter_of(Quality q) {
    switch (q) {
        case Quality::Nearest:
            return CAIRO_FILTER_NEAREST;
        case Quality::Bilinear:
            return CAIRO_FILTER_BILINEAR;
        case Quality::Best:
            return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_BILINEAR;
}

// Premultiplied RGBA bytes and cairo's native words (little-endian B G R A)
// differ by the order of red and blue: one swap converts either way. Pages
// are swapped twice, whole, so the rows go eight words at a time (one AVX2
// register where the processor has them, two SSE2 ones elsewhere).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void swap_red_blue(std::uint8_t* base, int width, int height, std::size_t stride) {
    using Words = std::uint32_t __attribute__((vector_size(32)));
    constexpr std::uint32_t KEEP = 0xFF00FF00u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = base + static_cast<std::size_t>(y) * stride;
        std::uint8_t* const end = p + static_cast<std::size_t>(width) * 4;
        for (; end - p >= 32; p += 32) {
            Words w;
            std::memcpy(&w, p, 32);
            w = (w & KEEP) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
            std::memcpy(p, &w, 32);
        }
        for (; p < end; p += 4) std::swap(p[0], p[2]);
    }
}

// Straight alpha for one pixel's premultiplied bytes.
void unpremultiply_pixel(std::uint8_t* p) {
    const unsigned a = p[3];
    if (a == 255) return;
    for (int k = 0; k < 3; ++k) {
        const unsigned c = p[k];
        p[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
    }
}

// Premultiplied RGBA rows to straight alpha. Pages are opaque almost
// everywhere, so sixteen opaque pixels are passed over at once.
void unpremultiply_rows(std::uint8_t* base, int width, int height, std::size_t stride) {
    constexpr std::uint64_t ALPHA = 0xFF000000FF000000ull;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = base + static_cast<std::size_t>(y) * stride;
        std::uint8_t* const end = p + static_cast<std::size_t>(width) * 4;
        for (; end - p >= 64; p += 64) {
            std::uint64_t w[8];
            std::memcpy(w, p, 64);
            if ((w[0] & w[1] & w[2] & w[3] & w[4] & w[5] & w[6] & w[7] & ALPHA) == ALPHA) continue;
            for (int i = 0; i < 16; ++i) unpremultiply_pixel(p + 4 * i);
        }
        for (; p < end; p += 4) unpremultiply_pixel(p);
    }
}

// Sets every pixel of a box of the buffer to one word, eight at a time.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void fill_words(std::uint8_t* base, int width, int height, std::size_t stride, std::uint32_t word) {
    using Words = std::uint32_t __attribute__((vector_size(32)));
    const Words eight = {word, word, word, word, word, word, word, word};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = base + static_cast<std::size_t>(y) * stride;
        std::uint8_t* const end = p + static_cast<std::size_t>(width) * 4;
        for (; end - p >= 32; p += 32) std::memcpy(p, &eight, 32);
        for (; p < end; p += 4) std::memcpy(p, &word, 4);
    }
}

// Mask coverage of one tile, per mask, a few kept at a time.
class MaskCache {
public:
    explicit MaskCache(const Tile& tile) : tile_(tile) {}
    ~MaskCache() {
        for (auto& e : entries_) cairo_surface_destroy(e.surface);
    }
    MaskCache(const MaskCache&) = delete;
    MaskCache& operator=(const MaskCache&) = delete;

    // A new reference to the A8 coverage of `mask` over the tile.
    cairo_surface_t* get(const Mask& mask);

private:
    struct Entry {
        const Mask* mask;
        cairo_surface_t* surface;
    };
    static constexpr std::size_t MAX_ENTRIES = 8;
    Tile tile_;
    std::vector<Entry> entries_;
};

// Whether a path is exactly the four corners of an axis-aligned rectangle,
// in order, closed.
bool is_plain_rect(const Recording& rec, const DevicePath& dp) {
    const Point* p = quad_corners(rec, dp);
    if (!p) return false;
    const bool across = p[1] == Point{p[2].x, p[0].y} && p[3] == Point{p[0].x, p[2].y};
    const bool down = p[1] == Point{p[0].x, p[2].y} && p[3] == Point{p[2].x, p[0].y};
    return (across || down) && p[0].x != p[2].x && p[0].y != p[2].y;
}

bool whole(double v) { return std::floor(v) == v && std::fabs(v) < 1e9; }

// The pixels of a path that is a rectangle on whole pixels; none for any
// other path.
std::optional<IBox> whole_pixel_rect(const Recording& rec, std::uint32_t path) {
    if (path == NONE) return std::nullopt;
    const DevicePath& dp = rec.paths[path];
    if (!is_plain_rect(rec, dp) || !whole(dp.x0) || !whole(dp.y0) || !whole(dp.x1) || !whole(dp.y1))
        return std::nullopt;
    return IBox{static_cast<int>(dp.x0), static_cast<int>(dp.y0), static_cast<int>(dp.x1), static_cast<int>(dp.y1)};
}

// Pixman's OVER of one premultiplied word onto another, channel by channel
// with its rounding (x * y / 255 as (t + (t >> 8)) >> 8, t = x * y + 128)
// and its saturated sum, so that a copy made here is the word cairo makes.
std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t ia = 255 - (s >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((d >> shift) & 255) * ia + 128;
        const std::uint32_t v = std::min<std::uint32_t>(((s >> shift) & 255) + ((t + (t >> 8)) >> 8), 255);
        out |= v << shift;
    }
    return out;
}

class Replayer {
public:
    // `target` is the first pixel of the tile in memory, rows `stride` bytes
    // apart, when cairo draws straight onto it (not for a mask's content).
    Replayer(cairo_t* cr, const Tile& tile, MaskCache& masks, std::uint8_t* target = nullptr, std::size_t stride = 0)
        : cr_(cr), tile_(tile), masks_(masks), target_(target), stride_(stride) {
        tile_box_ = IBox{tile.x, tile.y, tile.x + tile.width, tile.y + tile.height};
        gstates_.push_back(GState{});
    }

    // Draws the commands from `first` on.
    void run(const Recording& rec, std::size_t first = 0);
    // Draws one fill or stroke command alone.
    void run_one(const Recording& rec, std::size_t index) { draw(rec, rec.commands[index]); }

private:
    struct GState {
        // PushClip commands applied to cairo in this state, in order.
        std::vector<std::uint32_t> clips;
    };

    double tx(double x) const { return x - tile_.x; }
    double ty(double y) const { return y - tile_.y; }

    void save() {
        cairo_save(cr_);
        gstates_.push_back(gstates_.back());
    }
    void restore() {
        cairo_restore(cr_);
        gstates_.pop_back();
    }
    void push_group() {
        cairo_push_group(cr_);
        gstates_.push_back(gstates_.back());
        ++groups_;
    }
    cairo_pattern_t* pop_group() {
        gstates_.pop_back();
        --groups_;
        return cairo_pop_group(cr_);
    }
    void clip_to(const IBox& box) {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, box.x0 - tile_.x, box.y0 - tile_.y, box.x1 - box.x0, box.y1 - box.y0);
        cairo_clip(cr_);
    }

    void build_path(const Recording& rec, const DevicePath& path);
    void apply_clip(const Recording& rec, std::uint32_t index);
    void sync_clip(const Recording& rec);
    void draw(const Recording& rec, const Command& cmd);
    bool copy_pixmap(const Recording& rec, const Command& cmd, const IBox& area);
    void pop_layer(const Recording& rec, const Command& push);

    cairo_t* cr_;
    Tile tile_;
    IBox tile_box_;
    MaskCache& masks_;
    std::uint8_t* target_;
    std::size_t stride_;
    // Groups open on cairo: while any is, cairo draws into the group.
    int groups_ = 0;
    std::vector<GState> gstates_;
    std::vector<std::uint32_t> clips_;
    std::vector<std::uint32_t> layers_;
};

void Replayer::build_path(const Recording& rec, const DevicePath& path) {
    cairo_new_path(cr_);
    const Point* pt = rec.points.data() + path.pt_begin;
    for (std::uint32_t i = path.op_begin; i < path.op_end; ++i) {
        switch (rec.ops[i]) {
            case PathOp::Move:
                cairo_move_to(cr_, tx(pt->x), ty(pt->y));
                ++pt;
                break;
            case PathOp::Line:
                cairo_line_to(cr_, tx(pt->x), ty(pt->y));
                ++pt;
                break;
            case PathOp::Curve:
                cairo_curve_to(cr_, tx(pt[0].x), ty(pt[0].y), tx(pt[1].x), ty(pt[1].y), tx(pt[2].x), ty(pt[2].y));
                pt += 3;
                break;
            case PathOp::Close:
                cairo_close_path(cr_);
                break;
        }
    }
}

void Replayer::apply_clip(const Recording& rec, std::uint32_t index) {
    const Command& c = rec.commands[index];
    if (c.path == NONE || c.box.intersect(tile_box_).empty()) {
        // Nothing of this tile stays visible.
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, 0, 0);
        cairo_clip(cr_);
        return;
    }
    build_path(rec, rec.paths[c.path]);
    cairo_set_fill_rule(cr_, c.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void Replayer::sync_clip(const Recording& rec) {
    auto& applied = gstates_.back().clips;
    if (applied == clips_) return;
    const bool prefix = applied.size() <= clips_.size() && std::equal(applied.begin(), applied.end(), clips_.begin());
    std::size_t from = applied.size();
    if (!prefix) {
        cairo_reset_clip(cr_);
        from = 0;
    }
    for (std::size_t i = from; i < clips_.size(); ++i) apply_clip(rec, clips_[i]);
    applied = clips_;
}

// A pixmap drawn at whole pixels, unscaled, through a rectangle on whole
// pixels that it covers, under clips that are all such rectangles, straight
// onto the tile: a glyph of the glyph tiles, mostly. Cairo would make a
// surface, a pattern and a clip for each of them (a third of a text page's
// replay), from pools that all threads share. False, with nothing drawn,
// for any other draw.
bool Replayer::copy_pixmap(const Recording& rec, const Command& cmd, const IBox& area) {
    if (!target_ || groups_ != 0 || cmd.op != Op::Fill || cmd.mask != NONE) return false;
    const auto* image = std::get_if<ImagePaint>(&rec.paints[cmd.paint].paint);
    if (!image || !image->pixmap || image->quality != Quality::Nearest || !(image->opacity >= 1.0f)) return false;
    const Affine& m = rec.paints[cmd.paint].device_to_paint;
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || !whole(m.e) || !whole(m.f)) return false;
    const auto rect = whole_pixel_rect(rec, cmd.path);
    if (!rect) return false;
    const Pixmap& px = *image->pixmap;
    const int dx = static_cast<int>(m.e);
    const int dy = static_cast<int>(m.f);
    // Inside the pixmap: cairo's padding at its edges is not copied here.
    if (rect->x0 + dx < 0 || rect->y0 + dy < 0 || rect->x1 + dx > static_cast<int>(px.width()) ||
        rect->y1 + dy > static_cast<int>(px.height()))
        return false;
    IBox box = rect->intersect(area);
    for (const std::uint32_t index : clips_) {
        const Command& clip = rec.commands[index];
        if (clip.path == NONE) return true;
        const auto r = whole_pixel_rect(rec, clip.path);
        if (!r) return false;
        box = box.intersect(*r);
    }
    if (box.empty()) return true;
    const std::uint32_t* src = px.data();
    for (int y = box.y0; y < box.y1; ++y) {
        const std::uint32_t* s = src + static_cast<std::size_t>(y + dy) * px.width() + (box.x0 + dx);
        auto* d = reinterpret_cast<std::uint32_t*>(target_ + static_cast<std::size_t>(y - tile_.y) * stride_) +
                  (box.x0 - tile_.x);
        for (int x = box.x0; x < box.x1; ++x, ++s, ++d) {
            const std::uint32_t w = *s;
            if (w >= 0xFF000000u) {
                *d = w;
            } else if (w != 0) {
                *d = over(w, *d);
            }
        }
    }
    return true;
}

void Replayer::draw(const Recording& rec, const Command& cmd) {
    const IBox area = cmd.box.intersect(tile_box_);
    if (area.empty()) return;
    if (copy_pixmap(rec, cmd, area)) return;
    sync_clip(rec);
    const PaintRecord& paint = rec.paints[cmd.paint];

    cairo_surface_t* mask = nullptr;
    if (cmd.mask != NONE) {
        mask = masks_.get(*rec.masks[cmd.mask]);
        save();
        clip_to(area);
        push_group();
    }

    // The paint.
    cairo_surface_t* source_surface = nullptr;
    cairo_pattern_t* source = nullptr;
    std::vector<std::uint8_t> generated;
    float opacity = 1;
    if (const auto* solid = std::get_if<SolidPaint>(&paint.paint)) {
        cairo_set_source_rgba(cr_, solid->r, solid->g, solid->b, solid->a);
    } else if (const auto* image = std::get_if<ImagePaint>(&paint.paint)) {
        const Pixmap& px = *image->pixmap;
        source_surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(px.data())), CAIRO_FORMAT_ARGB32,
            static_cast<int>(px.width()), static_cast<int>(px.height()), static_cast<int>(px.width() * 4));
        source = cairo_pattern_create_for_surface(source_surface);
        const Affine& m = paint.device_to_paint;
        // Tile pixel (x, y) is device pixel (x + tile.x, y + tile.y); with the
        // matrix on the 1/65536 grid this shift is exact.
        cairo_matrix_t cm;
        cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.a * tile_.x + m.c * tile_.y + m.e,
                          m.b * tile_.x + m.d * tile_.y + m.f);
        cairo_pattern_set_matrix(source, &cm);
        cairo_pattern_set_filter(source, filter_of(image->quality));
        // cairo extends both axes alike; a repeat on either axis repeats both
        // (only tiling patterns repeat, and they do on both).
        const bool repeat = image->extend_x == Extend::Repeat || image->extend_y == Extend::Repeat;
        cairo_pattern_set_extend(source, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_set_source(cr_, source);
        opacity = image->opacity;
    } else {
        const auto& gen = std::get<GeneratedPaint>(paint.paint);
        const int w = area.x1 - area.x0;
        const int h = area.y1 - area.y0;
        generated.assign(static_cast<std::size_t>(w) * h * 4, 0);
        gen.source->generate(area.x0, area.y0, w, h, generated.data(), static_cast<std::size_t>(w) * 4);
        swap_red_blue(generated.data(), w, h, static_cast<std::size_t>(w) * 4);
        source_surface = cairo_image_surface_create_for_data(generated.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
        source = cairo_pattern_create_for_surface(source_surface);
        cairo_matrix_t cm;
        cairo_matrix_init_translate(&cm, -(area.x0 - tile_.x), -(area.y0 - tile_.y));
        cairo_pattern_set_matrix(source, &cm);
        cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
        cairo_set_source(cr_, source);
    }

    const bool faded = opacity < 1.0f;
    if (faded) {
        save();
        clip_to(area);
        push_group();
    }
    build_path(rec, rec.paths[cmd.path]);
    if (cmd.op == Op::Fill) {
        cairo_set_fill_rule(cr_, cmd.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(cr_, cmd.aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
        cairo_fill(cr_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    } else {
        const StrokeRecord& s = rec.strokes[cmd.stroke];
        cairo_set_line_width(cr_, s.width);
        cairo_set_line_cap(cr_, cap_of(s.cap));
        cairo_set_line_join(cr_, join_of(s.join));
        cairo_set_miter_limit(cr_, s.miter_limit);
        if (s.dash_count > 0) {
            cairo_set_dash(cr_, rec.dashes.data() + s.dash_begin, static_cast<int>(s.dash_count), s.dash_offset);
        } else {
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
        // The path is fixed in device space already; the matrix only shapes
        // the pen and measures the dashes.
        cairo_matrix_t pen;
        cairo_matrix_init(&pen, s.xx, s.yx, s.xy, s.yy, 0, 0);
        cairo_set_matrix(cr_, &pen);
        cairo_stroke(cr_);
        cairo_identity_matrix(cr_);
    }
    if (faded) {
        cairo_pattern_t* group = pop_group();
        cairo_set_source(cr_, group);
        cairo_paint_with_alpha(cr_, opacity);
        cairo_pattern_destroy(group);
        restore();
    }
    if (mask) {
        cairo_pattern_t* group = pop_group();
        cairo_set_source(cr_, group);
        cairo_mask_surface(cr_, mask, 0, 0);
        cairo_pattern_destroy(group);
        restore();
        cairo_surface_destroy(mask);
    }
    if (source) {
        // Drop cairo's reference to the paint before its pixels go away.
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_pattern_destroy(source);
    }
    if (source_surface) cairo_surface_destroy(source_surface);
}

void Replayer::pop_layer(const Recording& rec, const Command& push) {
    cairo_pattern_t* group = pop_group();
    // Composite under the clips in force now; the layer's own box clip may go.
    sync_clip(rec);
    cairo_set_source(cr_, group);
    cairo_set_operator(cr_, operator_of(push.blend));
    if (push.mask != NONE) {
        cairo_surface_t* mask = masks_.get(*rec.masks[push.mask]);
        if (push.opacity < 1.0f) {
            // Opacity folded into a copy of the coverage.
            const int w = cairo_image_surface_get_width(mask);
            const int h = cairo_image_surface_get_height(mask);
            cairo_surface_t* faded = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_surface_flush(faded);
            const int src_stride = cairo_image_surface_get_stride(mask);
            const int dst_stride = cairo_image_surface_get_stride(faded);
            const unsigned char* s = cairo_image_surface_get_data(mask);
            unsigned char* d = cairo_image_surface_get_data(faded);
            const unsigned o = static_cast<unsigned>(std::lround(push.opacity * 255.0f));
            for (int y = 0; y < h && s && d; ++y) {
                for (int x = 0; x < w; ++x) {
                    d[y * dst_stride + x] = static_cast<unsigned char>((s[y * src_stride + x] * o + 127) / 255);
                }
            }
            cairo_surface_mark_dirty(faded);
            cairo_mask_surface(cr_, faded, 0, 0);
            cairo_surface_destroy(faded);
        } else {
            cairo_mask_surface(cr_, mask, 0, 0);
        }
        cairo_surface_destroy(mask);
    } else if (push.opacity < 1.0f) {
        cairo_paint_with_alpha(cr_, push.opacity);
    } else {
        cairo_paint(cr_);
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_pattern_destroy(group);
    restore();
}

void Replayer::run(const Recording& rec, std::size_t first) {
    const std::size_t n = rec.commands.size();
    for (std::size_t i = first; i < n; ++i) {
        const Command& c = rec.commands[i];
        switch (c.op) {
            case Op::PushClip:
                clips_.push_back(static_cast<std::uint32_t>(i));
                break;
            case Op::PopClip:
                if (!clips_.empty()) clips_.pop_back();
                break;
            case Op::Fill:
            case Op::Stroke:
                if (c.box.intersects(tile_box_)) draw(rec, c);
                break;
            case Op::PushLayer: {
                if (c.partner == NONE) break;
                if (c.passthrough) {
                    layers_.push_back(static_cast<std::uint32_t>(i));
                    break;
                }
                const IBox area = c.box.intersect(tile_box_);
                if (area.empty()) {
                    // Nothing of the layer reaches this tile: only its clip
                    // bookkeeping is followed.
                    for (std::size_t j = i + 1; j < c.partner; ++j) {
                        const Op op = rec.commands[j].op;
                        if (op == Op::PushClip) clips_.push_back(static_cast<std::uint32_t>(j));
                        if (op == Op::PopClip && !clips_.empty()) clips_.pop_back();
                    }
                    i = c.partner;
                    break;
                }
                sync_clip(rec);
                save();
                clip_to(area);
                push_group();
                layers_.push_back(static_cast<std::uint32_t>(i));
                break;
            }
            case Op::PopLayer: {
                if (layers_.empty()) break;
                const Command& push = rec.commands[layers_.back()];
                layers_.pop_back();
                if (!push.passthrough) pop_layer(rec, push);
                break;
            }
        }
    }
    // A recording that left layers open (the page entry refuses those) still
    // leaves cairo balanced.
    while (!layers_.empty()) {
        const Command& push = rec.commands[layers_.back()];
        layers_.pop_back();
        if (!push.passthrough) pop_layer(rec, push);
    }
}

cairo_surface_t* MaskCache::get(const Mask& mask) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].mask == &mask) {
            // Most recently used last.
            Entry e = entries_[i];
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.push_back(e);
            return cairo_surface_reference(e.surface);
        }
    }
    cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile_.width, tile_.height);
    {
        cairo_t* cr = cairo_create(content);
        Replayer(cr, tile_, *this).run(mask.content());
        cairo_destroy(cr);
    }
    cairo_surface_flush(content);
    cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, tile_.width, tile_.height);
    cairo_surface_flush(coverage);
    const unsigned char* src = cairo_image_surface_get_data(content);
    unsigned char* dst = cairo_image_surface_get_data(coverage);
    if (src && dst) {
        const int src_stride = cairo_image_surface_get_stride(content);
        const int dst_stride = cairo_image_surface_get_stride(coverage);
        const auto& table = mask.table();
        for (int y = 0; y < tile_.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * src_stride);
            unsigned char* out = dst + static_cast<std::size_t>(y) * dst_stride;
            for (int x = 0; x < tile_.width; ++x) {
                const std::uint32_t w = row[x];
                std::uint8_t v;
                if (mask.kind() == MaskKind::Alpha) {
                    v = static_cast<std::uint8_t>(w >> 24);
                } else {
                    const float r = static_cast<float>((w >> 16) & 255) / 255.0f;
                    const float g = static_cast<float>((w >> 8) & 255) / 255.0f;
                    const float b = static_cast<float>(w & 255) / 255.0f;
                    const float l = 255.0f * (0.2126f * r + 0.7152f * g + 0.0722f * b) + 0.5f;
                    v = static_cast<std::uint8_t>(std::clamp(l, 0.0f, 255.0f));
                }
                out[x] = table ? (*table)[v] : v;
            }
        }
    }
    cairo_surface_mark_dirty(coverage);
    cairo_surface_destroy(content);
    if (entries_.size() >= MAX_ENTRIES) {
        cairo_surface_destroy(entries_.front().surface);
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{&mask, coverage});
    return cairo_surface_reference(coverage);
}

// A first command that paints an opaque solid colour over a rectangle: every
// pixel wholly inside it ends up that colour whatever lay below, so tiles
// inside it start from the colour instead of drawing it.
struct Cover {
    // The pixels wholly inside the rectangle.
    IBox inner;
    // The pixel cairo makes of the paint, in its own word layout.
    std::uint32_t word = 0;
};

std::optional<Cover> leading_cover(const Recording& rec) {
    if (rec.commands.empty()) return std::nullopt;
    const Command& c = rec.commands.front();
    if (c.op != Op::Fill || c.mask != NONE || c.path == NONE || c.paint == NONE) return std::nullopt;
    const auto* solid = std::get_if<SolidPaint>(&rec.paints[c.paint].paint);
    if (!solid || solid->a < 1.0f) return std::nullopt;
    const DevicePath& dp = rec.paths[c.path];
    if (!is_plain_rect(rec, dp)) return std::nullopt;
    const IBox inner = pixel_box(std::ceil(dp.x0), std::ceil(dp.y0), std::floor(dp.x1), std::floor(dp.y1), 0)
                           .intersect(IBox{0, 0, rec.width, rec.height});
    if (inner.empty()) return std::nullopt;
    // The colour as cairo draws it: the same command replayed onto one pixel
    // inside the rectangle.
    std::uint32_t word = 0;
    const Tile one{inner.x0, inner.y0, 1, 1};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&word), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(surface);
    {
        MaskCache masks(one);
        Replayer replayer(cr, one, masks);
        replayer.run_one(rec, 0);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!ok) return std::nullopt;
    return Cover{inner, word};
}

}  // namespace

std::expected<void, RasterError> rasterise_tiles(const RenderContext& context, std::span<std::uint8_t> rgba,
                                                 std::span<const Tile> tiles, std::uint16_t num_threads, Alpha alpha,
                                                 bool lend, Start start) {
    const std::size_t w = context.width();
    const std::size_t h = context.height();
    if (rgba.size() != w * h * 4) {
        return std::unexpected(RasterError{RasterError::Kind::BufferSize, "pixel buffer of the wrong size"});
    }
    if (context.open_entries() != 0) {
        return std::unexpected(RasterError{RasterError::Kind::OpenLayers, "clip paths or layers left open"});
    }
    const Recording& rec = context.recording();
    const std::size_t stride = w * 4;
    const std::optional<Cover> cover = leading_cover(rec);
    std::mutex error_mutex;
    std::optional<RasterError> error;
    const auto draw_tile = [&](std::size_t i) {
        const Tile& t = tiles[i];
        if (t.x < 0 || t.y < 0 || t.width <= 0 || t.height <= 0 || static_cast<std::size_t>(t.x + t.width) > w ||
            static_cast<std::size_t>(t.y + t.height) > h || t.width > static_cast<int>(MAX_SURFACE_SIDE) ||
            t.height > static_cast<int>(MAX_SURFACE_SIDE)) {
            std::lock_guard lock(error_mutex);
            error = RasterError{RasterError::Kind::BufferSize, "tile outside the canvas"};
            return;
        }
        std::uint8_t* base = rgba.data() + static_cast<std::size_t>(t.y) * stride + static_cast<std::size_t>(t.x) * 4;
        const IBox tile_box{t.x, t.y, t.x + t.width, t.y + t.height};
        const bool covered = cover && cover->inner.intersect(tile_box) == tile_box;
        if (covered) {
            // The page's opaque background replaces whatever the buffer held
            // (a buffer of white words holds it already).
            if (start != Start::WhiteForZero || cover->word != 0xFFFFFFFFu)
                fill_words(base, t.width, t.height, stride, cover->word);
        } else if (start == Start::WhiteForZero) {
            // The zeros the white stands in for.
            fill_words(base, t.width, t.height, stride, 0);
        } else {
            swap_red_blue(base, t.width, t.height, stride);
        }
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(base, CAIRO_FORMAT_ARGB32, t.width, t.height, static_cast<int>(stride));
        cairo_t* cr = cairo_create(surface);
        {
            MaskCache masks(t);
            Replayer(cr, t, masks, base, stride).run(rec, covered ? 1 : 0);
        }
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        swap_red_blue(base, t.width, t.height, stride);
        if (alpha == Alpha::Straight) unpremultiply_rows(base, t.width, t.height, stride);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::lock_guard lock(error_mutex);
            error = RasterError{RasterError::Kind::Cairo, cairo_status_to_string(status)};
        }
    };
    if (lend && num_threads <= 1) {
        run_lending(tiles.size(), draw_tile);
    } else {
        run_parallel(tiles.size(), num_threads, draw_tile);
    }
    if (error) return std::unexpected(*error);
    return {};
}

std::expected<void, RasterError> RenderContext::rasterise(std::span<std::uint8_t> rgba, Alpha alpha,
                                                          Start start) const {
    const auto tiles = plan_tiles(width_, height_);
    return rasterise_tiles(*this, rgba, tiles, settings_.num_threads, alpha, false, start);
}

std::expected<void, RasterError> RenderContext::rasterise_lending(std::span<std::uint8_t> rgba, Alpha alpha,
                                                                  Start start) const {
    const auto tiles = plan_tiles(width_, height_);
    return rasterise_tiles(*this, rgba, tiles, settings_.num_threads, alpha, true, start);
}

}  // namespace pdf_render::raster
