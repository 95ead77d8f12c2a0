// Spans decoded from the input run through the structured page
// segmentation. The input is a header byte (table strategy, cell-path words,
// a turn for every span) and then records of eight bytes per span: column,
// row, size, text choice, width scale, style and two bytes of jitter; the
// positions land on a grid so that columns, tables, leaders and list items
// line up often. A record whose text choice is 255 makes a horizontal rule
// instead. Besides running clean: blocks are numbered from the first index,
// keep the page, and their text is valid UTF-8.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_engine/blocks/paragraph_blocks.hpp"
#include "pdf_engine/text/segment.hpp"
#include "pdf_engine/text/table_proposals.hpp"

namespace {

using pdf_engine::text::HorizontalRule;
using pdf_engine::text::TextSpan;

const char* const TEXTS[] = {"The",
                             "quick brown fox",
                             "1.",
                             "2)",
                             "(a)",
                             "\xE2\x80\xA2",
                             "-",
                             "Table 3:",
                             "Figure 2.",
                             "42",
                             "3.5 m",
                             "12 kg",
                             "........",
                             ". . . . .",
                             "Preface ........ 12",
                             "Chapter 1 ....... 3",
                             "\xE2\x80\xA6\xE2\x80\xA6",
                             "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7",
                             "   ",
                             "",
                             "Name",
                             "Value",
                             "Total:",
                             "continued text of a paragraph",
                             "infor-",
                             "mation",
                             "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                             "x\xCC\x81",
                             "Mass",
                             "Size",
                             "a long first cell of justified prose text that runs past forty characters",
                             "iv.",
                             "A.",
                             "NaN"};
constexpr std::size_t TEXT_COUNT = sizeof(TEXTS) / sizeof(TEXTS[0]);

TextSpan make_span(const std::uint8_t* r, int turn) {
    TextSpan s;
    s.text = TEXTS[r[3] % TEXT_COUNT];
    const double size = 4.0 + (r[2] % 16);
    s.x = 20.0 + 12.5 * (r[0] % 48) + (static_cast<int>(r[6]) - 128) / 64.0;
    s.y = 780.0 - 0.5 * size * 2.4 * (r[1] % 120) + (static_cast<int>(r[7]) - 128) / 64.0;
    s.font_size = size;
    s.height = size;
    std::size_t chars = 0;
    for (const char c : s.text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    s.width = r[4] == 0 ? 0.0 : 0.5 * size * static_cast<double>(chars) * (r[4] / 128.0);
    if (r[5] & 1) s.is_bold = true;
    if (r[5] & 2) s.font_name = "Helvetica-Bold";
    if (r[5] & 4) s.font_name = "ZapfDingbats";
    if ((r[5] & 8) == 0 && chars > 0) {
        const double cw = s.width / static_cast<double>(chars);
        for (std::size_t i = 0; i < chars; ++i) {
            const double x0 = s.x + cw * static_cast<double>(i);
            s.char_bounds.push_back({x0, s.y - 0.2 * size, x0 + cw, s.y + 0.8 * size});
        }
        if (r[5] & 16) s.advances.assign(chars, cw);
    }
    if (r[5] & 32) s.width = std::nan("");
    if (r[5] & 64) s.font_size = r[6] & 1 ? 0.0 : std::numeric_limits<double>::infinity();
    if (turn != 0 || (r[5] & 128)) {
        // Quarter, half or three-quarter turn, or a slight skew.
        static const double dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const int t = turn != 0 ? turn : (r[7] & 3);
        const double a = dirs[t][0] * size, b = dirs[t][1] * size;
        s.transform = pdf_engine::text::Matrix{a, b, -b, a, s.x, s.y};
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8 * 4096 + 1) return 0;
    const std::uint8_t header = data[0];
    const std::uint8_t strategy = header % 3;
    const bool cell_path_words = (header & 4) != 0;
    const int turn = (header & 8) ? ((header >> 4) & 3) : 0;
    std::vector<TextSpan> spans;
    std::vector<HorizontalRule> rules;
    for (std::size_t at = 1; at + 8 <= size; at += 8) {
        const std::uint8_t* r = data + at;
        if (r[3] == 255) {
            const double x0 = 10.0 + 5.0 * r[0];
            rules.push_back({x0, x0 + 3.0 * r[4], 780.0 - 6.0 * (r[1] % 130)});
            continue;
        }
        spans.push_back(make_span(r, turn));
    }

    if (header & 128) {
        (void)pdf_engine::text::table_proposals(spans, rules);
        (void)pdf_engine::text::group_spans_into_blocks(spans, rules);
    }
    const auto blocks = pdf_engine::text::paragraph_blocks_with_cell_path_words(std::move(spans), rules, 2, 11,
                                                                                strategy, cell_path_words);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].reading_index != 11 + i || blocks[i].page != 2) std::abort();
        if (!folivane_support::text::is_valid_utf8(blocks[i].text)) std::abort();
    }
    return 0;
}
