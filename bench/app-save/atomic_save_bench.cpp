// Atomic replacement: saves per second at a few sizes (two full flushes
// each), and the kill check over 200 saves, which reports how many rounds
// found the old and the new content and fails on anything else.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "folivane_lib/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

// Times atomic_file::replace on a file in a fresh temporary directory, then tests it by killing a
// child process that is busy saving. Both benchmarks make their own directory and remove it when
// done. In the kill test parent and child work on the same target file: the child replaces it in
// an endless loop, while the parent waits a random time, kills and reaps the child, and compares
// the file's bytes with the two known contents.
fs::path scratch_dir() {
    std::string tmpl = (fs::temp_directory_path() / "folivane-save-bench-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_AtomicReplace(benchmark::State& state) {
    fs::path dir = scratch_dir();
    fs::path target = dir / "doc.pdf";
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        auto ok = folivane_lib::atomic_file::replace(target, bytes);
        if (!ok) state.SkipWithError(ok.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    fs::remove_all(dir);
}
BENCHMARK(BM_AtomicReplace)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_KilledSaves(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    const std::string a(300 * 1024, 'a');
    // The two contents differ in length (307200 and 204817 bytes) as well as in their byte, so a
    // truncated or mixed file equals neither.
    const std::string b(200 * 1024 + 17, 'b');
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int seen_a = 0, seen_b = 0, broken = 0;
    for (auto _ : state) {
        fs::path dir = scratch_dir();
        fs::path target = dir / "doc.pdf";
        for (int round = 0; round < rounds; ++round) {
            std::ofstream(target, std::ios::binary) << a;
            pid_t child = ::fork();
            if (child == 0) {
                std::vector<std::uint8_t> va(a.begin(), a.end()), vb(b.begin(), b.end());
                for (int i = 0;; ++i) {
                    // The first save writes b, as i starts at 0, and later ones alternate. Finding
                    // a therefore means no finished save or an even number of them. _exit keeps
                    // the child from running the parent's exit handlers.
                    if (!folivane_lib::atomic_file::replace(target, (i % 2) ? va : vb)) ::_exit(3);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
            ::kill(child, SIGKILL);
            // The child must be reaped before the file is read, or a save still under way could
            // change it.
            int status = 0;
            ::waitpid(child, &status, 0);
            std::string content = read_file(target);
            if (content == a) {
                ++seen_a;
            } else if (content == b) {
                ++seen_b;
            } else {
                ++broken;
            }
            for (const auto& e : fs::directory_iterator(dir)) {
                if (e.path() != target) fs::remove(e.path());
            }
        }
        fs::remove_all(dir);
    }
    state.counters["old_seen"] = seen_a;
    state.counters["new_seen"] = seen_b;
    state.counters["mixed_or_empty"] = broken;
    if (broken != 0) state.SkipWithError("a killed save left a mixed or empty file");
}
BENCHMARK(BM_KilledSaves)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
