// Fuzzes the fax decoder through the PDF filter's sink with settings drawn
// from the input: K's sign, Columns (mostly 1 to 10,000, sometimes huge),
// Rows and the four flags, then the coded data. Seeds made by
// fuzz/make_ccitt_seeds.py carry real strips in this layout.
//
// Every input is decoded twice: into the byte sink as the filter does (rows
// that fit go in whole, from the change list) and into the same sink behind
// the plain sink interface (every run pushed). Any difference between the
// two aborts.
//
// The sink keeps at most 64 MiB, like a filter with an output limit; run
// with -rss_limit_mb=2048 -timeout=10.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_ccitt/pdf_backend.hpp"

namespace {

namespace hook = pdf_syntax::filter::ccitt;

// The byte sink reached only through the interface, so that the decoder
// pushes it every run.
struct RunsOnly final : hook::Decoder {
    explicit RunsOnly(hook::ByteDecoder& s) : sink(s) {}
    void push_pixels(std::uint8_t bit, std::uint32_t count) override { sink.push_pixels(bit, count); }
    void next_line() override { sink.next_line(); }
    bool is_full() const override { return sink.is_full(); }
    hook::ByteDecoder& sink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    // byte 0: K sign (0 Group 3 1-D, 1 Group 3 2-D, else Group 4) and flags
    // bytes 1-4: Columns, bytes 5-7: Rows
    const std::uint8_t mode = data[0] & 3;
    hook::DecoderContext settings;
    settings.k = mode == 0 ? 0 : mode == 1 ? 1 : -1;
    settings.end_of_block = data[0] & 4;
    settings.end_of_line = data[0] & 8;
    settings.encoded_byte_align = data[0] & 16;
    settings.black_is_1 = data[0] & 32;
    const std::uint32_t columns =
        std::uint32_t{data[1]} << 24 | std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 8 | data[4];
    // Mostly ordinary widths; with bit 6 set the raw 32-bit value (0 and
    // 2^32 - 1 included).
    settings.columns = (data[0] & 64) ? columns : 1 + columns % 10000;
    settings.rows = std::uint32_t{data[5]} << 16 | std::uint32_t{data[6]} << 8 | data[7];
    // With bit 7 set the sink also has small limits, taken from the Rows
    // bytes, so that rows meet them before, inside and after their end.
    std::uint64_t max_rows = UINT64_MAX;
    std::uint64_t max_bytes = std::uint64_t{64} << 20;
    if (data[0] & 128) {
        max_rows = data[7] % 64;
        max_bytes = std::uint64_t{data[5]} << 8 | data[6];
    }
    const std::span coded(data + 8, size - 8);
    hook::ByteDecoder whole(max_rows, max_bytes);
    const auto r_whole = folivane_ccitt::decode_for_pdf(coded, whole, settings);
    hook::ByteDecoder runs(max_rows, max_bytes);
    RunsOnly runs_sink(runs);
    const auto r_runs = folivane_ccitt::decode_for_pdf(coded, runs_sink, settings);
    if (r_whole.has_value() != r_runs.has_value() || (!r_whole && r_whole.error() != r_runs.error()) ||
        whole.rows() != runs.rows() || whole.stopped_by_rows() != runs.stopped_by_rows() ||
        whole.stopped_by_bytes() != runs.stopped_by_bytes() || whole.bytes() != runs.bytes())
        std::abort();
    return 0;
}
