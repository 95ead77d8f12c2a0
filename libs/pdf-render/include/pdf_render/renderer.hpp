// The device that turns the interpreter's drawing calls into rasteriser work:
// paints, fills and strokes with their minimum widths and blend layers, clip
// paths, transparency groups and soft masks, images and image masks, glyphs
// through the glyph outline cache, and pattern paints.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/numeric/int128.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "pdf_interpret/device.hpp"
#include "pdf_interpret/pattern.hpp"
#include "pdf_interpret/x_object/image.hpp"
#include "pdf_render/glyph_cache.hpp"
#include "pdf_render/raster.hpp"

namespace pdf_render::prefetch {
class ImagePrefetch;
}

namespace pdf_render::renderer {

using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Rect;
using pdf_interpret::soft_mask::SoftMask;
using pdf_interpret::types::BlendMode;
using pdf_interpret::types::FillRule;
using pdf_interpret::types::Paint;
using pdf_interpret::types::StrokeProps;

// Soft masks kept per renderer; beyond this the oldest is dropped (it is
// recorded again if met again).
inline constexpr std::size_t MAX_MASK_CACHE = 64;

// Glyph images of Type 3 fonts, ready to draw, and their device tiles, kept
// per thread from page to page (keys are made from the bitmap's bytes, so
// documents may share them): each distinct bitmap, colour and device size is
// resampled and padded once, and drawn once per quarter-pixel phase. At most
// this many entries and bytes; beyond, the oldest go first.
inline constexpr std::size_t MAX_GLYPH_IMAGES = 8192;
inline constexpr std::size_t MAX_GLYPH_IMAGE_BYTES = std::size_t{16} << 20;
// Lets go of this thread's glyph images and tiles (those shared between
// threads stay): for a pool thread that will not draw again soon.
void release_thread_glyph_images();
// Lets go of the outline tiles the threads share. A page that needs one
// again scan-converts it from its key, to the same pixels.
void release_shared_glyph_tiles();

// A tiling-pattern cell buffer holds at most this many pixels along each
// side; a larger step is drawn at a coarser scale and stretched to its size.
inline constexpr std::uint32_t MAX_CELL_SIDE = 4096;
// Copies of a cell's content drawn into the cell, along each axis (content
// reaching more than this many steps beyond its first step is cut).
inline constexpr int MAX_CELL_COPIES = 32;

// A colour as the rasteriser paints it: converted to 8-bit RGB (opaque black
// when the space cannot convert it), its alpha quantised to 8 bits, alpha 0
// for a Separation or DeviceN space whose colourants are None.
std::array<std::uint8_t, 4> solid_rgba(const pdf_interpret::color::Color& color);

// Warnings of one page, each logged once whatever the number of pixels or
// draws that meet it. Shared by the page's renderer and its separate
// renderers (masks, pattern cells).
class PageWarnings {
public:
    enum class Kind : std::uint8_t { TransferFunction, Count };
    // Logs `message` under target "pdf_render::renderer" the first time `kind` is met.
    void warn(Kind kind, std::string_view message);

private:
    std::array<bool, static_cast<std::size_t>(Kind::Count)> seen_{};
};

class Renderer final : public pdf_interpret::device::Device {
public:
    Renderer(std::uint16_t width, std::uint16_t height, raster::RasterSettings settings);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- the device protocol ---
    void draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                   const pdf_interpret::types::PathDrawMode& mode) override;
    void draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                   const pdf_interpret::types::PathDrawMode& mode) override;
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                    const Paint& paint, const pdf_interpret::types::GlyphDrawMode& mode) override;
    void draw_image(const pdf_interpret::types::Image& image, const Affine& transform) override;
    void set_soft_mask(const std::optional<SoftMask>& mask) override;
    void set_blend_mode(BlendMode mode) override { blend_mode = mode; }
    void push_transparency_group(float opacity, const std::optional<SoftMask>& mask, BlendMode mode) override;
    void pop_transparency_group() override;
    void push_clip_path(const BezPath& path, FillRule rule) override;
    void pop_clip_path() override;

    // --- drawing entry points shared by images, glyphs and patterns ---
    void fill_path(const BezPath& path, const Affine& transform, const Paint& paint, FillRule rule);
    void stroke_path(const BezPath& path, const Affine& transform, const Paint& paint, const StrokeProps& props,
                     bool glyph);
    // Prepares the rasteriser's paint for drawing `path` under the current
    // transform; a pattern may answer a clip path in device space.
    std::optional<BezPath> set_paint(const Paint& paint, const BezPath& path, bool stroke);
    raster::Stroke set_stroke_properties(const StrokeProps& props, double width) const;
    // Runs `action` inside a blend layer when the blend mode is not Normal.
    void with_blend(const std::function<void()>& action);

    // The decoded-image routine: colour planes with an optional alpha plane
    // of any size, under the context's current transform.
    void draw_image_planes(const pdf_interpret::x_object::ImagePlane& color,
                           const pdf_interpret::x_object::ImagePlane* alpha);

    // The rendered form of a soft mask, through the mask cache.
    std::shared_ptr<const raster::Mask> mask_for(const SoftMask& mask);

    // With worker threads, the outline tiles of glyphs are drawn by the
    // pool's workers while the page is interpreted: call this before the
    // context's recording is rasterised, so that every tile is there.
    void finish_outline_tiles();
    raster::RenderContext& context() { return context_; }
    const raster::RenderContext& context() const { return context_; }
    glyph_cache::GlyphOutlineCache& glyph_cache() { return glyph_cache_; }
    void set_warnings(std::shared_ptr<PageWarnings> warnings) { warnings_ = std::move(warnings); }
    // Where the page's large images are being decoded ahead; the renderer
    // takes an image's planes from there instead of decoding them itself.
    void set_image_prefetch(prefetch::ImagePrefetch* prefetch) { image_prefetch_ = prefetch; }
    const std::shared_ptr<PageWarnings>& warnings() const { return warnings_; }
    // Number of soft masks recorded by this renderer (each distinct mask once).
    std::size_t masks_drawn() const { return masks_drawn_; }
    // Number of rendered masks the cache holds now.
    std::size_t masks_cached() const { return mask_cache_.size(); }
    // Type 3 glyph images prepared (resampled, padded) and reused so far.
    std::size_t glyph_images_made() const { return glyph_images_made_; }
    std::size_t glyph_images_reused() const { return glyph_images_reused_; }
    // Device tiles of glyph images drawn (one per image, transform and phase).
    std::size_t glyph_tiles_made() const { return glyph_tiles_made_; }
    // Device tiles of filled outline glyphs drawn (one per outline, linear
    // transform, phase and colour).
    std::size_t outline_tiles_made() const { return outline_tiles_made_; }

    bool in_pattern_cell = false;
    bool in_glyph = false;
    BlendMode blend_mode = BlendMode::Normal;

private:
    // The two pattern branches of `set_paint`.
    std::optional<BezPath> shading_paint(const pdf_interpret::pattern::ShadingPattern& pattern, const BezPath& path,
                                         bool stroke);
    std::optional<BezPath> tiling_paint(const pdf_interpret::pattern::TilingPattern& pattern, const BezPath& path,
                                        bool stroke);
    // A settings copy without worker threads, for separate renderers.
    raster::RasterSettings nested_settings() const;
    void draw_stencil(const pdf_interpret::x_object::ImagePlane& stencil, const Paint& paint);
    // A Type 3 glyph's image mask in a solid colour, through the glyph-image
    // cache: the same pixmap, transform and paint as drawing it anew.
    void draw_glyph_stencil(const pdf_interpret::x_object::ImagePlane& stencil, const std::array<std::uint8_t, 4>& c);
    // Draws premultiplied RGBA pixels covering image space (0, 0, w, h).
    void draw_pixels(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     raster::Quality quality);
    // Paints a pixmap of at most a surface's size over image space
    // (0, 0, width, height).
    void draw_pixmap(std::shared_ptr<const raster::Pixmap> pixmap, std::uint32_t width, std::uint32_t height,
                     raster::Quality quality);

    raster::RenderContext context_;
    glyph_cache::GlyphOutlineCache glyph_cache_;
    absl::flat_hash_map<absl::uint128, std::shared_ptr<const raster::Mask>, pdf_interpret::cache::KeyHash> mask_cache_;
    std::deque<absl::uint128> mask_order_;
    std::shared_ptr<const raster::Mask> soft_mask_;
    std::shared_ptr<PageWarnings> warnings_;
    prefetch::ImagePrefetch* image_prefetch_ = nullptr;
    std::size_t masks_drawn_ = 0;

    struct GlyphImage {
        std::shared_ptr<const raster::Pixmap> pixmap;
        raster::Quality quality = raster::Quality::Nearest;
    };
    // Lays a glyph image placed by `placed` down through its device tile.
    void draw_glyph_tile(const absl::uint128& image_key, const GlyphImage& image, const Affine& placed);
    std::size_t glyph_images_made_ = 0;
    std::size_t glyph_images_reused_ = 0;
    std::size_t glyph_tiles_made_ = 0;
    // A filled outline glyph in a solid colour through its device tile;
    // false when the glyph is to be filled as a path instead (too large, far
    // off the canvas, empty, invisible, turned by other than quarter turns,
    // or in a pattern cell).
    bool draw_outline_glyph_tile(const glyph_cache::GlyphKey& glyph, const BezPath& path, const Affine& placed,
                                 const std::array<std::uint8_t, 4>& c);
    std::size_t outline_tiles_made_ = 0;
    // While a glyph image is made: the pixmap `draw_pixmap` was given.
    bool capture_pixmap_ = false;
    std::optional<GlyphImage> captured_;

    // The pixmap last made of a decoded image's planes at their own size,
    // held with the image, for the next draw of the same planes: a page
    // drawing one image many times made a pixmap per draw, on the
    // interpreting thread (demo-ocgx p5: 38 draws of one image, 15 ms of a
    // 40 ms interpretation).
    struct PixmapMemo {
        std::shared_ptr<const pdf_interpret::x_object::DecodedImageXObject> image;
        const pdf_interpret::x_object::ImagePlane* color = nullptr;
        const pdf_interpret::x_object::ImagePlane* alpha = nullptr;
        std::shared_ptr<const raster::Pixmap> pixmap;
    };
    PixmapMemo pixmap_memo_;
    // While `draw_image` draws a decoded image's own planes: that image.
    std::shared_ptr<const pdf_interpret::x_object::DecodedImageXObject> drawing_image_;
    // The memo's pixmap when `color` and `alpha` are the planes it was made
    // of; none otherwise.
    std::shared_ptr<const raster::Pixmap> remembered(const pdf_interpret::x_object::ImagePlane& color,
                                                     const pdf_interpret::x_object::ImagePlane* alpha) const;
    // Keeps `pixmap`, made of `color` and `alpha` at their own size, when
    // they are the planes of the image `draw_image` is drawing.
    void remember(const pdf_interpret::x_object::ImagePlane& color, const pdf_interpret::x_object::ImagePlane* alpha,
                  const std::shared_ptr<const raster::Pixmap>& pixmap);
};

// Records a soft mask's group in a separate renderer of the given size and
// returns it as a mask: alpha or luminosity, through the transfer function.
std::shared_ptr<const raster::Mask> draw_soft_mask(const SoftMask& mask, raster::RasterSettings settings,
                                                   std::uint16_t width, std::uint16_t height,
                                                   const std::shared_ptr<PageWarnings>& warnings);

// The key the renderer caches a soft mask under: its own key (group and
// transform), its kind, backdrop, transfer function and bounding box.
absl::uint128 soft_mask_key(const SoftMask& mask, const std::optional<std::array<std::uint8_t, 256>>& table);

// The 256-entry table of a soft mask's transfer function, none without one.
std::optional<std::array<std::uint8_t, 256>> transfer_table(const SoftMask& mask,
                                                            const std::shared_ptr<PageWarnings>& warnings);

}  // namespace pdf_render::renderer
