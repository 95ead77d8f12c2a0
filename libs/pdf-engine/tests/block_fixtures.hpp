// Blocks made in code for the document-wide passes: a block of n lines, one
// span per line, its box from the spans.
#pragma once

#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace block_fixtures {

using pdf_engine::blocks::Block;
using pdf_engine::blocks::BlockKind;
using pdf_engine::blocks::TextSpan;

struct LineSpec {
    std::string text;
    double x = 72;
    // Baseline of the first line; the others follow `leading` apart.
    double y = 700;
    double size = 10;
    std::size_t lines = 1;
    double leading = 12;
    double width = 400;
    bool bold = false;
    bool italic = false;
    std::size_t page = 0;
    BlockKind kind = pdf_engine::blocks::Paragraph{};
};

inline TextSpan span_at(std::string text, double x, double y, double size, double width, bool bold = false,
                        bool italic = false) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = width;
    s.font_size = size;
    s.height = size;
    s.is_bold = bold;
    s.is_italic = italic;
    return s;
}

// The block's text is `text`; every line's span carries it too, so that
// character counts follow the text.
inline Block block(const LineSpec& l) {
    Block b;
    b.kind = l.kind;
    b.text = l.text;
    b.page = l.page;
    for (std::size_t k = 0; k < l.lines; ++k)
        b.spans.push_back(
            span_at(l.text, l.x, l.y - l.leading * static_cast<double>(k), l.size, l.width, l.bold, l.italic));
    pdf_engine::blocks::recompute_bbox(b);
    return b;
}

inline std::vector<std::string> texts(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.text);
    return out;
}

inline std::vector<std::string> kinds(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) {
        std::string k(pdf_engine::blocks::kind_label(b.kind));
        if (const auto* h = std::get_if<pdf_engine::blocks::Heading>(&b.kind)) k += std::to_string(h->level);
        out.push_back(k);
    }
    return out;
}

}  // namespace block_fixtures
