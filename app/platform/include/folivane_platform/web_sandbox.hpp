#pragma once
// Whether WebKit's web-process sandbox can run here. The sandbox is
// bubblewrap, which needs a new user namespace; where the kernel refuses one
// (inside a chroot, or where a distribution switches unprivileged user
// namespaces off) bubblewrap fails and the first web process takes the whole
// window down with it, so the host must know before it turns the sandbox on.

#include <cstddef>
#include <string>
#include <string_view>

namespace folivane_platform {

// Asks the kernel in a forked child whether unshare(CLONE_NEWUSER) works for
// this process. The child only unshares and exits, so the answer costs one
// fork and leaves this process's namespaces alone.
bool user_namespaces_work();

// bubblewrap is installed and user namespaces work.
bool web_sandbox_available();

// The allocator setting the web processes start with (glibc's GLIBC_TUNABLES,
// read once when a process starts, so it is set in this process's environment
// before any web process is launched): `current` with a fixed threshold of
// WEB_PROCESS_MMAP_THRESHOLD bytes above which a block gets a mapping of its
// own, unless `current` names a threshold itself.
//
// Left to glibc the threshold follows the largest block freed, so after the
// first page pictures and canvases a web process takes its multi-megabyte
// pixel buffers from a thread's heap; freed in the middle of it they stay
// resident, since nothing in the web process trims its heaps. Over 1,000 pages
// one painting thread's heap held 28 MiB that way. With the threshold fixed a
// page's buffers go back to the system when the page lets them go.
inline constexpr std::size_t WEB_PROCESS_MMAP_THRESHOLD = 256 * 1024;
std::string web_process_malloc_tunables(std::string_view current);

}  // namespace folivane_platform
