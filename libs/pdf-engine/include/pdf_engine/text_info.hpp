// The span record sent to the front end, which lays it over the page image,
// and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text_info {

using pdf_engine::text::Box;
using pdf_engine::text::FontMetrics;
using pdf_engine::text::Matrix;
using pdf_engine::text::TextSpan;
using pdf_engine::text::WidthSource;

struct TextSpanInfo {
    std::string text;
    double x = 0.0;
    double y = 0.0;
    // The span's width, or 0.5 × font size per character when it has none.
    double width = 0.0;
    // Equal to font_size: the front end sizes its boxes by the font.
    double height = 0.0;
    double font_size = 0.0;
    std::optional<std::string> font_name;
    bool is_bold = false;
    bool is_italic = false;
    // Red, green and blue in 0 to 1; alpha is not sent.
    std::optional<std::array<float, 3>> color;
    WidthSource width_source = WidthSource::Metric;
    std::vector<Box> char_bounds;
    std::optional<Matrix> transform;
    std::optional<std::uint16_t> font_weight;
    std::optional<bool> is_serif;
    std::optional<bool> is_monospace;
    std::optional<std::uint8_t> render_mode;
    std::optional<FontMetrics> font_metrics;

    // Consumes the span: its text, font name, boxes, transform and metrics
    // move into the record; the device-only fields are dropped.
    [[nodiscard]] static TextSpanInfo from(TextSpan span);

    bool operator==(const TextSpanInfo&) const = default;
};

// "Metric" or "Estimate".
[[nodiscard]] std::string_view width_source_name(WidthSource source);

// Compact JSON, keys in fixed order, absent values leave no key. Numbers are
// the shortest decimal that reads back to the same value (32-bit for the
// colour); a number that is not finite is written as null.
void write_json(std::string& out, const TextSpanInfo& info);
void write_json(std::string& out, const FontMetrics& metrics);
[[nodiscard]] std::string to_json(const TextSpanInfo& info);
// A JSON array of records: the answer of the span-list command.
[[nodiscard]] std::string to_json(std::span<const TextSpanInfo> infos);

// The JSON number forms used above, exposed for the other JSON answers of
// the engine: "1.0", "0.5", "1e16", "2.220446049250313e-16", null.
void write_json_number(std::string& out, double v);
void write_json_number(std::string& out, float v);
// A JSON string with the escapes of a compact JSON writer; malformed UTF-8
// is written as U+FFFD.
void write_json_string(std::string& out, std::string_view text);

}  // namespace pdf_engine::text_info
