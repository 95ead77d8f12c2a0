// Arbitrary bytes as an embedded TrueType program: every raw reader of the
// PDF/A font steps, then, when the bytes open as a face, every face query.
// Nothing may crash, hang or grow without bound (a cmap's pairs are at most
// 65,536 per subtable).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf_manip/pdfa_fonts/truetype.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_manip::pdfa_fonts;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)tt_num_glyphs(bytes);
    (void)truetype_num_glyphs(bytes);
    (void)truetype_n_hmetrics(bytes);
    (void)tt_has_unicode_cmap(bytes);
    (void)tt_has_symbol_cmap(bytes);
    if (tt_read_mac_cmap(bytes).size() > 256) std::abort();
    for (const std::uint16_t e : {0, 1, 10})
        if (tt_read_windows_cmap(bytes, e).size() > 65536) std::abort();
    if (tt_read_symbol_cmap(bytes).size() > 65536) std::abort();
    if (tt_read_format4(bytes, size, 0).size() > 65536) std::abort();
    if (const auto m = tt_parse_raw_metrics(bytes); m && m->num_h_metrics == 0) std::abort();

    const auto face = open_program_face(bytes);
    if (!face) return 0;
    const auto& f = face->face;
    (void)has_cmap_31(*face);
    for (const std::uint32_t code : {0x20u, 0x41u, 0xF041u, 0x1F600u}) {
        (void)lookup_unicode_cmap_31(*face, code);
        (void)lookup_unicode_cmap_31_raw(*face, code);
        (void)lookup_mac_cmap(*face, code);
        (void)lookup_symbol_cmap_30(*face, code);
    }
    (void)f.units_per_em(), (void)f.ascender(), (void)f.descender(), (void)f.bounding_box(), (void)f.cap_height();
    (void)f.name_records();
    const auto subs = f.cmap_subtables();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        (void)f.subtable_glyph(i, 0x41);
        (void)f.subtable_codes(i);
    }
    const std::uint32_t glyphs = f.glyph_count();
    for (std::uint32_t g = 0; g < glyphs && g < 64; ++g) {
        (void)tt_glyph_has_data(*face, static_cast<std::uint16_t>(g));
        (void)f.advance_units(static_cast<std::uint16_t>(g));
        if (const auto name = f.glyph_name(static_cast<std::uint16_t>(g))) (void)f.glyph_for_name(*name);
    }
    (void)f.table("cmap"), (void)f.has_glyf_table();
    return 0;
}
