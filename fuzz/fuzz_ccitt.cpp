// Fuzzes the fax decoder through the PDF filter's sink with settings drawn
// from the input: K's sign, Columns (mostly 1 to 10,000, sometimes huge),
// Rows and the four flags, then the coded data. Seeds made by
// fuzz/make_ccitt_seeds.py carry real strips in this layout.
//
// The sink keeps at most 64 MiB, like a filter with an output limit; run
// with -rss_limit_mb=2048 -timeout=10.
#include <cstddef>
#include <cstdint>
#include <span>

#include "folivane_ccitt/pdf_backend.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace hook = pdf_syntax::filter::ccitt;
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
    const std::uint32_t columns = std::uint32_t{data[1]} << 24 | std::uint32_t{data[2]} << 16 |
                                  std::uint32_t{data[3]} << 8 | data[4];
    // Mostly ordinary widths; with bit 6 set the raw 32-bit value (0 and
    // 2^32 - 1 included).
    settings.columns = (data[0] & 64) ? columns : 1 + columns % 10000;
    settings.rows = std::uint32_t{data[5]} << 16 | std::uint32_t{data[6]} << 8 | data[7];
    hook::ByteDecoder sink(UINT64_MAX, std::uint64_t{64} << 20);
    (void)folivane_ccitt::decode_for_pdf(std::span(data + 8, size - 8), sink, settings);
    return 0;
}
