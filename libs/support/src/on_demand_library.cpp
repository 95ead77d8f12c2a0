/*
 * Opens a shared library at run time and returns failures as text. Lookups remember the first
 * missing name, so a caller can fetch a whole set of functions and then ask for the status once.
 */
#include "folivane_support/on_demand_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace folivane_support {

std::expected<OnDemandLibrary, std::string> OnDemandLibrary::open(const char* soname) {
    // RTLD_NOW makes unresolved functions fail here and not at a later call.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return std::unexpected(fmt::format("{} could not be loaded: {}", soname, why ? why : "no reason given"));
    }
    return OnDemandLibrary(handle, soname);
}

void* OnDemandLibrary::symbol(const char* name) {
    void* found = dlsym(handle_, name);
    if (!found && missing_.empty()) missing_ = name;
    return found;
}

std::expected<void, std::string> OnDemandLibrary::status() const {
    if (missing_.empty()) return {};
    return std::unexpected(fmt::format("{} has no function {}", soname_, missing_));
}

}  // namespace folivane_support
