// Text lines of the learned stages, made from a page's words: a block's
// words grouped into lines in reading order, a line split at a column gap,
// and the measures the line vectors take from lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learned/features.hpp"

namespace pdf_engine::learned {

namespace lines {

// A non-empty run of a page's words, left to right. It refers into the
// page's word list, which outlives it.
using TextLine = std::vector<const features::PageWord*>;
// The lines of one block, in reading order.
using BlockLines = std::vector<TextLine>;

// One entry per block index below `block_count`; words of a larger index are
// left out. Throws PageFailure for a block beyond the words-per-block limit
// or a page beyond the text-line limit.
[[nodiscard]] std::vector<BlockLines> grouped_lines(std::span<const features::PageWord> words, std::size_t block_count);
// The words (any order) as lines in reading order.
[[nodiscard]] BlockLines group_sorted_words(std::vector<const features::PageWord*> words);
// The line cut before every gap of 1.5 median word heights or more.
[[nodiscard]] std::vector<TextLine> across_a_column(TextLine line);

namespace in_reading_order {
// A column band while reading order is established.
struct Column {
    std::vector<TextLine> lines;
    double left = 0.0;
    double right = 0.0;
};
}  // namespace in_reading_order
// Lines by column band left to right, each band top to bottom.
[[nodiscard]] std::vector<TextLine> in_reading_order_of(std::vector<TextLine> lines);

// The text is the first word's own: a key (and a count holding it) is read
// while the page's words live.
struct HeadKey {
    std::string_view text;
    std::int64_t left = 0;
    bool operator==(const HeadKey&) const = default;
};
struct HeadKeyHash {
    std::size_t operator()(const HeadKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.text) ^ (std::hash<std::int64_t>{}(k.left) * 0x9E3779B97F4A7C15ull);
    }
};
// Counts by head, kept in one list of entries (in order of first count)
// with an open-addressed index into it: a page's heads without a node each.
class HeadCounts {
public:
    using Entry = std::pair<HeadKey, std::uint32_t>;
    // Room for `count` heads without growing.
    void reserve(std::size_t count);
    // The count of `key`, made 0 when absent.
    std::uint32_t& operator[](const HeadKey& key);
    // The entry of `key`; end() when absent.
    [[nodiscard]] const Entry* find(const HeadKey& key) const;
    [[nodiscard]] const Entry* end() const { return nullptr; }
    // The count of `key`; std::out_of_range when absent.
    [[nodiscard]] std::uint32_t at(const HeadKey& key) const;
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    // The slot holding `key`, else the empty slot where it goes.
    [[nodiscard]] std::size_t slot_of(const HeadKey& key) const;
    void rehash(std::size_t slots);
    std::vector<Entry> entries_;
    // 0 for an empty slot, else the entry's position plus one; a power of
    // two long, at most half full.
    std::vector<std::uint32_t> slots_;
};

// A line's head: its first word's text and left edge rounded half to even
// (saturated; NaN gives 0).
[[nodiscard]] HeadKey head_key(const features::PageWord& first);
// How often a line opens with the same word at the same whole-point left
// edge (halves to even). The keys refer to the lines' words.
[[nodiscard]] HeadCounts heads_on_grouped(std::span<const BlockLines> page_lines);
// The upper median of the words' font sizes; 1 when that is 0.
[[nodiscard]] double line_size(std::span<const features::PageWord* const> line);
// One to six of "ivxlcIVXLC".
[[nodiscard]] bool is_roman(std::string_view text);
// The lines of the words of one block.
[[nodiscard]] BlockLines lines_of(std::span<const features::PageWord> words, std::size_t block);
// Per line, its box and its size.
[[nodiscard]] std::vector<std::pair<blocks::Box, double>> line_boxes_on_lines(std::span<const TextLine> lines);

}  // namespace lines

// Per line, its words' texts joined by one space.
[[nodiscard]] std::vector<std::string> text_of(std::span<const lines::TextLine> lines);
// One line's text as text_of makes it, written over `out`.
void text_of_line_into(const lines::TextLine& line, std::string& out);

namespace stitch {
// Per line, owned copies of its words by left edge with touching neighbours
// joined (style and geometry only: colour and span bounds do not matter).
[[nodiscard]] std::vector<std::vector<features::PageWord>> join_line_words(std::span<const lines::TextLine> lines);
}  // namespace stitch

}  // namespace pdf_engine::learned
