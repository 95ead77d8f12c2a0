// One measured line of the paragraph builder. The builder measures every line
// once into a LineMetrics record and asks all its break, join, table and list
// questions of these records instead of the line's spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf_engine/blocks/lists.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

// Whether a line opens a confirmed list item, and whether the x where the
// item's text starts is known.
enum class MarkerKind : std::uint8_t {
    None = 0,
    KnownBody = 1,    // item_body_left holds the item text's edge
    UnknownBody = 2,  // a marker, but no inked span follows it
};

// A wide gap inside a line: the right edge of the span before it and the x of
// the span after it.
struct WideGap {
    double left = 0.0;
    double right = 0.0;
    bool operator==(const WideGap&) const = default;
};

struct LineMetrics {
    // The leftmost span was set aside as a drop initial (index displaced_span
    // of the line's own span list).
    bool displaced = false;
    std::size_t displaced_span = 0;
    // x of the span where the text after the proposed marker starts.
    std::optional<double> body_x;
    // Confirmed list marker and its payload; written by the column-item phase
    // of the builder, `of_with` leaves them empty.
    MarkerKind marker_kind = MarkerKind::None;
    double item_body_left = 0.0;
    std::optional<std::uint32_t> marker_value;
    std::size_t marker_len = 0;
    std::uint8_t level = 0;
    // The line's text, a displaced initial included.
    std::string text;
    std::vector<WideGap> gaps;
    // The marker proposed at the start of `text`, and its byte length there.
    std::optional<pdf_engine::lists::Marker> marker_class;
    std::size_t prefix_len = 0;
    // Left edge of the kept spans; `start` is where the text starts for
    // indent tests (lowered beside a confirmed drop initial).
    double left = 0.0;
    double start = 0.0;
    double right = 0.0;
    double baseline = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double size = 0.0;
    bool bold = false;
    // Set by mark_tabular.
    bool tabular = false;

    // Measures one line (spans on one baseline). With `displace` an
    // oversized first letter of one or two characters is set aside as a drop
    // initial: it stays in `text` but not in the edges, size and weight.
    [[nodiscard]] static LineMetrics of_with(const pdf_engine::text::TextBlock& line, bool displace,
                                             bool cell_path_words);
    // of_with(line, true, false).
    [[nodiscard]] static LineMetrics of(const pdf_engine::text::TextBlock& line);

    // The text ends, closing quotes and brackets aside, in . ! ? : or ;.
    [[nodiscard]] bool ends_sentence() const;
};

// Keeps the drop initials that stand beside a later line (one whose baseline
// lies inside the initial's height, starting right of it) and lowers those
// lines' `start` to the initial's x; lines whose initial stands alone are
// measured again without setting it aside. `lines` holds the measured lines
// in the same order as `metrics`.
void confirm_initials(std::vector<LineMetrics>& metrics, std::span<const pdf_engine::text::TextBlock* const> lines,
                      bool cell_path_words);
void confirm_initials(std::vector<LineMetrics>& metrics, std::span<const pdf_engine::text::TextBlock> lines,
                      bool cell_path_words);

// Upper median of the positive sizes of the lines; 0 when there is none.
[[nodiscard]] double dominant_size(std::span<const LineMetrics> metrics);

}  // namespace pdf_engine::blocks
