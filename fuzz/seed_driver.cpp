// The main of fuzz_seeds, every fuzz target without libFuzzer:
//   fuzz_seeds <target> [input...]
// runs the named target's entry point once over the empty input, then once
// over each input named after it (a file, or every file under a folder, in
// name order). Any compiler builds it, so the seed inputs and the crash inputs
// kept beside them run as a regression test in every build that has tests. A
// crash or trap fails the run; the input that was running is the last one
// named on standard error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

using FuzzRun = int (*)(const std::uint8_t* data, std::size_t size);
using FuzzInit = int (*)(int* argc, char*** argv);

// Each target's entry point, renamed after it where its file is compiled;
// the set-up is optional, as under libFuzzer: a target that defines it is set
// up before its first input.
#define FOLIVANE_FUZZ_TARGET(name)                                                       \
    extern "C" int folivane_fuzz_run_##name(const std::uint8_t* data, std::size_t size); \
    extern "C" __attribute__((weak)) int folivane_fuzz_init_##name(int* argc, char*** argv);
#include "targets.inc"
#undef FOLIVANE_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct FuzzTarget {
    std::string_view name;
    FuzzRun run;
    FuzzInit init;
};

const FuzzTarget fuzz_targets[] = {
#define FOLIVANE_FUZZ_TARGET(name) {#name, folivane_fuzz_run_##name, folivane_fuzz_init_##name},
#include "targets.inc"
#undef FOLIVANE_FUZZ_TARGET
};

// Each input gets a buffer of exactly its size, as under libFuzzer, so that a
// sanitizer sees a read past its end.
void run(FuzzRun target, const std::vector<char>& bytes) {
    const auto buffer = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    target(buffer.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    const FuzzTarget* target = nullptr;
    for (const auto& candidate : fuzz_targets) {
        if (argc > 1 && candidate.name == argv[1]) target = &candidate;
    }
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s <target> [input...]; the targets:", argv[0]);
        for (const auto& candidate : fuzz_targets)
            std::fprintf(stderr, " %.*s", static_cast<int>(candidate.name.size()), candidate.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The target sees its inputs as its own command line, as under libFuzzer.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (target->init) target->init(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path named(argv[i]);
        std::error_code ec;
        if (fs::is_directory(named, ec)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(named, ec)) {
                if (entry.is_regular_file()) found.push_back(entry.path());
            }
            if (ec) {
                std::fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
                return 2;
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(named, ec)) {
            inputs.push_back(named);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    run(target->run, {});
    for (const auto& path : inputs) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        std::vector<char> bytes(ec ? 0 : size);
        std::ifstream in(path, std::ios::binary);
        if (ec || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        std::fprintf(stderr, "input %s (%zu bytes)\n", path.c_str(), bytes.size());
        run(target->run, bytes);
    }
    std::fprintf(stderr, "ran the empty input and %zu inputs\n", inputs.size());
    return 0;
}
