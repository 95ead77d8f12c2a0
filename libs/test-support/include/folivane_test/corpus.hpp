// The real-document corpus (real/, derived/; never committed) for the tests
// that read its files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace folivane_test {

// A file of the corpus, or none when it is not there: the folder is
// FOLIVANE_CORPUS (CTest passes the build's setting), else the folder
// `corpus` beside the source tree. A test that needs the file skips without
// it (GTEST_SKIP, which CTest shows as skipped).
inline std::optional<std::filesystem::path> corpus_file(std::string_view relative) {
    const char* env = std::getenv("FOLIVANE_CORPUS");
    std::filesystem::path root;
    if (env != nullptr && *env != '\0') {
        root = env;
    } else {
#ifdef FOLIVANE_SOURCE_DIR
        root = std::filesystem::path(FOLIVANE_SOURCE_DIR).parent_path() / "corpus";
#else
        return std::nullopt;
#endif
    }
    std::filesystem::path file = root / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace folivane_test
