/*
 * Builds the content stream of a signature's visible appearance: a stroked border, then one text
 * object with the lines in font /F1. The lines come from a custom text or from the labelled
 * signature details, and a ShowString callback turns each into the operand of Tj. That callback
 * must encode for the font the caller puts under /F1; the overload without one uses WinAnsi
 * literal strings.
 */
#include "folivane_sign/appearance.hpp"

#include <fmt/format.h>

#include <vector>

#include "pdf_manip/watermark.hpp"

namespace folivane_sign::appearance {

namespace {

constexpr double BORDER_INSET = 0.5;
constexpr double FONT_SIZE = 8.0;
constexpr double LEFT_MARGIN = 4.0;
constexpr double TOP_MARGIN = 4.0;
constexpr double LINE_PITCH = 10.4;

// The lines of a custom text: split at line feeds, a carriage return before
// one dropped, no empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
    // and "b": inner empty lines stay.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t at = text.find('\n');
        std::string_view line = text.substr(0, at);
        if (at != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

// Tm sets an absolute position, so y is the line's own baseline and not a step from the line
// before. The operand goes in as it is, delimiters included.
void write_line(std::string& buffer, std::string_view operand, double y) {
    fmt::format_to(std::back_inserter(buffer), "1 0 0 1 {:.2f} {:.2f} Tm {} Tj\n", LEFT_MARGIN, y, operand);
}

}  // namespace

std::string win_ansi_show_string(std::string_view text) {
    // Helvetica here carries /Encoding /WinAnsiEncoding, so the bytes must be
    // WinAnsi codes: UTF-8 bytes would show as two wrong glyphs each.
    const std::string encoded = pdf_manip::watermark::encode_win_ansi(text);
    std::string escaped = "(";
    escaped.reserve(encoded.size() + 2);
    for (char c : encoded) {
        // A bare parenthesis or backslash could end the string early or change its bytes; "a(b"
        // becomes "(a\(b)".
        if (c == '(' || c == ')' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    escaped.push_back(')');
    return escaped;
}

void write_text_line(std::string& buffer, std::string_view text, double y) {
    write_line(buffer, win_ansi_show_string(text), y);
}

std::vector<std::string> appearance_lines(const SignatureAppearanceInfo& info,
                                          const std::optional<std::string>& custom_text) {
    std::vector<std::string> out;
    // A custom text replaces every detail line, even when it is empty: then only the border is
    // drawn.
    if (custom_text) {
        for (std::string_view line : split_lines(*custom_text)) out.emplace_back(line);
        return out;
    }
    const std::pair<const std::optional<std::string>*, std::string_view> lines[] = {
        {&info.signer_name, "Signed by"}, {&info.date, "Date"}, {&info.reason, "Reason"}, {&info.location, "Location"}};
    for (const auto& [value, label] : lines)
        if (*value) out.push_back(fmt::format("{}: {}", label, **value));
    return out;
}

std::string generate_appearance_stream(const SignatureAppearanceInfo& info,
                                       const std::optional<std::string>& custom_text, double width, double height,
                                       const ShowString& show) {
    std::string out;
    // The default line width of 1 reaches 0.5 to each side of the path, so this inset keeps the
    // whole stroke inside the box.
    fmt::format_to(std::back_inserter(out), "{} {} {:.2f} {:.2f} re S\n", BORDER_INSET, BORDER_INSET, width - 1,
                   height - 1);
    out += "BT\n";
    fmt::format_to(std::back_inserter(out), "/F1 {:.1f} Tf\n", FONT_SIZE);
    // The first baseline, counted up from the bottom edge: a height of 50 gives 38, then 27.6,
    // 17.2 and 6.8.
    const double top = height - TOP_MARGIN - FONT_SIZE;
    const auto lines = appearance_lines(info, custom_text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        write_line(out, show(lines[i]), top - LINE_PITCH * static_cast<double>(i));
    out += "ET\n";
    return out;
}

std::string generate_appearance_stream(const SignatureAppearanceInfo& info,
                                       const std::optional<std::string>& custom_text, double width, double height) {
    return generate_appearance_stream(info, custom_text, width, height, win_ansi_show_string);
}

}  // namespace folivane_sign::appearance
