// Decodes the input into one page's text blocks and ruling lines, cleans the
// blocks as the export does (copies of text drawn twice dropped, blocks cut
// where others stand in their gaps), lays the page out and writes it as a
// package: no crash, no hang, no block made by the clean-up of copies, and
// every XML part well formed for the XML tree. Input: records of one kind byte and twelve
// bytes: a block (its text from the next bytes, up to 8, then x, y, width,
// size as 16-bit values in quarter points, a value of 0x7FFF standing for NaN
// and 0x7FFE for infinity; a glyph box a byte over the width) or a rule
// (x0, y0, x1, y1 the same way).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "folivane_extract/text.hpp"
#include "pdf_docx/layout.hpp"
#include "pdf_docx/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_support::well_formed;
    fuzz_support::ByteReader in(std::span(data, size));
    std::vector<pdf_docx::layout::TextBlock> blocks;
    std::vector<pdf_docx::rules::Rule> rules;
    // Bounded: the layout tests pairs of rules and of lines.
    while (!in.empty() && blocks.size() + rules.size() < 600) {
        const std::uint8_t kind = in.byte();
        if (kind & 1) {
            rules.push_back({in.value(), in.value(), in.value(), in.value()});
            continue;
        }
        pdf_docx::layout::TextBlock b;
        const std::size_t length = std::min<std::size_t>((kind >> 1) & 0x0F, 8);
        for (std::size_t i = 0; i < length; ++i) b.text.push_back(static_cast<char>(in.byte()));
        const double x = in.value(), y = in.value(), w = in.value(), s = in.value();
        b.bbox = {x, y, x + w, y + s};
        // A glyph box a byte, side by side over the width: a grid's lines
        // may then cut the block at its spaces.
        for (std::size_t i = 0; i < length; ++i) {
            const double left = x + w * static_cast<double>(i) / static_cast<double>(length);
            b.char_bounds.push_back({left, y, left + w / static_cast<double>(length), y + s});
        }
        b.font_size = 1.0;
        b.rendered_size = s;
        b.bold = kind & 0x20;
        b.italic = kind & 0x40;
        b.font_name = "F1";
        if (kind & 0x80) b.base_font = "ABCDEF+Helvetica-BoldOblique";
        blocks.push_back(std::move(b));
    }
    const std::size_t shown = blocks.size();
    blocks = folivane_extract::text::drop_repeated_blocks(std::move(blocks));
    if (blocks.size() > shown) std::abort();
    blocks = folivane_extract::text::split_interleaved_blocks(std::move(blocks));
    const std::vector<std::vector<pdf_docx::layout::PageElement>> pages = {
        pdf_docx::layout::analyze_page_with_rules(blocks, rules), {}};
    well_formed(pdf_docx::writer::write_document(pages, {}));
    std::vector<std::uint8_t> package;
    if (!pdf_docx::writer::write_docx(pages, {}, package) || package.empty()) std::abort();
    return 0;
}
