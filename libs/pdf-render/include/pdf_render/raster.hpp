// The CPU vector rasteriser the renderer draws through.
//
// A `RenderContext` records drawing calls (fills, strokes, clip paths, layers,
// masks) into a display list, with geometry already mapped to device pixels.
// `rasterise` then replays the list onto cairo image surfaces: the page is cut
// into tiles (horizontal bands, and columns for pages wider than cairo's
// surface limit), each tile is drawn on its own surface straight into the
// caller's buffer, and with worker threads the tiles run in parallel on a
// process-wide pool. Geometry is snapped to cairo's fixed-point grid when it is
// recorded, so a tile gives very nearly the pixels of the whole page drawn at
// once; cairo's scan conversion of a shape cut by a tile edge may still
// differ by a level here and there, so the tiles depend on the canvas size
// only and the result never depends on the number of threads.
//
// Inputs are checked before they reach cairo (non-finite or singular
// transforms, bad dash arrays, coordinates beyond cairo's fixed-point range),
// so cairo never enters its sticky error state.
#pragma once

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/types.hpp"

namespace pdf_render::raster {

using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Point;
using pdf_interpret::geometry::Rect;
using pdf_interpret::types::BlendMode;
using pdf_interpret::types::FillRule;
using pdf_interpret::types::StrokeCap;
using pdf_interpret::types::StrokeJoin;

// Cairo's image surfaces hold at most this many pixels along either axis.
inline constexpr std::uint32_t MAX_SURFACE_SIDE = 32767;

// The widest vector instructions the processor offers, widest first. Cairo's
// pixel library picks its own code paths at run time; the level is reported
// for the trace and kept for nested contexts.
enum class VectorLevel : std::uint8_t { Avx2, Sse42, Portable };
// 8-bit integer or 32-bit floating-point pixel arithmetic. Both run on cairo's
// 8-bit premultiplied surfaces here.
enum class Pipeline : std::uint8_t { Integer, Float };

VectorLevel detect_vector_level();

struct RasterSettings {
    // Worker threads for `rasterise`; 0 draws on the calling thread.
    std::uint16_t num_threads = 0;
    VectorLevel level = VectorLevel::Portable;
    Pipeline pipeline = Pipeline::Float;
};

// Premultiplied pixels in cairo's native layout (one 32-bit word per pixel,
// alpha in the high byte), rows from the top. Immutable once made.
// A colour channel premultiplied by `alpha` (0..1), rounded.
inline std::uint8_t premultiplied(std::uint8_t channel, float alpha) {
    return static_cast<std::uint8_t>(std::clamp(channel * alpha + 0.5f, 0.0f, 255.0f));
}

class Pixmap {
public:
    // From premultiplied RGBA bytes; none when the size is 0, above the surface
    // limit, or the data is shorter than width × height × 4. Each of these
    // converts a large image in bands of rows on up to `threads` threads of
    // the rasteriser's pool, the calling one among them; the words are the
    // same for every count.
    static std::shared_ptr<const Pixmap> from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, std::uint16_t threads = 0);
    // From RGB bytes of an opaque image (alpha 255 everywhere, so nothing to
    // premultiply); none in the same cases as `from_rgba`.
    static std::shared_ptr<const Pixmap> from_rgb(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgb, std::uint16_t threads = 0);
    // From the one channel of an opaque grey image.
    static std::shared_ptr<const Pixmap> from_grey(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> grey, std::uint16_t threads = 0);
    // From RGB bytes and a straight alpha plane of the same size, each
    // pixel premultiplied as `premultiplied` does; pixels beyond the alpha
    // plane's bytes are transparent. None in the same cases as `from_rgba`.
    static std::shared_ptr<const Pixmap> from_rgb_and_alpha(std::uint32_t width, std::uint32_t height,
                                                            std::span<const std::uint8_t> rgb,
                                                            std::span<const std::uint8_t> alpha,
                                                            std::uint16_t threads = 0);
    // An empty (transparent) pixmap, filled by `data_mut` before sharing.
    static std::shared_ptr<Pixmap> create(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::uint32_t* data() const { return data_.get(); }
    std::uint32_t* data_mut() { return data_.get(); }
    // Premultiplied RGBA bytes of one pixel (tests and checks).
    std::array<std::uint8_t, 4> rgba_at(std::uint32_t x, std::uint32_t y) const;

private:
    // Words left unset: for the conversions, which write every one (a
    // large image's are then written, and their pages faulted in, by the
    // threads that convert its bands, not zeroed first by the caller).
    struct Unset {};
    Pixmap(std::uint32_t w, std::uint32_t h, Unset)
        : width_(w), height_(h), data_(new std::uint32_t[std::size_t{w} * h]) {}
    Pixmap(std::uint32_t w, std::uint32_t h) : width_(w), height_(h), data_(new std::uint32_t[std::size_t{w} * h]()) {}
    // One for `bytes` bytes of `channels` a pixel; none in the cases of `from_rgba`.
    static std::shared_ptr<Pixmap> unset_for(std::uint32_t width, std::uint32_t height, std::size_t bytes,
                                             std::size_t channels);
    std::uint32_t width_;
    std::uint32_t height_;
    std::unique_ptr<std::uint32_t[]> data_;
};

enum class Extend : std::uint8_t { Pad, Repeat };
// 0 nearest neighbour, 1 bilinear, 2 the best filter on offer (bicubic-like).
enum class Quality : std::uint8_t { Nearest = 0, Bilinear = 1, Best = 2 };

// Straight (not premultiplied) colour, each channel 0..1.
struct SolidPaint {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

// An image placed by the paint transform: image pixel (i, j) covers the unit
// square at (i, j) of paint space.
struct ImagePaint {
    std::shared_ptr<const Pixmap> pixmap;
    float opacity = 1;
    Extend extend_x = Extend::Pad;
    Extend extend_y = Extend::Pad;
    Quality quality = Quality::Bilinear;
};

// Pixels computed per device pixel when a tile needs them (shadings). A source
// must give a pixel that depends only on its device position, never on the
// region it was asked for, and may be called from several threads at once.
class PixelSource {
public:
    virtual ~PixelSource() = default;
    // Premultiplied RGBA for device pixels x0..x0+width, y0..y0+height, each
    // row `stride` bytes apart.
    virtual void generate(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const = 0;
};

struct GeneratedPaint {
    std::shared_ptr<const PixelSource> source;
};

using Paint = std::variant<SolidPaint, ImagePaint, GeneratedPaint>;

struct Stroke {
    double width = 1;
    StrokeJoin join = StrokeJoin::Miter;
    double miter_limit = 4;
    StrokeCap start_cap = StrokeCap::Butt;
    StrokeCap end_cap = StrokeCap::Butt;
    absl::InlinedVector<double, 4> dash_array;
    double dash_offset = 0;
};

enum class MaskKind : std::uint8_t { Alpha, Luminosity };

struct Recording;

// A mask over the canvas: recorded content turned into one coverage value per
// pixel (its alpha, or its luminosity), optionally through a lookup table.
// Coverage is computed tile by tile while rasterising.
class Mask {
public:
    Mask(std::shared_ptr<const Recording> content, MaskKind kind, std::optional<std::array<std::uint8_t, 256>> table);

    const Recording& content() const { return *content_; }
    MaskKind kind() const { return kind_; }
    const std::optional<std::array<std::uint8_t, 256>>& table() const { return table_; }

private:
    std::shared_ptr<const Recording> content_;
    MaskKind kind_;
    std::optional<std::array<std::uint8_t, 256>> table_;
};

// What a buffer handed to `rasterise` holds.
enum class Start : std::uint8_t {
    // Pixels to draw over.
    Contents,
    // 0xFF in every byte, written instead of zeros: a page on an opaque
    // white background is then written once instead of twice (its tiles
    // need no fill of their own). Tiles the recording's leading opaque
    // cover fills whole in that word keep it; every other tile is set to
    // zeros before it is drawn, as on a zeroed buffer, so the pixels are
    // those of a zeroed buffer in every case.
    WhiteForZero,
};

// How `rasterise` leaves the pixels: alpha-premultiplied as drawn, or with
// straight alpha (each colour channel divided by alpha, rounded, at most 255;
// 0 where alpha is 0), as image files hold them.
enum class Alpha : std::uint8_t { Premultiplied, Straight };

struct RasterError {
    enum class Kind : std::uint8_t { BufferSize, OpenLayers, Cairo };
    Kind kind = Kind::Cairo;
    std::string message;
};

class RenderContext {
public:
    RenderContext(std::uint16_t width, std::uint16_t height, RasterSettings settings);
    ~RenderContext();
    RenderContext(RenderContext&&) noexcept;
    RenderContext& operator=(RenderContext&&) noexcept;

    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }
    const RasterSettings& settings() const { return settings_; }

    // User space to device pixels, for the next drawing calls.
    void set_transform(const Affine& transform) { transform_ = transform; }
    const Affine& transform() const { return transform_; }
    void set_fill_rule(FillRule rule) { fill_rule_ = rule; }
    FillRule fill_rule() const { return fill_rule_; }
    void set_stroke(Stroke stroke) { stroke_ = std::move(stroke); }
    const Stroke& stroke() const { return stroke_; }
    void set_paint(Paint paint) { paint_ = std::move(paint); }
    // Paint space to user space (images and generated paints ignore the rest
    // of the pipeline's transforms: generated pixels are in device space).
    void set_paint_transform(const Affine& transform) { paint_transform_ = transform; }
    // When on, every pixel a fill touches counts as fully covered, so shapes
    // that meet along a pixel edge leave no seam (used for images).
    void set_aliased(bool aliased) { aliased_ = aliased; }
    // The mask applied to every following fill and stroke; null for none.
    void set_mask(std::shared_ptr<const Mask> mask) { mask_ = std::move(mask); }
    const std::shared_ptr<const Mask>& mask() const { return mask_; }

    void fill_path(const BezPath& path);
    void stroke_path(const BezPath& path);
    void fill_rect(const Rect& rect);

    // A clip path under the current transform and fill rule.
    void push_clip_path(const BezPath& path);
    void pop_clip_path();
    // A layer composited on pop with the blend mode, the opacity and the mask.
    void push_layer(BlendMode mode, float opacity, std::shared_ptr<const Mask> mask);
    void pop_layer();

    // Replays a recording translated by whole or fractional device pixels
    // (tiling-pattern copies).
    void draw_recording(const Recording& recording, double dx, double dy);

    // Nothing is buffered between calls; kept for the rasteriser protocol.
    void flush() {}
    // Clip paths and layers pushed and not yet popped.
    std::size_t open_entries() const { return open_clips_ + open_layers_; }
    // The whole device pixels the open clips leave drawable (the canvas when
    // none is open; empty when they exclude everything).
    Rect clip_bounds() const;

    // Ends recording: the display list, for a mask or for replays.
    std::shared_ptr<const Recording> take_recording();

    // Draws everything recorded into `rgba` (width × height × 4 bytes,
    // premultiplied RGBA, rows from the top), over what the buffer holds.
    // With `Alpha::Straight` the finished pixels are then divided by their
    // alpha, tile by tile while each is still in cache.
    // `start` says what the buffer holds (see Start).
    std::expected<void, RasterError> rasterise(std::span<std::uint8_t> rgba, Alpha alpha = Alpha::Premultiplied,
                                               Start start = Start::Contents) const;
    // The same; drawn on the calling thread alone (no threads of its own),
    // its tiles can still be taken by threads in `help_with_lent_tiles`.
    std::expected<void, RasterError> rasterise_lending(std::span<std::uint8_t> rgba, Alpha alpha,
                                                       Start start = Start::Contents) const;

    // Number of recorded commands (tests, statistics).
    std::size_t command_count() const;
    // What has been recorded so far.
    const Recording& recording() const;

private:
    // fill_path of the device path `append(recording, out)` writes (false:
    // none, nothing drawn).
    template <class Append>
    void fill_device_path(Append&& append);
    // fill_path of rect_path(rect), its device path written directly.
    void fill_rect_path(const Rect& rect);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t width_ = 1;
    std::uint16_t height_ = 1;
    RasterSettings settings_;
    Affine transform_;
    Affine paint_transform_;
    FillRule fill_rule_ = FillRule::NonZero;
    Stroke stroke_;
    Paint paint_ = SolidPaint{};
    std::shared_ptr<const Mask> mask_;
    bool aliased_ = false;
    std::size_t open_clips_ = 0;
    std::size_t open_layers_ = 0;
};

// The tiles `rasterise` cuts a canvas into: horizontal bands (and columns
// where the canvas is wider than a surface may be), fixed by the canvas size
// alone, so that the pixels never depend on the number of threads.
struct Tile {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Tile&, const Tile&) = default;
};
std::vector<Tile> plan_tiles(std::uint32_t width, std::uint32_t height);
// Bands a canvas of enough rows is cut into at least, and their least height.
inline constexpr std::uint64_t MIN_BANDS = 16;
inline constexpr std::uint64_t MIN_BAND_ROWS = 16;
// Pixels per band above which a canvas gets more bands.
inline constexpr std::uint64_t BAND_PIXELS = std::uint64_t{1} << 19;

// Rasterises with an explicit tile list (tests compare tilings).
std::expected<void, RasterError> rasterise_tiles(const RenderContext& context, std::span<std::uint8_t> rgba,
                                                 std::span<const Tile> tiles, std::uint16_t num_threads,
                                                 Alpha alpha = Alpha::Premultiplied, bool lend = false,
                                                 Start start = Start::Contents);

// Draws tiles that renders on other threads lend (`rasterise_lending`),
// waiting for some while there are none, for as long as `keep_on()` is
// true (asked again at least every millisecond): a thread left without a
// page of its own helps with the pages still being drawn. The pixels are
// the same whichever thread draws a tile.
void help_with_lent_tiles(const std::function<bool()>& keep_on);

// Whether the calling thread is a worker of the rasteriser's pool.
bool on_pool_worker();

}  // namespace pdf_render::raster
