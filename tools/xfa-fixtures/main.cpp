// xfa-fixtures OUT_DIR [--count N] [--seed S] [--mix static|dynamic|layout|merge|scripts] [--shape stream|array]
//              [--peer-readable] [--constructs all|none|LIST] [--without LIST]
//
// Writes NNNN.pdf and NNNN.xdp for N generated forms (default 20), seeds S,
// S+1, ... (default 1). Without --mix the mixes take turns; without --shape
// the two shapes do. --peer-readable writes forms the pdf.js peer lays out:
// fixed field heights, and /NeedsRendering on static forms too.
// --constructs writes exactly the constructs listed (comma-separated names:
// fonts, paras, margins, borders, captions, draws, images, groups, rows,
// tables, binds, excl, sets, breaks, keeps, overflow, bookends, page2,
// scripts, variables) instead of those of each mix; --without leaves the
// listed ones out of either.
#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "folivane_test/xfa_generator.hpp"

namespace {

int usage(std::string_view message) {
    fmt::print(stderr,
               "xfa-fixtures: {}\nusage: xfa-fixtures OUT_DIR [--count N] [--seed S] "
               "[--mix static|dynamic|layout|merge|scripts] [--shape stream|array] [--peer-readable]\n"
               "       [--constructs all|none|LIST] [--without LIST]\n",
               message);
    return 2;
}

template <class T>
bool number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace folivane_test;
    std::optional<std::string> out_dir;
    std::size_t count = 20;
    std::uint64_t seed = 1;
    std::optional<xfa::Mix> mix;
    std::optional<XfaShape> shape;
    bool peer_readable = false;
    std::optional<xfa::ConstructSet> constructs;
    xfa::ConstructSet without;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--count" || arg == "--seed" || arg == "--mix" || arg == "--shape" || arg == "--constructs" ||
            arg == "--without") {
            if (!has_value) return usage(fmt::format("{} needs a value", arg));
            const std::string_view value = argv[++i];
            if (arg == "--count" && !number(value, count)) return usage("--count takes a number");
            if (arg == "--seed" && !number(value, seed)) return usage("--seed takes a number");
            if (arg == "--mix") {
                xfa::Mix m{};
                if (!xfa::parse_mix(value, m)) return usage(fmt::format("unknown mix '{}'", value));
                mix = m;
            }
            if (arg == "--constructs" || arg == "--without") {
                xfa::ConstructSet set;
                if (!xfa::parse_constructs(value, set)) return usage(fmt::format("unknown construct in '{}'", value));
                if (arg == "--constructs")
                    constructs = set;
                else
                    without |= set;
            }
            if (arg == "--shape") {
                if (value == "stream")
                    shape = XfaShape::Stream;
                else if (value == "array")
                    shape = XfaShape::Array;
                else
                    return usage(fmt::format("unknown shape '{}'", value));
            }
        } else if (arg == "--peer-readable") {
            peer_readable = true;
        } else if (!out_dir && !arg.starts_with("--")) {
            out_dir = std::string(arg);
        } else {
            return usage(fmt::format("unexpected argument '{}'", arg));
        }
    }
    if (!out_dir) return usage("no output folder given");
    std::error_code ec;
    std::filesystem::create_directories(*out_dir, ec);
    if (ec) {
        fmt::print(stderr, "xfa-fixtures: cannot make {}: {}\n", *out_dir, ec.message());
        return 1;
    }
    constexpr xfa::Mix MIXES[] = {xfa::Mix::Static, xfa::Mix::Dynamic, xfa::Mix::Layout, xfa::Mix::Merge,
                                  xfa::Mix::Scripts};
    for (std::size_t i = 0; i < count; ++i) {
        const xfa::Mix m = mix.value_or(MIXES[i % 5]);
        const XfaShape s = shape.value_or(i % 2 == 0 ? XfaShape::Stream : XfaShape::Array);
        xfa::GeneratorOptions options{m};
        options.peer_readable = peer_readable;
        if (constructs || without.any()) options.constructs = constructs.value_or(xfa::mix_constructs(m)) & ~without;
        const auto form = xfa::generate(seed + i, options);
        const auto pdf = xfa::generated_pdf(form, s, i % 3 == 0, peer_readable);
        const auto base = std::filesystem::path(*out_dir) / fmt::format("{:04}", i);
        if (!write(base.string() + ".pdf", pdf.bytes) || !write(base.string() + ".xdp", form.xdp)) {
            fmt::print(stderr, "xfa-fixtures: cannot write {}.pdf\n", base.string());
            return 1;
        }
    }
    fmt::print("{} forms written to {}\n", count, *out_dir);
    return 0;
}
