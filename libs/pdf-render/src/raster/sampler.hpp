// Image sampling done here rather than by cairo, for placements cairo's
// 16.16 fixed-point pattern matrices cannot follow (strong magnification,
// where the rounding of the matrix would move the image by whole pixels), and
// generated paints moved by fractions of a pixel.
#pragma once

#include <memory>

#include "raster/recording.hpp"

namespace pdf_render::raster {

class ImageSampler final : public PixelSource {
public:
    ImageSampler(std::shared_ptr<const Pixmap> pixmap, const Affine& device_to_image, const ImagePaint& paint)
        : pixmap_(std::move(pixmap)), m_(device_to_image), paint_(paint) {}

    void generate(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const override;

    // The same image moved by (dx, dy) device pixels.
    std::shared_ptr<const PixelSource> translated(double dx, double dy) const;

private:
    // `generate` for nearest sampling of an image neither skewed nor turned
    // other than by quarters; false (and nothing written) for any other
    // placement.
    bool generate_upright_nearest(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const;

    std::shared_ptr<const Pixmap> pixmap_;
    Affine m_;
    ImagePaint paint_;
};

// A generated paint moved by (dx, dy): exact for images, to the nearest pixel
// for other sources.
std::shared_ptr<const PixelSource> translate_source(const std::shared_ptr<const PixelSource>& source, double dx,
                                                    double dy);

}  // namespace pdf_render::raster
