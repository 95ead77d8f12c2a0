// The numeric vocabulary of the form tree: XFA lengths with their units,
// the size box of a node, and what is known of a node's font, with the
// one-line width of a text. All lengths are points (1/72 inch).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace xfa_layout_engine::types {

// An optional value kept on the heap: one pointer wide where std::optional
// reserves the whole value. For members that are nearly always empty in the
// records a form tree holds by the ten thousand (a node's caption, a meta's
// break target or lookup key): inline, they made every node hundreds of
// bytes larger, and a form of 50,000 fields paid for those bytes in fresh
// pages and in copies. Copies copy the value; the interface is the part of
// std::optional's the form code uses.
template <class T>
class HeapOptional {
public:
    using value_type = T;
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(const T& value) : value_(std::make_unique<T>(value)) {}
    HeapOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    HeapOptional(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    HeapOptional(const HeapOptional& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other) {
        if (this != &other) assign(other.value_.get());
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    HeapOptional& operator=(const std::optional<T>& value) {
        assign(value ? &*value : nullptr);
        return *this;
    }
    HeapOptional& operator=(std::optional<T>&& value) {
        if (!value)
            value_.reset();
        else
            *this = std::move(*value);
        return *this;
    }
    template <class U>
    requires(std::is_constructible_v<T, U&&>&& std::is_assignable_v<T&, U&&> &&
             !std::is_same_v<std::remove_cvref_t<U>, HeapOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>) HeapOptional&
    operator=(U&& value) {
        if (value_)
            *value_ = std::forward<U>(value);
        else
            value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    explicit operator bool() const { return value_ != nullptr; }
    bool has_value() const { return value_ != nullptr; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    // For the readers that take a std::optional.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
        return a.value_ ? b.value_ && *a.value_ == *b.value_ : !b.value_;
    }
    friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.value_; }
    friend bool operator==(const HeapOptional& a, const std::optional<T>& b) {
        return a.value_ ? b && *a.value_ == *b : !b;
    }
    template <class U>
    requires(!std::is_same_v<U, HeapOptional> && !std::is_same_v<U, std::optional<T>> &&
             !std::is_same_v<U, std::nullopt_t> && requires(const T& t, const U& u) { t == u; }) friend bool
    operator==(const HeapOptional& a, const U& b) {
        return a.value_ && *a.value_ == b;
    }

private:
    void assign(const T* from) {
        if (!from)
            value_.reset();
        else if (value_)
            *value_ = *from;
        else
            value_ = std::make_unique<T>(*from);
    }
    std::unique_ptr<T> value_;
};

enum class MeasurementUnit : std::uint8_t { In, Cm, Mm, Pt, Em, Percent };

struct Measurement {
    double value = 0;
    MeasurementUnit unit = MeasurementUnit::In;

    // "2" (inches), "10pt", "10 pt", ".5in", "-1.5 mm", "3%"; none for an
    // empty text, no number, an unknown or differently cased unit ("12 PT"),
    // or a number the prefix of digits, '-' and '.' does not spell ("1e3pt",
    // "+1in", "1-2", "1.2.3").
    static std::optional<Measurement> parse(std::string_view text);
    // In points: 72 per inch, 72/2.54 per cm, 72/25.4 per mm, 12 per em, and
    // 3 per 100 %.
    double to_points() const;
    friend bool operator==(const Measurement&, const Measurement&) = default;
};

enum class CaptionPlacement : std::uint8_t { Left, Top, Right, Bottom, Inline };

// A node's caption (the form tree's type; the size box needs it).
struct Caption {
    // Space kept for the caption beside (Left, Right) or above/below (Top, Bottom) the content.
    std::optional<double> reserve;
    // Present only when greater than 0.
    std::optional<double> font_size;
    std::string text;
    std::optional<std::string> typeface;
    CaptionPlacement placement = CaptionPlacement::Left;
    friend bool operator==(const Caption&, const Caption&) = default;
};

struct BoxModel {
    std::optional<double> width;
    std::optional<double> height;
    HeapOptional<Caption> caption;
    // Top-left corner in the parent's content box (positioned layout).
    double x = 0;
    double y = 0;
    double margin_top = 0;
    double margin_right = 0;
    double margin_bottom = 0;
    double margin_left = 0;
    // Counted on both sides of each axis.
    double border_width = 0;
    double min_width = 0;
    double max_width = std::numeric_limits<double>::max();
    double min_height = 0;
    double max_height = std::numeric_limits<double>::max();

    // The outer width and height for a content size: margins, both borders
    // and the caption's reserve added, then the fixed size when there is one,
    // else the sum limited to [min, max]. Limits that contradict each other
    // (a minimum above the maximum, or a NaN limit) give the maximum when it
    // is finite, else the minimum, else 0: never NaN, so layout never places
    // a NaN box.
    std::pair<double, double> outer_size(double content_width, double content_height) const;
    friend bool operator==(const BoxModel&, const BoxModel&) = default;
};

enum class FontFamily : std::uint8_t { Serif, SansSerif, Monospace };

// From a typeface name by substring of its ASCII-lower-cased form: "courier",
// "consolas", "mono" are Monospace; "times", "georgia", "garamond",
// "palatino", "cambria", "book antiqua", "century", "serif" are Serif (so
// "sans-serif" is Serif too); anything else SansSerif.
FontFamily font_family_from_typeface(std::string_view typeface);

struct FontMetrics {
    // Advance widths by code point, in 1/1000 em whatever the font's own
    // units are: whoever injects a resolved font's widths scales them from
    // font units (2048 per em for most TrueType fonts) first. Shared, since
    // every node of one font uses one table (indexed by code point, a CJK
    // font's table is megabytes).
    std::shared_ptr<const std::vector<std::uint16_t>> resolved_widths;
    double size = 10.0;
    // Line height as a multiple of `size` when the vertical metrics are missing.
    double line_height_factor = 1.2;
    // Carried with the metrics; not used for measuring.
    double aux_factor = 0.5;
    std::optional<std::uint16_t> units_per_em;
    // In font units; the descender is negative below the baseline.
    std::optional<std::int16_t> ascender;
    std::optional<std::int16_t> descender;
    FontFamily family = FontFamily::SansSerif;
    // 0 left, 1 center, 2 right, 3 justify: for the drawing, not for measuring.
    std::uint8_t text_h_align = 0;

    // The width of the text on one line: the resolved table when there is
    // one and `units_per_em` is known (code points past its end take the
    // space's width, or 0 for a table of 32 entries or fewer), else the
    // family's built-in table (code points from 128 take the width of "n").
    double measure_width(std::string_view text) const;
    // The built-in table `measure_width` sums ASCII text from, or null when
    // it measures with resolved widths: a caller that scans the text anyway
    // can sum those widths in the same pass (total / 1000 x size, as
    // `measure_width` gives it).
    const std::array<std::uint16_t, 128>* builtin_widths() const;
    // The width of one space, as `measure_width` of " " would give it.
    double space_width() const;
    // (ascender - descender) / units_per_em x size when all three are known
    // and units_per_em is not 0; size x line_height_factor otherwise.
    double line_height() const;
    friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

}  // namespace xfa_layout_engine::types
