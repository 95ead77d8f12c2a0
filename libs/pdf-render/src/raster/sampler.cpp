#include "raster/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "folivane_support/num.hpp"

namespace pdf_render::raster {

namespace {

using folivane_support::num::saturating_cast;

int wrap(int i, int n, Extend extend) {
    if (extend == Extend::Repeat) {
        const int r = i % n;
        return r < 0 ? r + n : r;
    }
    return std::clamp(i, 0, n - 1);
}

struct Rgba {
    float r, g, b, a;
};

Rgba unpack(std::uint32_t w) {
    return Rgba{static_cast<float>((w >> 16) & 255), static_cast<float>((w >> 8) & 255), static_cast<float>(w & 255),
                static_cast<float>(w >> 24)};
}

std::uint8_t to_u8(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

class ShiftedSource final : public PixelSource {
public:
    ShiftedSource(std::shared_ptr<const PixelSource> inner, int dx, int dy)
        : inner_(std::move(inner)), dx_(dx), dy_(dy) {}
    void generate(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const override {
        inner_->generate(x0 - dx_, y0 - dy_, width, height, rgba, stride);
    }

private:
    std::shared_ptr<const PixelSource> inner_;
    int dx_;
    int dy_;
};

// A sample on a pixel edge takes the pixel before it, as other renderers do.
// Placements stretched onto whole device pixels put many samples exactly on
// edges; the tolerance keeps rounding of the matrix from picking either side.
// `u` is finite, so the ceiling less one is a whole pixel index already: it
// is only clamped to a range that cannot overflow.
int nearest_index(double u, int n, Extend extend) {
    constexpr double ON_EDGE = 1.0 / 4096.0;
    return wrap(saturating_cast<int>(std::clamp(std::ceil(u - ON_EDGE) - 1, -1e9, 1e9)), n, extend);
}

void put(std::uint8_t* out, std::uint32_t w, float opacity) {
    const Rgba c = unpack(w);
    out[0] = to_u8(c.r * opacity);
    out[1] = to_u8(c.g * opacity);
    out[2] = to_u8(c.b * opacity);
    out[3] = to_u8(c.a * opacity);
}

}  // namespace

bool ImageSampler::generate_upright_nearest(int x0, int y0, int width, int height, std::uint8_t* rgba,
                                            std::size_t stride) const {
    // Without skew, upright or turned a quarter, each image coordinate of a
    // device pixel depends on one device coordinate alone (the other term of
    // the matrix is a zero times a finite coordinate, which leaves the sum as
    // it is), so each is worked out once per column or row of the region
    // instead of per pixel: the pixel's offset in the image is the sum of
    // its column's part and its row's part.
    const bool upright = m_.b == 0 && m_.c == 0;
    const bool turned = m_.a == 0 && m_.d == 0;
    if (!upright && !turned) return false;
    const int w = static_cast<int>(pixmap_->width());
    const int h = static_cast<int>(pixmap_->height());
    const std::uint32_t* px = pixmap_->data();
    const float opacity = std::clamp(paint_.opacity, 0.0f, 1.0f);
    constexpr std::int64_t OUTSIDE = -1;
    // The part of the offset given by image coordinate `t` (u along a row
    // of the image, v down its columns), or OUTSIDE when it is not finite.
    auto part = [&](double t, bool along_row) -> std::int64_t {
        if (!std::isfinite(t)) return OUTSIDE;
        if (along_row) return nearest_index(t, w, paint_.extend_x);
        return std::int64_t{nearest_index(t, h, paint_.extend_y)} * w;
    };
    const double x_first = x0 + 0.5;
    const double y_first = y0 + 0.5;
    std::vector<std::int64_t> columns(static_cast<std::size_t>(std::max(width, 0)));
    for (int i = 0; i < width; ++i) {
        const double x = x0 + i + 0.5;
        columns[static_cast<std::size_t>(i)] =
            upright ? part(m_.a * x + m_.c * y_first + m_.e, true) : part(m_.b * x + m_.d * y_first + m_.f, false);
    }
    for (int j = 0; j < height; ++j) {
        std::uint8_t* row = rgba + static_cast<std::size_t>(j) * stride;
        const double y = y0 + j + 0.5;
        const std::int64_t row_part =
            upright ? part(m_.b * x_first + m_.d * y + m_.f, false) : part(m_.a * x_first + m_.c * y + m_.e, true);
        if (row_part == OUTSIDE) {
            std::fill(row, row + static_cast<std::size_t>(width) * 4, std::uint8_t{0});
            continue;
        }
        const std::uint32_t* src = px + row_part;
        if (opacity == 1.0f) {
            // A byte times one, rounded, is the byte.
            for (int i = 0; i < width; ++i, row += 4) {
                const std::int64_t c = columns[static_cast<std::size_t>(i)];
                if (c == OUTSIDE) {
                    row[0] = row[1] = row[2] = row[3] = 0;
                    continue;
                }
                const std::uint32_t p = src[c];
                row[0] = static_cast<std::uint8_t>(p >> 16);
                row[1] = static_cast<std::uint8_t>(p >> 8);
                row[2] = static_cast<std::uint8_t>(p);
                row[3] = static_cast<std::uint8_t>(p >> 24);
            }
        } else {
            for (int i = 0; i < width; ++i, row += 4) {
                const std::int64_t c = columns[static_cast<std::size_t>(i)];
                put(row, c == OUTSIDE ? 0 : src[c], opacity);
            }
        }
    }
    return true;
}

void ImageSampler::generate(int x0, int y0, int width, int height, std::uint8_t* rgba, std::size_t stride) const {
    const bool nearest = paint_.quality == Quality::Nearest;
    if (nearest && generate_upright_nearest(x0, y0, width, height, rgba, stride)) return;
    const int w = static_cast<int>(pixmap_->width());
    const int h = static_cast<int>(pixmap_->height());
    const std::uint32_t* px = pixmap_->data();
    const float opacity = std::clamp(paint_.opacity, 0.0f, 1.0f);
    for (int j = 0; j < height; ++j) {
        std::uint8_t* row = rgba + static_cast<std::size_t>(j) * stride;
        const double y = y0 + j + 0.5;
        for (int i = 0; i < width; ++i) {
            const double x = x0 + i + 0.5;
            double u = m_.a * x + m_.c * y + m_.e;
            double v = m_.b * x + m_.d * y + m_.f;
            Rgba c{};
            if (!std::isfinite(u) || !std::isfinite(v)) {
                c = Rgba{0, 0, 0, 0};
            } else if (nearest) {
                const int iu = nearest_index(u, w, paint_.extend_x);
                const int iv = nearest_index(v, h, paint_.extend_y);
                c = unpack(px[static_cast<std::size_t>(iv) * w + iu]);
            } else {
                u -= 0.5;
                v -= 0.5;
                const double fu = std::floor(std::clamp(u, -1e9, 1e9));
                const double fv = std::floor(std::clamp(v, -1e9, 1e9));
                const float tx = static_cast<float>(u - fu);
                const float ty = static_cast<float>(v - fv);
                const int u0 = saturating_cast<int>(fu);
                const int v0 = saturating_cast<int>(fv);
                const int ua = wrap(u0, w, paint_.extend_x);
                const int ub = wrap(u0 + 1, w, paint_.extend_x);
                const int va = wrap(v0, h, paint_.extend_y);
                const int vb = wrap(v0 + 1, h, paint_.extend_y);
                const Rgba p00 = unpack(px[static_cast<std::size_t>(va) * w + ua]);
                const Rgba p10 = unpack(px[static_cast<std::size_t>(va) * w + ub]);
                const Rgba p01 = unpack(px[static_cast<std::size_t>(vb) * w + ua]);
                const Rgba p11 = unpack(px[static_cast<std::size_t>(vb) * w + ub]);
                auto mix = [&](float a, float b, float cc, float d) {
                    const float top = a + (b - a) * tx;
                    const float bottom = cc + (d - cc) * tx;
                    return top + (bottom - top) * ty;
                };
                c = Rgba{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
                         mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
            }
            row[4 * i + 0] = to_u8(c.r * opacity);
            row[4 * i + 1] = to_u8(c.g * opacity);
            row[4 * i + 2] = to_u8(c.b * opacity);
            row[4 * i + 3] = to_u8(c.a * opacity);
        }
    }
}

std::shared_ptr<const PixelSource> ImageSampler::translated(double dx, double dy) const {
    return std::make_shared<ImageSampler>(pixmap_, m_ * Affine::translate(-dx, -dy), paint_);
}

std::shared_ptr<const PixelSource> translate_source(const std::shared_ptr<const PixelSource>& source, double dx,
                                                    double dy) {
    if (const auto* image = dynamic_cast<const ImageSampler*>(source.get())) return image->translated(dx, dy);
    const int ix = saturating_cast<int>(std::nearbyint(dx));
    const int iy = saturating_cast<int>(std::nearbyint(dy));
    if (ix == 0 && iy == 0) return source;
    return std::make_shared<ShiftedSource>(source, ix, iy);
}

}  // namespace pdf_render::raster
