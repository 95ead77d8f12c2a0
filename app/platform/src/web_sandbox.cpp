#include "folivane_platform/web_sandbox.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace folivane_platform {

bool user_namespaces_work() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) _exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool web_sandbox_available() { return ::access("/usr/bin/bwrap", X_OK) == 0 && user_namespaces_work(); }

}  // namespace folivane_platform
