// Per-pixel cost of prepared shadings (axial, radial, a sampled mesh) and the
// cost of preparing a patch mesh for a page-sized region: the work a
// renderer does for every pixel a shading paints and once per paint.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_interpret/encode.hpp"
#include "pdf_interpret/pattern.hpp"
#include "pdf_interpret/shading.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

using namespace pdf_interpret;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// Wraps the body as object 1 of a tiny document. Its xref entry is 9 because the header "%PDF-1.7"
// and its newline take nine bytes. Gives null when the shading is refused.
std::shared_ptr<const shading::Shading> shading_of(const std::string& body) {
    pdf_syntax::xref::MapRepr map;
    map.map.emplace(ObjectIdentifier{1, 0}, pdf_syntax::xref::EntryType::normal(9));
    const auto xref = pdf_syntax::xref::XRef::from_map(
        pdf_syntax::SharedBytes::copy_of("%PDF-1.7\n1 0 obj\n" + body + "\nendobj\n"), std::move(map));
    auto s = shading::Shading::from_object(*xref.get<Object>(ObjectIdentifier{1, 0}), cache::Cache(),
                                           interpret::WarningSink());
    return s ? std::make_shared<const shading::Shading>(std::move(*s)) : nullptr;
}

// With /N 1 the blend is linear: an input of 0.25 gives 0.75 0 0.25.
const std::string RAMP = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// An n × n grid of Coons patches over 0..255, colours in DeviceRGB.
std::string patch_grid(int n) {
    std::string data;
    // Integer division keeps every coordinate within a byte: 8 patches of 31 reach 248, 16 patches
    // of 15 reach 240.
    const int step = 255 / n;
    auto point = [&](int x, int y) {
        data.push_back(static_cast<char>(x));
        data.push_back(static_cast<char>(y));
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
            // Flag 0 starts a patch that shares no edge with the one before, so all twelve points
            // and four colours must follow: 1 + 24 + 12 = 37 bytes a patch.
            data.push_back(0);
            // Control points a third of the way along keep the edges straight. For the first patch
            // of 31 they lie at 10 and 21.
            const int t = step / 3;
            point(x0, y0), point(x0, y0 + t), point(x0, y1 - t), point(x0, y1), point(x0 + t, y1), point(x1 - t, y1);
            point(x1, y1), point(x1, y1 - t), point(x1, y0 + t), point(x1, y0), point(x1 - t, y0), point(x0 + t, y0);
            for (int c = 0; c < 4; ++c) {
                // The cast keeps the low byte only: i = 13 gives 260, stored as 4.
                data.push_back(static_cast<char>(c * 60));
                data.push_back(static_cast<char>(i * 20));
                data.push_back(static_cast<char>(j * 20));
            }
        }
    }
    // The /Decode ranges map coordinate bytes to themselves and colour bytes to 0..1, so under the
    // identity matrix one unit is one pixel.
    return "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
           "/Decode [0 255 0 255 0 1 0 1 0 1] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

void eval_pixels(benchmark::State& state, const std::string& body, geometry::Affine matrix) {
    pattern::ShadingPattern p;
    p.shading = shading_of(body);
    p.matrix = matrix;
    // Prepared once, before the loop, so that only the evaluation is timed.
    const auto e = p.encode(geometry::Rect{0, 0, 256, 256});
    for (auto _ : state) {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // Samples at the pixel's centre, taken through base_transform into the space eval
                // expects.
                const auto q = e.base_transform.apply({x + 0.5, y + 0.5});
                benchmark::DoNotOptimize(e.eval(q.x, q.y));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void BM_AxialPixels(benchmark::State& state) {
    eval_pixels(state, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 256 256] /Function " + RAMP + " >>",
                geometry::Affine::identity());
}
BENCHMARK(BM_AxialPixels);

void BM_RadialPixels(benchmark::State& state) {
    // The second circle contains the first, and the extension paints beyond it: the far corner
    // lies about 221 from (100, 100), past the radius of 180.
    eval_pixels(state,
                "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [128 128 0 100 100 180] /Extend [true true] "
                "/Function " +
                    RAMP + " >>",
                geometry::Affine::identity());
}
BENCHMARK(BM_RadialPixels);

void BM_MeshPixels(benchmark::State& state) { eval_pixels(state, patch_grid(8), geometry::Affine::identity()); }
BENCHMARK(BM_MeshPixels);

// Preparing a 16 × 16 patch mesh scaled to 2048 × 2048 device pixels.
void BM_MeshEncodePage(benchmark::State& state) {
    pattern::ShadingPattern p;
    p.shading = shading_of(patch_grid(16));
    p.matrix = geometry::Affine::scale(8, 8);
    for (auto _ : state) benchmark::DoNotOptimize(p.encode(geometry::Rect{0, 0, 2048, 2048}));
    // One iteration prepares the whole region, so the item rate is in device pixels covered, not
    // in evaluations.
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_MeshEncodePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
