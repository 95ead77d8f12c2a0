// The text-extraction device: the interpreter reports a page to it instead
// of drawing it, and it keeps the page's styled text spans (with word
// spaces, combining marks joined, replacement text honoured and per-glyph
// boxes), the thin bars and straight segments of its paths, the boxes of
// painted shapes and images, and the marked-content numbers of its spans.
// One output operation then consumes the device (into_text, into_blocks,
// into_raw_blocks, ...).
//
// A device serves one page on one thread. Nothing it does fails: odd input
// only yields less or rougher text.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_engine/text/running_median.hpp"
#include "pdf_engine/text/space.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/style.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/geometry.hpp"

namespace pdf_interpret::font {
class FontKind;
struct OutlineGlyph;
}  // namespace pdf_interpret::font

namespace pdf_engine::blocks {
struct Block;
}

namespace pdf_engine::text {

// One glyph with text, kept while the device's mode is non-zero so that
// tight character boxes can be computed when the page is finished.
struct DeferredGlyph {
    // Bounding box of the outline in glyph space; only for a glyph with ink.
    std::optional<Box> ink_box;
    // The outline in glyph space, kept only when the matrix is not a plain scale.
    std::optional<pdf_interpret::geometry::BezPath> outline;
    // Glyph space to page space.
    Matrix matrix{};
    double font_size = 0.0;
    // Page units.
    double advance = 0.0;
    bool not_plain_scale = false;
};

// One open marked-content sequence being followed.
struct MarkedContentEntry {
    // Union of what was drawn inside.
    std::optional<Box> box;
    // The sequence's /ActualText, UTF-8.
    std::optional<std::string> actual_text;
    // A glyph inside took the replacement text.
    bool actual_text_used = false;
    // A glyph with its own text was drawn inside.
    bool had_text = false;
    // An inner sequence already placed its replacement text.
    bool inner_placed = false;
};

// Memo of the previous glyph, so that a combining mark that follows can
// correct its text.
struct LastGlyph {
    std::pair<std::uint64_t, std::uint64_t> code_identity{};
    std::size_t span_index = 0;
    std::size_t text_start = 0;
    std::size_t text_len = 0;
    std::size_t chars_before = 0;
    double width_before = 0.0;
    std::size_t deferred_before = 0;
    std::size_t span_count = 0;
    std::size_t text_len_after = 0;
    std::size_t chars_after = 0;
    bool no_text = false;
    bool opened_span = false;
    std::optional<bool> style_break_before;
};

// The gaps before the last few glyphs of the open span, oldest first: a
// ring of fixed room, since a gap is added for nearly every glyph and the
// oldest then drops out.
class RecentGaps {
public:
    static constexpr std::size_t CAPACITY = 8;

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Adds the newest gap; the oldest drops out when the ring is full.
    void push_back(double gap) {
        if (size_ == CAPACITY) {
            first_ = (first_ + 1) % CAPACITY;
            --size_;
        }
        gaps_[(first_ + size_) % CAPACITY] = gap;
        ++size_;
    }
    // Removes the newest gap; there must be one.
    void pop_back() { --size_; }
    // The gap `back` places before the newest (0 is the newest); `back` is
    // below size().
    [[nodiscard]] double from_back(std::size_t back) const { return gaps_[(first_ + size_ - 1 - back) % CAPACITY]; }

private:
    std::array<double, CAPACITY> gaps_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

// Where span assembly stands: the previous glyph's baseline and end, the
// expected next origin and direction, and the spacing and style history
// that decide the next word space or span break.
struct AssemblyState {
    double last_baseline_y = 0.0;
    double last_end_x = 0.0;
    double last_floor_excess = 0.0;
    std::array<double, 2> expected_origin{0.0, 0.0};
    std::array<double, 2> last_direction{1.0, 0.0};
    bool has_last_direction = false;
    RecentGaps recent_gaps;
    std::vector<InsertedSpace> inserted_spaces;
    std::optional<double> run_gap;
    std::size_t run_start = 0;
    std::optional<std::string> last_style_key;
    // The device's cached style whose key `last_style_key` holds, null when
    // the key came from elsewhere. Cached styles never change and live as
    // long as the device, so the same address means the same key.
    const GlyphStyle* last_style = nullptr;
    std::optional<std::string> last_declared_name;
};

// A spacing accent just placed (TeX draws an accented letter as the accent
// glyph, a kern back and the letter), with the assembly state from just
// before it, so that the letter drawn under it can take it back as a mark.
struct PlacedAccent {
    // The combining counterpart of the accent, and the bytes of its text.
    char32_t mark = 0;
    std::size_t text_bytes = 0;
    // Advance box along the baseline, baseline and size.
    double x0 = 0.0;
    double x1 = 0.0;
    double y = 0.0;
    double size = 0.0;
    // What the spans looked like before the accent...
    std::size_t span_count = 0;
    std::size_t text_len = 0;
    std::size_t char_count = 0;
    double width = 0.0;
    double height = 0.0;
    WidthSource width_source = WidthSource::Metric;
    std::optional<bool> style_break_after;
    std::size_t deferred_count = 0;
    std::size_t marked_id_count = 0;
    // ...and after it, to see that nothing came in between.
    std::size_t span_count_after = 0;
    std::size_t text_len_after = 0;
    std::size_t char_count_after = 0;
    // Assembly state before the accent.
    AssemblyState assembly;
    bool marked_content_changed = false;
};

// Caps of the lists paths and images fill.
inline constexpr std::size_t MAX_HORIZONTAL_RULES = 512;
inline constexpr std::size_t MAX_RULINGS = 8192;
inline constexpr std::size_t MAX_PAINTED_BOXES = 4000;
inline constexpr std::size_t MAX_IMAGE_REGIONS = 256;
// Advances sampled for the page's median glyph advance.
inline constexpr std::size_t MAX_ADVANCE_SAMPLES = 4096;

class TextExtractionDevice final : public pdf_interpret::device::Device {
public:
    // An empty device. Callers set the switches right after.
    static TextExtractionDevice with_mode(std::uint8_t mode);

    TextExtractionDevice(TextExtractionDevice&&) = default;
    TextExtractionDevice& operator=(TextExtractionDevice&&) = default;
    TextExtractionDevice(const TextExtractionDevice&) = delete;
    TextExtractionDevice& operator=(const TextExtractionDevice&) = delete;
    ~TextExtractionDevice() override;

    // --- switches ---
    // Non-zero: every glyph with text keeps a DeferredGlyph and tight
    // character boxes are computed when the page is finished.
    std::uint8_t mode = 0;
    // Read by the output operations only.
    bool keep_ligatures = false;
    // A glyph continues the open span only under the same font name.
    bool compare_font_names = false;
    // Structure mode: marked-content sequences are numbered, sizes are area
    // scales, and span assembly follows the baseline direction.
    bool track_marked_content = false;
    // A glyph turned more than a few degrees from the one before starts a
    // span of its own (the spans the viewer lays over the page).
    bool split_turning_glyphs = false;
    // Glyphs inside a sequence with /ActualText take that text.
    bool use_actual_text = false;
    // The page's visible area in the device's space; a glyph that lies
    // wholly beyond it is not read, as the page shows nothing of it (one
    // content stream cut into pages by their boxes, each page showing its
    // part). None reads every glyph.
    std::optional<Box> visible_window;

    // --- page results ---
    std::vector<TextSpan> spans;
    std::vector<DeferredGlyph> deferred_glyphs;
    // Structure mode: one entry per span, the innermost open sequence number.
    std::vector<std::optional<std::uint32_t>> span_marked_ids;
    std::vector<Box> image_regions;
    std::vector<HorizontalRule> horizontal_rules;
    std::vector<Ruling> rulings;
    std::vector<Box> painted_boxes;

    // --- interpreter operations ---
    void draw_path(const pdf_interpret::geometry::BezPath& path, const pdf_interpret::geometry::Affine& transform,
                   const pdf_interpret::types::Paint& paint, const pdf_interpret::types::PathDrawMode& mode) override;
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const pdf_interpret::geometry::Affine& transform,
                    const pdf_interpret::geometry::Affine& glyph_transform, const pdf_interpret::types::Paint& paint,
                    const pdf_interpret::types::GlyphDrawMode& mode) override;
    // Only the image's size and placement are read: its data is never decoded.
    void draw_image(const pdf_interpret::types::Image& image,
                    const pdf_interpret::geometry::Affine& transform) override;
    void push_clip_path(const pdf_interpret::geometry::BezPath& path, pdf_interpret::types::FillRule rule) override;
    void pop_clip_path() override;
    void begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                              const std::optional<std::string>& actual_text) override;
    void end_marked_content() override;
    void add_tj_adjustment(float amount) override;
    void begin_annotation(const pdf_interpret::geometry::Rect& region) override;
    void end_annotation() override;
    void place_widget_text(std::string_view text, const pdf_interpret::geometry::Rect& region) override;

    // Appends a span carrying `text` over the box (x0, y0, x1, y1).
    void push_placed_span(std::string_view text, const Box& box);

    // The current clip box, when a clip is in force.
    std::optional<Box> clip_box() const;
    // Moves the painted boxes out and clusters them into drawn regions.
    std::vector<Box> take_graphics(double page_width, double page_height);

    // --- output (each consumes the device) ---
    // Pairs the deferred glyphs with the spans' character boxes and fills
    // each span's ink_bounds, advances and bounds_sources.
    void compute_tight_bounds();
    // Text blocks of the page segmentation, ligatures folded unless kept.
    std::vector<TextBlock> into_blocks() &&;
    // The page's spans before they are grouped into blocks (into_blocks of
    // them gives what into_blocks gives).
    PageSpans into_page_spans() &&;
    // The page's plain text: block texts joined, hyphen wraps mended,
    // trailing white space and surplus blank lines removed, one final line feed.
    std::string into_text() &&;
    // Raw blocks: spans in content order cut into lines, lines grouped into
    // blocks (same marked-content number, overlap, closeness, size), in page
    // coordinates. Needs marked content tracked (one number per span).
    std::vector<blocks::Block> into_raw_blocks(std::size_t page_index, std::size_t first_ordinal) &&;
    // Paragraph, list-item and table-cell blocks of the structured
    // segmentation, numbered from first_ordinal (table strategy 2, cell-path
    // words off).
    std::vector<blocks::Block> into_paragraph_blocks(std::size_t page_index, std::size_t first_ordinal) &&;
    // The same with the caller's table strategy and cell-path-words setting;
    // the page's horizontal rules the segmentation saw come back beside the
    // blocks.
    std::pair<std::vector<blocks::Block>, std::vector<HorizontalRule>> into_paragraph_blocks_and_rules_with_strategy(
        std::size_t page_index, std::size_t first_ordinal, std::uint8_t strategy, bool cell_path_words) &&;

    // Lets go of the box lists and texts this thread keeps for its next
    // page (see spare_box_lists): a pool thread that extracted pages keeps
    // megabytes of them for good otherwise, and a pool has a thread a core.
    static void release_thread_spares();

private:
    TextExtractionDevice() = default;

    struct GlyphFacts;
    // The steps of draw_glyph, in order.
    MarkedContentEntry* replacement_entry();
    // The memo of the glyph before, set aside (null when there is none or
    // the re-read removed its glyph); the last memo is then empty.
    LastGlyph* set_memo_aside(const GlyphFacts& g);
    // The stroke of a glyph just filled with the same text and matrix (fill
    // then stroke) is that glyph again.
    bool repeats_filled_glyph(const GlyphFacts& g, pdf_interpret::types::GlyphDrawMode::Kind kind,
                              const std::optional<std::string_view>& own_text);
    void measure_glyph(GlyphFacts& g, const pdf_interpret::font::Glyph& glyph);
    // False when the glyph has no text to place (its ActualText is used up,
    // or it has none at all).
    bool take_glyph_text(GlyphFacts& g, const std::optional<std::string_view>& own_text);
    void remember_textless_glyph(const GlyphFacts& g);
    // True when the glyph was taken as a spacing accent over the letter before.
    bool settle_spacing_accents(GlyphFacts& g, LastGlyph*& memo_aside);
    void defer_glyph(const GlyphFacts& g);
    void place_glyph(GlyphFacts& g);
    [[nodiscard]] bool steps_at_a_raised_mark(const TextSpan& open, std::string_view text, double size,
                                              double baseline) const;
    void open_span(GlyphFacts& g, bool direction_changed, bool style_differs);
    void continue_span(GlyphFacts& g, double gap, bool along_slant);
    void take_out_tracked_spaces(TextSpan& span, double gap);
    void record_memo(const GlyphFacts& g, std::size_t text_start, std::size_t chars_before, double width_before,
                     bool opened, std::optional<bool> style_break_before);
    void update_position(const GlyphFacts& g);
    void sample_advance(double advance);
    // The glyph's width in thousandths of the em by its code, when the font
    // has one; the font's kind is looked up once per run of one font.
    std::optional<double> glyph_width(const pdf_interpret::font::OutlineGlyph& glyph);
    // The RGBA of a glyph's paint, converted once per run of one colour.
    std::optional<std::array<std::uint8_t, 4>> glyph_colour(const pdf_interpret::types::Paint& paint);
    // True when the re-read removed the previous glyph (the memo is spent).
    bool try_reread(const pdf_interpret::font::OutlineGlyph& glyph, LastGlyph& memo);
    // Spacing accents over letters: the accent placed before its letter is
    // taken back and follows the letter as a combining mark; an accent drawn
    // over the letter just placed joins it. True when the glyph was used up.
    // `mark` is the combining counterpart of the glyph's text, 0 when none.
    bool accent_after_letter(GlyphFacts& g, char32_t mark, LastGlyph* memo);
    void take_back_accent(GlyphFacts& g);
    void note_accent(const GlyphFacts& g, char32_t mark);
    // A drawn space that the next glyph moved back over is taken out of the
    // text. True when it was.
    bool cancelled_space(const GlyphFacts& g, const LastGlyph& memo);
    const GlyphStyle& style_for(const pdf_interpret::font::Glyph& glyph);
    // Emptied box lists of spans whose page was already put out as text, kept
    // with their room for the spans this thread opens next: a span's first
    // allocation (and a long span's growth) is then no call to the allocator,
    // nor is the list's release when its page is done. One set per thread.
    static std::vector<std::vector<Box>>& spare_box_lists();
    // The same for span texts that outgrew the room a string has in place:
    // a text that outgrows it takes a kept one with room enough.
    static std::vector<std::string>& spare_texts();
    static void grow_text(std::string& text, std::size_t wanted);
    static void keep_box_lists(std::vector<TextBlock>& blocks);
    // Empties the memo and repairs letter spacing; tight bounds when the mode asks.
    // With `letter_boxes`, a glyph read as several letters gets a box a letter
    // (split_letter_boxes): the spans the viewer, search and the span records
    // read. The paragraph segmentation keeps one box a glyph, which its
    // tables and words were tuned on: given letter boxes, it read two
    // lists of the corpus ("The official rule pack", a grammar with
    // "suffix") as tables.
    void finish_page(bool letter_boxes = false);
    std::vector<TextBlock> blocks_for_text();

    // Page state.
    std::vector<Box> clip_boxes_;
    std::vector<Box> annotation_boxes_;
    std::vector<MarkedContentEntry> marked_content_;
    std::vector<std::uint32_t> open_marked_ids_;
    std::uint32_t next_marked_id_ = 0;
    bool marked_content_changed_ = false;
    float pending_tj_ = 0.0f;
    Matrix fill_memo_matrix_{};
    // The text of the glyph filled last, kept for every glyph: a short text
    // (nearly all are) is copied into bytes held in place, a longer one
    // into `long_text`.
    class FillMemoText {
    public:
        void keep(std::string_view text) {
            kept_ = true;
            size_ = text.size();
            if (size_ == 1) {
                bytes_[0] = text.front();
            } else {
                keep_longer(text);
            }
        }
        void clear() { kept_ = false; }
        // The kept text; none after clear().
        std::optional<std::string_view> text() const;

    private:
        void keep_longer(std::string_view text);
        static constexpr std::size_t SHORT = 32;
        bool kept_ = false;
        std::size_t size_ = 0;
        std::array<char, SHORT> bytes_{};
        std::string long_text_;
    };
    FillMemoText fill_memo_text_;
    // A font's style differs between its resource names only by whether the
    // name is the OCR layer's: entries are told apart by that alone, which a
    // glyph answers without comparing names.
    struct StyleEntry {
        bool ocr_name = false;
        GlyphStyle style;
    };
    struct StyleSlot {
        // Keeps the font alive so that its address stays its identity.
        std::shared_ptr<const pdf_interpret::font::FontKind> font;
        // Each entry in a place of its own, which it keeps while the device
        // lives: the assembly compares styles by address.
        std::vector<std::unique_ptr<const StyleEntry>> entries;
    };
    absl::flat_hash_map<const void*, StyleSlot> style_cache_;
    // The entry the last glyph used: runs of glyphs of one font and resource
    // name skip the table. It points into `style_cache_`, which only
    // `style_for` changes (and then sets it again); a copied or moved device
    // starts without it.
    struct StyleMemo {
        const void* font = nullptr;
        const StyleEntry* entry = nullptr;
        StyleMemo() = default;
        StyleMemo(const StyleMemo&) {}
        StyleMemo& operator=(const StyleMemo&) {
            font = nullptr;
            entry = nullptr;
            return *this;
        }
    };
    StyleMemo style_memo_;
    GlyphStyle scratch_style_;
    // The memo of the glyph drawn last, and the one set aside while the next
    // glyph is drawn (which may make it the last again): two slots that
    // swap roles, so that no memo is copied for every glyph.
    class GlyphMemos {
    public:
        // The last memo; null when there is none.
        LastGlyph* last() { return held_[current_] ? &slots_[current_] : nullptr; }
        void forget() { held_[current_] = false; }
        // The last memo (null when none), set aside; none is last after it.
        LastGlyph* set_aside() {
            LastGlyph* aside = last();
            current_ ^= 1;
            held_[current_] = false;
            return aside;
        }
        // Makes the memo set_aside gave the last one again; null leaves none.
        void take_back(LastGlyph* aside) {
            if (aside) current_ = static_cast<std::uint8_t>(aside - slots_.data());
            held_[current_] = aside != nullptr;
        }
        // The last memo, to be filled in whole.
        LastGlyph& start() {
            held_[current_] = true;
            return slots_[current_];
        }

    private:
        std::array<LastGlyph, 2> slots_{};
        std::array<bool, 2> held_{};
        std::uint8_t current_ = 0;
    };
    GlyphMemos memos_;
    std::optional<PlacedAccent> accent_;

    // Span assembly.
    AssemblyState assembly_;
    detail::RunningMedian advances_;

    // The last colour a glyph was painted with and its conversion: text runs
    // in one colour for long stretches, and converting it (through an ICC
    // transform or a tint function) costs far more than comparing it.
    struct ColourMemo {
        pdf_interpret::color::Color colour;
        std::optional<std::array<std::uint8_t, 4>> rgba;
    };
    std::optional<ColourMemo> colour_memo_;
    // The font of the last glyph measured (kept alive so that its address
    // stays its identity) and its kind: 1 Type 1, 2 standard, 0 other.
    std::shared_ptr<const pdf_interpret::font::FontKind> width_font_;
    std::uint8_t width_kind_ = 0;
    // The kinds of the last few fonts measured: text switches between a few
    // fonts (roman, italic, bold, code) over and over, and telling a font's
    // kind takes two dynamic casts.
    struct FontKindMemo {
        std::shared_ptr<const pdf_interpret::font::FontKind> font;
        std::uint8_t kind = 0;
    };
    static constexpr std::size_t FONT_KIND_MEMOS = 8;
    std::array<FontKindMemo, FONT_KIND_MEMOS> font_kinds_{};
    std::size_t next_font_kind_ = 0;
    std::uint8_t kind_of_font(const std::shared_ptr<const pdf_interpret::font::FontKind>& font);
    // A glyph whose own text is several letters (TeX's "fi" or "ffi", read
    // so through the font's ToUnicode or glyph name) is one box among boxes
    // of one letter each: search, selection and redaction marks through it
    // measured their letters by a share of the whole span. Where its box
    // was put and each letter's share of its advance, kept until the page
    // ends, when the box is split (split_letter_boxes).
    struct LetterSplit {
        std::size_t span = 0;
        std::size_t box = 0;
        Box bounds{};
        Vec2 dir{1.0, 0.0};
        std::vector<double> shares;
        // The font's name and the letters, when the font gave no widths by
        // letter (a CID font's codes are too many to ask each): the page's
        // own glyphs of one letter in that font give them, else the shares
        // stay even.
        FontName font_name;
        std::vector<char32_t> letters;
    };
    std::vector<LetterSplit> letter_splits_;
    // A letter's advance in a simple font, by the code the font gives that
    // letter's text; looked up once per font and letter.
    struct LetterWidth {
        std::shared_ptr<const pdf_interpret::font::FontKind> font;
        char32_t letter = 0;
        std::optional<double> width;
    };
    std::vector<LetterWidth> letter_widths_;
    void note_letter_split(const GlyphFacts& g);
    std::optional<double> letter_width(const std::shared_ptr<const pdf_interpret::font::FontKind>& font,
                                       char32_t letter);
    void split_letter_boxes();
    void shares_from_page_glyphs(std::vector<LetterSplit>& splits) const;
    double median_advance_ = 0.0;
    // The scale and direction of the last glyph's matrix, by the bits of its
    // first column: a run of text keeps one, and a square root and two
    // divisions per glyph sit on the path every later step waits for.
    struct ScaleMemo {
        std::uint64_t a_bits = 0;
        std::uint64_t b_bits = 0;
        bool held = false;
        double len = 0.0;
        bool has_dir = false;
        Vec2 dir{};
    };
    ScaleMemo scale_memo_;
    // The text of the glyph being drawn when it is not read in place (a mark
    // changed it, an accent joined it), and its declared font name in
    // structure mode: kept here rather than made and dropped for every glyph.
    std::string glyph_text_store_;
    std::optional<std::string> glyph_declared_;
};

// Removes every span whose centre lies outside the window (bounds
// included), keeping the order of the rest.
void clip_spans(std::vector<TextSpan>& spans, const Box& window);

// The plain text of a page from its block texts in reading order: a block
// that continues a hyphen-broken word joins it, other blocks start a new
// line; trailing white space and trailing blank lines go, runs of blank
// lines stop at two, and the text ends with one line feed (empty without
// any text).
std::string assemble_page_text(const std::vector<std::string>& block_texts);

// Clusters painted boxes into drawn regions (at least three touching boxes,
// at least 20 × 20, at most half the page). Regions merge until no two of
// them touch, so the regions do not depend on the order of the boxes; they
// come out in the order of their last boxes.
std::vector<Box> cluster_drawn_regions(std::vector<Box> boxes, double page_width, double page_height);

}  // namespace pdf_engine::text
