// The styled text span and the small value types that text extraction, page
// segmentation and block assembly pass around.
//
// Coordinates are page space in points, y growing upwards. A box is
// x0, y0, x1, y1; a matrix is a, b, c, d, e, f mapping (x, y) to
// (a·x + c·y + e, b·x + d·y + f).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_engine::text {

using Box = std::array<double, 4>;
using Matrix = std::array<double, 6>;
// A direction or displacement (x, y).
using Vec2 = std::array<double, 2>;

// The font's vertical metrics in glyph-space units (thousandths of the em);
// descent is negative below the baseline.
struct FontMetrics {
    std::optional<double> cap_height;
    std::optional<double> x_height;
    double ascent = 0.0;
    double descent = 0.0;

    bool operator==(const FontMetrics&) const = default;
};

// How a span's width was obtained.
enum class WidthSource : std::uint8_t {
    Metric = 0,    // summed from the font's glyph widths
    Estimate = 1,  // at least one advance had to be estimated
};

// Where a character's ink box came from; a higher value ranks first when
// summarising a span.
enum class BoundsSource : std::uint8_t {
    Unmeasured = 0,
    Outline = 1,  // measured on the glyph outline or its outline box
    Advance = 2,  // no outline box: advance width by font size from the origin
};

// A font name, or none. The text is shared and never changed: the device
// works a style out once per font and opens a span per run of its glyphs,
// and a copy of the name into every span allocated for each name longer
// than a string holds in place. Copies share the text; a comparison looks
// at the address first. Reads as an optional string does.
class FontName {
public:
    FontName() = default;
    FontName(std::nullopt_t) {}
    FontName(std::string name) : text_(std::make_shared<const std::string>(std::move(name))) {}
    FontName(const char* name) : FontName(std::string(name)) {}
    FontName(std::string_view name) : FontName(std::string(name)) {}
    FontName(std::optional<std::string> name) {
        if (name) text_ = std::make_shared<const std::string>(std::move(*name));
    }

    [[nodiscard]] bool has_value() const { return text_ != nullptr; }
    explicit operator bool() const { return text_ != nullptr; }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }
    [[nodiscard]] std::string value_or(std::string_view fallback) const {
        return text_ ? *text_ : std::string(fallback);
    }
    operator std::optional<std::string>() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

    friend bool operator==(const FontName& a, const FontName& b) {
        if (a.text_ == b.text_) return true;
        return a.text_ && b.text_ && *a.text_ == *b.text_;
    }
    friend bool operator==(const FontName& a, const std::optional<std::string>& b) {
        return a.text_ ? b && *a.text_ == *b : !b;
    }
    friend bool operator==(const FontName& a, std::string_view b) { return a.text_ && *a.text_ == b; }
    friend bool operator==(const FontName& a, const char* b) { return a == std::string_view(b); }

private:
    std::shared_ptr<const std::string> text_;
};

// A run of glyphs drawn with one style along one baseline. A plain value:
// copies are deep but for the font name, which is never changed, and no
// span refers to another.
//
// The page segmentation reads the text, origin, sizes and transform of every
// span at each look at a region, through pointers in x or band order: they
// come first, so that such a read touches the span's first two cache lines
// rather than four (the transform sat after the per-glyph vectors). The rest
// is read once, when the text is put out.
struct TextSpan {
    // The characters in drawing order, with the word spaces glyph intake
    // inserted.
    std::string text;
    // Baseline origin of the first glyph.
    double x = 0.0;
    double y = 0.0;
    // From x to the farthest glyph end; 0 or less means not measured.
    double width = 0.0;
    // Largest font size among the glyphs.
    double height = 0.0;
    // Effective size of the first glyph in page units.
    double font_size = 0.0;
    // Glyph space (1000 units to the em) to page space of the first glyph;
    // (e, f) equals (x, y).
    std::optional<Matrix> transform;
    bool style_break_after = false;
    // Subset tag removed; absent when empty.
    FontName font_name;
    bool is_bold = false;
    bool is_italic = false;
    // Fill colour R, G, B, A; absent when the paint has no colour.
    std::optional<std::array<std::uint8_t, 4>> color;
    WidthSource width_source = WidthSource::Metric;
    // One box per glyph appended; inserted word spaces have none until
    // ligature folding gives every character a box.
    std::vector<Box> char_bounds;
    // The device's mode when the span was made; non-zero means tight bounds
    // are computed.
    std::uint8_t mode = 0;
    BoundsSource bounds_source = BoundsSource::Unmeasured;
    // Per char_bounds entry, empty unless tight bounds were computed.
    std::vector<Box> ink_bounds;
    std::vector<double> advances;
    std::vector<BoundsSource> bounds_sources;
    // A part cut off at a dot leader reads as boxless to the layout, which
    // finds the leader's rows that way, and a label folded with leader dots
    // it does not touch keeps only the label's boxes; the boxes of every
    // glyph of the span are kept here, as char_bounds would hold them, for
    // readers that need each word's own box (the learned stages' page
    // words). Empty when char_bounds holds them all.
    std::vector<Box> leader_part_bounds;
    std::optional<std::uint16_t> font_weight;
    std::optional<bool> is_serif;
    std::optional<bool> is_monospace;
    // 0 fill, 1 stroke, 3 invisible.
    std::optional<std::uint8_t> render_mode;
    // The glyphs' font is the OCR text layer's "PdfOcrFont".
    bool ocr_layer = false;
    std::optional<FontMetrics> font_metrics;

    // The span's right edge: x + width for text running up, left or down;
    // for upright and skewed text the width is at least an estimate of
    // 0.5 × font size per character.
    [[nodiscard]] double right() const;
};

// A thin horizontal bar: left and right end and the height of its middle.
struct HorizontalRule {
    double x0 = 0.0;
    double x1 = 0.0;
    double y = 0.0;

    bool operator==(const HorizontalRule&) const = default;
};

// One straight segment; horizontal when y0 == y1, vertical when x0 == x1.
struct Ruling {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    bool operator==(const Ruling&) const = default;
};

// A group of spans in the order the segmentation emitted them. It stores no
// box: boxes and text are computed from the spans when needed.
struct TextBlock {
    std::vector<TextSpan> spans;

    // Visual text (lines joined, letter spacing repaired) in logical order.
    [[nodiscard]] std::string text() const;
    // The same; with `cell_path_words` a gap of exactly a quarter of the font
    // size counts as a word space.
    [[nodiscard]] std::string text_with_cell_path_words(bool cell_path_words) const;
    // The text of the spans in visual (drawing) order.
    [[nodiscard]] static std::string visual_text_with(std::span<const TextSpan> spans, bool cell_path_words);
};

// A page's spans as text extraction finished them, before they are grouped
// into blocks, with the rules the grouping reads beside them. A caller that
// can often answer from the spans alone groups them only when it must.
struct PageSpans {
    std::vector<TextSpan> spans;
    std::vector<HorizontalRule> rules;
    // Ligatures are folded into their letters in the blocks unless kept.
    bool keep_ligatures = false;

    // The page's blocks, as TextExtractionDevice::into_blocks makes them.
    [[nodiscard]] std::vector<TextBlock> into_blocks() &&;
    // Whether every character box of those blocks is the box of a character
    // of these spans, and every span of theirs without boxes one made from a
    // span here without boxes and with text. So it is on a page whose every
    // baseline runs straight to the right and that has no ligature to fold:
    // the grouping then only moves spans, cuts a span at a character and
    // keeps one copy of a doubled span. A turned or slanted span is turned
    // and merged, and a folded ligature's box is split among its letters.
    [[nodiscard]] bool grouping_keeps_boxes() const;
};

// The turn of a page's text.
enum class PageTurn : std::uint8_t {
    Upright = 0,
    Turned90 = 1,   // baselines point up, (0, 1)
    Turned180 = 2,  // baselines point left, (-1, 0)
    Turned270 = 3,  // baselines point down, (0, -1)
};

// Span measures shared by page statistics, block sizes and the learned
// features.

// Characters (Unicode scalar values) of the span's text.
[[nodiscard]] std::size_t span_char_count(const TextSpan& span);

// Characters of a text that are not Unicode white space.
[[nodiscard]] std::size_t inked_chars(std::string_view text);

// width ÷ character count; none for a span without characters or without a
// measured (positive) width.
[[nodiscard]] std::optional<double> mean_char_width(const TextSpan& span);

// Each span's font size once per character box, once when it has none; in
// span order.
[[nodiscard]] std::vector<double> size_samples(std::span<const TextSpan> spans);

// No transform, or one that keeps the orientation of glyph space
// (a·d > b·c).
[[nodiscard]] bool is_unmirrored(const TextSpan& span);

// Unit baseline direction: (a, b) of the transform normalised; (1, 0) without
// a transform or when (a, b) is (nearly) zero.
[[nodiscard]] Vec2 baseline_direction(const TextSpan& span);

// The number of character boxes, or of characters when there are none; at
// least 1.
[[nodiscard]] std::size_t span_weight(const TextSpan& span);

// Signed angle in radians from direction r to direction v.
[[nodiscard]] double angle_between(Vec2 r, Vec2 v);

// |angle_between(r, v)| ≤ tolerance (false for NaN).
[[nodiscard]] bool within_angle(Vec2 r, Vec2 v, double tolerance);

// Half a degree: directions this close are one direction.
inline constexpr double SAME_DIRECTION = 0.008727;
// Ten degrees: a span this close to up, left or down is turned text.
inline constexpr double TURNED_DIRECTION = 0.174533;

// Whether the direction lies within ten degrees of (0, 1), (-1, 0) or (0, -1).
[[nodiscard]] bool is_turned_direction(Vec2 d);

// Where span b starts from where span a ends, for pieces of a line that may
// turn between them (a label set along a curve): along and across the way
// a's last glyph runs, taken halfway between the way a runs at its end and
// the way b starts, from that glyph's origin and advance; and the cosine of
// the turn between those two ways.
struct SpanStep {
    double along;
    double across;
    double turn_cos;
};
[[nodiscard]] std::optional<SpanStep> step_between(const TextSpan& a, const TextSpan& b);

// The sine of TURNED_DIRECTION (std::sin of it, which is not constexpr).
inline constexpr double SLANT_LEAST_COMPONENT = 0.1736482513311082;

// Whether a unit direction runs more than ten degrees off every axis
// (neither near level nor turned): its smaller component is then larger
// than the sine of that angle. Level text (nearly every glyph, asked once a
// glyph) has a second component of 0 and stops at the first test.
[[nodiscard]] inline bool is_slanted_direction(Vec2 d) {
    if (d[1] == 0.0 || d[0] == 0.0) return false;
    return std::fmin(std::fabs(d[0]), std::fabs(d[1])) > SLANT_LEAST_COMPONENT;
}

}  // namespace pdf_engine::text
