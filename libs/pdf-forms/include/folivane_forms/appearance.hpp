// Default appearances (/DA) and the widget appearance streams drawn for
// field values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_forms::appearance {

struct DefaultAppearance {
    // The font resource name without its slash.
    std::optional<std::string> font_name;
    float font_size = 0;
    // 1, 3 or 4 components; empty when not given.
    std::vector<float> color;
    // "g", "rg" or "k".
    std::optional<std::string> color_operator;
    friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

// Reads Tf and the non-stroking colour operators of a /DA text; never fails.
DefaultAppearance parse_da(std::string_view text);

}  // namespace folivane_forms::appearance
