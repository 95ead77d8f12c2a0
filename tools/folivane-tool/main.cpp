// folivane-tool: a measurement and debugging program for developers.
#include <fmt/format.h>

#include <cstring>
#include <string_view>

namespace {

int usage() {
    fmt::print(stderr,
               "usage: folivane-tool VERB [ARGS]\n"
               "verbs:\n"
               "  version            print the program version\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view verb = argv[1];
    if (verb == "version") {
        fmt::print("folivane-tool {}\n", FOLIVANE_VERSION);
        return 0;
    }
    fmt::print(stderr, "folivane-tool: unknown verb '{}'\n", verb);
    return usage();
}
