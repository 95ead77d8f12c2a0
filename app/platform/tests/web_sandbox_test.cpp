#include "folivane_platform/web_sandbox.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string user_namespace_of_self() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/ns/user", ec).string();
}

// The kernel refuses a new user namespace to a chrooted process, root or not,
// while /proc inside the chroot still reports user namespaces as allowed: the
// probe must say no there, where bubblewrap would fail.
TEST(WebSandbox, UserNamespacesRefusedInsideAChroot) {
    if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
    const auto dir = std::filesystem::temp_directory_path() / ("web-sandbox-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "proc");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // /proc inside the chroot, in a mount namespace of the child's own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("/proc", (dir / "proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            _exit(3);
        }
        if (::chroot(dir.c_str()) != 0 || ::chdir("/") != 0) _exit(3);
        long allowed = 0;
        std::ifstream("/proc/sys/user/max_user_namespaces") >> allowed;
        if (allowed <= 0) _exit(3);
        _exit(folivane_platform::user_namespaces_work() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no chroot with /proc here (or user namespaces are off anyway)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe found user namespaces inside a chroot";
}

TEST(WebSandbox, ProbeLeavesTheCallersNamespaceAlone) {
    const std::string before = user_namespace_of_self();
    (void)folivane_platform::user_namespaces_work();
    EXPECT_EQ(user_namespace_of_self(), before);
}

// The web processes get a fixed mapping threshold; a threshold the user set
// stays, and other tunables are kept beside ours.
TEST(WebSandbox, WebProcessMallocTunablesKeepWhatIsSet) {
    const std::string ours =
        "glibc.malloc.mmap_threshold=" + std::to_string(folivane_platform::WEB_PROCESS_MMAP_THRESHOLD);
    const struct {
        std::string current, expected;
    } cases[] = {
        {"", ours},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:" + ours},
        {"glibc.malloc.mmap_threshold=1048576", "glibc.malloc.mmap_threshold=1048576"},
        {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=0",
         "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=0"},
        // A longer name that begins with ours is another tunable.
        {"glibc.malloc.mmap_threshold_x=1", "glibc.malloc.mmap_threshold_x=1:" + ours},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folivane_platform::web_process_malloc_tunables(c.current), c.expected) << c.current;
}

}  // namespace
