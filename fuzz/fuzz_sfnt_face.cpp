// Feeds arbitrary bytes to the sfnt reader and asks the face everything the
// font rules ask: metrics of every glyph, the cmap records and lookups of
// codes around each subtable's edges, and Unicode lookups.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf_font/sfnt.hpp"

namespace {

// Codes per record: the byte and BMP edges, the surrogates and the top of
// the Unicode range, where the subtable formats change behaviour.
constexpr std::uint32_t SFNT_PROBES[] = {0,      1,      0x41,    0xFF,    0x100,    0x7FFF,   0xD800,    0xF000,
                                         0xFFFE, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0x110000, 0xFFFFFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto face = pdf_font::sfnt::Face::parse(std::span<const std::uint8_t>(data, size));
    if (!face) return 0;
    std::uint64_t sum = face->units_per_em();
    for (std::uint32_t g = 0; g <= face->glyph_count() && g <= 0xFFFF; ++g)
        sum += face->advance(static_cast<std::uint16_t>(g)).value_or(0);
    const auto records = face->encoding_records();
    for (std::size_t i = 0; i <= records.size(); ++i)
        for (const std::uint32_t c : SFNT_PROBES) sum += face->lookup(i, c).value_or(0);
    for (const std::uint32_t c : SFNT_PROBES) sum += face->unicode_glyph(static_cast<char32_t>(c)).value_or(0);
    return sum == 0xFFFFFFFFFFFFFFFF ? 1 : 0;
}
