// The normal appearance of a visible signature: a thin border round the
// widget box and a few lines of 8-point Helvetica (/F1, WinAnsiEncoding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Appends "1 0 0 1 4.00 {y} Tm ({text}) Tj": the text in WinAnsi bytes
// (characters without a code show as "?"), with "(", ")" and "\" escaped.
void write_text_line(std::string& buffer, std::string_view text, double y);

}  // namespace folivane_sign::appearance
