// Feeds arbitrary bytes to the font program readers: the CFF reader of the
// rendering path, the CFF reader of the PDF/A code and the Type 1 reader, and
// runs the charstrings of the glyphs they find.
//
// The first byte picks the reader, so one corpus can hold seeds of each kind.

#include <cstddef>
#include <cstdint>
#include <span>

#include "cff_parser/cff.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"

namespace {

// Glyphs run per input: enough to reach every code path, few enough to keep
// executions fast on large inputs.
constexpr std::uint32_t MAX_GLYPHS = 64;

// Both CFF readers and the Type 1 reader draw into the one outline sink type.
class CountingSink final : public cff_parser::OutlineBuilder {
public:
    std::size_t calls = 0;
    void move_to(float, float) override { ++calls; }
    void line_to(float, float) override { ++calls; }
    void quad_to(float, float, float, float) override { ++calls; }
    void curve_to(float, float, float, float, float, float) override { ++calls; }
    void close() override { ++calls; }
};

void fuzz_render_cff(std::span<const std::uint8_t> data) {
    const auto table = pdf_font::font::cff::Table::parse(data);
    if (!table) return;
    CountingSink sink;
    const std::uint32_t glyphs = table->glyph_count < MAX_GLYPHS ? table->glyph_count : MAX_GLYPHS;
    for (std::uint32_t gid = 0; gid < glyphs; ++gid) {
        const auto id = static_cast<std::uint16_t>(gid);
        (void)table->outline(id, sink);
        (void)table->glyph_width(id);
        (void)table->glyph_matrix(id);
    }
    (void)table->glyph_index_by_name("A");
    if (const auto* sid = table->sid_keyed()) {
        for (unsigned code = 0; code < 256; code += 7)
            (void)sid->encoding.code_to_gid(table->charset, static_cast<std::uint8_t>(code));
    }
}

void fuzz_pdfa_cff(std::span<const std::uint8_t> data) {
    const auto table = cff_parser::cff::Table::parse(data);
    if (!table) return;
    CountingSink sink;
    const std::uint32_t glyphs = table->glyph_count < MAX_GLYPHS ? table->glyph_count : MAX_GLYPHS;
    for (std::uint32_t gid = 0; gid < glyphs; ++gid) {
        const cff_parser::GlyphId id{static_cast<std::uint16_t>(gid)};
        (void)table->outline(id, sink);
        (void)table->glyph_width(id);
        (void)table->glyph_width_f64_truncated_defaults(id);
        (void)table->glyph_fd_matrix(id);
        (void)table->glyph_name(id);
    }
    for (unsigned code = 0; code < 256; code += 7) (void)table->glyph_index(static_cast<std::uint8_t>(code));
    (void)table->glyph_index_by_name("space");
}

void fuzz_type1(std::span<const std::uint8_t> data) {
    const auto table = pdf_font::font::type1::Table::parse(data);
    if (!table) return;
    CountingSink sink;
    std::uint32_t n = 0;
    for (const auto& name : table->parameters().glyph_names) {
        if (++n > MAX_GLYPHS) break;
        (void)table->outline(name, sink);
        (void)table->glyph_width(name);
        (void)table->charstring_index(name);
    }
    for (unsigned code = 0; code < 256; code += 5) (void)table->encoding().encode(static_cast<std::uint8_t>(code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> data(bytes + 1, size - 1);
    switch (bytes[0] % 3) {
        case 0:
            fuzz_render_cff(data);
            break;
        case 1:
            fuzz_pdfa_cff(data);
            break;
        default:
            fuzz_type1(data);
            break;
    }
    return 0;
}
