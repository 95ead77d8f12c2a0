// Writes a photo-like 8-bit RGB picture as binary PPM, for the JPEG 2000
// stage benchmark: a sky with a soft gradient and clouds, an uneven horizon,
// textured ground, a few shaded objects with hard edges, thin straight lines
// and sensor noise. Colour channels are correlated as in a camera picture,
// so the component transform has real work to do. Deterministic for a seed.
//
//   jpx_photo WIDTH HEIGHT OUT.ppm [SEED]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

float lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    return static_cast<float>(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) >> 8) /
           16777216.0f;
}

// Smoothly interpolated value noise in [0, 1).
float value_noise(float x, float y, std::uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Fractal noise: octaves of halving amplitude, in about [0, 1).
float fractal(float x, float y, int octaves, std::uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * value_noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

struct Blob {
    float cx, cy, rx, ry;
    float r, g, b;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: jpx_photo WIDTH HEIGHT OUT.ppm [SEED]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const std::uint32_t seed = argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 7;
    if (w <= 0 || h <= 0) return 2;
    const float scale = static_cast<float>(std::max(w, h));
    std::vector<Blob> blobs;
    for (int i = 0; i < 14; ++i) {
        const auto u = [&](int k) { return lattice(i, k, seed + 9); };
        blobs.push_back({u(0) * w, (0.45f + 0.5f * u(1)) * h, (0.03f + 0.1f * u(2)) * scale,
                         (0.03f + 0.12f * u(3)) * scale, 40 + 160 * u(4), 40 + 140 * u(5), 30 + 120 * u(6)});
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const float v = static_cast<float>(y) / h;
        for (int x = 0; x < w; ++x) {
            const float px = x / scale, py = y / scale;
            const float horizon = 0.42f + 0.08f * (fractal(px * 3, 0.5f, 5, seed + 1) - 0.5f);
            float r, g, b;
            if (v < horizon) {
                // Sky: darker blue above, paler at the horizon, soft clouds.
                const float t = v / horizon;
                const float cloud = std::clamp((fractal(px * 4, py * 9, 6, seed + 2) - 0.48f) * 3.0f, 0.0f, 1.0f);
                r = 70 + 110 * t + cloud * 120;
                g = 120 + 90 * t + cloud * 100;
                b = 200 + 40 * t + cloud * 20;
            } else {
                // Ground: grass and soil with fine texture, darker toward the bottom.
                const float t = (v - horizon) / (1 - horizon);
                const float coarse = fractal(px * 6, py * 6, 4, seed + 3);
                const float fine = fractal(px * 180, py * 180, 3, seed + 4);
                r = 60 + 90 * coarse + 50 * fine - 30 * t;
                g = 90 + 80 * coarse + 45 * fine - 35 * t;
                b = 30 + 40 * coarse + 25 * fine - 15 * t;
            }
            // Objects with shading, a hard outline and a textured surface.
            for (const auto& o : blobs) {
                const float dx = (x - o.cx) / o.rx, dy = (y - o.cy) / o.ry;
                const float d = dx * dx + dy * dy;
                if (d < 1) {
                    const float shade = 0.55f + 0.45f * (1 - d) - 0.25f * dx;
                    const float tex = fractal(px * 90, py * 90, 3, seed + 5);
                    r = o.r * shade + 30 * tex;
                    g = o.g * shade + 30 * tex;
                    b = o.b * shade + 30 * tex;
                }
            }
            // Thin straight lines (wires, edges of buildings).
            if ((x + y / 7) % 997 < 3 || std::abs(y - static_cast<int>(0.3f * h + 0.05f * x)) < 2) r = g = b = 35;
            // Sensor noise, partly shared between the channels.
            const std::uint32_t n = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed + 6);
            const float common = static_cast<float>(n & 0xFF) / 255.0f * 6 - 3;
            const float own = static_cast<float>((n >> 8) & 0xFF) / 255.0f * 4 - 2;
            unsigned char* p = row.data() + 3 * static_cast<std::size_t>(x);
            p[0] = static_cast<unsigned char>(std::clamp(r + common + own, 0.0f, 255.0f));
            p[1] = static_cast<unsigned char>(std::clamp(g + common, 0.0f, 255.0f));
            p[2] = static_cast<unsigned char>(std::clamp(b + common - own, 0.0f, 255.0f));
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
