/*
 * Probes whether bwrap is executable and a new user namespace can be created, and adds an mmap
 * threshold to a malloc tunables list unless one is already named there.
 */
#include "folivane_platform/web_sandbox.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace folivane_platform {

bool user_namespaces_work() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    // The child makes the attempt, so this process keeps its own namespace; _exit skips inherited
    // exit handlers.
    if (child == 0) _exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool web_sandbox_available() { return ::access("/usr/bin/bwrap", X_OK) == 0 && user_namespaces_work(); }

std::string web_process_malloc_tunables(std::string_view current) {
    constexpr std::string_view NAME = "glibc.malloc.mmap_threshold";
    // The list is name=value items separated by colons.
    for (std::size_t at = 0; at <= current.size();) {
        // Without a further colon, find gives npos and min caps it at the size, ending the loop.
        const std::size_t end = std::min(current.find(':', at), current.size());
        const std::string_view item = current.substr(at, end - at);
        if (item.substr(0, item.find('=')) == NAME) return std::string(current);
        at = end + 1;
    }
    std::string out(current);
    if (!out.empty()) out += ':';
    out += NAME;
    out += '=';
    out += std::to_string(WEB_PROCESS_MMAP_THRESHOLD);
    return out;
}

}  // namespace folivane_platform
