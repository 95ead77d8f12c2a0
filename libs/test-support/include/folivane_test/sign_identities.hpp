// The signing tests' identities, made at test time by
// libs/pdf-sign/tests/make_identities.sh (openssl, and python3-cryptography
// for the bag orders openssl will not write) once per test program: nothing
// secret is committed. Each file's password is "pw".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace sign_test {

// The folder of the identities, made on first use; empty when a tool failed.
inline const std::filesystem::path& identities() {
    static std::unique_ptr<folivane_test::TempDir> dir;
    static std::filesystem::path path;
    if (!dir) {
        dir = std::make_unique<folivane_test::TempDir>("sign-ids");
        const auto made = folivane_test::run_tool(
            fmt::format("cd '{}' && bash '{}/libs/pdf-sign/tests/make_identities.sh' >make.log 2>&1",
                        dir->path().string(), FOLIVANE_SOURCE_DIR),
            folivane_test::Stderr::Merge);
        if (made.status == 0) path = dir->path();
    }
    return path;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = folivane_test::read_file(path);
    return {text.begin(), text.end()};
}

#define REQUIRE_IDENTITIES()                                                    \
    do {                                                                        \
        if (!folivane_test::have_tool("openssl")) GTEST_SKIP() << "no openssl"; \
        ASSERT_FALSE(sign_test::identities().empty()) << "identities not made"; \
    } while (false)

}  // namespace sign_test
