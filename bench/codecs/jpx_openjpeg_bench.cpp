// Our JPEG 2000 decode to interleaved 8-bit samples against libopenjp2's, in
// process, on the same bytes in memory, one thread each.
//
//   JPX_BENCH_DIR=/tmp/jpx-bench taskset -c 2 jpx_openjpeg_bench [--benchmark_filter=...]
//
// The directory holds the files bench/codecs/jpx_openjpeg.py writes:
// photo-lossless.j2k, photo-r20.j2k and photo-tiled.j2k (6000 x 8000 RGB:
// 5-3 one tile, 9-7 at 1:20, 5-3 in 1024 x 1024 tiles) and grey12.j2k
// (2000 x 3000, 12 bits); the glymur samples come from the python3-glymur
// package. Rows per file: "ours" (parse, Image::decode with a fresh context,
// data_u8) and "openjpeg" (opj_read_header, opj_decode, opj_end_decompress
// with one thread, then the planes scaled to 8 bits and interleaved, as
// data_u8 gives them); the "reduce3" rows decode at 1/8 (our target size of
// an eighth, libopenjp2's cp_reduce 3). The vector level our transforms run
// at is recorded in the context as "vector_level".
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folivane_jpeg2000/j2c/vector_level.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace {

namespace j2k = folivane_jpeg2000;

std::vector<std::uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- ours

std::size_t ours(const std::vector<std::uint8_t>& bytes, unsigned reduce) {
    j2k::j2c::DecodeOptions options;
    // libopenjp2 applies a palette; so do we here (as the PDF read side does
    // for an image without /ColorSpace).
    options.apply_palette = true;
    if (reduce) {
        auto probe = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
        if (!probe) return 0;
        const auto& sd = probe->header.size_data;
        options.target_size =
            std::pair{std::max(1u, sd.image_width() >> reduce), std::max(1u, sd.image_height() >> reduce)};
    }
    auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
    if (!image) return 0;
    j2k::j2c::decode::DecoderContext ctx;
    auto decoded = image->decode(ctx);
    if (!decoded) return 0;
    return decoded->data_u8().size();
}

// ---- libopenjp2 over a memory stream

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

OPJ_SIZE_T mem_read(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t k = std::min<std::size_t>(n, m->size - m->at);
    std::memcpy(buffer, m->data + m->at, k);
    m->at += k;
    return k;
}
OPJ_OFF_T mem_skip(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<Memory*>(user);
    const auto to = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(m->at) + n, 0, static_cast<OPJ_OFF_T>(m->size));
    const OPJ_OFF_T moved = to - static_cast<OPJ_OFF_T>(m->at);
    m->at = static_cast<std::size_t>(to);
    return moved;
}
OPJ_BOOL mem_seek(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (n < 0 || static_cast<std::size_t>(n) > m->size) return OPJ_FALSE;
    m->at = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

std::size_t openjpeg(const std::vector<std::uint8_t>& bytes, unsigned reduce) {
    Memory memory{bytes.data(), bytes.size()};
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_TRUE);
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, mem_read);
    opj_stream_set_skip_function(stream, mem_skip);
    opj_stream_set_seek_function(stream, mem_seek);
    opj_codec_t* codec = opj_create_decompress(j2k::is_jp2(bytes) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    params.cp_reduce = reduce;
    opj_image_t* image = nullptr;
    std::size_t produced = 0;
    if (opj_setup_decoder(codec, &params) && opj_codec_set_threads(codec, 1) &&
        opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
        opj_end_decompress(codec, stream)) {
        // The same layout as data_u8: pixel after pixel, 8 bits per plane.
        const std::size_t n = image->numcomps;
        const std::size_t pixels = std::size_t{image->comps[0].w} * image->comps[0].h;
        std::vector<std::uint8_t> out(n * pixels);
        for (std::size_t c = 0; c < n; ++c) {
            const auto& comp = image->comps[c];
            if (std::size_t{comp.w} * comp.h != pixels) continue;
            const int prec = static_cast<int>(comp.prec);
            const std::int32_t* s = comp.data;
            if (prec == 8) {
                for (std::size_t i = 0; i < pixels; ++i)
                    out[i * n + c] = static_cast<std::uint8_t>(std::clamp(s[i], 0, 255));
            } else {
                const float scale = 255.0f / static_cast<float>((1 << prec) - 1);
                for (std::size_t i = 0; i < pixels; ++i)
                    out[i * n + c] = static_cast<std::uint8_t>(std::clamp(std::lround(s[i] * scale), 0L, 255L));
            }
        }
        produced = out.size();
    }
    if (image) opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return produced;
}

void run(benchmark::State& state, const std::string& path, bool openjpeg_row, unsigned reduce) {
    const auto bytes = read(path);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + path).c_str());
        return;
    }
    std::size_t produced = 0;
    for (auto _ : state) {
        produced = openjpeg_row ? openjpeg(bytes, reduce) : ours(bytes, reduce);
        benchmark::DoNotOptimize(produced);
    }
    if (produced == 0) state.SkipWithError("decode failed");
    state.counters["output_MB"] = static_cast<double>(produced) / 1e6;
}

int register_all() {
    const char* env = std::getenv("JPX_BENCH_DIR");
    const std::string dir = env ? env : "/tmp/jpx-bench";
    const std::string glymur = "/usr/lib/python3/dist-packages/glymur/data/";
    struct File {
        const char* name;
        std::string path;
        unsigned reduce;
    };
    const File files[] = {
        {"photo_lossless", dir + "/photo-lossless.j2k", 0},
        {"photo_r20", dir + "/photo-r20.j2k", 0},
        {"photo_tiled", dir + "/photo-tiled.j2k", 0},
        {"grey12_2000x3000", dir + "/grey12.j2k", 0},
        {"photo_lossless_reduce3", dir + "/photo-lossless.j2k", 3},
        {"nemo_jp2", glymur + "nemo.jp2", 0},
        {"goodstuff_j2k", glymur + "goodstuff.j2k", 0},
        {"heliov_jpx", glymur + "heliov.jpx", 0},
    };
    // The generated files are there only after the script ran: without them
    // their rows are left out, so that a run over every benchmark passes.
    std::size_t missing = 0;
    for (const auto& f : files) {
        if (!std::filesystem::exists(f.path)) {
            ++missing;
            continue;
        }
        for (const bool theirs : {false, true}) {
            const std::string name = std::string(f.name) + (theirs ? "/openjpeg" : "/ours");
            benchmark::RegisterBenchmark(name.c_str(), run, f.path, theirs, f.reduce)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
        }
    }
    if (missing > 0)
        std::fprintf(stderr,
                     "jpx_openjpeg_bench: %zu files missing, their rows left out (bench/codecs/jpx_openjpeg.py "
                     "writes them into %s)\n",
                     missing, dir.c_str());
    benchmark::AddCustomContext(
        "vector_level",
        std::string(folivane_jpeg2000::j2c::simd::level_name(folivane_jpeg2000::j2c::simd::current_level())));
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
