// The start of folivane-desktop: `run` assembles the application on the
// desktop host and hands the main thread to its event loop; the set-up hook
// wires the services, in a fixed order, once the loop is ready.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib {

// Never returns: the process ends when the event loop does.
[[noreturn]] void run(int argc, char** argv);

// "Folivane 1.1.2 starting (pid {}) [frontend {}]"; an empty fingerprint is
// written "none".
std::string first_log_line(std::string_view version, long pid, std::string_view fingerprint);

// Points the XFA engine's font search at the fonts in the resources when
// that folder exists (else the inherited value stays). Run before any thread
// starts: setenv races with getenv on every other thread. Answers whether it
// set the variable.
bool set_xfa_font_cache(const std::filesystem::path& resource_dir);

}  // namespace folivane_lib
