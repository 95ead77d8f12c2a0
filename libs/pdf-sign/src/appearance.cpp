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

}  // namespace

void write_text_line(std::string& buffer, std::string_view text, double y) {
    // Helvetica here carries /Encoding /WinAnsiEncoding, so the bytes must be
    // WinAnsi codes: UTF-8 bytes would show as two wrong glyphs each.
    const std::string encoded = pdf_manip::watermark::encode_win_ansi(text);
    std::string escaped;
    escaped.reserve(encoded.size());
    for (char c : encoded) {
        if (c == '(' || c == ')' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    fmt::format_to(std::back_inserter(buffer), "1 0 0 1 {:.2f} {:.2f} Tm ({}) Tj\n", LEFT_MARGIN, y, escaped);
}

std::string generate_appearance_stream(const SignatureAppearanceInfo& info,
                                       const std::optional<std::string>& custom_text, double width, double height) {
    std::string out;
    fmt::format_to(std::back_inserter(out), "{} {} {:.2f} {:.2f} re S\n", BORDER_INSET, BORDER_INSET, width - 1,
                   height - 1);
    out += "BT\n";
    fmt::format_to(std::back_inserter(out), "/F1 {:.1f} Tf\n", FONT_SIZE);
    double y = height - TOP_MARGIN - FONT_SIZE;
    if (custom_text) {
        const auto lines = split_lines(*custom_text);
        for (std::size_t i = 0; i < lines.size(); ++i)
            write_text_line(out, lines[i], y - LINE_PITCH * static_cast<double>(i));
    } else {
        // The first three lines move the baseline down; the location is last.
        const std::pair<const std::optional<std::string>*, std::string_view> lines[] = {
            {&info.signer_name, "Signed by"}, {&info.date, "Date"}, {&info.reason, "Reason"}};
        for (const auto& [value, label] : lines) {
            if (!*value) continue;
            write_text_line(out, fmt::format("{}: {}", label, **value), y);
            y -= LINE_PITCH;
        }
        if (info.location) write_text_line(out, fmt::format("Location: {}", *info.location), y);
    }
    out += "ET\n";
    return out;
}

}  // namespace folivane_sign::appearance
