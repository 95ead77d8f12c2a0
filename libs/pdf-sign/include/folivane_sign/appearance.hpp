// The normal appearance of a visible signature: a thin border round the
// widget box and a few lines of 8-point Helvetica (/F1, WinAnsiEncoding).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_sign::appearance {

struct SignatureAppearanceInfo {
    std::optional<std::string> signer_name;
    std::optional<std::string> reason;
    std::optional<std::string> location;
    std::optional<std::string> contact_info;  // carried, never shown
    std::optional<std::string> date;
};

// The content stream for a box of `width` × `height` points. A custom text
// replaces the labelled lines with its own lines.
std::string generate_appearance_stream(const SignatureAppearanceInfo& info,
                                       const std::optional<std::string>& custom_text, double width, double height);

// The texts of the lines the appearance shows, top to bottom: the custom
// text's lines, or the labelled ones ("Signed by: ", "Date: ", "Reason: ",
// "Location: ") of the values present.
std::vector<std::string> appearance_lines(const SignatureAppearanceInfo& info,
                                          const std::optional<std::string>& custom_text);

// The show-string operand of one line (with its brackets) in the font /F1
// stands for.
using ShowString = std::function<std::string(std::string_view line)>;

// The same content with the text shown through `show`: for a font other
// than the standard Helvetica, such as an embedded subset.
std::string generate_appearance_stream(const SignatureAppearanceInfo& info,
                                       const std::optional<std::string>& custom_text, double width, double height,
                                       const ShowString& show);

// The WinAnsi literal string "({text})" of write_text_line.
std::string win_ansi_show_string(std::string_view text);

// Appends "1 0 0 1 4.00 {y} Tm ({text}) Tj": the text in WinAnsi bytes
// (characters without a code show as "?"), with "(", ")" and "\" escaped.
void write_text_line(std::string& buffer, std::string_view text, double y);

}  // namespace folivane_sign::appearance
