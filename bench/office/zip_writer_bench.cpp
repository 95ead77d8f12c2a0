// The ZIP writer on 200 MB of mixed data (PNG-like buffers that hardly
// compress and text-like ones that do) against `gzip -6 -c` on the same
// bytes, both single-threaded. The writer should cost at most 1.2 x gzip's
// time: it adds only headers and the CRC to the same Deflate.
//
//   bench_office_zip_writer                  the two timings
//   bench_office_zip_writer --peak           one archive; peak RSS against input + output
//   bench_office_zip_writer --zip64-size OUT an archive whose first entry is 4.1 GiB of
//                                            text (ZIP64 sizes) followed by a small entry
//                                            (ZIP64 offset), for bench/office/zip64_size.sh
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "folivane_support/zip_writer.hpp"

// environ comes from <unistd.h> (g++ builds with _GNU_SOURCE): declared here
// again it would name a variable of the namespace bench_batches wraps the file in.

namespace {

constexpr std::size_t ENTRY_BYTES = std::size_t{2} << 20;
constexpr std::size_t ENTRIES = 100;  // 200 MiB in all

std::vector<std::uint8_t> png_like(std::size_t n, std::uint32_t seed) {
    // Mostly noise, as compressed picture data is, with short runs.
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = (i % 4096) < 400 ? 0 : static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

std::vector<std::uint8_t> text_like(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the",    "paragraph", "w:t",    "xml:space=\"preserve\"",
                                  "<w:r>",  "table",     "of",     "1,234.56",
                                  "page",   "report",    "and",    "Heading1",
                                  "</w:p>", "inline",    "picture"};
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        s += words[(seed >> 16) % std::size(words)];
        s += (seed >> 8) % 11 == 0 ? '\n' : ' ';
    }
    return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)};
}

const std::vector<std::vector<std::uint8_t>>& inputs() {
    static const auto data = [] {
        std::vector<std::vector<std::uint8_t>> d;
        for (std::size_t i = 0; i < ENTRIES; ++i)
            d.push_back(i % 2 == 0 ? png_like(ENTRY_BYTES, 17 + i) : text_like(ENTRY_BYTES, 29 + i));
        return d;
    }();
    return data;
}

std::vector<std::uint8_t> archive() {
    folivane_support::zip::ZipWriter zip;
    const auto& in = inputs();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!zip.start_entry(fmt::format("media/part{}.bin", i)) || !zip.write(in[i])) std::abort();
    }
    auto out = zip.finish();
    if (!out) std::abort();
    return std::move(*out);
}

void BM_ZipWriter(benchmark::State& state) {
    std::size_t out_size = 0;
    for (auto _ : state) {
        auto out = archive();
        out_size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ENTRIES * ENTRY_BYTES));
    state.counters["archive_MB"] = static_cast<double>(out_size) / 1e6;
}

void BM_Gzip6(benchmark::State& state) {
    const std::string path = fmt::format("/tmp/bench-office-gzip-{}.bin", ::getpid());
    {
        std::ofstream f(path, std::ios::binary);
        for (const auto& d : inputs())
            f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"gzip", "-6", "-c", path.c_str(), nullptr};
        if (posix_spawnp(&pid, "gzip", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("gzip is missing");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ENTRIES * ENTRY_BYTES));
}

BENCHMARK(BM_ZipWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

long peak_kib() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

long current_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

int peak() {
    const long base = current_kib();
    const auto& in = inputs();
    const double input = static_cast<double>(ENTRIES * ENTRY_BYTES);
    const long after_input = peak_kib();
    const auto out = archive();
    const long peak = peak_kib();
    const double output = static_cast<double>(out.size());
    const double used = static_cast<double>(peak - base) * 1024.0;
    fmt::print("input {:.1f} MB, archive {:.1f} MB; RSS before {:.1f} MB, with the input {:.1f} MB, peak {:.1f} MB\n",
               input / 1e6, output / 1e6, base * 1024.0 / 1e6, after_input * 1024.0 / 1e6, peak * 1024.0 / 1e6);
    fmt::print("peak over the program's own: {:.1f} MB = {:.3f} x (input + output)\n", used / 1e6,
               used / (input + output));
    (void)in;
    return 0;
}

int zip64_size(const char* path) {
    // 4.1 GiB of text in 1 MiB writes: the input never sits in memory whole.
    const auto block = text_like(std::size_t{1} << 20, 5);
    folivane_support::zip::ZipWriter zip;
    if (!zip.start_entry("big.txt")) return 1;
    const std::size_t blocks = 4198;  // 4.1 GiB
    for (std::size_t i = 0; i < blocks; ++i)
        if (!zip.write(block)) return 1;
    if (!zip.start_entry("after.txt") || !zip.write("the entry after the large one\n")) return 1;
    auto out = zip.finish();
    if (!out) {
        fmt::print(stderr, "{}\n", out.error().display());
        return 1;
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
    fmt::print("{} bytes; big.txt {} bytes\n", out->size(), blocks << 20);
    return f ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--peak") == 0) return peak();
    if (argc >= 3 && std::strcmp(argv[1], "--zip64-size") == 0) return zip64_size(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
