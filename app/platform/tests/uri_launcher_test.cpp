// The desktop's default https handler receives the address while the caller
// goes on at once, however long the handler takes.
#include "folivane_platform/uri_launcher.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace uri_launcher_test {

namespace {

namespace fs = std::filesystem;

TEST(UriLauncher, TheRegisteredHandlerGetsTheAddressWithoutBeingWaitedFor) {
    // mkdtemp writes the final name over the X's, so it needs this writable buffer and not a
    // literal or a const string.
    std::string tmpl = (fs::temp_directory_path() / "folivane-uri-XXXXXX").string();
    const fs::path root = ::mkdtemp(tmpl.data());
    const fs::path apps = root / "data" / "applications";
    fs::create_directories(apps);
    fs::create_directories(root / "config");
    const fs::path received = root / "received";
    const fs::path handler = root / "slow-browser";
    {
        // The address appears whole (written aside, then renamed) before the
        // handler sleeps; "finished" only after it.
        std::ofstream(handler) << "#!/bin/sh\necho \"$1\" > " << received.string() << ".tmp\n"
                               << "mv " << received.string() << ".tmp " << received.string() << "\nsleep 5\n"
                               << "touch " << (root / "finished").string() << "\n";
    }
    // A file made by ofstream has no execute permission, and the Exec line starts this script
    // directly.
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(apps / "slow-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Slow Browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    // The desktop entry only says the handler can open https; this list makes it the default one.
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=slow-browser.desktop\n";
    // The destructor puts the variables back on each way out, including the early return of
    // ASSERT_TRUE. A variable that was not set before is kept as nullopt and unset again, which is
    // not the same as setting it to an empty string.
    struct Restore {
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        ~Restore() {
            for (auto& [name, value] : saved) value ? (void)::setenv(name, value->c_str(), 1) : (void)::unsetenv(name);
        }
    } restore;
    // Saved before the first setenv, and copied into a string, because the pointer from getenv may
    // not survive a later change of the variable.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        const char* old = std::getenv(name);
        restore.saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);

    // The steady clock keeps the measured time right if the system time is set meanwhile.
    const auto start = std::chrono::steady_clock::now();
    const auto launched = folivane_platform::launch_default_for_uri("https://docs.folivane.app/help");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(launched) << launched.error();
    // The handler sleeps 5 s; returning long before shows nothing waited.
    EXPECT_LT(took, std::chrono::seconds(2));
    std::printf("launch returned after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // The handler got the address.
    for (int i = 0; i < 150 && !fs::exists(received); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The polling above ends after 150 rounds of 20 ms, about 3 s. If the file never came, getline
    // leaves the line empty and the comparison below fails.
    std::ifstream in(received);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "https://docs.folivane.app/help");
    // No "finished" file yet means the handler was still asleep when its address had already been
    // read.
    EXPECT_FALSE(fs::exists(root / "finished"));
    fs::remove_all(root);
}

}  // namespace

}  // namespace uri_launcher_test
