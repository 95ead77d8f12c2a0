#pragma once
// Whether WebKit's web-process sandbox can run here. The sandbox is
// bubblewrap, which needs a new user namespace; where the kernel refuses one
// (inside a chroot, or where a distribution switches unprivileged user
// namespaces off) bubblewrap fails and the first web process takes the whole
// window down with it, so the host must know before it turns the sandbox on.

namespace folivane_platform {

// Asks the kernel in a forked child whether unshare(CLONE_NEWUSER) works for
// this process. The child only unshares and exits, so the answer costs one
// fork and leaves this process's namespaces alone.
bool user_namespaces_work();

// bubblewrap is installed and user namespaces work.
bool web_sandbox_available();

}  // namespace folivane_platform
