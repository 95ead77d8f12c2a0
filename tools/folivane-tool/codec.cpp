// folivane-tool codec CODEC ...: look inside the data of one image codec.
#include <fmt/format.h>

#include <string_view>

#include "verbs.hpp"

namespace folivane_tool {

int run_codec(std::span<char*> args) {
    if (args.empty()) {
        fmt::print(stderr, "usage: folivane-tool codec jpx FILE --dump\n");
        return 2;
    }
    const std::string_view codec = args[0];
    const auto rest = args.subspan(1);
    if (codec == "jpx") return run_codec_jpx(rest);
    fmt::print(stderr, "folivane-tool codec: unknown codec '{}'\n", codec);
    return 2;
}

}  // namespace folivane_tool
