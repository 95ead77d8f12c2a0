// The display list a RenderContext records and the replay reads. Geometry is
// in device pixels, snapped to 1/256 pixel (cairo's fixed-point grid), so
// that moving it by a whole number of pixels is exact.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "pdf_render/raster.hpp"

namespace pdf_render::raster {

inline constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// A half-open box of device pixels.
struct IBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    IBox intersect(const IBox& o) const {
        IBox r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        if (r.empty()) return IBox{};
        return r;
    }
    IBox unite(const IBox& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return IBox{std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool intersects(const IBox& o) const { return !intersect(o).empty(); }
    friend bool operator==(const IBox&, const IBox&) = default;
};

enum class PathOp : std::uint8_t { Move, Line, Curve, Close };

// A path in device pixels: ops[op_begin, op_end) reading points from pt_begin
// (Move and Line one point, Curve three, Close none).
struct DevicePath {
    std::uint32_t op_begin = 0;
    std::uint32_t op_end = 0;
    std::uint32_t pt_begin = 0;
    // Bounds of every stored point.
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

struct StrokeRecord {
    double width = 1;
    double miter_limit = 10;
    double dash_offset = 0;
    // The linear part of the stroke's transform: the pen and the dashes are
    // measured in the user space it defines.
    double xx = 1;
    double yx = 0;
    double xy = 0;
    double yy = 1;
    std::uint32_t dash_begin = 0;
    std::uint32_t dash_count = 0;
    StrokeJoin join = StrokeJoin::Miter;
    StrokeCap cap = StrokeCap::Butt;
};

struct PaintRecord {
    Paint paint;
    // Device pixels to paint space (image paints), snapped to cairo's pattern
    // precision (1/65536).
    Affine device_to_paint;
};

enum class Op : std::uint8_t { Fill, Stroke, PushClip, PopClip, PushLayer, PopLayer };

struct Command {
    Op op = Op::Fill;
    FillRule rule = FillRule::NonZero;
    bool aliased = false;
    // PushLayer and PopLayer of a layer that composites like its content
    // drawn directly (normal blending, opacity 1, no mask, no blending
    // inside): the replay passes over them.
    bool passthrough = false;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1;
    std::uint32_t path = NONE;
    std::uint32_t paint = NONE;
    std::uint32_t stroke = NONE;
    std::uint32_t mask = NONE;
    // PushLayer: the index of its PopLayer.
    std::uint32_t partner = NONE;
    // The pixels the command can change (draws, layers) or the clip path's
    // bounds (clips), already cut to the canvas and the enclosing clips.
    IBox box;
};

struct Recording {
    int width = 1;
    int height = 1;
    std::vector<PathOp> ops;
    std::vector<Point> points;
    std::vector<DevicePath> paths;
    std::vector<StrokeRecord> strokes;
    std::vector<double> dashes;
    std::vector<PaintRecord> paints;
    std::vector<std::shared_ptr<const Mask>> masks;
    std::vector<Command> commands;
};

// `std::nearbyint` in the default rounding mode (to nearest, ties to even),
// without the library call that every recorded point would make twice.
// Adding and taking away 2^52 rounds a double of magnitude below 2^52 to a
// whole number in the addition itself; larger ones, infinities and NaN are
// whole already. Strict IEEE arithmetic (no -ffast-math) keeps both steps.
inline double round_to_even(double v) {
    constexpr double TWO_52 = 4503599627370496.0;
    const double a = std::fabs(v);
    if (!(a < TWO_52)) return v;
    return std::copysign((a + TWO_52) - TWO_52, v);
}
// The nearest point of cairo's 24.8 fixed-point grid.
inline double snap(double v) { return round_to_even(v * 256.0) / 256.0; }
// The nearest value of pixman's 16.16 fixed-point grid.
inline double snap16(double v) { return round_to_even(v * 65536.0) / 65536.0; }

// Device coordinates beyond this are cut away before they reach cairo, whose
// fixed-point numbers end at 2^23.
inline constexpr double COORD_LIMIT = 4194304.0;
// Coordinates are cut to this box when some lie beyond COORD_LIMIT.
inline constexpr double CUT_LIMIT = 2097152.0;

// Appends `path` mapped by `t` to the recording. Quadratic segments become
// cubic; a path with a non-finite coordinate is refused (false). Paths that
// reach beyond COORD_LIMIT are flattened and cut to the CUT_LIMIT box, as
// closed polygons (`closed_cut`, for fills and clips) or as open polylines
// (for strokes).
bool append_device_path(Recording& rec, const BezPath& path, const Affine& t, bool closed_cut, DevicePath& out);
// The same for a rectangle's path (pdf_interpret::geometry::rect_path), the
// same ops and points, without building the path: images and each glyph
// copied from a glyph tile are drawn through one, some thousands a page.
bool append_device_rect(Recording& rec, const pdf_interpret::geometry::Rect& rect, const Affine& t, DevicePath& out);
// Appends a copy of `src` (a path of `from`) moved by (dx, dy), snapped again.
DevicePath append_translated_path(Recording& rec, const Recording& from, const DevicePath& src, double dx, double dy);
// The four corner points of a path that is a move and three or four lines
// (the fourth back to the start), with an optional close; none otherwise.
const Point* quad_corners(const Recording& rec, const DevicePath& dp);
// Length of the path's control polygon (an upper bound of its arc length).
double polygon_length(const BezPath& path);

// The pixel box holding [x0, x1] × [y0, y1] widened by `margin` pixels,
// saturated to the int range.
IBox pixel_box(double x0, double y0, double x1, double y1, double margin);

// A shared process-wide pool for the rasteriser's tiles.
void run_parallel(std::size_t count, std::uint16_t threads, const std::function<void(std::size_t)>& fn);
// Runs fn(0..count-1) on the calling thread, the items open to threads in
// help_with_lent_tiles; returns once all have run.
void run_lending(std::size_t count, const std::function<void(std::size_t)>& fn);

// A job handed to the pool's workers without the calling thread: `fn` runs
// for items 0..count-1, on at most `helpers` workers at a time. The caller
// must `join_parallel` it before anything `fn` refers to goes away.
struct PoolJob;
std::shared_ptr<PoolJob> start_parallel(std::size_t count, std::size_t helpers, std::function<void(std::size_t)> fn);
// Runs the job's items no worker has taken yet on the calling thread, then
// waits until every item has finished.
void join_parallel(const std::shared_ptr<PoolJob>& job);

}  // namespace pdf_render::raster
