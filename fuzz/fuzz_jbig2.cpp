// Fuzzes the JBIG2 decoder: the input is a 4-byte big-endian length, that
// many bytes of globals, then the embedded stream. new_embedded, then decode
// into a sink that only counts. Seeds: the streams the test encoder writes
// (run jbig2_tests with JBIG2_SEED_DIR set). Run with -rss_limit_mb=2048
// -timeout=10.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "folivane_jbig2/jbig2.hpp"

namespace {

struct CountingSink {
    std::uint64_t pixels = 0;
    void push_pixel(bool) { ++pixels; }
    void push_byte_run(bool, std::uint32_t n) { pixels += 8ull * n; }
    void next_line() {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t globals_size =
        std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 | std::size_t{data[2]} << 8 | data[3];
    const std::span<const std::uint8_t> rest(data + 4, size - 4);
    std::optional<std::span<const std::uint8_t>> globals;
    std::span<const std::uint8_t> stream = rest;
    if (globals_size > 0 && globals_size <= rest.size()) {
        globals = rest.first(globals_size);
        stream = rest.subspan(globals_size);
    }
    // A budget of 128 KiB (pages and regions up to about a million pixels).
    // Arithmetic data that runs out still yields a decision per pixel, so a
    // few bytes can legitimately ask for billions of decisions, and the
    // instrumented build spends about a microsecond on each; the small
    // budget keeps every run to a few seconds at most, which is what fuzzing
    // the logic needs.
    auto image = folivane_jbig2::Image::new_embedded(stream, globals);
    if (!image) return 0;
    CountingSink sink;
    (void)image->decode(sink, std::uint64_t{128} << 10);
    return 0;
}
