// Document-wide facts of the learned stages: on how many pages each block
// text stands and which font face carries most of the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::learned::features {

using blocks::Box;

// One word cut from one span.
struct SpanWord {
    // A maximal run of non-white-space characters.
    std::string text;
    Box bbox{};
    bool operator==(const SpanWord&) const = default;
};

// One word of a page.
struct PageWord {
    // Never holds white space; glued fragments are joined without a space.
    std::string text;
    // The span's font name. It refers into the page's own list of names
    // (PageFeatures::fonts), or for words cut from spans alone into the
    // spans' names: copying the name for every word was most of what making
    // and freeing a page's words cost.
    std::optional<std::string_view> font{};
    Box bbox{};
    // The block's index in the list given to page_features.
    std::size_t block = 0;
    // The span's index inside its block.
    std::size_t span = 0;
    // The span's font size; after a glue join the larger of the two.
    double size = 0.0;
    std::optional<std::array<std::uint8_t, 3>> color{};
    bool bold = false;
    bool italic = false;
    bool operator==(const PageWord&) const = default;
};

// The feature record of one block. Ratios are against the page width W,
// height H and body size; a gap is measured in the block's gap unit (its
// glyph size when above 0, else the larger of the body size and 1).
struct BlockFeatures {
    std::string_view kind;
    // A heading's level or a list item's nesting depth.
    std::optional<std::uint32_t> level;
    // The first named span's font, in the page's list of names as the
    // words' are.
    std::optional<std::string_view> font;
    // Written by DocumentFacts::fill.
    std::optional<std::uint32_t> repeats;
    std::optional<bool> common_font;
    std::size_t chars = 0;
    std::size_t words = 0;
    std::size_t lines = 0;
    double size = 0.0;
    double size_ratio = 0.0;
    double bold = 0.0;
    double italic = 0.0;
    double left = 0.0;
    double width = 0.0;
    double bottom = 0.0;
    double gap_above = 0.0;
    double gap_below = 0.0;
    // "bullet", "number" or "letter".
    std::optional<std::string_view> marker;
    // "table" or "figure".
    std::optional<std::string_view> caption;
    std::optional<std::string_view> prev_kind;
    std::optional<std::string_view> next_kind;
    std::optional<double> prev_size;
    std::optional<double> next_left;
    std::optional<double> next_size;
    double width_ratio = 0.0;
    bool all_caps = false;
    bool ends_sentence = false;
    bool ends_colon = false;
    bool ends_comma = false;
    bool section_number = false;
    bool first = false;
    bool last = false;
    bool title_case = false;
    std::optional<bool> prev_ends_sentence;
    // 0 none, 1 arabic, 2 roman, 3 letter.
    std::uint8_t numbering = 0;
    std::uint8_t numbering_depth = 0;
};

struct PageFeatures {
    PageFeatures() = default;
    // The words' font names point into `fonts`: a copy would point into the
    // original's. Moving keeps them valid (a list never moves its strings).
    PageFeatures(const PageFeatures&) = delete;
    PageFeatures& operator=(const PageFeatures&) = delete;
    PageFeatures(PageFeatures&&) = default;
    PageFeatures& operator=(PageFeatures&&) = default;

    std::vector<BlockFeatures> blocks;
    // In block order, then span order, then word order.
    std::vector<PageWord> words;
    double body_size = 0.0;
    // The distinct font names of the page's spans, which the words' names
    // refer to.
    std::list<std::string> fonts;
};

// The 30 values the models read from a block record, by position.
using BlockVector = std::array<double, 30>;

// The style of a document's headings as block assembly levelled them: a
// size, a weight and the level most of the headings of that style have.
struct HeadingStyle {
    double size = 0.0;
    bool bold = false;
    std::uint8_t level = 1;
    bool operator==(const HeadingStyle&) const = default;
};

// The size and weight text is set in: the upper median of the sizes of the
// spans holding text, bold when most of their characters are.
[[nodiscard]] HeadingStyle style_of_spans(std::span<const text::TextSpan> spans);

struct DocumentFacts {
    // The font name carrying the most text; the empty text when no block
    // names a font; absent only in a default-made value.
    std::optional<std::string> dominant_face;
    // Normalised block text -> distinct pages it stands on.
    std::unordered_map<std::string, std::uint32_t> pages_by_text;
    // The styles of the document's headings, by size then weight.
    std::vector<HeadingStyle> heading_styles;

    // The level of a heading set in `spans` that the learned stages make:
    // that of the document's headings of its style; else one below the
    // deepest of the styles set larger (or at its size in bold where it is
    // not), at most 3; 1 when no heading is set larger.
    [[nodiscard]] std::uint8_t heading_level(std::span<const text::TextSpan> spans) const;

    // Pages recorded for the text's normalised form; 0 when that form is
    // empty or was never seen.
    [[nodiscard]] std::uint32_t repeats(std::string_view text) const;

    // The same, normalising into `key`, whose room is reused.
    [[nodiscard]] std::uint32_t repeats(std::string_view text, std::string& key) const;

    // Writes `repeats` and `common_font` of records[i] from texts[i], for
    // every i both lists have.
    void fill(std::span<BlockFeatures> records, std::span<const std::string> texts) const;
    // The same from the texts of blocks[i].
    void fill(std::span<BlockFeatures> records, std::span<const blocks::Block* const> blocks) const;

private:
    void fill_one(BlockFeatures& record, std::string_view text, std::string& key) const;
};

// Full Unicode lower-casing, split at White_Space, pieces joined by one space.
[[nodiscard]] std::string normalise(std::string_view text);
// The same into `out`, whose room is reused.
void normalise_into(std::string_view text, std::string& out);
// The same always through ICU's lower-casing of the whole text (what the
// faster paths of normalise must equal).
[[nodiscard]] std::string normalise_with_icu(std::string_view text);
// Full Unicode lower-casing (with context, as normalise does).
[[nodiscard]] std::string lower_case(std::string_view text);

// The block indices of each page, ascending, one list per page number from 0
// to the largest one used, but never more than `page_count` lists: a block
// whose page lies beyond is in no list (the page loop passes it through
// unrefined), so a corrupt page number cannot make the lists grow without
// bound.
[[nodiscard]] std::vector<std::vector<std::size_t>> pages_of(std::span<const blocks::Block> blocks,
                                                             std::size_t page_count);

// Repeat counts over the page lists given, dominant face over every block.
[[nodiscard]] DocumentFacts document_facts(std::span<const blocks::Block> blocks,
                                           std::span<const std::vector<std::size_t>> pages);

// The words of a span in text order, each boxed by the character boxes that
// map onto it (the span's box without character boxes).
[[nodiscard]] std::vector<SpanWord> words_of(const text::TextSpan& span);

// Each span's font size once per character box, at least once.
[[nodiscard]] std::vector<double> glyph_sizes(std::span<const text::TextSpan> spans);

// One record per block and the page's words; blocks in the page's order.
[[nodiscard]] PageFeatures page_features(std::span<const blocks::Block* const> blocks, double page_width,
                                         double page_height);
// The same, with one flag per block: 1 when a glued fragment joined one of
// its words, so that its page words are not its spans' words one by one.
[[nodiscard]] PageFeatures page_features(std::span<const blocks::Block* const> blocks, double page_width,
                                         double page_height, std::vector<unsigned char>& glued);

[[nodiscard]] BlockVector block_vector(const BlockFeatures& f);

// Whether `next` continues `last` as one word: same weight, slant and face,
// sizes within a tenth, a gap under 0.15 of the size (overlap up to 0.1),
// baselines within 0.3 of the size.
[[nodiscard]] bool touching(const PageWord& last, const PageWord& next);
// Appends `next` to `last`: the text without a space, the union of the
// boxes, the larger size.
void absorb(PageWord& last, const PageWord& next);

// The list marker a first word makes: "bullet", "number", "letter" or none.
[[nodiscard]] std::optional<std::string_view> marker(std::string_view first_word);
// "table" or "figure" when the first two words open a caption.
[[nodiscard]] std::optional<std::string_view> caption(std::string_view first_word,
                                                      std::optional<std::string_view> second_word);
// A dotted section number such as "2.1" or "3.1.4.".
[[nodiscard]] bool section_number(std::string_view first_word);
// 60 % or more of the words with a letter open with a capital, the text not
// all capitals.
[[nodiscard]] bool title_case(std::string_view text);
// The numbering a text opens with: kind (0 none, 1 arabic, 2 roman,
// 3 letter) and depth.
[[nodiscard]] std::pair<std::uint8_t, std::uint8_t> numbering(std::string_view text);

}  // namespace pdf_engine::learned::features
