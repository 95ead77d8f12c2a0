// The real-document corpus folder (real/, derived/) the benchmarks read:
// FOLIVANE_CORPUS, else the folder `corpus` beside the source tree (known
// to the programs built with FOLIVANE_SOURCE_DIR); empty when neither is.
#pragma once

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path bench_corpus_root() {
    if (const char* env = std::getenv("FOLIVANE_CORPUS"); env != nullptr && *env != '\0') return env;
#ifdef FOLIVANE_SOURCE_DIR
    return std::filesystem::path(FOLIVANE_SOURCE_DIR).parent_path() / "corpus";
#else
    return {};
#endif
}
