// JPEG 2000 decoding benchmarks over real codestreams, and the check that the
// single-segment fast path decodes every code-block of a file exactly as the
// generic passes do.
//
//   jpx_bench --check FILE...            fast path against generic passes, per code-block
//   jpx_bench --stages [--runs N] [--levels AVX2,portable...] FILE...
//                                        stage times per vector level (see stages())
//   JPX_BENCH_FILES=a.j2k:b.j2k jpx_bench [--benchmark_filter=...]
//
// The check compares the coefficient words and the values reconstructed from
// them (step 1, with the half-step rounding).
//
// The benchmarks: code-block decoding alone (fast path and generic passes,
// samples per second), the packet and code-block phases of every tile, and the
// whole decode; the difference of the last two is the inverse wavelet
// transform, placement, component transform and level shift.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "folivane_jpeg2000/j2c/bitplane.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"
#include "folivane_jpeg2000/j2c/vector_level.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace {

namespace j2k = folivane_jpeg2000;
using namespace j2k::j2c;

// Keeps the file's bytes beside what was parsed from them, so that a view into the bytes holds as
// long as the object does. The tiles are parsed here for collect() and the packet benchmark; a
// whole decode starts again from image.codestream.
struct Loaded {
    std::vector<std::uint8_t> bytes;
    j2k::Image image;
    std::vector<tile::Tile> tiles;
};

// Reads a file, unwraps a JP2 container if there is one, and parses the headers and tiles without
// decoding a coefficient. A null result means that either parse failed; a file that cannot be
// opened reaches the parser as empty input.
std::unique_ptr<Loaded> load(const std::string& path) {
    auto l = std::make_unique<Loaded>();
    std::ifstream in(path, std::ios::binary);
    l->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    DecodeOptions options;
    auto image = j2k::is_jp2(l->bytes) ? j2k::jp2::parse(l->bytes, options) : parse(l->bytes, options);
    if (!image) return nullptr;
    l->image = std::move(*image);
    j2k::reader::BitReader r(l->image.codestream);
    ByteBudget budget(options.byte_budget);
    auto tiles = tile::parse(r, l->image.header, budget);
    if (!tiles) return nullptr;
    l->tiles = std::move(*tiles);
    return l;
}

// Everything one code-block decode needs, copied out of its tile.
struct Job {
    // Its layers_start and layers_end index Jobs::layers, not the storage of the tile it came
    // from.
    build::CodeBlock block;
    build::SubBandType type;
    std::uint8_t bit_planes;
    bitplane::CodeBlockStyle style;
};

// The code-blocks of one file, detached from the decoder's storage. A job refers to its layers,
// and a layer to its pieces, by index and not by pointer, so the vectors may reallocate while
// collect() appends.
struct Jobs {
    std::vector<Job> jobs;
    std::vector<build::Layer> layers;
    std::vector<segment::Piece> pieces;
    std::uint64_t samples = 0;
};

// Decodes each tile once just to have ctx.storage filled with its sub-bands, precincts,
// code-blocks, layers and pieces, then copies out what one code-block decode needs. The
// coefficients themselves are not used. False means that a tile failed, and out may then hold the
// jobs of earlier tiles.
bool collect(const Loaded& l, Jobs& out) {
    decode::DecoderContext ctx;
    ByteBudget budget(std::uint64_t{8} << 30);
    for (const auto& t : l.tiles) {
        auto progression = progression::TileProgression::make(t, budget);
        if (!progression) return false;
        if (!decode::decode_tile_coefficients(t, l.image.header, *progression, ctx, budget)) return false;
        // Component indexes start at 0 again in each tile, so the storage describes one tile at a
        // time; its jobs have to be copied before the next tile is decoded into the same context.
        const auto& s = ctx.storage;
        for (std::uint32_t c = 0; c < t.component_infos.size(); ++c) {
            const auto& info = t.component_infos[c];
            const auto& p = info.coding_style.parameters;
            const auto& td = s.tile_decompositions[c];
            // Appends the jobs of sub-band b. r is the resolution number that selects the
            // quantisation: 0 for the LL band, 1 and up for the decompositions.
            auto band_jobs = [&](std::uint32_t b, std::uint8_t r) {
                const auto& band = s.sub_bands[b];
                auto q = decode::band_quantization(info, r, band.sub_band_type);
                // A band without usable quantisation adds no jobs, and collect() still succeeds.
                if (!q) return;
                for (auto pi = band.precincts_start; pi < band.precincts_end; ++pi)
                    for (auto i = s.precincts[pi].code_blocks_start; i < s.precincts[pi].code_blocks_end; ++i) {
                        // The style is filled by position, so these five flags must stay in the
                        // order in which CodeBlockStyle takes them.
                        Job j{s.code_blocks[i],
                              band.sub_band_type,
                              q->bit_planes,
                              {p.selective_arithmetic_coding_bypass, p.reset_context_probabilities,
                               p.termination_on_each_pass, p.vertically_causal_context, p.segmentation_symbols}};
                        // Re-base the block's layers and pieces into the job list.
                        const auto first_layer = static_cast<std::uint32_t>(out.layers.size());
                        // With 10 layers already in the list, a block whose layers were 40 to 43
                        // (end exclusive) gets 10 to 13. The pieces of each layer are moved in the
                        // same way, one level down.
                        for (auto li = j.block.layers_start; li < j.block.layers_end; ++li) {
                            build::Layer layer = s.layers[li];
                            const auto first_piece = static_cast<std::uint32_t>(out.pieces.size());
                            for (auto k = layer.segments_start; k < layer.segments_end; ++k)
                                out.pieces.push_back(s.pieces[k]);
                            // The loop above reads the old piece range, so the new one is stored
                            // only after it.
                            layer.segments_start = first_piece;
                            layer.segments_end = static_cast<std::uint32_t>(out.pieces.size());
                            out.layers.push_back(layer);
                        }
                        // Likewise the block's own range is replaced only once the loop over its
                        // old layers has ended.
                        j.block.layers_start = first_layer;
                        j.block.layers_end = static_cast<std::uint32_t>(out.layers.size());
                        // The area of the block, 4096 for 64 x 64, widened to 64 bits before the
                        // multiplication. It feeds the samples per second of the code-block
                        // benchmarks.
                        out.samples += std::uint64_t{j.block.x1 - j.block.x0} * (j.block.y1 - j.block.y0);
                        out.jobs.push_back(j);
                    }
            };
            band_jobs(td.ll_sub_band, 0);
            // If decompositions_start is 6, decomposition 8 is resolution 3; the LL band has taken
            // 0.
            for (auto d = td.decompositions_start; d < td.decompositions_end; ++d)
                for (auto b : s.decompositions[d].sub_bands)
                    band_jobs(b, static_cast<std::uint8_t>(d - td.decompositions_start + 1));
        }
    }
    return true;
}

// Decodes each job once by the given route. The caller owns ctx and buffers and passes the same
// ones again, so repeated calls can reuse their memory. Each block overwrites the coefficients of
// the one before.
void run_jobs(const Jobs& jobs, bitplane::PassRoute route, bitplane::BitPlaneContext& ctx,
              bitplane::SegmentBuffers& buffers) {
    for (const auto& j : jobs.jobs) {
        // A block that prepare() refuses is passed over without a report.
        if (!ctx.prepare(j.block, j.type, j.bit_planes, j.style, false)) continue;
        bitplane::decode_inner(j.block, jobs.layers, jobs.pieces, ctx, buffers, route);
        // Nothing reads the coefficients here; this keeps the compiler from dropping the work that
        // made them.
        benchmark::DoNotOptimize(ctx.coefficients.data());
    }
}

// Decodes each block twice from the same job, into a by the automatic route and into b by the
// generic one, and compares the results. Returns the exit status: 0 only if there was no mismatch.
int check(int argc, char** argv) {
    std::uint64_t blocks = 0, fast_blocks = 0, mismatches = 0;
    for (int i = 2; i < argc; ++i) {
        auto l = load(argv[i]);
        Jobs jobs;
        if (!l || !collect(*l, jobs)) {
            std::printf("%s: cannot decode\n", argv[i]);
            // A file that cannot be loaded or collected counts as one mismatch, so that the check
            // fails instead of passing on fewer files.
            ++mismatches;
            continue;
        }
        bitplane::BitPlaneContext a, b;
        bitplane::SegmentBuffers buffers;
        std::vector<float> va, vb;
        for (const auto& j : jobs.jobs) {
            ++blocks;
            // Both contexts get the same arguments, so a refusal by the first settles it for both.
            // The block is already in the total by then.
            if (!a.prepare(j.block, j.type, j.bit_planes, j.style, false)) continue;
            (void)b.prepare(j.block, j.type, j.bit_planes, j.style, false);
            bitplane::decode_inner(j.block, jobs.layers, jobs.pieces, a, buffers, bitplane::PassRoute::Auto);
            bitplane::decode_inner(j.block, jobs.layers, jobs.pieces, b, buffers, bitplane::PassRoute::Generic);
            // Worked out from the style flags here, not reported by the decoder. If the conditions
            // for the fast path change there, this must follow, or the printed count will be
            // wrong; the comparison does not depend on it.
            const bool fast = !j.style.vertically_causal_context && !j.style.selective_arithmetic_coding_bypass &&
                              !j.style.termination_on_each_pass;
            fast_blocks += fast;
            bool same = a.coefficients == b.coefficients;
            if (same) {
                // The values the wavelet gets, with the half-step rounding that
                // shows each sample's last bit-plane.
                build::SubBand band;
                // A band with exactly the block's bounds, so that the block fills it and the
                // buffers need only the block's size.
                band.x0 = j.block.x0;
                band.y0 = j.block.y0;
                band.x1 = j.block.x1;
                band.y1 = j.block.y1;
                // Both buffers start from zeros, so a sample that neither call writes compares
                // equal and leaves no trace of the previous block.
                va.assign(std::size_t{band.width()} * band.height(), 0.0f);
                vb.assign(va.size(), 0.0f);
                bitplane::store_coefficients(a, j.block, band, va, 1.0f, false);
                bitplane::store_coefficients(b, j.block, band, vb, 1.0f, false);
                // Exact float equality, without a tolerance: the two routes have to agree on each
                // value.
                same = va == vb;
            }
            if (!same) {
                ++mismatches;
                std::printf("%s: code-block %u,%u differs\n", argv[i], j.block.x0, j.block.y0);
            }
        }
    }
    std::printf("%llu code-blocks, %llu on the fast path, %llu mismatches\n", static_cast<unsigned long long>(blocks),
                static_cast<unsigned long long>(fast_blocks), static_cast<unsigned long long>(mismatches));
    return mismatches ? 1 : 0;
}

// Whole decodes of each file, one thread, once per vector level that the
// processor has (each forced in turn, as the vector-level test does, or only
// those named in --levels): the median CPU
// time of every stage over the runs, in milliseconds, as Markdown table rows.
// Each level first decodes once unmeasured, so that the transform buffers and
// the coefficient list have their size, as in a context reused from image to
// image; the planes are new in every decode. "other" is the whole decode's CPU
// time less the stages' (tile progressions, budget checks, clock reads); the
// last column is the whole decode's wall time, which a busy machine inflates.
int stages(int argc, char** argv) {
    // The options come in pairs before the first file name; the loop stops at the first argument
    // that is neither. At least one run is forced, since a median needs a value.
    int runs = 3;
    int first = 2;
    std::string only;
    for (; first + 1 < argc; first += 2) {
        const std::string a = argv[first];
        if (a == "--runs")
            runs = std::max(1, std::atoi(argv[first + 1]));
        else if (a == "--levels")
            only = "," + std::string(argv[first + 1]) + ",";
        else
            break;
    }
    using Field = decode::StageTimes::Duration decode::StageTimes::*;
    // The order here is the order of the columns and of per_stage. A stage that is not listed has
    // its time counted under "other".
    const std::pair<const char*, Field> fields[] = {
        {"tile-parts", &decode::StageTimes::tile_parts},
        {"packets", &decode::StageTimes::packets},
        {"code-blocks", &decode::StageTimes::code_blocks},
        {"wavelet", &decode::StageTimes::wavelet},
        {"placement", &decode::StageTimes::placement},
        {"component transform", &decode::StageTimes::component_transform},
        {"level shift", &decode::StageTimes::level_shift},
    };
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // Takes its list by value, as it sorts it. An even count gives the mean of the middle two: 1,
    // 2, 3, 10 gives 2.5. The list must not be empty.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    namespace simd = j2k::j2c::simd;
    // Commas around both the list and the name make only whole names match, with case and spaces
    // counting. If no name matches, the table has a header and no rows.
    std::vector<simd::Level> levels;
    for (const auto l : simd::supported_levels())
        if (only.empty() || only.find("," + std::string(simd::level_name(l)) + ",") != std::string::npos)
            levels.push_back(l);
    std::printf("| file | level |");
    for (const auto& f : fields) std::printf(" %s |", f.first);
    std::printf(" other | whole decode | wall |\n|---|---|");
    // Right-aligned columns: one for each stage, plus "other", "whole decode" and "wall".
    for (std::size_t i = 0; i < std::size(fields) + 3; ++i) std::printf("---:|");
    std::printf("\n");
    int status = 0;
    for (int i = first; i < argc; ++i) {
        auto l = load(argv[i]);
        if (!l) {
            std::fprintf(stderr, "jpx_bench: cannot parse %s\n", argv[i]);
            status = 1;
            continue;
        }
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name.
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        for (const auto level : levels) {
            simd::force_level(level);
            std::vector<std::vector<double>> per_stage(std::size(fields));
            std::vector<double> whole, wall;
            // A new context for each level, so that none starts with buffers that another level
            // has grown.
            decode::DecoderContext ctx;
            {
                // The unmeasured decode. stage_times is not set yet, and a failure is left for the
                // measured runs to report.
                ByteBudget budget(std::uint64_t{8} << 30);
                (void)decode::decode(l->image.codestream, l->image.header, ctx, budget);
            }
            for (int r = 0; r < runs; ++r) {
                decode::StageTimes times;
                // times is new in each run, so the pointer has to be set again before the decode.
                ctx.stage_times = &times;
                ByteBudget budget(std::uint64_t{8} << 30);
                // The wall clock starts before the CPU clock and is read after it, so the wall
                // time encloses the CPU measurement.
                const auto start = std::chrono::steady_clock::now();
                const auto cpu_start = decode::StageTimes::thread_cpu_time();
                const auto ok = decode::decode(l->image.codestream, l->image.header, ctx, budget);
                whole.push_back(ms(decode::StageTimes::thread_cpu_time() - cpu_start));
                wall.push_back(ms(std::chrono::steady_clock::now() - start));
                if (!ok) {
                    std::fprintf(stderr, "jpx_bench: cannot decode %s: %s\n", argv[i],
                                 j2k::error::to_string(ok.error()).c_str());
                    status = 1;
                    break;
                }
                for (std::size_t f = 0; f < std::size(fields); ++f) per_stage[f].push_back(ms(times.*fields[f].second));
            }
            // Lifts the forced level before the check below, so that it is undone for a failed
            // file too.
            simd::force_level(std::nullopt);
            // The stages are pushed together and only after a successful decode, so an empty first
            // list means that the first run failed and there is nothing to take a median of.
            if (per_stage[0].empty()) continue;
            double sum = 0;
            std::printf("| %s | %s |", name.c_str(), std::string(simd::level_name(level)).c_str());
            for (const auto& v : per_stage) {
                const double m = median(v);
                sum += m;
                std::printf(" %.1f |", m);
            }
            // The stage medians can come from different runs, so their sum may exceed the median
            // of the whole: 10.2 against 10.0 would give -0.2, shown as 0.0.
            std::printf(" %.1f | %.1f | %.1f |\n", std::max(0.0, median(whole) - sum), median(whole), median(wall));
            // Shows each row as soon as it is done, even when the output goes to a pipe or file.
            std::fflush(stdout);
        }
    }
    return status;
}

// Splits the variable at colons and drops empty parts, so "a.j2k::b.j2k" gives two paths. Unset
// gives an empty list. A path that itself contains a colon cannot be named.
std::vector<std::string> bench_files() {
    std::vector<std::string> out;
    const char* env = std::getenv("JPX_BENCH_FILES");
    if (!env) return out;
    std::string s = env;
    // start may equal the size after a trailing colon; substr then returns an empty part and the
    // loop ends.
    for (std::size_t start = 0; start <= s.size();) {
        const auto end = s.find(':', start);
        const auto part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Loads and collects a file once, outside any timing, and registers four benchmarks on it. A file
// that fails is reported and left out, and the others still run.
void register_file(const std::string& path) {
    // Shared ownership, because the lambdas below run after this function has returned and need
    // the data until then.
    std::shared_ptr<Loaded> l(load(path).release());
    if (!l) {
        std::fprintf(stderr, "jpx_bench: cannot parse %s\n", path.c_str());
        return;
    }
    auto jobs = std::make_shared<Jobs>();
    if (!collect(*l, *jobs)) {
        std::fprintf(stderr, "jpx_bench: cannot decode %s\n", path.c_str());
        return;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (auto route : {bitplane::PassRoute::Auto, bitplane::PassRoute::Generic}) {
        benchmark::RegisterBenchmark(
            ("code_blocks/" + std::string(route == bitplane::PassRoute::Auto ? "fast_path/" : "generic/") + name)
                .c_str(),
            [jobs, route](benchmark::State& state) {
                // Made before the timed loop, so that only the first iteration pays for growing
                // the buffers.
                bitplane::BitPlaneContext ctx;
                bitplane::SegmentBuffers buffers;
                for (auto _ : state) run_jobs(*jobs, route, ctx, buffers);
                // The library divides this total by the elapsed time: 1,000,000 samples over 50
                // iterations in 2 seconds is 25 million per second.
                state.counters["samples/s"] = benchmark::Counter(
                    static_cast<double>(jobs->samples) * state.iterations(), benchmark::Counter::kIsRate);
            })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("packets_and_code_blocks/" + name).c_str(), [l](benchmark::State& state) {
        decode::DecoderContext ctx;
        for (auto _ : state) {
            ByteBudget budget(std::uint64_t{8} << 30);
            for (const auto& t : l->tiles) {
                // Made anew in each iteration and therefore part of the measured time. The
                // dereference relies on collect() having made the same progressions under a budget
                // of the same size.
                auto progression = progression::TileProgression::make(t, budget);
                benchmark::DoNotOptimize(
                    decode::decode_tile_coefficients(t, l->image.header, *progression, ctx, budget));
            }
        }
    })->Unit(benchmark::kMillisecond);
    // Starts from the codestream and not from the parsed tiles, so reading the tile-parts is
    // included here, unlike in the benchmark above.
    benchmark::RegisterBenchmark(("whole_decode/" + name).c_str(), [l](benchmark::State& state) {
        decode::DecoderContext ctx;
        for (auto _ : state) {
            ByteBudget budget(std::uint64_t{8} << 30);
            benchmark::DoNotOptimize(decode::decode(l->image.codestream, l->image.header, ctx, budget));
        }
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // The two modes are recognised only as the first argument and return before the benchmark
    // library sees the command line.
    if (argc >= 2 && std::string(argv[1]) == "--check") return check(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--stages") return stages(argc, argv);
    // Registration has to come before the run, which covers just the benchmarks known by then.
    for (const auto& f : bench_files()) register_file(f);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
