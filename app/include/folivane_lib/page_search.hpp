// Search within a page's span records, as the viewer's search bar shows it:
// every occurrence of the query in the page's text read in span order (the
// extraction's ligature damage repaired, case folded unless asked, spans and
// lines joined by one space, no space between two CJK characters, a word a
// hyphen wraps at a line's end read whole as the search redaction reads it),
// each with the rectangles of its own characters (a wrapped word's hyphen
// with its first half); and the number of characters a page holds, which
// tells a scanned page from one with text. The viewer asks the core for
// these answers instead of every page's spans, so only the results cross
// over to the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/text_info.hpp"

namespace folivane_lib::pdf_session {

struct SearchNeedle {
    std::string text;
    bool match_case = false;
    bool whole_words = false;
};

// One occurrence: the span it starts in, the text as the page holds it (with
// one space where it runs from one span or line to the next), and one
// rectangle (x, y, width, height in page points, y up) per run of its
// characters; a word the page wrote in pieces gets one rectangle.
struct PageOccurrence {
    std::uint32_t span_index = 0;
    std::string text;
    std::vector<std::array<double, 4>> rects;
    // The same boxes as they lie on the page, one for each rectangle, when
    // any run lies on a turned line (else none): the corners of the box
    // along its line, its baseline's start and end, then the top of its end
    // and of its start. Such a run's rectangle is only its upright bounds.
    std::vector<std::array<double, 8>> quads;
};

// The repaired text of one span: ligatures as their letters, a lost "ti" or
// "tf" ligature between lower-case letters restored, "organis>aonal" read as
// "organisational" (these two only with `lost_ligatures`: not for a span set
// in a fixed-pitch font, which draws no ligatures); with, for every repaired
// character, the index of the character of the extracted text it stands for.
struct RepairedText {
    std::u32string text;
    std::vector<std::uint32_t> origins;
};
RepairedText repair_with_origins(std::u32string_view text, bool lost_ligatures = true);

// The needle as the page text is compared: trimmed, white space made one
// space, no space between two CJK characters, folded unless match case.
std::u32string normalised_needle(const SearchNeedle& needle);

// Every occurrence in reading order, without overlaps; with whole words only
// those with no letter, digit or underscore right before or after. An empty
// needle finds nothing. Given the shown page's width and height, only the
// occurrences whose every character has the middle of its box on the page:
// the rest of a line that runs past the page's edge is not shown.
std::vector<PageOccurrence> page_occurrences(std::span<const pdf_engine::text_info::TextSpanInfo> spans,
                                             const SearchNeedle& needle,
                                             std::optional<std::array<double, 2>> shown = std::nullopt);

// The characters of the spans' texts, counted in UTF-16 units as the page's
// script counts a string's length.
std::size_t page_character_count(std::span<const pdf_engine::text_info::TextSpanInfo> spans);

}  // namespace folivane_lib::pdf_session
