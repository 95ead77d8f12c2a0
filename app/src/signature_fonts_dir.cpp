/*
 * Holds one process-wide folder that can be set once; later calls return false and change nothing,
 * and a mutex guards both access functions.
 */
#include "folivane_lib/signature_fonts_dir.hpp"

#include <mutex>

namespace folivane_lib::signature_fonts {

namespace {

std::mutex mutex;
std::optional<std::filesystem::path> dir;

}  // namespace

bool set_resource_dir(std::filesystem::path value) {
    std::lock_guard lock(mutex);
    if (dir) return false;
    dir = std::move(value);
    return true;
}

std::optional<std::filesystem::path> resource_dir() {
    std::lock_guard lock(mutex);
    return dir;
}

}  // namespace folivane_lib::signature_fonts
