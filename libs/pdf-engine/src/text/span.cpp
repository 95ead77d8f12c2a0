#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf_engine/text/span.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

std::size_t span_char_count(const TextSpan& span) { return chars::count(span.text); }

// inked_chars is defined beside the glyph style (src/text/style.cpp).

std::optional<double> mean_char_width(const TextSpan& span) {
    const std::size_t n = span_char_count(span);
    if (n == 0 || !(span.width > 0.0)) return std::nullopt;
    return span.width / static_cast<double>(n);
}

std::vector<double> size_samples(std::span<const TextSpan> spans) {
    std::vector<double> out;
    for (const TextSpan& s : spans) {
        const std::size_t k = std::max<std::size_t>(s.char_bounds.size(), 1);
        out.insert(out.end(), k, s.font_size);
    }
    return out;
}

bool is_unmirrored(const TextSpan& span) {
    if (!span.transform) return true;
    const Matrix& m = *span.transform;
    return m[0] * m[3] > m[1] * m[2];
}

Vec2 baseline_direction(const TextSpan& span) {
    if (!span.transform) return {1.0, 0.0};
    const double a = (*span.transform)[0];
    const double b = (*span.transform)[1];
    // hypot(a, ±0) is |a| (as the C library defines it): the length of an
    // upright baseline, nearly every span's, needs no call.
    const double len = b == 0.0 ? std::abs(a) : std::hypot(a, b);
    if (len > std::numeric_limits<double>::epsilon()) return {a / len, b / len};
    return {1.0, 0.0};
}

std::size_t span_weight(const TextSpan& span) {
    if (!span.char_bounds.empty()) return span.char_bounds.size();
    return std::max<std::size_t>(span_char_count(span), 1);
}

double angle_between(Vec2 r, Vec2 v) { return std::atan2(r[0] * v[1] - r[1] * v[0], r[0] * v[0] + r[1] * v[1]); }

bool within_angle(Vec2 r, Vec2 v, double tolerance) {
    // A direction against itself, as nearly every span of a page is against
    // the page's: the cross product is exactly 0 and the dot product not
    // negative, so the angle is 0 (components of at most 1 cannot overflow).
    if (r == v && std::abs(r[0]) <= 1.0 && std::abs(r[1]) <= 1.0) return 0.0 <= tolerance;
    return std::abs(angle_between(r, v)) <= tolerance;
}

namespace {

// Where a span's last glyph starts, its advance and the way the span runs
// at its end: along the chord from the glyph before it where the span holds
// two boxes (the device keeps glyphs that turn a little in one span, whose
// transform is its first glyph's), else along its own baseline.
struct LineEnd {
    Vec2 origin;
    double advance;
    Vec2 direction;
};

LineEnd line_end(const TextSpan& s) {
    const Vec2 d = baseline_direction(s);
    const std::size_t n = s.char_bounds.size();
    if (n == 0) return {{s.x, s.y}, s.width, d};
    const Box& last = s.char_bounds[n - 1];
    Vec2 direction = d;
    if (n >= 2) {
        const Box& before = s.char_bounds[n - 2];
        const double dx = last[0] - before[0];
        const double dy = last[1] - before[1];
        const double length = std::hypot(dx, dy);
        if (length > 0.0 && std::isfinite(length)) direction = {dx / length, dy / length};
    }
    return {{last[0], last[1]}, last[2] - last[0], direction};
}

}  // namespace

std::optional<SpanStep> step_between(const TextSpan& a, const TextSpan& b) {
    const LineEnd end = line_end(a);
    const Vec2 next = baseline_direction(b);
    // The last glyph runs between the way the span ends and the way the
    // next one starts.
    const double ux = end.direction[0] + next[0];
    const double uy = end.direction[1] + next[1];
    const double length = std::hypot(ux, uy);
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    const Vec2 u{ux / length, uy / length};
    const double dx = b.x - (end.origin[0] + end.advance * u[0]);
    const double dy = b.y - (end.origin[1] + end.advance * u[1]);
    return SpanStep{dx * u[0] + dy * u[1], dy * u[0] - dx * u[1],
                    end.direction[0] * next[0] + end.direction[1] * next[1]};
}

bool is_turned_direction(Vec2 d) {
    // Text running straight to the right (nearly every span, asked once per
    // span and page) lies a quarter turn or more from all three: no angle
    // is measured for it.
    if (d[0] == 1.0 && d[1] == 0.0) return false;
    return within_angle({0.0, 1.0}, d, TURNED_DIRECTION) || within_angle({-1.0, 0.0}, d, TURNED_DIRECTION) ||
           within_angle({0.0, -1.0}, d, TURNED_DIRECTION);
}

double TextSpan::right() const {
    // Segmentation asks for right edges all the time: text running straight
    // to the right needs no angle measured.
    const bool plainly_upright = !transform || ((*transform)[1] == 0.0 && (*transform)[0] > 0.0);
    if (!plainly_upright && is_turned_direction(baseline_direction(*this))) return x + width;
    // Upright and skewed text never ends before its estimated extent: glyph
    // intake sometimes has no width to give. A space drawn at the end (tagged
    // exports draw one at the end of every wrapped line) has no ink and is
    // not counted: it pushed the line half a size further, over a narrow
    // gutter, and the tagged twin of a page joined two columns' lines.
    std::string_view t = text;
    while (t.size() > 1 && t.back() == ' ') t.remove_suffix(1);
    const std::size_t n = std::max<std::size_t>(chars::count(t), 1);
    const double estimate = 0.5 * font_size * static_cast<double>(n);
    if (std::isnan(estimate)) return x + width;
    if (std::isnan(width)) return x + estimate;
    return x + std::max(width, estimate);
}

}  // namespace pdf_engine::text
