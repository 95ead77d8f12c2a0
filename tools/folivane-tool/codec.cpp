// "folivane-tool codec CODEC ARGS": one image codec at a time, outside any
// PDF. Each codec is one row of the table below.
#include <fmt/format.h>

#include <string_view>

#include "codec.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

// Looks up the first argument among the codec names and hands the remaining arguments to the
// matching function, whose return value becomes the exit status. The lookup and the usage text
// both walk the CODECS table, so a new row is found and listed without further code. A missing or
// unknown name gives status 2.
struct Codec {
    std::string_view name;
    int (*run)(std::span<char*> args);
    std::string_view usage;
};

// codec_usage indents only the start of each usage text, so a continuation line carries its own
// six spaces.
constexpr Codec CODECS[] = {
    {"jpx", &run_codec_jpx,
     "jpx FILE --dump | FILE [--reduce N | --target WxH] [--strict] (--pgx PREFIX | [--palette] [--device] --u8 "
     "OUT.pam)\n      the structure of a JPEG 2000 file or codestream as JSON, its decoded components as PGX files, or "
     "its 8-bit interleaved samples as PAM"},
    {"ccitt", &run_codec_ccitt,
     "ccitt IN --k K --columns N [--rows R] [--byte-align] [--black-is-1] [--no-eob] --out OUT.pbm\n"
     "      fax (CCITT Group 3/4) coded bytes to a PBM (1 = black)"},
    {"jbig2", &run_codec_jbig2,
     "jbig2 STREAM [--globals G] --out PAGE.pbm\n      an embedded JBIG2 stream to a PBM of its page (1 = black)"},
};

int codec_usage() {
    fmt::print(stderr, "usage: folivane-tool codec CODEC ARGS\n");
    for (const Codec& c : CODECS) fmt::print(stderr, "  {}\n", c.usage);
    return 2;
}

}  // namespace

int run_codec(std::span<char*> args) {
    if (args.empty()) return codec_usage();
    const std::string_view name = args[0];
    // The codec does not see its own name: "jbig2 in --out p" reaches it as "in --out p".
    for (const Codec& c : CODECS)
        if (c.name == name) return c.run(args.subspan(1));
    fmt::print(stderr, "folivane-tool codec: unknown codec '{}'\n", name);
    return codec_usage();
}

}  // namespace folivane_tool
