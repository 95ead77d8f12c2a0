/*
 * Converts template lengths to points, sizes boxes around their content, and measures text for
 * wrapping. Text widths come from the font's resolved widths when these and units_per_em are both
 * set, otherwise from a built-in ASCII table chosen by family. measure_width, builtin_widths and
 * space_width test that same condition, so a change to it belongs in all three, or words and the
 * gaps between them would be measured from different sources.
 */
#include "xfa_layout_engine/types.hpp"

#include <charconv>
#include <cmath>

#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "xfa_layout_engine/width_tables.hpp"

namespace xfa_layout_engine::types {

namespace {

bool is_prefix_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Clamps `w` to [lo, hi]; contradictory or NaN limits give hi when finite,
// else lo when finite, else 0.
double limited(double w, double lo, double hi) {
    if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
        if (std::isfinite(hi)) return hi;
        if (std::isfinite(lo)) return lo;
        return 0;
    }
    // Tested on its own because every comparison with NaN is false, so std::max and std::min would
    // pass it through.
    if (std::isnan(w)) return lo;
    return std::min(std::max(w, lo), hi);
}

// The published widths of `font` by ASCII code, as width_tables.hpp says.
std::array<std::uint16_t, 128> ascii_widths(pdf_standard_fonts::StandardFont font) {
    const std::size_t index = pdf_standard_fonts::metrics_index(font);
    const auto width_of = [index](std::string_view name) {
        return static_cast<std::uint16_t>(pdf_standard_fonts::published_width(index, name).value_or(0.0f));
    };
    std::array<std::uint16_t, 128> widths{};
    // Codes 0 to 31, 127 and any code without a glyph name keep the width of a blank, so no entry
    // is left unset.
    widths.fill(width_of("space"));
    for (std::uint8_t code = 32; code <= 126; ++code) {
        if (const auto name = pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, code))
            widths[code] = width_of(*name);
    }
    return widths;
}

}  // namespace

const std::array<std::uint16_t, 128>& builtin_width_table(FontFamily family) {
    using pdf_standard_fonts::StandardFont;
    // All three tables are built on the first call, whichever family is asked for, and live until
    // the program ends, so references and pointers to them stay valid.
    static const std::array<std::uint16_t, 128> serif = ascii_widths(StandardFont::TimesRoman);
    static const std::array<std::uint16_t, 128> sans_serif = ascii_widths(StandardFont::Helvetica);
    static const std::array<std::uint16_t, 128> monospace = ascii_widths(StandardFont::Courier);
    switch (family) {
        case FontFamily::Serif:
            return serif;
        case FontFamily::Monospace:
            return monospace;
        case FontFamily::SansSerif:
            break;
    }
    return sans_serif;
}

std::optional<Measurement> Measurement::parse(std::string_view text) {
    text = folivane_support::text::trim_unicode_ws(text);
    if (text.empty()) return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && is_prefix_char(text[end])) ++end;
    const std::string_view number = text.substr(0, end);
    // A point must be followed by digits: "1162.mm" (a form's slip for
    // 11.62mm or 1162mm) is no length, as other readers take it; read as
    // 1162 mm it made one subform three pages tall.
    if (number.empty() || number.back() == '.') return std::nullopt;
    double value = 0;
    const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The prefix scan lets "1-2" through, but from_chars stops after the 1; comparing the stop
    // position refuses such text instead of reading it as 1.
    if (ec != std::errc{} || stop != number.data() + number.size()) return std::nullopt;
    const std::string_view unit = folivane_support::text::trim_unicode_ws(text.substr(end));
    MeasurementUnit u = MeasurementUnit::In;
    // A bare number is in inches, so "2" becomes 144 points. Units are matched in lower case only:
    // "2 MM" gives no measurement.
    if (unit.empty() || unit == "in")
        u = MeasurementUnit::In;
    else if (unit == "cm")
        u = MeasurementUnit::Cm;
    else if (unit == "mm")
        u = MeasurementUnit::Mm;
    else if (unit == "pt")
        u = MeasurementUnit::Pt;
    else if (unit == "em")
        u = MeasurementUnit::Em;
    else if (unit == "%")
        u = MeasurementUnit::Percent;
    else
        return std::nullopt;
    return Measurement{value, u};
}

double Measurement::to_points() const {
    switch (unit) {
        case MeasurementUnit::In:
            return value * 72.0;
        case MeasurementUnit::Cm:
            return value * 72.0 / 2.54;
        case MeasurementUnit::Mm:
            return value * 72.0 / 25.4;
        case MeasurementUnit::Pt:
            return value;
        // No font is known here, so an em counts as 12 points whatever the text size: 2em is 24.
        case MeasurementUnit::Em:
            return value * 12.0;
        case MeasurementUnit::Percent:
            return value / 100.0 * 3.0;
    }
    return value;
}

std::pair<double, double> BoxModel::outer_size(double content_width, double content_height) const {
    double w = margin_left + margin_right + content_width + 2 * border_width;
    double h = margin_top + margin_bottom + content_height + 2 * border_width;
    if (caption) {
        const double reserve = caption->reserve.value_or(0);
        switch (caption->placement) {
            case CaptionPlacement::Top:
            case CaptionPlacement::Bottom:
                h += reserve;
                break;
            case CaptionPlacement::Left:
            case CaptionPlacement::Right:
                w += reserve;
                break;
            case CaptionPlacement::Inline:
                break;
        }
    }
    // A fixed width or height replaces the sum, caption reserve included, and is not held to the
    // limits. Without one, content 40, margins 5 and 5, border 2 and a left caption of 20 give 40
    // + 10 + 4 + 20 = 74, then limited.
    return {width ? *width : limited(w, min_width, max_width), height ? *height : limited(h, min_height, max_height)};
}

FontFamily font_family_from_typeface(std::string_view typeface) {
    std::string lower(typeface);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
    // Names match anywhere in the typeface, and the monospace ones are tried first, so they win
    // when a typeface holds words of both lists. An empty or unknown typeface ends as SansSerif.
    if (has("courier") || has("consolas") || has("mono")) return FontFamily::Monospace;
    for (std::string_view s :
         {"times", "georgia", "garamond", "palatino", "cambria", "book antiqua", "century", "serif"})
        if (has(s)) return FontFamily::Serif;
    return FontFamily::SansSerif;
}

double FontMetrics::measure_width(std::string_view text) const {
    std::uint64_t total = 0;
    if (resolved_widths && units_per_em) {
        const auto& widths = *resolved_widths;
        // Stands in for characters beyond the end of the list; a list of 32 entries or fewer gives
        // them no width.
        const std::uint64_t fallback = widths.size() > 32 ? widths[32] : 0;
        while (!text.empty()) {
            // The loop ends only if next_utf8 shortens the view on each call, malformed bytes
            // included.
            const char32_t c = folivane_support::text::next_utf8(text).value_or(U'\uFFFD');
            total += c < widths.size() ? widths[c] : fallback;
        }
    } else {
        // Measured for every word the layout wraps: ASCII runs are summed
        // straight from the table.
        const auto& table = builtin_width_table(family);
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at < end) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte < 0x80) {
                total += table[byte];
                ++at;
                continue;
            }
            // Decoded only to find where the character ends: a longer character counts once, as
            // wide as an "n", not once per byte.
            std::string_view rest(at, static_cast<std::size_t>(end - at));
            (void)folivane_support::text::next_utf8(rest);
            at = rest.data();
            total += table['n'];
        }
    }
    // The sum stays an integer until here, as in next_word, so a word gets the same width on
    // either path. Eight glyphs of 600 at size 10 give 4800 / 1000 * 10 = 48.
    return static_cast<double>(total) / 1000.0 * size;
}

// Null tells the caller that the table does not apply and that words must go through
// measure_width.
const std::array<std::uint16_t, 128>* FontMetrics::builtin_widths() const {
    return resolved_widths && units_per_em ? nullptr : &builtin_width_table(family);
}

// Must agree with measure_width for a single blank, since the wrapper adds this gap between
// separately measured words.
double FontMetrics::space_width() const {
    if (resolved_widths && units_per_em)
        return (resolved_widths->size() > 32 ? (*resolved_widths)[32] : 0) / 1000.0 * size;
    return builtin_width_table(family)[32] / 1000.0 * size;
}

double FontMetrics::line_height() const {
    // A descender below the baseline is negative, so subtracting it adds its depth: 800 and -200
    // in 1000 units at size 10 give 10. Zero units fall through to the factor, avoiding a division
    // by zero.
    if (units_per_em && ascender && descender && *units_per_em != 0)
        return (static_cast<double>(*ascender) - static_cast<double>(*descender)) / *units_per_em * size;
    return size * line_height_factor;
}

}  // namespace xfa_layout_engine::types
