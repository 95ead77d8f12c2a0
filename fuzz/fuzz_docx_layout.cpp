// Decodes the input into one page's text blocks and ruling lines, cleans the
// blocks as the export does (copies of text drawn twice dropped, blocks cut
// where others stand in their gaps), lays the page out and writes it as a
// package: no crash, no hang, no block made by the clean-up of copies, and
// every XML part well formed for the XML tree, a table's columns sharing its
// width whole, and a block's parts within a window pieces of it. Input:
// records of one kind byte and twelve bytes: a block (its text from the
// next bytes, up to 8, then x, y, width, size as 16-bit values in quarter
// points, a value of 0x7FFF standing for NaN and 0x7FFE for infinity; a
// glyph box a byte over the width) or a rule (x0, y0, x1, y1 the same way).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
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
    // The parts a page's box shows: pieces of the block's own text and
    // glyphs, none of them longer than the block.
    const folivane_extract::text::Box window{20, 20, 300, 400};
    for (const auto& b : blocks) {
        for (const auto& part : folivane_extract::text::visible_parts(b, window)) {
            if (part.text.size() > b.text.size() || part.char_bounds.size() > b.char_bounds.size()) std::abort();
            if (b.text.find(part.text) == std::string::npos) std::abort();
        }
    }
    const std::vector<std::vector<pdf_docx::layout::PageElement>> pages = {
        pdf_docx::layout::analyze_page_with_rules(blocks, rules), {}};
    // A table's columns share the table's width whole.
    for (const auto& element : pages[0]) {
        const auto* table = std::get_if<pdf_docx::layout::Table>(&element);
        if (!table || table->column_count == 0) continue;
        const auto twips = pdf_docx::writer::column_twips(*table);
        std::size_t total = 0;
        for (const std::size_t w : twips) {
            if (w == 0) std::abort();
            total += w;
        }
        if (twips.size() != table->column_count || (table->column_count <= 9000 && total != 9000)) std::abort();
    }
    well_formed(pdf_docx::writer::write_document(pages, {}));
    std::vector<std::uint8_t> package;
    if (!pdf_docx::writer::write_docx(pages, {}, package) || package.empty()) std::abort();
    return 0;
}
