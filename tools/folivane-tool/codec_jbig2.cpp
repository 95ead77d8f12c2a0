// "folivane-tool codec jbig2": an embedded JBIG2 stream (and its globals)
// to a PBM of the page, 1 = black, as `jbig2dec -t pbm` writes it.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec.hpp"
#include "folivane_jbig2/jbig2.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "open_document.hpp"

namespace folivane_tool {

namespace {

// A wrong command line is status 2; a stream or file that cannot be used, 1.
int jbig2_fail(std::string_view message, int status = EXIT_DOCUMENT_ERROR) {
    fmt::print(stderr, "folivane-tool codec jbig2: {}\n", message);
    return status;
}

// Only a file that cannot be opened gives nullopt; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Packs the pushed rows as PBM rows: 1 = black, rows padded to whole bytes.
struct Jbig2PbmSink {
    std::vector<std::uint8_t> bytes;
    // Counts pixels within the current row, not the whole image, because next_line sets it back to
    // 0.
    std::uint32_t bit = 0;
    // Each eighth pixel opens a fresh zero byte, and pixels fill it from the highest bit down. The
    // tenth pixel of a row has bit at 9, so when black it sets 0x40 in the row's second byte.
    void push_pixel(bool black) {
        if (bit % 8 == 0) bytes.push_back(0);
        if (black) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        ++bit;
    }
    void push_byte_run(bool black, std::uint32_t count) {
        // Runs start on byte boundaries.
        bytes.insert(bytes.end(), count, black ? 0xFF : 0x00);
        // count is in bytes while bit is in pixels: a run of 3 adds 24, which keeps the position
        // on a byte boundary for the next call.
        bit += count * 8;
    }
    // Going back to 0 makes the next pixel open a new byte, so the unused low bits of the last one
    // stay 0 as padding. A row of 10 pixels takes 2 bytes, 6 bits of them padding.
    void next_line() { bit = 0; }
};

std::string_view kind_name(folivane_jbig2::DecodeError::Kind kind) {
    using K = folivane_jbig2::DecodeError::Kind;
    switch (kind) {
        case K::UnexpectedEof:
            return "UnexpectedEof";
        case K::Format:
            return "Format";
        case K::Segment:
            return "Segment";
        case K::Huffman:
            return "Huffman";
        case K::Region:
            return "Region";
        case K::Template:
            return "Template";
        case K::Symbol:
            return "Symbol";
        case K::Overflow:
            return "Overflow";
    }
    // Reached only for a value outside the listed kinds, so the message still has some name to
    // print.
    return "?";
}

}  // namespace

int run_codec_jbig2(std::span<char*> args) {
    std::optional<std::string> in, globals_path, out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--globals" && has_value) {
            globals_path = args[++i];
        } else if (arg == "--out" && has_value) {
            out = args[++i];
        } else if (!arg.starts_with("--") && !in) {
            in = std::string(arg);
        } else {
            return jbig2_fail(fmt::format("unexpected argument '{}'", arg), EXIT_USAGE_ERROR);
        }
    }
    if (!in || !out) return jbig2_fail("usage: jbig2 STREAM [--globals G] --out PAGE.pbm", EXIT_USAGE_ERROR);
    const auto data = read_all(*in);
    if (!data) return jbig2_fail(fmt::format("cannot read {}", *in));
    std::optional<std::vector<std::uint8_t>> globals;
    // Globals are optional, but a path that was given must be readable; otherwise the run stops
    // here instead of decoding without them.
    if (globals_path && !(globals = read_all(*globals_path)))
        return jbig2_fail(fmt::format("cannot read {}", *globals_path));
    // A view into globals, which must therefore stay alive and unchanged while it is used. It is
    // empty without --globals, which differs from an empty globals file, where it holds a span of
    // length 0.
    std::optional<std::span<const std::uint8_t>> g;
    if (globals) g = std::span<const std::uint8_t>(*globals);
    auto image = folivane_jbig2::Image::new_embedded(*data, g);
    if (!image)
        return jbig2_fail(
            fmt::format("cannot read the segments: {} {}", kind_name(image.error().kind()), image.error().detail()));
    Jbig2PbmSink sink;
    // Any decode error ends the run before the output is written, so rows already in the sink are
    // discarded, unlike in the ccitt codec.
    if (auto r = image->decode(sink); !r)
        return jbig2_fail(fmt::format("decoding failed: {} {}", kind_name(r.error().kind()), r.error().detail()));
    // The sink keeps no row count or width, so the dimensions come from the image. They must agree
    // with the rows pushed, since PBM data has no row markers.
    const std::string header = fmt::format("P4\n{} {}\n", image->width(), image->height());
    sink.bytes.insert(sink.bytes.begin(), header.begin(), header.end());
    std::error_code ec;
    const auto target = std::filesystem::absolute(*out, ec);
    if (ec) return jbig2_fail(fmt::format("cannot write {}: {}", *out, ec.message()));
    // The output path is first touched here, so a failure in any earlier step leaves an existing
    // file as it was.
    if (auto written = folivane_lib::atomic_file::replace(target, sink.bytes); !written)
        return jbig2_fail(cannot_write(*out, written.error()));
    fmt::print("{{\"width\":{},\"height\":{},\"segments\":{}}}\n", image->width(), image->height(),
               image->segments().size());
    return 0;
}

}  // namespace folivane_tool
