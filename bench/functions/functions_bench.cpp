// Evaluations per second of the function kinds that run per pixel (a sampled
// function of two inputs and three outputs, a calculator tint transform) and
// conversions per second of ICC RGB → RGB and DeviceCMYK → RGB, both one
// colour per call (as paint setting and shadings convert) and a row of 1024
// pixels per call (as image decoding converts).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

using namespace pdf_interpret;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

constexpr std::size_t ROW = 1024;

// Object 1 of a one-object document.
struct Doc {
    pdf_syntax::xref::XRef xref;
    explicit Doc(const std::string& body) {
        pdf_syntax::xref::MapRepr map;
        map.map.emplace(ObjectIdentifier{1, 0}, pdf_syntax::xref::EntryType::normal(9));
        xref = pdf_syntax::xref::XRef::from_map(
            pdf_syntax::SharedBytes::copy_of("%PDF-1.7\n1 0 obj\n" + body + "\nendobj\n"), std::move(map));
    }
    Object object() const { return *xref.get<Object>(ObjectIdentifier{1, 0}); }
};

function::Function sampled_2_in_3_out() {
    // A 16 × 16 grid of RGB samples.
    std::string samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            samples.push_back(static_cast<char>(x * 17));
            samples.push_back(static_cast<char>(y * 17));
            samples.push_back(static_cast<char>((x + y) * 8));
        }
    Doc doc("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [16 16] /BitsPerSample 8 /Length " +
            std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    return *function::Function::create(doc.object());
}

function::Function calculator_tint() {
    // A spot-colour tint transform to CMYK of the usual shape.
    Doc doc(
        "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Length 60 >>\nstream\n"
        "{ dup 0.85 mul exch dup 0.1 mul exch dup 0 mul exch 0.2 mul }\nendstream");
    return *function::Function::create(doc.object());
}

std::vector<float> points(std::size_t count, std::size_t dims) {
    std::vector<float> out;
    for (std::size_t i = 0; i < count * dims; ++i) out.push_back(static_cast<float>((i * 7919) % 1000) / 999.0f);
    return out;
}

void BM_Type0_2in3out(benchmark::State& state) {
    const auto f = sampled_2_in_3_out();
    const auto p = points(ROW, 2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < ROW; ++i) benchmark::DoNotOptimize(f.eval({p[2 * i], p[2 * i + 1]}));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROW));
}
BENCHMARK(BM_Type0_2in3out);

void BM_Type4_TintTransform(benchmark::State& state) {
    const auto f = calculator_tint();
    const auto p = points(ROW, 1);
    for (auto _ : state) {
        for (std::size_t i = 0; i < ROW; ++i) benchmark::DoNotOptimize(f.eval({p[i]}));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROW));
}
BENCHMARK(BM_Type4_TintTransform);

color::ColorSpace icc_rgb() {
    // sRGB primaries with a plain gamma of 2.2: a typical embedded camera or
    // scanner profile that is not marked sRGB.
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return color::ColorSpace(color::ICCBased{*color::ICCProfile::create(bytes, 3)});
}

void per_colour(benchmark::State& state, const color::ColorSpace& cs) {
    const std::size_t n = cs.num_components();
    const auto p = points(ROW, n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < ROW; ++i)
            benchmark::DoNotOptimize(cs.to_rgba(std::span(p).subspan(i * n, n), 1.0f, false));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROW));
}

void per_row(benchmark::State& state, const color::ColorSpace& cs) {
    const std::size_t n = cs.num_components();
    std::vector<std::uint8_t> in(ROW * n);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<std::uint8_t> out(ROW * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cs.convert_u8(in, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROW));
}

void BM_IccRgb_PerColour(benchmark::State& state) { per_colour(state, icc_rgb()); }
void BM_IccRgb_Row(benchmark::State& state) { per_row(state, icc_rgb()); }
void BM_DeviceCmyk_PerColour(benchmark::State& state) { per_colour(state, color::ColorSpace::device_cmyk()); }
void BM_DeviceCmyk_Row(benchmark::State& state) { per_row(state, color::ColorSpace::device_cmyk()); }
BENCHMARK(BM_IccRgb_PerColour);
BENCHMARK(BM_IccRgb_Row);
BENCHMARK(BM_DeviceCmyk_PerColour);
BENCHMARK(BM_DeviceCmyk_Row);

}  // namespace

BENCHMARK_MAIN();
