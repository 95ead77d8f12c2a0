// "objkit-rewrite rewrite IN OUT ...": the rewrite verb of folivane-tool
// linked against the writable model alone, so the load benchmarks and the
// corpus checks do not wait on the rendering libraries to build.
#include <cstdio>
#include <span>
#include <string_view>

#include "verbs.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "rewrite") {
        std::fputs("usage: objkit-rewrite rewrite IN OUT [options of folivane-tool rewrite]\n", stderr);
        return 2;
    }
    return folivane_tool::run_rewrite(std::span<char*>(argv + 2, static_cast<std::size_t>(argc - 2)));
}
